// SPDX-License-Identifier: GPL-3.0-or-later
// Several files at once: the same music-like WAV files go through the real
// batch run (store, batch files, encoder lookup, spawn, one wait for all) with
// 1, 2, 4 ... files at once, and through `xargs -P N` starting the same encoder
// with the same arguments, over a few rounds (4 by default): for every N the
// two ways run one right after the other, the one first in one round second in
// the next. Prints the median wall times, the median of the rounds' paired
// ratios of the run's time over xargs' with their lowest and highest, and the
// speed-ups over one at a time.
//
// Usage: bench_jobs ENCODER [--files N] [--seconds S] [--rounds R]
//                           [--jobs 1,2,4,...] [--wavs FOLDER] [--program CARROWICK]
// With --program the run is the real program's batch without a window,
// `CARROWICK --encode --files-from LIST --save OUT --jobs N --quiet`, started
// as its own process, in place of the batch run inside this one.
// With --wavs the WAV files are made in FOLDER once and kept there for later
// runs (FOLDER's *.wav are used as they are when it has some).

#include <fcntl.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/common/benchsupport.h"
#include "encoding/batchrun.h"
#include "encoding/commandline.h"
#include "platform/posix/regfilestore.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

extern char** environ;

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::median;
using benchsupport::secondsOf;

namespace {

[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_jobs: %s\n", message.c_str());
    std::exit(1);
}

// ---- music-like test files -------------------------------------------------

constexpr int kRate = 44100;
constexpr double kPi = 3.14159265358979323846;

// A sine table read with linear interpolation: the files take a few seconds to
// make instead of a minute of sin() calls.
class SineTable {
public:
    SineTable() : m_table(kSize + 1) {
        for (int i = 0; i <= kSize; ++i)
            m_table[i] = static_cast<float>(std::sin(2 * kPi * i / kSize));
    }
    // `phase` in cycles, 0 to 1.
    float at(double phase) const {
        const double x = phase * kSize;
        const int i = static_cast<int>(x);
        const float f = static_cast<float>(x - i);
        return m_table[i] + f * (m_table[i + 1] - m_table[i]);
    }

private:
    static constexpr int kSize = 4096;
    std::vector<float> m_table;
};

// One sounding note: a few harmonics under an attack and an exponential decay.
struct Note {
    double freq;
    double start;  // seconds
    double length;
    double decay;  // seconds for the envelope to fall to 1/e
    float amp;
    float pan;  // 0 left .. 1 right
    int harmonics;
    double phase = 0;
};

double midiFreq(int note) { return 440.0 * std::pow(2.0, (note - 69) / 12.0); }

// A minute of a little band: bass on every beat, a chord held over each bar,
// a melody of eighths and quarters from a pentatonic scale, a hi-hat of noise
// bursts, and a quiet noise floor. Each file has its own tempo, key and tune.
void writeMusic(const fs::path& path, double seconds, unsigned seed) {
    static const SineTable sine;
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi) {
        return std::uniform_real_distribution<double>(lo, hi)(random);
    };
    const double beat = 60.0 / uniform(84, 140);
    const int key = 45 + static_cast<int>(random() % 7);  // A2 .. D#3
    static const int kChords[][3] = {{0, 3, 7}, {-4, 0, 3}, {3, 7, 10}, {-2, 2, 5}};
    static const int kScale[] = {0, 3, 5, 7, 10, 12, 15, 17, 19, 22};

    std::vector<Note> notes;
    for (double t = 0; t < seconds; t += 4 * beat) {
        const int* chord = kChords[static_cast<int>(t / (4 * beat)) % 4];
        for (int b = 0; b < 4; ++b)
            notes.push_back(
                {midiFreq(key + chord[0] - 12), t + b * beat, beat, 0.35, 0.5f, 0.5f, 4});
        for (int k = 0; k < 3; ++k)
            notes.push_back({midiFreq(key + 12 + chord[k]), t, 4 * beat, 1.8, 0.12f,
                             0.25f + 0.25f * static_cast<float>(k), 3});
    }
    for (double t = 0; t < seconds;) {
        const double length = (random() % 3 == 0 ? 1.0 : 0.5) * beat;
        if (random() % 6 != 0) {
            const int degree = kScale[random() % (sizeof kScale / sizeof kScale[0])];
            notes.push_back({midiFreq(key + 24 + degree), t, length, 0.4, 0.22f,
                             static_cast<float>(uniform(0.3, 0.7)), 4});
        }
        t += length;
    }
    std::sort(notes.begin(), notes.end(),
              [](const Note& a, const Note& b) { return a.start < b.start; });

    SF_INFO info{};
    info.samplerate = kRate;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) die("cannot write " + path.string() + ": " + sf_strerror(nullptr));
    sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);

    std::normal_distribution<float> noise(0.0f, 1.0f);
    constexpr std::int64_t kBlock = 8192;
    std::vector<float> block(2 * kBlock);
    std::vector<Note*> sounding;
    std::size_t nextNote = 0;
    const std::int64_t total = static_cast<std::int64_t>(seconds * kRate);
    const double halfBeat = beat / 2;
    for (std::int64_t first = 0; first < total; first += kBlock) {
        const std::int64_t count = std::min(kBlock, total - first);
        const double blockEnd = static_cast<double>(first + count) / kRate;
        while (nextNote < notes.size() && notes[nextNote].start < blockEnd)
            sounding.push_back(&notes[nextNote++]);
        for (std::int64_t i = 0; i < count; ++i) {
            const double t = static_cast<double>(first + i) / kRate;
            float left = 0, right = 0;
            for (Note* n : sounding) {
                const double age = t - n->start;
                if (age < 0 || age > n->length + 0.3) continue;
                const double attack = std::min(1.0, age / 0.005);
                const double release = age > n->length ? 1.0 - (age - n->length) / 0.3 : 1.0;
                const float env = static_cast<float>(attack * release * std::exp(-age / n->decay));
                float v = 0;
                for (int h = 1; h <= n->harmonics; ++h) {
                    const double p = n->phase * h;
                    v += sine.at(p - std::floor(p)) / static_cast<float>(h * h);
                }
                n->phase += n->freq / kRate;
                if (n->phase >= 1) n->phase -= 1;
                v *= n->amp * env;
                left += v * (1 - n->pan);
                right += v * n->pan;
            }
            // The hi-hat: a burst of noise on every half beat, dying in 40 ms.
            const double sinceHat = std::fmod(t, halfBeat);
            const float hat = static_cast<float>(0.08 * std::exp(-sinceHat / 0.04));
            const float h = hat * noise(random);
            const float floor = 0.003f * noise(random);
            block[2 * i] = 0.9f * left + h + floor;
            block[2 * i + 1] = 0.9f * right + 0.8f * h + floor;
        }
        sf_writef_float(file, block.data(), count);
        sounding.erase(
            std::remove_if(sounding.begin(), sounding.end(),
                           [&](const Note* n) { return n->start + n->length + 0.3 < blockEnd; }),
            sounding.end());
    }
    if (sf_close(file) != 0) die("cannot finish " + path.string());
}

// ---- the two ways of running ------------------------------------------------

struct Outcome {
    double seconds = 0;
    std::size_t encoded = 0;  // MP3 files found afterwards, not empty
};

std::size_t countMp3s(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".mp3" && e.file_size() > 0) ++n;
    return n;
}

void emptyFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

Outcome runBatch(const std::vector<std::string>& wavs, const fs::path& out, std::size_t jobs) {
    emptyFolder(out);
    carrowick::BatchRequest request;
    request.openDialogFileName = wavs.front();
    request.files = wavs;
    request.saveFolder = out.string() + "/";
    request.jobs = jobs;
    const auto start = Clock::now();
    const carrowick::RunSummary summary = benchsupport::runRealBatch(request);
    Outcome o{secondsOf(Clock::now() - start), countMp3s(out)};
    if (summary.encoded() != wavs.size()) o.encoded = std::min(o.encoded, summary.encoded());
    return o;
}

// The real program's batch without a window, on the same files, with the
// encoder folder the store names.
Outcome runProgram(const std::string& program, const std::vector<std::string>& wavs,
                   const fs::path& out, const fs::path& listFile, std::size_t jobs) {
    emptyFolder(out);
    {
        std::ofstream list(listFile, std::ios::binary | std::ios::trunc);
        for (const std::string& wav : wavs) list << wav << '\0';
    }
    std::vector<std::string> argv = {
        program,  "--encode",   "--files-from", listFile.string(),    "--null",
        "--save", out.string(), "--jobs",       std::to_string(jobs), "--quiet"};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, cargv.data(), environ) != 0)
        die("cannot start " + program);
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o{secondsOf(Clock::now() - start), countMp3s(out)};
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.encoded = 0;
    return o;
}

// xargs reads the encoder's arguments, NUL-separated, from a file made
// beforehand: the same arguments the run passes, file after file.
Outcome runXargs(const std::string& encoder, const std::vector<std::string>& wavs,
                 const fs::path& out, const fs::path& argsFile, std::size_t jobs) {
    emptyFolder(out);
    std::size_t perFile = 0;
    {
        std::ofstream args(argsFile, std::ios::binary | std::ios::trunc);
        for (const std::string& wav : wavs) {
            const auto cmd =
                carrowick::buildCommand(wav, carrowick::EncoderOptions{}, out.string() + "/");
            perFile = cmd.argv.size() - 1;
            for (std::size_t i = 1; i < cmd.argv.size(); ++i) args << cmd.argv[i] << '\0';
        }
    }
    const std::string n = std::to_string(perFile);
    const std::string p = std::to_string(jobs);
    std::vector<std::string> argv = {"xargs", "-0", "-n", n, "-P", p, encoder};
    std::vector<char*> cargv;
    for (auto& a : argv) cargv.push_back(a.data());
    cargv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, argsFile.c_str(), O_RDONLY, 0);
    const auto start = Clock::now();
    pid_t pid = 0;
    if (posix_spawnp(&pid, "xargs", &actions, nullptr, cargv.data(), environ) != 0)
        die("cannot start xargs");
    int status = 0;
    waitpid(pid, &status, 0);
    Outcome o{secondsOf(Clock::now() - start), countMp3s(out)};
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) o.encoded = 0;
    return o;
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

std::vector<std::size_t> parseJobs(const std::string& text) {
    std::vector<std::size_t> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const long n = std::atol(item.c_str());
        if (n < 1) die("bad --jobs item: " + item);
        if (std::find(out.begin(), out.end(), static_cast<std::size_t>(n)) == out.end())
            out.push_back(static_cast<std::size_t>(n));
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s ENCODER [--files N] [--seconds S] [--rounds R] [--jobs 1,2,4] "
                     "[--wavs FOLDER] [--program CARROWICK]\n",
                     argv[0]);
        return 2;
    }
    const fs::path encoder = fs::absolute(argv[1]);
    if (!fs::exists(encoder)) die("no encoder at " + encoder.string());
    int files = 20, rounds = 4;
    double seconds = 60;
    const std::size_t processors = std::max(1u, std::thread::hardware_concurrency());
    std::vector<std::size_t> jobs = parseJobs("1,2,4," + std::to_string(processors));
    fs::path wavFolder;
    std::string program;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const char* value = argv[i + 1];
        if (opt == "--files")
            files = std::atoi(value);
        else if (opt == "--seconds")
            seconds = std::atof(value);
        else if (opt == "--rounds")
            rounds = std::atoi(value);
        else if (opt == "--jobs")
            jobs = parseJobs(value);
        else if (opt == "--wavs")
            wavFolder = fs::absolute(value);
        else if (opt == "--program")
            program = fs::absolute(value).string();
        else
            die("unknown option " + opt);
    }
    if (files < 1 || seconds <= 0 || rounds < 1) die("bad counts");

    std::string root = (fs::temp_directory_path() / "carrowick-bench-jobs-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) die("cannot make a temporary folder");
    const fs::path base = root;
    for (const char* sub : {"config", "enc"}) fs::create_directories(base / sub);
    if (wavFolder.empty()) wavFolder = base / "in";
    fs::create_directories(wavFolder);
    setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (base / "state").c_str(), 1);
    // Both ways start this one copy, found by the run in the encoder folder.
    const fs::path copy = base / "enc" / carrowick::kEncoderFileName;
    fs::copy_file(encoder, copy);
    {
        auto store = carrowick::makeSettingsStore();
        store->open();
        store->writeString(carrowick::settings::kEncodepath, (base / "enc").string() + "/");
        store->close();
    }

    std::vector<std::string> wavs;
    for (const auto& e : fs::directory_iterator(wavFolder))
        if (e.path().extension() == ".wav") wavs.push_back(e.path().string());
    std::sort(wavs.begin(), wavs.end());
    if (wavs.empty()) {
        const auto start = Clock::now();
        for (int i = 0; i < files; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "take %02d.wav", i + 1);
            writeMusic(wavFolder / name, seconds, 1000u + static_cast<unsigned>(i));
            wavs.push_back((wavFolder / name).string());
        }
        std::printf("made %d WAV files of %g s in %.1f s\n", files, seconds,
                    secondsOf(Clock::now() - start));
    }
    if (!program.empty()) std::printf("run: %s --encode\n", program.c_str());
    std::printf("encoder: %s\nfiles: %zu, processors: %zu, rounds: %d\nload average before: %s\n",
                encoder.c_str(), wavs.size(), processors, rounds, loadAverage().c_str());

    // The encoders' chatter goes nowhere, the same for both ways; results go to
    // the saved standard output.
    FILE* out = fdopen(benchsupport::silenceOutput(), "w");

    std::vector<std::vector<double>> batch(jobs.size()), xargs(jobs.size()), ratios(jobs.size());
    bool allEncoded = true;
    for (int r = 0; r < rounds; ++r) {
        // Alternate the order of the N, and for every N the order of the two
        // ways from one round to the next, so that neither way always runs
        // first on a cooler or a busier machine.
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const std::size_t j = r % 2 == 0 ? k : jobs.size() - 1 - k;
            const bool batchFirst = (static_cast<std::size_t>(r) + j) % 2 == 0;
            for (int way = 0; way < 2; ++way) {
                const bool isBatch = (way == 0) == batchFirst;
                const Outcome o =
                    isBatch
                        ? (program.empty()
                               ? runBatch(wavs, base / "out", jobs[j])
                               : runProgram(program, wavs, base / "out", base / "list", jobs[j]))
                        : runXargs(copy.string(), wavs, base / "out", base / "args", jobs[j]);
                (isBatch ? batch : xargs)[j].push_back(o.seconds);
                if (o.encoded != wavs.size()) {
                    allEncoded = false;
                    std::fprintf(out, "%s with %zu at once: only %zu of %zu MP3 files\n",
                                 isBatch ? "run" : "xargs", jobs[j], o.encoded, wavs.size());
                }
                std::fprintf(out, "  round %d, %zu at once, %-5s %.2f s\n", r + 1, jobs[j],
                             isBatch ? "run" : "xargs", o.seconds);
                std::fflush(out);
            }
            // The two runs of this N in this round, one right after the other.
            ratios[j].push_back(batch[j].back() / xargs[j].back());
        }
    }
    fs::remove_all(base);

    std::fprintf(out, "load average after: %s\n\n", loadAverage().c_str());
    // run/xargs is the median of each round's ratio of the two runs made side
    // by side, with the lowest and highest of them: a spread wider than the
    // distance from 1 says the difference is noise.
    std::fprintf(out, "%-8s %10s %10s %10s %15s %13s %15s\n", "at once", "run", "xargs -P",
                 "run/xargs", "(lowest-highest)", "run speed-up", "xargs speed-up");
    const double run1 = median(batch[0]);
    const double xargs1 = median(xargs[0]);
    for (std::size_t j = 0; j < jobs.size(); ++j) {
        const double b = median(batch[j]);
        const double x = median(xargs[j]);
        const auto [lowest, highest] = std::minmax_element(ratios[j].begin(), ratios[j].end());
        std::fprintf(out, "%-8zu %9.2fs %9.2fs %10.3f    (%.3f-%.3f) %12.2fx %14.2fx\n", jobs[j], b,
                     x, median(ratios[j]), *lowest, *highest, run1 / b, xargs1 / x);
    }
    if (rounds % 2 != 0) {
        std::fprintf(out, "(an odd count of rounds: one way ran first once more for each N)\n");
    }
    if (jobs[0] != 1) std::fprintf(out, "(speed-ups are over the first --jobs value)\n");
    if (!allEncoded) std::fprintf(out, "some runs did not encode every file: check the encoder\n");
    std::fclose(out);
    return allEncoded ? 0 : 1;
}
