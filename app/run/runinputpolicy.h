// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QAbstractButton;
class QAction;
class QMenu;
class QShortcut;
class QWidget;

namespace carrowick {

// A control whose context menu stays usable for part of the run (the list,
// for the Stop of a preview that plays), while `holds()` is true at the
// start and since: `widget` stays enabled but takes no input besides focus,
// scrolling and its context menu; of `menu`, only the `actions` stay
// enabled; of the handlers, only those from `widget` (the menu's request)
// and `actions` act. Once holds() is false (looked at a few times a
// second) both are disabled like the rest until the run ends.
struct RunMenuKept {
    QWidget* widget = nullptr;
    QMenu* menu = nullptr;
    std::vector<QAction*> actions;
    std::function<bool()> holds;
};

// What the main window takes while an encoding run is on, for as long as this
// lives. The run goes on in the program's event loop, which goes on taking
// input, so that its one button can stop it; everything else is held back on
// the window itself, never in the whole program (a dialog opened meanwhile
// must still work):
// - every control of the window but the Stop button (and those kept for the
//   run, with what leads to them: their page's tab) is disabled;
// - input that a disabled control still gets (input-method text, drops) is
//   eaten on the window's widgets;
// - Esc presses the Stop button;
// - a request to close the window is refused and handed to `closeRequested`;
// - the window's handlers ask lets() before they act: only the Stop button does,
//   and while a RunMenuKept holds, what it lets.
class RunInputPolicy final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunInputPolicy)
public:
    // Esc clicks `stopButton`; `keptEnabled` may still be changed during the run.
    RunInputPolicy(QWidget& window, QAbstractButton& stopButton,
                   std::function<void()> closeRequested, std::vector<QWidget*> keptEnabled = {},
                   RunMenuKept menuKept = {});
    ~RunInputPolicy() override;

    // Whether input that reached a handler from `source` may act.
    bool lets(const QObject* source) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Disables the children of `parent` but what is kept and what holds it.
    void disableInside(QWidget& parent);
    // Whether the RunMenuKept still holds; once it no longer does, disables it.
    bool menuKeptHolds();
    // Input a control of the RunMenuKept may not take.
    bool isHeldBack(QObject* watched, QEvent* event) const;

    QWidget& m_window;
    QAbstractButton& m_stopButton;
    std::function<void()> m_closeRequested;
    std::vector<QWidget*> m_kept;
    std::vector<QPointer<QWidget>> m_disabled;
    std::vector<QPointer<QWidget>> m_watched;
    QShortcut* m_escape = nullptr;
    RunMenuKept m_menuKept;
    bool m_menuKeptOn = false;
    std::vector<QPointer<QAction>> m_actionsOff;
    QTimer* m_menuKeptWatch = nullptr;
};

}  // namespace carrowick
