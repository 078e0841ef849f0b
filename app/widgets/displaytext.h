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
// The text of a box with every drive path ("C:\\Users\\ann\\...") kept whole
// when the box wraps its lines: a line may break after a colon, and a path
// broken after "C:" no longer reads as one. Only for showing.
QString withPathsWhole(QString text);

}  // namespace carrowick
