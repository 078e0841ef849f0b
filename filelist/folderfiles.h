// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"

namespace carrowick {

// What a path names, following links: nothing (a missing file, a dangling
// link, a name holding a NUL byte), a folder, or anything else (a file).
enum class PathKind { Missing, Folder, Other };

// What a name in a folder is, as the folder holds it: links are not followed.
enum class EntryKind { Folder, Link, Other };

// The system's looks at names and folders, given by each platform. An object
// holds nothing that changes: a walk's own thread and the window's may use
// one at the same time.
class FileLooks {
public:
    virtual ~FileLooks() = default;
    // No file's name holds a NUL byte (a dropped URL may, as %00): the system
    // would read such a name only up to it, and so another file.
    PathKind pathKind(const std::string& path) const {
        return holdsNul(path) ? PathKind::Missing : kindOf(path);
    }
    // Whether `path` names a regular file, following links.
    bool isRegularFile(const std::string& path) const {
        return !holdsNul(path) && regularFile(path);
    }
    // Tells `each` every name in `folder` but "." and "..", with its kind, in
    // the order the system gives them; a name whose kind cannot be told is
    // passed over. Fails with the system's reason when the folder cannot be
    // read ("Permission denied").
    using EachEntry = std::function<void(const std::string& name, EntryKind kind)>;
    virtual Result<> readFolder(const std::string& folder, const EachEntry& each) const = 0;

protected:
    virtual PathKind kindOf(const std::string& path) const = 0;
    virtual bool regularFile(const std::string& path) const = 0;

private:
    static bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }
};

// The names ending in ".wav" in any letter case below a folder, at any depth,
// as the bytes the system uses; everything else is passed over. Links to
// files count as files; links to folders are not followed (nor named), so a
// tree that links back into itself ends. A folder that cannot be read gives
// the reason: the folder itself, or each one below it, whose siblings are
// still looked through.
struct FolderFiles {
    struct Unreadable {
        std::string folder;
        std::string reason;
    };
    std::vector<std::string> wav;             // the list takes them
    std::vector<std::string> missing;         // links to nothing, whatever their case
    std::string unreadable;                   // why `folder` could not be read; empty when it could
    std::vector<Unreadable> unreadableBelow;  // the folders below it that could not be read
};
// Each kind in the order a sorted list shows it. It may take long (a large
// tree, a network mount that no longer answers), so the window runs it off
// its own thread; once `abandoned` is set it ends at the next folder, with
// what it found so far.
FolderFiles wavFilesBelow(const FileLooks& looks, const std::string& folder,
                          const std::atomic<bool>& abandoned);

}  // namespace carrowick
