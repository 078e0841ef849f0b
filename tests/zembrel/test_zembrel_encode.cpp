// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the built zembrel.exe on WAV files made here and checks the MP3 files
// it writes: their frame headers, their decoded length and their sound.

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sndfile.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <thread>

#include "tests/support/audiofiles.h"
#include "tests/support/id3v2reader.h"
#include "tests/support/openfiles.h"
#include "tests/support/synclog.h"
#include "zembrel/wavtags.h"

namespace fs = std::filesystem;
using namespace carrowick::testsupport;
using carrowick::zembrel::kMaxTagText;

namespace {

const std::string kZembrel = ZEMBREL_PATH;

std::string readText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Far more than any run here takes, even on a loaded two-core machine.
constexpr std::chrono::seconds kRunLimit{20};

struct RunResult {
    int exitCode = -1;  // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;
    double seconds = 0;
    std::string out;
    std::string err;
};

struct RunSetup {
    uid_t dropToUid = 0;  // non-zero: the child becomes this user before exec
    std::function<void(pid_t, const fs::path&)> whileRunning;  // called in the parent
    rlim_t fileSizeLimit = 0;  // non-zero: RLIMIT_FSIZE of the child
    // Non-empty: the seams are preloaded (zembrelseams.cpp), with these variables set.
    std::vector<std::pair<std::string, std::string>> seams;
    int ignoredSignal = 0;  // non-zero: the child starts with this signal ignored
    std::string program;    // non-empty: this copy of the encoder runs instead of the build's
};

// A run with the seams preloaded and the variables given.
RunSetup withSeams(std::vector<std::pair<std::string, std::string>> variables) {
    RunSetup setup;
    setup.seams = std::move(variables);
    setup.seams.emplace_back("LD_PRELOAD", ZEMBREL_SEAMS);
    // A sanitized build wants its runtime first among the libraries.
    const char* asan = std::getenv("ASAN_OPTIONS");
    setup.seams.emplace_back(
        "ASAN_OPTIONS", std::string(asan != nullptr ? asan : "") + ":verify_asan_link_order=0");
    return setup;
}

// Starts zembrel.exe with `args`, its output captured in files of `dir`.
RunResult runZembrel(const fs::path& dir, const std::vector<std::string>& args,
                     const RunSetup& setup = {}) {
    const std::string outPath = (dir / "stdout.txt").string();
    const std::string errPath = (dir / "stderr.txt").string();
    std::vector<std::string> all = {setup.program.empty() ? kZembrel : setup.program};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);

    const pid_t pid = fork();
    if (pid == 0) {
        const int o = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        const int e = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        dup2(o, STDOUT_FILENO);
        dup2(e, STDERR_FILENO);
        const rlimit noCore{0, 0};  // SIGQUIT and SIGABRT would dump one into the build
        setrlimit(RLIMIT_CORE, &noCore);
        if (setup.fileSizeLimit != 0) {
            const rlimit fsize{setup.fileSizeLimit, setup.fileSizeLimit};
            setrlimit(RLIMIT_FSIZE, &fsize);
        }
        for (const auto& [name, value] : setup.seams) setenv(name.c_str(), value.c_str(), 1);
        if (setup.ignoredSignal != 0) signal(setup.ignoredSignal, SIG_IGN);
        if (setup.dropToUid != 0 && (setgroups(0, nullptr) != 0 || setgid(setup.dropToUid) != 0 ||
                                     setuid(setup.dropToUid) != 0)) {
            _exit(126);
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    if (setup.whileRunning) setup.whileRunning(pid, dir);
    // Every input must end the encoder within seconds; a hang fails the test
    // instead of stalling the suite.
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + kRunLimit;
    int status = 0;
    bool timedOut = false;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            timedOut = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    RunResult r;
    r.timedOut = timedOut;
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
    r.out = readText(outPath);
    r.err = readText(errPath);
    fs::remove(outPath);
    fs::remove(errPath);
    return r;
}

// Names in `dir` other than the captured output, sorted.
std::vector<std::string> listing(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (n != "stdout.txt" && n != "stderr.txt") names.push_back(n);
    }
    std::sort(names.begin(), names.end());
    return names;
}

bool hasTempFile(const fs::path& dir) {
    for (const auto& n : listing(dir)) {
        if (n.rfind(".zembrel-", 0) == 0) return true;
    }
    return false;
}

fs::path makeTempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zembrel-test-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    return pattern;
}

class TempDirTest : public testing::Test {
protected:
    void SetUp() override { m_dir = makeTempDir(); }
    void TearDown() override { fs::remove_all(m_dir); }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    fs::path m_dir;
};

// --- Encoding real files ----------------------------------------------------

struct EncodeCase {
    const char* name;
    int channels;
    int sampleRate;
    WavFormat format;
    bool extensible;
    double seconds;
    std::vector<std::string> options;
    // What the frames must show.
    int bitrate;
    int mp3Rate;
    bool copyright, original, crc, mono;
    int emphasis;
    bool gapless = true;      // the first frame carries the info tag
    const char* notice = "";  // a text stderr must hold; nothing on stderr when empty
};

class Encode : public TempDirTest, public testing::WithParamInterface<EncodeCase> {};

TEST_P(Encode, FramesLengthAndSoundFollowTheOptions) {
    const EncodeCase& c = GetParam();
    const std::string wav = path("Track 01.wav");
    const std::string mp3 = path("Track 01.mp3");
    const std::int64_t frames =
        writeWav(wav, c.channels, c.sampleRate, c.seconds, c.format, c.extensible);
    std::vector<std::string> args = c.options;
    args.push_back(wav);
    args.push_back(mp3);
    const RunResult r = runZembrel(m_dir, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (*c.notice == '\0') {
        EXPECT_EQ(r.err, "") << "quiet when stderr is no terminal";
    } else {
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
        // Each line a note a caller can tell from an error.
        std::istringstream lines(r.err);
        for (std::string line; std::getline(lines, line);)
            EXPECT_EQ(line.rfind("note: " + wav + ": ", 0) == 0 ||
                          line.rfind("note: " + mp3 + ": ", 0) == 0,
                      true)
                << line;
    }
    if (!c.gapless) {
        EXPECT_NE(r.err.find("no gapless tag"), std::string::npos) << r.err;
    }
    EXPECT_EQ(listing(m_dir), (std::vector<std::string>{"Track 01.mp3", "Track 01.wav"}));

    const std::vector<FrameHeader> headers = readFrameHeaders(mp3);
    ASSERT_GE(headers.size(), 2u);
    // Every file is tagged, at every rate: the title from the name, the frames after the tag.
    const Id3Tag tag = readId3v2(mp3);
    EXPECT_EQ(tag.texts.count("TIT2") != 0 ? tag.texts.at("TIT2") : "(none)", "Track 01");
    EXPECT_EQ(headers.front().offset, tag.size);
    // The info tag (length, delay, padding) needs room; small first frames have none.
    const bool tagged = headers.front().infoTag;
    EXPECT_EQ(tagged, c.gapless) << "info tag for gapless playback";
    const int version = c.mp3Rate >= 32000 ? 10 : c.mp3Rate >= 16000 ? 20 : 25;
    for (const FrameHeader& h : headers) {
        SCOPED_TRACE("frame at " + std::to_string(h.offset));
        EXPECT_EQ(h.version, version);
        EXPECT_EQ(h.layer, 3);
        EXPECT_EQ(h.bitrateKbps, c.bitrate);
        EXPECT_EQ(h.sampleRate, c.mp3Rate);
        EXPECT_EQ(h.copyright, c.copyright);
        EXPECT_EQ(h.original, c.original);
        EXPECT_EQ(h.crcProtected, c.crc);
        EXPECT_EQ(h.emphasis, c.emphasis);
        EXPECT_EQ(h.mode == ChannelMode::Mono, c.mono);
        if (::testing::Test::HasFailure()) break;
    }

    // With the tag the decoder trims delay and padding; without it they show:
    // the encoder and decoder delay (576 + 529) and up to a frame of padding.
    const std::int64_t expectedFrames = frames * c.mp3Rate / c.sampleRate;
    const int frameSamples = version == 10 ? 1152 : 576;
    const int delay = 576 + 529;
    const DecodedMp3 raw = decodeMp3(mp3, false, 0);
    EXPECT_GE(raw.frames, expectedFrames);
    EXPECT_LE(raw.frames, expectedFrames + delay + 2 * frameSamples + (tagged ? frameSamples : 0));
    const DecodedMp3 decoded = decodeMp3(mp3, true);
    EXPECT_EQ(decoded.sampleRate, c.mp3Rate);
    EXPECT_EQ(decoded.channels, c.mono ? 1 : 2);
    if (tagged) {
        EXPECT_NEAR(static_cast<double>(decoded.frames), static_cast<double>(expectedFrames),
                    frameSamples);
    }

    // The decoded sound follows the input, channel by channel (or the mix after -dm).
    const int maxLag = tagged ? 64 : delay + frameSamples;
    const std::vector<float> input =
        toneSamples(c.channels, c.mp3Rate, std::min<std::int64_t>(expectedFrames, c.mp3Rate));
    for (int ch = 0; ch < decoded.channels; ++ch) {
        const std::vector<float> ref =
            c.mono ? monoMix(input, c.channels) : channelOf(input, c.channels, ch);
        std::vector<float> got = channelOf(decoded.samples, decoded.channels, ch);
        got.resize(std::min(got.size(), ref.size() + static_cast<std::size_t>(maxLag)));
        int lag = 0;
        EXPECT_GT(correlation(ref, got, maxLag, &lag), 0.9) << "channel " << ch;
        if (tagged) {
            EXPECT_LE(std::abs(lag), 2) << "gapless decoding lines up with the input";
        }
    }
}

EncodeCase base(const char* name, int channels, int rate, WavFormat format,
                std::vector<std::string> options, int bitrate) {
    EncodeCase c{name,    channels, rate,  format, false, 2.0,   std::move(options),
                 bitrate, rate,     false, false,  false, false, 0};
    c.mono = channels == 1;
    return c;
}

EncodeCase with(EncodeCase c, const std::function<void(EncodeCase&)>& change) {
    change(c);
    return c;
}

// A case whose bitrate the input's rate does not allow: encoded at `mp3Rate`, and said so.
EncodeCase movedTo(EncodeCase c, int mp3Rate) {
    c.mp3Rate = mp3Rate;
    c.notice = "Hz; encoding at ";
    return c;
}

// A case whose first frame is too small for the info tag.
EncodeCase untagged(EncodeCase c) {
    c.gapless = false;
    if (*c.notice == '\0') c.notice = "no gapless tag";
    return c;
}

INSTANTIATE_TEST_SUITE_P(
    Files, Encode,
    testing::Values(
        base("Stereo16At44DefaultBitrate", 2, 44100, WavFormat::Pcm16, {}, 128),
        base("Mono16At48", 1, 48000, WavFormat::Pcm16, {"-b", "64"}, 64),
        with(base("StereoFloatAt48AllBits", 2, 48000, WavFormat::Float,
                  {"-y", "-o", "-c", "-e", "1", "-b", "192"}, 192),
             [](EncodeCase& c) { c.copyright = c.original = c.crc = true, c.emphasis = 1; }),
        with(base("WindowExample", 2, 44100, WavFormat::Pcm16,
                  {"-y", "-z", "-o", "-dm", "-c", "-p", "1", "-e", "1", "-b", "160"}, 160),
             [](EncodeCase& c) {
                 c.copyright = c.original = c.crc = c.mono = true;
                 c.emphasis = 1;
             }),
        with(base("Extensible24DownmixCcitt", 2, 44100, WavFormat::Pcm24,
                  {"-dm", "-e", "2", "-b", "96"}, 96),
             [](EncodeCase& c) {
                 c.extensible = true;
                 c.mono = true;
                 c.emphasis = 3;
             }),
        untagged(base("StereoU8At22Mpeg2Fast", 2, 22050, WavFormat::PcmU8, {"-p", "1", "-b", "32"},
                      32)),
        untagged(base("Mono32At16Mpeg2Thorough", 1, 16000, WavFormat::Pcm32, {"-p", "2", "-b", "8"},
                      8)),
        base("Stereo16At8Mpeg25", 2, 8000, WavFormat::Pcm16, {"-b", "64"}, 64),
        with(base("ShortFile", 1, 44100, WavFormat::Pcm16, {"-b", "320"}, 320),
             [](EncodeCase& c) { c.seconds = 0.05; }),
        with(base("ResampledFrom96k", 2, 96000, WavFormat::Pcm24, {"-b", "256"}, 256),
             [](EncodeCase& c) { c.mp3Rate = 48000; }),
        // The rate follows the bitrate where the input's rate does not allow it.
        movedTo(base("RateRule8kAt128", 2, 8000, WavFormat::Pcm16, {}, 128), 16000),
        movedTo(base("RateRule8kAt320", 1, 8000, WavFormat::Pcm16, {"-b", "320"}, 320), 32000),
        base("RateRule8kAt64Kept", 2, 8000, WavFormat::Pcm16, {"-b", "64"}, 64),
        movedTo(base("RateRule22kAt192", 2, 22050, WavFormat::Pcm16, {"-b", "192"}, 192), 44100),
        base("RateRule22kAt160Kept", 2, 22050, WavFormat::Pcm16, {"-b", "160"}, 160),
        movedTo(base("RateRule44kAt144", 2, 44100, WavFormat::Pcm16, {"-b", "144"}, 144), 22050),
        untagged(movedTo(base("RateRule44kAt8", 1, 44100, WavFormat::Pcm16, {"-b", "8"}, 8),
                         22050)),
        untagged(base("RateRule44kAt56Kept", 2, 44100, WavFormat::Pcm16, {"-b", "56"}, 56)),
        base("RateRule44kAt64Kept", 2, 44100, WavFormat::Pcm16, {"-b", "64"}, 64),
        // Rates far below 8 kHz give many MP3 frames per input frame.
        with(movedTo(base("Rate1000Long", 1, 1000, WavFormat::Pcm16, {}, 128), 16000),
             [](EncodeCase& c) { c.seconds = 20.0; }),
        with(base("Rate4000Long", 2, 4000, WavFormat::Pcm16, {"-b", "64"}, 64),
             [](EncodeCase& c) {
                 c.seconds = 20.0;
                 c.mp3Rate = 8000;
             })),
    [](const testing::TestParamInfo<EncodeCase>& p) { return std::string(p.param.name); });

// --- Variable and average bitrate --------------------------------------------

std::string lameProgram() {
    const char* pathVariable = std::getenv("PATH");
    std::istringstream folders(pathVariable != nullptr ? pathVariable : "/usr/bin");
    for (std::string folder; std::getline(folders, folder, ':');) {
        const fs::path candidate = fs::path(folder) / "lame";
        if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate.string();
    }
    return {};
}

struct RateModeCase {
    const char* name;
    int channels;
    int sampleRate;
    WavFormat format;
    std::vector<std::string> options;      // zembrel's
    std::vector<std::string> lameOptions;  // lame's for the same settings
    int mp3Rate;                           // the rate lame picks
    int average = 0;                       // --abr's target in kbit/s
};

class RateModes : public TempDirTest, public testing::WithParamInterface<RateModeCase> {};

// What a player needs of a VBR or ABR file (a Xing frame with seek points and
// the delay and padding that trim it to the WAV's length), and lame's frames:
// for 8- and 16-bit input every audio frame is the bytes `lame` writes with
// the same settings. lame sets the original bit unless told not to, so
// zembrel gets -o.
TEST_P(RateModes, XingFrameExactLengthAndLamesFrames) {
    const RateModeCase& c = GetParam();
    const std::string wav = path("in.wav");
    const std::string mp3 = path("out.mp3");
    const std::int64_t frames = writeWav(wav, c.channels, c.sampleRate, 6.0, c.format);
    std::vector<std::string> args = {"-o"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.insert(args.end(), {wav, mp3});
    const RunResult r = runZembrel(m_dir, args);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const std::vector<FrameHeader> headers = readFrameHeaders(mp3);
    ASSERT_GE(headers.size(), 3u);
    ASSERT_TRUE(headers.front().infoTag);
    const InfoTag info = readInfoTag(mp3);
    EXPECT_TRUE(info.variable) << "a Xing frame, not an Info one";
    ASSERT_EQ(info.toc.size(), 100u) << "seek points";
    EXPECT_TRUE(std::is_sorted(info.toc.begin(), info.toc.end()));
    EXPECT_GT(info.toc.back(), 200);
    EXPECT_EQ(info.frames, headers.size() - 1);
    std::set<int> bitrates;
    std::int64_t audioBytes = 0;
    for (std::size_t i = 1; i < headers.size(); ++i) {
        EXPECT_EQ(headers[i].sampleRate, c.mp3Rate);
        bitrates.insert(headers[i].bitrateKbps);
        audioBytes += static_cast<std::int64_t>(headers[i].length);
    }
    EXPECT_GE(bitrates.size(), 3u) << "frames of several bitrates";
    if (c.average > 0) {
        const double seconds = static_cast<double>(info.frames) * info.samplesPerFrame / c.mp3Rate;
        EXPECT_NEAR(static_cast<double>(audioBytes) * 8 / seconds / 1000, c.average,
                    c.average * 0.1);
    }

    const DecodedMp3 decoded = decodeMp3(mp3);
    EXPECT_EQ(decoded.sampleRate, c.mp3Rate);
    if (c.mp3Rate == c.sampleRate) {
        EXPECT_EQ(decoded.frames, frames) << "the WAV's exact length";
    } else {
        EXPECT_NEAR(static_cast<double>(decoded.frames),
                    static_cast<double>(frames * c.mp3Rate / c.sampleRate), 2);
    }
    const std::vector<float> input = toneSamples(c.channels, c.mp3Rate, c.mp3Rate);
    std::vector<float> got = channelOf(decoded.samples, decoded.channels, 0);
    got.resize(std::min<std::size_t>(got.size(), static_cast<std::size_t>(c.mp3Rate) + 64));
    const std::vector<float> ref = decoded.channels == c.channels ? channelOf(input, c.channels, 0)
                                                                  : monoMix(input, c.channels);
    EXPECT_GT(correlation(ref, got, 64), 0.9);

    if (c.format != WavFormat::PcmU8 && c.format != WavFormat::Pcm16) return;
    const std::string lame = lameProgram();
    ASSERT_FALSE(lame.empty()) << "lame is not on PATH (scripts/install-deps.sh installs it)";
    RunSetup setup;
    setup.program = lame;
    std::vector<std::string> lameArgs = {"--quiet"};
    lameArgs.insert(lameArgs.end(), c.lameOptions.begin(), c.lameOptions.end());
    lameArgs.insert(lameArgs.end(), {wav, path("lame.mp3")});
    ASSERT_EQ(runZembrel(m_dir, lameArgs, setup).exitCode, 0);
    const std::vector<FrameHeader> lameHeaders = readFrameHeaders(path("lame.mp3"));
    ASSERT_EQ(lameHeaders.size(), headers.size());
    const std::string ours = readText(mp3);
    const std::string theirs = readText(path("lame.mp3"));
    EXPECT_TRUE(ours.substr(headers[1].offset) == theirs.substr(lameHeaders[1].offset))
        << "the audio frames differ from lame's";
}

INSTANTIATE_TEST_SUITE_P(
    Files, RateModes,
    testing::Values(
        RateModeCase{"V2Stereo16At44", 2, 44100, WavFormat::Pcm16, {"-V", "2"}, {"-V", "2"}, 44100},
        RateModeCase{"V0Mono16At48", 1, 48000, WavFormat::Pcm16, {"-V", "0"}, {"-V", "0"}, 48000},
        RateModeCase{"V5StereoU8At32", 2, 32000, WavFormat::PcmU8, {"-V", "5"}, {"-V", "5"}, 32000},
        RateModeCase{"V2Thorough",
                     2,
                     44100,
                     WavFormat::Pcm16,
                     {"-p", "2", "-V", "2"},
                     {"-q", "2", "-V", "2"},
                     44100},
        RateModeCase{"V4DownmixCrcCopyright",
                     2,
                     44100,
                     WavFormat::Pcm16,
                     {"-dm", "-c", "-y", "-V", "4"},
                     {"-m", "m", "-p", "-c", "-V", "4"},
                     44100},
        // lame lowers the rate at the smallest qualities and averages.
        RateModeCase{
            "V9LowersTheRate", 2, 44100, WavFormat::Pcm16, {"-V", "9"}, {"-V", "9"}, 22050},
        RateModeCase{"V3Stereo24At44", 2, 44100, WavFormat::Pcm24, {"-V", "3"}, {}, 44100},
        RateModeCase{"V2FloatFrom96k", 2, 96000, WavFormat::Float, {"-V", "2"}, {}, 48000},
        RateModeCase{"Abr160Stereo16At44",
                     2,
                     44100,
                     WavFormat::Pcm16,
                     {"--abr", "160"},
                     {"--abr", "160"},
                     44100,
                     160},
        RateModeCase{"Abr56Mono16At22",
                     1,
                     22050,
                     WavFormat::Pcm16,
                     {"--abr", "56"},
                     {"--abr", "56"},
                     22050,
                     56},
        RateModeCase{"Abr224StereoU8At48",
                     2,
                     48000,
                     WavFormat::PcmU8,
                     {"--abr", "224"},
                     {"--abr", "224"},
                     48000,
                     224},
        RateModeCase{"Abr32LowersTheRate",
                     2,
                     44100,
                     WavFormat::Pcm16,
                     {"--abr", "32"},
                     {"--abr", "32"},
                     16000,
                     32}),
    [](const testing::TestParamInfo<RateModeCase>& p) { return std::string(p.param.name); });

// What the window's AT&T box says with a variable bitrate: -p 2 gives the
// very file -V gives without it (lame's variable-bitrate method already
// analyses as thoroughly), while -p 1 changes it, and -p 2 changes an average one.
TEST_F(TempDirTest, ThoroughModelChangesNothingWithAVariableBitrate) {
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 3.0);
    const auto encoded = [&](std::vector<std::string> args) {
        args.insert(args.end(), {wav, path("out.mp3")});
        EXPECT_EQ(runZembrel(m_dir, args).exitCode, 0);
        return readText(path("out.mp3"));
    };
    for (const char* quality : {"0", "2", "6", "9"}) {
        SCOPED_TRACE(quality);
        const std::string plain = encoded({"-V", quality});
        EXPECT_EQ(encoded({"-p", "2", "-V", quality}), plain);
        EXPECT_NE(encoded({"-p", "1", "-V", quality}), plain);
    }
    EXPECT_NE(encoded({"-p", "2", "--abr", "160"}), encoded({"--abr", "160"}));
}

// The psychoacoustic settings change what is encoded, not only a header bit.
TEST_F(TempDirTest, AnalysisSettingsGiveDifferentStreams) {
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 3.0);
    std::vector<std::string> streams;
    for (const auto& opts : std::vector<std::vector<std::string>>{{}, {"-p", "1"}, {"-p", "2"}}) {
        std::vector<std::string> args = opts;
        args.push_back(wav);
        args.push_back(path("out.mp3"));
        ASSERT_EQ(runZembrel(m_dir, args).exitCode, 0);
        streams.push_back(readText(path("out.mp3")));
    }
    EXPECT_NE(streams[0], streams[1]);
    EXPECT_NE(streams[0], streams[2]);
    EXPECT_NE(streams[1], streams[2]);
}

TEST_F(TempDirTest, LongFileKeepsItsLengthAndSound) {
    const int rate = 44100;
    const std::string wav = path("long.wav");
    const std::int64_t frames = writeWav(wav, 2, rate, 180.0);
    const RunResult r = runZembrel(m_dir, {"-b", "128", wav, path("long.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const DecodedMp3 d = decodeMp3(path("long.mp3"));
    EXPECT_NEAR(static_cast<double>(d.frames), static_cast<double>(frames), 1152.0);
    // A stretch near the end: every block on the way was encoded in order.
    const std::int64_t from = frames - 2 * rate;
    const std::vector<float> ref = channelOf(toneSamples(2, rate, rate, from), 2, 1);
    std::vector<float> got(d.samples.begin() + from * 2, d.samples.begin() + (from + rate) * 2);
    EXPECT_GT(correlation(ref, channelOf(got, 2, 1), 64), 0.9);
    EXPECT_EQ(readFrameHeaders(path("long.mp3")).size(),
              static_cast<std::size_t>((frames + 1152 * 3) / 1152));
}

TEST_F(TempDirTest, ExistingOutputIsReplaced) {
    const std::string wav = path("in.wav");
    writeWav(wav, 1, 44100, 1.0);
    std::ofstream(path("out.mp3")) << std::string(100000, 'x');
    ASSERT_EQ(runZembrel(m_dir, {wav, path("out.mp3")}).exitCode, 0);
    EXPECT_NO_THROW(readFrameHeaders(path("out.mp3")));
    EXPECT_LT(fs::file_size(path("out.mp3")), 100000u);
}

// The MP3 keeps the mode of the file it replaces only when that is the user's
// own, less set-user-ID and the like; over another user's file it gets the
// usual mode, so another user's 0777 does not make it writable for anyone.
TEST_F(TempDirTest, ReplacedOutputKeepsOnlyItsOwnersSafeMode) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to make another user's file";
    const std::string wav = path("in.wav");
    writeWav(wav, 1, 44100, 0.2);
    const struct {
        uid_t owner;
        mode_t before;
        mode_t after;
    } cases[] = {{0, 0640, 0640}, {0, 04755, 0755}, {65534, 0777, 0644}};
    const mode_t mask = umask(022);
    for (const auto& c : cases) {
        std::ofstream(path("out.mp3")) << "old";
        ASSERT_EQ(chown(path("out.mp3").c_str(), c.owner, c.owner), 0);
        ASSERT_EQ(chmod(path("out.mp3").c_str(), c.before), 0);
        ASSERT_EQ(runZembrel(m_dir, {wav, path("out.mp3")}).exitCode, 0);
        struct stat st {};
        ASSERT_EQ(stat(path("out.mp3").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << std::oct << c.before;
        EXPECT_EQ(st.st_uid, 0u);
        fs::remove(path("out.mp3"));
    }
    umask(mask);
}

TEST_F(TempDirTest, RelativeOutputGoesToTheCurrentFolder) {
    // As the window's "Error" save folder gives: a bare name, written where the encoder runs.
    const std::string wav = path("in.wav");
    writeWav(wav, 1, 44100, 0.5);
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(m_dir.c_str()) != 0) _exit(126);
        const int devnull = open("/dev/null", O_WRONLY);
        dup2(devnull, STDERR_FILENO);
        execl(kZembrel.c_str(), kZembrel.c_str(), wav.c_str(), "ErrorTrack 01.mp3", nullptr);
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NO_THROW(readFrameHeaders(path("ErrorTrack 01.mp3")));
}

// --- Priority ---------------------------------------------------------------

TEST_F(TempDirTest, HighPriorityEncodesWhetherGrantedOrRefused) {
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 1.0);
    // Granted as root; an ordinary user may not lower the nice value, so is refused.
    const RunResult granted = runZembrel(m_dir, {"-z", wav, path("a.mp3")});
    EXPECT_EQ(granted.exitCode, 0) << granted.err;
    EXPECT_EQ(granted.err, "");
    EXPECT_NO_THROW(readFrameHeaders(path("a.mp3")));
    if (geteuid() != 0) return;
    // The build may sit where only root can reach (a clone under /root): the
    // other user runs a copy of the encoder from the test's own folder.
    for (fs::path up = m_dir.parent_path(); !up.empty(); up = up.parent_path()) {
        if ((fs::status(up).permissions() & fs::perms::others_exec) == fs::perms::none)
            GTEST_SKIP() << "user nobody cannot reach " << m_dir << ": " << up
                         << " is closed to other users";
        if (up == up.root_path()) break;
    }
    fs::permissions(m_dir, fs::perms::all);
    const fs::path copy = m_dir / "zembrel.exe";
    fs::copy_file(kZembrel, copy);
    fs::permissions(copy, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                              fs::perms::others_read | fs::perms::others_exec);
    RunSetup asNobody;
    asNobody.dropToUid = 65534;
    asNobody.program = copy.string();
    const RunResult refused = runZembrel(m_dir, {"-z", wav, path("b.mp3")}, asNobody);
    EXPECT_EQ(refused.exitCode, 0) << refused.err;
    EXPECT_EQ(refused.err, "");
    EXPECT_NO_THROW(readFrameHeaders(path("b.mp3")));
}

// --- Help and progress --------------------------------------------------------

TEST_F(TempDirTest, HelpPrintsUsage) {
    const RunResult r = runZembrel(m_dir, {"-h"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_NE(r.out.find("usage: zembrel"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

TEST_F(TempDirTest, ProgressOnATerminal) {
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 20.0);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        execl(kZembrel.c_str(), kZembrel.c_str(), wav.c_str(), path("out.mp3").c_str(), nullptr);
        _exit(127);
    }
    std::string seen;
    char buffer[256];
    for (;;) {
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0) {
            seen.append(buffer, static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            break;  // EIO once the child has closed the terminal
        }
    }
    close(master);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
    EXPECT_NE(seen.find('\r'), std::string::npos) << seen;
    EXPECT_NE(seen.find("100% "), std::string::npos) << seen;
    EXPECT_NE(seen.find("x"), std::string::npos) << seen;
    EXPECT_EQ(seen.back(), '\n') << "the line is ended when done";
}

// A caller asks for progress lines by the option or the environment: frames
// done of the input's frames, growing, from 0 to the whole file; the note of a
// changed rate still comes as a note, and nothing else is on stderr.
TEST_F(TempDirTest, ProgressLinesForACaller) {
    const std::string wav = path("in.wav");
    const std::int64_t frames = writeWav(wav, 1, 8000, 20.0);
    RunSetup byEnvironment;
    byEnvironment.seams = {{"ZEMBREL_PROGRESS", "1"}};
    const std::vector<std::pair<std::vector<std::string>, RunSetup>> asks = {
        {{"--progress", "-b", "192", wav, path("out.mp3")}, {}},
        {{"-b", "192", wav, path("out.mp3")}, byEnvironment}};
    for (const auto& [args, setup] : asks) {
        SCOPED_TRACE(args.front());
        const RunResult r = runZembrel(m_dir, args, setup);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.err);
        std::vector<std::int64_t> done;
        int notes = 0;
        for (std::string line; std::getline(lines, line);) {
            long long d = -1;
            long long t = -1;
            char end = 0;
            if (std::sscanf(line.c_str(), "progress: %lld/%lld%c", &d, &t, &end) == 2) {
                EXPECT_EQ(t, frames) << line;
                done.push_back(d);
            } else {
                EXPECT_EQ(line.rfind("note: " + wav + ": 192 kbit/s is not possible at 8000 Hz", 0),
                          0u)
                    << line;
                ++notes;
            }
        }
        EXPECT_EQ(notes, 1) << r.err;
        ASSERT_GE(done.size(), 2u) << r.err;
        EXPECT_EQ(done.front(), 0);
        EXPECT_EQ(done.back(), frames);
        EXPECT_TRUE(std::is_sorted(done.begin(), done.end())) << r.err;
    }
    // Any other value of the variable asks for nothing.
    RunSetup otherValue;
    otherValue.seams = {{"ZEMBREL_PROGRESS", "yes"}};
    const RunResult r = runZembrel(m_dir, {"-b", "64", wav, path("out.mp3")}, otherValue);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err.find("progress:"), std::string::npos) << r.err;
}

// --- Hand-made WAV files ----------------------------------------------------------

std::string le32(std::uint32_t v) {
    std::string b(4, '\0');
    for (int i = 0; i < 4; ++i) b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return b;
}

std::string le16(unsigned v) { return le32(v).substr(0, 2); }

// A chunk: id, the length of `body` (or `declared`), body, pad byte.
std::string chunk(const char* id, const std::string& body, std::int64_t declared = -1) {
    const auto size = static_cast<std::uint32_t>(declared >= 0 ? declared : body.size());
    return std::string(id, 4) + le32(size) + body + (body.size() % 2 ? std::string(1, '\0') : "");
}

std::string riffWave(const std::string& chunks, std::int64_t declared = -1) {
    return "RIFF" + le32(static_cast<std::uint32_t>(declared >= 0 ? declared : chunks.size() + 4)) +
           "WAVE" + chunks;
}

std::string fmtChunk(int channels, int rate, bool isFloat) {
    const unsigned bytes = isFloat ? 4 : 2;
    const auto ch = static_cast<unsigned>(channels);
    return chunk("fmt ", le16(isFloat ? 3 : 1) + le16(ch) + le32(static_cast<std::uint32_t>(rate)) +
                             le32(static_cast<std::uint32_t>(rate) * ch * bytes) +
                             le16(ch * bytes) + le16(bytes * 8));
}

// `frames` frames of the test tone as 16-bit samples.
std::string pcm16(int channels, int rate, std::int64_t frames) {
    std::string out;
    for (float v : toneSamples(channels, rate, frames)) {
        out +=
            le16(static_cast<unsigned>(static_cast<std::int16_t>(std::lround(v * 32767))) & 0xFFFF);
    }
    return out;
}

std::string floats(const std::vector<float>& samples) {
    std::string out(samples.size() * 4, '\0');
    std::memcpy(out.data(), samples.data(), out.size());
    return out;
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// A WAV of the test tone in a libsndfile format (RIFX, RF64) that writeWav does not make.
void writeWavAs(const std::string& path, int sfFormat, int channels, int rate, double seconds) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = rate;
    info.format = sfFormat;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    if (f == nullptr) throw std::runtime_error(path + ": " + sf_strerror(nullptr));
    const auto frames = static_cast<sf_count_t>(seconds * rate);
    const std::vector<float> tone = toneSamples(channels, rate, frames);
    sf_writef_float(f, tone.data(), frames);
    sf_close(f);
}

// A LIST chunk of INFO entries, one of them declaring `entrySize` bytes.
std::string listInfo(std::uint32_t entrySize) {
    return chunk("LIST", "INFO" + std::string("\x01\0\0\0", 4) + le32(entrySize) + "abcd");
}

// A LIST chunk whose one entry runs `overrun` bytes past its end.
std::string listEntryPastItsEnd(std::uint32_t overrun) {
    return chunk("LIST", "INFO" + std::string("INAM") + le32(4 + overrun) + "abcd");
}

constexpr int kToneRate = 44100;
constexpr std::int64_t kToneFrames = kToneRate / 2;

// The test tone, stereo 44.1 kHz float, with `bad` written over samples from `at`.
std::string floatWavWith(const std::vector<float>& bad, std::size_t at = 1000) {
    std::vector<float> tone = toneSamples(2, kToneRate, kToneFrames);
    std::copy(bad.begin(), bad.end(), tone.begin() + static_cast<std::ptrdiff_t>(at));
    return riffWave(fmtChunk(2, kToneRate, true) + chunk("data", floats(tone)));
}

// --- Refusals -------------------------------------------------------------------

struct BadCase {
    const char* name;
    // Prepares files in the folder and returns the arguments.
    std::function<std::vector<std::string>(const fs::path&)> prepare;
    int exitCode;
    const char* mentions;  // a name the message must contain; "@out" the output path
};

std::string inDir(const fs::path& d, const char* n) { return (d / n).string(); }

std::vector<std::string> goodWavThen(const fs::path& d, std::vector<std::string> args,
                                     int rate = 44100, int channels = 2) {
    writeWav(inDir(d, "in.wav"), channels, rate, 0.5);
    for (auto& a : args) {
        if (a == "@in") a = inDir(d, "in.wav");
        if (a == "@out") a = inDir(d, "out.mp3");
    }
    return args;
}

void cutFile(const std::string& p, std::uintmax_t keep) { fs::resize_file(p, keep); }

class Refuse : public TempDirTest, public testing::WithParamInterface<BadCase> {};

TEST_P(Refuse, FailsClearlyAndLeavesNoFile) {
    const BadCase& c = GetParam();
    const std::vector<std::string> args = c.prepare(m_dir);
    const std::vector<std::string> before = listing(m_dir);
    const RunResult r = runZembrel(m_dir, args);
    EXPECT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
    EXPECT_EQ(r.err.rfind("zembrel: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(listing(m_dir), before) << "no output file, no temporary file";

    // Once more over an earlier output, which must stay as it was.
    const std::string out = path("out.mp3");
    if (c.exitCode == 1 && args.back() == out && !fs::exists(out)) {
        writeBytes(out, "earlier");
        const std::vector<std::string> withTarget = listing(m_dir);
        EXPECT_EQ(runZembrel(m_dir, args).exitCode, 1);
        EXPECT_EQ(readText(out), "earlier");
        EXPECT_EQ(listing(m_dir), withTarget);
    }
}

// Writes `bytes` as in.wav and gives the arguments to encode it to out.mp3.
std::function<std::vector<std::string>(const fs::path&)> madeWav(std::string bytes) {
    return [bytes](const fs::path& d) {
        writeBytes(inDir(d, "in.wav"), bytes);
        return std::vector<std::string>{inDir(d, "in.wav"), inDir(d, "out.mp3")};
    };
}

const std::string kFmt = fmtChunk(2, kToneRate, false);
const std::string kData = chunk("data", pcm16(2, kToneRate, 4410));

INSTANTIATE_TEST_SUITE_P(
    Cases, Refuse,
    testing::Values(
        BadCase{"BitrateText",
                [](auto d) {
                    return goodWavThen(d, {"-b", "abc", "@in", "@out"});
                },
                2, "-b abc"},
        BadCase{"BitrateTooHigh",
                [](auto d) {
                    return goodWavThen(d, {"-b", "999", "@in", "@out"});
                },
                2, "-b 999"},
        BadCase{"BitrateBetweenSteps",
                [](auto d) {
                    return goodWavThen(d, {"-b", "33", "@in", "@out"});
                },
                2, "-b 33"},
        BadCase{"QualityOutOfRange",
                [](auto d) {
                    return goodWavThen(d, {"-V", "12", "@in", "@out"});
                },
                2, "-V 12: the quality must be a whole number from 0 (best) to 9"},
        BadCase{"AverageZero",
                [](auto d) {
                    return goodWavThen(d, {"--abr", "0", "@in", "@out"});
                },
                2, "--abr 0: the average bitrate must be a whole number from 8 to 320"},
        BadCase{"VariableWithConstant",
                [](auto d) {
                    return goodWavThen(d, {"-b", "160", "-V", "2", "@in", "@out"});
                },
                2, "-V 2: cannot be used with -b"},
        BadCase{"UnknownOption",
                [](auto d) {
                    return goodWavThen(d, {"-q", "@in", "@out"});
                },
                2, "-q"},
        BadCase{"MissingValue",
                [](auto d) {
                    return goodWavThen(d, {"@in", "@out", "-b"});
                },
                2, "-b"},
        BadCase{"MissingOutputPath",
                [](auto d) {
                    return goodWavThen(d, {"-b", "128", "@in"});
                },
                2, "in.wav"},
        BadCase{"MissingInput",
                [](auto d) {
                    return std::vector<std::string>{inDir(d, "none.wav"), inDir(d, "out.mp3")};
                },
                1, "none.wav"},
        BadCase{"InputIsAFolder",
                [](auto d) {
                    fs::create_directory(d / "dir.wav");
                    return std::vector<std::string>{inDir(d, "dir.wav"), inDir(d, "out.mp3")};
                },
                1, "dir.wav"},
        BadCase{"NotAWav",
                [](auto d) {
                    std::ofstream(d / "text.wav") << "just some text, not audio at all\n";
                    return std::vector<std::string>{inDir(d, "text.wav"), inDir(d, "out.mp3")};
                },
                1, "text.wav"},
        BadCase{"TruncatedWav",
                [](auto d) {
                    auto args = goodWavThen(d, {"@in", "@out"});
                    cutFile(args[0], fs::file_size(args[0]) / 2);
                    return args;
                },
                1, "in.wav: truncated"},
        BadCase{"TruncatedInsideAFrame",
                [](auto d) {
                    auto args = goodWavThen(d, {"@in", "@out"});
                    cutFile(args[0], fs::file_size(args[0]) - 1);
                    return args;
                },
                1, "in.wav: truncated"},
        BadCase{"TruncatedRifx",
                [](auto d) {
                    writeWavAs(inDir(d, "in.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG,
                               2, 44100, 0.5);
                    cutFile(inDir(d, "in.wav"), fs::file_size(inDir(d, "in.wav")) / 2);
                    return std::vector<std::string>{inDir(d, "in.wav"), inDir(d, "out.mp3")};
                },
                1, "in.wav: truncated"},
        BadCase{"TruncatedRf64",
                [](auto d) {
                    writeWavAs(inDir(d, "in.wav"), SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 2, 44100,
                               0.5);
                    cutFile(inDir(d, "in.wav"), fs::file_size(inDir(d, "in.wav")) / 2);
                    return std::vector<std::string>{inDir(d, "in.wav"), inDir(d, "out.mp3")};
                },
                1, "in.wav: truncated"},
        // Before the audio, a chunk past the end of the file hides where the audio is.
        BadCase{"ChunkPastTheEnd",
                madeWav(riffWave(kFmt + chunk("junk", "abcd", 0x7FFFFFF0) + kData)), 1,
                "'junk' chunk at byte 36 runs past the end of the file"},
        BadCase{"NoDataChunk", madeWav(riffWave(kFmt)), 1, "no audio data"},
        BadCase{"EmptyDataChunk", madeWav(riffWave(kFmt + chunk("data", ""))), 1, "no audio data"},
        BadCase{"EmptyDataChunkBeforeMetadata",
                madeWav(riffWave(kFmt + chunk("data", "") +
                                 chunk("LIST", "INFO" + chunk("INAM", "Take 1")))),
                1, "no audio data"},
        BadCase{"OtherRiffForm", madeWav("RIFF" + le32(8) + "AVI " + "junk"), 1, "not a WAV file"},
        BadCase{"Fifo",
                [](auto d) {
                    if (mkfifo(inDir(d, "fifo.wav").c_str(), 0600) != 0)
                        throw std::runtime_error("mkfifo");
                    return std::vector<std::string>{inDir(d, "fifo.wav"), inDir(d, "out.mp3")};
                },
                1, "fifo.wav: not a regular file"},
        BadCase{"Device",
                [](auto d) {
                    fs::create_symlink("/dev/zero", d / "zero.wav");
                    return std::vector<std::string>{inDir(d, "zero.wav"), inDir(d, "out.mp3")};
                },
                1, "zero.wav: not a regular file"},
        BadCase{"ThreeChannels",
                [](auto d) {
                    return goodWavThen(d, {"@in", "@out"}, 44100, 3);
                },
                1, "3 channels"},
        BadCase{"OutputFolderMissing",
                [](auto d) {
                    return goodWavThen(d, {"@in", inDir(d, "no/such/out.mp3")});
                },
                1, "no/such/out.mp3"},
        BadCase{"OutputFolderIsAFile",
                [](auto d) {
                    std::ofstream(d / "plain") << "x";
                    return goodWavThen(d, {"@in", inDir(d, "plain/out.mp3")});
                },
                1, "plain/out.mp3"},
        BadCase{"OutputIsAFolder",
                [](auto d) {
                    fs::create_directory(d / "out.mp3");
                    return goodWavThen(d, {"@in", "@out"});
                },
                1, "out.mp3"},
        BadCase{"OutputIsTheInput",
                [](auto d) {
                    return goodWavThen(d, {"@in", "@in"});
                },
                1, "in.wav"}),
    [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST_F(TempDirTest, FailedRunLeavesAnExistingOutputAlone) {
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 1.0);
    cutFile(wav, 3000);
    std::ofstream(path("out.mp3")) << "earlier";
    EXPECT_EQ(runZembrel(m_dir, {wav, path("out.mp3")}).exitCode, 1);
    EXPECT_EQ(readText(path("out.mp3")), "earlier");
    EXPECT_FALSE(hasTempFile(m_dir));
}

// --- Damaged files that still hold all their audio --------------------------------

struct MendCase {
    const char* name;
    std::function<void(const std::string& wav)> make;
    const char* notice;  // what stderr must say; empty: nothing (a file read as it is)
    int channels;
    std::int64_t frames;  // at 44.1 kHz
};

class Mend : public TempDirTest, public testing::WithParamInterface<MendCase> {};

TEST_P(Mend, EncodesEveryFrameAndSaysWhat) {
    const MendCase& c = GetParam();
    c.make(path("in.wav"));
    const RunResult r = runZembrel(m_dir, {path("in.wav"), path("out.mp3")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    if (*c.notice == '\0') {
        EXPECT_EQ(r.err, "");
    } else {
        EXPECT_EQ(r.err.rfind("note: " + path("in.wav") + ": ", 0), 0u) << r.err;
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_NE(r.err.find(c.notice), std::string::npos) << r.err;
    }
    EXPECT_EQ(listing(m_dir), (std::vector<std::string>{"in.wav", "out.mp3"}));
    const DecodedMp3 d = decodeMp3(path("out.mp3"));
    EXPECT_EQ(d.sampleRate, kToneRate);
    EXPECT_EQ(d.channels, c.channels);
    EXPECT_NEAR(static_cast<double>(d.frames), static_cast<double>(c.frames), 1152.0);
}

// Writes `bytes` as the WAV.
std::function<void(const std::string&)> writes(std::string bytes) {
    return [bytes](const std::string& w) { writeBytes(w, bytes); };
}

const std::string kToneData = chunk("data", pcm16(2, kToneRate, kToneFrames));

// The tone as 8-bit mono samples.
std::string pcm8(std::int64_t frames) {
    std::string out;
    for (float v : toneSamples(1, kToneRate, frames))
        out += static_cast<char>(static_cast<unsigned char>(std::lround(128 + v * 127)));
    return out;
}

const std::string kFmt8 =
    chunk("fmt ", le16(1) + le16(1) + le32(kToneRate) + le32(kToneRate) + le16(1) + le16(8));

// A chunk of odd length without the pad byte after it.
std::string unpadded(const char* id, const std::string& body) {
    return std::string(id, 4) + le32(static_cast<std::uint32_t>(body.size())) + body;
}

// Offset of the first `id` chunk in `bytes`.
std::size_t chunkAt(const std::string& bytes, const char* id) {
    const std::size_t at = bytes.find(id, 12);
    if (at == std::string::npos) throw std::runtime_error(std::string("no chunk ") + id);
    return at;
}

// The tone as an RF64 file made by the WAV library, whose data chunk gives
// `chunkSize` and whose ds64 chunk `ds64Size` as the audio's size (-1: as written).
std::function<void(const std::string&)> rf64Sizes(std::int64_t chunkSize, std::int64_t ds64Size) {
    return [=](const std::string& w) {
        writeWavAs(w, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, kToneRate, 0.5);
        std::string bytes = readText(w);
        if (chunkSize >= 0)
            bytes.replace(chunkAt(bytes, "data") + 4, 4,
                          le32(static_cast<std::uint32_t>(chunkSize)));
        if (ds64Size >= 0)
            bytes.replace(28, 8, le32(static_cast<std::uint32_t>(ds64Size)) + le32(0));
        writeBytes(w, bytes);
    };
}

// The tone as a plain 16-bit file whose data chunk declares `length`, as a
// recorder that was cut off leaves it.
std::string unsetLength(std::uint32_t length, std::uint32_t riffLength) {
    return "RIFF" + le32(riffLength) + "WAVE" + fmtChunk(2, kToneRate, false) + "data" +
           le32(length) + pcm16(2, kToneRate, kToneFrames);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Mend,
    testing::Values(
        MendCase{"FloatNotANumber",
                 [](const std::string& w) { writeBytes(w, floatWavWith({NAN})); },
                 "1 float sample was", 2, kToneFrames},
        MendCase{"FloatInfinities",
                 [](const std::string& w) {
                     writeBytes(w, floatWavWith({INFINITY, -INFINITY}));
                 },
                 "2 float samples were", 2, kToneFrames},
        // A stretch of huge values fails the MP3 encoder's own checks.
        MendCase{"FloatHuge",
                 [](const std::string& w) {
                     writeBytes(w, floatWavWith(std::vector<float>(4410, 1e7f)));
                 },
                 "4410 float samples were", 2, kToneFrames},
        MendCase{"DataLengthZero", [](const std::string& w) { writeBytes(w, unsetLength(0, 0)); },
                 "never recorded", 2, kToneFrames},
        MendCase{"DataLengthUnset",
                 [](const std::string& w) { writeBytes(w, unsetLength(0xFFFFFFFF, 0xFFFFFFFF)); },
                 "never recorded", 2, kToneFrames},
        MendCase{"Rf64DataLengthUnset",
                 [](const std::string& w) {
                     writeWavAs(w, SF_FORMAT_RF64 | SF_FORMAT_PCM_16, 1, kToneRate, 0.5);
                     // The ds64 chunk's RIFF and data sizes, left at 0.
                     std::fstream f(w, std::ios::in | std::ios::out | std::ios::binary);
                     f.seekp(20);
                     f.write(std::string(16, '\0').data(), 16);
                 },
                 "never recorded", 1, kToneFrames},
        // A pad byte after a chunk of odd length, and one a writer left out: the
        // offset where a chunk fits tells them apart, whatever the bytes there.
        // (Before the data chunk the WAV library itself cannot do without it.)
        MendCase{"OddChunkPaddedBeforeData",
                 [](const std::string& w) {
                     writeBytes(w, riffWave(fmtChunk(2, kToneRate, false) + chunk("junk", "abc") +
                                            chunk("data", pcm16(2, kToneRate, kToneFrames))));
                 },
                 "", 2, kToneFrames},
        // Read at the padded offset, the LIST's id and size look like the chunk
        // "ISTA" ('A' the low byte of its size, 65).
        MendCase{"OddDataUnpaddedBeforeAList",
                 [](const std::string& w) {
                     writeBytes(w, riffWave(kFmt8 + unpadded("data", pcm8(kToneFrames + 1)) +
                                            chunk("LIST", "INFO" + std::string("INAM") + le32(53) +
                                                              std::string(53, 'n'))));
                 },
                 "", 1, kToneFrames + 1},
        // Damaged metadata costs no audio: left out with a note, wherever it stands.
        // (The WAV library loops for ever on the first four inside its open call
        // when it is shown them.)
        MendCase{
            "ListEntryPastItsChunk", writes(riffWave(kFmt + listInfo(0xFFFFFFF4) + kToneData)),
            "runs past the end of the LIST chunk at byte 36; its tags were damaged and left out", 2,
            kToneFrames},
        MendCase{"ListAfterTheAudio", writes(riffWave(kFmt + kToneData + listInfo(0xFFFFFFF8))),
                 "runs past the end of the LIST chunk", 2, kToneFrames},
        MendCase{"ListEntryOneBytePastItsChunk",
                 writes(riffWave(kFmt + kToneData + listEntryPastItsEnd(1))),
                 "runs past the end of the LIST chunk", 2, kToneFrames},
        MendCase{"ListEntryEightBytesPastItsChunk",
                 writes(riffWave(kFmt + kToneData + listEntryPastItsEnd(8))),
                 "runs past the end of the LIST chunk", 2, kToneFrames},
        MendCase{"ListAfterTheAudioPastTheEnd",
                 writes(riffWave(kFmt + kToneData + "LIST" + le32(5000) + "INFO")),
                 "the 'LIST' chunk at byte 88244 runs past the end of the file; its tags were "
                 "damaged and left out",
                 2, kToneFrames},
        MendCase{"BextAfterTheAudioPastTheEnd",
                 writes(riffWave(kFmt + kToneData + "bext" + le32(602) + "Description")),
                 "'bext' chunk at byte 88244 runs past the end of the file; its tags were damaged",
                 2, kToneFrames},
        MendCase{"Id3AfterTheAudioPastTheEnd",
                 writes(riffWave(kFmt + kToneData + "id3 " + le32(4096) + "ID3\x03")),
                 "'id3 ' chunk at byte 88244 runs past the end of the file; its tags were damaged",
                 2, kToneFrames},
        MendCase{"CueAfterTheAudioPastTheEnd",
                 writes(riffWave(kFmt + kToneData + "cue " + le32(4096) + le32(1000))),
                 "'cue ' chunk at byte 88244 runs past the end of the file; it was left out", 2,
                 kToneFrames},
        MendCase{"ManyChunksAfterTheAudio",
                 writes(riffWave(kFmt + kToneData +
                                 [] {
                                     std::string many;
                                     for (int i = 0; i < 100001; ++i) many += "junk" + le32(0);
                                     return many;
                                 }())),
                 "more than 100000 chunks: the walk stopped at byte", 2, kToneFrames},
        // What the WAV library refused in LIST chunks that hold together: it is not shown them.
        MendCase{"ListOfTwentyThousandEntries",
                 writes(riffWave(kFmt +
                                 chunk(
                                     "LIST", "INFO" +
                                                 [] {
                                                     std::string entries;
                                                     for (int i = 0; i < 20000; ++i)
                                                         entries += chunk("ICMT", "a comment");
                                                     return entries;
                                                 }()) +
                                 kToneData)),
                 "", 2, kToneFrames},
        MendCase{
            "InfoEntrySizeNotItsText",
            writes(riffWave(kFmt + chunk("LIST", "INFO" + chunk("INAM", "Take 1", 2)) + kToneData)),
            "", 2, kToneFrames},
        // The two sizes of an RF64 file's audio disagree: the file's length tells.
        MendCase{"Rf64DataChunkShorterThanDs64", rf64Sizes(128, -1), "the ds64 chunk gives 44100",
                 1, kToneFrames},
        MendCase{"Rf64Ds64ShorterThanDataChunk", rf64Sizes(44100, 128),
                 "and the data chunk 44100; encoding the 44100", 1, kToneFrames}),
    [](const testing::TestParamInfo<MendCase>& p) { return std::string(p.param.name); });

// The other containers encode as plainly as RIFF.
TEST_F(TempDirTest, RifxAndRf64AreRead) {
    for (const int format : {SF_FORMAT_WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG,
                             SF_FORMAT_RF64 | SF_FORMAT_PCM_16, SF_FORMAT_RF64 | SF_FORMAT_FLOAT}) {
        SCOPED_TRACE(format);
        writeWavAs(path("in.wav"), format, 2, 48000, 1.0);
        const RunResult r = runZembrel(m_dir, {path("in.wav"), path("out.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(r.err, "");
        const DecodedMp3 d = decodeMp3(path("out.mp3"));
        EXPECT_NEAR(static_cast<double>(d.frames), 48000.0, 1152.0);
        const std::vector<float> ref = channelOf(toneSamples(2, 48000, 48000), 2, 1);
        EXPECT_GT(correlation(ref, channelOf(d.samples, 2, 1), 64), 0.9);
    }
}

// --- Inputs that once crashed or hung the encoder or the WAV library ------------

std::vector<std::string> damagedFixtures() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(ZEMBREL_DAMAGED_DIR)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class Damaged : public TempDirTest, public testing::WithParamInterface<std::string> {};

TEST_P(Damaged, EndsWithinSecondsWithAFailureOrAWholeMp3) {
    const std::string fixture = std::string(ZEMBREL_DAMAGED_DIR) + "/" + GetParam();
    const RunResult r = runZembrel(m_dir, {fixture, path("out.mp3")});
    ASSERT_FALSE(r.timedOut);
    EXPECT_LT(r.seconds, 5.0);
    ASSERT_TRUE(r.exitCode == 0 || r.exitCode == 1)
        << "exit " << r.exitCode << ", signal " << r.signal << ": " << r.err;
    if (r.exitCode == 1) {
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
        EXPECT_TRUE(listing(m_dir).empty());
    } else {
        EXPECT_EQ(listing(m_dir), std::vector<std::string>{"out.mp3"});
        EXPECT_NO_THROW(readFrameHeaders(path("out.mp3")));
        EXPECT_GT(decodeMp3(path("out.mp3"), true, 0).frames, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Damaged, testing::ValuesIn(damagedFixtures()),
                         [](const testing::TestParamInfo<std::string>& p) {
                             std::string name;
                             for (char ch : p.param.substr(0, p.param.rfind('.'))) {
                                 name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
                             }
                             return name;
                         });

// A file size limit (SIGXFSZ) is a failed write with its reason, not a kill.
TEST_F(TempDirTest, FileSizeLimitFailsClearlyAndLeavesNothing) {
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 5.0);
    writeBytes(path("out.mp3"), "earlier");
    RunSetup setup;
    setup.fileSizeLimit = 20000;  // a quarter of the MP3
    const RunResult r = runZembrel(m_dir, {wav, path("out.mp3")}, setup);
    EXPECT_EQ(r.exitCode, 1) << "signal " << r.signal;
    EXPECT_NE(r.err.find("out.mp3: cannot write the MP3 file: File too large"), std::string::npos)
        << r.err;
    EXPECT_EQ(readText(path("out.mp3")), "earlier");
    EXPECT_EQ(listing(m_dir), (std::vector<std::string>{"in.wav", "out.mp3"}));
}

// --- Tags from the WAV's metadata ---------------------------------------------------

// An INFO entry with its terminating NUL, as recorders write it.
std::string infoEntry(const char* id, const std::string& text) {
    return chunk(id, text + std::string(1, '\0'));
}

std::string listOf(const std::string& entries) { return chunk("LIST", "INFO" + entries); }

// A broadcast extension chunk: Description, Originator, OriginatorReference,
// OriginationDate, OriginationTime, then the fields after them, zero.
std::string bextChunk(const std::string& description, const std::string& originator,
                      const std::string& date) {
    const auto field = [](std::string text, std::size_t size) {
        text.resize(size, '\0');
        return text;
    };
    return chunk("bext", field(description, 256) + field(originator, 32) + field("REF-0042", 32) +
                             field(date, 10) + field("05:12:00", 8) + std::string(264, '\0'));
}

// The frames the encoder writes from the metadata (the library adds TSSE, its
// own name), COMM under its id.
std::map<std::string, std::string> tagTexts(const Id3Tag& tag) {
    std::map<std::string, std::string> texts;
    for (const char* id :
         {"TIT2", "TPE1", "TALB", "TYER", "TCON", "TRCK", "TCOP", "TXXX:BWF Originator"}) {
        if (tag.texts.count(id) != 0) texts[id] = tag.texts.at(id);
    }
    if (!tag.commentLanguage.empty()) texts["COMM"] = tag.comment;
    return texts;
}

struct TagCase {
    const char* name;
    const char* file;
    std::string before;  // chunks between fmt and data
    std::string after;   // chunks after data
    std::map<std::string, std::string> expected;
    std::map<std::string, int> encodings;  // of some frames: 0 Latin-1, 1 UTF-16
};

void PrintTo(const TagCase& c, std::ostream* os) { *os << c.name; }

class Tags : public TempDirTest, public testing::WithParamInterface<TagCase> {};

TEST_P(Tags, FollowTheWavsMetadataAndLeaveTheAudioAlone) {
    const TagCase& c = GetParam();
    const std::string wav = path(c.file);
    const std::string mp3 = path("out.mp3");
    writeBytes(wav, riffWave(fmtChunk(2, kToneRate, false) + c.before +
                             chunk("data", pcm16(2, kToneRate, kToneFrames)) + c.after));
    const RunResult r = runZembrel(m_dir, {wav, mp3});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "");

    const Id3Tag tag = readId3v2(mp3);
    EXPECT_EQ(tag.version, 3);
    EXPECT_EQ(tagTexts(tag), c.expected);
    for (const auto& [id, encoding] : c.encodings) EXPECT_EQ(tag.encodings.at(id), encoding) << id;
    EXPECT_FALSE(hasId3v1(mp3));
    // The info tag's frame right after the tag, and the decoder trims to the WAV's length.
    const std::vector<FrameHeader> headers = readFrameHeaders(mp3);
    ASSERT_FALSE(headers.empty());
    EXPECT_EQ(headers.front().offset, tag.size);
    EXPECT_TRUE(headers.front().infoTag);
    EXPECT_EQ(decodeMp3(mp3, true, 0).frames, kToneFrames);
}

const std::string kEAcute700 = [] {
    std::string s;
    for (int i = 0; i < 700; ++i) s += "\xc3\xa9";
    return s;
}();

INSTANTIATE_TEST_SUITE_P(
    Cases, Tags,
    testing::Values(
        TagCase{"InfoAfterTheAudio",
                "in.wav",
                "",
                listOf(infoEntry("INAM", "Morning Take") + infoEntry("IART", "Ann Example") +
                       infoEntry("IPRD", "Field Notes") + infoEntry("ICRD", "2024-05-17") +
                       infoEntry("IGNR", "Ambient") + infoEntry("ICMT", "Line one\r\nLine two") +
                       infoEntry("ITRK", "7") + infoEntry("ICOP", "2024 Ann Example") +
                       infoEntry("ISFT", "Recorder 2.1")),
                {{"TIT2", "Morning Take"},
                 {"TPE1", "Ann Example"},
                 {"TALB", "Field Notes"},
                 {"TYER", "2024"},
                 {"TCON", "Ambient"},
                 {"COMM", "Line one\nLine two"},
                 {"TRCK", "7"},
                 {"TCOP", "2024 Ann Example"}},
                {{"TIT2", 0}}},
        TagCase{"BextOnly",
                "Dawn chorus.wav",
                bextChunk("North meadow, 5 am", "FieldRec 7", "2023-04-02"),
                "",
                {{"TIT2", "Dawn chorus"},
                 {"TXXX:BWF Originator", "FieldRec 7"},
                 {"TYER", "2023"},
                 {"COMM", "North meadow, 5 am"}},
                {}},
        TagCase{"BothInfoWins",
                "both.wav",
                bextChunk("From bext", "bext originator", "2019-01-01") +
                    listOf(infoEntry("IART", "Ann") + infoEntry("ICMT", "From INFO") +
                           infoEntry("ICRD", "2021") + infoEntry("IPRT", "3/12")),
                "",
                {{"TIT2", "both"},
                 {"TPE1", "Ann"},
                 {"TXXX:BWF Originator", "bext originator"},
                 {"TYER", "2021"},
                 {"COMM", "From INFO"},
                 {"TRCK", "3/12"}},
                {}},
        TagCase{"BextFillsWhatInfoLacks",
                "in.wav",
                listOf(infoEntry("INAM", "Gaps")),
                bextChunk("From bext", "Originator", "2020:06:30"),
                {{"TIT2", "Gaps"},
                 {"TXXX:BWF Originator", "Originator"},
                 {"TYER", "2020"},
                 {"COMM", "From bext"}},
                {}},
        // A number outside the ID3v1 list is kept as text; one inside it is its name.
        TagCase{"GenreNumbers",
                "in.wav",
                listOf(infoEntry("IGNR", "200")),
                "",
                {{"TIT2", "in"}, {"TCON", "200"}},
                {}},
        TagCase{"GenreNumberOfTheList",
                "in.wav",
                listOf(infoEntry("IGNR", "17")),
                "",
                {{"TIT2", "in"}, {"TCON", "Rock"}},
                {}},
        TagCase{"OriginatorOutsideLatin1",
                "in.wav",
                bextChunk("", "\xd0\x9c\xd0\xb8\xd1\x80 Records", ""),
                "",
                {{"TIT2", "in"}, {"TXXX:BWF Originator", "\xd0\x9c\xd0\xb8\xd1\x80 Records"}},
                {{"TXXX:BWF Originator", 1}}},
        // A title from a name in any bytes: what cannot be shown as U+FFFD.
        TagCase{"NameWithAByteWindows1252LeavesUndefined",
                "bad\x81name.wav",
                "",
                "",
                {{"TIT2", "bad\xef\xbf\xbdname"}},
                {{"TIT2", 1}}},
        TagCase{"NameWithDel", "bad\x7fname.wav", "", "", {{"TIT2", "bad\xef\xbf\xbdname"}}, {}},
        TagCase{"NameOfBlanks", "   .wav", "", "", {{"TIT2", ".wav"}}, {}},
        TagCase{"NoneTitleFromTheName", "Plain take.WAV", "", "", {{"TIT2", "Plain take"}}, {}},
        TagCase{"Latin1",
                "in.wav",
                listOf(infoEntry("INAM",
                                 "Gr\xfc\xdf"
                                 "e") +
                       infoEntry("IART", "\x93Quoted\x94 Caf\xe9")),
                "",
                {{"TIT2",
                  "Gr\xc3\xbc\xc3\x9f"
                  "e"},
                 {"TPE1", "\xe2\x80\x9cQuoted\xe2\x80\x9d Caf\xc3\xa9"}},
                {{"TIT2", 0}, {"TPE1", 1}}},
        TagCase{"Utf8",
                "in.wav",
                listOf(infoEntry("INAM", "\xd0\x9c\xd0\xb8\xd1\x80") +
                       infoEntry("IART", "\xe6\x97\xa5\xe6\x9c\xac") +
                       infoEntry("IPRD",
                                 "Gr\xc3\xbc\xc3\x9f"
                                 "e") +
                       infoEntry("ICMT", "\xf0\x9f\x8e\xb5 outside the BMP")),
                "",
                {{"TIT2", "\xd0\x9c\xd0\xb8\xd1\x80"},
                 {"TPE1", "\xe6\x97\xa5\xe6\x9c\xac"},
                 {"TALB",
                  "Gr\xc3\xbc\xc3\x9f"
                  "e"},
                 {"COMM", "\xf0\x9f\x8e\xb5 outside the BMP"}},
                {{"TIT2", 1}, {"TPE1", 1}, {"TALB", 0}}},
        // Cut, or left out; never a failure. The short bext holds no whole field.
        TagCase{"BadEntries",
                "in.wav",
                listOf(chunk("INAM", std::string(5000, 'x')) + chunk("IART", "Unterminated") +
                       chunk("IGNR", "\x01\x02\xfe\xff\x10") + chunk("IPRD", kEAcute700) +
                       chunk("ICMT", "") + infoEntry("ICRD", "last spring")) +
                    chunk("bext", "Too short for a whole description"),
                "",
                {{"TIT2", std::string(kMaxTagText, 'x')},
                 {"TPE1", "Unterminated"},
                 {"TALB", kEAcute700.substr(0, kMaxTagText)}},
                {}},
        TagCase{"NameOutsideTheBmp",
                "Song \xf0\x9f\x8e\xb5.wav",
                "",
                "",
                {{"TIT2", "Song \xf0\x9f\x8e\xb5"}},
                {{"TIT2", 1}}}),
    [](const testing::TestParamInfo<TagCase>& p) { return std::string(p.param.name); });

// The tag comes before the stream and changes nothing in it: the bytes after
// it are those of the file --no-tags writes, with or without the info tag.
TEST_F(TempDirTest, TagsOffWritesTheSameStreamWithoutTheTag) {
    writeBytes(path("in.wav"),
               riffWave(fmtChunk(2, kToneRate, false) + listOf(infoEntry("INAM", "Take")) +
                        chunk("data", pcm16(2, kToneRate, kToneFrames))));
    for (const char* bitrate : {"128", "56"}) {
        SCOPED_TRACE(bitrate);
        ASSERT_EQ(runZembrel(m_dir, {"-b", bitrate, path("in.wav"), path("tagged.mp3")}).exitCode,
                  0);
        ASSERT_EQ(runZembrel(m_dir, {"--no-tags", "-b", bitrate, path("in.wav"), path("plain.mp3")})
                      .exitCode,
                  0);
        const Id3Tag tag = readId3v2(path("tagged.mp3"));
        EXPECT_EQ(tagTexts(tag), (std::map<std::string, std::string>{{"TIT2", "Take"}}));
        EXPECT_EQ(readId3v2(path("plain.mp3")).version, 0) << "no tag at all";
        EXPECT_EQ(readText(path("tagged.mp3")).substr(tag.size), readText(path("plain.mp3")));
    }
}

// libsndfile writes LIST/INFO in the other containers' own byte order.
TEST_F(TempDirTest, RifxAndRf64CarryTheirTags) {
    for (const int format :
         {SF_FORMAT_WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, SF_FORMAT_RF64 | SF_FORMAT_PCM_16}) {
        SCOPED_TRACE(format);
        SF_INFO info{};
        info.channels = 1;
        info.samplerate = kToneRate;
        info.format = format;
        SNDFILE* f = sf_open(path("in.wav").c_str(), SFM_WRITE, &info);
        ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
        sf_set_string(f, SF_STR_TITLE, "Big end");
        sf_set_string(f, SF_STR_ARTIST, "Ann");
        const std::vector<float> tone = toneSamples(1, kToneRate, kToneFrames);
        sf_writef_float(f, tone.data(), kToneFrames);
        sf_close(f);
        const RunResult r = runZembrel(m_dir, {path("in.wav"), path("out.mp3")});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const Id3Tag tag = readId3v2(path("out.mp3"));
        EXPECT_EQ(tagTexts(tag),
                  (std::map<std::string, std::string>{{"TIT2", "Big end"}, {"TPE1", "Ann"}}));
        EXPECT_EQ(decodeMp3(path("out.mp3"), true, 0).frames, kToneFrames);
    }
}

// --- Interrupted runs -------------------------------------------------------------

class Interrupt : public testing::TestWithParam<int> {
protected:
    static void SetUpTestSuite() {
        s_dir = makeTempDir();
        // Long enough and slow enough (thorough analysis) to be caught mid-way.
        writeWav((s_dir / "long.wav").string(), 2, 44100, 120.0);
    }
    static void TearDownTestSuite() { fs::remove_all(s_dir); }
    static fs::path s_dir;
};
fs::path Interrupt::s_dir;

TEST_P(Interrupt, LeavesNothingInTheTargetFolder) {
    const int sig = GetParam();
    const fs::path out = s_dir / ("out-" + std::to_string(sig));
    fs::create_directory(out);
    RunSetup setup;
    setup.whileRunning = [&](pid_t pid, const fs::path&) {
        // Wait for encoded data to reach the output file, then strike.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (openFileSizeIn(out.string(), pid) == 0 &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, sig);
    };
    const RunResult r = runZembrel(
        out, {"-p", "2", (s_dir / "long.wav").string(), (out / "x.mp3").string()}, setup);
    EXPECT_EQ(r.signal, sig) << "exit " << r.exitCode << ": " << r.err;
    // Neither the target nor a partial file: the output has no name until it is whole.
    EXPECT_TRUE(listing(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Signals, Interrupt,
                         testing::Values(SIGTERM, SIGINT, SIGHUP, SIGQUIT, SIGABRT, SIGKILL),
                         [](const testing::TestParamInfo<int>& p) {
                             return std::string(sigabbrev_np(p.param));
                         });

// A signal ignored when the encoder starts (nohup, a shell's background job)
// stays ignored for SIGHUP, SIGINT and SIGQUIT; SIGTERM still ends the run and
// its clean-up.
struct IgnoredCase {
    int signal;
    bool keptIgnored;
};

class IgnoredAtStart : public TempDirTest, public testing::WithParamInterface<IgnoredCase> {};

TEST_P(IgnoredAtStart, StaysIgnoredOrStillCleansUp) {
    const IgnoredCase& c = GetParam();
    const std::string wav = path("in.wav");
    const std::int64_t frames = writeWav(wav, 2, 44100, 20.0);
    const fs::path out = m_dir / "out";
    fs::create_directory(out);
    RunSetup setup;
    setup.ignoredSignal = c.signal;
    setup.whileRunning = [&](pid_t pid, const fs::path&) {
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (openFileSizeIn(out.string(), pid) == 0 &&
               std::chrono::steady_clock::now() < giveUp) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        kill(pid, c.signal);
    };
    const RunResult r = runZembrel(out, {"-p", "2", wav, (out / "x.mp3").string()}, setup);
    if (c.keptIgnored) {
        ASSERT_EQ(r.exitCode, 0) << "signal " << r.signal << ": " << r.err;
        EXPECT_NEAR(static_cast<double>(decodeMp3((out / "x.mp3").string()).frames),
                    static_cast<double>(frames), 1152.0);
    } else {
        EXPECT_EQ(r.signal, c.signal) << "exit " << r.exitCode << ": " << r.err;
        EXPECT_TRUE(listing(out).empty());
    }
}

INSTANTIATE_TEST_SUITE_P(Signals, IgnoredAtStart,
                         testing::Values(IgnoredCase{SIGHUP, true}, IgnoredCase{SIGINT, true},
                                         IgnoredCase{SIGQUIT, true}, IgnoredCase{SIGTERM, false}),
                         [](const testing::TestParamInfo<IgnoredCase>& p) {
                             return std::string(sigabbrev_np(p.param.signal));
                         });

// --- The target ---------------------------------------------------------------

// What the target is told before any audio is read: a name the file system
// cannot hold, or a target that is no regular file, which a rename would
// replace with one (a device, FIFO or socket, or a link to one).
struct TargetCase {
    const char* name;
    // Makes the target in the folder and returns its path.
    std::function<std::string(const fs::path&)> make;
    const char* mentions;
};

class RefuseTarget : public TempDirTest, public testing::WithParamInterface<TargetCase> {};

TEST_P(RefuseTarget, BeforeReadingAnyAudioAndLeavesItAsItWas) {
    const TargetCase& c = GetParam();
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 1.0);
    const std::string target = c.make(m_dir);
    const auto typeOf = [](const std::string& p) {
        struct stat st {};
        return lstat(p.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & S_IFMT) : -1;
    };
    const int typeBefore = typeOf(target);
    const std::vector<std::string> before = listing(m_dir);
    const std::string log = path("sync.log");
    const RunResult r = runZembrel(m_dir, {wav, target}, withSeams({{kSyncLogVariable, log}}));
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find(c.mentions), std::string::npos) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << "one line: " << r.err;
    EXPECT_EQ(readSyncLog(log), std::vector<std::string>{}) << "no audio read, nothing written";
    fs::remove(log);
    EXPECT_EQ(typeOf(target), typeBefore);
    EXPECT_EQ(listing(m_dir), before);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefuseTarget,
    testing::Values(TargetCase{"NameTooLong",
                               [](const fs::path& d) {
                                   return (d / (std::string(252, 'n') + ".mp3")).string();
                               },
                               "File name too long"},
                    TargetCase{"Fifo",
                               [](const fs::path& d) {
                                   if (mkfifo((d / "fifo.mp3").c_str(), 0600) != 0)
                                       throw std::runtime_error("mkfifo");
                                   return (d / "fifo.mp3").string();
                               },
                               "fifo.mp3: cannot write the MP3 file: it is not a regular file"},
                    TargetCase{"LinkToADevice",
                               [](const fs::path& d) {
                                   fs::create_symlink("/dev/null", d / "null.mp3");
                                   return (d / "null.mp3").string();
                               },
                               "null.mp3: cannot write the MP3 file: it is not a regular file"},
                    TargetCase{"Socket",
                               [](const fs::path& d) {
                                   const std::string p = (d / "socket.mp3").string();
                                   const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
                                   sockaddr_un addr{};
                                   addr.sun_family = AF_UNIX;
                                   std::strncpy(addr.sun_path, p.c_str(), sizeof addr.sun_path - 1);
                                   if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) !=
                                       0)
                                       throw std::runtime_error("bind");
                                   close(fd);
                                   return p;
                               },
                               "socket.mp3: cannot write the MP3 file: it is not a regular file"},
                    // A device node of its own, in the test's folder, where root may make one.
                    TargetCase{"DeviceAsRoot",
                               [](const fs::path& d) {
                                   const std::string p = (d / "device.mp3").string();
                                   if (geteuid() != 0 ||
                                       mknod(p.c_str(), S_IFCHR | 0600, makedev(1, 3)) != 0)
                                       mkfifo(p.c_str(), 0600);  // not root: a FIFO stands in
                                   return p;
                               },
                               "device.mp3: cannot write the MP3 file: it is not a regular file"}),
    [](const testing::TestParamInfo<TargetCase>& p) { return std::string(p.param.name); });

// The longest name the file system holds is written.
TEST_F(TempDirTest, NameOfTheLongestLengthIsWritten) {
    const std::string wav = path("in.wav");
    writeWav(wav, 1, 44100, 0.5);
    const std::string target = path(std::string(251, 'n') + ".mp3");
    const RunResult r = runZembrel(m_dir, {wav, target});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NO_THROW(readFrameHeaders(target));
}

// --- Files that killed runs left -------------------------------------------------

// Waits until process `pid` has encoded data in a file in `folder`.
void waitForOutput(const fs::path& folder, pid_t pid) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (openFileSizeIn(folder.string(), pid) == 0 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// A run killed outright on a file system without unnamed files leaves its
// hidden temporary file; the next run in that folder removes it, and only
// files of that kind: named so, of this user, regular, not in use by a run
// (even one stopped for long), and untouched for longer than a running
// encoder leaves its own.
TEST_F(TempDirTest, LeftoversOfKilledRunsAreRemovedByTheNextRun) {
    const std::string longWav = path("long.wav");
    writeWav(longWav, 2, 44100, 20.0);
    const std::string wav = path("in.wav");
    writeWav(wav, 1, 44100, 0.5);
    const fs::path out = m_dir / "out";
    const fs::path capture = m_dir / "capture";
    fs::create_directory(out);
    fs::create_directory(capture);
    const auto age = [](const fs::path& p) {
        const std::time_t hourAgo = time(nullptr) - 3600;
        const timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
        utimensat(AT_FDCWD, p.c_str(), times, AT_SYMLINK_NOFOLLOW);
    };
    const auto make = [&](const std::string& name) {
        writeBytes((out / name).string(), "partial");
        return out / name;
    };

    RunSetup killed = withSeams({{"CARROWICK_NO_TMPFILE", "1"}});
    killed.whileRunning = [&](pid_t pid, const fs::path&) {
        waitForOutput(out, pid);
        kill(pid, SIGKILL);
    };
    ASSERT_EQ(runZembrel(capture, {"-p", "2", longWav, (out / "x.mp3").string()}, killed).signal,
              SIGKILL);
    const std::vector<std::string> left = listing(out);
    ASSERT_EQ(left.size(), 1u);
    ASSERT_TRUE(hasTempFile(out));
    age(out / left[0]);

    age(make(".zembrel-old123"));  // removed like the real one
    make(".zembrel-new123");       // fresh: a run may be writing it
    age(make(".zembrel-abc12"));   // not names zembrel makes
    age(make(".zembrel-abcdef.mp3"));
    age(make("zembrel-abcdef"));
    fs::create_directory(out / ".zembrel-dir123");
    age(out / ".zembrel-dir123");
    fs::create_symlink(out / "zembrel-abcdef", out / ".zembrel-lnk123");
    age(out / ".zembrel-lnk123");
    std::vector<std::string> kept = {".zembrel-abc12",  ".zembrel-abcdef.mp3", ".zembrel-dir123",
                                     ".zembrel-lnk123", ".zembrel-new123",     "zembrel-abcdef"};
    if (geteuid() == 0) {
        const fs::path others = make(".zembrel-oth123");  // another user's
        ASSERT_EQ(lchown(others.c_str(), 65534, 65534), 0);
        age(others);
        kept.push_back(".zembrel-oth123");
    }

    // A run stopped (as by Ctrl+Z) for longer than that holds on to its file.
    const std::vector<std::string> beforeStopped = listing(out);
    RunSetup stopped = withSeams({{"CARROWICK_NO_TMPFILE", "1"}});
    std::vector<std::string> afterNextRun;
    RunResult next;
    stopped.whileRunning = [&](pid_t pid, const fs::path&) {
        waitForOutput(out, pid);
        kill(pid, SIGSTOP);
        for (const auto& name : listing(out)) {
            if (std::find(beforeStopped.begin(), beforeStopped.end(), name) == beforeStopped.end())
                age(out / name);  // its own file, untouched for an hour as far as anyone sees
        }
        next = runZembrel(out, {wav, (out / "y.mp3").string()});
        afterNextRun = listing(out);
        kill(pid, SIGCONT);
    };
    const RunResult stoppedRun =
        runZembrel(capture, {"-p", "2", longWav, (out / "s.mp3").string()}, stopped);
    ASSERT_EQ(next.exitCode, 0) << next.err;
    EXPECT_EQ(stoppedRun.exitCode, 0) << "signal " << stoppedRun.signal << ": " << stoppedRun.err;

    // What the next run left: the kept ones, its own MP3 and the stopped run's file.
    std::vector<std::string> stoppedTemp;
    for (const auto& name : afterNextRun) {
        if (name != "y.mp3" && std::find(kept.begin(), kept.end(), name) == kept.end())
            stoppedTemp.push_back(name);
    }
    ASSERT_EQ(stoppedTemp.size(), 1u) << "the stopped run's file only";
    EXPECT_EQ(std::find(beforeStopped.begin(), beforeStopped.end(), stoppedTemp[0]),
              beforeStopped.end());
    kept.push_back("s.mp3");
    kept.push_back("y.mp3");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(listing(out), kept);
}

// --- Flushes to disk -------------------------------------------------------------

// The MP3 reaches the disk before it takes the target's name, and the folder
// after, so that a power cut leaves the old file or the whole new one: with
// an unnamed file (linked in, or linked under a temporary name and renamed
// over an existing target) and with a named temporary file.
struct SyncCase {
    const char* name;
    bool unnamed;
    bool targetExists;
    std::vector<std::string> log;  // ".zembrel-*" for the temporary name
};

class Flush : public TempDirTest, public testing::WithParamInterface<SyncCase> {};

TEST_P(Flush, FileBeforeItsNameAndTheFolderAfter) {
    const SyncCase& c = GetParam();
    const fs::path out = m_dir / "out";
    fs::create_directory(out);
    const std::string wav = path("in.wav");
    writeWav(wav, 1, 44100, 0.5);
    if (c.targetExists) writeBytes((out / "x.mp3").string(), "earlier");
    const std::string log = path("sync.log");
    std::vector<std::pair<std::string, std::string>> variables = {{kSyncLogVariable, log}};
    if (!c.unnamed) variables.emplace_back("CARROWICK_NO_TMPFILE", "1");
    const RunResult r = runZembrel(m_dir, {wav, (out / "x.mp3").string()}, withSeams(variables));
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::vector<std::string> lines = readSyncLog(log, {"fsync", "fdatasync", "link", "rename"});
    for (std::string& line : lines) {
        const std::size_t at = line.find(" .zembrel-");
        if (at != std::string::npos) line = line.substr(0, at) + " .zembrel-*";
    }
    EXPECT_EQ(lines, c.log);
    EXPECT_NO_THROW(readFrameHeaders((out / "x.mp3").string()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Flush,
    testing::Values(
        SyncCase{"UnnamedNewTarget", true, false, {"fsync file", "link x.mp3", "fsync folder out"}},
        SyncCase{"UnnamedOverATarget",
                 true,
                 true,
                 {"fsync file", "link .zembrel-*", "rename x.mp3", "fsync folder out"}},
        SyncCase{
            "NamedNewTarget", false, false, {"fsync file", "rename x.mp3", "fsync folder out"}},
        SyncCase{
            "NamedOverATarget", false, true, {"fsync file", "rename x.mp3", "fsync folder out"}}),
    [](const testing::TestParamInfo<SyncCase>& p) { return std::string(p.param.name); });

// --- The watchdog ------------------------------------------------------------------

// The shipped encoder has its watchdog on: a WAV library caught in a loop in
// its open call or in a read ends the run within seconds with the reason, and
// leaves no file (the named temporary file too).
struct StallCase {
    const char* where;  // the call that stalls
    bool unnamed;
};

class Stall : public TempDirTest, public testing::WithParamInterface<StallCase> {};

TEST_P(Stall, EndsTheRunWithTheReasonAndLeavesNothing) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "the thread checker holds the watchdog's signal back";
#endif
    const StallCase& c = GetParam();
    const std::string wav = path("in.wav");
    writeWav(wav, 2, 44100, 1.0);
    const fs::path out = m_dir / "out";
    fs::create_directory(out);
    std::vector<std::pair<std::string, std::string>> variables = {{"CARROWICK_STALL", c.where}};
    if (!c.unnamed) variables.emplace_back("CARROWICK_NO_TMPFILE", "1");
    const RunResult r = runZembrel(m_dir, {wav, (out / "x.mp3").string()}, withSeams(variables));
    ASSERT_FALSE(r.timedOut);
    EXPECT_EQ(r.exitCode, 1) << "signal " << r.signal << ": " << r.err;
    EXPECT_EQ(r.err, "zembrel: " + wav +
                         ": the WAV reader stopped responding on this file, which is probably "
                         "damaged or on a disk or share that stopped answering\n");
    EXPECT_TRUE(listing(out).empty());
}

INSTANTIATE_TEST_SUITE_P(Calls, Stall,
                         testing::Values(StallCase{"open", true}, StallCase{"read", true},
                                         StallCase{"read", false}),
                         [](const testing::TestParamInfo<StallCase>& p) {
                             return std::string(p.param.where) +
                                    (p.param.unnamed ? "Unnamed" : "Named");
                         });

}  // namespace
