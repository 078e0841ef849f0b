// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

#include "app/boxes/boxends.h"

class QWidget;

namespace carrowick {

// The window's message boxes other than the error box: what a run did, why it
// cannot start, which files were not added, the question before closing
// during a run, the countdown to the power-off after one and the wait for
// another copy's run before it. The program shows Qt boxes; tests script them.
//
// Nothing waits for a box: each call opens one and returns, and the box
// answers through its callback, once, on the window's thread, when it ends.
// The callback may run before the call returns (a test's runner may answer
// at once), and never runs when `parent` is destroyed first. The program's
// runner shows one box at a time, in the order asked for.
class MessageBoxRunner {
public:
    // A button of a box that tells, beside OK: its caption and what it does.
    struct Action {
        QString text;
        std::function<void()> act;
    };

    virtual ~MessageBoxRunner() = default;
    // A box that tells `text`, with OK; `closed` (may be empty) once it is closed.
    virtual void show(QWidget* parent, MessageKind kind, const QString& text,
                      std::function<void()> closed = {}) = 0;
    // The same box with a button for each of `actions` before OK: pressing
    // one closes the box and then does what it says, before `closed`. A
    // runner without such buttons (a benchmark's) shows the plain box.
    virtual void show(QWidget* parent, MessageKind kind, const QString& text,
                      std::vector<Action> actions, std::function<void()> closed) {
        (void)actions;
        show(parent, kind, text, std::move(closed));
    }
    // Whether the box show() would open with this text fits in the height of
    // the screen `parent` is on. A runner with no screen of its own says yes.
    virtual bool fits(QWidget* parent, MessageKind kind, const QString& text) {
        (void)parent;
        (void)kind;
        (void)text;
        return true;
    }
    // A question answered Yes or No. No is the default answer.
    virtual void ask(QWidget* parent, const QString& question,
                     std::function<void(Answer)> answered) = 0;
    // Counts down `seconds` before the power-off, with `text` (how the run
    // went) above.
    virtual void countdown(QWidget* parent, const QString& text, int seconds,
                           std::function<void(CountdownEnd)> ended) = 0;
    // Says, with `text` (how the run went) above, that the power-off waits for
    // another run to end, until `othersGoing` (asked every second) says none is.
    virtual void waitForOtherRuns(QWidget* parent, const QString& text,
                                  std::function<bool()> othersGoing,
                                  std::function<void(WaitEnd)> ended) = 0;
    // The program is ending and nobody may be there to answer: every box up
    // or waiting ends through its callback, a question, countdown or wait as
    // Dismissed, a box that tells as closed.
    virtual void dismiss() = 0;
};

// The text of a box that lists names: `textFor(n)` names the first n (and says
// how many more there are); this is the text with the most names, up to
// `most`, whose box fits on the screen, and with none when no count does.
QString fittedText(MessageBoxRunner& messages, QWidget* parent, MessageKind kind,
                   const std::function<QString(std::size_t)>& textFor, std::size_t most);

}  // namespace carrowick
