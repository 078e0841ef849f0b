// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// The program keeps text as UTF-8 on every platform; Windows' own calls take
// UTF-16. Invalid sequences become U+FFFD either way, never dropped silently.
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);
std::string toUtf8(const wchar_t* wide, std::size_t length);

// Windows' own text for a system error code (GetLastError()), without the
// line break and the full stop it ends with: "Access is denied". The code in
// figures when Windows has no text for it.
std::string systemText(unsigned long error);

}  // namespace carrowick
