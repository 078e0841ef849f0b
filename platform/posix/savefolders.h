// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "base/result.h"

namespace carrowick {

// The folders `tree` ("Trip/Day 1/") inside `saveFolder`, made one level at a
// time where missing, each opened without following a link, so that no MP3
// lands outside the save folder through a link planted in the tree. Fails
// naming the folder and why.
Result<> makeFoldersBelow(const std::string& saveFolder, const std::string& tree);

// Whether anything stands at `path`, a link to nothing included.
bool somethingAt(const std::string& path);

}  // namespace carrowick
