// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAbstractButton;
class QShortcut;
class QWidget;

namespace carrowick {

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
// - the window's handlers ask lets() before they act: only the Stop button does.
class RunInputPolicy final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunInputPolicy)
public:
    // Esc clicks `stopButton`; `keptEnabled` may still be changed during the run.
    RunInputPolicy(QWidget& window, QAbstractButton& stopButton,
                   std::function<void()> closeRequested, std::vector<QWidget*> keptEnabled = {});
    ~RunInputPolicy() override;

    // Whether input that reached a handler from `source` may act.
    bool lets(const QObject* source) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Disables the children of `parent` but what is kept and what holds it.
    void disableInside(QWidget& parent);

    QWidget& m_window;
    QAbstractButton& m_stopButton;
    std::function<void()> m_closeRequested;
    std::vector<QWidget*> m_kept;
    std::vector<QPointer<QWidget>> m_disabled;
    std::vector<QPointer<QWidget>> m_watched;
    QShortcut* m_escape = nullptr;
};

}  // namespace carrowick
