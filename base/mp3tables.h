// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <algorithm>
#include <iterator>
#include <vector>

namespace carrowick {

// The layer III bitrates each MPEG version allows, in kbit/s, ascending:
// MPEG-1 at 32, 44.1 and 48 kHz, MPEG-2 at half those rates, MPEG-2.5 at a quarter.
inline constexpr int kMpeg1Bitrates[] = {32,  40,  48,  56,  64,  80,  96,
                                         112, 128, 160, 192, 224, 256, 320};
inline constexpr int kMpeg2Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
inline constexpr int kMpeg25Bitrates[] = {8, 16, 24, 32, 40, 48, 56, 64};

// The sample rates an MP3 can carry, ascending, in Hz.
inline constexpr int kMp3SampleRates[] = {8000,  11025, 12000, 16000, 22050,
                                          24000, 32000, 44100, 48000};

// Every bitrate some MP3 sample rate allows, ascending.
inline std::vector<int> allMp3Bitrates() {
    std::vector<int> all(std::begin(kMpeg1Bitrates), std::end(kMpeg1Bitrates));
    all.insert(all.end(), std::begin(kMpeg2Bitrates), std::end(kMpeg2Bitrates));
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
}

inline bool isMp3Bitrate(int kbps) {
    const std::vector<int> all = allMp3Bitrates();
    return std::binary_search(all.begin(), all.end(), kbps);
}

}  // namespace carrowick
