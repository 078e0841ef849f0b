// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include "zembrel/priority.h"

namespace carrowick::zembrel {

// Above normal: ahead of ordinary desktop work, short of starving it (the
// high class would take the processor from the desktop itself).
bool raisePriority() {
    return SetPriorityClass(GetCurrentProcess(), ABOVE_NORMAL_PRIORITY_CLASS) != 0;
}

}  // namespace carrowick::zembrel
