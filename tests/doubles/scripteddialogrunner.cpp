// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/doubles/scripteddialogrunner.h"

#include <QFile>
#include <utility>

namespace carrowick {

void ScriptedDialogRunner::pushAnswer(const QStringList& paths) {
    std::vector<std::string> bytes;
    for (const QString& path : paths) bytes.push_back(QFile::encodeName(path).toStdString());
    pushAnswerBytes(std::move(bytes));
}

void ScriptedDialogRunner::open(const FileDialogOptions& options, QWidget* parent,
                                std::function<void(DialogAnswer)> done) {
    m_openings.push_back(options);
    m_parent = parent;
    m_hadParent = parent != nullptr;
    m_open = std::move(done);
    if (!hold) answerOpen();
}

void ScriptedDialogRunner::answerOpen() {
    std::function<void(DialogAnswer)> done = std::exchange(m_open, nullptr);
    DialogAnswer answer;
    if (!m_answers.empty()) {
        answer.swap(m_answers.front());
        m_answers.pop_front();
    }
    if (done && (!m_hadParent || m_parent)) done(std::move(answer));
}

}  // namespace carrowick
