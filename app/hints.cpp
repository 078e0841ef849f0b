#include "app/hints.h"

#include <QApplication>
#include <QHelpEvent>
#include <QPalette>
#include <QProxyStyle>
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

// Shows the hint of the control under the pointer, or of its nearest enclosing
// control that has one, for the fixed display time.
class HintFilter final : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::ToolTip || !watched->isWidgetType()) return false;
        auto* widget = static_cast<QWidget*>(watched);
        if (widget->window()->objectName() != QLatin1String(kMainWindowName)) return false;
        QString text;
        for (QWidget* w = widget; w; w = w->isWindow() ? nullptr : w->parentWidget()) {
            text = w->toolTip();
            if (!text.isEmpty()) break;
        }
        if (text.isEmpty()) {
            QToolTip::hideText();
            event->ignore();
            return true;
        }
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), text, widget, QRect(), kHintHideMs);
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
