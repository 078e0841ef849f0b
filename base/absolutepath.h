// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// `path` as it stands when it is absolute, else inside `currentDir`, with a
// leading "./" taken off. On Windows a drive letter ("C:\Music", and
// "C:Music", which Windows takes from that drive's own current folder) and two
// separators first (a share, "\\?\" and "\\.\") are absolute; one
// separator first names the root of the current folder's drive or share; "/"
// becomes "\" except in a "\\?\" name. Only text: nothing is looked at.
std::string absolutePath(const std::string& path, const std::string& currentDir);

}  // namespace carrowick
