// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/collate.h"

namespace carrowick {

std::string collationKey(const std::string& text) {
    // The first call only measures; the key never holds a NUL, so the string
    // keeps exactly the key and its terminator takes the one written after it.
    const std::size_t length = std::strxfrm(nullptr, text.c_str(), 0);
    std::string key(length, '\0');
    std::strxfrm(key.data(), text.c_str(), length + 1);
    return key;
}

}  // namespace carrowick
