// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/result.h"
#include "terminal/encodeargs.h"

namespace carrowick {

class BatchPlatform;
class FileLooks;
class RunProbe;
class RunReport;
class SettingsStore;
class SleepInhibitor;

// The terminal the batch tells its progress on, and the keys and signals that
// reach it: given by the program's entry for the platform it runs on.
class Terminal {
public:
    virtual ~Terminal() = default;
    // Whether the output is a terminal a line can be redrawn on; false for a
    // pipe, a file or a log.
    virtual bool redraws() const = 0;
    // Its width in characters, for the progress line.
    virtual std::size_t width() const = 0;
    // From now on, until unwatchKeys(), calls `onKey` from the event loop when a
    // key is pressed (only where the input is a terminal).
    virtual void watchKeys(std::function<void()> onKey) = 0;
    virtual void unwatchKeys() = 0;
};

// What the batch without a window is given from outside, all borrowed: the
// program's entry passes the real services, tests their stand-ins.
struct HeadlessServices {
    std::function<std::unique_ptr<SettingsStore>()> openStore;
    // The save folder used before any is stored.
    std::function<std::string()> startFolder;
    BatchPlatform& batch;
    RunProbe& probe;
    RunReport& report;
    Terminal& terminal;
    std::FILE* out;
    std::FILE* err;
    // The system's looks at the names given and the folders walked.
    const FileLooks& looks;
    // Reads a --files-from file ("-": standard input); fails naming it and
    // why when it cannot be read.
    std::function<Result<std::string>(const std::string&)> readNames;
    std::string currentDir;
    std::size_t processors = 1;
    SleepInhibitor* awake = nullptr;
    // Runs the event loop until quit() is called; returns then.
    std::function<void()> runLoop;
    std::function<void()> quitLoop;
    // Calls `then` from the event loop after `ms` milliseconds.
    std::function<void(int ms, std::function<void()> then)> after;
};

// Exit statuses of --encode.
inline constexpr int kAllEncoded = 0;
inline constexpr int kSomeFailed = 1;
inline constexpr int kNothingRan = 2;
inline constexpr int kCutShort = 130;

// The seconds between the end of a run with --power-off and the power-off.
inline constexpr int kTerminalPowerOffSeconds = 60;

// Runs `carrowick --encode ...` to its end and returns its exit status.
// `ended` is to be called (from the event loop) when the system ends the
// program (SIGTERM, SIGINT, SIGHUP, the machine going down), saying what: a
// run under way is cut short, its rest kept for --resume, and the status is
// kCutShort; a countdown to the power-off is cancelled.
class HeadlessRun final {
public:
    HeadlessRun(HeadlessServices services, EncodeArgs args);
    ~HeadlessRun();
    HeadlessRun(const HeadlessRun&) = delete;
    HeadlessRun& operator=(const HeadlessRun&) = delete;

    int run();
    void ended(const std::string& what);

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The reports of several parts of one list as one view: every file's line,
// the parts' headers, and a summary of all the outcomes. Returns the exit
// status: 0 when every file was encoded, 1 when any was not, 2 when a report
// cannot be read. `read` reads a report, or says which and why it cannot.
int mergeReports(const std::vector<std::string>& paths,
                 const std::function<Result<std::string>(const std::string&)>& read, std::FILE* out,
                 std::FILE* err);

}  // namespace carrowick
