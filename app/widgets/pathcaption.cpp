// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/pathcaption.h"

#include <QEvent>
#include <QPainter>
#include <QStyle>

#include "app/widgets/displaytext.h"

namespace carrowick {

void PathCaption::setPath(const QString& path) {
    // A folder's name may look like markup; a screen reader reads it as it is.
    setTextFormat(Qt::PlainText);
    setText(path);
    refreshHint();
}

QString PathCaption::shownText() const {
    // Measured against the rectangle paintEvent() draws in, after control characters become
    // pictures, since those take up width too.
    return fontMetrics().elidedText(toShownLine(text()), Qt::ElideMiddle, contentsRect().width());
}

// QLabel's own painting is not called, as it would draw the full caption.
void PathCaption::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                          isEnabled(), shownText(), foregroundRole());
}

void PathCaption::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    refreshHint();
}

void PathCaption::changeEvent(QEvent* event) {
    QLabel::changeEvent(event);
    // A new font can change what fits without any resize.
    if (event->type() == QEvent::FontChange) refreshHint();
}

void PathCaption::refreshHint() {
    const QString oneLine = toShownLine(text());
    // Compared with the one-line form, not the raw caption: otherwise a control character in a
    // path that fits would raise a hint.
    const QString whole = shownText() == oneLine ? QString() : oneLine;
    if (toolTip() != whole) setToolTip(whole);
}

}  // namespace carrowick
