// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/posixfilelooks.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

#include "base/paths.h"

namespace carrowick {

// Asks the file system afresh on each call, following symbolic links for a single path but not
// when listing, so a link to a folder is a Folder to kindOf() and a Link to the callback of
// readFolder().
PathKind PosixFileLooks::kindOf(const std::string& path) const {
    struct stat st {};
    // Any failure counts as Missing, so a dangling link or a path behind an unsearchable folder
    // does too.
    if (::stat(path.c_str(), &st) != 0) return PathKind::Missing;
    return S_ISDIR(st.st_mode) ? PathKind::Folder : PathKind::Other;
}

bool PosixFileLooks::regularFile(const std::string& path) const {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

Result<> PosixFileLooks::readFolder(const std::string& folder, const EachEntry& each) const {
    const std::unique_ptr<DIR, int (*)(DIR*)> stream(::opendir(folder.c_str()), ::closedir);
    if (!stream) return Failure(std::strerror(errno));
    while (const dirent* entry = ::readdir(stream.get())) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        unsigned char type = entry->d_type;
        // Some file systems do not say in the entry: lstat() does.
        if (type == DT_UNKNOWN) {
            struct stat st {};
            // An entry removed since readdir() returned it is skipped, and the listing goes on.
            if (::lstat(joinPath(folder, name).c_str(), &st) != 0) continue;
            // DT_REG stands for all the rest: a FIFO ends as Other either way.
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : DT_REG;
        }
        each(name, type == DT_DIR   ? EntryKind::Folder
                   : type == DT_LNK ? EntryKind::Link
                                    : EntryKind::Other);
    }
    return {};
}

std::shared_ptr<const FileLooks> systemFileLooks() {
    // Made at the first call, then shared by all callers.
    static const auto looks = std::make_shared<const PosixFileLooks>();
    return looks;
}

}  // namespace carrowick
