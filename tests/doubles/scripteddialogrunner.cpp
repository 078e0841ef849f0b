#include "tests/doubles/scripteddialogrunner.h"

namespace carrowick {

std::optional<QStringList> ScriptedDialogRunner::run(const FileDialogOptions& options, QWidget*) {
    m_openings.push_back(options);
    if (m_answers.empty()) return std::nullopt;
    std::optional<QStringList> answer;
    answer.swap(m_answers.front());
    m_answers.pop_front();
    return answer;
}

}  // namespace carrowick
