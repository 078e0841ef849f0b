// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "app/boxes/filedialog.h"
#include "app/list/folderwalk.h"

class QWidget;

namespace carrowick {

class FileListModel;
class SkippedNotice;

// What a drop, the command line and "Add folder…" put in the list, by the
// drop's rule: a name ending in ".wav" in any letter case is appended; a folder
// (other than one whose own name ends in ".wav", which is taken as a file)
// brings every such name below it, in the order a sorted list shows them; a
// name that does not exist is left out. The one box of names left out tells
// of those that do not exist, and of each
// folder that could not be read (the folder given, or one below it) or that
// holds no WAV file.
//
// Every given name is looked at off the window's thread (FolderWalk), since
// even asking whether a file exists can hang on a mount that no longer
// answers: the names go to the look in the order given, what is given
// meanwhile waits behind them, and each comes into the list as its answer
// comes back, in that order, so the list reads as if the look had been
// instant. The box comes once nothing is left to look at. While held (during
// a run, whose list must not change) nothing comes into the list: the answers
// wait for release().
class ListFeed final {
public:
    // Told of a name given at start that was left out, with why, in the order given.
    using LeftOut = std::function<void(const std::string& path, const std::string& reason)>;
    // What is looked at now (or, while held, what comes next): a name, and
    // whether it is a folder being walked. An empty name when there is none.
    struct Looking {
        std::string name;
        bool folder = false;
    };

    ListFeed(FileListModel& list, SkippedNotice& notice, FileDialogRunner& dialogs,
             FolderWalk::Looker looker, FolderWalk::Walker walker);

    // Told after names came into the list.
    void setOnAppended(std::function<void()> handler) { m_onAppended = std::move(handler); }
    // Told whenever what is looked at changes, or the feed is held or released:
    // the window's sign follows.
    void setOnWalkChanged(std::function<void()> handler) { m_onWalkChanged = std::move(handler); }

    // One dropped name, as the drop target splits it.
    void dropped(const std::string& fileWithPath, const std::string& extension);
    // A name given at start or to reopen, split as the drop target splits it;
    // `leftOut` hears of it if it is left out.
    void given(const std::string& fileWithPath, LeftOut leftOut = {});
    // "Add folder…": asks for a folder, opening in `startFolder`, and walks it.
    void addFolder(QWidget* parent, const QString& startFolder);

    Looking looking() const;
    // Whether any given name has not yet come into the list (or been left out).
    bool busy() const;
    bool held() const { return m_held; }
    // Gives up the name looked at now: nothing of it is added (of a folder,
    // none of its files); what waits behind it goes on.
    void stopWalk();
    // The run's start and end.
    void hold();
    void release();

    FileDialog& folderDialog() { return m_folderDialog; }

    // Why a name given at start was left out, for the message on standard error.
    static std::string leftOutReason(PathKind kind);

private:
    struct Entry {
        std::string path;
        std::string extension;
        LeftOut leftOut;
    };
    struct Answered {
        Entry entry;
        FolderWalk::Look look;
    };
    void take(Entry entry);
    // Sends what waits to the look, when none is under way.
    void pump();
    void looked(std::vector<FolderWalk::Look> looks);
    void ended();
    // Puts the answers that came back into the list, in order, unless held.
    void applyAnswered();
    // Appends `pending` at once, as one addition.
    void appendPending(std::vector<std::string>& pending);
    // Returns whether it appended any.
    bool applyFolder(const std::string& folder, const FolderFiles& files);
    // Once nothing is left to look at: the box of names left out, and the sign.
    void settle();

    FileListModel& m_list;
    SkippedNotice& m_notice;
    FileDialog m_folderDialog;
    FolderWalk m_walk;
    // Given, not yet sent to the look.
    std::deque<Entry> m_waiting;
    // Sent to the look under way, not yet answered; the first is looked at now.
    std::deque<Entry> m_looking;
    bool m_firstIsWalked = false;
    // Answered, not yet in the list (while held).
    std::deque<Answered> m_answered;
    bool m_held = false;
    // The box's names, kept until nothing is left to look at.
    std::vector<std::string> m_missing;
    std::vector<std::string> m_folders;
    std::function<void()> m_onAppended;
    std::function<void()> m_onWalkChanged;
};

}  // namespace carrowick
