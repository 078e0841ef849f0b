// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "app/filedialog.h"
#include "app/folderwalk.h"

class QWidget;

namespace carrowick {

class FileListModel;
class SkippedNotice;

// What a drop, the command line and "Add folder…" put in the list, by the
// drop's rule: a name ending in ".wav" in small letters is appended; a folder
// (other than one whose own name ends in ".wav", which is taken as a file)
// brings every such name below it, in the order a sorted list shows them; a
// name that does not exist is left out. The one box of names left out tells
// of those in another letter case, of those that do not exist, and of a folder
// that could not be read or holds no WAV file.
//
// A folder is walked off the window's thread (FolderWalk), one at a time:
// what is given meanwhile, files or folders, waits behind it and comes into
// the list in the order given once the walk has ended, so the list reads as
// if the walk had been instant. While held (during a run, whose list must not
// change) nothing comes into the list; what a walk finds waits for release().
class ListFeed final {
public:
    ListFeed(FileListModel& list, SkippedNotice& notice, FileDialogRunner& dialogs,
             FolderWalk::Walker walker);

    // Told after names came into the list (at once, or as a walk ends).
    void setOnAppended(std::function<void()> handler) { m_onAppended = std::move(handler); }
    // Told when a walk starts, ends or is held: the window's sign follows.
    void setOnWalkChanged(std::function<void()> handler) { m_onWalkChanged = std::move(handler); }

    // One dropped name, as the drop target splits it; true when it was taken
    // (appended, a folder to walk, or waiting behind a walk). The box follows
    // once the drop has been delivered, or once the walk it waits for ends.
    bool dropped(const std::string& fileWithPath, const std::string& extension);
    // A name given at start or to reopen, split as the drop target splits it.
    bool given(const std::string& fileWithPath);
    // "Add folder…": asks for a folder, opening in `startFolder`, and walks it.
    void addFolder(QWidget* parent, const QString& startFolder);

    // The folder whose files are being looked for, or whose files wait for
    // the end of a run; empty when there is none.
    std::string walkedFolder() const;
    bool held() const { return m_held; }
    // Gives up the walk under way: nothing of that folder is added; what
    // waits behind it goes on.
    void stopWalk();
    // The run's start and end.
    void hold();
    void release();

    FileDialog& folderDialog() { return m_folderDialog; }

    // Why a name given at start was left out, for the message on standard error.
    static std::string leftOutReason(const std::string& path);

private:
    enum class Kind { Append, OtherCase, Missing, Folder };
    struct Entry {
        Kind kind;
        std::string path;
    };
    void take(Entry entry);
    // Takes what waits, up to the next folder, whose walk it starts.
    void pump();
    void found(const std::string& folder, FolderFiles files);
    void applyFound();

    FileListModel& m_list;
    SkippedNotice& m_notice;
    FileDialog m_folderDialog;
    FolderWalk m_walk;
    std::deque<Entry> m_waiting;
    // What the last walk found, kept while held.
    std::optional<std::pair<std::string, FolderFiles>> m_found;
    bool m_held = false;
    std::function<void()> m_onAppended;
    std::function<void()> m_onWalkChanged;
};

}  // namespace carrowick
