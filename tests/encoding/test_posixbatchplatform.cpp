// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <deque>
#include <functional>
#include <thread>

#include "encoding/batchrun.h"
#include "encoding/shutdownrequest.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/readywatch.h"
#include "tests/encoding/batchtestsupport.h"

using batchtest::CwdGuard;
using batchtest::EncoderStart;
using batchtest::EnvGuard;
using batchtest::readStarts;
using batchtest::ShutdownRecorder;
using batchtest::TempDir;
using carrowick::buildCommand;
using carrowick::EncoderOptions;
using carrowick::FileOutcome;
using carrowick::FileResult;
namespace fs = std::filesystem;

namespace {

// An encoder folder holding go.bat, chosen and entered, the fake encoder under
// a chosen name, a PATH that leads nowhere useful unless a test says so, an
// empty folder as the program's own and a state folder of the test's own.
class PosixRun : public testing::Test {
protected:
    void SetUp() override {
        m_enc = m_tmp.path() / "enc";
        fs::create_directories(m_enc);
        fs::create_directories(m_tmp.path() / "empty-bin");
        fs::create_directories(m_own);
        fs::create_directories(m_out);
        setenv("PATH", (m_tmp.path() / "empty-bin").c_str(), 1);
        setenv("XDG_STATE_HOME", (m_tmp.path() / "state").c_str(), 1);
        setenv("FAKE_ZEMBREL_LOG", (m_tmp.path() / "starts.log").c_str(), 1);
        setenv("FAKE_ZEMBREL_OUTPUT", "ID3 and some frames", 1);
        for (const char* name : m_fakeVariables) unsetenv(name);
        fs::current_path(m_enc);
        std::ofstream("go.bat") << "call zembrel\r\n";
        EXPECT_EQ(m_platform.enterRunFolder(encFolder()).valueOr("(not entered)"), encFolder());
    }

    // The trailing slash is part of the form the platform and the probe use: program paths are
    // this text with the file name put straight after it.
    std::string encFolder() const { return m_enc.string() + "/"; }

    // Copies the fake encoder under the given name. On POSIX the copy takes over the file's mode,
    // so it can be executed as it is.
    void installEncoder(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::copy_file(FAKE_ZEMBREL, folder / name, fs::copy_options::overwrite_existing);
    }

    std::vector<EncoderStart> starts() const { return readStarts(m_tmp.path() / "starts.log"); }

    // The output folder gets its slash here because buildCommand adds none: "/in/a.wav" becomes
    // "a.mp3" inside m_out. No test creates the WAV itself.
    carrowick::EncoderCommand command(const std::string& wav = "/in/a.wav") const {
        return buildCommand(wav, EncoderOptions{}, m_out.string() + "/");
    }

    // Waits in the plain loop until the platform tells of one more end.
    std::pair<carrowick::RunId, FileResult> nextEnd() {
        while (m_ends.got.empty() && m_watch.watching()) m_watch.waitOnce();
        // No end is queued and nothing is left to watch, so waiting longer would hang the test.
        // Callers get a failure with run id 0 instead.
        if (m_ends.got.empty()) return {0, FileResult{FileOutcome::Failed, "nothing runs"}};
        // Taken by value, since pop_front destroys the element a reference would point to.
        const auto end = m_ends.got.front();
        m_ends.got.pop_front();
        return end;
    }

    // Starts one file and waits for its end.
    FileResult runOne(const std::string& wav = "/in/a.wav") {
        const auto started = m_platform.start(command(wav), "go.bat");
        // A file that could not be started has no end to wait for. Its failure is handed back like
        // an ordinary end, so tests treat both kinds alike.
        if (!started.id) return started.failure;
        const auto [id, result] = nextEnd();
        // Holds only while this is the sole encoder running; tests with several call nextEnd
        // themselves and sort the ends by id.
        EXPECT_EQ(id, *started.id);
        return result;
    }

    // What the run would hear: each end, in the order the platform tells them.
    struct Ends final : carrowick::EncoderEndListener {
        // A queue, because one wait may report more than one end while nextEnd hands out one at a
        // time.
        std::deque<std::pair<carrowick::RunId, FileResult>> got;
        // Only ever appended to, so its last entry is the latest progress heard from any encoder.
        std::vector<std::pair<carrowick::RunId, double>> progress;
        void encoderEnded(carrowick::RunId id, const FileResult& result) override {
            got.emplace_back(id, result);
        }
        void encoderProgress(carrowick::RunId id, double fraction) override {
            progress.emplace_back(id, fraction);
        }
    };

    // Declared first because the paths below are built from it, which also makes it the last
    // member destroyed, after the platform is gone.
    TempDir m_tmp;
    CwdGuard m_cwd;
    static constexpr const char* m_fakeVariables[] = {
        "FAKE_ZEMBREL_EXIT", "FAKE_ZEMBREL_WAIT_FILE", "FAKE_ZEMBREL_STDERR",
        "FAKE_ZEMBREL_FAIL_MATCH", "FAKE_ZEMBREL_SIGNAL"};
    // One guard for each variable that SetUp sets or clears. They pick their names out of
    // m_fakeVariables by index, so a variable added to that array needs a guard added here as
    // well.
    EnvGuard m_path{"PATH"}, m_state{"XDG_STATE_HOME"}, m_log{"FAKE_ZEMBREL_LOG"},
        m_output{"FAKE_ZEMBREL_OUTPUT"}, m_exit{m_fakeVariables[0]}, m_wait{m_fakeVariables[1]},
        m_stderr{m_fakeVariables[2]}, m_fail{m_fakeVariables[3]}, m_signal{m_fakeVariables[4]};
    fs::path m_enc;
    fs::path m_own = m_tmp.path() / "own";
    fs::path m_out = m_tmp.path() / "out";
    // The watch, the shutdown recorder and the listener stand before m_platform because it is
    // given all three; members are destroyed in reverse order, so they outlive it.
    carrowick::PollWatch m_watch;
    ShutdownRecorder m_shutdown;
    Ends m_ends;
    // The last argument is the folder taken as the program's own, where a bundled encoder would
    // lie. It stays empty unless a test installs one there.
    carrowick::PosixBatchPlatform m_platform{m_watch, m_shutdown, m_own.string() + "/"};
    // Exists for its initializer: the comma expression registers the listener during construction
    // and then yields true. It must come after both m_platform and m_ends.
    const bool m_listening = (m_platform.setEndListener(&m_ends), true);
};

// The parameter is the file name under which the fake encoder is installed.
class FoundInEncoderFolder : public PosixRun, public testing::WithParamInterface<const char*> {};

TEST_P(FoundInEncoderFolder, StartsItThereWithTheLinesArguments) {
    installEncoder(m_enc, GetParam());
    EXPECT_EQ(runOne().outcome, FileOutcome::Encoded);

    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cwd, m_enc.string());
    // Includes the first argument, which buildCommand sets to "zembrel" whatever the spelling of
    // the file that was found.
    EXPECT_EQ(s[0].argv, command().argv);
}

// The search has to ignore case and accept the bare name as well as the exe, com, bat and cmd
// endings.
INSTANTIATE_TEST_SUITE_P(Names, FoundInEncoderFolder,
                         testing::Values("zembrel", "zembrel.exe", "ZEMBREL.EXE", "Zembrel.Com",
                                         "zembrel.bat", "ZEMBREL.cmd"));

// Which encoder a file starts, by where programs named zembrel lie: only the
// chosen folder's, or with none chosen the bundled one and then PATH's; never
// one in the current folder or reached through a relative PATH entry. Every
// program but the fake encoder is planted: it leaves a mark when it runs.
struct SearchCase {
    const char* name;
    bool chosen;                    // the encoder folder is chosen, else none is
    // Short place names that folderOf turns into paths; planted uses the same ones, "start" and
    // "state" among them.
    std::vector<std::string> fake;  // where the fake encoder is: "enc", "own", "bin"
    std::vector<std::string> planted;
    std::string found;   // which of them the search finds, "" for none
    std::string reason;  // why the file failed when none is found; <tmp> the test's folder
};

class EncoderSearch : public PosixRun, public testing::WithParamInterface<SearchCase> {
protected:
    // Only "state" differs from a plain subfolder of the test's folder: it is the run folder the
    // platform uses when no encoder folder is chosen.
    fs::path folderOf(const std::string& place) const {
        if (place == "enc") return m_enc;
        if (place == "own") return m_own;
        if (place == "state") return m_tmp.path() / "state/Carrowick";
        return m_tmp.path() / place;  // "bin", or "start": where Carrowick was started
    }
    fs::path mark() const { return m_tmp.path() / "planted-ran"; }
};

TEST_P(EncoderSearch, StartsOnlyTheOneTheRulesAllow) {
    const SearchCase& row = GetParam();
    for (const std::string& place : row.fake) installEncoder(folderOf(place), "zembrel");
    for (const std::string& place : row.planted) {
        fs::create_directories(folderOf(place));
        const fs::path program = folderOf(place) / "ZEMBREL.exe";
        std::ofstream(program) << "#!/bin/sh\ntouch '" << mark().string() << "'\n";
        fs::permissions(program, fs::perms::owner_all);
    }
    // Relative entries would lead into whatever folder the program is in.
    setenv("PATH", (":.:start:" + folderOf("bin").string()).c_str(), 1);
    fs::create_directories(folderOf("start"));
    fs::current_path(folderOf("start"));
    const std::string chosen = row.chosen ? encFolder() : std::string();
    carrowick::PosixRunProbe probe(m_own.string() + "/");
    const std::string expected =
        row.found.empty() ? std::string() : (folderOf(row.found) / "zembrel").string();
    EXPECT_EQ(probe.findEncoder(chosen), expected);

    const std::string runFolder = m_platform.enterRunFolder(chosen).valueOr("(not entered)");
    EXPECT_EQ(runFolder, row.chosen ? encFolder() : folderOf("state").string() + "/");
    std::ofstream(runFolder + "go.bat") << "call zembrel\r\n";
    testing::internal::CaptureStderr();
    const FileResult result = runOne();
    testing::internal::GetCapturedStderr();

    EXPECT_FALSE(fs::exists(mark()));
    if (row.found.empty()) {
        std::string reason = row.reason;
        reason.replace(reason.find("<tmp>"), 5, m_tmp.path().string());
        EXPECT_EQ(result.outcome, FileOutcome::Failed);
        EXPECT_EQ(result.reason, reason);
        EXPECT_TRUE(starts().empty());
    } else {
        EXPECT_EQ(result.outcome, FileOutcome::Encoded) << result.reason;
        ASSERT_EQ(starts().size(), 1u);
        EXPECT_EQ(starts()[0].cwd + "/", runFolder);
    }
}

// In TheBundledOneBeforePath the fake lies in the program's own folder and planted ones in a PATH
// folder, the start folder and the state folder. The answer must be "zembrel" in "own", so the
// bundled one wins before PATH is looked at.
INSTANTIATE_TEST_SUITE_P(
    Places, EncoderSearch,
    testing::Values(
        SearchCase{"TheChosenFolderOnly", true, {"enc"}, {"own", "bin", "start"}, "enc", ""},
        SearchCase{"NothingStandsInForTheChosenFolder",
                   true,
                   {},
                   {"own", "bin"},
                   "",
                   "zembrel was not found in <tmp>/enc/"},
        SearchCase{"TheBundledOneBeforePath", false, {"own"}, {"bin", "start", "state"}, "own", ""},
        SearchCase{"PathWithoutABundledOne", false, {"bin"}, {"start", "state"}, "bin", ""},
        SearchCase{"NeverTheCurrentFolderNorTheWavFolder",
                   false,
                   {},
                   {"start", "state", "enc"},
                   "",
                   "zembrel was not found in Carrowick's own folder <tmp>/own/ or on PATH"}),
    [](const testing::TestParamInfo<SearchCase>& row) { return std::string(row.param.name); });

// Three files match the name. The exe ending ranks before com, which leaves zembrel.exe and
// ZEMBREL.EXE, and of these the one spelled exactly as asked wins.
TEST_F(PosixRun, PrefersTheEarlierEndingAndTheExactSpelling) {
    installEncoder(m_enc, "ZEMBREL.COM");
    installEncoder(m_enc, "zembrel.exe");
    installEncoder(m_enc, "ZEMBREL.EXE");
    EXPECT_EQ(carrowick::findProgram("zembrel", encFolder(), nullptr), encFolder() + "zembrel.exe");
}

TEST_F(PosixRun, TheProgramsOwnFolderIsWhereItLives) {
    const std::string own = carrowick::programFolder();
    ASSERT_FALSE(own.empty());
    EXPECT_EQ(own.back(), '/');
    // The test program itself is the file looked for, so this name must follow the name of the
    // test executable.
    EXPECT_TRUE(fs::exists(own + "test_posixbatchplatform"));
}

// Each way a file can end, with the reason a user reads and the one line
// Carrowick prints on standard error, which names the WAV file.
struct Ending {
    // Also the suffix of the test's name, so it is unique and made of letters only.
    const char* name;
    // Typed on the base fixture because Endings is declared further down. The rows cast back to
    // Endings, which is valid since the test passes its own fixture object.
    std::function<void(PosixRun&)> setUp;
    FileOutcome outcome;
    std::string reason;  // "<enc>" stands for the encoder folder
};

// The rows' lambdas stand outside the class and cannot reach the protected members of PosixRun, so
// the two things they need are offered publicly here.
class Endings : public PosixRun, public testing::WithParamInterface<Ending> {
public:
    void installHere(const std::string& name) { installEncoder(m_enc, name); }
    const fs::path& enc() const { return m_enc; }
};

// Puts the folder in place of the first "<enc>" and returns text without the marker unchanged. The
// folder comes without a trailing slash, so a row writes "<enc>/" where the message has one.
std::string withFolder(std::string text, const std::string& folder) {
    const auto at = text.find("<enc>");
    if (at != std::string::npos) text.replace(at, 5, folder);
    return text;
}

TEST_P(Endings, GiveTheirOutcomeAndReason) {
    const Ending& e = GetParam();
    // Runs before the start, because the encoder gets a copy of the environment when it is
    // started; a later change would not reach it.
    e.setUp(*this);
    testing::internal::CaptureStderr();
    const FileResult result = runOne();
    const std::string err = testing::internal::GetCapturedStderr();

    const std::string reason = withFolder(e.reason, m_enc.string());
    EXPECT_EQ(result.outcome, e.outcome);
    EXPECT_EQ(result.reason, reason);
    if (e.outcome == FileOutcome::Failed) {
        // Searched for rather than compared whole, since the encoder's own error output passes
        // through the same stream.
        EXPECT_NE(err.find("carrowick: /in/a.wav: " + reason + "\n"), std::string::npos) << err;
    } else {
        EXPECT_EQ(err.find("carrowick:"), std::string::npos) << err;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Reasons, Endings,
    testing::Values(
        Ending{"Encoded",
               [](PosixRun& fixture) { static_cast<Endings&>(fixture).installHere("zembrel"); },
               FileOutcome::Encoded, ""},
        Ending{"ExitStatusWithTheEncodersLastLine",
               [](PosixRun& fixture) {
                   static_cast<Endings&>(fixture).installHere("zembrel");
                   setenv("FAKE_ZEMBREL_EXIT", "3", 1);
                   // Blank lines are skipped and the spaces round the text trimmed, so the last
                   // line that says something, "zembrel: broken input", follows "exit status 3: "
                   // in the reason.
                   setenv("FAKE_ZEMBREL_STDERR", "reading\n\n  zembrel: broken input  \n\n", 1);
               },
               FileOutcome::Failed, "exit status 3: zembrel: broken input"},
        // A display that rewrites its line with carriage returns: its last state counts.
        Ending{"TheLastStateOfARewrittenLineCounts",
               [](PosixRun& fixture) {
                   static_cast<Endings&>(fixture).installHere("zembrel");
                   setenv("FAKE_ZEMBREL_EXIT", "1", 1);
                   // The last line holds three states split by carriage returns: " 12%", " 45%"
                   // and the message. The carriage return before the line end starts no new state,
                   // so the message is the one kept.
                   setenv("FAKE_ZEMBREL_STDERR",
                          "starting\n 12%\r 45%\rzembrel: 192 kbit/s is not allowed\r\n\n", 1);
               },
               FileOutcome::Failed, "exit status 1: zembrel: 192 kbit/s is not allowed"},
        Ending{"KilledBySignal",
               [](PosixRun& fixture) {
                   static_cast<Endings&>(fixture).installHere("zembrel");
                   // Signal 9 cannot be caught, so the process ends with no exit status and the
                   // reason has to name the signal instead.
                   setenv("FAKE_ZEMBREL_SIGNAL", "9", 1);
               },
               FileOutcome::Failed, "killed by signal 9"},
        Ending{"ExitZeroWithoutMp3",
               [](PosixRun& fixture) {
                   static_cast<Endings&>(fixture).installHere("zembrel");
                   // Unset here and set to nothing in the next row. Both must give the same
                   // reason, so a zero exit status alone is not taken as success.
                   unsetenv("FAKE_ZEMBREL_OUTPUT");
               },
               FileOutcome::Failed, "the encoder exited 0 but wrote no MP3"},
        Ending{"ExitZeroWithEmptyMp3",
               [](PosixRun& fixture) {
                   static_cast<Endings&>(fixture).installHere("zembrel");
                   setenv("FAKE_ZEMBREL_OUTPUT", "", 1);
               },
               FileOutcome::Failed, "the encoder exited 0 but wrote no MP3"},
        Ending{"NotFound", [](PosixRun&) {}, FileOutcome::Failed,
               "zembrel was not found in <enc>/"},
        Ending{"FoundButNotExecutable",
               [](PosixRun& fixture) {
                   // The search ignores case and finds this file although its mode lacks the
                   // execute bit. The reason can then name the file instead of saying that nothing
                   // was found.
                   const fs::path file = static_cast<Endings&>(fixture).enc() / "Zembrel.exe";
                   std::ofstream(file) << "#!/bin/sh\n";
                   fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
               },
               FileOutcome::Failed, "<enc>/Zembrel.exe was found but is not executable"},
        Ending{"CannotStart",
               [](PosixRun& fixture) {
                   // Executable by its mode, yet no program the system can start.
                   const fs::path file = static_cast<Endings&>(fixture).enc() / "zembrel";
                   // The system refuses such a file with ENOEXEC, whose text ends the reason. The
                   // platform must report that and not hand the file to a shell to try as a
                   // script.
                   std::ofstream(file) << "garbage, no interpreter line\n";
                   fs::permissions(file, fs::perms::owner_all);
               },
               FileOutcome::Failed, "cannot start <enc>/zembrel: Exec format error"},
        Ending{"NoBatchFile",
               [](PosixRun& fixture) {
                   static_cast<Endings&>(fixture).installHere("zembrel");
                   // The encoder is installed all the same, so the missing batch file is the only
                   // thing that can fail the start.
                   fs::remove(static_cast<Endings&>(fixture).enc() / "go.bat");
               },
               FileOutcome::Failed, "go.bat is missing from <enc>"}),
    [](const testing::TestParamInfo<Ending>& row) { return std::string(row.param.name); });

TEST_F(PosixRun, TheEncodersStandardErrorStillReachesOursLineByLine) {
    installEncoder(m_enc, "zembrel");
    setenv("FAKE_ZEMBREL_STDERR", "first line\nsecond line\nno line end", 1);
    testing::internal::CaptureStderr();
    runOne();
    // The last piece came without a line end and gets one when it is passed on. The exact
    // comparison also shows that a successful file adds no line of Carrowick's own.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "first line\nsecond line\nno line end\n");
}

// The encoder is asked for progress lines through its environment (whatever
// ours says); they are heard and not passed on, and its notes, without the
// path they name, become the encoded file's notes while still reaching us.
TEST_F(PosixRun, ProgressLinesAreHeardAndNotesKept) {
    // This variable is not among those the fixture guards, so the test guards it itself.
    EnvGuard ask("ZEMBREL_PROGRESS");
    // The script below exits with 9 unless it sees "1", so the test passes only if the platform
    // overrides this "0" for the encoder.
    setenv("ZEMBREL_PROGRESS", "0", 1);
    const fs::path script = m_enc / "zembrel";
    // The empty loop leaves the last argument, the MP3 path, in "out". The three notes name the
    // WAV, the MP3 and no path at all, which covers each form the platform has to strip.
    std::ofstream(script)
        << "#!/bin/sh\n"
           "for out; do :; done\n"
           "[ \"$ZEMBREL_PROGRESS\" = 1 ] || exit 9\n"
           "printf 'progress: 0/4\\nprogress: 1/4\\nnote: /in/a.wav: moved\\n' >&2\n"
           "printf 'note: %s: no tag\\nprogress: 4/4\\nnote: plain\\n' \"$out\" >&2\n"
           "printf ID3 > \"$out\"\n";
    fs::permissions(script, fs::perms::owner_all);
    testing::internal::CaptureStderr();
    const FileResult result = runOne();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.outcome, FileOutcome::Encoded) << result.reason;
    EXPECT_EQ(result.notes, (std::vector<std::string>{"moved", "no tag", "plain"}));
    EXPECT_EQ(err.find("progress:"), std::string::npos) << err;
    EXPECT_NE(err.find("note: /in/a.wav: moved\n"), std::string::npos) << err;
    ASSERT_FALSE(m_ends.progress.empty());
    // The last line was "progress: 4/4", which is the fraction 1.0. The steps before it are not
    // checked one by one.
    EXPECT_EQ(m_ends.progress.back().second, 1.0);
}

TEST_F(PosixRun, SeveralRunAtOnceAndEachEndIsTheRightFilesOwn) {
    installEncoder(m_enc, "zembrel");
    // All three wait for one file, so they are all running before any ends.
    const fs::path release = m_tmp.path() / "release";
    setenv("FAKE_ZEMBREL_WAIT_FILE", release.c_str(), 1);
    setenv("FAKE_ZEMBREL_FAIL_MATCH", "bad", 1);
    std::map<carrowick::RunId, std::string> wavOf;
    for (const char* wav : {"/in/one.wav", "/in/bad.wav", "/in/three.wav"}) {
        // The slot number is the count of files started so far, 0, 1 and 2, so each encoder gets a
        // batch file of its own. The entry is added to the map only after the start, which keeps
        // the number the same in both calls.
        std::ofstream(carrowick::batchFileForSlot(wavOf.size())) << "call zembrel\r\n";
        const auto started =
            m_platform.start(command(wav), carrowick::batchFileForSlot(wavOf.size()));
        ASSERT_TRUE(started.id);
        wavOf[*started.id] = wav;
    }
    EXPECT_EQ(wavOf.size(), 3u);
    // Creating the file is what lets all three go on.
    std::ofstream(release) << "go";

    testing::internal::CaptureStderr();
    std::map<std::string, FileResult> results;
    // The ends may come in any order, so each result is filed under the WAV its id was given for.
    for (int i = 0; i < 3; ++i) {
        const auto [id, result] = nextEnd();
        // Checked first because the map's index operator would quietly add an empty name for an
        // unknown id.
        ASSERT_EQ(wavOf.count(id), 1u);
        results[wavOf[id]] = result;
    }
    testing::internal::GetCapturedStderr();

    EXPECT_EQ(results["/in/one.wav"].outcome, FileOutcome::Encoded);
    EXPECT_EQ(results["/in/three.wav"].outcome, FileOutcome::Encoded);
    EXPECT_EQ(results["/in/bad.wav"].outcome, FileOutcome::Failed);
    EXPECT_EQ(results["/in/bad.wav"].reason, "exit status 1: zembrel: cannot read /in/bad.wav");
    for (const EncoderStart& s : starts()) EXPECT_EQ(s.wait, "ok");
}

TEST_F(PosixRun, StopEndsEveryRunningEncoderAsStoppedAndItsActivityWasKnown) {
    installEncoder(m_enc, "zembrel");
    // They would wait for this file for 20 s.
    setenv("FAKE_ZEMBREL_WAIT_FILE", (m_tmp.path() / "never").c_str(), 1);
    const auto first = m_platform.start(command("/in/a.wav"), "go.bat");
    const auto second = m_platform.start(command("/in/b.wav"), "go.bat");
    ASSERT_TRUE(first.id && second.id);
    // What the watch for stalls reads of each running one, from one look at /proc.
    EXPECT_TRUE(m_platform.activity(*first.id));
    EXPECT_TRUE(m_platform.activity(*second.id));

    m_platform.stopAll();
    m_platform.stopAll();  // a second press changes nothing

    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        const auto [id, result] = nextEnd();
        EXPECT_TRUE(id == *first.id || id == *second.id);
        EXPECT_EQ(result.outcome, FileOutcome::Stopped);
        EXPECT_EQ(result.reason, "");
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_TRUE(starts().empty());  // neither got as far as its record
    EXPECT_FALSE(m_platform.activity(*first.id));
}

// The watch on stalled encoders: encoders stopped by SIGSTOP (or stuck on a
// dead mount) show the same processor time and bytes written at every look;
// one is ended alone, promptly, though a stopped process does not heed
// SIGTERM until it is woken, and the other stays.
TEST_F(PosixRun, AFrozenEncoderShowsNoLifeAndIsEndedAloneWithoutWaitingForTheKill) {
    installEncoder(m_enc, "zembrel");
    setenv("FAKE_ZEMBREL_WAIT_FILE", (m_tmp.path() / "never").c_str(), 1);
    const auto frozen = m_platform.start(command("/in/a.wav"), "go.bat");
    const auto other = m_platform.start(command("/in/b.wav"), "go.bat");
    ASSERT_TRUE(frozen.id && other.id);
    // Each encoder leads a process group of its own, once it is through its
    // exec: those are stopped whole.
    const auto encoderGroups = [this] {
        std::vector<pid_t> groups;
        for (const auto& entry : fs::directory_iterator("/proc")) {
            const std::string name = entry.path().filename();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code ec;
            if (fs::read_symlink(entry.path() / "exe", ec) != m_enc / "zembrel") continue;
            std::ifstream stat(entry.path() / "stat");
            const std::string text((std::istreambuf_iterator<char>(stat)), {});
            const auto life = carrowick::processLife(text, {});
            if (life && life->group == std::stoll(name))
                groups.push_back(static_cast<pid_t>(life->group));
        }
        return groups;
    };
    std::vector<pid_t> groups = encoderGroups();
    for (int look = 0; look < 500 && groups.size() < 2; ++look) {
        usleep(10 * 1000);
        groups = encoderGroups();
    }
    ASSERT_EQ(groups.size(), 2u);
    for (const pid_t group : groups) ASSERT_EQ(::kill(-group, SIGSTOP), 0);
    usleep(50 * 1000);
    const auto a = m_platform.activity(*frozen.id);
    usleep(200 * 1000);
    const auto b = m_platform.activity(*frozen.id);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(*a == *b);

    const auto since = std::chrono::steady_clock::now();
    m_platform.stopOne(*frozen.id);
    const auto [id, result] = nextEnd();
    EXPECT_EQ(id, *frozen.id);
    EXPECT_EQ(result.outcome, FileOutcome::Stopped);
    EXPECT_LT(std::chrono::steady_clock::now() - since, carrowick::PosixBatchPlatform::kStopGrace);
    EXPECT_EQ(m_platform.running(), 1u);
    EXPECT_FALSE(m_platform.activity(*frozen.id));
    EXPECT_TRUE(m_platform.activity(*other.id));
    for (const pid_t group : groups) ::kill(-group, SIGCONT);
    m_platform.stopAll();
    EXPECT_EQ(nextEnd().first, *other.id);
}

// /proc/PID/stat as the kernel writes it: the name in parentheses may hold
// blanks and parentheses of its own.
TEST(ProcessLife, ReadsTheGroupAndTheTimesAfterTheLastParenthesis) {
    const std::string tail =
        " S 1 4242 4242 0 -1 4194560 100 0 0 0 7 3 2 1 20 0 1 0 100 1000 10 0\n";
    for (const std::string name : {"(zembrel)", "(a) b (c)", "( )"}) {
        const auto life = carrowick::processLife("4243 " + name + tail, "rchar: 1\nwchar: 5120\n");
        ASSERT_TRUE(life) << name;
        EXPECT_EQ(life->group, 4242) << name;
        EXPECT_EQ(life->cpuTicks, 7u + 3u + 2u + 1u) << name;
        EXPECT_EQ(life->written, 5120u) << name;
    }
    EXPECT_FALSE(carrowick::processLife("", ""));
    EXPECT_FALSE(carrowick::processLife("4243 (x) S 1 2", ""));
}

TEST_F(PosixRun, APlatformThatGoesEndsAndReapsWhatStillRuns) {
    installEncoder(m_enc, "zembrel");
    setenv("FAKE_ZEMBREL_WAIT_FILE", (m_tmp.path() / "never").c_str(), 1);
    {
        carrowick::PollWatch watch;
        carrowick::PosixBatchPlatform platform(watch, m_shutdown, std::string());
        ASSERT_TRUE(platform.enterRunFolder(encFolder()));
        ASSERT_TRUE(platform.start(command(), "go.bat").id);
    }
    int status = 0;
    EXPECT_EQ(waitpid(-1, &status, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
    EXPECT_TRUE(starts().empty());
}

// Descriptors opened without close-on-exec, as a library may leave them: at
// the lowest free number, high up, and at the last the limit allows.
TEST_F(PosixRun, EncoderInheritsNoDescriptorsOfOurs) {
    installEncoder(m_enc, "zembrel");
    struct rlimit limit {};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const int last = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 16)) - 1;
    std::vector<int> leaky;
    leaky.push_back(open("/dev/null", O_RDONLY));
    for (const int high : {300, last}) leaky.push_back(dup2(leaky.front(), high));
    for (const int fd : leaky) ASSERT_GE(fd, 0);
    runOne();
    for (const int fd : leaky) close(fd);
    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].inheritedFds, "");
}

// The encoder leads a group of its own, dies with us and blocks no signal,
// whatever this thread blocks; it ignores SIGTTOU (it may write to a terminal
// from the background).
TEST_F(PosixRun, EncoderStartsInAGroupOfItsOwnWithPlainSignals) {
    installEncoder(m_enc, "zembrel");
    EnvGuard stateGuard{"FAKE_ZEMBREL_STATE"};
    const fs::path state = m_tmp.path() / "state.txt";
    setenv("FAKE_ZEMBREL_STATE", state.c_str(), 1);
    sigset_t blocked;
    sigset_t oldMask;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &blocked, &oldMask);
    const FileResult result = runOne();
    pthread_sigmask(SIG_SETMASK, &oldMask, nullptr);

    EXPECT_EQ(result.outcome, FileOutcome::Encoded);
    const std::string text = batchtest::readFile(state);
    EXPECT_NE(text.find("own group: yes\n"), std::string::npos) << text;
    EXPECT_NE(text.find("death signal: 9\n"), std::string::npos) << text;
    EXPECT_NE(text.find("SigBlk:\t0000000000000000\n"), std::string::npos) << text;
    const auto ignored = text.find("SigIgn:\t");
    ASSERT_NE(ignored, std::string::npos) << text;
    const unsigned long long mask = std::stoull(text.substr(ignored + 8, 16), nullptr, 16);
    EXPECT_NE(mask & (1ULL << (SIGTTOU - 1)), 0u) << text;
}

// A library that ignores SIGCHLD, or a wait for any child elsewhere, takes the
// encoder's status away: it ended, but whether it worked is not known.
TEST_F(PosixRun, AnEncoderReapedBySomeoneElseFailsWithAnUnknownStatus) {
    installEncoder(m_enc, "zembrel");
    setenv("FAKE_ZEMBREL_EXIT", "1", 1);  // after writing a partial MP3
    struct sigaction ignore {};
    struct sigaction old {};
    ignore.sa_handler = SIG_IGN;
    // While SIGCHLD is ignored the kernel discards the status of ended children, and waiting for
    // one fails with ECHILD.
    sigaction(SIGCHLD, &ignore, &old);
    testing::internal::CaptureStderr();
    const FileResult result = runOne();
    testing::internal::GetCapturedStderr();
    // Put back before the checks, since the handler belongs to the whole process and later tests
    // need real exit statuses.
    sigaction(SIGCHLD, &old, nullptr);
    EXPECT_EQ(result.outcome, FileOutcome::Failed);
    // The platform must not take the MP3 left on disk as proof that the encoder worked.
    EXPECT_EQ(result.reason, "exit status unknown");
}

// Whether process `pid` is gone (a zombie nobody reaps counts as gone).
bool isGone(pid_t pid) {
    // The file reads like "1234 (sleep) S 1", with the state letter two places after the closing
    // bracket. The program name may hold a bracket itself, so the last one is looked for. A
    // process that no longer exists has no such file, which leaves the text empty.
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    return text.empty() || close == std::string::npos || text.substr(close + 2, 1) == "Z";
}

// Polls, because these processes are not children of the test and cannot be waited for. The state
// is looked at once even when the limit is zero.
bool goneWithin(pid_t pid, std::chrono::milliseconds limit) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!isGone(pid)) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// Waits until `file` holds a whole line, and gives it.
std::string lineOf(const fs::path& file) {
    // 2000 tries 5 ms apart, so it gives up after about 10 s and returns an empty string, which
    // the caller has to check.
    for (int i = 0; i < 2000; ++i) {
        std::ifstream in(file);
        std::string line;
        // When getline reaches the end of the file before a line end, the stream is no longer
        // good. This turns away a half-written number, such as "12" of "1234".
        if (std::getline(in, line) && in.good()) return line;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return {};
}

TEST_F(PosixRun, StopEndsWhatAWrapperEncoderStartedToo) {
    // A wrapper script that leaves its real work to a child, as some setups do.
    const fs::path pids = m_tmp.path() / "pids";
    // The script notes the sleeping child's process id and then waits for it, so the wrapper stays
    // alive. Sleep is given by its full path because PATH leads only to an empty folder.
    std::ofstream(m_enc / "zembrel")
        << "#!/bin/sh\n/bin/sleep 30 &\necho $! > '" << pids.string() << "'\nwait\n";
    fs::permissions(m_enc / "zembrel", fs::perms::owner_all);
    const auto started = m_platform.start(command(), "go.bat");
    ASSERT_TRUE(started.id);
    // Stopping before the child's id is written would leave nothing to check, so this waits for
    // the whole line first.
    const std::string child = lineOf(pids);
    ASSERT_FALSE(child.empty());

    m_platform.stopAll();
    const auto [id, result] = nextEnd();
    EXPECT_EQ(result.outcome, FileOutcome::Stopped);
    // The child sleeps for 30 s, so being gone within 2 s means that the stop reached it and not
    // just the wrapper.
    EXPECT_TRUE(goneWithin(static_cast<pid_t>(std::stol(child)), std::chrono::seconds(2)))
        << "the wrapper's child " << child << " is still running";
}

TEST_F(PosixRun, NoEncoderOutlivesAKilledCarrowick) {
    installEncoder(m_enc, "zembrel");
    const fs::path running = m_tmp.path() / "running";
    fs::create_directory(running);
    setenv("FAKE_ZEMBREL_RUNNING_DIR", running.c_str(), 1);
    setenv("FAKE_ZEMBREL_WAIT_FILE", (m_tmp.path() / "never").c_str(), 1);
    // The program that runs the encoders, killed outright with them running.
    const pid_t program = fork();
    ASSERT_GE(program, 0);
    if (program == 0) {
        carrowick::PollWatch watch;
        carrowick::PosixBatchPlatform platform(watch, m_shutdown, std::string());
        if (!platform.enterRunFolder(encFolder())) _exit(2);
        std::ofstream("go-2.bat") << "call zembrel\r\n";
        platform.start(command("/in/a.wav"), "go.bat");
        platform.start(command("/in/b.wav"), "go-2.bat");
        pause();
        _exit(0);
    }
    std::vector<pid_t> encoders;
    for (int i = 0; i < 2000 && encoders.size() < 2; ++i) {
        encoders.clear();
        for (const auto& e : fs::directory_iterator(running)) {
            const std::string name = e.path().filename().string();
            if (name.rfind("running-", 0) == 0)
                encoders.push_back(static_cast<pid_t>(std::stol(name.substr(8))));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    kill(program, SIGKILL);
    waitpid(program, nullptr, 0);
    ASSERT_EQ(encoders.size(), 2u);
    for (pid_t encoder : encoders)
        EXPECT_TRUE(goneWithin(encoder, std::chrono::seconds(1))) << "encoder " << encoder;
}

// The checks before a run, answered for real.
TEST_F(PosixRun, ProbeSeesFoldersAndFindsTheEncoderAsTheRunWould) {
    carrowick::PosixRunProbe probe(m_own.string() + "/");
    EXPECT_TRUE(probe.isFolder(m_enc.string()));
    EXPECT_FALSE(probe.isFolder((m_enc / "go.bat").string()));
    EXPECT_FALSE(probe.isFolder((m_tmp.path() / "gone").string()));
    EXPECT_TRUE(probe.canWriteIn(m_enc.string()));
    EXPECT_FALSE(probe.canWriteIn((m_tmp.path() / "gone").string()));

    EXPECT_EQ(probe.ownFolder(), m_own.string() + "/");
    // Nothing is installed yet, and an empty string is the answer for "not found".
    EXPECT_EQ(probe.findEncoder(encFolder()), "");
    std::ofstream(m_enc / "ZEMBREL.EXE") << "#!/bin/sh\n";
    fs::permissions(m_enc / "ZEMBREL.EXE", fs::perms::owner_read | fs::perms::owner_write);
    // Finding and being able to run are separate questions: the probe gives the path of a file
    // without the execute bit, and isExecutable then says no.
    EXPECT_EQ(probe.findEncoder(encFolder()), encFolder() + "ZEMBREL.EXE");
    EXPECT_FALSE(probe.isExecutable(probe.findEncoder(encFolder())));
    // One elsewhere does not stand in for the chosen folder's, also when that
    // cannot run; with none chosen, the bundled one is found.
    installEncoder(m_own, "zembrel.exe");
    EXPECT_EQ(probe.findEncoder(encFolder()), encFolder() + "ZEMBREL.EXE");
    // An empty argument means that no folder is chosen.
    EXPECT_EQ(probe.findEncoder(""), m_own.string() + "/zembrel.exe");
    EXPECT_TRUE(probe.isExecutable(probe.findEncoder("")));
}

TEST_F(PosixRun, ProbeSeesAFolderItCannotWriteIn) {
    const fs::path locked = m_tmp.path() / "locked";
    fs::create_directory(locked);
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    carrowick::PosixRunProbe probe(m_own.string() + "/");
    // Root may write whatever the mode says. The rights are restored before the skip, because the
    // skip macro returns from the test at once.
    if (geteuid() == 0) {
        fs::permissions(locked, fs::perms::owner_all);
        GTEST_SKIP() << "permissions do not bind root";
    }
    EXPECT_FALSE(probe.canWriteIn(locked.string()));
    fs::permissions(locked, fs::perms::owner_all);
}

// The whole run, with the real platform: hostile names reach the encoder whole,
// and a failing encoder does not stop the batch.
class PosixBatch : public PosixRun {
protected:
    std::vector<std::string> m_storeLog;
    // Takes the log above by reference or copy at construction, so the log has to be declared
    // first.
    batchtest::MemoryStore m_store{m_storeLog};
    carrowick::RunObserver m_nobody;
};

TEST_F(PosixBatch, FileNamesAreNeverReadByAShell) {
    installEncoder(m_enc, "zembrel");
    const std::string in = m_tmp.folder("in");
    // Quotes, both forms of command substitution, "&" and ";": each would make a shell split the
    // name or create one of the marker files.
    const std::string hostile = in + "a \"b\" $(touch pwned); `touch pwned2` & 'c' ;x.wav";
    const std::string save = m_tmp.folder("out $(touch pwned3)");
    // The key under which the run looks up the chosen encoder folder.
    m_store.values["Encodepath"] = m_enc.string() + "/";
    carrowick::BatchRequest req;
    req.files = {hostile};
    req.saveFolder = save;

    // The run does not wait by itself: it calls the last argument, which turns the watch once, and
    // that is how encoder ends reach the platform.
    const auto summary = carrowick::runEncodeBatch(req, m_store, m_platform, m_nobody,
                                                   [this] { m_watch.waitOnce(); });

    EXPECT_EQ(summary.encoded(), 1u);
    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_GE(s[0].argv.size(), 2u);
    // The input and the output are the last two arguments, so the input is counted from the end,
    // whatever options stand before it.
    EXPECT_EQ(s[0].argv[s[0].argv.size() - 2], hostile);
    EXPECT_EQ(s[0].argv.back(), save + "a \"b\" $(touch pwned); `touch pwned2` & 'c' ;x.mp3");
    for (const auto& e : fs::recursive_directory_iterator(m_tmp.path())) {
        // Compares the start of the name, so "pwned", "pwned2" and "pwned3" are all caught, in any
        // folder below the test's own.
        EXPECT_EQ(e.path().filename().string().rfind("pwned", 0), std::string::npos) << e.path();
    }
}

TEST_F(PosixBatch, FailingEncoderDoesNotStopTheRunNorThePowerOff) {
    installEncoder(m_enc, "zembrel");
    // Matches the first of the two files only, so a failure comes before a success.
    setenv("FAKE_ZEMBREL_FAIL_MATCH", "a.wav", 1);
    m_store.values["Encodepath"] = m_enc.string() + "/";
    carrowick::BatchRequest req;
    req.files = {"/in/a.wav", "/in/b.wav"};
    req.saveFolder = m_out.string() + "/";
    req.powerdown = true;

    testing::internal::CaptureStderr();
    const auto summary = carrowick::runEncodeBatch(req, m_store, m_platform, m_nobody,
                                                   [this] { m_watch.waitOnce(); });
    testing::internal::GetCapturedStderr();

    const auto s = starts();
    // Two starts show that the batch went on after the first file failed.
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].argv.back(), m_out.string() + "/b.mp3");
    EXPECT_EQ(summary.results[0].outcome, FileOutcome::Failed);
    EXPECT_EQ(summary.results[1].outcome, FileOutcome::Encoded);
    // Powering off was asked for and is requested once for the whole run, even though one file
    // failed. The recorder only counts the request.
    EXPECT_EQ(m_shutdown.count, 1);
}

}  // namespace
