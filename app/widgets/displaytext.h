// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <string>

namespace carrowick {

// A caption's bytes as the window shows them, and a dialog's path as the core
// keeps it.
QString toDisplay(const std::string& caption);
std::string fromDisplay(const QString& path);
// A name as a line of text shows it, among other lines: toDisplay() with each
// control character as its picture (oneLine), so that a line break in a name
// splits nothing. Only for showing: never a value read back.
QString toShownLine(const std::string& caption);
QString toShownLine(const QString& text);

}  // namespace carrowick
