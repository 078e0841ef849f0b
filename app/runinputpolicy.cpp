#include "app/runinputpolicy.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

namespace carrowick {

RunInputPolicy::RunInputPolicy(QWidget& window, QAbstractButton& stopButton,
                               std::function<void()> closeRequested)
    : m_window(window), m_stopButton(stopButton), m_closeRequested(std::move(closeRequested)) {
    // Disabling a child disables everything inside it, and enabling it again
    // gives back each inner control's own state.
    for (QWidget* child : m_window.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child == &m_stopButton || !child->isEnabled()) continue;
        child->setEnabled(false);
        m_disabled.emplace_back(child);
    }
    for (QWidget* widget : m_window.findChildren<QWidget*>()) {
        if (widget == &m_stopButton) continue;
        widget->installEventFilter(this);
        m_watched.emplace_back(widget);
    }
    m_window.installEventFilter(this);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), &m_window);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, &m_stopButton, &QAbstractButton::click);
}

RunInputPolicy::~RunInputPolicy() {
    delete m_escape;
    m_window.removeEventFilter(this);
    for (const QPointer<QWidget>& widget : m_watched)
        if (widget) widget->removeEventFilter(this);
    for (const QPointer<QWidget>& widget : m_disabled)
        if (widget) widget->setEnabled(true);
}

bool RunInputPolicy::lets(const QObject* source) const { return source == &m_stopButton; }

bool RunInputPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window) {
        if (event->type() != QEvent::Close) return false;
        // A close event arrives accepted: refused, it must be ignored as well.
        event->ignore();
        if (m_closeRequested) m_closeRequested();
        return true;
    }
    switch (event->type()) {
        case QEvent::InputMethod:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            event->ignore();
            return true;
        default:
            return false;
    }
}

}  // namespace carrowick
