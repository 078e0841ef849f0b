// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/listfeed.h"

#include <utility>

#include "app/filelistmodel.h"
#include "app/folderfiles.h"
#include "app/skippednotice.h"
#include "base/paths.h"
#include "filelist/filelist.h"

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

ListFeed::ListFeed(FileListModel& list, SkippedNotice& notice, FileDialogRunner& dialogs,
                   FolderWalk::Walker walker)
    : m_list(list),
      m_notice(notice),
      m_folderDialog(dialogs, folderDialogOptions()),
      m_walk(
          std::move(walker),
          [this](const std::string& folder, FolderFiles files) { found(folder, std::move(files)); },
          nullptr) {}

bool ListFeed::dropped(const std::string& fileWithPath, const std::string& extension) {
    // The name is judged now, so the command line can say at once what it left out.
    const PathKind kind = pathKind(fileWithPath);
    if (kind == PathKind::Folder && extension != "wav") {
        take({Kind::Folder, fileWithPath});
        return true;
    }
    if (extension != "wav") {
        if (FileList::isOtherCaseWavPath(fileWithPath)) take({Kind::OtherCase, fileWithPath});
        return false;
    }
    if (kind == PathKind::Missing) {
        take({Kind::Missing, fileWithPath});
        return false;
    }
    take({Kind::Append, fileWithPath});
    return true;
}

bool ListFeed::given(const std::string& fileWithPath) {
    // After the last separator (npos + 1 is the start), then after the last dot.
    const std::string name = fileWithPath.substr(fileWithPath.rfind(kPathSeparator) + 1);
    const std::size_t dot = name.rfind('.');
    return dropped(fileWithPath, dot == std::string::npos ? std::string() : name.substr(dot + 1));
}

void ListFeed::addFolder(QWidget* parent, const QString& startFolder) {
    if (m_folderDialog.fileName().empty()) m_folderDialog.options().initialDir = startFolder;
    if (!m_folderDialog.execute(parent)) return;
    take({Kind::Folder, m_folderDialog.fileName()});
}

void ListFeed::take(Entry entry) {
    m_waiting.push_back(std::move(entry));
    pump();
}

void ListFeed::pump() {
    if (m_held) return;
    bool appended = false;
    while (!m_walk.busy() && !m_waiting.empty()) {
        Entry entry = std::move(m_waiting.front());
        m_waiting.pop_front();
        switch (entry.kind) {
            case Kind::Append:
                m_list.append(entry.path);
                appended = true;
                break;
            case Kind::OtherCase:
                m_notice.tellLater(entry.path);
                break;
            case Kind::Missing:
                m_notice.tellMissingLater(entry.path);
                break;
            case Kind::Folder:
                m_walk.start(entry.path);
                if (m_onWalkChanged) m_onWalkChanged();
                break;
        }
    }
    if (appended && m_onAppended) m_onAppended();
}

void ListFeed::found(const std::string& folder, FolderFiles files) {
    m_found.emplace(folder, std::move(files));
    if (!m_held) applyFound();
    if (m_onWalkChanged) m_onWalkChanged();
}

void ListFeed::applyFound() {
    if (!m_found) return;
    auto [folder, files] = std::move(*m_found);
    m_found.reset();
    const bool appended = m_list.addSelection(files.wav) > 0;
    for (const std::string& path : files.otherCase) m_notice.tellLater(path);
    for (const std::string& path : files.missing) m_notice.tellMissingLater(path);
    if (!files.unreadable.empty()) {
        m_notice.tellFolderLater(folderNotice(folder, files.unreadable));
    } else if (files.wav.empty() && files.otherCase.empty() && files.missing.empty()) {
        m_notice.tellFolderLater(folderNotice(folder, std::string()));
    }
    if (appended && m_onAppended) m_onAppended();
    pump();
}

std::string ListFeed::walkedFolder() const {
    if (m_walk.busy()) return m_walk.folder();
    return m_found ? m_found->first : std::string();
}

void ListFeed::stopWalk() {
    m_walk.abandon();
    if (m_onWalkChanged) m_onWalkChanged();
    pump();
}

void ListFeed::hold() {
    m_held = true;
    if (m_onWalkChanged) m_onWalkChanged();
}

void ListFeed::release() {
    m_held = false;
    applyFound();
    pump();
    if (m_onWalkChanged) m_onWalkChanged();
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
