// SPDX-License-Identifier: GPL-3.0-or-later
// How soon Stop ends a running encoder: the bundled encoder is started on a
// one-minute WAV through the Linux batch platform, and once it has begun
// writing its MP3, Stop is pressed and the time until the wait reports the
// file stopped is taken. Beside it, the time the same file takes to encode
// whole. Prints the medians and their ratio; checks that nothing is left behind.
//
//   bench_stop <zembrel.exe> [rounds]

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/benchsupport.h"
#include "encoding/batchrun.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/readywatch.h"
#include "tests/support/audiofiles.h"
#include "tests/support/openfiles.h"

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::median;
using benchsupport::millisecondsOf;
using benchsupport::NoShutdown;

namespace {

// True once the encoder holds a file in `folder` with data in it: its output,
// which has no name until it is whole.
bool writing(const fs::path& folder) {
    return carrowick::testsupport::openFileSizeIn(folder.string()) > 0;
}

// Anything in `folder` at all, named or still open unnamed.
bool anythingLeft(const fs::path& folder) {
    return !fs::is_empty(folder) || carrowick::testsupport::openFileSizeIn(folder.string()) > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_stop <zembrel.exe> [rounds]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    const fs::path work =
        fs::temp_directory_path() / ("carrowick-stop-" + std::to_string(getpid()));
    fs::create_directories(work / "enc");
    fs::create_directories(work / "save");
    fs::copy_file(argv[1], work / "enc/zembrel.exe");
    const std::string wav = (work / "minute.wav").string();
    carrowick::testsupport::writeWav(wav, 2, 44100, 60.0);
    fs::current_path(work / "enc");
    std::FILE* batch = std::fopen("go.bat", "wb");
    if (batch != nullptr) std::fclose(batch);

    carrowick::PollWatch watch;
    NoShutdown shutdown;
    carrowick::PosixBatchPlatform platform(watch, shutdown, std::string());
    // The one encoder's end, as the run would hear it.
    struct LastEnd final : carrowick::EncoderEndListener {
        carrowick::FileResult result;
        bool ended = false;
        void encoderEnded(carrowick::RunId, const carrowick::FileResult& r) override {
            result = r;
            ended = true;
        }
    } last;
    platform.setEndListener(&last);
    if (const carrowick::Result<std::string> entered =
            platform.enterRunFolder((work / "enc").string() + "/");
        !entered) {
        std::fprintf(stderr, "bench_stop: %s\n", entered.error().c_str());
        return 1;
    }
    const auto waitForEnd = [&] {
        last.ended = false;
        while (!last.ended) watch.waitOnce();
        return last.result;
    };
    const auto command =
        carrowick::buildCommand(wav, carrowick::EncoderOptions{}, (work / "save").string() + "/");

    std::vector<double> whole;
    std::vector<double> stop;
    bool clean = true;
    for (int r = 0; r < rounds; ++r) {
        auto start = Clock::now();
        platform.start(command, "go.bat");
        const auto done = waitForEnd();
        whole.push_back(millisecondsOf(Clock::now() - start));
        clean = clean && done.outcome == carrowick::FileOutcome::Encoded;
        fs::remove(command.argv.back());

        platform.start(command, "go.bat");
        while (!writing(work / "save")) std::this_thread::sleep_for(std::chrono::microseconds(200));
        start = Clock::now();
        platform.stopAll();
        const auto stopped = waitForEnd();
        stop.push_back(millisecondsOf(Clock::now() - start));
        clean = clean && stopped.outcome == carrowick::FileOutcome::Stopped &&
                !anythingLeft(work / "save");
    }

    const double w = median(whole);
    const double s = median(stop);
    std::printf("encoding 60 s of stereo audio whole: %.1f ms (median of %d)\n", w, rounds);
    std::printf("Stop until the encoder has ended:    %.2f ms (median of %d)\n", s, rounds);
    std::printf("ratio stop/whole: %.4f\n", s / w);
    std::printf("nothing left behind after Stop: %s\n", clean ? "yes" : "NO");
    std::error_code ec;
    fs::current_path(fs::temp_directory_path(), ec);
    fs::remove_all(work, ec);
    return clean ? 0 : 1;
}
