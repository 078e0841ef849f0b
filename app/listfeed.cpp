// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/listfeed.h"

#include "app/filelistmodel.h"
#include "app/folderfiles.h"
#include "app/skippednotice.h"

namespace carrowick {

namespace {

FileDialogOptions folderDialogOptions() {
    FileDialogOptions o;
    o.kind = FileDialogKind::Folder;
    o.title = QStringLiteral("Please select a folder of WAV files to convert");
    o.mustExist = true;
    return o;
}

}  // namespace

ListFeed::ListFeed(FileListModel& list, SkippedNotice& notice, FileDialogRunner& dialogs)
    : m_list(list), m_notice(notice), m_folderDialog(dialogs, folderDialogOptions()) {}

bool ListFeed::dropped(const std::string& fileWithPath, const std::string& extension) {
    const PathKind kind = pathKind(fileWithPath);
    if (kind == PathKind::Folder && extension != "wav") return takeFolder(fileWithPath, true);
    if (extension != "wav") {
        m_notice.tellLater(fileWithPath);
        return false;
    }
    if (kind == PathKind::Missing) {
        m_notice.tellMissingLater(fileWithPath);
        return false;
    }
    m_list.append(fileWithPath);
    return true;
}

bool ListFeed::addFolder(QWidget* parent, const QString& startFolder) {
    if (m_folderDialog.fileName().empty()) m_folderDialog.options().initialDir = startFolder;
    if (!m_folderDialog.execute(parent)) return false;
    return takeFolder(m_folderDialog.fileName(), false);
}

bool ListFeed::takeFolder(const std::string& folder, bool later) {
    FolderFiles files = wavFilesBelow(folder);
    const bool appended = m_list.addSelection(files.wav) > 0;
    if (later) {
        for (const std::string& path : files.otherCase) m_notice.tellLater(path);
        for (const std::string& path : files.missing) m_notice.tellMissingLater(path);
    } else {
        m_notice.tell(std::move(files.otherCase), std::move(files.missing));
    }
    return appended;
}

std::string ListFeed::leftOutReason(const std::string& path) {
    switch (pathKind(path)) {
        case PathKind::Missing:
            return "no such file";
        case PathKind::Folder:
            return "no .wav file below this folder";
        case PathKind::Other:
            break;
    }
    return "not a .wav file";
}

}  // namespace carrowick
