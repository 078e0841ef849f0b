// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// Hands a folder or a file to the desktop's opener (the file manager, the
// text viewer): QDesktopServices, which on Windows asks the shell. True when
// the desktop took it.
bool openWithDesktop(const std::string& path);

}  // namespace carrowick
