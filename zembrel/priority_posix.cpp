// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/resource.h>

#include "zembrel/priority.h"

namespace carrowick::zembrel {

namespace {
// High enough to win over ordinary desktop work, short of starving it.
constexpr int kHighNice = -10;
}  // namespace

bool raisePriority() { return setpriority(PRIO_PROCESS, 0, kHighNice) == 0; }

}  // namespace carrowick::zembrel
