// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QStringList>
#include <deque>
#include <optional>
#include <string>
#include <vector>

#include "app/boxes/filedialog.h"

namespace carrowick {

// The tests' runner: answers from a queue and records every opening, so no
// test waits on a modal dialog. An opening with no answer left is a cancel.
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

    std::optional<std::vector<std::string>> run(const FileDialogOptions& options,
                                                QWidget* parent) override;

private:
    std::deque<std::optional<std::vector<std::string>>> m_answers;
    std::vector<FileDialogOptions> m_openings;
};

}  // namespace carrowick
