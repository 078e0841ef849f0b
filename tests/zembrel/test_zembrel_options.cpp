// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>

#include "zembrel/mp3format.h"
#include "zembrel/options.h"

using namespace carrowick::zembrel;

namespace {

using Args = std::vector<std::string>;

// Checks the option parser, the MP3 rate helpers and the usage text. Two tables drive the parser
// tests: one pairs argument lists with the Options they must give, the other pairs faulty lists
// with text that the error must contain. Each table row runs as a test of its own, named after the
// row. The rate tests then check which sample rate an input rate and a bitrate lead to, and the
// last test looks for key phrases in the help.
struct GoodCase {
    // Becomes the last part of the test's name, so gtest needs it to be unique within the table
    // and made of letters, digits and underscores.
    const char* name;
    Args args;
    Options expected;
};

// Starts from a default Options with the two usual paths, so a row states only what differs from
// the defaults. The parameter is a plain function pointer, which only a lambda without captures
// converts to.
Options make(void (*change)(Options&)) {
    Options o;
    o.input = "in.wav";
    o.output = "out.mp3";
    change(o);
    return o;
}

class ParseGood : public testing::TestWithParam<GoodCase> {};

// Compares field by field, so a field newly added to Options goes unchecked until it gets a line
// here. EXPECT rather than ASSERT lets one run report every field that differs.
TEST_P(ParseGood, GivesOptions) {
    const GoodCase& c = GetParam();
    const Options o = parseOptions(c.args);
    const Options& e = c.expected;
    EXPECT_EQ(o.mode, e.mode);
    EXPECT_EQ(o.bitrate, e.bitrate);
    EXPECT_EQ(o.vbrQuality, e.vbrQuality);
    EXPECT_EQ(o.copyright, e.copyright);
    EXPECT_EQ(o.original, e.original);
    EXPECT_EQ(o.crc, e.crc);
    EXPECT_EQ(o.downmix, e.downmix);
    EXPECT_EQ(o.highPriority, e.highPriority);
    EXPECT_EQ(o.tags, e.tags);
    EXPECT_EQ(o.help, e.help);
    EXPECT_EQ(o.emphasis, e.emphasis);
    EXPECT_EQ(o.analysis, e.analysis);
    EXPECT_EQ(o.input, e.input);
    EXPECT_EQ(o.output, e.output);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParseGood,
    testing::Values(
        GoodCase{"NoOptionsDefaultBitrate", {"in.wav", "out.mp3"}, make([](Options&) {})},
        GoodCase{
            "WindowOrder",
            {"-y", "-z", "-o", "-dm", "-c", "-p", "1", "-e", "1", "-b", "160", "in.wav", "out.mp3"},
            make([](Options& o) {
                // These five switches take no value; -p, -e and -b each consume the argument after
                // them.
                o.copyright = o.highPriority = o.original = o.downmix = o.crc = true;
                o.analysis = Analysis::Fast;
                o.emphasis = Emphasis::Us50_15;
                o.bitrate = 160;
            })},
        GoodCase{"AnyOrder",
                 {"-b", "320", "-e", "2", "-p", "2", "-c", "-y", "in.wav", "out.mp3"},
                 make([](Options& o) {
                     o.bitrate = 320;
                     o.emphasis = Emphasis::CcittJ17;
                     o.analysis = Analysis::Thorough;
                     o.crc = o.copyright = true;
                 })},
        GoodCase{"NoTags", {"--no-tags", "-b", "64", "in.wav", "out.mp3"}, make([](Options& o) {
                     o.tags = false;
                     o.bitrate = 64;
                 })},
        GoodCase{"LowMpeg2Rate", {"-b", "8", "in.wav", "out.mp3"}, make([](Options& o) {
                     // The parser takes 8 kbit/s without knowing the input's sample rate. Fitting
                     // the two together is left to chooseMp3Rate, which turns 44100 Hz at 8 into
                     // 22050 Hz.
                     o.bitrate = 8;
                 })},
        GoodCase{"LaterValueWins",
                 {"-b", "64", "-b", "96", "in.wav", "out.mp3"},
                 make([](Options& o) { o.bitrate = 96; })},
        GoodCase{"Variable", {"-V", "2", "in.wav", "out.mp3"}, make([](Options& o) {
                     // The bitrate is not set here, so -V must leave it at its default.
                     o.mode = RateMode::Variable;
                     o.vbrQuality = 2;
                 })},
        GoodCase{"VariableEnds",
                 {"-V", "0", "-V", "9", "-p", "2", "in.wav", "out.mp3"},
                 make([](Options& o) {
                     // 0 and 9 are the two ends of the quality range. Repeating -V is no conflict:
                     // the later 9 replaces the 0.
                     o.mode = RateMode::Variable;
                     o.vbrQuality = 9;
                     o.analysis = Analysis::Thorough;
                 })},
        GoodCase{"AverageAnyWholeNumber",
                 {"--abr", "8", "--abr", "157", "in.wav", "out.mp3"},
                 make([](Options& o) {
                     // Unlike -b, which refuses 33 for lying between the fixed steps, --abr takes
                     // whole numbers such as 157. The leading 8 shows that the lowest value is
                     // accepted before it is replaced. The result shares the bitrate field with
                     // -b, and mode tells the two apart.
                     o.mode = RateMode::Average;
                     o.bitrate = 157;
                 })},
        GoodCase{"AverageHighest", {"--abr", "320", "in.wav", "out.mp3"}, make([](Options& o) {
                     o.mode = RateMode::Average;
                     o.bitrate = 320;
                 })},
        GoodCase{"PathsWithBlanks",
                 {"-b", "128", "/in/Track 01.wav", "/out/Track 01.mp3"},
                 make([](Options& o) {
                     // Each path is a single argument, so its blanks must come through unsplit.
                     o.input = "/in/Track 01.wav";
                     o.output = "/out/Track 01.mp3";
                 })},
        GoodCase{"DashDashEndsOptions", {"-y", "--", "-in.wav", "-out.mp3"}, make([](Options& o) {
                     // After the double dash, arguments that begin with a dash count as paths; -y
                     // before it still acts as an option.
                     o.copyright = true;
                     o.input = "-in.wav";
                     o.output = "-out.mp3";
                 })},
        GoodCase{"LoneDashIsAPath", {"-", "out.mp3"}, make([](Options& o) { o.input = "-"; })},
        GoodCase{"HelpAnywhere",
                 {"-y", "-h", "-bogus"},
                 [] {
                     // Built by hand instead of with make, because help needs no paths and both
                     // must keep their defaults. The -y before -h still counts, while -bogus after
                     // it raises no error.
                     Options o;
                     o.copyright = true;
                     o.help = true;
                     return o;
                 }()}),
    [](const testing::TestParamInfo<GoodCase>& p) { return std::string(p.param.name); });

struct BadCase {
    const char* name;
    Args args;
    // A substring is enough: "-b 9999" is found in a message that quotes "-b 99999999999999".
    const char* mentions;  // the option or argument the message must name
};

class ParseBad : public testing::TestWithParam<BadCase> {};

// Only UsageError is caught. An exception of another type leaves the body, and gtest reports it as
// a failure.
TEST_P(ParseBad, ThrowsUsageErrorNamingTheFault) {
    const BadCase& c = GetParam();
    try {
        parseOptions(c.args);
        // Reached only when parseOptions accepts the arguments.
        FAIL() << "no error";
    } catch (const UsageError& e) {
        EXPECT_NE(std::string(e.what()).find(c.mentions), std::string::npos) << e.what();
    }
}

// Some rows also fix which fault is reported. A lone -b has no paths either, yet the missing value
// must be named first. When rate modes clash, the message blames the later option: -b 160 followed
// by -V 2 gives "-V 2: cannot be used with -b". In "-b -128" the second argument is read as the
// value, not as another option.
INSTANTIATE_TEST_SUITE_P(
    Table, ParseBad,
    testing::Values(BadCase{"BitrateText", {"-b", "abc", "a.wav", "b.mp3"}, "-b abc"},
                    BadCase{"BitrateTooHigh", {"-b", "999", "a.wav", "b.mp3"}, "-b 999"},
                    BadCase{"BitrateBetweenSteps", {"-b", "33", "a.wav", "b.mp3"}, "-b 33"},
                    BadCase{"BitrateNegative", {"-b", "-128", "a.wav", "b.mp3"}, "-b -128"},
                    BadCase{"BitrateEmpty", {"-b", "", "a.wav", "b.mp3"}, "-b "},
                    BadCase{"BitrateHuge", {"-b", "99999999999999", "a.wav", "b.mp3"}, "-b 9999"},
                    BadCase{"BitrateMissingValue", {"-b"}, "-b: missing value"},
                    BadCase{"QualityTooHigh",
                            {"-V", "12", "a.wav", "b.mp3"},
                            "-V 12: the quality must be a whole number from 0 (best) to 9"},
                    BadCase{"QualityFraction", {"-V", "2.5", "a.wav", "b.mp3"}, "-V 2.5"},
                    BadCase{"QualityNegative", {"-V", "-1", "a.wav", "b.mp3"}, "-V -1"},
                    BadCase{"QualityMissingValue", {"-V"}, "-V: missing value"},
                    BadCase{
                        "AverageZero",
                        {"--abr", "0", "a.wav", "b.mp3"},
                        "--abr 0: the average bitrate must be a whole number from 8 to 320 kbit/s"},
                    BadCase{"AverageTooHigh", {"--abr", "321", "a.wav", "b.mp3"}, "--abr 321"},
                    BadCase{"AverageText", {"--abr", "fast", "a.wav", "b.mp3"}, "--abr fast"},
                    BadCase{"VariableWithConstant",
                            {"-b", "160", "-V", "2", "a.wav", "b.mp3"},
                            "-V 2: cannot be used with -b"},
                    BadCase{"ConstantWithVariable",
                            {"-V", "2", "-b", "160", "a.wav", "b.mp3"},
                            "-b 160: cannot be used with -V"},
                    BadCase{"AverageWithVariable",
                            {"-V", "2", "--abr", "160", "a.wav", "b.mp3"},
                            "--abr 160: cannot be used with -V"},
                    BadCase{"EmphasisValue", {"-e", "3", "a.wav", "b.mp3"}, "-e 3"},
                    BadCase{"ModelValue", {"-p", "0", "a.wav", "b.mp3"}, "-p 0"},
                    BadCase{"ModelMissingValue", {"-p"}, "-p: missing value"},
                    BadCase{"UnknownOption", {"-x", "a.wav", "b.mp3"}, "-x"},
                    BadCase{"GluedBitrate", {"-b128", "a.wav", "b.mp3"}, "-b128"},
                    BadCase{"NoPaths", {"-y"}, "missing input"},
                    BadCase{"OnlyInput", {"a.wav"}, "missing output MP3 path after a.wav"},
                    BadCase{"ThirdPath", {"a.wav", "b.mp3", "c.mp3"}, "c.mp3"},
                    BadCase{"OptionAfterPaths", {"a.wav", "b.mp3", "-y"}, "-y"}),
    [](const testing::TestParamInfo<BadCase>& p) { return std::string(p.param.name); });

TEST(Mp3Format, SampleRateIsKeptWhereMp3CarriesIt) {
    // Pairs of input rate and expected MP3 rate, in Hz. Rates that MP3 carries stay as they are.
    // 88200 and 176400 go to 44100, an exact half and quarter, although 48000 is closer. 64000
    // goes to 48000, 37800 drops to 32000, and 6000 rises to the lowest rate, 8000.
    const std::vector<std::pair<int, int>> cases = {
        {8000, 8000},   {11025, 11025},  {12000, 12000}, {16000, 16000}, {22050, 22050},
        {24000, 24000}, {32000, 32000},  {44100, 44100}, {48000, 48000}, {88200, 44100},
        {96000, 48000}, {176400, 44100}, {64000, 48000}, {37800, 32000}, {6000, 8000}};
    for (const auto& [in, out] : cases) EXPECT_EQ(mp3SampleRate(in), out) << in;
}

// Each expected rate is the mp3SampleRate result, or that result doubled or halved, once or twice,
// until the bitrate fits.
TEST(Mp3Format, RateFollowsTheBitrateWithinItsFamily) {
    struct Case {
        int inputRate;
        int kbps;
        int mp3Rate;
    };
    // At 44100 Hz neither 8 nor 144 kbit/s is available, so both halve to 22050. 12000 at 192
    // passes over 24000 and lands on 48000, since the middle rates stop at 160. Inputs that MP3
    // lacks are mapped first: 1000 becomes 8000, then 320 kbit/s raises it to 32000.
    const Case cases[] = {{44100, 128, 44100}, {44100, 8, 22050},   {44100, 144, 22050},
                          {48000, 144, 24000}, {32000, 8, 16000},   {22050, 192, 44100},
                          {22050, 160, 22050}, {24000, 320, 48000}, {16000, 256, 32000},
                          {8000, 128, 16000},  {8000, 64, 8000},    {8000, 320, 32000},
                          {11025, 80, 22050},  {12000, 192, 48000}, {96000, 8, 24000},
                          {6000, 128, 16000},  {1000, 320, 32000},  {37800, 144, 16000}};
    for (const Case& c : cases) {
        EXPECT_EQ(chooseMp3Rate(c.inputRate, c.kbps), c.mp3Rate) << c.kbps << " at " << c.inputRate;
    }
    // Every MP3 bitrate finds a rate at every input rate.
    for (int rate : {1000, 8000, 11025, 12000, 22050, 44100, 48000, 192000}) {
        for (int kbps : allMp3Bitrates()) {
            const int mp3 = chooseMp3Rate(rate, kbps);
            // Held in a local so that begin and end below belong to the same vector.
            const std::vector<int> allowed = allowedBitrates(mp3);
            // Reaching end would mean that the chosen rate cannot carry the bitrate.
            EXPECT_NE(std::find(allowed.begin(), allowed.end(), kbps), allowed.end())
                << kbps << " at " << rate;
        }
    }
}

// Matches exact substrings, so rewording the help means changing this list too. The 22.05 kHz
// example agrees with the row above that takes 22050 at 192 to 44100; a change to the rate rules
// has to reach both.
TEST(Usage, NamesDefaultsModesAndBothModels) {
    const std::string text = usageText();
    for (const char* part :
         {"default 128", "-V n", "--abr N", "8 to 320", "0 (best", "-p 1", "-p 2", "-dm", "-z",
          "more than two channels", "RF64", "22.05 kHz at 192 becomes 44.1 kHz",
          "44.1 kHz: 56 stereo, 48 mono", "8 kHz: 16"}) {
        EXPECT_NE(text.find(part), std::string::npos) << part;
    }
}

}  // namespace
