// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <vector>

#include "encoding/runreport.h"
#include "platform/win32/win32runreportfile.h"

using carrowick::BatchRequest;
using carrowick::FileOutcome;
using carrowick::RunSummary;
using carrowick::Win32RunReportFile;
namespace fs = std::filesystem;

namespace {

// A report in a fresh LOCALAPPDATA of its own, put back afterwards.
class ReportFile : public testing::Test {
protected:
    // The environment variable belongs to the whole process, so the old value is kept for
    // TearDown. The process id in the folder name keeps test processes that run side by side
    // apart.
    void SetUp() override {
        wchar_t old[32768];
        const DWORD n = GetEnvironmentVariableW(L"LOCALAPPDATA", old, 32768);
        // The call returns 0 when the variable is not set, and the size it needs when the buffer
        // is too small. Either way an empty string is kept and nothing past the buffer is read.
        m_oldLocal = std::wstring(old, n < 32768 ? n : 0);
        m_root = fs::temp_directory_path() /
                 ("carrowick-report-" + std::to_string(GetCurrentProcessId()));
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        // The "local" folder is only named here, not made: the report has to make it, and one test
        // puts a plain file in its place.
        SetEnvironmentVariableW(L"LOCALAPPDATA", (m_root / "local").wstring().c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(L"LOCALAPPDATA", m_oldLocal.c_str());
        std::error_code ec;
        // With an error code the removal does not throw out of TearDown.
        fs::remove_all(m_root, ec);
    }

    fs::path file() const { return m_root / "local" / "Carrowick" / "last-run.log"; }

    // Binary mode lets a stray carriage return show up in the comparisons. A file that cannot be
    // opened gives no lines, which is why the tests assert the count before they index.
    std::vector<std::string> lines() const {
        std::ifstream in(file(), std::ios::binary);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);) out.push_back(line);
        return out;
    }

    static BatchRequest twoFiles() {
        BatchRequest request;
        // The e of the second name is written \x65 because a hex escape takes in every hex digit
        // after it: a plain e would become part of \x9F.
        request.files = {"C:\\in\\Track 01.wav", "C:\\in\\Gr\xC3\xBC\xC3\x9F\x65 02.wav"};
        request.options.bitrate = "160";
        request.saveFolder = "D:\\mp3\\";
        return request;
    }

    std::wstring m_oldLocal;
    fs::path m_root;
};

TEST_F(ReportFile, EachRunGetsAFileOfItsOwnThatLastRunLogIsAndEachLineTheMomentItsFileEnds) {
    Win32RunReportFile report;
    // A report of an older version, a plain file under the name.
    fs::create_directories(file().parent_path());
    // Two old lines, so the count of three below (one run line, two queued) shows they were
    // replaced: appending would give five.
    std::ofstream(file()) << "run\tan older run\tfiles 99\nfailed\tC:\\x.wav\tC:\\x.mp3\n";

    report.runStarted(twoFiles(), "C:\\nowhere\\");
    const fs::path own = fs::u8path(report.path());
    EXPECT_EQ(own.parent_path(), file().parent_path() / "runs");
    ASSERT_EQ(lines().size(), 3u);
    EXPECT_EQ(lines()[0].rfind("run\t", 0), 0u);
    EXPECT_NE(lines()[0].find("\tsave D:\\mp3\\\tbitrate 160\t"), std::string::npos) << lines()[0];
    // A chosen folder that is not there keeps no batch file: the state folder does.
    EXPECT_NE(lines()[0].find("\tbatch files " + file().parent_path().string() + "\\\t"),
              std::string::npos)
        << lines()[0];
    EXPECT_EQ(lines()[1], "queued\tC:\\in\\Track 01.wav");

    // The number is the file's position in the request, so 1 is the second file. Its line may come
    // while the first still has none.
    report.fileEnded(1, {FileOutcome::Failed, "exit status 1: zembrel: cannot read"});
    ASSERT_EQ(lines().size(), 4u);  // on disk before the run ends
    EXPECT_EQ(lines()[3],
              "failed\tC:\\in\\Gr\xC3\xBC\xC3\x9F\x65 02.wav\tD:\\mp3\\Gr\xC3\xBC\xC3\x9F\x65 "
              "02.mp3\texit status 1: zembrel: cannot read");

    RunSummary summary;
    // Results stand in the order of the request's files. The default-made first one is a file that
    // never ended, which becomes the not-run line. The failed file already has its line and gets
    // no second one: 4 + not-run + run ended = 6.
    summary.results = {{}, {FileOutcome::Failed, "exit status 1: zembrel: cannot read"}};
    // A run that powers off leaves its summary for the next start.
    summary.shutdownRequested = true;
    report.runEnded(summary);
    ASSERT_EQ(lines().size(), 6u);
    EXPECT_EQ(lines()[4], "not-run\tC:\\in\\Track 01.wav\tD:\\mp3\\Track 01.mp3");
    EXPECT_EQ(lines()[5].rfind("run ended\t", 0), 0u);
    EXPECT_EQ(report.note(), "The full report is in " + own.u8string() + ".");

    // The next start shows the failed run's summary once.
    Win32RunReportFile atNextStart;
    const auto unshown = carrowick::takeUnshownSummary(atNextStart);
    const std::string text = unshown ? unshown->text() : std::string();
    ASSERT_TRUE(unshown);
    // The file that never ran counts along with the failed one, hence 2 of 2.
    EXPECT_EQ(text.substr(0, text.find('\n')), "2 of 2 files could not be encoded:");
    // The shown line in the report itself is what makes the second call below come back empty.
    EXPECT_EQ(lines().back().rfind("shown\t", 0), 0u);
    EXPECT_FALSE(carrowick::takeUnshownSummary(atNextStart));
}

// Two copies: the second starts and runs while the first one's run goes on.
// Each sees the other's run going, never its own, and a lock file that a power
// cut left behind counts as no run.
TEST_F(ReportFile, ARunGoingInAnotherCopyIsLeftAloneAndBothRunsKeepTheirReports) {
    // Both objects live in one process, so a run of one's own cannot be told from another's by
    // process id.
    Win32RunReportFile first;
    Win32RunReportFile second;
    EXPECT_FALSE(second.otherRunGoing());
    fs::create_directories(file().parent_path() / "runs" / "live");
    std::ofstream(file().parent_path() / "runs" / "live" / "run-2026-01-01-000000.log.lock") << "";
    EXPECT_FALSE(second.otherRunGoing());
    first.runStarted(twoFiles(), "");
    EXPECT_FALSE(first.otherRunGoing());
    EXPECT_TRUE(second.otherRunGoing());
    first.fileEnded(0, {FileOutcome::Encoded, ""});
    const std::string firstFile = first.path();

    auto last = second.lastRun();
    ASSERT_TRUE(last);
    // A run still going has no end line either; being in use is what keeps it from passing for one
    // cut short.
    EXPECT_TRUE(last->inUse);
    EXPECT_FALSE(carrowick::cutShortRun(*last));
    EXPECT_FALSE(carrowick::takeUnshownSummary(second));

    BatchRequest own = twoFiles();
    own.files = {"C:\\in\\x.wav"};
    second.runStarted(own, "");
    // The runs start moments apart, so a name made from the time to the second alone could be the
    // same for both.
    EXPECT_NE(second.path(), firstFile);
    // Still readable while both are open and locked.
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_EQ(lines()[1], "queued\tC:\\in\\x.wav");
    first.fileEnded(1, {FileOutcome::Encoded, ""});
    second.fileEnded(0, {FileOutcome::Encoded, ""});
    RunSummary one;
    one.results = {{FileOutcome::Encoded, ""}};
    EXPECT_TRUE(first.otherRunGoing());
    second.runEnded(one);
    EXPECT_FALSE(first.otherRunGoing());
    EXPECT_TRUE(second.otherRunGoing());
    RunSummary two;
    two.results = {{FileOutcome::Encoded, ""}, {FileOutcome::Encoded, ""}};
    first.runEnded(two);
    EXPECT_FALSE(second.otherRunGoing());

    // Read by its own path, as last-run.log belongs to the second run by now.
    std::ifstream in(fs::u8path(firstFile), std::ios::binary);
    const auto firstRun = carrowick::parseReport(
        std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    ASSERT_TRUE(firstRun);
    EXPECT_TRUE(firstRun->ended);
    EXPECT_EQ(firstRun->summary.encoded(), 2u);
    ASSERT_EQ(lines().size(), 5u);
    EXPECT_EQ(lines()[2].rfind("encoded\tC:\\in\\x.wav\t", 0), 0u);
}

TEST_F(ReportFile, ARunCutShortIsOfferedOnceWithTheFilesItNeverEnded) {
    {
        // Leaving the scope without runEnded plays the killed copy: the report has no end line,
        // and nothing holds it in use any more.
        Win32RunReportFile killed;
        killed.runStarted(twoFiles(), "");
        killed.fileEnded(0, {FileOutcome::Encoded, ""});
    }
    Win32RunReportFile atNextStart;
    auto last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    EXPECT_FALSE(last->inUse);
    const auto cut = carrowick::cutShortRun(*last);
    ASSERT_TRUE(cut);
    // The rest is what was queued but has no outcome: of files 0 and 1, only 1.
    EXPECT_EQ(cut->rest, std::vector<std::string>{twoFiles().files[1]});
    // A Yes counts once a run has taken the rest up; a No at once.
    atNextStart.markAnswered(true);
    // Read afresh after each answer, since the answer has to be found in the report on disk.
    last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    EXPECT_TRUE(carrowick::cutShortRun(*last));
    atNextStart.markAnswered(false);
    last = atNextStart.lastRun();
    ASSERT_TRUE(last);
    EXPECT_FALSE(carrowick::cutShortRun(*last));
    EXPECT_FALSE(carrowick::takeUnshownSummary(atNextStart));
}

TEST_F(ReportFile, OneThatCannotBeWrittenSaysSoAndKeepsOutOfTheRunsWay) {
    // A file where the application data folder should be.
    std::ofstream(m_root / "local") << "in the way";
    Win32RunReportFile report;
    testing::internal::CaptureStderr();
    report.runStarted(twoFiles(), "");
    report.fileEnded(0, {FileOutcome::Encoded, ""});
    report.runEnded(RunSummary{});
    const std::string err = testing::internal::GetCapturedStderr();
    // Three calls fail to write, yet only one line is printed, and none of them throws into the
    // run.
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(report.note().rfind("The run report could not be written to " +
                                      (file().parent_path() / "runs").string(),
                                  0),
              0u)
        << report.note();
}

TEST(ReportTime, IsLocalTimeWithItsOffset) {
    // The whole text must match, with a signed four-digit offset such as +0530 at the end.
    const std::string text = carrowick::win32LocalTimeText();
    EXPECT_TRUE(std::regex_match(text, std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d [+-]\d{4})")))
        << text;
}

}  // namespace
