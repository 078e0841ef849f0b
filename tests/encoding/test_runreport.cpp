// SPDX-License-Identifier: GPL-3.0-or-later
// The run report as a file, in a temporary XDG_STATE_HOME: each run's own file,
// what a start reads back from it, and two copies of the program beside each other.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "encoding/runreport.h"
#include "platform/posix/runreportfile.h"
#include "tests/encoding/batchtestsupport.h"

using batchtest::EnvGuard;
using batchtest::readFile;
using batchtest::TempDir;
using carrowick::BatchRequest;
using carrowick::FileOutcome;
using carrowick::FileResult;
using carrowick::RunSummary;
namespace fs = std::filesystem;

namespace {

BatchRequest twoFiles() {
    BatchRequest request;
    request.files = {"/home/ann/in/Track 01.wav", "/home/ann/in/Track 02.wav"};
    request.saveFolder = "/mnt/mp3/";
    request.options.bitrate = "160";
    request.options.copyright = true;
    request.options.crc = true;
    request.options.normal = true;
    return request;
}

RunSummary summaryOf(std::vector<FileResult> results, bool stopped = false) {
    RunSummary s;
    s.results = std::move(results);
    s.stopped = stopped;
    return s;
}

// The report as a file, in a state folder of the test's own.
class ReportFile : public testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_STATE_HOME", (m_tmp.path() / "state").c_str(), 1);
        setenv("HOME", (m_tmp.path() / "home").c_str(), 1);
    }
    fs::path file() const { return m_tmp.path() / "state/Carrowick/last-run.log"; }
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::istringstream in(readFile(file()));
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    TempDir m_tmp;
    EnvGuard m_state{"XDG_STATE_HOME"}, m_home{"HOME"};
    carrowick::RunReportFile m_report;
};

TEST_F(ReportFile, EachRunGetsAFileOfItsOwnThatLastRunLogNamesAndEachLineTheMomentItsFileEnds) {
    // A report of an older version, a plain file under the name.
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << "run\tan older run\tfiles 99\nfailed\t/x.wav\t/x.mp3\n";
    const BatchRequest request = twoFiles();

    m_report.runStarted(request, "/nowhere/");
    // The name is a link to the run's own file, in "runs" beside it.
    ASSERT_TRUE(fs::is_symlink(file()));
    const fs::path own = m_report.path();
    EXPECT_EQ(fs::read_symlink(file()), fs::path("runs") / own.filename());
    EXPECT_EQ(own.parent_path(), file().parent_path() / "runs");
    EXPECT_EQ(own.filename().string().rfind("run-", 0), 0u) << own;
    // The header, then every file of the run in its order.
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[0].rfind("run\t", 0), 0u);
    EXPECT_NE(lines()[0].find("\tsave /mnt/mp3/\tbitrate 160\tflags -y -c -e 1\tfiles 2"),
              std::string::npos);
    EXPECT_EQ(lines()[1], "queued\t/home/ann/in/Track 01.wav");
    EXPECT_EQ(lines()[2], "queued\t/home/ann/in/Track 02.wav");

    m_report.fileEnded(1, {FileOutcome::Failed, "exit status 1: zembrel: cannot read"});
    // On disk at once, before the run ends: a power cut now loses nothing.
    ASSERT_EQ(lines().size(), 4u);
    EXPECT_EQ(lines()[3],
              "failed\t/home/ann/in/Track 02.wav\t/mnt/mp3/Track 02.mp3\texit status 1: zembrel: "
              "cannot read");

    RunSummary summary;
    summary.results = {{}, {FileOutcome::Failed, "exit status 1: zembrel: cannot read"}};
    m_report.runEnded(summary);
    ASSERT_EQ(lines().size(), 7u);
    EXPECT_EQ(lines()[4], "not-run\t/home/ann/in/Track 01.wav\t/mnt/mp3/Track 01.mp3");
    // The closing line of a run that ended.
    EXPECT_EQ(lines()[5].rfind("run ended\t", 0), 0u);
    // A run that does not power off is seen ending: it is marked shown then.
    EXPECT_EQ(lines()[6].rfind("shown\t", 0), 0u);
    EXPECT_EQ(m_report.note(), "The full report is in " + own.string() + ".");
    EXPECT_EQ(readFile(own), readFile(file()));
}

TEST_F(ReportFile, AFailedRunThatPowersOffIsShownOnceAtTheNextStart) {
    m_report.runStarted(twoFiles(), "");
    m_report.fileEnded(0, {FileOutcome::Encoded, ""});
    m_report.fileEnded(1, {FileOutcome::Failed, "exit status 1: zembrel: cannot read"});
    RunSummary poweredOff = summaryOf(
        {{FileOutcome::Encoded, ""}, {FileOutcome::Failed, "exit status 1: zembrel: cannot read"}});
    poweredOff.shutdownRequested = true;
    m_report.runEnded(poweredOff);
    EXPECT_NE(lines().back().rfind("shown\t", 0), 0u);

    // The program starts again: a new report object reads what the file holds.
    carrowick::RunReportFile atNextStart;
    const auto unshown = carrowick::takeUnshownSummary(atNextStart);
    const std::string text = unshown ? unshown->text() : std::string();
    ASSERT_TRUE(unshown);
    EXPECT_EQ(text,
              "1 of 2 files could not be encoded:\n"
              "Track 02.wav: exit status 1: zembrel: cannot read\n\n"
              "The full report is in " +
                  file().string() + ".");
    EXPECT_EQ(lines().back().rfind("shown\t", 0), 0u);
    EXPECT_FALSE(carrowick::takeUnshownSummary(atNextStart));
    EXPECT_FALSE(carrowick::takeUnshownSummary(m_report));
}

TEST_F(ReportFile, ARunCutShortInAnOlderVersionCountsItsMissingFilesAndAGoodRunShowsNothing) {
    // An older version's report names no file before it ends.
    fs::create_directories(file().parent_path());
    std::ofstream(file()) << carrowick::reportHeaderLine("t", "/z", "/b/", twoFiles()) << "\n"
                          << carrowick::reportFileLine("/home/ann/in/Track 01.wav",
                                                       "/mnt/mp3/Track 01.mp3",
                                                       {FileOutcome::Encoded, ""})
                          << "\n";
    // The power went: no more lines.
    carrowick::RunReportFile atNextStart;
    const auto last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    EXPECT_FALSE(carrowick::cutShortRun(*last));
    const auto unshown = carrowick::takeUnshownSummary(atNextStart);
    const std::string text = unshown ? unshown->text() : std::string();
    ASSERT_TRUE(unshown);
    // The report cannot name what it never heard of, and says so.
    EXPECT_EQ(text,
              "1 of 2 files could not be encoded:\n"
              "The run was cut short; the report has no outcome for 1 file.\n\n"
              "The full report is in " +
                  file().string() + ".");

    m_report.runStarted(twoFiles(), "");
    m_report.fileEnded(0, {FileOutcome::Encoded, ""});
    m_report.fileEnded(1, {FileOutcome::Encoded, ""});
    m_report.runEnded(summaryOf({{FileOutcome::Encoded, ""}, {FileOutcome::Encoded, ""}}));
    EXPECT_FALSE(carrowick::takeUnshownSummary(atNextStart));
}

BatchRequest fourFiles() {
    BatchRequest request = twoFiles();
    request.files = {"/in/a.wav", "/in/b.wav", "/in/c.wav", "/in/d.wav"};
    request.jobs = 2;
    return request;
}

TEST_F(ReportFile, ARunCutShortOffersTheFilesItNeverEndedInItsOrderOnce) {
    {
        carrowick::RunReportFile killed;
        killed.runStarted(fourFiles(), "");
        // Two at once: the third ended before the first, the first failed.
        killed.fileEnded(2, {FileOutcome::Encoded, ""});
        killed.fileEnded(0, {FileOutcome::Failed, "exit status 1: zembrel: bad"});
        // Killed: its file closes with no closing line.
    }
    carrowick::RunReportFile atNextStart;
    auto last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->ended);
    EXPECT_FALSE(last->inUse);
    const auto cut = carrowick::cutShortRun(*last);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rest, (std::vector<std::string>{"/in/b.wav", "/in/d.wav"}));
    EXPECT_EQ(cut->ended, 2u);
    EXPECT_EQ(cut->total, 4u);
    EXPECT_EQ(cut->failed, 1u);

    atNextStart.markAnswered(false);
    EXPECT_EQ(lines().back().rfind("answered\t", 0), 0u);
    EXPECT_EQ(lines().back().substr(lines().back().size() - 3), "\tno");
    // Answered is answered: neither the question nor the summary comes again.
    last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    EXPECT_FALSE(carrowick::cutShortRun(*last));
    EXPECT_FALSE(carrowick::takeUnshownSummary(atNextStart));

    // A run ended by Stop, or one whose every file ended, has no rest to offer.
    for (const bool stopped : {true, false}) {
        {
            carrowick::RunReportFile killed;
            killed.runStarted(twoFiles(), "");
            killed.fileEnded(0, {stopped ? FileOutcome::Stopped : FileOutcome::Encoded, ""});
            killed.fileEnded(1, {FileOutcome::Encoded, ""});
        }
        last = atNextStart.lastRun();
        ASSERT_TRUE(last);
        EXPECT_FALSE(carrowick::cutShortRun(*last)) << stopped;
    }
}

// A report whose last line was cut off (the disk filled as it was written, a
// power cut) takes its answer on a line of its own: the question is asked once.
TEST_F(ReportFile, AReportCutOffMidLineTakesItsAnswerOnALineOfItsOwn) {
    {
        carrowick::RunReportFile killed;
        killed.runStarted(fourFiles(), "");
        killed.fileEnded(0, {FileOutcome::Encoded, ""});
        killed.fileEnded(1, {FileOutcome::Encoded, ""});
    }
    const fs::path run = fs::canonical(file());
    fs::resize_file(run, fs::file_size(run) - 5);
    ASSERT_NE(readFile(run).back(), '\n');

    carrowick::RunReportFile atNextStart;
    auto last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    const auto cut = carrowick::cutShortRun(*last);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rest, (std::vector<std::string>{"/in/c.wav", "/in/d.wav"}));

    atNextStart.markAnswered(false);
    EXPECT_EQ(lines().back().rfind("answered\t", 0), 0u) << lines().back();
    last = carrowick::RunReportFile().lastRun();
    ASSERT_TRUE(last);
    EXPECT_FALSE(carrowick::cutShortRun(*last));
}

// What no run writes is not read at a start: a report grown past the bound
// (a damaged disk, a runaway writer) would take all memory at every start, and
// a FIFO or a device in its place would keep the start waiting for ever. The
// start tells nothing of either and goes on; a run cut short just below the
// bound is still offered.
TEST_F(ReportFile, AReportNoRunWritesIsPassedOverAndTheStartGoesOn) {
    {
        carrowick::RunReportFile killed;
        killed.runStarted(fourFiles(), "");
        killed.fileEnded(0, {FileOutcome::Encoded, ""});
    }
    const fs::path run = fs::canonical(file());
    // Sparse: no disk is spent on the bound's bytes.
    fs::resize_file(run, carrowick::kReportReadLimit);
    auto last = carrowick::RunReportFile().lastRun();
    ASSERT_TRUE(last);
    EXPECT_TRUE(carrowick::cutShortRun(*last));

    fs::resize_file(run, carrowick::kReportReadLimit + 1);
    testing::internal::CaptureStderr();
    EXPECT_FALSE(carrowick::RunReportFile().lastRun());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "carrowick: the run report " + run.string() +
                       " is larger than 64 MiB, more than a run writes; it is not read\n");

    // A FIFO that no one writes: an open for reading would wait for a writer.
    // The alarm ends a test that would hang.
    fs::remove(file());
    ASSERT_EQ(mkfifo(file().c_str(), 0600), 0);
    alarm(20);
    EXPECT_FALSE(carrowick::RunReportFile().lastRun());
    alarm(0);
}

// Two copies of the program: the second starts while the first one's run is
// going, then runs itself before the first has ended.
TEST_F(ReportFile, ARunGoingInAnotherCopyIsNeitherCutShortNorShownAndBothRunsKeepTheirReports) {
    carrowick::RunReportFile first;
    first.runStarted(fourFiles(), "");
    first.fileEnded(0, {FileOutcome::Failed, "exit status 1: zembrel: bad"});
    const std::string firstFile = first.path();

    carrowick::RunReportFile second;
    auto last = second.lastRun();
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->inUse);
    EXPECT_FALSE(carrowick::cutShortRun(*last));
    EXPECT_FALSE(carrowick::takeUnshownSummary(second));
    // Nothing was marked in the first one's report.
    EXPECT_EQ(readFile(firstFile).find("\nshown\t"), std::string::npos);

    second.runStarted(twoFiles(), "");
    EXPECT_NE(second.path(), firstFile);
    EXPECT_EQ(fs::canonical(file()), fs::canonical(second.path()));
    first.fileEnded(1, {FileOutcome::Encoded, ""});
    second.fileEnded(0, {FileOutcome::Encoded, ""});
    // The second's own run is going: its next start would leave it alone too.
    carrowick::RunReportFile third;
    EXPECT_FALSE(carrowick::takeUnshownSummary(third));
    second.runEnded(summaryOf({{FileOutcome::Encoded, ""}, {}}));
    RunSummary firstSummary = summaryOf({{FileOutcome::Failed, "exit status 1: zembrel: bad"},
                                         {FileOutcome::Encoded, ""},
                                         {FileOutcome::Encoded, ""},
                                         {FileOutcome::Encoded, ""}});
    first.fileEnded(2, {FileOutcome::Encoded, ""});
    first.fileEnded(3, {FileOutcome::Encoded, ""});
    first.runEnded(firstSummary);
    // What the first one tells of its run later goes into its own report, not the latest.
    first.powerOffFailed("Access denied");

    // Each report holds its run whole, and last-run.log the latest one started.
    const auto firstRun = carrowick::parseReport(readFile(firstFile));
    ASSERT_TRUE(firstRun);
    EXPECT_TRUE(firstRun->ended);
    EXPECT_EQ(firstRun->files, fourFiles().files);
    EXPECT_EQ(firstRun->summary.failed(), 1u);
    EXPECT_NE(readFile(firstFile).find("\npoweroff failed\tAccess denied\n"), std::string::npos);
    EXPECT_EQ(readFile(file()).find("poweroff failed"), std::string::npos);
    EXPECT_EQ(first.note(), "The full report is in " + firstFile + ".");
    const auto latest = carrowick::parseReport(readFile(file()));
    ASSERT_TRUE(latest);
    EXPECT_TRUE(latest->ended);
    EXPECT_EQ(latest->files, twoFiles().files);
    std::size_t runFiles = 0;
    for (const auto& entry : fs::directory_iterator(file().parent_path() / "runs"))
        runFiles += entry.is_regular_file() ? 1 : 0;
    EXPECT_EQ(runFiles, 2u);
    // Neither is going: the folder of the runs going holds no mark.
    EXPECT_TRUE(fs::is_empty(file().parent_path() / "runs/live"));
}

// A run of another copy of the program, in a child process of its own: it
// starts its run, and ends it when told to, unless it is killed first.
class RunElsewhere {
public:
    RunElsewhere() {
        int ready[2];
        int go[2];
        if (pipe(ready) != 0 || pipe(go) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            ::close(ready[0]);
            ::close(go[1]);
            carrowick::RunReportFile report;
            report.runStarted(twoFiles(), "");
            char c = 'r';
            if (write(ready[1], &c, 1) == 1 && read(go[0], &c, 1) == 1)
                report.runEnded(
                    summaryOf({{FileOutcome::Encoded, ""}, {FileOutcome::Encoded, ""}}));
            _exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        m_go = go[1];
        char c = 0;
        if (read(ready[0], &c, 1) != 1) m_pid = -1;
        ::close(ready[0]);
    }
    ~RunElsewhere() { kill(); }
    RunElsewhere(const RunElsewhere&) = delete;
    RunElsewhere& operator=(const RunElsewhere&) = delete;

    bool started() const { return m_pid > 0; }
    // The run ends, and then its program.
    void end() {
        const char c = 'e';
        if (m_pid > 0 && write(m_go, &c, 1) == 1) reap();
    }
    void kill() {
        if (m_pid > 0 && ::kill(m_pid, SIGKILL) == 0) reap();
        if (m_go >= 0) ::close(m_go);
        m_go = -1;
    }

private:
    void reap() {
        waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }
    pid_t m_pid = -1;
    int m_go = -1;
};

// Whether another run is going, as the power-off asks it: a run counts while
// its program holds its mark among the runs going, in another process or
// another report beside this one, but never this object's own run, one that
// ended, or one whose program was killed (its mark is left, unheld, until the
// next run's start sweeps it away). A FIFO among the marks is no run, and
// looking at it does not wait.
TEST_F(ReportFile, AnotherRunIsGoingWhileItsProgramHoldsItsLock) {
    EXPECT_FALSE(m_report.otherRunGoing());
    const fs::path live = file().parent_path() / "runs/live";
    fs::create_directories(live);
    ASSERT_EQ(mkfifo((live / "stray.log").c_str(), 0600), 0);
    EXPECT_FALSE(m_report.otherRunGoing());

    // Forked before this process has a thread of its own.
    RunElsewhere ends;
    RunElsewhere killed;
    ASSERT_TRUE(ends.started() && killed.started());
    EXPECT_TRUE(m_report.otherRunGoing());
    ends.end();
    EXPECT_TRUE(m_report.otherRunGoing());
    killed.kill();
    EXPECT_FALSE(m_report.otherRunGoing());
    // The killed one's report was left without its end, as a power cut leaves it.
    const auto left = carrowick::RunReportFile().lastRun();
    ASSERT_TRUE(left);
    EXPECT_FALSE(left->ended);
    EXPECT_FALSE(left->inUse);

    m_report.runStarted(twoFiles(), "");
    EXPECT_FALSE(m_report.otherRunGoing());
    std::vector<std::string> marks;
    for (const auto& entry : fs::directory_iterator(live))
        marks.push_back(entry.path().filename().string());
    std::sort(marks.begin(), marks.end());
    EXPECT_EQ(marks, (std::vector<std::string>{fs::path(m_report.path()).filename().string(),
                                               "stray.log"}));
    carrowick::RunReportFile beside;
    EXPECT_TRUE(beside.otherRunGoing());
    RunSummary poweringOff = summaryOf({{FileOutcome::Encoded, ""}, {FileOutcome::Encoded, ""}});
    poweringOff.shutdownRequested = true;
    m_report.runEnded(poweringOff);
    EXPECT_FALSE(beside.otherRunGoing());
    EXPECT_FALSE(m_report.otherRunGoing());
}

// The wait's lines follow the run's closing line in its own file; reading the
// report skips them, so it reads as it did before they were written.
TEST_F(ReportFile, ThePowerOffsWaitIsNotedAndReadsBackAsBefore) {
    EXPECT_EQ(carrowick::reportPowerOffWaitingLine("t1"), "poweroff waiting\tt1");
    EXPECT_EQ(carrowick::reportPowerOffWaitedLine("t2", false), "poweroff waited\tt2");
    EXPECT_EQ(carrowick::reportPowerOffWaitedLine("t3", true), "poweroff wait cancelled\tt3");

    m_report.runStarted(twoFiles(), "");
    m_report.fileEnded(0, {FileOutcome::Encoded, ""});
    m_report.fileEnded(1, {FileOutcome::Failed, "exit status 1: zembrel: bad"});
    RunSummary poweringOff = summaryOf(
        {{FileOutcome::Encoded, ""}, {FileOutcome::Failed, "exit status 1: zembrel: bad"}});
    poweringOff.shutdownRequested = true;
    m_report.runEnded(poweringOff);
    const std::string before = readFile(m_report.path());
    for (const bool cancelled : {false, true}) {
        m_report.powerOffWaiting();
        m_report.powerOffWaited(cancelled);
    }
    const auto all = lines();
    ASSERT_EQ(all.size(), 10u);
    EXPECT_EQ(all[5].rfind("run ended\t", 0), 0u);
    EXPECT_EQ(all[6].rfind("poweroff waiting\t", 0), 0u);
    EXPECT_EQ(all[7].rfind("poweroff waited\t", 0), 0u);
    EXPECT_EQ(all[8].rfind("poweroff waiting\t", 0), 0u);
    EXPECT_EQ(all[9].rfind("poweroff wait cancelled\t", 0), 0u);
    const auto withWait = carrowick::parseReport(readFile(m_report.path()));
    const auto without = carrowick::parseReport(before);
    ASSERT_TRUE(withWait && without);
    EXPECT_EQ(withWait->files, without->files);
    EXPECT_EQ(withWait->ended, without->ended);
    EXPECT_EQ(withWait->shown, without->shown);
    EXPECT_FALSE(withWait->shown);
    // A wait ended by the program's end leaves the summary to the next start.
    const auto unshown = carrowick::takeUnshownSummary(m_report);
    ASSERT_TRUE(unshown);
    EXPECT_EQ(unshown->summary.failed(), 1u);
}

// Why nothing kept the machine awake: a field of the header when it was known
// as the run started, otherwise a line of its own once it is known, during
// the run or after its end, in the run's own file. Reading takes either, and
// the line changes nothing else that is read, as for a version that skips it.
TEST_F(ReportFile, WhyNothingKeptItAwakeIsInTheHeaderOrALaterLineAndReadsBack) {
    EXPECT_EQ(carrowick::reportNotKeptAwakeLine("a\tb"), "not kept awake\ta%09b");
    BatchRequest known = twoFiles();
    known.notKeptAwake = "nothing here can keep it awake";
    m_report.runStarted(known, "");
    EXPECT_NE(lines()[0].find("\tfiles 2\tnot kept awake: nothing here can keep it awake"),
              std::string::npos)
        << lines()[0];
    auto read = m_report.lastRun();
    ASSERT_TRUE(read);
    EXPECT_EQ(read->notKeptAwake, "nothing here can keep it awake");
    m_report.runEnded(summaryOf({{FileOutcome::Encoded, ""}, {FileOutcome::Encoded, ""}}));

    const std::string later =
        "systemd-logind gave no answer within 5 seconds; the desktop "
        "portal is not running";
    m_report.runStarted(twoFiles(), "");
    EXPECT_EQ(lines()[0].find("not kept awake"), std::string::npos);
    const std::string before = readFile(m_report.path());
    m_report.notKeptAwake(later);
    EXPECT_EQ(lines().back(), "not kept awake\t" + later);
    m_report.fileEnded(0, {FileOutcome::Encoded, ""});
    const auto withLine = carrowick::parseReport(readFile(m_report.path()));
    const auto without = carrowick::parseReport(before +
                                                "encoded\t/home/ann/in/Track 01.wav\t"
                                                "/mnt/mp3/Track 01.mp3\n");
    ASSERT_TRUE(withLine && without);
    EXPECT_EQ(withLine->notKeptAwake, later);
    EXPECT_EQ(without->notKeptAwake, "");
    EXPECT_EQ(withLine->files, without->files);
    EXPECT_EQ(withLine->queued, without->queued);
    EXPECT_EQ(withLine->ended, without->ended);
    EXPECT_EQ(withLine->shown, without->shown);
    EXPECT_EQ(withLine->summary.results.size(), 1u);

    // After the run's end, and with another run's report named the latest by
    // then, the line still goes into this run's own file.
    RunSummary poweringOff = summaryOf({{FileOutcome::Encoded, ""}, {FileOutcome::Encoded, ""}});
    poweringOff.shutdownRequested = true;
    m_report.runStarted(twoFiles(), "");
    const std::string own = m_report.path();
    m_report.runEnded(poweringOff);
    carrowick::RunReportFile other;
    other.runStarted(twoFiles(), "");
    m_report.notKeptAwake("the desktop portal gave no answer");
    const std::string text = readFile(own);
    EXPECT_NE(text.find("\nrun ended\t"), std::string::npos);
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1),
              "not kept awake\tthe desktop portal gave no answer\n");
    EXPECT_EQ(readFile(other.path()).find("not kept awake"), std::string::npos);
    const auto ended = carrowick::parseReport(text);
    ASSERT_TRUE(ended);
    EXPECT_TRUE(ended->ended);
    EXPECT_EQ(ended->notKeptAwake, "the desktop portal gave no answer");
    other.runEnded(poweringOff);
}

TEST_F(ReportFile, LivesUnderTheHomeWhenTheStateFolderIsUnsetOrRelative) {
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(carrowick::defaultReportPath(),
              (m_tmp.path() / "home/.local/state/Carrowick/last-run.log").string());
    setenv("XDG_STATE_HOME", "relative/state", 1);
    EXPECT_EQ(carrowick::defaultReportPath(),
              (m_tmp.path() / "home/.local/state/Carrowick/last-run.log").string());
}

TEST_F(ReportFile, OneThatCannotBeWrittenSaysSoAndKeepsOutOfTheRunsWay) {
    // A file where the state folder should be.
    std::ofstream(m_tmp.path() / "state") << "in the way";
    testing::internal::CaptureStderr();
    m_report.runStarted(twoFiles(), "");
    m_report.fileEnded(0, {FileOutcome::Encoded, ""});
    m_report.runEnded(summaryOf({{FileOutcome::Encoded, ""}, {}}));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(m_report.note().rfind("The run report could not be written to " +
                                        (file().parent_path() / "runs").string() + "/: ",
                                    0),
              0u)
        << m_report.note();
}

}  // namespace
