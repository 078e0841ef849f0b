// SPDX-License-Identifier: GPL-3.0-or-later
// What a start learns from the last run's report: whether a run was cut short,
// its rest, and the question after it. The report file's own tests read real
// reports back for it.
#include <gtest/gtest.h>

#include "encoding/reportatstart.h"
#include "encoding/reportlines.h"

namespace {

// Reports as a start may find them: only one with no end, no answer, no Stop
// and a name for every file of the run has a rest to offer.
TEST(CutShortRun, OnlyARunThatNamesItsFilesAndNeverEndedHasARest) {
    const std::string head =
        "run\tt\tfiles 3\nqueued\t/a.wav\nqueued\t/b.wav\nqueued\t/c.wav\n"
        "failed\t/b.wav\t/b.mp3\tbad\n";
    const struct {
        std::string tail;
        std::vector<std::string> rest;  // empty: nothing offered
    } cases[] = {
        {"", {"/a.wav", "/c.wav"}},
        {"poweroff failed\tAccess denied\n", {"/a.wav", "/c.wav"}},
        {"run ended\tt\n", {}},
        {"answered\tt\tno\n", {}},
        // A Yes the program died before carrying out: the rest stays offered.
        {"answered\tt\tyes\n", {"/a.wav", "/c.wav"}},
        {"shown\tt\n", {}},
        {"stopped\t/a.wav\t/a.mp3\n", {}},
        {"encoded\t/a.wav\t/a.mp3\nencoded\t/c.wav\t/c.mp3\n", {}},
        // Ended by the system: its closing line and its stopped and not-run
        // files do not keep the rest from being offered; an answer does.
        {"ended by\tSIGTERM\nstopped\t/a.wav\t/a.mp3\nnot-run\t/c.wav\t/c.mp3\nrun ended\tt\n",
         {"/a.wav", "/c.wav"}},
        {"ended by\tSIGTERM\nstopped\t/a.wav\t/a.mp3\nnot-run\t/c.wav\t/c.mp3\nrun ended\tt\n"
         "answered\tt\tno\n",
         {}},
    };
    for (const auto& c : cases) {
        const auto run = carrowick::parseReport(head + c.tail);
        ASSERT_TRUE(run) << c.tail;
        const auto cut = carrowick::cutShortRun(*run);
        EXPECT_EQ(cut ? cut->rest : std::vector<std::string>{}, c.rest) << c.tail;
        if (cut) {
            EXPECT_EQ(cut->total, 3u);
            EXPECT_EQ(cut->failed, 1u);
            EXPECT_EQ(cut->ended, 1u) << c.tail;
        }
    }
    // One an older version wrote names no file before it ends; one still held is going.
    auto older = carrowick::parseReport("run\tt\tfiles 2\nencoded\t/a.wav\t/a.mp3\n");
    ASSERT_TRUE(older);
    EXPECT_FALSE(carrowick::cutShortRun(*older));
    auto held = carrowick::parseReport(head);
    ASSERT_TRUE(held);
    held->inUse = true;
    EXPECT_FALSE(carrowick::cutShortRun(*held));
}

// The rest keeps the folder each file came in through, as the run's own
// lines wrote it, so that it keeps its tree below the save folder; a file
// added on its own, or named by an older version, has none.
TEST(CutShortRun, TheRestKeepsTheFolderEachFileCameInThrough) {
    const std::string queued = carrowick::reportQueuedLine("/in/Trip/Day 1/a.wav", "/in/Trip") +
                               "\n" + carrowick::reportQueuedLine("/own.wav") + "\n" +
                               carrowick::reportQueuedLine("/in/Trip/c.wav", "/in/Trip") + "\n";
    const auto run =
        carrowick::parseReport("run\tt\tfiles 3\n" + queued + "encoded\t/own.wav\t/own.mp3\n");
    ASSERT_TRUE(run);
    const auto cut = carrowick::cutShortRun(*run);
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->rest, (std::vector<std::string>{"/in/Trip/Day 1/a.wav", "/in/Trip/c.wav"}));
    EXPECT_EQ(cut->roots, (std::vector<std::string>{"/in/Trip", "/in/Trip"}));
    EXPECT_EQ(carrowick::reportQueuedLine("/own.wav"), "queued\t/own.wav");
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
    run.endedBy = "SIGTERM";
    EXPECT_EQ(carrowick::resumeQuestion(run, 28, ""),
              "The last run was ended by the system (SIGTERM) after 12 of 40 files. Put the 28 "
              "files that were not encoded back in the list?\n\n2 of the 12 files it came to "
              "could not be encoded.");
    run.endedBy.clear();
    run.total = 1;
    run.ended = 0;
    run.failed = 0;
    run.rest.assign(1, "/in/x.wav");
    EXPECT_EQ(carrowick::resumeQuestion(run, 1, ""),
              "The last run was cut short after 0 of 1 file. Put the file that was not encoded "
              "back in the list?");
}

}  // namespace
