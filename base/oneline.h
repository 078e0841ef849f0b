// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// `text` fit to be shown on one line, for a name among other names one a line:
// each control character (0x00 to 0x1F, and DEL) becomes its Unicode control
// picture (U+2400 to U+241F, U+2421), so that a line break, a tab or an escape
// in a file's name is seen and splits nothing. Every other byte, UTF-8 or not,
// stays as it is. Only for showing: a name is kept, stored and used as it is.
inline std::string oneLine(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F) {
            out += c;
            continue;
        }
        // U+2400 + byte and U+2421, in UTF-8: E2 90 80+byte, E2 90 A1.
        out += '\xE2';
        out += '\x90';
        out += static_cast<char>(byte == 0x7F ? 0xA1 : 0x80 + byte);
    }
    return out;
}

}  // namespace carrowick
