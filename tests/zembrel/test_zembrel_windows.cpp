// SPDX-License-Identifier: GPL-3.0-or-later
// The same WAV files through the Linux zembrel and through the Windows one
// (cross-built into build-win/ by make test-windows) under wine64. The two
// builds of libmp3lame run on different math libraries (glibc and the mingw-w64
// runtime round log10, cos, exp and pow differently in the last bit for a few
// inputs), and the encoder's decisions sit on such edges now and then, so the
// MP3 bytes are not always the same. What holds, and is checked here: both
// MP3 files have the same frames (count, sizes, bitrate, mode and flags), both
// decode to the WAV's length, and their signal-to-noise ratios against the WAV
// are within 0.5 dB of each other. Skipped when Wine or the Windows build is
// not there, unless CARROWICK_REQUIRE_WINE is set (make test-windows sets it).

#include <gtest/gtest.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/support/audiofiles.h"

namespace fs = std::filesystem;
using carrowick::testsupport::decodeMp3;
using carrowick::testsupport::FrameHeader;
using carrowick::testsupport::readFrameHeaders;

extern char** environ;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `argv` with `extraEnv` added; its exit status, or -1 when it did not exit.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A Linux path as Windows programs under Wine see it: on drive Z:, the root.
std::string wineName(const fs::path& p) {
    std::string name = "Z:" + fs::absolute(p).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string findWine() {
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

// The test signal of the matrix: pink noise (white noise through a fixed
// filter) under a logarithmic sweep from 40 Hz to 0.45 of the sample rate,
// different noise per channel, peaks about 0.7. Rich enough that the encoder
// makes many close decisions in every frame.
std::vector<float> pinkNoiseWithSweep(int channels, int rate, double seconds, std::uint32_t seed) {
    const auto frames = static_cast<std::int64_t>(seconds * rate);
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    const double f0 = 40.0, f1 = 0.45 * rate;
    const double k = std::log(f1 / f0) / seconds;
    for (int c = 0; c < channels; ++c) {
        std::uint32_t state = seed * 2654435761u + static_cast<std::uint32_t>(c) * 40503u + 1u;
        double b0 = 0, b1 = 0, b2 = 0;
        for (std::int64_t i = 0; i < frames; ++i) {
            state = state * 1664525u + 1013904223u;
            const double white = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
            b0 = 0.99765 * b0 + white * 0.0990460;
            b1 = 0.96300 * b1 + white * 0.2965164;
            b2 = 0.57000 * b2 + white * 1.0526913;
            const double pink = (b0 + b1 + b2 + white * 0.1848) * 0.08;
            const double t = static_cast<double>(i) / rate;
            const double phase = 2 * M_PI * f0 * (std::exp(k * t) - 1) / k;
            out[static_cast<std::size_t>(i * channels + c)] =
                static_cast<float>(0.4 * std::sin(phase + c) + pink);
        }
    }
    return out;
}

// Writes `samples` as a WAV of the given libsndfile subtype and reads them back
// as the file holds them (so 8-bit input is compared with its own 8 bits).
std::vector<float> writeWav(const fs::path& path, int channels, int rate, int subtype,
                            const std::vector<float>& samples) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = SF_FORMAT_WAV | subtype;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    const sf_count_t frames = static_cast<sf_count_t>(samples.size()) / channels;
    sf_writef_float(f, samples.data(), frames);
    sf_close(f);
    SF_INFO back{};
    f = sf_open(path.c_str(), SFM_READ, &back);
    if (f == nullptr) throw std::runtime_error(path.string() + ": " + sf_strerror(nullptr));
    std::vector<float> stored(static_cast<std::size_t>(back.frames * back.channels));
    sf_readf_float(f, stored.data(), back.frames);
    sf_close(f);
    return stored;
}

// Signal-to-noise ratio of `decoded` against `source` in dB, sample for sample.
double snrDb(const std::vector<float>& source, const std::vector<float>& decoded) {
    double signal = 0, noise = 0;
    for (std::size_t i = 0; i < source.size() && i < decoded.size(); ++i) {
        signal += double(source[i]) * source[i];
        const double d = double(source[i]) - decoded[i];
        noise += d * d;
    }
    return 10 * std::log10(signal / std::max(noise, 1e-30));
}

// What of a frame header does not depend on the encoder's decisions within
// the frame: its place, size, bitrate, mode and flags.
bool sameLayout(const FrameHeader& a, const FrameHeader& b) {
    return a.offset == b.offset && a.length == b.length && a.version == b.version &&
           a.layer == b.layer && a.bitrateKbps == b.bitrateKbps && a.sampleRate == b.sampleRate &&
           a.padding == b.padding && a.crcProtected == b.crcProtected && a.mode == b.mode &&
           a.copyright == b.copyright && a.original == b.original && a.emphasis == b.emphasis &&
           a.infoTag == b.infoTag;
}

class BothEncoders : public testing::Test {
protected:
    void SetUp() override {
        m_wine = findWine();
        const bool required = std::getenv("CARROWICK_REQUIRE_WINE") != nullptr;
        if (m_wine.empty() || !fs::exists(WINDOWS_ZEMBREL)) {
            if (required) FAIL() << "wine64 or " << WINDOWS_ZEMBREL << " is missing";
            GTEST_SKIP() << "no wine64 or no Windows build (make test-windows makes one)";
        }
        m_dir = fs::temp_directory_path() /
                ("carrowick-both-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    // Encodes `wav` with `options` through both into <name>-linux.mp3 and
    // <name>-windows.mp3; false when either failed. The Windows one starts
    // through scripts/wine-run.sh, which retries only Wine's failure to start it.
    bool encodeBoth(const fs::path& wav, const std::vector<std::string>& options,
                    const fs::path& linuxMp3, const fs::path& windowsMp3) {
        std::vector<std::string> linuxArgs{ZEMBREL_PATH};
        std::vector<std::string> windowsArgs{WINE_RUN, m_wine, WINDOWS_ZEMBREL};
        for (const std::string& o : options) {
            linuxArgs.push_back(o);
            windowsArgs.push_back(o);
        }
        linuxArgs.insert(linuxArgs.end(), {wav.string(), linuxMp3.string()});
        windowsArgs.insert(windowsArgs.end(), {wineName(wav), wineName(windowsMp3)});
        const int linuxExit = run(linuxArgs);
        const int windowsExit =
            run(windowsArgs, {"WINEPREFIX=" WINDOWS_WINEPREFIX, "WINEDEBUG=-all"});
        EXPECT_EQ(linuxExit, 0);
        EXPECT_EQ(windowsExit, 0);
        return linuxExit == 0 && windowsExit == 0;
    }

    std::string m_wine;
    fs::path m_dir;
};

TEST_F(BothEncoders, GiveMp3FilesOfTheSameLayoutLengthAndQuality) {
    // Every MP3 sample rate, mono and stereo, 8 to 32-bit and float, the
    // option sets of the window (bitrates where the info tag fits, so that the
    // decoded length is the WAV's), 0.7 to 3 s.
    const struct {
        int rate;
        int channels;
        int subtype;
        double seconds;
        std::vector<std::string> options;
    } cases[] = {
        {44100, 2, SF_FORMAT_PCM_16, 3.0, {"-b", "128"}},
        {44100, 2, SF_FORMAT_PCM_24, 1.0, {"-p", "2", "-b", "192"}},
        {44100, 1, SF_FORMAT_PCM_U8, 1.0, {"-b", "96"}},
        {44100, 2, SF_FORMAT_FLOAT, 1.0, {"-dm", "-p", "1", "-b", "64"}},
        {48000, 2, SF_FORMAT_PCM_32, 1.0, {"-b", "320", "-y", "-o", "-c"}},
        {48000, 1, SF_FORMAT_PCM_16, 1.0, {"-e", "1", "-b", "80"}},
        {48000, 2, SF_FORMAT_FLOAT, 1.5, {"-z", "-b", "256"}},
        {32000, 2, SF_FORMAT_PCM_16, 1.0, {"-b", "112"}},
        {32000, 1, SF_FORMAT_PCM_24, 1.0, {"-p", "1", "-b", "48"}},
        {24000, 2, SF_FORMAT_PCM_16, 1.0, {"-b", "96"}},
        {24000, 1, SF_FORMAT_FLOAT, 1.0, {"-p", "2", "-b", "64"}},
        {22050, 2, SF_FORMAT_PCM_U8, 1.0, {"-b", "128"}},
        {22050, 1, SF_FORMAT_PCM_16, 1.0, {"-e", "2", "-b", "64"}},
        {22050, 2, SF_FORMAT_PCM_32, 1.0, {"-dm", "-b", "80"}},
        {16000, 2, SF_FORMAT_PCM_16, 1.0, {"-b", "64"}},
        {16000, 1, SF_FORMAT_PCM_24, 1.0, {"-c", "-b", "40"}},
        {12000, 2, SF_FORMAT_PCM_16, 1.0, {"-b", "48"}},
        {12000, 1, SF_FORMAT_FLOAT, 1.0, {"-p", "1", "-b", "32"}},
        {11025, 2, SF_FORMAT_PCM_24, 1.0, {"-b", "56"}},
        {11025, 1, SF_FORMAT_PCM_U8, 1.0, {"-b", "32"}},
        {8000, 2, SF_FORMAT_PCM_16, 1.0, {"-p", "2", "-b", "48"}},
        {8000, 1, SF_FORMAT_PCM_32, 0.7, {"-b", "24"}},
        {44100, 2, SF_FORMAT_PCM_16, 2.0, {"-y", "-o", "-c", "-e", "1", "-b", "160"}},
        {48000, 1, SF_FORMAT_PCM_U8, 1.0, {"-dm", "-p", "2", "-b", "128"}},
    };
    int sameBytes = 0;
    std::uint32_t seed = 1;
    for (const auto& c : cases) {
        std::string name = std::to_string(c.rate) + "Hz-" + std::to_string(c.channels) + "ch-";
        for (const std::string& o : c.options) name += o;
        SCOPED_TRACE(name);
        const fs::path wav = m_dir / (name + ".wav");
        const std::vector<float> source =
            writeWav(wav, c.channels, c.rate, c.subtype,
                     pinkNoiseWithSweep(c.channels, c.rate, c.seconds, seed++));
        const std::int64_t frames = static_cast<std::int64_t>(source.size()) / c.channels;
        const fs::path linuxMp3 = m_dir / (name + "-linux.mp3");
        const fs::path windowsMp3 = m_dir / (name + "-windows.mp3");
        if (!encodeBoth(wav, c.options, linuxMp3, windowsMp3)) continue;

        const auto linuxFrames = readFrameHeaders(linuxMp3.string());
        const auto windowsFrames = readFrameHeaders(windowsMp3.string());
        ASSERT_EQ(linuxFrames.size(), windowsFrames.size());
        for (std::size_t i = 0; i < linuxFrames.size(); ++i) {
            ASSERT_TRUE(sameLayout(linuxFrames[i], windowsFrames[i])) << "frame " << i;
        }
        EXPECT_TRUE(linuxFrames.front().infoTag);

        const auto linuxDecoded = decodeMp3(linuxMp3.string());
        const auto windowsDecoded = decodeMp3(windowsMp3.string());
        const int decodedChannels =
            std::find(c.options.begin(), c.options.end(), "-dm") != c.options.end() ? 1
                                                                                    : c.channels;
        for (const auto* d : {&linuxDecoded, &windowsDecoded}) {
            EXPECT_EQ(d->sampleRate, c.rate);
            EXPECT_EQ(d->channels, decodedChannels);
            EXPECT_EQ(d->frames, frames);
        }
        // Against the WAV as the MP3 holds it: mixed down to mono for -dm.
        const std::vector<float> reference =
            decodedChannels == c.channels ? source
                                          : carrowick::testsupport::monoMix(source, c.channels);
        const double linuxSnr = snrDb(reference, linuxDecoded.samples);
        const double windowsSnr = snrDb(reference, windowsDecoded.samples);
        EXPECT_GT(linuxSnr, 3.0) << "the MP3 does not follow its WAV";
        EXPECT_NEAR(linuxSnr, windowsSnr, 0.5);
        const bool same = readFile(linuxMp3) == readFile(windowsMp3);
        sameBytes += same ? 1 : 0;
        std::printf("%-36s SNR %6.2f dB (Linux) %6.2f dB (Windows)%s\n", name.c_str(), linuxSnr,
                    windowsSnr, same ? ", the same bytes" : "");
    }
    std::printf("%d of %zu MP3 files are the same bytes on both\n", sameBytes, std::size(cases));
}

// -V and --abr on both: a variable bitrate follows the encoder's decisions
// frame by frame, so the two files may part in a frame's bitrate; what must
// hold is the Xing frame, the WAV's exact length and the same quality.
TEST_F(BothEncoders, VariableAndAverageBitratesDecodeToTheWavsLengthOnBoth) {
    const struct {
        int rate;
        int channels;
        int subtype;
        std::vector<std::string> options;
    } cases[] = {
        {44100, 2, SF_FORMAT_PCM_16, {"-V", "2"}},
        {48000, 1, SF_FORMAT_PCM_24, {"-V", "0", "-p", "2"}},
        {44100, 2, SF_FORMAT_FLOAT, {"-V", "6", "-dm"}},
        {44100, 2, SF_FORMAT_PCM_16, {"--abr", "160"}},
        {32000, 2, SF_FORMAT_PCM_U8, {"--abr", "128", "-c"}},
    };
    std::uint32_t seed = 100;
    for (const auto& c : cases) {
        std::string name = std::to_string(c.rate) + "Hz-" + std::to_string(c.channels) + "ch-";
        for (const std::string& o : c.options) name += o;
        SCOPED_TRACE(name);
        const fs::path wav = m_dir / (name + ".wav");
        const std::vector<float> source =
            writeWav(wav, c.channels, c.rate, c.subtype,
                     pinkNoiseWithSweep(c.channels, c.rate, 2.0, seed++));
        const std::int64_t frames = static_cast<std::int64_t>(source.size()) / c.channels;
        const fs::path linuxMp3 = m_dir / (name + "-linux.mp3");
        const fs::path windowsMp3 = m_dir / (name + "-windows.mp3");
        if (!encodeBoth(wav, c.options, linuxMp3, windowsMp3)) continue;
        const bool mono = std::find(c.options.begin(), c.options.end(), "-dm") != c.options.end() ||
                          c.channels == 1;
        const std::vector<float> reference =
            mono && c.channels == 2 ? carrowick::testsupport::monoMix(source, 2) : source;
        double snr[2] = {0, 0};
        int i = 0;
        for (const fs::path& mp3 : {linuxMp3, windowsMp3}) {
            EXPECT_TRUE(carrowick::testsupport::readInfoTag(mp3).variable) << mp3;
            const auto d = decodeMp3(mp3.string());
            EXPECT_EQ(d.sampleRate, c.rate);
            EXPECT_EQ(d.channels, mono ? 1 : c.channels);
            EXPECT_EQ(d.frames, frames);
            snr[i++] = snrDb(reference, d.samples);
        }
        EXPECT_GT(snr[0], 3.0) << "the MP3 does not follow its WAV";
        EXPECT_NEAR(snr[0], snr[1], 0.5);
        std::printf("%-36s SNR %6.2f dB (Linux) %6.2f dB (Windows)%s\n", name.c_str(), snr[0],
                    snr[1], readFile(linuxMp3) == readFile(windowsMp3) ? ", the same bytes" : "");
    }
}

// The whole run on Windows (tests/win32/test_encoderun.cpp: the registry, the
// checks, three files at once over the Windows platform with the real encoder,
// a damaged WAV among them, the report) made in a folder of this test's, and
// its MP3 files decoded here: each as long as its WAV to the sample, at its
// rate and channels, and following it sample for sample.
TEST_F(BothEncoders, TheWholeRunOnWindowsGivesMp3FilesThatDecodeToTheirWavsLength) {
    if (!fs::exists(WINDOWS_RUN_TEST)) {
        if (std::getenv("CARROWICK_REQUIRE_WINE") != nullptr)
            FAIL() << WINDOWS_RUN_TEST " is missing";
        GTEST_SKIP() << "no " WINDOWS_RUN_TEST " (make test-windows makes it)";
    }
    const fs::path keep = m_dir / "run";
    ASSERT_EQ(run({WINE_RUN, m_wine, WINDOWS_RUN_TEST,
                   "--gtest_filter=EncodeRun.TheWholeRunWithTheRealEncoderThreeAtOnce"},
                  {"WINEPREFIX=" WINDOWS_WINEPREFIX, "WINEDEBUG=-all",
                   "CARROWICK_RUN_KEEP=" + wineName(keep)}),
              0);
    fs::path wavs, mp3s;
    for (const auto& e : fs::directory_iterator(keep)) {
        const std::string name = e.path().filename().string();
        if (name.rfind("wav in", 0) == 0) wavs = e.path();
        if (name.rfind("save", 0) == 0) mp3s = e.path();
    }
    ASSERT_FALSE(wavs.empty() || mp3s.empty());
    int decoded = 0;
    for (const auto& e : fs::directory_iterator(mp3s)) {
        const fs::path mp3 = e.path();
        SCOPED_TRACE(mp3.string());
        const fs::path wav = wavs / mp3.filename().replace_extension(".wav");
        SF_INFO info{};
        SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
        ASSERT_NE(f, nullptr) << "no WAV beside " << mp3.filename();
        std::vector<float> source(static_cast<std::size_t>(info.frames * info.channels));
        sf_readf_float(f, source.data(), info.frames);
        sf_close(f);
        const auto d = decodeMp3(mp3.string());
        EXPECT_EQ(d.sampleRate, info.samplerate);
        EXPECT_EQ(d.channels, info.channels);
        EXPECT_EQ(d.frames, info.frames);
        const double snr = snrDb(source, d.samples);
        EXPECT_GT(snr, 15.0) << "the MP3 does not follow its WAV";
        std::printf("%-32s %lld frames, SNR %6.2f dB\n", mp3.filename().c_str(),
                    static_cast<long long>(d.frames), snr);
        ++decoded;
    }
    EXPECT_EQ(decoded, 5);  // the damaged sixth has none
}

}  // namespace
