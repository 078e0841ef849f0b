// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/folderwalk.h"

#include <mutex>
#include <thread>
#include <utility>

namespace carrowick {

struct FolderWalk::Event {
    enum class Type { Looked, Walking, Ended };
    Type type = Type::Looked;
    Look look;
};

// What the window and one look's thread share. `owner` is cleared, under the
// lock, when the look is given up: the thread posts only while it is set, so
// it never reaches a window that has gone. What the thread found waits in
// `events` until the window takes it; one delivery at a time is queued, so a
// row of quick names comes back in a few turns of the window's loop.
struct FolderWalk::Shared {
    std::mutex lock;
    FolderWalk* owner = nullptr;
    std::atomic<bool> abandoned{false};
    std::vector<Event> events;
    bool queued = false;
};

FolderWalk::FolderWalk(Looker looker, Walker walker, Listener listener, QObject* parent)
    : QObject(parent),
      m_looker(std::move(looker)),
      m_walker(std::move(walker)),
      m_listener(std::move(listener)) {}

FolderWalk::~FolderWalk() { abandon(); }

FolderWalk::Looker FolderWalk::looker(std::shared_ptr<const FileLooks> looks) {
    return [looks = std::move(looks)](const std::string& path) { return looks->pathKind(path); };
}

FolderWalk::Walker FolderWalk::walker(std::shared_ptr<const FileLooks> looks) {
    return
        [looks = std::move(looks)](const std::string& folder, const std::atomic<bool>& abandoned) {
            return wavFilesBelow(*looks, folder, abandoned);
        };
}

void FolderWalk::start(std::vector<Name> names) {
    abandon();
    auto walk = std::make_shared<Shared>();
    walk->owner = this;
    std::thread([walk, names = std::move(names), looker = m_looker, walker = m_walker] {
        for (const Name& name : names) {
            if (walk->abandoned) return;
            Event event;
            event.look.kind = looker(name.path);
            if (event.look.kind == PathKind::Folder && name.walkIfFolder) {
                post(walk, {Event::Type::Walking, {}});
                event.look.files = walker(name.path, walk->abandoned);
                if (walk->abandoned) return;
            }
            post(walk, std::move(event));
        }
        post(walk, {Event::Type::Ended, {}});
    }).detach();
    m_current = std::move(walk);
}

void FolderWalk::post(const std::shared_ptr<Shared>& walk, Event event) {
    const std::lock_guard<std::mutex> hold(walk->lock);
    if (walk->owner == nullptr) return;
    walk->events.push_back(std::move(event));
    if (walk->queued) return;
    walk->queued = true;
    // Posted to the window's thread while the owner cannot go away; an event
    // still queued when it does goes with it.
    QMetaObject::invokeMethod(
        walk->owner, [owner = walk->owner, walk] { owner->deliver(walk); }, Qt::QueuedConnection);
}

void FolderWalk::abandon() {
    if (!m_current) return;
    {
        const std::lock_guard<std::mutex> hold(m_current->lock);
        m_current->owner = nullptr;
    }
    m_current->abandoned = true;
    m_current.reset();
}

void FolderWalk::deliver(const std::shared_ptr<Shared>& walk) {
    // A look given up after it posted.
    if (walk != m_current) return;
    std::vector<Event> events;
    {
        const std::lock_guard<std::mutex> hold(walk->lock);
        events = std::exchange(walk->events, {});
        walk->queued = false;
    }
    // The looks in a row are told together, so a drop of many comes in as one.
    std::vector<Look> looks;
    for (Event& event : events) {
        if (event.type == Event::Type::Looked) {
            looks.push_back(std::move(event.look));
            continue;
        }
        if (!looks.empty()) m_listener.looked(std::exchange(looks, {}));
        // A listener may give the look up, or start the next one.
        if (walk != m_current) return;
        if (event.type == Event::Type::Walking) {
            m_listener.walking();
        } else {
            m_current.reset();
            m_listener.ended();
            return;
        }
        if (walk != m_current) return;
    }
    if (!looks.empty()) m_listener.looked(std::move(looks));
}

}  // namespace carrowick
