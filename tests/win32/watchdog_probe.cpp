// SPDX-License-Identifier: GPL-3.0-or-later
// Spins inside a watchdog scope of one processor second, so the test can see
// the Windows watchdog end it: exit status 1 and its line on stderr.
#include <cstdio>

#include "zembrel/watchdog.h"

int main() {
    using namespace carrowick::zembrel;
    enableWatchdog(1, [] { std::fputs("cleanup ran\n", stdout); });
    WatchdogScope scope("probe: stopped by the watchdog");
    volatile unsigned long long n = 0;
    for (;;) ++n;
}
