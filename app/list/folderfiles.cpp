// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/list/folderfiles.h"

#include <cstring>
#include <map>
#include <utility>

#include "base/paths.h"
#include "filelist/filelist.h"

#ifdef _WIN32
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include "app/widgets/displaytext.h"
#else
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#endif

namespace carrowick {

namespace {

// Puts each list in inListOrder. That sorts plain strings, while `unreadableBelow` holds pairs, so
// its folder names are sorted on their own and each is then joined to its reason again by name.
void sortEach(FolderFiles& files) {
    files.wav = inListOrder(std::move(files.wav));
    files.missing = inListOrder(std::move(files.missing));
    // Each folder is met once, so its name finds its reason.
    std::map<std::string, std::string> reasons;
    std::vector<std::string> folders;
    for (FolderFiles::Unreadable& u : files.unreadableBelow) {
        // Copied before the next line moves the name into the map as its key; the other way round,
        // an emptied name would be sorted.
        folders.push_back(u.folder);
        reasons.emplace(std::move(u.folder), std::move(u.reason));
    }
    files.unreadableBelow.clear();
    for (std::string& folder : inListOrder(std::move(folders))) {
        // Looked up while `folder` still holds its name: after the move below, the lookup would
        // miss and insert an empty reason.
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

// No file's name holds a NUL byte (a dropped URL may, as %00): the system
// would read such a name only up to it, and so another file.
bool holdsNul(const std::string& path) { return path.find('\0') != std::string::npos; }

}  // namespace

#ifdef _WIN32

PathKind pathKind(const std::string& path) {
    if (holdsNul(path)) return PathKind::Missing;
    const QFileInfo info(toDisplay(path));
    if (!info.exists()) return PathKind::Missing;
    return info.isDir() ? PathKind::Folder : PathKind::Other;
}

// Walks with a stack of folders instead of recursion, the last one found being read first. Names
// therefore turn up in no useful order until sortEach() at the end, which also runs when the walk
// was abandoned.
FolderFiles wavFilesBelow(const std::string& folder, const std::atomic<bool>& abandoned) {
    FolderFiles files;
    const QString root = toDisplay(folder);
    std::vector<QString> pending{root};
    while (!pending.empty() && !abandoned) {
        const QString dir = std::move(pending.back());
        pending.pop_back();
        // Asked beforehand, since QDirIterator reports no error: an unreadable folder would pass
        // for an empty one.
        if (!QDir(dir).isReadable()) {
            if (dir == root) {
                files.unreadable = "Access is denied";
            } else {
                files.unreadableBelow.push_back({fromDisplay(dir), "Access is denied"});
            }
            continue;
        }
        // One level only, without Subdirectories, so that each folder below goes through `pending`
        // and gets its own check for access and for `abandoned`. System is needed for dangling
        // links to be listed at all; without it `missing` would stay empty.
        QDirIterator it(dir, QDir::AllEntries | QDir::System | QDir::Hidden | QDir::NoDotAndDotDot);
        while (it.hasNext()) {
            const QString path = it.next();
            const QFileInfo info = it.fileInfo();
            // A link to a folder is not followed, and is no file either.
            if (info.isDir()) {
                if (!info.isSymLink()) pending.push_back(path);
                continue;
            }
            std::string bytes = fromDisplay(path);
            if (!FileList::isWavPath(bytes)) continue;
            take(files, std::move(bytes), info.exists());
        }
    }
    sortEach(files);
    return files;
}

#else

PathKind pathKind(const std::string& path) {
    if (holdsNul(path)) return PathKind::Missing;
    struct stat st {};
    // stat() follows links, so a dangling one fails here. Every failure counts as Missing,
    // whatever its cause.
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

// The same walk by system calls. `abandoned` is read only between folders, so a folder once opened
// is read to its end and its stream closed.
FolderFiles wavFilesBelow(const std::string& folder, const std::atomic<bool>& abandoned) {
    FolderFiles files;
    std::vector<std::string> pending{folder};
    while (!pending.empty() && !abandoned) {
        const std::string dir = std::move(pending.back());
        pending.pop_back();
        DIR* stream = ::opendir(dir.c_str());
        if (stream == nullptr) {
            // Taken at once, before another call can change errno.
            std::string reason = std::strerror(errno);
            if (dir == folder) {
                files.unreadable = std::move(reason);
            } else {
                files.unreadableBelow.push_back({dir, std::move(reason)});
            }
            continue;
        }
        while (const dirent* entry = ::readdir(stream)) {
            const std::string name = entry->d_name;
            // Following these would push the folder itself and its parent, and the walk would
            // never end.
            if (name == "." || name == "..") continue;
            std::string path = joinPath(dir, name);
            unsigned char type = entry->d_type;
            // Some file systems leave the type out of the entry, so it has to be asked for.
            // lstat() keeps a link a link; stat() would turn a link to a folder into DT_DIR, and
            // the walk would follow it.
            if (type == DT_UNKNOWN) {
                struct stat st {};
                // Such as an entry deleted since it was listed.
                if (::lstat(path.c_str(), &st) != 0) continue;
                type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
            }
            if (type == DT_DIR) {
                pending.push_back(std::move(path));
                continue;
            }
            // Tested after folders are dealt with, so a folder named "takes.wav" met on the way is
            // still walked. A link with another ending stops here and is not reported, dangling or
            // not.
            if (!FileList::isWavPath(name)) continue;
            if (type == DT_LNK) {
                struct stat target {};
                const bool exists = ::stat(path.c_str(), &target) == 0;
                // A link to a folder is not followed, and is no file either.
                if (exists && S_ISDIR(target.st_mode)) continue;
                take(files, std::move(path), exists);
            } else {
                // Just listed and not a link, so it needs no second question to the system.
                take(files, std::move(path), true);
            }
        }
        ::closedir(stream);
    }
    sortEach(files);
    return files;
}

#endif

}  // namespace carrowick
