// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstring>
#include <string>

namespace carrowick {

// Compares two captions the way the user's locale orders text (not byte by
// byte): negative, zero or positive like strcmp. strcoll follows LC_COLLATE,
// which the program takes from the environment at start, on every platform.
inline int collate(const std::string& a, const std::string& b) {
    return std::strcoll(a.c_str(), b.c_str());
}

// True when `a` sorts before `b` under collate().
struct CollateLess {
    bool operator()(const std::string& a, const std::string& b) const { return collate(a, b) < 0; }
};

// The text's collation key under the current LC_COLLATE (strxfrm): comparing
// two keys byte for byte gives the order collate() gives the texts. Making a
// key costs a few comparisons; comparing keys is as cheap as memcmp, so a list
// that compares each caption many times keeps its key. Keys made under
// different locales do not compare.
std::string collationKey(const std::string& text);

}  // namespace carrowick
