// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QString>
#include <cstddef>
#include <functional>

class QWidget;

namespace carrowick {

class CountdownBox;
class PowerOffWaitBox;

enum class MessageKind { Information, Warning };

// How the countdown before the power-off ended: "Power off now" or the time
// up, Cancel (also Esc or closing the box), or dismissed (the program is ending).
enum class CountdownEnd { PowerOff, Cancel, Dismissed };

// How the wait before the power-off for another copy's run ended: no other run
// is going any more, Cancel (also Esc or closing the box), or dismissed (the
// program is ending).
enum class WaitEnd { OthersEnded, Cancel, Dismissed };

// How a question ended: Yes, No (also Esc or closing the box), or dismissed
// (the program is ending, and nobody answered it).
enum class Answer { Yes, No, Dismissed };

// The window's message boxes other than the error box: what a run did, why it
// cannot start, which files were not added, the question before closing
// during a run, the countdown to the power-off after one and the wait for
// another copy's run before it. The program
// shows modal boxes; tests script the answers.
class MessageBoxRunner {
public:
    virtual ~MessageBoxRunner() = default;
    virtual void show(QWidget* parent, MessageKind kind, const QString& text) = 0;
    // Whether the box show() would open with this text fits in the height of
    // the screen `parent` is on. A runner with no screen of its own says yes.
    virtual bool fits(QWidget* parent, MessageKind kind, const QString& text) {
        (void)parent;
        (void)kind;
        (void)text;
        return true;
    }
    // A question answered Yes or No. No is the default answer.
    virtual Answer ask(QWidget* parent, const QString& question) = 0;
    // Ends the question, countdown or wait open now, if any: nobody may be
    // there. Each ends as Dismissed.
    virtual void dismiss() = 0;
    // Counts down `seconds` before the power-off, with `text` (how the run
    // went) above.
    virtual CountdownEnd countdown(QWidget* parent, const QString& text, int seconds) = 0;
    // Says, with `text` (how the run went) above, that the power-off waits for
    // another run to end, until `othersGoing` (asked every second) says none is.
    virtual WaitEnd waitForOtherRuns(QWidget* parent, const QString& text,
                                     const std::function<bool()>& othersGoing) = 0;
};

// Modal Qt message boxes captioned "Carrowick".
class QtMessageBoxRunner final : public MessageBoxRunner {
public:
    void show(QWidget* parent, MessageKind kind, const QString& text) override;
    bool fits(QWidget* parent, MessageKind kind, const QString& text) override;
    Answer ask(QWidget* parent, const QString& question) override;
    void dismiss() override;
    CountdownEnd countdown(QWidget* parent, const QString& text, int seconds) override;
    WaitEnd waitForOtherRuns(QWidget* parent, const QString& text,
                             const std::function<bool()>& othersGoing) override;

private:
    QPointer<QMessageBox> m_question;
    bool m_questionDismissed = false;
    QPointer<CountdownBox> m_countdown;
    QPointer<PowerOffWaitBox> m_wait;
};

// The text of a box that lists names: `textFor(n)` names the first n (and says
// how many more there are); this is the text with the most names, up to
// `most`, whose box fits on the screen, and with none when no count does.
QString fittedText(MessageBoxRunner& messages, QWidget* parent, MessageKind kind,
                   const std::function<QString(std::size_t)>& textFor, std::size_t most);

}  // namespace carrowick
