// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <vector>

#include "app/desktopnotifier.h"
#include "app/messagebox.h"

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

    void pushAnswer(bool yes) { m_answers.push_back(yes); }
    // The next countdown's end: true for "Power off now", false for Cancel.
    // With none queued the time runs out, as it would with nobody there; a
    // dismiss() while it is up ends it as Dismissed.
    void pushCountdownAnswer(bool powerOff) { m_countdownAnswers.push_back(powerOff); }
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

private:
    std::deque<bool> m_answers;
    std::deque<bool> m_countdownAnswers;
    bool m_open = false;
    bool m_countdownOpen = false;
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
