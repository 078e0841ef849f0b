// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/widgets/scaling.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

namespace carrowick {

namespace {

int scaled(int value, double factor) { return static_cast<int>(std::lround(value * factor)); }

// Edges are scaled, not sizes, so controls that touch in the design still touch.
QRect scaledRect(const QRect& r, double factor) {
    const int left = scaled(r.x(), factor);
    const int top = scaled(r.y(), factor);
    return QRect(left, top, scaled(r.x() + r.width(), factor) - left,
                 scaled(r.y() + r.height(), factor) - top);
}

bool isTabPage(const QWidget& w) {
    const auto* stack = qobject_cast<const QStackedWidget*>(w.parentWidget());
    return stack && qobject_cast<const QTabWidget*>(stack->parentWidget());
}

// Containers whose children the layout places itself; the inside of a tab
// widget, a list or a combo box is placed by Qt.
bool holdsLayoutChildren(const QWidget& w, const QWidget& form) {
    return &w == &form || isTabPage(w) || qobject_cast<const QGroupBox*>(&w);
}

void scaleChildren(QWidget& parent, const QWidget& form, double factor) {
    for (QObject* child : parent.children()) {
        auto* w = qobject_cast<QWidget*>(child);
        if (!w || w->isWindow()) continue;
        if (isTabPage(*w)) {
            scaleChildren(*w, form, factor);
            continue;
        }
        w->setGeometry(scaledRect(w->geometry(), factor));
        if (auto* view = qobject_cast<QTreeView*>(w)) {
            for (int i = 0; i < view->header()->count(); ++i)
                view->setColumnWidth(i, scaled(view->columnWidth(i), factor));
        }
        if (auto* tabs = qobject_cast<QTabWidget*>(w)) {
            for (int i = 0; i < tabs->count(); ++i) scaleChildren(*tabs->widget(i), form, factor);
        } else if (holdsLayoutChildren(*w, form)) {
            scaleChildren(*w, form, factor);
        }
    }
}

void scaleFonts(QWidget& form, double factor) {
    // Every font is read before any is set: a control that takes its parent's
    // font would otherwise be scaled twice.
    std::vector<std::pair<QWidget*, QFont>> fonts{{&form, form.font()}};
    for (QWidget* w : form.findChildren<QWidget*>())
        if (!w->isWindow()) fonts.emplace_back(w, w->font());
    for (auto& [widget, font] : fonts) {
        // Pixel sizes are whole numbers; a point size keeps the exact fraction.
        const double points = font.pixelSize() > 0 ? font.pixelSize() * 72.0 / widget->logicalDpiY()
                                                   : font.pointSizeF();
        font.setPointSizeF(points * factor);
        widget->setFont(font);
    }
}

// The widest ratio of caption width to bound width among the labels sized to
// their text in the design.
double labelOverrun(const QWidget& form) {
    double overrun = 0.0;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->property("autoSize").toBool() || label->width() <= 0) continue;
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        overrun = std::max(overrun, static_cast<double>(textWidth) / label->width());
    }
    return overrun;
}

}  // namespace

double layoutScaleFor(const QWidget& form) {
    const double height =
        static_cast<double>(QFontMetrics(form.font()).height()) / kDesignTextHeight;
    return std::max(height, labelOverrun(form));
}

QMargins expectedFrame() {
    // Title bars are 24 to 38 pixels high on the usual desktops, borders a few pixels.
    constexpr int kTitleBar = 40;
    constexpr int kBorder = 4;
    return QMargins(kBorder, kTitleBar, kBorder, kBorder);
}

double fittedScale(const QSize& designSize, double wanted, const QRect& available,
                   const QMargins& frame) {
    const int roomWidth = available.width() - frame.left() - frame.right();
    const int roomHeight = available.height() - frame.top() - frame.bottom();
    // No room at all is no screen to fit, not a reason to shrink to nothing.
    if (designSize.isEmpty() || roomWidth <= 0 || roomHeight <= 0) return wanted;
    // Edges are rounded when scaled, so the fitted size may come out one pixel
    // over: the factor leaves that pixel free.
    const double fitsWidth = (roomWidth - 1.0) / designSize.width();
    const double fitsHeight = (roomHeight - 1.0) / designSize.height();
    return std::min({wanted, fitsWidth, fitsHeight});
}

QPoint centredPosition(const QSize& clientSize, const QMargins& frame, const QRect& available) {
    const QSize outer = clientSize.grownBy(frame);
    // A window larger than the screen keeps its title bar on it, where it can be grabbed.
    return QPoint(available.x() + std::max(0, (available.width() - outer.width()) / 2),
                  available.y() + std::max(0, (available.height() - outer.height()) / 2));
}

void shrinkText(QWidget& form, double factor) {
    scaleFonts(form, factor);
    // Each round takes the text down by the worst overrun, and by at least 2%:
    // fonts come in steps, and a smaller step may not change a caption's width.
    for (int round = 0; round < 3; ++round) {
        const double overrun = labelOverrun(form);
        if (overrun <= 1.0) break;
        scaleFonts(form, std::min(1.0 / overrun, 0.98));
    }
}

void scaleLayout(QWidget& form, double factor) {
    scaleChildren(form, form, factor);
    form.setFixedSize(scaled(form.width(), factor), scaled(form.height(), factor));
}

double fitToScreen(QWidget& form) {
    form.setFixedSize(form.size());
    const double fontScale = layoutScaleFor(form);
    const QScreen* screen = form.screen();
    const double scale =
        screen ? fittedScale(form.size(), fontScale, screen->availableGeometry(), expectedFrame())
               : fontScale;
    if (scale != 1.0) scaleLayout(form, scale);
    if (scale < fontScale) shrinkText(form, scale / fontScale);
    if (screen)
        form.move(centredPosition(form.size(), expectedFrame(), screen->availableGeometry()));
    return scale;
}

}  // namespace carrowick
