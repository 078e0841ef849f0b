// SPDX-License-Identifier: GPL-3.0-or-later
// How far a run is by its audio, and how long it still needs, at given moments.
#include <gtest/gtest.h>

#include "encoding/runprogress.h"

namespace {

using carrowick::RunProgress;
using std::chrono::milliseconds;
using std::chrono::seconds;

const RunProgress::Clock::time_point t0{};

// Two files of 60 and 180 seconds; the encoder says how far it is.
TEST(RunProgress, WeighsFilesByTheirAudioAndFollowsTheEncoder) {
    RunProgress p({60.0, 180.0}, t0);
    EXPECT_EQ(p.fraction(t0), 0.0);
    EXPECT_FALSE(p.secondsLeft(t0)) << "nothing to go by yet";
    p.fileStarted(0, t0);
    p.fileProgress(0, 0.5);
    EXPECT_DOUBLE_EQ(p.fraction(t0 + seconds(2)), 30.0 / 240);
    // 30 s of audio in 2 s: 210 s of audio left at that speed.
    const double leftAt2 = *p.secondsLeft(t0 + seconds(2));
    EXPECT_DOUBLE_EQ(leftAt2, 210.0 * 2 / 30);
    p.fileEnded(0, t0 + seconds(4));
    p.fileStarted(1, t0 + seconds(4));
    p.fileProgress(1, 0.5);
    EXPECT_DOUBLE_EQ(p.fraction(t0 + seconds(10)), 150.0 / 240);
    EXPECT_DOUBLE_EQ(*p.secondsLeft(t0 + seconds(10)), 90.0 * 10 / 150);
    EXPECT_LT(*p.secondsLeft(t0 + seconds(10)), leftAt2);
    p.fileEnded(1, t0 + seconds(16));
    EXPECT_EQ(p.fraction(t0 + seconds(16)), 1.0);
    EXPECT_EQ(*p.secondsLeft(t0 + seconds(16)), 0.0);
}

// An encoder that says nothing: its file counts only at its end at first, then
// by the time it runs at the speed of the files before it, never to its end.
TEST(RunProgress, WithoutTheEncodersWordTheTimeItRunsCounts) {
    RunProgress p({10.0, 10.0, 20.0}, t0);
    p.fileStarted(0, t0);
    EXPECT_EQ(p.fraction(t0 + seconds(1)), 0.0);
    p.fileEnded(0, t0 + seconds(2));  // 5 s of audio a second
    p.fileStarted(1, t0 + seconds(2));
    EXPECT_DOUBLE_EQ(p.fraction(t0 + seconds(3)), 15.0 / 40);
    EXPECT_DOUBLE_EQ(p.fraction(t0 + seconds(30)), (10.0 + 9.5) / 40) << "95% at most";
}

// A file whose length is unknown weighs as much as the mean of the others.
TEST(RunProgress, UnknownLengthWeighsTheMeanOfTheKnownOnes) {
    RunProgress p({10.0, std::nullopt, 30.0}, t0);
    p.fileStarted(1, t0);
    p.fileEnded(1, t0 + milliseconds(500));
    EXPECT_DOUBLE_EQ(p.fraction(t0 + seconds(1)), 20.0 / 60);
    RunProgress none({std::nullopt, std::nullopt}, t0);
    none.fileStarted(0, t0);
    none.fileEnded(0, t0 + seconds(1));
    EXPECT_DOUBLE_EQ(none.fraction(t0 + seconds(1)), 0.5);
}

// The window learns the lengths once the first files run: those that ended by
// then weigh their real length, and the speed follows it.
TEST(RunProgress, LengthsLearntLaterCountForTheFilesThatEndedAlready) {
    RunProgress p({std::nullopt, std::nullopt, std::nullopt}, t0);
    p.fileStarted(0, t0);
    p.fileEnded(0, t0 + seconds(1));
    p.fileStarted(1, t0 + seconds(1));
    p.setLengths({30.0, 10.0, 20.0});
    // 30 s of audio a second: file 1 is 60% done after 0.2 s.
    EXPECT_DOUBLE_EQ(p.fraction(t0 + milliseconds(1200)), (30.0 + 6.0) / 60);
}

TEST(RunProgress, PercentAndTimeLeftInWords) {
    EXPECT_EQ(carrowick::percentOf(0.0), 0);
    EXPECT_EQ(carrowick::percentOf(0.429), 42);
    EXPECT_EQ(carrowick::percentOf(0.9999), 99) << "100 only once all is done";
    EXPECT_EQ(carrowick::percentOf(1.0), 100);
    const std::pair<double, const char*> cases[] = {{0, "about 1 s left"},
                                                    {41.2, "about 42 s left"},
                                                    {59, "about 59 s left"},
                                                    {60, "about 1 min left"},
                                                    {719, "about 12 min left"},
                                                    {89 * 60, "about 89 min left"},
                                                    {125 * 60, "about 2 h 5 min left"}};
    for (const auto& [secs, text] : cases) EXPECT_EQ(carrowick::timeLeftText(secs), text) << secs;
}

}  // namespace
