// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/boxes/filedialog.h"

namespace carrowick {

// The tests' runner: records every opening and answers it from a queue, at
// once, so no test waits on a dialog. An opening with no answer left is a
// cancel. With `hold` set, an opening stays up until the test answers it
// with answerOpen() (an opening whose parent is gone by then answers nothing).
class ScriptedDialogRunner final : public FileDialogRunner {
public:
    // Paths as text, handed on as the bytes the Qt dialog would give.
    void pushAnswer(const QStringList& paths);
    // Paths as bytes, also those no Qt dialog can give (not UTF-8).
    void pushAnswerBytes(std::vector<std::string> paths) {
        m_answers.emplace_back(std::move(paths));
    }
    void pushCancel() { m_answers.emplace_back(std::nullopt); }
    const std::vector<FileDialogOptions>& openings() const { return m_openings; }

    bool hold = false;
    bool isOpen() const { return static_cast<bool>(m_open); }
    // Ends the opening that is up with the next answer queued.
    void answerOpen();

    void open(const FileDialogOptions& options, QWidget* parent,
              std::function<void(DialogAnswer)> done) override;

private:
    std::deque<DialogAnswer> m_answers;
    std::vector<FileDialogOptions> m_openings;
    QPointer<QWidget> m_parent;
    bool m_hadParent = false;
    std::function<void(DialogAnswer)> m_open;
};

}  // namespace carrowick
