// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick::zembrel {

// The last line of defence against a loop inside the WAV library: while a
// WatchdogScope lives, a call that burns more than the allowed processor time
// ends the program with status 1 and one line on stderr. Beside it a wall-clock
// limit, far longer, catches a call that waits for ever instead (a read from a
// share that stopped answering), so that a slow disk never trips it but a
// dead one does not hold the night; 0 leaves it off.
//
// Off until enableWatchdog(); `cleanup` runs in the signal handler first and
// must be async-signal-safe (it removes a pending output file).
void enableWatchdog(int cpuSeconds, void (*cleanup)(), int wallSeconds = 0);

class WatchdogScope final {
public:
    // `message` is the whole line printed when the watchdog strikes.
    explicit WatchdogScope(const std::string& message);
    ~WatchdogScope();
    WatchdogScope(const WatchdogScope&) = delete;
    WatchdogScope& operator=(const WatchdogScope&) = delete;
};

}  // namespace carrowick::zembrel
