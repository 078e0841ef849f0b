// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/runinputpolicy.h"

#include <QAbstractButton>
#include <QAction>
#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <algorithm>

namespace carrowick {

namespace {

// How often a RunMenuKept is looked at.
constexpr int kMenuKeptLookMs = 250;

}  // namespace

// The order matters: the list of kept widgets must be complete before disableInside() walks the
// window, since whatever is missing from it then gets disabled.
RunInputPolicy::RunInputPolicy(QWidget& window, QAbstractButton& stopButton,
                               std::function<void()> closeRequested,
                               std::vector<QWidget*> keptEnabled, RunMenuKept menuKept)
    : m_window(window),
      m_stopButton(stopButton),
      m_closeRequested(std::move(closeRequested)),
      m_kept(std::move(keptEnabled)),
      m_menuKept(std::move(menuKept)) {
    m_kept.push_back(&m_stopButton);
    // Decided once, here: if any part is missing or holds() is already false, the widget and menu
    // are disabled like the rest, and nothing turns them on later in the run.
    m_menuKeptOn = m_menuKept.widget && m_menuKept.menu && m_menuKept.holds && m_menuKept.holds();
    if (m_menuKeptOn) {
        m_kept.push_back(m_menuKept.widget);
        m_kept.push_back(m_menuKept.menu);
        for (QAction* action : m_menuKept.menu->actions()) {
            // An action that was off before the run is not recorded, so the destructor does not
            // switch it on.
            if (!action->isEnabled() ||
                std::count(m_menuKept.actions.begin(), m_menuKept.actions.end(), action) > 0)
                continue;
            action->setEnabled(false);
            m_actionsOff.emplace_back(action);
        }
        // Nothing tells of a preview's end: it is looked at.
        m_menuKeptWatch = new QTimer(this);
        m_menuKeptWatch->setInterval(kMenuKeptLookMs);
        connect(m_menuKeptWatch, &QTimer::timeout, this, [this] { menuKeptHolds(); });
        m_menuKeptWatch->start();
    }
    disableInside(m_window);
    for (QWidget* widget : m_window.findChildren<QWidget*>()) {
        // Without the filter, the Stop button gets its events untouched.
        if (widget == &m_stopButton) continue;
        widget->installEventFilter(this);
        m_watched.emplace_back(widget);
    }
    m_window.installEventFilter(this);
    m_escape = new QShortcut(QKeySequence(Qt::Key_Escape), &m_window);
    m_escape->setContext(Qt::WindowShortcut);
    connect(m_escape, &QShortcut::activated, &m_stopButton, &QAbstractButton::click);
}

// Undoes only what this object changed. The shortcut is a child of the window, so it would go on
// clicking the button if it were not deleted here. The QPointers turn null for widgets and actions
// destroyed during the run, which are then skipped.
RunInputPolicy::~RunInputPolicy() {
    delete m_escape;
    m_window.removeEventFilter(this);
    for (const QPointer<QWidget>& widget : m_watched)
        if (widget) widget->removeEventFilter(this);
    for (const QPointer<QWidget>& widget : m_disabled)
        if (widget) widget->setEnabled(true);
    for (const QPointer<QAction>& action : m_actionsOff)
        if (action) action->setEnabled(true);
}

// A one-way switch: the first false from holds() stops the timer and disables both widgets, and
// later calls return at the first line, even if holds() would be true again.
bool RunInputPolicy::menuKeptHolds() {
    if (!m_menuKeptOn) return false;
    if (m_menuKept.holds()) return true;
    m_menuKeptOn = false;
    m_menuKeptWatch->stop();
    // A menu still open at this moment is closed, so that it does not stay on the screen with
    // nothing left to choose.
    m_menuKept.menu->hide();
    for (QWidget* widget : {m_menuKept.widget, static_cast<QWidget*>(m_menuKept.menu)}) {
        if (!widget->isEnabled()) continue;
        widget->setEnabled(false);
        // Recorded with the others, so the destructor enables it again.
        m_disabled.emplace_back(widget);
    }
    return false;
}

bool RunInputPolicy::isHeldBack(QObject* watched, QEvent* event) const {
    if (!m_menuKeptOn || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    // The descendants count too: in a scrolling view, mouse input arrives at the viewport inside
    // it, not at the view itself.
    if (widget != m_menuKept.widget && !m_menuKept.widget->isAncestorOf(widget)) return false;
    switch (event->type()) {
        // A press would select the row under it. Left unaccepted, a right one
        // still brings the context menu.
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
            event->ignore();
            return true;
        case QEvent::KeyPress: {
            // Tab and Backtab move on; the Menu key left unhandled opens the menu.
            const int key = static_cast<QKeyEvent*>(event)->key();
            return key != Qt::Key_Tab && key != Qt::Key_Backtab && key != Qt::Key_Menu;
        }
        default:
            return false;
    }
}

void RunInputPolicy::disableInside(QWidget& parent) {
    // Disabling a child disables everything inside it, and enabling it again
    // gives back each inner control's own state; a child that holds a kept
    // control is left enabled and its own children are looked at instead.
    auto* tabs = qobject_cast<QTabWidget*>(&parent);
    for (QWidget* child : parent.findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // What is already off stays out of m_disabled, otherwise the end of the run would enable a
        // control that was off before it.
        if (!child->isEnabled()) continue;
        const bool kept = std::find(m_kept.begin(), m_kept.end(), child) != m_kept.end();
        // The tab bar is spared only when the walk enters its tab widget. For a kept button on the
        // second page, window, tab widget and page stay enabled, the bar still switches pages, and
        // the button's siblings are disabled.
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

bool RunInputPolicy::lets(const QObject* source) const {
    if (source == &m_stopButton) return true;
    // Asks holds() itself instead of relying on the timer: if it turns false 100 ms after a look,
    // the actions stay enabled for up to about 150 ms more, but their handlers are already
    // refused.
    if (!m_menuKeptOn || !m_menuKept.holds()) return false;
    const auto& actions = m_menuKept.actions;
    return source == m_menuKept.widget ||
           std::find(actions.begin(), actions.end(), source) != actions.end();
}

bool RunInputPolicy::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_window) {
        if (event->type() != QEvent::Close) return false;
        // A close event arrives accepted: refused, it must be ignored as well.
        event->ignore();
        if (m_closeRequested) m_closeRequested();
        return true;
    }
    // Comes before the general cases, as the kept widget is still enabled and would act on clicks
    // and keys.
    if (isHeldBack(watched, event)) return true;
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
