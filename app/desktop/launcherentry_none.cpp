// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/launcherentry.h"

namespace carrowick {

// Where no desktop reads the launcher entry signal: the window's title still
// shows the percentage.
void LauncherEntry::showProgress(double /*fraction*/) {}

void LauncherEntry::clear() {}

}  // namespace carrowick
