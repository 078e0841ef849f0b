// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "app/boxes/messagebox.h"
#include "app/desktop/desktopnotifier.h"

namespace carrowick {

// The tests' message boxes: every box and question is recorded instead of
// shown, questions are answered from a queue (No when it is empty), and a test
// may act while a box would be up.
class ScriptedMessageBoxRunner final : public MessageBoxRunner {
public:
    struct Shown {
        MessageKind kind;
        QString text;
    };
    std::vector<Shown> shown;
    std::vector<QString> questions;
    // Runs while a question is asked, before it is answered.
    std::function<void()> duringQuestion;
    // Questions ended by dismiss() while they were open; such a one answers Dismissed.
    int dismissed = 0;
    // Each countdown before the power-off: its text and its seconds.
    struct Countdown {
        QString text;
        int seconds;
    };
    std::vector<Countdown> countdowns;
    // Runs while a countdown is up, before it is answered.
    std::function<void()> duringCountdown;
    // The text of each wait for another copy's run before the power-off.
    std::vector<QString> waits;
    // Runs while a wait is up, before it looks whether the other runs have ended.
    std::function<void()> duringWait;

    void pushAnswer(bool yes) { m_answers.push_back(yes); }
    // The next countdown's end: true for "Power off now", false for Cancel.
    // With none queued the time runs out, as it would with nobody there; a
    // dismiss() while it is up ends it as Dismissed.
    void pushCountdownAnswer(bool powerOff) { m_countdownAnswers.push_back(powerOff); }
    // The next wait ends as Cancel. With none queued it ends as the box does
    // once no other run is going, the events handled meanwhile (for at most
    // 20 s, then as Cancel); a dismiss() while it is up ends it as Dismissed.
    void pushWaitCancel() { m_waitCancels.push_back(true); }
    QStringList texts() const {
        QStringList out;
        for (const Shown& s : shown) out << s.text;
        return out;
    }

    void show(QWidget*, MessageKind kind, const QString& text) override {
        shown.push_back({kind, text});
    }
    Answer ask(QWidget*, const QString& question) override {
        questions.push_back(question);
        m_open = true;
        if (duringQuestion) duringQuestion();
        const bool wasDismissed = !m_open;
        m_open = false;
        if (wasDismissed) return Answer::Dismissed;
        if (m_answers.empty()) return Answer::No;
        const bool yes = m_answers.front();
        m_answers.pop_front();
        return yes ? Answer::Yes : Answer::No;
    }

    void dismiss() override {
        m_countdownOpen = false;
        m_waitOpen = false;
        if (!m_open) return;
        m_open = false;
        ++dismissed;
    }

    CountdownEnd countdown(QWidget*, const QString& text, int seconds) override {
        countdowns.push_back({text, seconds});
        m_countdownOpen = true;
        if (duringCountdown) duringCountdown();
        const bool wasDismissed = !m_countdownOpen;
        m_countdownOpen = false;
        bool powerOff = true;
        if (!m_countdownAnswers.empty()) {
            powerOff = m_countdownAnswers.front();
            m_countdownAnswers.pop_front();
        }
        if (wasDismissed) return CountdownEnd::Dismissed;
        return powerOff ? CountdownEnd::PowerOff : CountdownEnd::Cancel;
    }

    WaitEnd waitForOtherRuns(QWidget*, const QString& text,
                             const std::function<bool()>& othersGoing) override {
        waits.push_back(text);
        m_waitOpen = true;
        if (duringWait) duringWait();
        const bool cancel = !m_waitCancels.empty();
        if (cancel) m_waitCancels.pop_front();
        QDeadlineTimer deadline(20000);
        while (m_waitOpen && !cancel && othersGoing() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const bool wasDismissed = !m_waitOpen;
        m_waitOpen = false;
        if (wasDismissed) return WaitEnd::Dismissed;
        return cancel || othersGoing() ? WaitEnd::Cancel : WaitEnd::OthersEnded;
    }

private:
    std::deque<bool> m_answers;
    std::deque<bool> m_countdownAnswers;
    bool m_open = false;
    bool m_countdownOpen = false;
    std::deque<bool> m_waitCancels;
    bool m_waitOpen = false;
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
