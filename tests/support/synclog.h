// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <fstream>
#include <string>
#include <vector>

namespace carrowick::testsupport {

// Where tests/support/synclog.cpp (linked into a test, or preloaded into the
// encoder) appends a line for every flush to disk and every rename or link
// that succeeds, while this variable names a file:
//   "fsync file", "fdatasync file", "fsync folder <name>",
//   "link <name>", "rename <name>" (names without their folder).
inline constexpr char kSyncLogVariable[] = "CARROWICK_SYNC_LOG";

// The log's lines, those starting with one of `kinds` only when some are given.
inline std::vector<std::string> readSyncLog(const std::string& path,
                                            const std::vector<std::string>& kinds = {}) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) {
        bool wanted = kinds.empty();
        for (const std::string& k : kinds) wanted = wanted || line.rfind(k, 0) == 0;
        if (wanted) lines.push_back(line);
    }
    return lines;
}

}  // namespace carrowick::testsupport
