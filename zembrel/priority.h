// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick::zembrel {

// Asks for a higher scheduling priority; false when the system refuses, in
// which case the program simply goes on at the priority it had.
bool raisePriority();

}  // namespace carrowick::zembrel
