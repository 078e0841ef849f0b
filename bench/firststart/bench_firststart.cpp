// SPDX-License-Identifier: GPL-3.0-or-later
// How soon the first encoder starts after Encode is pressed: the checks before
// a run, the settings stored, the report begun, the batch file written and the
// encoder started, as the window does it (without the window), against
// starting the same encoder directly. Both end at the encoder's start; each
// round then lets the run end. Prints the medians and their ratio.
//
// Usage: bench_firststart ENCODER [rounds]

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/benchsupport.h"
#include "encoding/batchrun.h"
#include "encoding/batchsession.h"
#include "encoding/runchecks.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/readywatch.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "tests/support/audiofiles.h"

extern char** environ;

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::median;
using benchsupport::millisecondsOf;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_firststart <zembrel.exe> [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 21;
    const fs::path work =
        fs::temp_directory_path() / ("carrowick-firststart-" + std::to_string(getpid()));
    for (const char* sub : {"enc", "save", "config", "state"}) fs::create_directories(work / sub);
    fs::copy_file(argv[1], work / "enc/zembrel.exe");
    setenv("XDG_CONFIG_HOME", (work / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (work / "state").c_str(), 1);
    const std::string wav = (work / "short.wav").string();
    carrowick::testsupport::writeWav(wav, 1, 44100, 0.1);
    const int results = benchsupport::silenceOutput();

    carrowick::BatchRequest request;
    request.openDialogFileName = wav;
    request.files = {wav};
    request.options.bitrate = "128";
    request.saveFolder = (work / "save").string() + "/";
    {
        auto store = carrowick::makeSettingsStore();
        const carrowick::OpenedStore opened(*store);
        store->writeString("Encodepath", (work / "enc").string() + "/");
    }

    carrowick::PollWatch watch;
    benchsupport::NoShutdown shutdown;
    carrowick::PosixBatchPlatform platform(watch, shutdown);
    carrowick::PosixRunProbe probe;
    carrowick::RunReportFile report;
    const std::string encoder = (work / "enc/zembrel.exe").string();
    const carrowick::EncoderCommand command =
        carrowick::buildCommand(wav, request.options, request.saveFolder);

    std::vector<double> pressed;
    std::vector<double> direct;
    for (int r = 0; r < rounds; ++r) {
        // As Encode does it, up to the first encoder's start (start() returns
        // once the encoder has been started).
        const auto press = Clock::now();
        auto store = carrowick::makeSettingsStore();
        if (!carrowick::checkRun(request, carrowick::chosenEncoderFolder(*store), probe)) return 1;
        carrowick::BatchSession session(request, carrowick::storeRunSettings(request, *store),
                                        platform, report);
        session.start();
        pressed.push_back(millisecondsOf(Clock::now() - press));
        while (!session.finished()) watch.waitOnce();

        // The same encoder started directly.
        std::vector<char*> args;
        for (const std::string& a : command.argv) args.push_back(const_cast<char*>(a.c_str()));
        args.front() = const_cast<char*>(encoder.c_str());
        args.push_back(nullptr);
        const auto spawn = Clock::now();
        pid_t pid = 0;
        if (posix_spawn(&pid, encoder.c_str(), nullptr, nullptr, args.data(), environ) != 0)
            return 1;
        direct.push_back(millisecondsOf(Clock::now() - spawn));
        waitpid(pid, nullptr, 0);
    }

    const double p = median(pressed);
    const double d = median(direct);
    dprintf(results, "from the press to the first encoder's start: %.2f ms (median of %d)\n", p,
            rounds);
    dprintf(results, "starting the encoder directly:               %.2f ms (median of %d)\n", d,
            rounds);
    dprintf(results, "ratio: %.1f\n", p / d);
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
