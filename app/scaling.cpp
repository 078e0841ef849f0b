#include "app/scaling.h"

#include <QAbstractScrollArea>
#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTreeView>
#include <algorithm>
#include <cmath>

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

}  // namespace

double layoutScaleFor(const QWidget& form) {
    double factor = static_cast<double>(QFontMetrics(form.font()).height()) / kDesignTextHeight;
    for (const QLabel* label : form.findChildren<QLabel*>()) {
        if (!label->property("autoSize").toBool() || label->width() <= 0) continue;
        const int textWidth = label->fontMetrics().horizontalAdvance(label->text());
        factor = std::max(factor, static_cast<double>(textWidth) / label->width());
    }
    return factor;
}

void scaleLayout(QWidget& form, double factor) {
    scaleChildren(form, form, factor);
    form.setFixedSize(scaled(form.width(), factor), scaled(form.height(), factor));
}

}  // namespace carrowick
