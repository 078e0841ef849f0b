// SPDX-License-Identifier: GPL-3.0-or-later
// The run report's lines, written and read back.
#include <gtest/gtest.h>

#include "encoding/reportlines.h"

using carrowick::BatchRequest;
using carrowick::FileOutcome;
using carrowick::FileResult;

namespace {

// Builds report text with the line writers and checks it in two ways: against the exact
// tab-separated text, and by handing it to parseReport and comparing the fields that come back. A
// report is a header line, then a line per file outcome, and parseReport gives nothing for text
// that lacks the header, so the tests that read back put one first. This request supplies the
// headers; its three switched-on options come out together as "-y -c -e 1". The tests share no
// state, as twoFiles builds a fresh request at each call.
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

TEST(ReportLines, HeaderNamesTimeEncoderRunFolderSaveFolderBitrateAndFlags) {
    BatchRequest request = twoFiles();
    EXPECT_EQ(carrowick::reportHeaderLine("2026-12-24 05:30:12 +0100", "/usr/bin/zembrel",
                                          "/home/ann/.local/state/Carrowick/", request),
              "run\t2026-12-24 05:30:12 +0100\tencoder /usr/bin/zembrel\t"
              "batch files /home/ann/.local/state/Carrowick/\tsave /mnt/mp3/\t"
              "bitrate 160\tflags -y -c -e 1\tfiles 2");
    // Default options give bitrate 128 and "flags none". The empty encoder path and run folder
    // must still fill their fields with a text in brackets, while "at once" and "power down"
    // appear here but not in the header above, whose request left jobs and powerdown alone.
    request.options = {};
    request.powerdown = true;
    request.jobs = 4;
    EXPECT_EQ(carrowick::reportHeaderLine("t", "", "", request),
              "run\tt\tencoder (none found)\tbatch files (no folder)\tsave /mnt/mp3/\t"
              "bitrate 128\tflags none\tfiles 2\tat once 4\tpower down");
    // The other modes by name, in the bitrate's place.
    request.options.mode = carrowick::BitrateMode::Variable;
    // The default bitrate of 128 is still set, yet the line must show V4 from the quality and no
    // bitrate.
    request.options.quality = 4;
    request.options.at = true;
    // A search for part of the line is enough here, because the request still carries the four
    // jobs and the power-down, which add fields after "files 2".
    EXPECT_NE(carrowick::reportHeaderLine("t", "", "", request)
                  .find("\tsave /mnt/mp3/\tvariable bitrate V4\tflags -p 2\tfiles 2"),
              std::string::npos);
    request.options.mode = carrowick::BitrateMode::Average;
    // The quality of 4 from the step before stays set and must not show once the mode is an
    // average.
    request.options.bitrate = "157";
    EXPECT_NE(carrowick::reportHeaderLine("t", "", "", request)
                  .find("\tsave /mnt/mp3/\taverage bitrate 157\tflags -p 2\tfiles 2"),
              std::string::npos);
}

TEST(ReportLines, FileLineIsOutcomeWavMp3AndReason) {
    EXPECT_EQ(carrowick::reportFileLine("/in/a.wav", "/out/a.mp3", {FileOutcome::Encoded, ""}),
              "encoded\t/in/a.wav\t/out/a.mp3");
    EXPECT_EQ(carrowick::reportFileLine("/in/b.wav", "/out/b.mp3",
                                        {FileOutcome::Failed, "exit status 1: zembrel: bad"}),
              "failed\t/in/b.wav\t/out/b.mp3\texit status 1: zembrel: bad");
    // A default-made result counts as not run, and its empty reason adds no trailing tab.
    EXPECT_EQ(carrowick::reportFileLine("/in/c.wav", "/out/c.mp3", {}),
              "not-run\t/in/c.wav\t/out/c.mp3");
    EXPECT_STREQ(carrowick::outcomeWord(FileOutcome::Stopped), "stopped");
}

TEST(ReportLines, AnyFileNameReadsBackAsItWas) {
    // Tab and newline would split a field or a line if written raw. "%41" would read back as "A"
    // if its percent sign were not escaped, and "%2541" would shrink to "%41". "end%4" has too few
    // digits to be an escape. In "\x7f del" the space ends the hex escape, which would otherwise
    // swallow the "de".
    const std::vector<std::string> names = {
        "/in/plain.wav",      "/in/tab\there.wav",   "/in/two\nlines.wav", "/in/cr\r.wav",
        "/in/100% pure.wav",  "/in/%41 escaped.wav", "/in/%%41.wav",       "/in/end%4",
        "/in/percent%\t.wav", "/in/\x7f del.wav",    "/in/Ünïcödé.wav",    "/in/%2541.wav"};
    std::string text = "run\tt\tfiles " + std::to_string(names.size()) + "\n";
    for (const std::string& name : names) {
        // The reason holds a tab and the name as well, so the last field has to survive the round
        // trip just as the paths do.
        const std::string line =
            carrowick::reportFileLine(name, name + ".mp3", {FileOutcome::Failed, "why\t" + name});
        EXPECT_EQ(line.find('\n'), std::string::npos) << name;
        text += line + "\n";
    }
    // Names without control characters or a "%" before two hex digits stand as they are.
    EXPECT_NE(text.find("/in/100% pure.wav"), std::string::npos);

    // There are no queued lines in this text, so the file names can come only from the outcome
    // lines, in their order.
    const auto run = carrowick::parseReport(text);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->files, names);
    // An ASSERT, since the loop below indexes the results by the number of names and must not run
    // past their end.
    ASSERT_EQ(run->summary.results.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(run->summary.results[i].reason, "why\t" + names[i]);
}

TEST(ReportLines, AReportReadsBackWithItsMark) {
    // Track 02 is written before Track 01, the reverse of the request, to show that files come
    // back in the order of the report's lines. The unknown line between them must be skipped
    // without ending the reading.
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
    // Two outcomes for a header of "files 2" make the run finished, with no closing line in the
    // text.
    EXPECT_TRUE(run->finished());
    EXPECT_FALSE(run->shown);
    EXPECT_EQ(run->files,
              (std::vector<std::string>{"/home/ann/in/Track 02.wav", "/home/ann/in/Track 01.wav"}));
    EXPECT_EQ(run->summary.failed(), 1u);

    run = carrowick::parseReport(text + carrowick::reportShownLine("later") + "\n");
    ASSERT_TRUE(run);
    EXPECT_TRUE(run->shown);

    // Without a header there is no run to return, even where a valid file line stands.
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
    // No line says that the run was stopped; the flag follows from the outcomes of its files.
    EXPECT_TRUE(run->summary.stopped);
    EXPECT_EQ(run->summary.results.at(0).outcome, FileOutcome::Stopped);
    EXPECT_EQ(run->summary.results.at(1).outcome, FileOutcome::NotRun);
}

// What the encoder changed: a field of its own after the outcome's, read back
// as a note.
TEST(ReportNotes, FollowTheOutcomeInTheLineAndReadBack) {
    const std::string rate = "192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz";
    const FileResult noted{FileOutcome::Encoded, "", {rate, "no gapless tag"}};
    // With an empty reason the first note follows the MP3 path directly, with no empty field
    // between. The "note: " prefix is then what keeps it from being read as the reason.
    const std::string line = carrowick::reportFileLine("/in/a.wav", "/out/a.mp3", noted);
    EXPECT_EQ(line, "encoded\t/in/a.wav\t/out/a.mp3\tnote: " + rate + "\tnote: no gapless tag");
    // Here a reason and a note stand in one line, and reading must part them again.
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
}

}  // namespace
