// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>

#include "app/filedialog.h"

class QWidget;

namespace carrowick {

class FileListModel;
class SkippedNotice;

// What a drop, the command line and "Add folder…" put in the list, by the
// drop's rule: a name ending in ".wav" in small letters is appended; a folder
// (other than one whose own name ends in ".wav", which is taken as a file)
// brings every such name below it, in the order a sorted list shows them; a
// name that does not exist is left out. The one box of names left out tells
// of those in another letter case and of those that do not exist.
class ListFeed final {
public:
    ListFeed(FileListModel& list, SkippedNotice& notice, FileDialogRunner& dialogs);

    // One dropped name, as the drop target splits it; true when anything was
    // appended. The box follows once the drop has been delivered.
    bool dropped(const std::string& fileWithPath, const std::string& extension);
    // "Add folder…": asks for a folder, opening in `startFolder`; true when
    // anything was appended. The box follows at once.
    bool addFolder(QWidget* parent, const QString& startFolder);

    FileDialog& folderDialog() { return m_folderDialog; }

    // Why a name given at start was left out, for the message on standard error.
    static std::string leftOutReason(const std::string& path);

private:
    // Appends the WAV files below `folder` and passes on the names left out.
    bool takeFolder(const std::string& folder, bool later);

    FileListModel& m_list;
    SkippedNotice& m_notice;
    FileDialog m_folderDialog;
};

}  // namespace carrowick
