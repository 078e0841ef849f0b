// SPDX-License-Identifier: GPL-3.0-or-later
// The watchdog that ends a call into the WAV library that never returns.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>

#include "zembrel/watchdog.h"

using namespace carrowick::zembrel;

namespace {

// What is left of a child once it has ended. `exitCode` stays -1 when a signal killed it, so a
// crash cannot pass for status 0 or 1.
struct Ended {
    int exitCode = -1;
    std::string err;
    double seconds = 0;
};

// Runs `body` in a child with stderr captured.
Ended inChild(void (*body)()) {
    int pipeFds[2];
    if (pipe(pipeFds) != 0) throw std::runtime_error("pipe");
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(pipeFds[1], STDERR_FILENO);
        body();
        // A body that returns gives status 0; _exit skips the exit handlers and stdio buffers
        // copied from the test process.
        _exit(0);
    }
    // The parent's write end has to be closed before the loop below: read gives 0 only once no
    // writer is left, here when the child has ended.
    close(pipeFds[1]);
    Ended e;
    char buffer[256];
    ssize_t n = 0;
    while ((n = read(pipeFds[0], buffer, sizeof buffer)) > 0) e.err.append(buffer, n);
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) e.exitCode = WEXITSTATUS(status);
    e.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return e;
}

// Burns processor time rather than sleeping: std::clock counts the CPU time of the process, so on
// a loaded machine this takes longer than `cpuSeconds` of real time.
void spin(double cpuSeconds) {
    const std::clock_t until =
        std::clock() + static_cast<std::clock_t>(cpuSeconds * CLOCKS_PER_SEC);
    while (std::clock() < until) {
    }
}

TEST(Watchdog, EndsAStuckCallWithStatusOneAndItsLine) {
    const Ended e = inChild([] {
        enableWatchdog(1, [] { (void)!write(STDERR_FILENO, "cleaned\n", 8); });
        WatchdogScope scope("zembrel: x.wav: the WAV reader stopped responding");
        spin(30);
    });
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "cleaned\nzembrel: x.wav: the WAV reader stopped responding\n");
    EXPECT_LT(e.seconds, 10.0);
}

// A call that waits uses no processor time: the clock's limit ends it.
TEST(Watchdog, EndsACallThatWaitsForEverByTheClock) {
    const Ended e = inChild([] {
        enableWatchdog(30, nullptr, 1);
        int never[2];
        if (pipe(never) != 0) _exit(3);
        WatchdogScope scope("zembrel: x.wav: the WAV reader stopped responding");
        char byte = 0;
        (void)!read(never[0], &byte, 1);  // nobody ever writes
        _exit(4);
    });
    EXPECT_EQ(e.exitCode, 1);
    EXPECT_EQ(e.err, "zembrel: x.wav: the WAV reader stopped responding\n");
    EXPECT_LT(e.seconds, 10.0);
}

TEST(Watchdog, LetsCallsThatEndInTimeAndWorkOutsideThemRun) {
    const Ended e = inChild([] {
        enableWatchdog(1, nullptr);
        // Together the calls take 1.5 s against a limit of 1, so time added up across scopes would
        // end the child.
        for (int i = 0; i < 3; ++i) {
            WatchdogScope scope("stuck");
            spin(0.5);  // three calls of half the limit each: the timer starts afresh
        }
        spin(1.5);  // no scope: never timed
    });
    EXPECT_EQ(e.exitCode, 0);
    EXPECT_EQ(e.err, "");
}

TEST(Watchdog, OffUntilEnabled) {
    const Ended e = inChild([] {
        WatchdogScope scope("stuck");
        spin(1.2);
    });
    EXPECT_EQ(e.exitCode, 0);
}

}  // namespace
