// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/doubles/scripteddialogrunner.h"

#include <QFile>

namespace carrowick {

void ScriptedDialogRunner::pushAnswer(const QStringList& paths) {
    std::vector<std::string> bytes;
    for (const QString& path : paths) bytes.push_back(QFile::encodeName(path).toStdString());
    pushAnswerBytes(std::move(bytes));
}

std::optional<std::vector<std::string>> ScriptedDialogRunner::run(const FileDialogOptions& options,
                                                                  QWidget*) {
    m_openings.push_back(options);
    if (m_answers.empty()) return std::nullopt;
    std::optional<std::vector<std::string>> answer;
    answer.swap(m_answers.front());
    m_answers.pop_front();
    return answer;
}

}  // namespace carrowick
