// SPDX-License-Identifier: GPL-3.0-or-later
// The run report: its lines, reading it back, the end-of-run summary, and the
// report file itself in a temporary XDG_STATE_HOME.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/oneline.h"
#include "encoding/runreport.h"
#include "filelist/filelist.h"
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

TEST(ReportLines, HeaderNamesTimeEncoderRunFolderSaveFolderBitrateAndFlags) {
    BatchRequest request = twoFiles();
    EXPECT_EQ(carrowick::reportHeaderLine("2026-12-24 05:30:12 +0100", "/usr/bin/zembrel",
                                          "/home/ann/.local/state/Carrowick/", request),
              "run\t2026-12-24 05:30:12 +0100\tencoder /usr/bin/zembrel\t"
              "batch files /home/ann/.local/state/Carrowick/\tsave /mnt/mp3/\t"
              "bitrate 160\tflags -y -c -e 1\tfiles 2");
    request.options = {};
    request.powerdown = true;
    request.jobs = 4;
    EXPECT_EQ(carrowick::reportHeaderLine("t", "", "", request),
              "run\tt\tencoder (none found)\tbatch files (no folder)\tsave /mnt/mp3/\t"
              "bitrate 128\tflags none\tfiles 2\tat once 4\tpower down");
}

TEST(ReportLines, FileLineIsOutcomeWavMp3AndReason) {
    EXPECT_EQ(carrowick::reportFileLine("/in/a.wav", "/out/a.mp3", {FileOutcome::Encoded, ""}),
              "encoded\t/in/a.wav\t/out/a.mp3");
    EXPECT_EQ(carrowick::reportFileLine("/in/b.wav", "/out/b.mp3",
                                        {FileOutcome::Failed, "exit status 1: zembrel: bad"}),
              "failed\t/in/b.wav\t/out/b.mp3\texit status 1: zembrel: bad");
    EXPECT_EQ(carrowick::reportFileLine("/in/c.wav", "/out/c.mp3", {}),
              "not-run\t/in/c.wav\t/out/c.mp3");
    EXPECT_STREQ(carrowick::outcomeWord(FileOutcome::Stopped), "stopped");
}

TEST(ReportLines, AnyFileNameReadsBackAsItWas) {
    const std::vector<std::string> names = {
        "/in/plain.wav",      "/in/tab\there.wav",   "/in/two\nlines.wav", "/in/cr\r.wav",
        "/in/100% pure.wav",  "/in/%41 escaped.wav", "/in/%%41.wav",       "/in/end%4",
        "/in/percent%\t.wav", "/in/\x7f del.wav",    "/in/Ünïcödé.wav",    "/in/%2541.wav"};
    std::string text = "run\tt\tfiles " + std::to_string(names.size()) + "\n";
    for (const std::string& name : names) {
        const std::string line =
            carrowick::reportFileLine(name, name + ".mp3", {FileOutcome::Failed, "why\t" + name});
        EXPECT_EQ(line.find('\n'), std::string::npos) << name;
        text += line + "\n";
    }
    // Names without control characters or a "%" before two hex digits stand as they are.
    EXPECT_NE(text.find("/in/100% pure.wav"), std::string::npos);

    const auto run = carrowick::parseReport(text);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->files, names);
    ASSERT_EQ(run->summary.results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(run->summary.results[i].reason, "why\t" + names[i]);
}

TEST(ReportLines, AReportReadsBackWithItsMark) {
    const std::string text =
        carrowick::reportHeaderLine("2026-12-24 05:30:12 +0000", "/z", "/b/", twoFiles()) + "\n" +
        carrowick::reportFileLine("/home/ann/in/Track 02.wav", "/mnt/mp3/Track 02.mp3",
                                  {FileOutcome::Failed, "killed by signal 9"}) +
        "\n" + "a line from some later version\n" +
        carrowick::reportFileLine("/home/ann/in/Track 01.wav", "/mnt/mp3/Track 01.mp3",
                                  {FileOutcome::Encoded, ""}) +
        "\n";
    auto run = carrowick::parseReport(text);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->startTime, "2026-12-24 05:30:12 +0000");
    EXPECT_EQ(run->fileCount, 2u);
    EXPECT_TRUE(run->finished());
    EXPECT_FALSE(run->shown);
    EXPECT_EQ(run->files,
              (std::vector<std::string>{"/home/ann/in/Track 02.wav", "/home/ann/in/Track 01.wav"}));
    EXPECT_EQ(run->summary.failed(), 1u);

    run = carrowick::parseReport(text + carrowick::reportShownLine("later") + "\n");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->shown);

    EXPECT_FALSE(carrowick::parseReport(""));
    EXPECT_FALSE(carrowick::parseReport("encoded\t/a.wav\t/a.mp3\n"));
}

// A run the user stopped reads back as stopped: the next start has nothing to
// tell of it, as the user saw it end.
TEST(ReportLines, AStoppedRunReadsBackAsStopped) {
    const std::string text =
        carrowick::reportHeaderLine("2026-12-24 05:30:12 +0000", "/z", "/b/", twoFiles()) + "\n" +
        carrowick::reportFileLine("/home/ann/in/Track 01.wav", "/mnt/mp3/Track 01.mp3",
                                  {FileOutcome::Stopped, ""}) +
        "\n" +
        carrowick::reportFileLine("/home/ann/in/Track 02.wav", "/mnt/mp3/Track 02.mp3",
                                  {FileOutcome::NotRun, ""}) +
        "\n";
    const auto run = carrowick::parseReport(text);
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->summary.stopped);
    EXPECT_EQ(run->summary.results.at(0).outcome, FileOutcome::Stopped);
    EXPECT_EQ(run->summary.results.at(1).outcome, FileOutcome::NotRun);
}

// The end-of-run box, for the outcomes a run can have.
struct SummaryCase {
    const char* name;
    std::size_t files;
    std::size_t failedFrom;  // files from this index on failed (up to `failedTo`)
    std::size_t failedTo;
    std::size_t stoppedAt;  // this file was stopped and the rest not run; files = none
    std::string text;
    std::string line;  // the first line alone, for a notification
};

class Summaries : public testing::TestWithParam<SummaryCase> {};

TEST_P(Summaries, SayWhatHappened) {
    const SummaryCase& c = GetParam();
    std::vector<std::string> files;
    RunSummary s;
    for (std::size_t i = 0; i < c.files; ++i) {
        files.push_back("/in/take" + std::to_string(i + 1) + ".wav");
        FileResult r{FileOutcome::Encoded, ""};
        if (i >= c.failedFrom && i < c.failedTo)
            r = {FileOutcome::Failed, "exit status 1: zembrel: reason " + std::to_string(i + 1)};
        if (i == c.stoppedAt) r = {FileOutcome::Stopped, ""};
        if (i > c.stoppedAt) r = {};
        s.results.push_back(r);
    }
    s.stopped = c.stoppedAt < c.files;
    EXPECT_EQ(carrowick::summaryText(s, files, "The full report is in /r/last-run.log."), c.text);
    EXPECT_EQ(carrowick::summaryLine(s), c.line);
}

constexpr std::size_t kNone = SIZE_MAX;

INSTANTIATE_TEST_SUITE_P(
    Table, Summaries,
    testing::Values(SummaryCase{"AllEncoded", 20, 0, 0, kNone, "All 20 files were encoded.",
                                "All 20 files were encoded."},
                    SummaryCase{"TheOneFileEncoded", 1, 0, 0, kNone, "The file was encoded.",
                                "The file was encoded."},
                    SummaryCase{"TheOneFileFailed", 1, 0, 1, kNone,
                                "The file could not be encoded:\n"
                                "take1.wav: exit status 1: zembrel: reason 1\n\n"
                                "The full report is in /r/last-run.log.",
                                "The file could not be encoded."},
                    SummaryCase{"SomeFailed", 20, 4, 7, kNone,
                                "3 of 20 files could not be encoded:\n"
                                "take5.wav: exit status 1: zembrel: reason 5\n"
                                "take6.wav: exit status 1: zembrel: reason 6\n"
                                "take7.wav: exit status 1: zembrel: reason 7\n\n"
                                "The full report is in /r/last-run.log.",
                                "3 of 20 files could not be encoded."},
                    SummaryCase{"TenAtMost", 14, 0, 12, kNone,
                                "12 of 14 files could not be encoded:\n"
                                "take1.wav: exit status 1: zembrel: reason 1\n"
                                "take2.wav: exit status 1: zembrel: reason 2\n"
                                "take3.wav: exit status 1: zembrel: reason 3\n"
                                "take4.wav: exit status 1: zembrel: reason 4\n"
                                "take5.wav: exit status 1: zembrel: reason 5\n"
                                "take6.wav: exit status 1: zembrel: reason 6\n"
                                "take7.wav: exit status 1: zembrel: reason 7\n"
                                "take8.wav: exit status 1: zembrel: reason 8\n"
                                "take9.wav: exit status 1: zembrel: reason 9\n"
                                "take10.wav: exit status 1: zembrel: reason 10\n"
                                "and 2 more\n\n"
                                "The full report is in /r/last-run.log.",
                                "12 of 14 files could not be encoded."},
                    SummaryCase{"Stopped", 20, 0, 0, 2, "Stopped after 2 of 20 files.",
                                "Stopped after 2 of 20 files."},
                    SummaryCase{"StoppedAfterAFailure", 20, 1, 2, 3,
                                "Stopped after 3 of 20 files.\n\n"
                                "1 of 20 files could not be encoded:\n"
                                "take2.wav: exit status 1: zembrel: reason 2\n\n"
                                "The full report is in /r/last-run.log.",
                                "Stopped after 3 of 20 files."}),
    [](const testing::TestParamInfo<SummaryCase>& row) { return std::string(row.param.name); });

// What the encoder changed: a field of its own after the outcome's, read back
// as a note, and the box's line that names it.
TEST(ReportNotes, FollowTheOutcomeInTheLineAndTheSummary) {
    const std::string rate = "192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz";
    const FileResult noted{FileOutcome::Encoded, "", {rate, "no gapless tag"}};
    const std::string line = carrowick::reportFileLine("/in/a.wav", "/out/a.mp3", noted);
    EXPECT_EQ(line, "encoded\t/in/a.wav\t/out/a.mp3\tnote: " + rate + "\tnote: no gapless tag");
    const FileResult failed{FileOutcome::Failed, "exit status 1", {"odd"}};
    const auto run =
        carrowick::parseReport("run\tt\tfiles 2\n" + line + "\n" +
                               carrowick::reportFileLine("/in/b.wav", "/out/b.mp3", failed) + "\n");
    ASSERT_TRUE(run);
    ASSERT_EQ(run->summary.results.size(), 2u);
    EXPECT_EQ(run->summary.results[0].reason, "");
    EXPECT_EQ(run->summary.results[0].notes, noted.notes);
    EXPECT_EQ(run->summary.results[1].reason, "exit status 1");
    EXPECT_EQ(run->summary.results[1].notes, failed.notes);

    const FileResult one{FileOutcome::Encoded, "", {rate}};
    const FileResult plain{FileOutcome::Encoded};
    const std::vector<std::string> files = {"/in/a.wav", "/in/b.wav", "/in/c.wav", "/in/d.wav",
                                            "/in/e.wav"};
    RunSummary all;
    all.results = {plain, one, plain, plain, plain};
    EXPECT_EQ(carrowick::summaryText(all, files, "note"),
              "All 5 files were encoded; 1 with a note:\nb.wav: " + rate);
    EXPECT_EQ(carrowick::summaryLine(all), "All 5 files were encoded; 1 with a note.");
    RunSummary single;
    single.results = {one};
    EXPECT_EQ(carrowick::summaryText(single, files, "note"),
              "The file was encoded, with a note:\na.wav: " + rate);
    RunSummary mixed;
    mixed.results = {FileResult{FileOutcome::Failed, "broken"}, one};
    EXPECT_EQ(carrowick::summaryText(mixed, files, "The report."),
              "1 of 2 files could not be encoded:\na.wav: broken\n\n"
              "1 file was encoded with a note:\nb.wav: " +
                  rate + "\n\nThe report.");
}

// A failed file's reason beside its name: the encoder's words without its
// name and the path; the whole reason when it said nothing; the summary box
// uses it, the report line keeps the whole.
TEST(ReadableReason, IsTheEncodersOwnWords) {
    const auto failed = [](std::string reason, std::string said) {
        FileResult r{FileOutcome::Failed, std::move(reason)};
        r.said = std::move(said);
        return r;
    };
    const std::string wav = "/home/u/Music/damaged truncated.wav";
    const FileResult truncated =
        failed("exit status 1: zembrel: " + wav + ": truncated WAV file (7584044 bytes missing)",
               "zembrel: " + wav + ": truncated WAV file (7584044 bytes missing)");
    const struct {
        FileResult result;
        std::string readable;
    } cases[] = {
        {truncated, "truncated WAV file (7584044 bytes missing)"},
        {failed("exit status 3: zembrel: broken", "zembrel: broken"), "broken"},
        {failed("exit status 3: lame: " + wav + ": odd", "lame: " + wav + ": odd"),
         "lame: " + wav + ": odd"},
        {failed("exit status 1", ""), "exit status 1"},
        {failed("killed by signal 9", ""), "killed by signal 9"},
        {failed("exit status 1: zembrel: ", "zembrel: "), "zembrel: "},
    };
    for (const auto& c : cases) EXPECT_EQ(carrowick::readableReason(c.result, wav), c.readable);

    RunSummary s;
    s.results = {truncated};
    EXPECT_EQ(carrowick::summaryText(s, {wav}, "R."),
              "The file could not be encoded:\ndamaged truncated.wav: truncated WAV file "
              "(7584044 bytes missing)\n\nR.");
    EXPECT_EQ(carrowick::reportFileLine(wav, "/o.mp3", truncated),
              "failed\t" + wav + "\t/o.mp3\t" + truncated.reason);
}

// A name shown among other names one a line: each control character becomes
// its Unicode control picture, everything else stays as it is.
TEST(OneLine, ShowsEachControlCharacterAsItsPicture) {
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"take 1.wav", "take 1.wav"},
        {"", ""},
        {"a\nb.wav", "a\u240Ab.wav"},
        {"a\r\nb.wav", "a\u240D\u240Ab.wav"},
        {"tab\there.wav", "tab\u2409here.wav"},
        {"del\x7f.wav", "del\u2421.wav"},
        {"\x01\x1b[31mred\x1f.wav", "\u2401\u241B[31mred\u241F.wav"},
        {std::string("nul\0.wav", 8), "nul\u2400.wav"},
        // UTF-8 (also a picture already in the name) and bytes that are not UTF-8 stay.
        {"Grüße ♫ 𝄞 \u240A.wav", "Grüße ♫ 𝄞 \u240A.wav"},
        {"caf\xe9\n.wav", "caf\xe9\u240A.wav"},
        {"~!%41 <b>&amp;.wav", "~!%41 <b>&amp;.wav"},
    };
    for (const auto& c : cases) EXPECT_EQ(carrowick::oneLine(c.name), c.shown) << c.shown;
}

// A name with a line break, a tab or an escape in it is one line of the boxes
// that name files one a line, while the report keeps it as it is.
TEST(OneLine, EveryNameOfTheBoxesIsOneLine) {
    const std::vector<std::string> files = {"/in/two\nlines.wav", "/in/tab\tbed.wav",
                                            "/in/plain.wav"};
    RunSummary s;
    s.results = {FileResult{FileOutcome::Failed, "exit status 1: zembrel: broken\r"},
                 FileResult{FileOutcome::Encoded, "", {"no gapless\ttag"}},
                 FileResult{FileOutcome::Failed, "exit status 1"}};
    EXPECT_EQ(carrowick::summaryText(s, files, "R."),
              "2 of 3 files could not be encoded:\n"
              "two\u240Alines.wav: exit status 1: zembrel: broken\u240D\n"
              "plain.wav: exit status 1\n\n"
              "1 file was encoded with a note:\n"
              "tab\u2409bed.wav: no gapless\u2409tag\n\nR.");
    EXPECT_EQ(carrowick::reportFileLine(files[0], "/o.mp3", s.results[0]),
              "failed\t/in/two%0Alines.wav\t/o.mp3\texit status 1: zembrel: broken%0D");
    EXPECT_EQ(carrowick::leftOutNotice({"/in/gone\x1b.wav", "/in/plain.wav"}),
              "2 files were not added: they do not exist:\n/in/gone\u241B.wav\n/in/plain.wav");
    // zembrel names such a file with its pictures: the reason drops that name too.
    FileResult damaged{FileOutcome::Failed, "exit status 1: zembrel: /in/two\u240Alines.wav: bad"};
    damaged.said = "zembrel: /in/two\u240Alines.wav: bad";
    EXPECT_EQ(carrowick::readableReason(damaged, files[0]), "bad");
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

    atNextStart.markAnswered(true);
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

TEST(ResumeQuestion, CountsWhatEndedAndWhatIsOffered) {
    carrowick::CutShortRun run;
    run.total = 40;
    run.ended = 12;
    run.rest.assign(28, "/in/x.wav");
    EXPECT_EQ(carrowick::resumeQuestion(run, 28, "The full report is in /r.log."),
              "The last run was cut short after 12 of 40 files. Put the 28 files that were not "
              "encoded back in the list?");
    run.failed = 2;
    EXPECT_EQ(carrowick::resumeQuestion(run, 27, "The full report is in /r.log."),
              "The last run was cut short after 12 of 40 files. Put the 27 files that were not "
              "encoded back in the list?\n\n1 file of the run is no longer there.\n\n2 of the "
              "12 files it came to could not be encoded. The full report is in /r.log.");
    run.total = 1;
    run.ended = 0;
    run.failed = 0;
    run.rest.assign(1, "/in/x.wav");
    EXPECT_EQ(carrowick::resumeQuestion(run, 1, ""),
              "The last run was cut short after 0 of 1 file. Put the file that was not encoded "
              "back in the list?");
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
    for (const auto& entry : fs::directory_iterator(file().parent_path() / "runs")) {
        (void)entry;
        ++runFiles;
    }
    EXPECT_EQ(runFiles, 2u);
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
// its program holds its report's lock, in another process or another report
// beside this one, but never this object's own run, one that ended, or one
// whose program was killed (a pid file would still name it). A FIFO in the
// runs' folder is no run, and looking at it does not wait.
TEST_F(ReportFile, AnotherRunIsGoingWhileItsProgramHoldsItsLock) {
    EXPECT_FALSE(m_report.otherRunGoing());
    const fs::path runs = file().parent_path() / "runs";
    fs::create_directories(runs);
    ASSERT_EQ(mkfifo((runs / "stray.log").c_str(), 0600), 0);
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
