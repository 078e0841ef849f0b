// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "base/mp3tables.h"

namespace carrowick::zembrel {

using carrowick::allMp3Bitrates;
using carrowick::isMp3Bitrate;

// The sample rate the MP3 gets for an input rate: the input's own where MP3
// can carry it, otherwise the nearest one the encoder resamples to.
int mp3SampleRate(int inputRate);

// The bitrates the format allows at an MP3 sample rate.
std::vector<int> allowedBitrates(int mp3Rate);

// The sample rate to encode an input rate at with `kbps` (an MP3 bitrate):
// mp3SampleRate(inputRate) where it allows the bitrate, otherwise the nearest
// MP3 rate of the same family (8, 11.025 or 12 kHz times 1, 2 or 4) that does,
// the higher on a tie; 22.05 kHz at 192 kbit/s gives 44.1 kHz, 8 kHz at 128
// gives 16 kHz.
int chooseMp3Rate(int inputRate, int kbps);

// Whether the first frame at this bitrate, MP3 rate and channel count has room
// for the info tag (length, delay, padding) that lets players play the file
// without the encoder's delay; at the lowest bitrates it has not.
bool gaplessTagFits(int kbps, int mp3Rate, bool mono);

// "32..320" style text of a list of bitrates.
std::string bitrateList(const std::vector<int>& rates);

}  // namespace carrowick::zembrel
