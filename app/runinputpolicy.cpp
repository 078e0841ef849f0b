// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/runinputpolicy.h"

#include <QAbstractButton>
#include <QEvent>
#include <QKeySequence>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace carrowick {

RunInputPolicy::RunInputPolicy(QWidget& window, QAbstractButton& stopButton,
                               std::function<void()> closeRequested,
                               std::vector<QWidget*> keptEnabled)
    : m_window(window),
      m_stopButton(stopButton),
      m_closeRequested(std::move(closeRequested)),
      m_kept(std::move(keptEnabled)) {
    m_kept.push_back(&m_stopButton);
    disableInside(m_window);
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

void RunInputPolicy::disableInside(QWidget& parent) {
    // Disabling a child disables everything inside it, and enabling it again
    // gives back each inner control's own state; a child that holds a kept
    // control is left enabled and its own children are looked at instead.
    auto* tabs = qobject_cast<QTabWidget*>(&parent);
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (!child->isEnabled()) continue;
        const bool kept = std::find(m_kept.begin(), m_kept.end(), child) != m_kept.end();
        if (kept || (tabs && child == tabs->tabBar())) continue;
        const bool holdsKept = std::any_of(m_kept.begin(), m_kept.end(),
                                           [child](QWidget* w) { return child->isAncestorOf(w); });
        if (holdsKept) {
            disableInside(*child);
            continue;
        }
        child->setEnabled(false);
        m_disabled.emplace_back(child);
    }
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
