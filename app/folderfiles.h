// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace carrowick {

// What a path names, following links: nothing (a missing file, a dangling
// link, a name holding a NUL byte), a folder, or anything else (a file).
enum class PathKind { Missing, Folder, Other };
PathKind pathKind(const std::string& path);

// The names ending in ".wav" in any letter case below a folder, at any depth,
// as the bytes the system uses; everything else is passed over. Links to
// files count as files; links to folders are not followed, so a tree that
// links back into itself ends. Folders that cannot be read are passed over.
struct FolderFiles {
    std::vector<std::string> wav;        // ending in ".wav" exactly: the list takes them
    std::vector<std::string> otherCase;  // ".WAV", ".Wav", ...
    std::vector<std::string> missing;    // links to nothing, whatever their case
};
// Each kind in the order a sorted list shows it.
FolderFiles wavFilesBelow(const std::string& folder);

}  // namespace carrowick
