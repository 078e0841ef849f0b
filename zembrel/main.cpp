// SPDX-License-Identifier: GPL-3.0-or-later
// zembrel.exe: the encoder Carrowick runs once per WAV file.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "base/encodernames.h"
#include "base/error.h"
#include "base/oneline.h"
#include "base/version.h"
#ifdef _WIN32
#include "base/widetext.h"
#endif
#include "zembrel/encoder.h"
#include "zembrel/inputfile.h"
#include "zembrel/mp3format.h"
#include "zembrel/options.h"
#include "zembrel/outputfile.h"
#include "zembrel/priority.h"
#include "zembrel/progress.h"
#include "zembrel/watchdog.h"
#include "zembrel/wavreader.h"

namespace {

using namespace carrowick::zembrel;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;
// Processor seconds one call into the WAV library may take: far more than any
// real file needs, short enough that a batch run loses only seconds.
constexpr int kWatchdogCpuSeconds = 2;
// Seconds of the clock one call may wait: a read from a share that stopped
// answering ends the file, well before Carrowick's own two minutes without a sign.
constexpr int kWatchdogWallSeconds = 60;

void refuseOverwritingInput(const WavReader& input, const std::string& output) {
    if (identityOf(output) == input.identity()) {
        throw carrowick::Error(output + ": the output would replace the input file");
    }
}

// What the encoder changed of what was asked, in the form a calling program
// reads: "note: <path>: <text>".
// A control character in a name would split the line: it is shown as its picture.
void notice(const std::string& line) {
    std::fprintf(stderr, "note: %s\n", carrowick::oneLine(line).c_str());
}

// A calling program may ask for progress lines without an option, through the
// environment, so that an encoder which does not know them is not disturbed.
bool progressLinesAsked(const Options& options) {
    if (options.progressLines) return true;
    const char* value = std::getenv(carrowick::kProgressVariable);
    return value != nullptr && std::string(value) == "1";
}

int run(const std::vector<std::string>& args) {
    const Options options = parseOptions(args);
    if (options.help) {
        std::fputs(usageText().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("zembrel %s\n", carrowick::kVersion);
        return 0;
    }
    installInterruptCleanup();
    enableWatchdog(kWatchdogCpuSeconds, removePendingOutput, kWatchdogWallSeconds);
    WavReader input(options.input);
    const bool constant = options.mode == RateMode::Constant;
    const int mp3Rate = constant ? chooseMp3Rate(input.sampleRate(), options.bitrate) : 0;
    refuseOverwritingInput(input, options.output);
    OutputFile output(options.output);
    if (options.highPriority) raisePriority();
    if (input.lengthUnknown()) {
        notice(input.path() +
               ": the length of the audio data was never recorded (a recording that was not "
               "closed); encoding up to the end of the file");
    }
    if (!input.mended().empty()) notice(input.path() + ": " + input.mended());
    for (const std::string& note : input.metadataNotes()) notice(input.path() + ": " + note);
    if (constant && mp3Rate != mp3SampleRate(input.sampleRate())) {
        notice(input.path() + ": " + std::to_string(options.bitrate) +
               " kbit/s is not possible at " + std::to_string(mp3SampleRate(input.sampleRate())) +
               " Hz; encoding at " + std::to_string(mp3Rate) + " Hz");
    }
    Progress progress(input.frames(), input.sampleRate(),
                      progressLinesAsked(options) ? Progress::Lines : Progress::Terminal);
    EncodeResult result;
    try {
        result = encode(options, mp3Rate, input, output,
                        [&](std::int64_t done) { progress.update(done); });
    } catch (...) {
        progress.finish();
        throw;
    }
    output.commit();
    progress.finish();
    if (const std::int64_t n = input.repairedSamples(); n > 0) {
        notice(input.path() + ": " +
               (n == 1 ? std::string("1 float sample was not a number or beyond 16 times full "
                                     "scale; it was replaced by silence or clamped")
                       : std::to_string(n) +
                             " float samples were not numbers or beyond 16 times full scale; "
                             "they were replaced by silence or clamped"));
    }
    if (!result.gaplessTag) {
        // What a player that cannot trim adds: the encoder's and the decoder's
        // delay and up to a frame of padding.
        const int rate = result.mp3Rate;
        const int frameSamples = rate >= 32000 ? 1152 : 576;
        notice(options.output + ": no gapless tag: at " + std::to_string(options.bitrate) +
               " kbit/s and " + std::to_string(rate) +
               " Hz the first frame is too small for it, so players add up to " +
               std::to_string((576 + 529 + frameSamples) * 1000 / rate) + " ms of silence");
    }
    return 0;
}

int runMain(const std::vector<std::string>& args) {
    try {
        return run(args);
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zembrel: %s\n", carrowick::oneLine(e.what()).c_str());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zembrel: %s\n", carrowick::oneLine(e.what()).c_str());
        return kExitFailure;
    }
}

}  // namespace

#ifdef _WIN32
// The command line in UTF-16, every argument handed on in UTF-8, so a file
// name outside the ANSI code page arrives whole.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.push_back(carrowick::toUtf8(argv[i]));
    return runMain(args);
}
#else
int main(int argc, char** argv) { return runMain(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
