// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QColor>

namespace carrowick {

// How hints behave in the whole program.
inline constexpr int kHintPauseMs = 500;  // pointer at rest before a hint shows
inline constexpr int kHintHideMs = 2500;  // a shown hint hides itself after this
// While a hint shows, and for as long again after it hid itself, the next
// control's hint follows at once (Qt's fixed 20 ms) instead of after the pause.
inline constexpr int kHintFollowOnMs = 2 * kHintHideMs;
inline QColor hintColor() { return QColor(0, 255, 0); }

// Turns on the program's hints: lime background, the timings above, and a
// control without a hint shows its nearest enclosing control's. Only the main
// window's controls are affected; dialogs keep Qt's own behaviour. Safe to
// call more than once.
void installHintBehaviour();

}  // namespace carrowick
