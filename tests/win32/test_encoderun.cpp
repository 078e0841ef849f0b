// SPDX-License-Identifier: GPL-3.0-or-later
// Encode as the window does it, without the window, on Windows itself: the
// registry store (a throw-away key in place of HKEY_CURRENT_USER), the checks
// before a run, the run over the Windows platform with the real zembrel.exe
// copied into an encoder folder whose name the command interpreter would
// mangle, the report file under %LOCALAPPDATA% following the run, three files
// at once and one damaged WAV among the good ones. Each MP3's frames must run
// to its end, and its info tag must give the WAV's length.
//
// With CARROWICK_RUN_KEEP naming a folder that does not exist yet, the run is
// made there and left behind, so that the Linux build's test can decode the
// MP3 files with a real decoder.

#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "base/widetext.h"
#include "encoding/batchrun.h"
#include "encoding/runchecks.h"
#include "encoding/runreport.h"
#include "encoding/shutdownrequest.h"
#include "platform/win32/handlewatch.h"
#include "platform/win32/win32batchplatform.h"
#include "platform/win32/win32runreportfile.h"
#include "settings/settingsvalues.h"
#include "tests/encoding/batchtestsupport.h"
#include "tests/settings/storefixture.h"
#include "tests/support/mp3frames.h"
#include "tests/support/tonewav.h"

namespace fs = std::filesystem;
namespace ts = carrowick::testsupport;
using carrowick::FileOutcome;
using carrowick::toUtf8;
using carrowick::toWide;

namespace {

// Blanks, what the interpreter expands or acts on, a quote, letters outside
// ASCII and one outside the Basic Multilingual Plane (a surrogate pair in UTF-16).
const wchar_t* const kEncoderFolder = L"enc 100% !OS! ^x & y 'q' Gr\u00FC\u00DFe \u266B \U0001D11E";

std::wstring env(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

std::string utf8(const fs::path& p) { return toUtf8(p.wstring()); }

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < text.size()) {
        std::size_t end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        begin = end + 1;
    }
    return lines;
}

std::set<std::wstring> namesIn(const fs::path& folder) {
    std::set<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder))
        names.insert(e.path().filename().wstring());
    return names;
}

// The program's key as the store left it (HKEY_CURRENT_USER is the test's key).
std::map<std::string, std::string> storedValues() {
    std::map<std::string, std::string> values;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Carrowick", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return values;
    }
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLength = 256;
        BYTE data[65536];
        DWORD size = sizeof data;
        DWORD type = 0;
        if (RegEnumValueW(key, i, name, &nameLength, nullptr, &type, data, &size) !=
            ERROR_SUCCESS) {
            break;
        }
        // Each text is stored with its terminating zero.
        std::wstring text(reinterpret_cast<const wchar_t*>(data), size / sizeof(wchar_t));
        if (!text.empty() && text.back() == L'\0') text.pop_back();
        values[toUtf8(std::wstring(name, nameLength))] = toUtf8(text);
    }
    RegCloseKey(key);
    return values;
}

using batchtest::ShutdownRecorder;

// Follows the run after the report file has heard each event: what the
// registry held when the first file started, how many files ran at once, and
// whether each file's line and MP3 were there the moment it ended.
class RunWatcher final : public carrowick::RunObserver {
public:
    RunWatcher(std::string reportPath, std::string saveFolder)
        : m_reportPath(std::move(reportPath)), m_saveFolder(std::move(saveFolder)) {}

    void runStarted(const carrowick::BatchRequest& request,
                    const std::string& encoderFolder) override {
        encoderFolderSeen = encoderFolder;
        files = request.files.size();
    }
    void fileStarted(std::size_t, const std::string&) override {
        if (started++ == 0) storedAtFirstStart = storedValues();
        ++running;
        mostAtOnce = std::max(mostAtOnce, running);
    }
    void fileEnded(std::size_t, const carrowick::FileResult& result) override {
        --running;
        ++ended;
        // The header, the files of the run, and one line for each file ended so far.
        const auto lines = linesOf(readFile(fs::path(toWide(m_reportPath))));
        if (lines.size() != 1 + files + ended) {
            faults.push_back("after " + std::to_string(ended) + " ends the report has " +
                             std::to_string(lines.size()) + " lines");
        }
        if (result.outcome == FileOutcome::Encoded && !lines.empty()) {
            const std::string& last = lines.back();
            const std::string mp3 = last.substr(last.rfind('\t') + 1);
            std::error_code ec;
            const auto size = fs::file_size(fs::path(toWide(mp3)), ec);
            if (mp3.rfind(m_saveFolder, 0) != 0 || ec || size == 0) {
                faults.push_back("no MP3 as " + last + " ended");
            }
        }
    }

    std::string encoderFolderSeen;
    std::map<std::string, std::string> storedAtFirstStart;
    std::size_t files = 0, started = 0, ended = 0, running = 0, mostAtOnce = 0;
    std::vector<std::string> faults;

private:
    std::string m_reportPath;
    std::string m_saveFolder;
};

class EncodeRun : public testing::Test {
protected:
    void SetUp() override {
        m_oldCwd = fs::current_path();
        m_oldPath = env(L"PATH");
        m_oldLocal = env(L"LOCALAPPDATA");
        const std::wstring keep = env(L"CARROWICK_RUN_KEEP");
        m_keep = !keep.empty();
        m_root = m_keep ? fs::path(keep)
                        : fs::temp_directory_path() /
                              ("carrowick-encoderun-" + std::to_string(GetCurrentProcessId()));
        if (!m_keep) fs::remove_all(m_root);
        ASSERT_FALSE(fs::exists(m_root)) << utf8(m_root);
        m_enc = m_root / kEncoderFolder;
        m_wav = m_root / L"wav in \u00E9";
        m_save = m_root / L"save 'out' \u266B";
        m_local = m_root / L"local app \U0001D11E";
        for (const fs::path& p : {m_enc, m_wav, m_save, m_local, m_root / "empty-bin"}) {
            fs::create_directories(p);
        }
        std::string exe = ZEMBREL_EXE;
        if (!exe.empty() && exe[0] == '/') exe = "Z:" + exe;  // the build's own path, from Linux
        fs::copy_file(fs::path(toWide(exe)), m_enc / L"zembrel.exe");
        // Found only in its folder: not on PATH, and not beside this program.
        SetEnvironmentVariableW(L"PATH", (m_root / "empty-bin").wstring().c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_local.wstring().c_str());
        fs::current_path(m_root);
    }
    void TearDown() override {
        fs::current_path(m_oldCwd);
        SetEnvironmentVariableW(L"PATH", m_oldPath.c_str());
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_oldLocal.empty() ? nullptr : m_oldLocal.c_str());
        std::error_code ec;
        if (!m_keep) fs::remove_all(m_root, ec);
    }

    fs::path m_oldCwd;
    std::wstring m_oldPath, m_oldLocal;
    bool m_keep = false;
    fs::path m_root, m_enc, m_wav, m_save, m_local;
};

TEST_F(EncodeRun, TheWholeRunWithTheRealEncoderThreeAtOnce) {
    storetest::PlatformStore registry;  // HKEY_CURRENT_USER is a throw-away key from here on
    const std::string encoderFolder = utf8(m_enc) + "\\";
    {
        const auto store = registry.make();
        store->open();
        store->writeString(carrowick::settings::kEncodepath, encoderFolder);
        store->close();
    }

    struct Input {
        std::wstring name;
        int channels, rate;
        double seconds;
    };
    // MPEG-1 and MPEG-2 rates, mono and stereo, names the interpreter would re-read.
    const std::vector<Input> inputs = {
        {L"take 1 100%.wav", 2, 44100, 1.0},  {L"Gr\u00FC\u00DFe \U0001D11E.wav", 1, 22050, 0.7},
        {L"damaged.wav", 2, 44100, 1.0},      {L"x & y ^ !OS!.wav", 2, 48000, 0.5},
        {L"'quoted' (1).wav", 2, 32000, 0.6}, {L"last %OS%.wav", 1, 24000, 0.4},
    };
    std::map<std::string, std::uint32_t> framesOf;  // the good files' frame counts by WAV path
    carrowick::BatchRequest request;
    for (const Input& in : inputs) {
        const fs::path wav = m_wav / in.name;
        const std::uint32_t frames =
            carrowick::testsupport::writeToneWav(wav, in.channels, in.rate, in.seconds);
        request.files.push_back(utf8(wav));
        if (in.name == L"damaged.wav") {
            fs::resize_file(wav, fs::file_size(wav) / 2);  // half its audio is missing
        } else {
            framesOf[utf8(wav)] = frames;
        }
    }
    request.openDialogFileName = request.files.front();
    request.options.bitrate = "128";
    request.saveFolder = utf8(m_save) + "\\";
    request.powerdown = true;
    request.jobs = 3;

    // What Encode does: the checks, then the run with the report following it.
    const auto store = registry.make();
    carrowick::Win32RunProbe probe("");
    EXPECT_EQ(carrowick::chosenEncoderFolder(*store), encoderFolder);
    const carrowick::Result<> may =
        carrowick::checkRun(request, carrowick::chosenEncoderFolder(*store), probe);
    ASSERT_TRUE(may) << may.error();

    carrowick::WaitWatch watch;
    ShutdownRecorder shutdown;
    carrowick::Win32BatchPlatform platform(watch, shutdown, "");
    carrowick::Win32RunReportFile report;
    const std::string reportPath = utf8(m_local / "Carrowick" / "last-run.log");
    ASSERT_EQ(report.path(), reportPath);
    RunWatcher watcher(reportPath, request.saveFolder);
    carrowick::RunObservers observers({&report, &watcher});
    const carrowick::RunSummary summary = carrowick::runEncodeBatch(
        request, *store, platform, observers, [&watch] { watch.waitOnce(); });

    // The settings were in the registry before the first file started.
    const std::map<std::string, std::string> stored = {{"Encodepath", encoderFolder},
                                                       {"Loadpath", utf8(m_wav) + "\\"},
                                                       {"Bitrate", "128"},
                                                       {"Jobs", "3"},
                                                       {"Mode", "Constant"},
                                                       {"Quality", "2"},
                                                       {"KeepFolders", "1"},
                                                       {"WhenMp3There", "replace"}};
    EXPECT_EQ(watcher.storedAtFirstStart, stored);
    EXPECT_EQ(watcher.encoderFolderSeen, encoderFolder);
    EXPECT_EQ(watcher.mostAtOnce, 3u);
    EXPECT_EQ(watcher.faults, std::vector<std::string>());

    // Each file its own outcome; the damaged one with the encoder's own words.
    ASSERT_EQ(summary.results.size(), inputs.size());
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const bool damaged = inputs[i].name == L"damaged.wav";
        EXPECT_EQ(summary.results[i].outcome, damaged ? FileOutcome::Failed : FileOutcome::Encoded)
            << request.files[i] << ": " << summary.results[i].reason;
    }
    const std::string& reason = summary.results[2].reason;
    EXPECT_EQ(
        reason.rfind("exit status 1: zembrel: " + request.files[2] + ": truncated WAV file", 0), 0u)
        << reason;
    EXPECT_FALSE(summary.stopped);
    EXPECT_EQ(shutdown.count, 1);

    // The save folder holds the good files' MP3s and nothing else: no MP3 of
    // the damaged file, no temporary file.
    std::set<std::wstring> mp3s;
    for (const Input& in : inputs) {
        if (in.name != L"damaged.wav") mp3s.insert(fs::path(in.name).replace_extension(".mp3"));
    }
    EXPECT_EQ(namesIn(m_save), mp3s);
    EXPECT_EQ(namesIn(m_enc),
              (std::set<std::wstring>{L"go-2.bat", L"go-3.bat", L"go.bat", L"zembrel.exe"}));

    // Every MP3 is whole and as long as its WAV, by its frames and its info tag.
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        if (inputs[i].name == L"damaged.wav") continue;
        const fs::path mp3 = m_save / fs::path(inputs[i].name).replace_extension(".mp3");
        SCOPED_TRACE(utf8(mp3));
        std::vector<ts::FrameHeader> frames;
        ts::InfoTag tag;
        try {
            frames = ts::readFrameHeaders(mp3);
            tag = ts::readInfoTag(mp3);
        } catch (const std::exception& e) {
            ADD_FAILURE() << e.what();
            continue;
        }
        ASSERT_GT(frames.size(), 1u);
        EXPECT_TRUE(frames.front().infoTag);
        for (std::size_t f = 1; f < frames.size(); ++f) {
            EXPECT_FALSE(frames[f].infoTag);
            EXPECT_EQ(frames[f].sampleRate, inputs[i].rate);
            EXPECT_EQ(frames[f].bitrateKbps, 128);
            EXPECT_EQ(frames[f].mode == ts::ChannelMode::Mono, inputs[i].channels == 1);
        }
        EXPECT_EQ(tag.encoder.rfind("LAME", 0), 0u);
        ASSERT_TRUE(tag.hasFrameCount);
        EXPECT_EQ(tag.frames, frames.size() - 1);
        EXPECT_EQ(tag.length(), framesOf[request.files[i]]);
    }

    // The report under %LOCALAPPDATA%: the header naming the encoder found,
    // the files of the run, then each file's line in the order they ended and
    // the closing line; read back as the run was.
    const std::vector<std::string> lines =
        linesOf(readFile(m_local / "Carrowick" / "last-run.log"));
    ASSERT_EQ(lines.size(), 2 * inputs.size() + 2);
    EXPECT_EQ(lines.back().rfind("run ended\t", 0), 0u);
    EXPECT_EQ(lines[0].rfind("run\t", 0), 0u);
    EXPECT_NE(lines[0].find("\tencoder " + encoderFolder + "zembrel.exe\tbatch files " +
                            encoderFolder + "\t"),
              std::string::npos)
        << lines[0];
    const std::string failedLine =
        "failed\t" + request.files[2] + "\t" + request.saveFolder + "damaged.mp3\t" + reason;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), failedLine), 1) << failedLine;
    const auto back = report.lastRun();
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->finished());
    std::map<std::string, FileOutcome> reported;
    for (std::size_t i = 0; i < back->files.size(); ++i) {
        reported[back->files[i]] = back->summary.results[i].outcome;
    }
    std::map<std::string, FileOutcome> expected;
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        expected[request.files[i]] = summary.results[i].outcome;
    }
    EXPECT_EQ(reported, expected);

    // Powered off with a failed file: the next start shows the summary, once.
    carrowick::Win32RunReportFile atNextStart;
    const auto unshown = carrowick::takeUnshownSummary(atNextStart);
    const std::string text = unshown ? unshown->text() : std::string();
    ASSERT_TRUE(unshown);
    EXPECT_EQ(text.rfind("1 of 6 files could not be encoded:\ndamaged.wav: " + reason, 0), 0u)
        << text;
    EXPECT_FALSE(carrowick::takeUnshownSummary(atNextStart));
}

// What the run tells of each file: its progress, with the thread it came on,
// and its end.
class ProgressWatcher final : public carrowick::RunObserver {
public:
    struct Event {
        std::size_t index;
        double fraction;  // -1 for the file's end
        DWORD thread;
    };
    void fileProgress(std::size_t index, double fraction) override {
        events.push_back({index, fraction, GetCurrentThreadId()});
    }
    void fileEnded(std::size_t index, const carrowick::FileResult&) override {
        events.push_back({index, -1, GetCurrentThreadId()});
    }
    std::vector<Event> events;
};

// The real encoder's own progress reaches the run: a long file's fraction
// grows within it, on the loop's thread, up to 1 before its end. Its progress
// lines reach neither our standard error nor a damaged file's reason.
TEST_F(EncodeRun, TheEncodersOwnProgressIsToldAsItGoes) {
    storetest::PlatformStore registry;
    {
        const auto store = registry.make();
        store->open();
        store->writeString(carrowick::settings::kEncodepath, utf8(m_enc) + "\\");
        store->close();
    }
    carrowick::BatchRequest request;
    for (const wchar_t* name : {L"long.wav", L"damaged.wav"}) {
        // 90 s at the thorough setting: several of its lines, four a second, also on a fast
        // machine.
        carrowick::testsupport::writeToneWav(m_wav / name, 2, 44100, name[0] == L'l' ? 90 : 1);
        request.files.push_back(utf8(m_wav / name));
    }
    fs::resize_file(m_wav / L"damaged.wav", fs::file_size(m_wav / L"damaged.wav") / 2);
    request.openDialogFileName = request.files.front();
    request.options.bitrate = "128";
    request.options.at = true;  // -p 2
    request.saveFolder = utf8(m_save) + "\\";
    request.jobs = 2;

    const auto store = registry.make();
    carrowick::WaitWatch watch;
    ShutdownRecorder shutdown;
    carrowick::Win32BatchPlatform platform(watch, shutdown, "");
    ProgressWatcher watcher;
    testing::internal::CaptureStderr();
    const carrowick::RunSummary summary = carrowick::runEncodeBatch(
        request, *store, platform, watcher, [&watch] { watch.waitOnce(); });
    const std::string err = testing::internal::GetCapturedStderr();

    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_EQ(summary.results[0].outcome, FileOutcome::Encoded) << summary.results[0].reason;
    const std::string& reason = summary.results[1].reason;
    EXPECT_EQ(
        reason.rfind("exit status 1: zembrel: " + request.files[1] + ": truncated WAV file", 0), 0u)
        << reason;
    EXPECT_EQ(err.find("progress:"), std::string::npos) << err;
    EXPECT_NE(err.find("zembrel: " + request.files[1] + ": truncated WAV file"), std::string::npos)
        << err;

    std::vector<double> told;  // the long file's, until its end
    bool ended = false;
    for (const ProgressWatcher::Event& e : watcher.events) {
        EXPECT_EQ(e.thread, GetCurrentThreadId());
        if (e.index != 0) continue;
        if (e.fraction < 0) {
            ended = true;
        } else {
            EXPECT_FALSE(ended) << "progress " << e.fraction << " after the end";
            told.push_back(e.fraction);
        }
    }
    EXPECT_TRUE(ended);
    ASSERT_FALSE(told.empty());
    EXPECT_GE(told.front(), 0.0);
    for (std::size_t i = 1; i < told.size(); ++i) EXPECT_LT(told[i - 1], told[i]) << i;
    EXPECT_EQ(told.back(), 1.0);
    EXPECT_GE(std::count_if(told.begin(), told.end(), [](double f) { return f > 0 && f < 1; }), 2)
        << told.size() << " told";
}

}  // namespace
