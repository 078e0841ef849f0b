// SPDX-License-Identifier: GPL-3.0-or-later
// What `carrowick --encode ...` reads from its arguments, and how one sorted
// list is split into parts.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "terminal/encodeargs.h"

namespace {

using carrowick::EncodeArgs;
using carrowick::parseEncodeArgs;

// Checks the argument parser and its two helpers by calling them directly, without starting the
// program. parseEncodeArgs() is given the arguments and a folder that relative names are resolved
// against, and reports its outcome in the returned action, with a message when it refuses.
// namesFromText() turns a list of names into absolute paths, and partOf() picks one share of a
// sorted list. Each row of the table below pairs a command line with the message it must be
// refused with.
struct Refused {
    std::vector<std::string> args;
    const char* problem;
};

// The whole message is compared, so a change of wording in the parser has to be made here too. The
// rows probe the edges of ranges: job count 0, quality 10 just above 9, and a part above its
// count, below 1 or without a slash. A switch such as --crc takes no value, so --crc=yes counts as
// unknown.
TEST(EncodeArgs, BadArgumentsAreRefusedWithWhatIsWrong) {
    const Refused cases[] = {
        {{}, "no WAV files or folders given"},
        {{"--bogus", "a.wav"}, "--bogus: unknown option"},
        {{"--save"}, "--save: missing value"},
        {{"--jobs", "0", "a.wav"}, "--jobs 0: give a number from 1 up"},
        {{"--jobs", "two", "a.wav"}, "--jobs two: give a number from 1 up"},
        {{"--part", "3/2", "a.wav"}, "--part 3/2: give K/N with 1 <= K <= N, as in 2/4"},
        {{"--part", "0/2", "a.wav"}, "--part 0/2: give K/N with 1 <= K <= N, as in 2/4"},
        {{"--part", "2", "a.wav"}, "--part 2: give K/N with 1 <= K <= N, as in 2/4"},
        {{"--psy", "loud", "a.wav"}, "--psy loud: give musician or att"},
        {{"--emphasis", "x", "a.wav"}, "--emphasis x: give 50/15 or ccitt"},
        {{"--resume", "a.wav"}, "--resume takes the files of the last run: give no names"},
        {{"--merge-reports"}, "--merge-reports: name the reports to merge"},
        {{"--crc=yes", "a.wav"}, "--crc=yes: unknown option"},
        {{"--mode", "cbr", "a.wav"}, "--mode cbr: give constant, variable or average"},
        {{"--quality", "10", "a.wav"}, "--quality 10: give a number from 0 (best) to 9"},
        {{"--existing", "ask", "a.wav"}, "--existing ask: give replace, skip or keep-both"},
    };
    for (const Refused& c : cases) {
        const EncodeArgs args = parseEncodeArgs(c.args, "/here");
        EXPECT_EQ(args.action, EncodeArgs::Action::Refuse) << c.problem;
        EXPECT_EQ(args.problem, c.problem);
    }
}

// One command line mixes the spellings: values after a space or after "=", and a bare "--" behind
// which "--odd.wav" is a name and no longer an option. "./b.wav" loses its dot, while the "-" of
// --files-from must stay as it is and not become "/here/-".
TEST(EncodeArgs, NamesAndFoldersAreMadeAbsoluteAndOptionsTaken) {
    const EncodeArgs args = parseEncodeArgs(
        {"takes",       "./b.wav",    "/abs/c.wav",  "--save=out", "--encoder", "/opt/z",
         "--bitrate",   "192",        "--jobs",      "4",          "--crc",     "--psy",
         "att",         "--emphasis", "ccitt",       "--part",     "2/3",       "--files-from",
         "-",           "--null",     "--power-off", "--quiet",    "--mode",    "average",
         "--quality=7", "--existing", "keep-both",   "--flat",     "--",        "--odd.wav"},
        "/here");
    ASSERT_EQ(args.action, EncodeArgs::Action::Encode) << args.problem;
    EXPECT_EQ(args.names, (std::vector<std::string>{"/here/takes", "/here/b.wav", "/abs/c.wav",
                                                    "/here/--odd.wav"}));
    EXPECT_EQ(args.saveFolder, "/here/out");
    EXPECT_EQ(args.encoderFolder, "/opt/z");
    EXPECT_EQ(args.bitrate, "192");
    EXPECT_EQ(args.jobs, 4u);
    EXPECT_TRUE(args.crc && args.at && args.ccitt && args.nulSeparated && args.powerOff &&
                args.quiet);
    EXPECT_FALSE(args.musician || args.normal || args.high || args.original);
    EXPECT_EQ(args.filesFrom, "-");
    // Mode and existing come back in other spellings than they were typed in: "average" as
    // "Average", "keep-both" as "keep both".
    EXPECT_EQ(args.mode, "Average");
    EXPECT_EQ(args.quality, 7);
    EXPECT_EQ(args.existing, "keep both");
    EXPECT_TRUE(args.flat);
    EXPECT_EQ(args.part, 2u);
    EXPECT_EQ(args.parts, 3u);
}

// --resume goes along with options such as --jobs, though not with names. --help wins over the
// unknown option after it, so it is not refused.
TEST(EncodeArgs, ResumeAndMergeAreTheirOwnActions) {
    EXPECT_EQ(parseEncodeArgs({"--resume", "--jobs", "2"}, "/").action, EncodeArgs::Action::Resume);
    const EncodeArgs merge = parseEncodeArgs({"--merge-reports", "a.log", "/b.log"}, "/r");
    EXPECT_EQ(merge.action, EncodeArgs::Action::MergeReports);
    EXPECT_EQ(merge.reports, (std::vector<std::string>{"/r/a.log", "/b.log"}));
    EXPECT_EQ(parseEncodeArgs({"--help", "--bogus"}, "/").action, EncodeArgs::Action::Help);
}

// In the line form a carriage return before the line break is dropped, an empty line gives no
// name, and the last name needs no line break. The NUL form has to pass its length, as a string
// built from the bare literal would end at the first NUL. The 19 characters stop right after
// "b.wav", so the last name needs no closing NUL either.
TEST(EncodeArgs, NamesFromAFileOneALineOrNulSeparated) {
    EXPECT_EQ(carrowick::namesFromText("a.wav\r\n\n/x/b c.wav\nlast.wav", false, "/d"),
              (std::vector<std::string>{"/d/a.wav", "/x/b c.wav", "/d/last.wav"}));
    // A name may hold a line break when the names end in NULs.
    EXPECT_EQ(carrowick::namesFromText(std::string("two\nlines.wav\0b.wav\0", 19), true, "/d"),
              (std::vector<std::string>{"/d/two\nlines.wav", "/d/b.wav"}));
}

// Every file lands in exactly one part, whatever the count of parts.
TEST(EncodeArgs, PartsTogetherHoldEveryFileOnce) {
    std::vector<std::string> sorted;
    // The names f100 to f110 all have three digits, so sorting them as text restores this order.
    for (int i = 0; i < 11; ++i) sorted.push_back("f" + std::to_string(100 + i));
    // Goes past the 11 files to 13 parts, where some parts have to come out empty.
    for (std::size_t parts = 1; parts <= 13; ++parts) {
        std::vector<std::string> all;
        for (std::size_t part = 1; part <= parts; ++part) {
            const auto mine = carrowick::partOf(sorted, part, parts);
            all.insert(all.end(), mine.begin(), mine.end());
        }
        // The parts interleave, so their files are put back in order first. Comparing the whole
        // lists then shows a file taken twice as well as one left out.
        std::sort(all.begin(), all.end());
        EXPECT_EQ(all, sorted) << parts << " parts";
    }
    // A part takes every fourth name starting from its own number: positions 2, 6 and 10 of the
    // list.
    EXPECT_EQ(carrowick::partOf(sorted, 2, 4), (std::vector<std::string>{"f101", "f105", "f109"}));
}

}  // namespace
