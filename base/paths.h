// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// The path separator of the platform the program runs on. Folders are stored
// and shown with it at their end; nothing adds a missing one.
#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
#else
inline constexpr char kPathSeparator = '/';
#endif

// The folder part of a path: up to and including its last separator, or empty.
inline std::string folderPart(const std::string& path) {
    const auto sep = path.rfind(kPathSeparator);
    return sep == std::string::npos ? std::string() : path.substr(0, sep + 1);
}

// The name part of a path: the text after its last separator (all of it when none).
inline std::string namePart(const std::string& path) {
    const auto sep = path.rfind(kPathSeparator);
    return sep == std::string::npos ? path : path.substr(sep + 1);
}

// `name` inside `folder`, with one separator between them; `name` alone when
// `folder` is empty.
inline std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == kPathSeparator) return folder + name;
    return folder + kPathSeparator + name;
}

}  // namespace carrowick
