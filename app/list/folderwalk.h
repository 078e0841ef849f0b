// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "filelist/folderfiles.h"

namespace carrowick {

// One look at a row of given names at a time, on a thread of its own, so that
// the window answers while it lasts however long it takes: each name is
// looked up (does it exist, is it a folder), and a folder is walked for its
// WAV files. What each name turned out to be comes back on the window's
// thread, in the order given, through the listener.
//
// A look can be given up (abandon(), or this going away): the window no longer
// hears of it at all, and the thread is left to end on its own, so a look
// stuck on a name or in a folder that never answers keeps nothing waiting,
// not even the program's exit. Such a thread touches only what it was given.
class FolderWalk final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderWalk)
public:
    // What walks a tree: wavFilesBelow, or a stand-in. It is called on the
    // walk's thread, and should end soon once `abandoned` is set.
    using Walker =
        std::function<FolderFiles(const std::string& folder, const std::atomic<bool>& abandoned)>;
    // What a name is: pathKind, or a stand-in; called on the walk's thread.
    using Looker = std::function<PathKind(const std::string& path)>;
    // The platform's looks as a walk's: each walk's thread holds them while it runs.
    static Looker looker(std::shared_ptr<const FileLooks> looks);
    static Walker walker(std::shared_ptr<const FileLooks> looks);

    struct Name {
        std::string path;
        // Whether a folder of this name is walked (or only named a folder).
        bool walkIfFolder = true;
    };
    struct Look {
        PathKind kind = PathKind::Missing;
        // The walk's findings, for a folder that was walked.
        FolderFiles files;
    };
    struct Listener {
        // The names looked at since last told, in the order given.
        std::function<void(std::vector<Look>)> looked;
        // The name looked at now is a folder, whose walk has begun.
        std::function<void()> walking;
        // Every name was looked at: the look is no longer busy.
        std::function<void()> ended;
    };

    FolderWalk(Looker looker, Walker walker, Listener listener, QObject* parent);
    ~FolderWalk() override;

    // Starts looking at `names`; no look may be under way.
    void start(std::vector<Name> names);
    // Gives up the look under way, if any: nothing more of it comes back.
    void abandon();
    bool busy() const { return m_current != nullptr; }

private:
    struct Shared;
    struct Event;
    static void post(const std::shared_ptr<Shared>& walk, Event event);
    void deliver(const std::shared_ptr<Shared>& walk);

    Looker m_looker;
    Walker m_walker;
    Listener m_listener;
    std::shared_ptr<Shared> m_current;
};

}  // namespace carrowick
