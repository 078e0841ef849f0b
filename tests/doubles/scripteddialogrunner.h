#pragma once

#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "app/filedialog.h"

namespace carrowick {

// The tests' runner: answers from a queue and records every opening, so no
// test waits on a modal dialog. An opening with no answer left is a cancel.
class ScriptedDialogRunner final : public FileDialogRunner {
public:
    void pushAnswer(const QStringList& paths) { m_answers.emplace_back(paths); }
    void pushCancel() { m_answers.emplace_back(std::nullopt); }
    const std::vector<FileDialogOptions>& openings() const { return m_openings; }

    std::optional<QStringList> run(const FileDialogOptions& options, QWidget* parent) override;

private:
    std::deque<std::optional<QStringList>> m_answers;
    std::vector<FileDialogOptions> m_openings;
};

}  // namespace carrowick
