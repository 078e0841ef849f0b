// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "encoding/commandline.h"
#include "encoding/encoderoptions.h"
#include "tests/support/nativepath.h"

using carrowick::buildCommand;
using carrowick::EncoderOptions;

namespace {

// One row of the command table: the WAV path, options and save folder given to buildCommand, and
// the two forms it must return. The text line starts with "call" and puts quotes round both paths.
// The argument vector starts with the program name and has neither, so a row spells the same
// arguments twice.
struct LineCase {
    // Becomes part of the test's name, so it must be unique in its suite and hold only letters,
    // digits and underscores.
    const char* name;
    EncoderOptions options;
    std::string save;
    std::string wav;
    std::string line;
    std::vector<std::string> argv;
};

// Pointers to members let a row name only the flags it turns on; the others keep the defaults of
// EncoderOptions. The rate is text, not a number, which is what lets a row pass "abc" as a
// bitrate.
EncoderOptions with(std::initializer_list<bool EncoderOptions::*> flags, std::string rate = "128") {
    EncoderOptions o;
    o.bitrate = std::move(rate);
    for (auto f : flags) o.*f = true;
    return o;
}

// Adds nothing to the base class; it exists to give the suite a name and its parameter type.
class CommandLine : public testing::TestWithParam<LineCase> {};

// The cases are written with "/"; each platform's build runs them with its own
// separator in its place.
using testpaths::native;

TEST_P(CommandLine, LineAndVectorAgree) {
    const LineCase& c = GetParam();
    // Inputs and expectations go through the same separator change, so one table serves each
    // platform.
    const auto cmd = buildCommand(native(c.wav), c.options, native(c.save));
    EXPECT_EQ(cmd.line, native(c.line));
    std::vector<std::string> argv;
    for (const std::string& arg : c.argv) argv.push_back(native(arg));
    // Compares whole vectors, so a missing, extra or misplaced argument fails even when the text
    // line happens to match.
    EXPECT_EQ(cmd.argv, argv);
}

using O = EncoderOptions;

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    testing::Values(
        // The worked example.
        LineCase{"worked_example",
                 with({&O::copyright, &O::crc, &O::normal}, "160"),
                 "/mnt/mp3/",
                 "/home/ann/Music/Track 01.wav",
                 "call zembrel -y -c -e 1 -b 160 \"/home/ann/Music/Track 01.wav\" "
                 "\"/mnt/mp3/Track 01.mp3\"",
                 {"zembrel", "-y", "-c", "-e", "1", "-b", "160", "/home/ann/Music/Track 01.wav",
                  "/mnt/mp3/Track 01.mp3"}},
        LineCase{"no_flags",
                 with({}),
                 "/out/",
                 "/in/a.wav",
                 "call zembrel -b 128 \"/in/a.wav\" \"/out/a.mp3\"",
                 {"zembrel", "-b", "128", "/in/a.wav", "/out/a.mp3"}},
        // Every flag set (the pairs too, as the line builder does not police them):
        // the fixed order of the option table.
        LineCase{"all_nine_in_order",
                 with({&O::normal, &O::ccitt, &O::at, &O::musician, &O::crc, &O::downmix,
                       &O::original, &O::high, &O::copyright},
                      "320"),
                 "/o/",
                 "/i/x.wav",
                 "call zembrel -y -z -o -dm -c -p 1 -p 2 -e 2 -e 1 -b 320 \"/i/x.wav\" "
                 "\"/o/x.mp3\"",
                 {"zembrel", "-y", "-z", "-o", "-dm", "-c", "-p", "1", "-p", "2", "-e", "2", "-e",
                  "1", "-b", "320", "/i/x.wav", "/o/x.mp3"}},
        LineCase{"musician_and_at_differ",
                 with({&O::at}),
                 "/o/",
                 "/i/x.wav",
                 "call zembrel -p 2 -b 128 \"/i/x.wav\" \"/o/x.mp3\"",
                 {"zembrel", "-p", "2", "-b", "128", "/i/x.wav", "/o/x.mp3"}},
        LineCase{"bitrate_unchecked",
                 with({}, "abc"),
                 "/o/",
                 "/i/x.wav",
                 "call zembrel -b abc \"/i/x.wav\" \"/o/x.mp3\"",
                 {"zembrel", "-b", "abc", "/i/x.wav", "/o/x.mp3"}},
        // The mode takes the place of -b: a quality level, or the bitrate text as the average.
        LineCase{"variable_quality_in_place_of_the_bitrate",
                 [] {
                     O o = with({&O::copyright, &O::at}, "160");
                     o.mode = carrowick::BitrateMode::Variable;
                     o.quality = 0;
                     return o;
                 }(),
                 "/o/",
                 "/i/x.wav",
                 "call zembrel -y -p 2 -V 0 \"/i/x.wav\" \"/o/x.mp3\"",
                 {"zembrel", "-y", "-p", "2", "-V", "0", "/i/x.wav", "/o/x.mp3"}},
        LineCase{"average_bitrate_text_unchecked",
                 [] {
                     O o = with({&O::downmix}, "abc");
                     o.mode = carrowick::BitrateMode::Average;
                     return o;
                 }(),
                 "/o/",
                 "/i/x.wav",
                 "call zembrel -dm --abr abc \"/i/x.wav\" \"/o/x.mp3\"",
                 {"zembrel", "-dm", "--abr", "abc", "/i/x.wav", "/o/x.mp3"}},
        // No separator is added: the folder is glued to the base name.
        LineCase{"folder_without_separator",
                 with({}),
                 "/mnt/mp3",
                 "/i/x.wav",
                 "call zembrel -b 128 \"/i/x.wav\" \"/mnt/mp3x.mp3\"",
                 {"zembrel", "-b", "128", "/i/x.wav", "/mnt/mp3x.mp3"}},
        // The "not stored" marker makes a relative output in the encoder's folder.
        LineCase{"folder_text_Error",
                 with({}),
                 "Error",
                 "/i/Track 01.wav",
                 "call zembrel -b 128 \"/i/Track 01.wav\" \"ErrorTrack 01.mp3\"",
                 {"zembrel", "-b", "128", "/i/Track 01.wav", "ErrorTrack 01.mp3"}},
        // A recorder's capitals: the base name keeps its case, the MP3 is ".mp3".
        LineCase{"recorder_capitals",
                 with({}),
                 "/o/",
                 "/rec/ZOOM0001.WAV",
                 "call zembrel -b 128 \"/rec/ZOOM0001.WAV\" \"/o/ZOOM0001.mp3\"",
                 {"zembrel", "-b", "128", "/rec/ZOOM0001.WAV", "/o/ZOOM0001.mp3"}},
        LineCase{"name_only_dot_wav",
                 with({}),
                 "/o/",
                 "/i/.wav",
                 "call zembrel -b 128 \"/i/.wav\" \"/o/.mp3\"",
                 {"zembrel", "-b", "128", "/i/.wav", "/o/.mp3"}},
        // Nothing is escaped: the vector keeps each path whole, bytes unchanged.
        LineCase{"hostile_and_non_ascii",
                 with({}),
                 "/o d/",
                 "/m\"x/a \"b\" $(rm -rf ~); c\xE9\xC3\xA9.wav",
                 "call zembrel -b 128 \"/m\"x/a \"b\" $(rm -rf ~); c\xE9\xC3\xA9.wav\" "
                 "\"/o d/a \"b\" $(rm -rf ~); c\xE9\xC3\xA9.mp3\"",
                 {"zembrel", "-b", "128", "/m\"x/a \"b\" $(rm -rf ~); c\xE9\xC3\xA9.wav",
                  "/o d/a \"b\" $(rm -rf ~); c\xE9\xC3\xA9.mp3"}}),
    [](const testing::TestParamInfo<LineCase>& p) { return std::string(p.param.name); });

// The tree below the save folder of a file that came in through a folder.
TEST(TreeBelowSave, IsTheRootsNameAndTheFoldersBetweenItAndTheFile) {
    struct Case {
        const char* wav;
        const char* root;
        const char* tree;
    };
    const Case cases[] = {
        {"/rec/Trip/Day 1/Take 01.wav", "/rec/Trip", "Trip/Day 1/"},
        {"/rec/Trip/Take 01.wav", "/rec/Trip/", "Trip/"},     // a given folder's separator
        {"/rec/Trip/a/b/c.WAV", "/rec/Trip//", "Trip/a/b/"},  // deep, any number of them
        {"/rec/Trip/x.wav", "", ""},                          // added on its own
        {"/other/x.wav", "/rec/Trip", ""},                    // not below its root
        {"/rec/Tripod/x.wav", "/rec/Trip", ""},               // a longer name is another folder
        {"/Take.wav", "/", ""},                               // the root of all has no name
        {"/a/b.wav", "/", "a/"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(carrowick::treeBelowSave(native(c.wav), native(c.root)), native(c.tree))
            << c.wav << " in " << c.root;
    }
    EXPECT_EQ(carrowick::numberedMp3(native("/mp3/Take 01.mp3"), 2),
              native("/mp3/Take 01 (2).mp3"));
    EXPECT_EQ(carrowick::numberedMp3(native("/mp3/.mp3"), 13), native("/mp3/ (13).mp3"));
}

// One click on a box of the two exclusive pairs, Normal with CCITT and Musician with AT, and the
// flags that must result.
struct PairCase {
    const char* name;
    EncoderOptions before;  // state after the box itself toggled
    carrowick::PairBox clicked;
    // The rows give these four by position, in this order: "false, true, false, false" means that
    // only ccitt is left set.
    bool normal, ccitt, musician, at;
};

// Carries the row only; each test works on its own copy of the options.
class PairRule : public testing::TestWithParam<PairCase> {};

TEST_P(PairRule, ClearsOnlyThePartner) {
    const PairCase& c = GetParam();
    // The rule changes the options in place and the row is const, so it gets a copy.
    EncoderOptions o = c.before;
    carrowick::applyPairRule(o, c.clicked);
    // All four flags are checked, not just the clicked pair, so a rule that reached into the other
    // pair would fail here.
    EXPECT_EQ(o.normal, c.normal);
    EXPECT_EQ(o.ccitt, c.ccitt);
    EXPECT_EQ(o.musician, c.musician);
    EXPECT_EQ(o.at, c.at);
}

using carrowick::PairBox;
// In pairs_independent normal, musician and at are set and AT was clicked: musician is cleared, at
// stays, and normal stays because it belongs to the other pair.
INSTANTIATE_TEST_SUITE_P(
    Cases, PairRule,
    testing::Values(
        // Normal was set, CCITT clicked on: CCITT stays, Normal goes.
        PairCase{"ccitt_over_normal", with({&O::normal, &O::ccitt}), PairBox::CCITT, false, true,
                 false, false},
        // A second click on CCITT cleared it; both end clear.
        PairCase{"second_click_clears_both", with({}), PairBox::CCITT, false, false, false, false},
        PairCase{"normal_over_ccitt", with({&O::normal, &O::ccitt}), PairBox::Normal, true, false,
                 false, false},
        PairCase{"at_over_musician", with({&O::musician, &O::at}), PairBox::AT, false, false, false,
                 true},
        PairCase{"musician_over_at", with({&O::musician, &O::at}), PairBox::Musician, false, false,
                 true, false},
        // The other pair is never touched.
        PairCase{"pairs_independent", with({&O::normal, &O::musician, &O::at}), PairBox::AT, true,
                 false, false, true}),
    [](const testing::TestParamInfo<PairCase>& p) { return std::string(p.param.name); });

}  // namespace

namespace {

// The store keeps the mode and quality as the program's own words; anything
// else it may hold reads as the start values.
TEST(ModeValues, RoundTripAndStrangeTextsReadAsTheStart) {
    using carrowick::BitrateMode;
    for (const BitrateMode m : carrowick::kModes)
        EXPECT_EQ(carrowick::modeFromValue(carrowick::modeValue(m)), m);
    for (const char* text : {"", "variable", "VBR", "Variable ", "2"})
        EXPECT_EQ(carrowick::modeFromValue(text), BitrateMode::Constant) << text;
    for (int q = carrowick::kBestQuality; q <= carrowick::kSmallestQuality; ++q)
        EXPECT_EQ(carrowick::qualityFromValue(std::to_string(q)), q);
    for (const char* text : {"", "10", "-1", "V2", "x"})
        EXPECT_EQ(carrowick::qualityFromValue(text), carrowick::kStartQuality) << text;
    EXPECT_EQ(carrowick::qualityCaption(2), "V2 \u2013 about 190 kbit/s");
    EXPECT_STREQ(carrowick::qualityWords(2), "transparent for most listeners");
}

}  // namespace
