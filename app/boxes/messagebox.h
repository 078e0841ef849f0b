// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <functional>

#include "app/boxes/boxends.h"

class QWidget;

namespace carrowick {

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

// The text of a box that lists names: `textFor(n)` names the first n (and says
// how many more there are); this is the text with the most names, up to
// `most`, whose box fits on the screen, and with none when no count does.
QString fittedText(MessageBoxRunner& messages, QWidget* parent, MessageKind kind,
                   const std::function<QString(std::size_t)>& textFor, std::size_t most);

}  // namespace carrowick
