// SPDX-License-Identifier: GPL-3.0-or-later
// Measures what the batch run adds to each encoder start: the same WAV files
// are encoded through runEncodeBatch (store, go.bat, lookup, spawn, wait) and
// by spawning the encoder directly, alternating over a few rounds.

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/benchsupport.h"
#include "encoding/batchrun.h"
#include "platform/posix/regfilestore.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

extern char** environ;

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::secondsOf;

namespace {

bool writeTone(const fs::path& path, int seconds) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) return false;
    std::vector<short> frames(static_cast<std::size_t>(info.samplerate) * 2);
    for (std::size_t i = 0; i < frames.size() / 2; ++i) {
        const double v = 8000.0 * std::sin(2.0 * M_PI * 440.0 * static_cast<double>(i) / 44100.0);
        frames[2 * i] = frames[2 * i + 1] = static_cast<short>(v);
    }
    for (int s = 0; s < seconds; ++s) sf_writef_short(f, frames.data(), info.samplerate);
    sf_close(f);
    return true;
}

double runBatch(const std::vector<std::string>& wavs, const std::string& saveFolder) {
    carrowick::BatchRequest req;
    req.openDialogFileName = wavs.front();
    req.files = wavs;
    req.saveFolder = saveFolder;
    const auto start = Clock::now();
    benchsupport::runRealBatch(req);
    return secondsOf(Clock::now() - start);
}

double runDirect(const std::string& encoder, const std::vector<std::string>& wavs,
                 const std::string& saveFolder) {
    const auto start = Clock::now();
    for (const std::string& wav : wavs) {
        const auto cmd = carrowick::buildCommand(wav, carrowick::EncoderOptions{}, saveFolder);
        std::vector<char*> argv;
        for (const auto& a : cmd.argv) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (posix_spawn(&pid, encoder.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
            std::fprintf(stderr, "cannot start %s\n", encoder.c_str());
            std::exit(1);
        }
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return secondsOf(Clock::now() - start);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s ENCODER [FILES [ROUNDS]]\n", argv[0]);
        return 2;
    }
    const fs::path encoder = fs::absolute(argv[1]);
    const int files = argc > 2 ? std::atoi(argv[2]) : 50;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    if (!fs::exists(encoder) || files < 1 || rounds < 1) {
        std::fprintf(stderr, "no encoder at %s, or bad counts\n", encoder.c_str());
        return 2;
    }

    std::string root = (fs::temp_directory_path() / "carrowick-bench-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) return 1;
    const fs::path base = root;
    for (const char* sub : {"config", "in", "enc", "out-batch", "out-direct"})
        fs::create_directories(base / sub);
    setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    // Both ways start this one copy, so neither gains from a warmer file.
    const fs::path copy = base / "enc" / carrowick::kEncoderFileName;
    fs::copy_file(encoder, copy);

    std::vector<std::string> wavs;
    for (int i = 0; i < files; ++i) {
        const fs::path wav = base / "in" / ("tone " + std::to_string(i) + ".wav");
        if (!writeTone(wav, 1)) return 1;
        wavs.push_back(wav.string());
    }
    {
        auto store = carrowick::makeSettingsStore();
        store->open();
        store->writeString(carrowick::settings::kEncodepath, (base / "enc").string() + "/");
        store->close();
    }

    // The encoders' chatter goes nowhere, the same for both ways; results go to
    // the saved standard output.
    const int results = benchsupport::silenceOutput();

    double batch = 0, direct = 0;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order so neither way always runs on a warmer cache.
        if (r % 2 == 0) {
            batch += runBatch(wavs, (base / "out-batch").string() + "/");
            direct += runDirect(copy.string(), wavs, (base / "out-direct").string() + "/");
        } else {
            direct += runDirect(copy.string(), wavs, (base / "out-direct").string() + "/");
            batch += runBatch(wavs, (base / "out-batch").string() + "/");
        }
    }
    const bool produced = fs::exists(base / "out-batch" / "tone 0.mp3");
    fs::remove_all(base);

    const double n = static_cast<double>(files) * rounds;
    FILE* out = fdopen(results, "w");
    std::fprintf(out, "encoder: %s%s\n", encoder.c_str(),
                 produced ? "" : " (wrote no MP3: check the encoder)");
    std::fprintf(out, "files: %d x %d rounds\n", files, rounds);
    std::fprintf(out, "direct spawn: %.2f ms per file\n", 1000.0 * direct / n);
    std::fprintf(out, "batch run:    %.2f ms per file\n", 1000.0 * batch / n);
    std::fprintf(out, "overhead of the batch run: %.2f ms per file\n",
                 1000.0 * (batch - direct) / n);
    std::fprintf(out, "ratio batch/direct: %.3f\n", batch / direct);
    std::fclose(out);
    return 0;
}
