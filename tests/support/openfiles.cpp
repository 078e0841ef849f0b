// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/openfiles.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

namespace carrowick::testsupport {

namespace {

// Follows the descriptor links under /proc to find the largest open file directly inside a folder,
// for one process or for all numbered ones. Links that cannot be read are passed over, so
// processes closed to this user add nothing.
std::uintmax_t sizeInFolder(const fs::path& fdFolder, const fs::path& folder) {
    std::error_code ec;
    std::uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator(fdFolder, ec)) {
        const fs::path target = fs::read_symlink(e.path(), ec);
        if (ec || target.parent_path() != folder) continue;
        const std::uintmax_t size = fs::file_size(e.path(), ec);
        if (!ec && size > largest) largest = size;
    }
    return largest;
}

}  // namespace

std::uintmax_t openFileSizeIn(const std::string& folder, pid_t pid) {
    std::error_code ec;
    // The kernel's links hold resolved absolute paths, so a relative or symlinked folder would not
    // match as given.
    const fs::path wanted = fs::weakly_canonical(folder, ec);
    if (pid != 0) return sizeInFolder("/proc/" + std::to_string(pid) + "/fd", wanted);
    std::uintmax_t largest = 0;
    for (const auto& e : fs::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        largest = std::max(largest, sizeInFolder(e.path() / "fd", wanted));
    }
    return largest;
}

}  // namespace carrowick::testsupport
