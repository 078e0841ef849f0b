// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/hints.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QHelpEvent>
#include <QPalette>
#include <QProxyStyle>
#include <QTextDocument>
#include <QToolTip>
#include <QWidget>

namespace carrowick {

namespace {

constexpr const char* kMainWindowName = "Main";
constexpr const char* kHintFilterName = "carrowick_hint_filter";

class HintStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* returnData) const override {
        if (hint == SH_ToolTip_WakeUpDelay) return kHintPauseMs;
        if (hint == SH_ToolTip_FallAsleepDelay) return kHintFollowOnMs;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

// The hint of the item under `pos` when `widget` is the viewport of an item
// view, and the item's rectangle, outside which the hint hides.
QString itemHint(const QWidget& widget, const QPoint& pos, QRect& itemRect) {
    const auto* view = qobject_cast<const QAbstractItemView*>(widget.parentWidget());
    if (view == nullptr || view->viewport() != &widget) return {};
    const QModelIndex item = view->indexAt(pos);
    itemRect = view->visualRect(item);
    return item.data(Qt::ToolTipRole).toString();
}

// A hint is shown as it is written. Qt takes a text whose first line looks
// like markup as rich text, and a file's name may ("take <b>.wav"): such a
// text is escaped, its lines and spaces kept.
QString asWritten(const QString& text) {
    if (!Qt::mightBeRichText(text)) return text;
    return QStringLiteral("<p style=\"white-space:pre\">") + text.toHtmlEscaped() +
           QStringLiteral("</p>");
}

// Shows the hint of the control under the pointer, or of its nearest enclosing
// control that has one, for the fixed display time.
class HintFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window()->objectName() != QLatin1String(kMainWindowName)) return false;
        const auto* help = static_cast<QHelpEvent*>(event);
        // A row of a list may have a hint of its own; elsewhere the list's counts.
        QRect itemRect;
        QString text = itemHint(*widget, help->pos(), itemRect);
        if (text.isEmpty()) itemRect = QRect();
        for (QWidget* w = widget; w && text.isEmpty();
             w = w->isWindow() ? nullptr : w->parentWidget())
            text = w->toolTip();
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        QToolTip::showText(help->globalPos(), asWritten(text), widget, itemRect, kHintHideMs);
        event->accept();
        return true;
    }
};

}  // namespace

void installHintBehaviour() {
    if (qApp->findChild<QObject*>(QLatin1String(kHintFilterName), Qt::FindDirectChildrenOnly))
        return;
    QApplication::setStyle(new HintStyle);
    QPalette palette = QToolTip::palette();
    palette.setColor(QPalette::ToolTipBase, hintColor());
    palette.setColor(QPalette::ToolTipText, Qt::black);
    QToolTip::setPalette(palette);
    auto* filter = new HintFilter(qApp);
    filter->setObjectName(QLatin1String(kHintFilterName));
    qApp->installEventFilter(filter);
}

}  // namespace carrowick
