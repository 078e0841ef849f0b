#pragma once

#include <QObject>
#include <QPointer>
#include <functional>
#include <vector>

class QAbstractButton;
class QShortcut;
class QWidget;

namespace carrowick {

class MessageBoxRunner;

// What the main window takes while an encoding run is on, for as long as this
// lives. The run waits in an event loop that lets input through, so that its
// one button can stop it; everything else is held back on the window itself,
// never in the whole program (a dialog opened meanwhile must still work):
// - every control of the window but the Stop button is disabled;
// - input that a disabled control still gets (input-method text, drops) is
//   eaten on the window's widgets;
// - Esc presses the Stop button;
// - a request to close the window asks "Stop encoding and close Carrowick?":
//   Yes stops the run and leaves the window to close when it has ended
//   (closeWanted()), No lets it go on;
// - the window's handlers ask lets() before they act: only the Stop button does.
class RunInputPolicy final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RunInputPolicy)
public:
    static constexpr const char* kCloseQuestion = "Stop encoding and close Carrowick?";

    // Esc clicks `stopButton`; `stop` is called when the user agrees to stop
    // and close.
    RunInputPolicy(QWidget& window, QAbstractButton& stopButton, MessageBoxRunner& messages,
                   std::function<void()> stop);
    ~RunInputPolicy() override;

    // Whether input that reached a handler from `source` may act.
    bool lets(const QObject* source) const;
    // The user agreed to stop and close: the window closes once the run has ended.
    bool closeWanted() const { return m_closeWanted; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool askToClose();

    QWidget& m_window;
    QAbstractButton& m_stopButton;
    MessageBoxRunner& m_messages;
    std::function<void()> m_stop;
    std::vector<QPointer<QWidget>> m_disabled;
    std::vector<QPointer<QWidget>> m_watched;
    QShortcut* m_escape = nullptr;
    bool m_asking = false;
    bool m_closeWanted = false;
};

}  // namespace carrowick
