// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/savefolders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/paths.h"

namespace carrowick {

namespace {

// Makes a chain of folders under a save folder, one name at a time, each made and opened relative
// to the descriptor of the folder before it. A link or file met on the way ends the walk with a
// message naming the path reached; folders made before that stay.
std::string quoted(const std::string& path) { return "\"" + path + "\""; }

// Why `name` in the folder `dir` could not be opened as a folder.
std::string whyNotAFolder(int dir, const std::string& name, const std::string& path, int error) {
    struct stat st {};
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) {
        if (S_ISLNK(st.st_mode))
            return "Cannot save into " + quoted(path) + ": it is a link, not a folder";
        if (!S_ISDIR(st.st_mode))
            return "Cannot save into " + quoted(path) + ": a file of that name is in the way";
    }
    // Uses the caller's error, since fstatat may have changed errno.
    return "Cannot open the folder " + quoted(path) + ": " + std::strerror(error);
}

}  // namespace

Result<> makeFoldersBelow(const std::string& saveFolder, const std::string& tree) {
    // The save folder itself is the user's choice, a link or not.
    int dir = ::open(saveFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        return Failure("Cannot open the save folder " + quoted(saveFolder) + ": " +
                       std::strerror(errno));
    }
    std::string path = saveFolder;
    std::string::size_type from = 0;
    std::string why;
    while (from < tree.size()) {
        std::string::size_type to = tree.find(kPathSeparator, from);
        if (to == std::string::npos) to = tree.size();
        const std::string name = tree.substr(from, to - from);
        from = to + 1;
        // Leading, doubled or trailing separators give empty names: "a//b" makes a, then a/b.
        if (name.empty()) continue;
        path = joinPath(path, name);
        // EEXIST may mean a folder, a file or a link; the open below tells them apart.
        if (::mkdirat(dir, name.c_str(), 0777) != 0 && errno != EEXIST) {
            why = "Cannot make the folder " + quoted(path) + ": " + std::strerror(errno);
            break;
        }
        const int next =
            ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            why = whyNotAFolder(dir, name, path, errno);
            break;
        }
        ::close(dir);
        // One descriptor is held at a time, so the close after the loop also serves each break.
        dir = next;
    }
    ::close(dir);
    if (!why.empty()) return Failure(why);
    return {};
}

// lstat does not follow a link, so one whose target is gone still counts.
bool somethingAt(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace carrowick
