// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <windows.h>

// After windows.h, whose types it uses.
#include <shellapi.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "base/widetext.h"
#include "encoding/batchrun.h"
#include "encoding/commandline.h"
#include "encoding/runchecks.h"
#include "encoding/shutdownrequest.h"
#include "platform/win32/handlewatch.h"
#include "platform/win32/win32batchplatform.h"
#include "settings/settingsstore.h"
#include "tests/encoding/batchtestsupport.h"

using carrowick::EncoderCommand;
using carrowick::EncoderRun;
using carrowick::toUtf8;
using carrowick::toWide;
namespace fs = std::filesystem;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct EncoderStart {
    std::string cwd;
    std::vector<std::string> argv;
};

// The fake encoder's records: a count n, then n NUL-terminated fields.
std::vector<EncoderStart> readStarts(const fs::path& log) {
    const std::string text = readFile(log);
    std::vector<std::string> fields;
    for (std::size_t begin = 0; begin < text.size();) {
        const std::size_t end = text.find('\0', begin);
        if (end == std::string::npos) break;
        fields.push_back(text.substr(begin, end - begin));
        begin = end + 1;
    }
    std::vector<EncoderStart> starts;
    for (std::size_t i = 0; i + 1 < fields.size();) {
        const std::size_t n = std::stoul(fields[i]);
        if (i + n >= fields.size()) break;
        EncoderStart s{fields[i + 1], {}};
        for (std::size_t k = 2; k <= n; ++k) s.argv.push_back(fields[i + k]);
        starts.push_back(s);
        i += n + 1;
    }
    return starts;
}

std::vector<std::wstring> namesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

void setEnv(const wchar_t* name, const std::wstring& value) {
    SetEnvironmentVariableW(name, value.c_str());
}

// What the run would hear: each end, in the order the platform tells them,
// and each word of progress with the thread it came on.
struct Ends final : carrowick::EncoderEndListener {
    struct Progress {
        carrowick::RunId id;
        double fraction;
        DWORD thread;
    };
    std::deque<std::pair<carrowick::RunId, carrowick::FileResult>> got;
    std::vector<Progress> progress;
    void encoderEnded(carrowick::RunId id, const carrowick::FileResult& result) override {
        got.emplace_back(id, result);
    }
    void encoderProgress(carrowick::RunId id, double fraction) override {
        progress.push_back({id, fraction, GetCurrentThreadId()});
    }
};

using batchtest::ShutdownRecorder;

// A temporary folder with an encoder folder holding go.bat, made the current
// directory, and a PATH that leads nowhere unless a test says so. The process's
// current directory and environment are put back afterwards.
class Win32Run : public testing::Test {
protected:
    void SetUp() override {
        m_oldCwd = fs::current_path();
        m_oldPath = env(L"PATH");
        static int serial = 0;
        m_root =
            fs::temp_directory_path() / ("carrowick-run-" + std::to_string(GetCurrentProcessId()) +
                                         "-" + std::to_string(++serial));
        fs::remove_all(m_root);
        m_enc = m_root / "enc";
        fs::create_directories(m_enc);
        fs::create_directories(m_root / "empty-bin");
        setEnv(L"PATH", (m_root / "empty-bin").wstring());
        setEnv(L"FAKE_ZEMBREL_LOG", (m_root / "starts.log").wstring());
        SetEnvironmentVariableW(L"FAKE_ZEMBREL_EXIT", nullptr);
        fs::current_path(m_enc);
        std::ofstream("go.bat") << "call zembrel\r\n";
        // The encoder folder is chosen and entered, as a run does before each file.
        EXPECT_EQ(m_platform.enterRunFolder(encFolder()).valueOr("(not entered)"), encFolder());
    }
    std::string encFolder() const { return m_enc.string() + "\\"; }
    void TearDown() override {
        fs::current_path(m_oldCwd);
        setEnv(L"PATH", m_oldPath);
        SetEnvironmentVariableW(L"FAKE_ZEMBREL_LOG", nullptr);
        for (const wchar_t* name :
             {L"FAKE_ZEMBREL_EXIT", L"FAKE_ZEMBREL_STDERR", L"FAKE_ZEMBREL_ASKED",
              L"ZEMBREL_PROGRESS", L"FAKE_ZEMBREL_PIDFILE"})
            SetEnvironmentVariableW(name, nullptr);
        std::error_code ec;
        fs::remove_all(m_root, ec);
    }

    static std::wstring env(const wchar_t* name) {
        wchar_t buffer[32768];
        const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
        return std::wstring(buffer, n < 32768 ? n : 0);
    }

    void installEncoder(const fs::path& folder, const std::wstring& name) {
        fs::create_directories(folder);
        fs::copy_file(FAKE_ENCODER, folder / name, fs::copy_options::overwrite_existing);
    }

    std::vector<EncoderStart> starts() const { return readStarts(m_root / "starts.log"); }

    static EncoderCommand command(const std::string& wav = "C:\\in\\a.wav",
                                  const std::string& mp3 = "C:\\out\\a.mp3") {
        return EncoderCommand{"call zembrel -b 128 \"" + wav + "\" \"" + mp3 + "\"",
                              {"zembrel", "-b", "128", wav, mp3}};
    }

    fs::path m_oldCwd;
    std::wstring m_oldPath;
    fs::path m_root;
    fs::path m_enc;
    // Waits in the plain loop until the platform tells of one more end.
    std::pair<carrowick::RunId, carrowick::FileResult> nextEnd() {
        while (m_ends.got.empty() && m_watch.watching()) m_watch.waitOnce();
        if (m_ends.got.empty()) return {0, {carrowick::FileOutcome::Failed, "nothing runs"}};
        const auto end = m_ends.got.front();
        m_ends.got.pop_front();
        return end;
    }

    carrowick::WaitWatch m_watch;
    ShutdownRecorder m_shutdown;
    Ends m_ends;
    carrowick::RunObserver m_nobody;
    // No folder of its own to fall back on, unless a test gives one.
    carrowick::Win32BatchPlatform m_platform{m_watch, m_shutdown, ""};
    const bool m_listening = (m_platform.setEndListener(&m_ends), true);
};

// What the C runtime and CommandLineToArgvW read back must be the argument itself.
TEST(QuoteArgument, TheSystemsParserGivesEachArgumentBack) {
    const std::vector<std::wstring> cases = {L"plain",
                                             L"",
                                             L"with blank",
                                             L"tab\there",
                                             L"a\"b",
                                             L"\"quoted\"",
                                             L"trailing\\",
                                             L"C:\\dir with blank\\",
                                             L"back\\\\\"quote",
                                             L"\\\\server\\share\\x.wav",
                                             L"100%.wav",
                                             L"%OS%.wav",
                                             L"a&b^c|d<e>f!.wav",
                                             L"Gr\u00FC\u00DFe \u266B caf\u00E9.wav"};
    for (const std::wstring& arg : cases) {
        const std::wstring line = L"prog " + carrowick::quoteArgument(arg);
        int argc = 0;
        wchar_t** argv = CommandLineToArgvW(line.c_str(), &argc);
        ASSERT_NE(argv, nullptr);
        ASSERT_EQ(argc, 2) << toUtf8(line);
        EXPECT_EQ(std::wstring(argv[1]), arg) << toUtf8(line);
        LocalFree(argv);
    }
    EXPECT_EQ(carrowick::quoteArgument(L"plain"), L"plain");
    EXPECT_EQ(carrowick::quoteArgument(L"C:\\dir with blank\\"), L"\"C:\\dir with blank\\\\\"");
}

class NamesArriveUnchanged : public Win32Run, public testing::WithParamInterface<const char*> {};

TEST_P(NamesArriveUnchanged, TheEncoderGetsTheLinesArgumentsAsTheyStand) {
    installEncoder(m_enc, L"zembrel.exe");
    const std::string name = GetParam();
    const EncoderCommand cmd = command("C:\\in\\" + name + ".wav", "D:\\out dir\\" + name + ".mp3");
    const EncoderRun run = m_platform.runEncoder(cmd);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.reason, "");
    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].argv, cmd.argv);
    EXPECT_EQ(toWide(s[0].cwd), m_enc.wstring());
}

INSTANTIATE_TEST_SUITE_P(Names, NamesArriveUnchanged,
                         testing::Values("100%", "%OS%", "a \"b\" c", "x^y&z|w", "semi;colon,=",
                                         "Gr\xC3\xBC\xC3\x9F\x65 \xE2\x99\xAB caf\xC3\xA9",
                                         "ends in backslash\\", "!bang!", "(paren)"));

TEST_F(Win32Run, WithAFolderChosenOnlyItsEncoderRuns) {
    const fs::path bin = m_root / "bin dir";
    installEncoder(bin, L"zembrel.exe");
    setEnv(L"PATH", (m_root / "empty-bin").wstring() + L";\"" + bin.wstring() + L"\"");
    fs::create_directories(m_enc / "zembrel.com");  // a folder does not count
    // The one on PATH does not stand in for the chosen folder's.
    const EncoderRun missing = m_platform.runEncoder(command());
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.reason, "zembrel was not found in " + encFolder());

    installEncoder(m_enc, L"zembrel.exe");
    installEncoder(m_enc, L"zembrel.cmd");  // .exe comes before .cmd
    EXPECT_TRUE(m_platform.runEncoder(command()).started);
    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(toWide(s[0].cwd), m_enc.wstring());
}

TEST_F(Win32Run, ReportsWhatWentWrongAndStartsNothingWithoutAnEncoder) {
    const EncoderRun missing = m_platform.runEncoder(command());
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.reason, "zembrel was not found in " + encFolder());

    installEncoder(m_enc, L"zembrel.exe");
    setEnv(L"FAKE_ZEMBREL_EXIT", L"3");
    const EncoderRun failed = m_platform.runEncoder(command());
    EXPECT_TRUE(failed.started);
    EXPECT_EQ(failed.exitCode, 3u);
    EXPECT_EQ(failed.reason, "exit status 3");

    // Without go.bat in the current directory nothing is started.
    fs::remove(m_enc / "go.bat");
    const auto notStarted = m_platform.start(command(), "go.bat");
    EXPECT_FALSE(notStarted.id);
    EXPECT_EQ(notStarted.failure.reason, "go.bat is missing from " + toUtf8(m_enc.wstring()));
    EXPECT_EQ(starts().size(), 1u);
}

// With none chosen: the bundled one beside Carrowick, then PATH; never one in
// the current folder, also not through a relative PATH entry. The batch file
// goes into Carrowick's state folder, where the encoder then runs.
TEST_F(Win32Run, WithNoneChosenTheBundledOneThenPathButNeverTheCurrentFolder) {
    const fs::path own = m_root / "own";
    const fs::path bin = m_root / "bin";
    const fs::path state = m_root / "local";
    const std::wstring oldLocal = env(L"LOCALAPPDATA");
    setEnv(L"LOCALAPPDATA", state.wstring());
    fs::create_directories(state);
    installEncoder(own, L"zembrel.exe");
    installEncoder(bin, L"zembrel.exe");
    installEncoder(m_enc, L"zembrel.com");  // where Carrowick was started
    setEnv(L"PATH", L";.;" + bin.wstring());
    carrowick::Win32BatchPlatform platform(m_watch, m_shutdown, own.string() + "\\");
    carrowick::Win32RunProbe probe(own.string() + "\\");
    EXPECT_EQ(probe.ownFolder(), own.string() + "\\");
    EXPECT_EQ(probe.findEncoder(""), (own / "zembrel.exe").string());
    EXPECT_EQ(probe.findEncoder(m_enc.string()), (m_enc / "zembrel.com").string());

    EXPECT_EQ(platform.enterRunFolder("").valueOr("(not entered)"),
              (state / "Carrowick").string() + "\\");
    EXPECT_TRUE(platform.runEncoder(command()).started);
    fs::remove(own / "zembrel.exe");
    EXPECT_EQ(probe.findEncoder(""), (bin / "zembrel.exe").string());
    EXPECT_TRUE(platform.runEncoder(command()).started);
    auto s = starts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(toWide(s[0].cwd), (state / "Carrowick").wstring());

    // Nothing bundled, nothing on PATH: the one in the current folder still does not run.
    fs::remove(bin / "zembrel.exe");
    fs::current_path(m_enc);
    EXPECT_EQ(probe.findEncoder(""), "");
    const EncoderRun missing = platform.runEncoder(command());
    EXPECT_FALSE(missing.started);
    EXPECT_EQ(missing.reason,
              "zembrel was not found in Carrowick's own folder " + own.string() + "\\ or on PATH");
    setEnv(L"LOCALAPPDATA", oldLocal);
}

TEST_F(Win32Run, TheProbeAnswersFromTheFileSystem) {
    carrowick::Win32RunProbe probe("");
    EXPECT_TRUE(probe.isFolder(m_enc.string()));
    EXPECT_FALSE(probe.isFolder((m_enc / "go.bat").string()));
    EXPECT_FALSE(probe.isFolder((m_root / "none").string()));
    EXPECT_TRUE(probe.canWriteIn(m_enc.string()));
    EXPECT_FALSE(probe.canWriteIn((m_root / "none").string()));
    EXPECT_EQ(namesIn(m_enc), (std::vector<std::wstring>{L"go.bat"}));  // no probe file left
    EXPECT_EQ(probe.findEncoder(m_enc.string()), "");
    installEncoder(m_enc, L"zembrel.exe");
    EXPECT_TRUE(probe.isExecutable((m_enc / "zembrel.exe").string()));
    EXPECT_FALSE(probe.isExecutable((m_enc / "go.txt").string()));
    EXPECT_FALSE(probe.isExecutable(m_enc.string()));
}

// Two WAVs whose MP3 names differ only in letter case would be one MP3 on
// Windows, so the run is refused; one file listed under two cases is not.
TEST(Win32Probe, MP3NamesAreComparedWithoutLetterCase) {
    carrowick::Win32RunProbe probe("");
    EXPECT_EQ(probe.sameFileKey("C:\\a\\Take.mp3"), probe.sameFileKey("c:\\A\\take.MP3"));
    EXPECT_EQ(probe.sameFileKey("C:\\a\\\xc3\x84.mp3"), probe.sameFileKey("C:\\a\\\xc3\xa4.mp3"));
    EXPECT_NE(probe.sameFileKey("C:\\a\\Take.mp3"), probe.sameFileKey("C:\\a\\Takes.mp3"));

    const fs::path root =
        fs::temp_directory_path() / ("carrowick-case-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(root / "out");
    carrowick::BatchRequest request;
    request.files = {"C:\\a\\Take.wav", "C:\\b\\take.wav"};
    request.saveFolder = (root / "out").string() + "\\";
    request.options.bitrate = "128";
    carrowick::Win32RunProbe withEncoder((root / "out").string() + "\\");
    // The encoder check comes first: let it pass with a stand-in.
    std::ofstream((root / "out" / "zembrel.exe").string()) << "x";
    EXPECT_EQ(carrowick::checkRun(request, (root / "out").string() + "\\", withEncoder).error(),
              "\"C:\\a\\Take.wav\" and \"C:\\b\\take.wav\" would both be saved as \"" +
                  request.saveFolder + "Take.mp3\". Remove one of them from the list.");
    request.files = {"C:\\a\\Take.wav", "c:\\A\\take.wav"};
    EXPECT_TRUE(carrowick::checkRun(request, (root / "out").string() + "\\", withEncoder));
    std::error_code ec;
    fs::remove_all(root, ec);
}

TEST_F(Win32Run, AFailedFilesReasonEndsWithTheEncodersLastLine) {
    installEncoder(m_enc, L"zembrel.exe");
    setEnv(L"FAKE_ZEMBREL_EXIT", L"1");
    setEnv(L"FAKE_ZEMBREL_STDERR",
           L"starting\n 12%\r 45%\rzembrel: 192 kbit/s is not allowed at 22050 Hz\r\n\n");
    const auto started = m_platform.start(command(), "go.bat");
    ASSERT_TRUE(started.id);
    const auto [id, result] = nextEnd();
    EXPECT_EQ(id, *started.id);
    EXPECT_EQ(result.outcome, carrowick::FileOutcome::Failed);
    EXPECT_EQ(result.reason, "exit status 1: zembrel: 192 kbit/s is not allowed at 22050 Hz");
    SetEnvironmentVariableW(L"FAKE_ZEMBREL_STDERR", nullptr);
}

// The encoder's notes ("note: <path>: <text>") are an encoded file's, without
// the path of its input or output; they are not its reason.
TEST_F(Win32Run, AnEncodedFilesNotesAreKeptWithoutThePath) {
    installEncoder(m_enc, L"zembrel.exe");
    const fs::path mp3 = m_root / "a.mp3";
    std::ofstream(mp3) << "ID3 and some frames";
    setEnv(L"FAKE_ZEMBREL_STDERR", L"note: C:\\in\\a.wav: moved to 32000 Hz\r\nnote: " +
                                       mp3.wstring() + L": no gapless tag\r\nnote: plain\r\n");
    const auto started = m_platform.start(command("C:\\in\\a.wav", mp3.string()), "go.bat");
    ASSERT_TRUE(started.id);
    const auto [id, result] = nextEnd();
    EXPECT_EQ(id, *started.id);
    EXPECT_EQ(result.outcome, carrowick::FileOutcome::Encoded) << result.reason;
    EXPECT_EQ(result.notes,
              (std::vector<std::string>{"moved to 32000 Hz", "no gapless tag", "plain"}));
    SetEnvironmentVariableW(L"FAKE_ZEMBREL_STDERR", nullptr);
}

// The encoder is asked for progress lines through its environment, whatever
// ours says and in whatever letter case, also when a batch file's interpreter
// starts it. They are told from the loop, the last before the end, and
// neither reach our standard error nor become a failure's reason.
TEST_F(Win32Run, ProgressLinesAreToldFromTheLoopAndNeverPassedOn) {
    std::ofstream(m_enc / "forward.bat") << "@\"" << FAKE_ENCODER << "\" %*\r\n";
    installEncoder(m_enc, L"direct.exe");
    setEnv(L"zembrel_progress", L"0");
    setEnv(L"FAKE_ZEMBREL_ASKED", L"1");
    setEnv(L"FAKE_ZEMBREL_EXIT", L"1");
    setEnv(L"FAKE_ZEMBREL_STDERR",
           L"progress: 0/4\r\nprogress: 1/4\r\nzembrel: disk full\r\n"
           L"progress: 4/4\r\n\r\n");
    for (const std::wstring encoder : {L"direct.exe", L"forward.bat"}) {
        SCOPED_TRACE(toUtf8(encoder));
        fs::remove(m_enc / L"zembrel.exe");
        fs::remove(m_enc / L"zembrel.bat");
        fs::copy_file(m_enc / encoder,
                      m_enc / (L"zembrel" + fs::path(encoder).extension().wstring()));
        m_ends.progress.clear();
        testing::internal::CaptureStderr();
        const auto started = m_platform.start(command(), "go.bat");
        ASSERT_TRUE(started.id);
        const auto [id, result] = nextEnd();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result.reason, "exit status 1: zembrel: disk full");
        EXPECT_NE(err.find("zembrel: disk full"), std::string::npos) << err;
        EXPECT_EQ(err.find("progress:"), std::string::npos) << err;
        ASSERT_FALSE(m_ends.progress.empty());
        for (const Ends::Progress& p : m_ends.progress) {
            EXPECT_EQ(p.id, id);
            EXPECT_EQ(p.thread, GetCurrentThreadId());
        }
        EXPECT_EQ(m_ends.progress.back().fraction, 1.0);
    }
    EXPECT_EQ(env(L"ZEMBREL_PROGRESS"), L"0");  // ours is left as it was
}

TEST_F(Win32Run, ABatchFileEncoderRunsOnlyWithArgumentsTheInterpreterLeavesAlone) {
    std::ofstream(m_enc / "zembrel.bat") << "@\"" << FAKE_ENCODER << "\" %*\r\n";
    const EncoderCommand safe = command("C:\\in\\Track 01.wav", "C:\\out\\Track 01.mp3");
    const EncoderRun run = m_platform.runEncoder(safe);
    EXPECT_TRUE(run.started);
    EXPECT_EQ(run.reason, "");
    auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    // The batch file hands on the quoted arguments; the fake reads them back.
    EXPECT_EQ(std::vector<std::string>(s[0].argv.begin() + 1, s[0].argv.end()),
              std::vector<std::string>(safe.argv.begin() + 1, safe.argv.end()));

    const EncoderRun refused = m_platform.runEncoder(command("C:\\in\\100%.wav"));
    EXPECT_FALSE(refused.started);
    EXPECT_EQ(refused.reason, toUtf8((m_enc / "zembrel.bat").wstring()) +
                                  " is a batch file, and the command interpreter would change the "
                                  "argument C:\\in\\100%.wav; use zembrel.exe itself");
    EXPECT_EQ(starts().size(), 1u);
}

// A batch file that hands %* on to a program: every argument the
// interpreter leaves alone reaches that program as it stood, also with
// backslashes before its closing quote, which would otherwise escape it and
// merge it with the next argument.
TEST_F(Win32Run, ABatchFileThatForwardsItsArgumentsHandsEachOnUnchanged) {
    std::ofstream(m_enc / "zembrel.bat") << "@\"" << FAKE_ENCODER << "\" %*\r\n";
    const std::vector<std::vector<std::string>> cases = {
        {"-b", "128", "C:\\in\\a.wav", "C:\\out\\a.mp3"},
        {"C:\\out\\", "next"},
        {"C:\\", "D:\\dir with blank\\", "last"},
        {"two\\\\", "three\\\\\\", "x"},
        {"\\\\server\\share\\", "\\\\server\\share\\x.wav"},
        {"", "between empty", ""},
        {"back\\slash\\inside", "a\\\\b"},
        {"semi;colon,comma=equals", "  leading and trailing blanks  "},
        {"Gr\xC3\xBC\xC3\x9F\x65 \xE2\x99\xAB\\", "caf\xC3\xA9.wav"},
    };
    for (const auto& args : cases) {
        fs::remove(m_root / "starts.log");
        EncoderCommand cmd{"", {"zembrel"}};
        cmd.argv.insert(cmd.argv.end(), args.begin(), args.end());
        std::string shown;
        for (const std::string& a : args) shown += " [" + a + "]";
        const EncoderRun run = m_platform.runEncoder(cmd);
        EXPECT_TRUE(run.started) << shown << ": " << run.reason;
        const auto s = starts();
        ASSERT_EQ(s.size(), 1u) << shown;
        EXPECT_EQ(std::vector<std::string>(s[0].argv.begin() + 1, s[0].argv.end()), args) << shown;
    }
    EXPECT_EQ(carrowick::quoteForInterpreter(L"C:\\out\\"), L"\"C:\\out\\\\\"");
    EXPECT_EQ(carrowick::quoteForInterpreter(L"a\\b"), L"\"a\\b\"");
    EXPECT_EQ(carrowick::quoteForInterpreter(L""), L"\"\"");
}

// The interpreter expands "%" in the batch file's own path, quoted or not: in
// a folder named %OS% it would start the batch file in Windows_NT instead.
TEST_F(Win32Run, ABatchFileEncoderInAFolderTheInterpreterWouldRenameIsRefused) {
    const fs::path expanded = m_root / "Windows_NT";
    fs::create_directories(expanded);
    std::ofstream(expanded / "zembrel.bat") << "@\"" << FAKE_ENCODER << "\" %*\r\n";
    const fs::path named = m_root / "%OS%";
    fs::create_directories(named);
    std::ofstream(named / "zembrel.bat") << "@exit 0\r\n";
    ASSERT_TRUE(m_platform.enterRunFolder(named.string() + "\\"));

    const EncoderRun run = m_platform.runEncoder(command());
    EXPECT_FALSE(run.started);
    EXPECT_EQ(run.reason, toUtf8((named / "zembrel.bat").wstring()) +
                              " is a batch file, and the command interpreter would change its "
                              "path; use zembrel.exe itself");
    EXPECT_TRUE(starts().empty()) << "the other folder's batch file ran";
}

TEST(SafeForInterpreter, RefusesWhatTheInterpreterReReads) {
    EXPECT_TRUE(carrowick::safeForInterpreter(L"C:\\Music\\Track 01, take 2; final=yes.wav"));
    EXPECT_TRUE(carrowick::safeForInterpreter(L"Gr\u00FC\u00DFe.wav"));
    for (const wchar_t* arg : {L"a\"b", L"100%", L"!x!", L"a^b", L"a&b", L"a|b", L"a<b", L"a>b",
                               L"(a)", L"line\nbreak"}) {
        EXPECT_FALSE(carrowick::safeForInterpreter(arg)) << toUtf8(arg);
    }
}

// The whole run on Windows: the core's loop over the real platform with the
// fake encoder, an in-memory store, and a recorder in place of the power-off.
class MemoryStore final : public carrowick::SettingsStore {
public:
    void open() override {}
    std::string readString(const std::string& name, const std::string& fallback) override {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    void writeString(const std::string& name, const std::string& text) override {
        values[name] = text;
    }
    void close() override {}
    std::map<std::string, std::string> values;
};

TEST_F(Win32Run, TheBatchRunWritesGoBatAndStartsTheEncoderForEveryFile) {
    installEncoder(m_enc, L"zembrel.exe");
    MemoryStore store;
    store.values["Encodepath"] = toUtf8(m_enc.wstring()) + "\\";
    carrowick::BatchRequest request;
    request.openDialogFileName = "C:\\in\\first.wav";
    request.files = {"C:\\in\\100% a.wav", "C:\\in\\%OS% b.wav"};
    request.options.bitrate = "160";
    request.saveFolder = "D:\\out\\";
    request.powerdown = true;
    fs::current_path(m_root);
    const carrowick::RunSummary summary = carrowick::runEncodeBatch(
        request, store, m_platform, m_nobody, [this] { m_watch.waitOnce(); });

    EXPECT_EQ(store.values["Loadpath"], "C:\\in\\");
    EXPECT_EQ(readFile(m_enc / "go.bat"),
              "call zembrel -b 160 \"C:\\in\\%OS% b.wav\" \"D:\\out\\%OS% b.mp3\"\r\n");
    const auto s = starts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[0].argv, (std::vector<std::string>{"zembrel", "-b", "160", "C:\\in\\100% a.wav",
                                                   "D:\\out\\100% a.mp3"}));
    EXPECT_EQ(s[1].argv[3], "C:\\in\\%OS% b.wav");
    // The stand-in writes no MP3, and a failed file does not keep the power-off away.
    ASSERT_EQ(summary.results.size(), 2u);
    EXPECT_EQ(summary.results[0].reason, "the encoder exited 0 but wrote no MP3");
    EXPECT_EQ(m_shutdown.count, 1);
}

TEST_F(Win32Run, SeveralRunAtOnceAndStopEndsThemAll) {
    installEncoder(m_enc, L"zembrel.exe");
    setEnv(L"FAKE_ZEMBREL_EXIT", L"7");
    const auto first = m_platform.start(command("C:\\in\\a.wav"), "go.bat");
    const auto second = m_platform.start(command("C:\\in\\b.wav"), "go.bat");
    ASSERT_TRUE(first.id && second.id);
    std::map<carrowick::RunId, std::string> reasons;
    for (int i = 0; i < 2; ++i) {
        const auto [id, result] = nextEnd();
        reasons[id] = result.reason;
    }
    EXPECT_EQ(reasons[*first.id], "exit status 7");
    EXPECT_EQ(reasons[*second.id], "exit status 7");

    // Stopped before it could end on its own: the outcome is Stopped.
    const auto third = m_platform.start(command(), "go.bat");
    ASSERT_TRUE(third.id);
    m_platform.stopAll();
    const auto [id, result] = nextEnd();
    EXPECT_EQ(id, *third.id);
    EXPECT_EQ(result.outcome, carrowick::FileOutcome::Stopped);
}

// The top-level windows whose caption is `title`, ignoring letter case: the
// caption of a console window is the path of the program it was opened for.
int windowsTitled(const std::wstring& title) {
    struct Search {
        std::wstring title;
        int found = 0;
    } search{title};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            wchar_t caption[1024];
            const int n = GetWindowTextW(hwnd, caption, 1024);
            if (n > 0 &&
                CompareStringOrdinal(caption, n, s->title.c_str(),
                                     static_cast<int>(s->title.size()), TRUE) == CSTR_EQUAL)
                ++s->found;
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Carrowick is a window program with no console to lend: three encoders at
// once open no console window, where Windows would open one for each. (Wine
// opens such windows only with a display, as test-windows.sh gives it.)
TEST_F(Win32Run, NoEncoderOpensAConsoleWindow) {
    installEncoder(m_enc, L"zembrel.exe");
    setEnv(L"FAKE_ZEMBREL_PIDFILE", (m_root / "encoder.pid").wstring());
    const bool hadConsole = GetConsoleWindow() != nullptr;
    FreeConsole();
    for (const char* wav : {"C:\\in\\a.wav", "C:\\in\\b.wav", "C:\\in\\c.wav"})
        ASSERT_TRUE(m_platform.start(command(wav), "go.bat").id);
    for (int i = 0; i < 100 && starts().size() < 3; ++i) Sleep(50);
    EXPECT_EQ(starts().size(), 3u);
    // A console window comes with its process; a moment more for a slow one.
    int windows = 0;
    for (int i = 0; i < 10 && windows == 0; ++i) {
        Sleep(50);
        windows = windowsTitled((m_enc / L"zembrel.exe").wstring());
    }
    EXPECT_EQ(windows, 0);
    m_platform.stopAll();
    for (int i = 0; i < 3; ++i) nextEnd();
    if (hadConsole) AttachConsole(ATTACH_PARENT_PROCESS);
}

// Run by the next test in a process of its own: starts an encoder that
// sleeps, and waits to be killed.
TEST_F(Win32Run, DISABLED_HoldsAnEncoderUntilKilled) {
    installEncoder(m_enc, L"zembrel.exe");
    ASSERT_TRUE(m_platform.start(command(), "go.bat").id);
    Sleep(60000);
}

// A Carrowick that is killed during a run takes its encoders with it.
TEST_F(Win32Run, AKilledCarrowicksEncodersEndWithIt) {
    const fs::path pidFile = m_root / "encoder.pid";
    setEnv(L"FAKE_ZEMBREL_PIDFILE", pidFile.wstring());
    wchar_t self[MAX_PATH];
    ASSERT_GT(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
    std::wstring line = L"\"" + std::wstring(self) +
                        L"\" --gtest_also_run_disabled_tests "
                        L"--gtest_filter=Win32Run.DISABLED_HoldsAnEncoderUntilKilled";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION holder{};
    ASSERT_TRUE(CreateProcessW(self, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                               &startup, &holder));
    CloseHandle(holder.hThread);
    DWORD pid = 0;
    for (int i = 0; i < 300 && pid == 0; ++i) {
        Sleep(100);
        const std::string text = readFile(pidFile);
        if (!text.empty()) pid = static_cast<DWORD>(std::stoul(text));
    }
    ASSERT_NE(pid, 0u) << "the encoder never started";
    const HANDLE encoder = OpenProcess(SYNCHRONIZE, FALSE, pid);
    ASSERT_NE(encoder, nullptr);
    TerminateProcess(holder.hProcess, 1);
    WaitForSingleObject(holder.hProcess, INFINITE);
    CloseHandle(holder.hProcess);
    EXPECT_EQ(WaitForSingleObject(encoder, 20000), WAIT_OBJECT_0) << "the encoder outlived it";
    TerminateProcess(encoder, 1);
    CloseHandle(encoder);
}

}  // namespace

namespace {

// More encoders than one wait can take (64): the watch still sees the one
// that ended, whichever group it is in.
TEST(WaitWatch, SeesAnEndBeyondTheFirstSixtyFourHandles) {
    std::vector<HANDLE> events;
    for (int i = 0; i < 70; ++i) events.push_back(CreateEventW(nullptr, TRUE, FALSE, nullptr));
    carrowick::WaitWatch watch;
    int called = 0;
    watch.watch(std::vector<void*>(events.begin(), events.end()), [&] { ++called; });
    SetEvent(events[69]);
    watch.waitOnce();
    EXPECT_EQ(called, 1);
    // Nothing watched: it returns at once.
    watch.watch({}, [&] { ++called; });
    watch.waitOnce();
    EXPECT_EQ(called, 1);
    for (HANDLE e : events) CloseHandle(e);
}

}  // namespace
