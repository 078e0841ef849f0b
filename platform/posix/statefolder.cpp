// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/statefolder.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "platform/posix/regfilestore.h"

namespace carrowick {

std::string stateFolder() {
    std::string base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return std::string();
        base = home + "/.local/state";
    }
    return base + "/Carrowick/";
}

bool makeStateFolders(const std::string& folder) {
    std::string::size_type pos = 1;
    while (pos <= folder.size()) {
        const auto slash = folder.find('/', pos);
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    struct stat st {};
    if (stat(folder.c_str(), &st) != 0) return false;
    if (!S_ISDIR(st.st_mode)) {
        errno = ENOTDIR;
        return false;
    }
    return true;
}

}  // namespace carrowick
