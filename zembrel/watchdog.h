// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick::zembrel {

// The last line of defence against a loop inside the WAV library: while a
// WatchdogScope lives, a call that burns more than the allowed processor time
// ends the program with status 1 and one line on stderr. Processor time, not
// wall time, so a slow disk or network share never trips it.
//
// Off until enableWatchdog(); `cleanup` runs in the signal handler first and
// must be async-signal-safe (it removes a pending output file).
void enableWatchdog(int cpuSeconds, void (*cleanup)());

class WatchdogScope final {
public:
    // `message` is the whole line printed when the watchdog strikes.
    explicit WatchdogScope(const std::string& message);
    ~WatchdogScope();
    WatchdogScope(const WatchdogScope&) = delete;
    WatchdogScope& operator=(const WatchdogScope&) = delete;
};

}  // namespace carrowick::zembrel
