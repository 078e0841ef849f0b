// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// The folders `tree` ("Trip/Day 1/") inside `saveFolder`, made one level at a
// time where missing, each opened without following a link, so that no MP3
// lands outside the save folder through a link planted in the tree. Empty
// when they are all there, else a text naming the folder and why.
std::string makeFoldersBelow(const std::string& saveFolder, const std::string& tree);

// Whether anything stands at `path`, a link to nothing included.
bool somethingAt(const std::string& path);

}  // namespace carrowick
