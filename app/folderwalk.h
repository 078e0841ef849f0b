// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "app/folderfiles.h"

namespace carrowick {

// One walk of a folder tree at a time, on a thread of its own, so that the
// window answers while it lasts however long it takes. What it found comes
// back on the window's thread, through `onFound`, once it has ended.
//
// A walk can be given up (abandon(), or this going away): the window no longer
// hears of it at all, and the thread is left to end on its own, so a walk
// stuck in a folder that never answers keeps nothing waiting, not even the
// program's exit. Such a thread touches only what it was given.
class FolderWalk final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FolderWalk)
public:
    // What walks a tree: wavFilesBelow, or a stand-in. It is called on the
    // walk's thread, and should end soon once `abandoned` is set.
    using Walker =
        std::function<FolderFiles(const std::string& folder, const std::atomic<bool>& abandoned)>;
    using Found = std::function<void(const std::string& folder, FolderFiles files)>;

    FolderWalk(Walker walker, Found onFound, QObject* parent);
    ~FolderWalk() override;

    // Starts walking `folder`; none may be under way.
    void start(const std::string& folder);
    // Gives up the walk under way, if any: nothing of it comes back.
    void abandon();
    bool busy() const { return m_current != nullptr; }
    // The folder being walked; empty when none is.
    const std::string& folder() const { return m_folder; }

private:
    struct Shared;
    void found(const std::shared_ptr<Shared>& walk, FolderFiles files);

    Walker m_walker;
    Found m_onFound;
    std::shared_ptr<Shared> m_current;
    std::string m_folder;
};

}  // namespace carrowick
