// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/absolutepath.h"

#include <algorithm>

#include "base/paths.h"

namespace carrowick {

namespace {

#ifdef _WIN32
bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool startsWithDrive(const std::string& path) {
    const char letter = path.empty() ? '\0' : path[0];
    return path.size() >= 2 && path[1] == ':' &&
           ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'));
}

// The root of a folder: its drive ("C:"), or its share ("\\server\share");
// empty when it has neither.
std::string rootOf(const std::string& folder) {
    if (startsWithDrive(folder)) return folder.substr(0, 2);
    if (folder.size() < 2 || !isSeparator(folder[0]) || !isSeparator(folder[1])) return {};
    std::size_t end = 2;
    for (int part = 0; part < 2 && end < folder.size(); ++part) {
        while (end < folder.size() && !isSeparator(folder[end])) ++end;
        if (part == 0 && end < folder.size()) ++end;
    }
    return folder.substr(0, end);
}

// With Windows' own separators, as a drop hands names over; a "\\?\" name is
// taken literally, a slash included.
std::string withNativeSeparators(std::string path) {
    if (path.compare(0, 4, "\\\\?\\") == 0) return path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
#endif

}  // namespace

// `path` as it stands when it is absolute, else inside `currentDir`. On
// Windows a drive letter ("C:\Music", and "C:Music", which Windows takes from
// that drive's own current folder) and two separators first (a share,
// "\\?\" and "\\.\") are absolute; one separator first names the root of
// the current folder's drive or share.
std::string absolutePath(const std::string& given, const std::string& currentDir) {
#ifdef _WIN32
    const std::string path = withNativeSeparators(given);
    if (path.empty() || currentDir.empty()) return path;
    if (startsWithDrive(path)) return path;
    if (isSeparator(path[0])) {
        if (path.size() >= 2 && isSeparator(path[1])) return path;
        return rootOf(currentDir) + path;
    }
    std::string relative = path;
    while (relative.size() >= 2 && relative[0] == '.' && isSeparator(relative[1]))
        relative.erase(0, 2);
#else
    const std::string& path = given;
    if (path.empty() || currentDir.empty() || path.front() == '/') return path;
    std::string relative = path;
    while (relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
#endif
    return joinPath(currentDir, relative);
}

}  // namespace carrowick
