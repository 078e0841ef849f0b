// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QDeadlineTimer>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QWidget>
#include <deque>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "app/boxes/messagebox.h"
#include "app/desktop/desktopnotifier.h"

namespace carrowick {

// The tests' message boxes: every box and question is recorded instead of
// shown, and answers through its callback as the program's boxes do. A
// question, countdown or wait runs its `during` hook as it opens (it is up
// meanwhile: a dismiss() there ends it). Each box ends at once, as scripted,
// unless `hold` is set: then it stays up until the test ends it with
// closeShown(), answer(), endCountdown() or endWait(), or dismiss() does. A
// box whose parent is gone by then answers nothing, as a real one would.
class ScriptedMessageBoxRunner final : public MessageBoxRunner {
public:
    struct Shown {
        MessageKind kind;
        QString text;
        QStringList actions = {};  // the captions of its buttons beside OK
    };
    std::vector<Shown> shown;
    std::vector<QString> questions;
    // Runs as a question opens.
    std::function<void()> duringQuestion;
    // Boxes ended by dismiss() while they were up.
    int dismissed = 0;
    // Each countdown before the power-off: its text and its seconds.
    struct Countdown {
        QString text;
        int seconds;
    };
    std::vector<Countdown> countdowns;
    // Runs as a countdown opens.
    std::function<void()> duringCountdown;
    // The text of each wait for another copy's run before the power-off.
    std::vector<QString> waits;
    // Runs as a wait opens.
    std::function<void()> duringWait;
    // Boxes stay up until the test ends them.
    bool hold = false;

    // The next question's answer; with none queued it is No.
    void pushAnswer(bool yes) { m_answers.push_back(yes); }
    // The next countdown's end: true for "Power off now", false for Cancel.
    // With none queued the time runs out, as it would with nobody there.
    void pushCountdownAnswer(bool powerOff) { m_countdownAnswers.push_back(powerOff); }
    // The next wait ends as Cancel. With none queued it ends as the box does
    // once no other run is going, looked at on a timer as the box looks (for
    // at most 20 s, then as Cancel).
    void pushWaitCancel() { m_waitCancels.push_back(true); }
    QStringList texts() const {
        QStringList out;
        for (const Shown& s : shown) out << s.text;
        return out;
    }

    // Boxes that tell, held up, not yet closed (closeShown() closes the first).
    std::size_t shownOpen() const { return m_shown.size(); }
    void closeShown() {
        if (m_shown.empty()) return;
        Open<bool> box = std::move(m_shown.front());
        m_shown.pop_front();
        end(box, true);
    }
    bool questionOpen() const { return static_cast<bool>(m_question.then); }
    bool countdownOpen() const { return static_cast<bool>(m_countdown.then); }
    bool waitOpen() const { return static_cast<bool>(m_wait.then); }
    void answer(Answer answer) { end(m_question, answer); }
    void endCountdown(CountdownEnd end) { this->end(m_countdown, end); }
    void endWait(WaitEnd end) {
        stopLooking();
        this->end(m_wait, end);
    }

    // A box with buttons beside OK is recorded with their captions; the test
    // presses one with pressAction(), else it closes as any other.
    void show(QWidget* parent, MessageKind kind, const QString& text, std::vector<Action> actions,
              std::function<void()> closed) override {
        QStringList captions;
        for (const Action& a : actions) captions << a.text;
        m_actions = std::move(actions);
        show(parent, kind, text, std::move(closed));
        shown.back().actions = captions;
    }
    // Does what the button `caption` of the last box with buttons does.
    bool pressAction(const QString& caption) {
        for (const Action& a : m_actions) {
            if (a.text != caption) continue;
            a.act();
            return true;
        }
        return false;
    }
    void show(QWidget* parent, MessageKind kind, const QString& text,
              std::function<void()> closed) override {
        shown.push_back({kind, text});
        if (!hold) {
            if (closed) closed();
            return;
        }
        m_shown.push_back({parent, parent != nullptr, [closed = std::move(closed)](bool) {
                               if (closed) closed();
                           }});
    }

    void ask(QWidget* parent, const QString& question,
             std::function<void(Answer)> answered) override {
        questions.push_back(question);
        open(m_question, parent, std::move(answered), duringQuestion);
        if (hold || !questionOpen()) return;
        bool yes = false;
        if (!m_answers.empty()) {
            yes = m_answers.front();
            m_answers.pop_front();
        }
        answer(yes ? Answer::Yes : Answer::No);
    }

    void countdown(QWidget* parent, const QString& text, int seconds,
                   std::function<void(CountdownEnd)> ended) override {
        countdowns.push_back({text, seconds});
        open(m_countdown, parent, std::move(ended), duringCountdown);
        bool powerOff = true;
        if (!m_countdownAnswers.empty()) {
            powerOff = m_countdownAnswers.front();
            m_countdownAnswers.pop_front();
        }
        if (hold || !countdownOpen()) return;
        endCountdown(powerOff ? CountdownEnd::PowerOff : CountdownEnd::Cancel);
    }

    void waitForOtherRuns(QWidget* parent, const QString& text, std::function<bool()> othersGoing,
                          std::function<void(WaitEnd)> ended) override {
        waits.push_back(text);
        open(m_wait, parent, std::move(ended), duringWait);
        const bool cancel = !m_waitCancels.empty();
        if (cancel) m_waitCancels.pop_front();
        if (hold || !waitOpen()) return;
        if (cancel) return endWait(WaitEnd::Cancel);
        const QDeadlineTimer deadline(20000);
        m_waitLook = std::make_unique<QTimer>();
        m_waitLook->setInterval(20);
        QObject::connect(m_waitLook.get(), &QTimer::timeout, [this, othersGoing, deadline] {
            if (!othersGoing()) return endWait(WaitEnd::OthersEnded);
            if (deadline.hasExpired()) endWait(WaitEnd::Cancel);
        });
        m_waitLook->start();
        if (!othersGoing()) endWait(WaitEnd::OthersEnded);
    }

    void dismiss() override {
        stopLooking();
        for (bool up : {questionOpen(), countdownOpen(), waitOpen()}) dismissed += up ? 1 : 0;
        while (!m_shown.empty()) closeShown();
        end(m_question, Answer::Dismissed);
        end(m_countdown, CountdownEnd::Dismissed);
        end(m_wait, WaitEnd::Dismissed);
    }

private:
    std::vector<Action> m_actions;
    // Also from the timer's own signal: it goes once that is over.
    void stopLooking() {
        if (m_waitLook) m_waitLook.release()->deleteLater();
    }
    template <typename End>
    struct Open {
        QPointer<QWidget> parent;
        bool hadParent = false;
        std::function<void(End)> then;
    };
    template <typename End>
    static void open(Open<End>& box, QWidget* parent, std::function<void(End)> then,
                     const std::function<void()>& during) {
        box = {parent, parent != nullptr, std::move(then)};
        if (during) during();
    }
    template <typename End>
    static void end(Open<End>& box, End how) {
        Open<End> ending = std::exchange(box, {});
        if (ending.then && (!ending.hadParent || ending.parent)) ending.then(how);
    }

    std::deque<bool> m_answers;
    std::deque<bool> m_countdownAnswers;
    std::deque<bool> m_waitCancels;
    std::deque<Open<bool>> m_shown;
    Open<Answer> m_question;
    Open<CountdownEnd> m_countdown;
    Open<WaitEnd> m_wait;
    std::unique_ptr<QTimer> m_waitLook;
};

// Records the desktop notices instead of sending them.
class RecordingNotifier final : public DesktopNotifier {
public:
    struct Notice {
        QString summary;
        QString body;
    };
    std::vector<Notice> notices;
    void notify(const QString& summary, const QString& body) override {
        notices.push_back({summary, body});
    }
};

}  // namespace carrowick
