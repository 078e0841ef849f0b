// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QPointer>

#include "app/boxes/messagebox.h"

namespace carrowick {

class CountdownBox;
class PowerOffWaitBox;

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

}  // namespace carrowick
