// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/folderwalk.h"

#include <mutex>
#include <thread>
#include <utility>

namespace carrowick {

// What the window and one walk's thread share. `owner` is cleared, under the
// lock, when the walk is given up: the thread posts its findings only while
// it is set, so it never reaches a window that has gone.
struct FolderWalk::Shared {
    std::mutex lock;
    FolderWalk* owner = nullptr;
    std::atomic<bool> abandoned{false};
};

FolderWalk::FolderWalk(Walker walker, Found onFound, QObject* parent)
    : QObject(parent), m_walker(std::move(walker)), m_onFound(std::move(onFound)) {}

FolderWalk::~FolderWalk() { abandon(); }

void FolderWalk::start(const std::string& folder) {
    abandon();
    auto walk = std::make_shared<Shared>();
    walk->owner = this;
    std::thread([walk, folder, walker = m_walker] {
        FolderFiles files = walker(folder, walk->abandoned);
        const std::lock_guard<std::mutex> hold(walk->lock);
        if (walk->owner == nullptr) return;
        // Posted to the window's thread while the owner cannot go away; an
        // event still queued when it does goes with it.
        QMetaObject::invokeMethod(
            walk->owner,
            [owner = walk->owner, walk, files = std::move(files)]() mutable {
                owner->found(walk, std::move(files));
            },
            Qt::QueuedConnection);
    }).detach();
    m_current = std::move(walk);
    m_folder = folder;
}

void FolderWalk::abandon() {
    if (!m_current) return;
    {
        const std::lock_guard<std::mutex> hold(m_current->lock);
        m_current->owner = nullptr;
    }
    m_current->abandoned = true;
    m_current.reset();
    m_folder.clear();
}

void FolderWalk::found(const std::shared_ptr<Shared>& walk, FolderFiles files) {
    // A walk given up after it posted its findings.
    if (walk != m_current) return;
    m_current.reset();
    const std::string folder = std::exchange(m_folder, {});
    m_onFound(folder, std::move(files));
}

}  // namespace carrowick
