// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <string>
#include <vector>

class QWidget;

namespace carrowick {

class ErrorPresenter;
class MessageBoxRunner;

// The one box, after an add, a drop or a start, that names the files left out
// because they do not exist, and the folders that brought none: unreadable,
// or holding no WAV file.
class SkippedNotice final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SkippedNotice)
public:
    SkippedNotice(QWidget& window, MessageBoxRunner& messages, ErrorPresenter& errors);

    // Tells at once of the `missing` names and the folders' lines.
    void tell(std::vector<std::string> missing, std::vector<std::string> folders = {});
    // One name of a drop that does not exist: the files of a drop arrive one
    // by one, and are told of together once the drop has been delivered.
    void tellMissingLater(const std::string& path);
    // A line about a folder that brought nothing (folderNotice's words).
    void tellFolderLater(const std::string& line);

private:
    QWidget& m_window;
    MessageBoxRunner& m_messages;
    ErrorPresenter& m_errors;
    // Sets the box to come once the drop has been delivered, unless it already is.
    void schedule();

    std::vector<std::string> m_missing;
    std::vector<std::string> m_folders;
};

}  // namespace carrowick
