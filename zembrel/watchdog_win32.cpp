// SPDX-License-Identifier: GPL-3.0-or-later
// The watchdog on Windows, which has no processor-time timer signal: a thread
// that looks at the main thread's processor time and the clock every 50 ms
// while a scope is armed, and ends the program when a call has used more than
// allowed of either.

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "zembrel/watchdog.h"

namespace carrowick::zembrel {

namespace {

constexpr int kExitFailure = 1;
constexpr DWORD kLookEveryMs = 50;

int g_cpuSeconds = 0;
int g_wallSeconds = 0;
// The clock when the scope was armed, in milliseconds.
std::atomic<unsigned long long> g_armedAtMs{0};
void (*g_cleanup)() = nullptr;
HANDLE g_mainThread = nullptr;
// The main thread's processor time when the scope was armed, in 100 ns units;
// -1 while disarmed.
std::atomic<long long> g_armedAt{-1};
char g_message[1024];
std::size_t g_messageLength = 0;

long long processorTime(HANDLE thread) {
    FILETIME created, exited, kernel, user;
    if (!GetThreadTimes(thread, &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& t) {
        return static_cast<long long>((static_cast<unsigned long long>(t.dwHighDateTime) << 32) |
                                      t.dwLowDateTime);
    };
    return ticks(kernel) + ticks(user);
}

DWORD WINAPI watch(void*) {
    for (;;) {
        Sleep(kLookEveryMs);
        const long long armedAt = g_armedAt.load();
        if (armedAt < 0) continue;
        const bool overCpu = processorTime(g_mainThread) - armedAt >= g_cpuSeconds * 10'000'000LL;
        const bool overWall =
            g_wallSeconds > 0 && GetTickCount64() - g_armedAtMs.load() >= g_wallSeconds * 1000ULL;
        if (!overCpu && !overWall) continue;
        SuspendThread(g_mainThread);
        if (g_cleanup != nullptr) g_cleanup();
        DWORD written = 0;
        WriteFile(GetStdHandle(STD_ERROR_HANDLE), g_message, static_cast<DWORD>(g_messageLength),
                  &written, nullptr);
        ExitProcess(kExitFailure);
    }
}

}  // namespace

void enableWatchdog(int cpuSeconds, void (*cleanup)(), int wallSeconds) {
    g_cpuSeconds = cpuSeconds;
    g_wallSeconds = wallSeconds;
    g_cleanup = cleanup;
    if (g_mainThread != nullptr || cpuSeconds <= 0) return;
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &g_mainThread,
                    THREAD_QUERY_INFORMATION | THREAD_SUSPEND_RESUME, FALSE, 0);
    const HANDLE thread = CreateThread(nullptr, 0, watch, nullptr, 0, nullptr);
    if (thread != nullptr) CloseHandle(thread);
}

WatchdogScope::WatchdogScope(const std::string& message) {
    if (g_cpuSeconds <= 0 || g_mainThread == nullptr) return;
    g_messageLength = std::min(message.size(), sizeof g_message - 2);
    std::memcpy(g_message, message.data(), g_messageLength);
    g_message[g_messageLength++] = '\r';
    g_message[g_messageLength++] = '\n';
    g_armedAtMs.store(GetTickCount64());
    g_armedAt.store(processorTime(g_mainThread));
}

WatchdogScope::~WatchdogScope() { g_armedAt.store(-1); }

}  // namespace carrowick::zembrel
