// SPDX-License-Identifier: GPL-3.0-or-later
#include "filelist/folderfiles.h"

#include <map>
#include <utility>

#include "base/paths.h"
#include "filelist/filelist.h"

namespace carrowick {

namespace {

// Finds the WAV files below a folder by walking the tree with a list of folders still to read
// instead of recursion. wavFilesBelow gathers into one FolderFiles from inside the readFolder
// callback, and take splits the matching names into present and missing. sortEach runs last, also
// when the walk was abandoned, so a partial result is in display order too.
void sortEach(FolderFiles& files) {
    files.wav = inListOrder(std::move(files.wav));
    files.missing = inListOrder(std::move(files.missing));
    // Each folder is met once, so its name finds its reason.
    std::map<std::string, std::string> reasons;
    std::vector<std::string> folders;
    for (FolderFiles::Unreadable& u : files.unreadableBelow) {
        // Copied here and moved on the next line: the name is needed both for sorting and as the
        // key.
        folders.push_back(u.folder);
        reasons.emplace(std::move(u.folder), std::move(u.reason));
    }
    files.unreadableBelow.clear();
    for (std::string& folder : inListOrder(std::move(folders))) {
        // Fetched before the folder is moved below, since the name is the key.
        std::string reason = std::move(reasons[folder]);
        files.unreadableBelow.push_back({std::move(folder), std::move(reason)});
    }
}

// One found name that ends in ".wav", `exists` after following its links.
void take(FolderFiles& files, std::string path, bool exists) {
    if (!exists) {
        files.missing.push_back(std::move(path));
    } else {
        files.wav.push_back(std::move(path));
    }
}

}  // namespace

FolderFiles wavFilesBelow(const FileLooks& looks, const std::string& folder,
                          const std::atomic<bool>& abandoned) {
    FolderFiles files;
    std::vector<std::string> pending{folder};
    while (!pending.empty() && !abandoned) {
        // Taken out by value, because the callback pushes to pending and may reallocate it while
        // dir is in use.
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        const Result<> read = looks.readFolder(dir, [&](const std::string& name, EntryKind kind) {
            std::string path = joinPath(dir, name);
            if (kind == EntryKind::Folder) {
                pending.push_back(std::move(path));
                return;
            }
            // Asked after the folder test, so a folder named takes.wav is walked, not listed.
            if (!FileList::isWavPath(name)) return;
            if (kind == EntryKind::Link) {
                const PathKind target = looks.pathKind(path);
                // A link to a folder is not followed, and is no file either.
                if (target == PathKind::Folder) return;
                take(files, std::move(path), target != PathKind::Missing);
            } else {
                take(files, std::move(path), true);
            }
        });
        if (!read) {
            if (dir == folder) {
                files.unreadable = read.error();
            } else {
                files.unreadableBelow.push_back({dir, read.error()});
            }
        }
    }
    sortEach(files);
    return files;
}

}  // namespace carrowick
