// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "base/error.h"

namespace carrowick::zembrel {

// A fault in how the program was called (option, value or argument count):
// the program ends with status 2 instead of 1.
class UsageError : public Error {
public:
    using Error::Error;
};

inline constexpr int kDefaultBitrate = 128;
// lame's range of -V (0 the best, 9 the smallest) and of --abr, in kbit/s.
inline constexpr int kBestVbrQuality = 0;
inline constexpr int kSmallestVbrQuality = 9;
inline constexpr int kLowestAverage = 8;
inline constexpr int kHighestAverage = 320;

// -b (the default), -V or --abr: one of them a run.
enum class RateMode { Constant, Variable, Average };

enum class Emphasis { None, Us50_15, CcittJ17 };

// The two analysis settings of -p; Standard when -p is absent.
enum class Analysis { Standard, Fast, Thorough };

struct Options {
    RateMode mode = RateMode::Constant;
    int bitrate = kDefaultBitrate;  // -b's constant bitrate, or --abr's average
    int vbrQuality = 4;             // -V's value (lame's default where it has none)
    bool copyright = false;
    bool original = false;
    bool crc = false;
    bool downmix = false;
    bool highPriority = false;
    bool tags = true;            // an ID3v2 tag from the WAV's metadata; off with --no-tags
    bool progressLines = false;  // --progress: progress lines for a calling program
    bool help = false;
    bool version = false;
    Emphasis emphasis = Emphasis::None;
    Analysis analysis = Analysis::Standard;
    std::string input;
    std::string output;
};

// Parses the arguments after the program name: options in any order, then the
// input WAV path and the output MP3 path ("--" ends the options early). With -h
// (or --version) among the options, returns with `help` (or `version`) set and
// ignores the rest. Throws UsageError naming the option or argument at fault.
Options parseOptions(const std::vector<std::string>& args);

// The text of -h.
std::string usageText();

}  // namespace carrowick::zembrel
