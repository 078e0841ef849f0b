// SPDX-License-Identifier: GPL-3.0-or-later
// The end-of-run summary's words, and names one a line in the boxes.
#include <gtest/gtest.h>

#include <cstdint>

#include "base/oneline.h"
#include "encoding/reportlines.h"
#include "encoding/summarywords.h"
#include "filelist/filelist.h"

using carrowick::FileOutcome;
using carrowick::FileResult;
using carrowick::RunSummary;

namespace {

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

// A run that was not a constant bitrate says its mode last, before the
// words of a read-only store; the notification's line stays the outcome.
TEST(SummaryMode, SaysTheModeAfterTheOutcome) {
    RunSummary s;
    s.results = {FileResult{FileOutcome::Encoded}, FileResult{FileOutcome::Encoded}};
    s.mode = "variable bitrate V2";
    s.settingsNotSaved = true;
    EXPECT_EQ(carrowick::summaryText(s, {"/a.wav", "/b.wav"}, ""),
              "All 2 files were encoded.\n\nVariable bitrate V2.\n\nThe load folder, bitrate, "
              "mode and files at once were not saved: the settings file is read-only.");
    EXPECT_EQ(carrowick::summaryLine(s), "All 2 files were encoded.");
}

// Files skipped for their MP3 already there are counted apart: neither
// encoded nor failed; their report line says why.
TEST(SkippedFiles, AreCountedInTheSummaryAndNamedInTheReport) {
    const FileResult encoded{FileOutcome::Encoded};
    FileResult skipped{FileOutcome::Skipped, "an MP3 is already there"};
    const FileResult failed{FileOutcome::Failed, "exit status 1"};
    struct Case {
        std::vector<FileResult> results;
        std::string text;
    };
    const Case cases[] = {
        {{encoded, skipped, encoded},
         "2 files were encoded. 1 file was skipped: its MP3 is already there."},
        {{skipped, skipped}, "All 2 files were skipped: their MP3s are already there."},
        {{skipped}, "The file was skipped: its MP3 is already there."},
        {{encoded, failed, skipped, skipped},
         "1 of 4 files could not be encoded:\ntake2.wav: exit status 1\n\n"
         "2 files were skipped: their MP3s are already there.\n\nR."},
    };
    for (const Case& c : cases) {
        RunSummary s;
        s.results = c.results;
        std::vector<std::string> files;
        for (std::size_t i = 0; i < c.results.size(); ++i)
            files.push_back("/in/take" + std::to_string(i + 1) + ".wav");
        EXPECT_EQ(carrowick::summaryText(s, files, "R."), c.text);
    }
    RunSummary mixed;
    mixed.results = {failed, skipped};
    EXPECT_EQ(carrowick::summaryLine(mixed),
              "1 of 2 files could not be encoded. 1 file was skipped: its MP3 is already there.");
    skipped.mp3 = "/out/Trip/a.mp3";
    EXPECT_EQ(carrowick::reportFileLine("/rec/Trip/a.wav", skipped.mp3, skipped),
              "skipped\t/rec/Trip/a.wav\t/out/Trip/a.mp3\tan MP3 is already there");
}

// What the encoder changed, in the box: after the line that all were
// encoded, or as a part of its own after the files that were not.
TEST(SummaryNotes, NameTheFileAndTheNote) {
    const std::string rate = "192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz";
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

}  // namespace
