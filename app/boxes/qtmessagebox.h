// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/boxes/messagebox.h"

namespace carrowick {

class BoxQueue;

// Qt message boxes captioned "Carrowick", window-modal, one at a time in
// `boxes` (which the error box shares, so the two keep their order).
class QtMessageBoxRunner final : public MessageBoxRunner {
public:
    explicit QtMessageBoxRunner(BoxQueue& boxes);

    void show(QWidget* parent, MessageKind kind, const QString& text,
              std::function<void()> closed = {}) override;
    void show(QWidget* parent, MessageKind kind, const QString& text, std::vector<Action> actions,
              std::function<void()> closed) override;
    bool fits(QWidget* parent, MessageKind kind, const QString& text) override;
    void ask(QWidget* parent, const QString& question,
             std::function<void(Answer)> answered) override;
    void countdown(QWidget* parent, const QString& text, int seconds,
                   std::function<void(CountdownEnd)> ended) override;
    void waitForOtherRuns(QWidget* parent, const QString& text, std::function<bool()> othersGoing,
                          std::function<void(WaitEnd)> ended) override;
    void dismiss() override;

private:
    BoxQueue& m_boxes;
};

}  // namespace carrowick
