// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <atomic>
#include <string>
#include <vector>

namespace carrowick {

// What a path names, following links: nothing (a missing file, a dangling
// link, a name holding a NUL byte), a folder, or anything else (a file).
enum class PathKind { Missing, Folder, Other };
PathKind pathKind(const std::string& path);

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
FolderFiles wavFilesBelow(const std::string& folder, const std::atomic<bool>& abandoned);

}  // namespace carrowick
