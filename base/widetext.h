// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// The program keeps text as UTF-8 on every platform; Windows' own calls take
// UTF-16. Invalid sequences become U+FFFD either way, never dropped silently.
std::wstring toWide(const std::string& utf8);
std::string toUtf8(const std::wstring& wide);
std::string toUtf8(const wchar_t* wide, std::size_t length);

// `path` in the form Windows' file calls take it whatever its length. A full
// path ("C:\...", "\\server\share\...") of 248 characters or more, past
// which a stock Windows refuses a folder or a file without it, becomes the
// extended form "\\?\C:\..." or "\\?\UNC\server\share\...", made whole
// first ("/" as "\", "." and ".." taken out), since Windows takes that form
// as it stands. Any other path is passed as it is.
std::wstring fileCallPath(const std::wstring& path);
std::wstring fileCallPath(const std::string& utf8Path);

// Windows' own text for a system error code (GetLastError()), without the
// line break and the full stop it ends with: "Access is denied". The code in
// figures when Windows has no text for it.
std::string systemText(unsigned long error);

}  // namespace carrowick
