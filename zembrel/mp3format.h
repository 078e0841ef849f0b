#pragma once

#include <string>
#include <vector>

namespace carrowick::zembrel {

// Every bitrate some MP3 sample rate allows, ascending, in kbit/s.
const std::vector<int>& allMp3Bitrates();
bool isMp3Bitrate(int kbps);

// The sample rate the MP3 gets for an input rate: the input's own where MP3
// can carry it, otherwise the nearest one the encoder resamples to.
int mp3SampleRate(int inputRate);

// The bitrates the format allows at an MP3 sample rate (empty for other rates).
std::vector<int> allowedBitrates(int mp3Rate);

// Throws UsageError when `kbps` is not allowed at `mp3Rate`: the encoder would
// otherwise silently pick another bitrate or sample rate.
void checkBitrate(int kbps, int mp3Rate);

// "32..320" style text of a list of bitrates.
std::string bitrateList(const std::vector<int>& rates);

}  // namespace carrowick::zembrel
