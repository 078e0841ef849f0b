// zembrel.exe: the encoder Carrowick runs once per WAV file.

#include <sys/stat.h>

#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "base/error.h"
#include "base/version.h"
#include "zembrel/encoder.h"
#include "zembrel/mp3format.h"
#include "zembrel/options.h"
#include "zembrel/outputfile.h"
#include "zembrel/priority.h"
#include "zembrel/progress.h"
#include "zembrel/wavreader.h"

namespace {

using namespace carrowick::zembrel;

constexpr int kExitFailure = 1;
constexpr int kExitUsage = 2;

void refuseOverwritingInput(const WavReader& input, const std::string& output) {
    struct stat st {};
    if (stat(output.c_str(), &st) == 0 && st.st_dev == input.device() &&
        st.st_ino == input.inode()) {
        throw carrowick::Error(output + ": the output would replace the input file");
    }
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
    WavReader input(options.input);
    checkBitrate(options.bitrate, mp3SampleRate(input.sampleRate()));
    refuseOverwritingInput(input, options.output);
    OutputFile output(options.output);
    if (options.highPriority) raisePriority();
    Progress progress(input.frames(), input.sampleRate());
    try {
        encode(options, input, output, [&](std::int64_t done) { progress.update(done); });
    } catch (...) {
        progress.finish();
        throw;
    }
    output.commit();
    progress.finish();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        return run(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        std::fprintf(stderr, "zembrel: %s\n", e.what());
        return kExitUsage;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "zembrel: %s\n", e.what());
        return kExitFailure;
    }
}
