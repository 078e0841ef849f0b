// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <string>

#include "base/paths.h"

namespace testpaths {

// A path written with "/" in this platform's own separators, so that the same
// cases run in the Linux and the Windows build.
inline std::string native(std::string path) {
    std::replace(path.begin(), path.end(), '/', carrowick::kPathSeparator);
    return path;
}

}  // namespace testpaths
