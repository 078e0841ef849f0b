// SPDX-License-Identifier: GPL-3.0-or-later
#include <signal.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "zembrel/watchdog.h"

namespace carrowick::zembrel {

namespace {

int g_cpuSeconds = 0;
int g_wallSeconds = 0;
void (*g_cleanup)() = nullptr;
// The line to print, copied in before the timer starts, so the handler only
// reads memory that no longer changes.
char g_message[1024];
std::size_t g_messageLength = 0;

constexpr int kExitFailure = 1;

extern "C" void strike(int) {
    if (g_cleanup != nullptr) g_cleanup();
    const char* p = g_message;
    std::size_t left = g_messageLength;
    while (left > 0) {
        const ssize_t n = write(STDERR_FILENO, p, left);
        if (n <= 0) break;
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    _exit(kExitFailure);
}

void setTimer(int which, int seconds) {
    itimerval timer{};
    timer.it_value.tv_sec = seconds;
    setitimer(which, &timer, nullptr);
}

}  // namespace

void enableWatchdog(int cpuSeconds, void (*cleanup)(), int wallSeconds) {
    g_cpuSeconds = cpuSeconds;
    g_wallSeconds = wallSeconds;
    g_cleanup = cleanup;
    struct sigaction action {};
    action.sa_handler = strike;
    sigfillset(&action.sa_mask);
    sigaction(SIGPROF, &action, nullptr);
    // Without SA_RESTART the signal also ends a read that waits.
    if (wallSeconds > 0) sigaction(SIGALRM, &action, nullptr);
}

WatchdogScope::WatchdogScope(const std::string& message) {
    if (g_cpuSeconds <= 0) return;
    g_messageLength = std::min(message.size(), sizeof g_message - 1);
    std::memcpy(g_message, message.data(), g_messageLength);
    g_message[g_messageLength++] = '\n';
    setTimer(ITIMER_PROF, g_cpuSeconds);
    if (g_wallSeconds > 0) setTimer(ITIMER_REAL, g_wallSeconds);
}

WatchdogScope::~WatchdogScope() {
    if (g_cpuSeconds <= 0) return;
    setTimer(ITIMER_PROF, 0);
    if (g_wallSeconds > 0) setTimer(ITIMER_REAL, 0);
}

}  // namespace carrowick::zembrel
