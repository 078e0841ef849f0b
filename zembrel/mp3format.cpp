// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/mp3format.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "base/mp3tables.h"
#include "zembrel/options.h"

namespace carrowick::zembrel {

namespace {

// Decides which sample rate an MP3 gets and whether its first frame can hold the info tag, from
// the tables in base/mp3tables.h. mp3SampleRate() picks a rate from the input alone, and
// chooseMp3Rate() moves away from it when allowedBitrates() lacks the wanted bitrate.
const std::vector<int> kMpeg1(std::begin(kMpeg1Bitrates), std::end(kMpeg1Bitrates));
const std::vector<int> kMpeg2(std::begin(kMpeg2Bitrates), std::end(kMpeg2Bitrates));
const std::vector<int> kMpeg25(std::begin(kMpeg25Bitrates), std::end(kMpeg25Bitrates));
const std::vector<int> kMp3Rates(std::begin(kMp3SampleRates), std::end(kMp3SampleRates));

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

int mp3SampleRate(int inputRate) {
    if (contains(kMp3Rates, inputRate)) return inputRate;
    // Multiples of 11025 go to 44100 (88200, 176400), the rest to 48000 (96000 leaves 7800).
    if (inputRate > 48000) return inputRate % 11025 == 0 ? 44100 : 48000;
    int best = kMp3Rates.front();
    for (int r : kMp3Rates) {
        // Needs the table in ascending order: 37800 ends at 32000, while 6000 matches nothing and
        // keeps the first entry.
        if (r <= inputRate) best = r;
    }
    return best;
}

std::vector<int> allowedBitrates(int mp3Rate) {
    if (mp3Rate >= 32000) return kMpeg1;
    if (mp3Rate >= 16000) return kMpeg2;
    return kMpeg25;
}

int chooseMp3Rate(int inputRate, int kbps) {
    const int natural = mp3SampleRate(inputRate);
    if (contains(allowedBitrates(natural), kbps)) return natural;
    // The rates run in families of three (8, 11.025, 12 kHz; twice; four
    // times): a step within the family keeps the resampling ratio simple.
    const int index = static_cast<int>(std::find(kMp3Rates.begin(), kMp3Rates.end(), natural) -
                                       kMp3Rates.begin());
    int best = 0;
    int bestDistance = 0;
    for (int i = index % 3; i < static_cast<int>(kMp3Rates.size()); i += 3) {
        const int rate = kMp3Rates[static_cast<std::size_t>(i)];
        const int distance = std::abs(i - index);
        // Going upwards, <= lets the higher of two equally near rates win. 22050 at 192 starts
        // from index 4, tries 1, 4 and 7, and takes 7, 44100.
        if (contains(allowedBitrates(rate), kbps) && (best == 0 || distance <= bestDistance)) {
            best = rate;
            bestDistance = distance;
        }
    }
    return best != 0 ? best : natural;
}

bool gaplessTagFits(int kbps, int mp3Rate, bool mono) {
    const bool mpeg1 = mp3Rate >= 32000;
    // Whole bytes without padding: 56 kbit/s at 44100 gives 182, too few for stereo (4 + 32 + 156
    // = 192) but enough for mono (177).
    const int frameBytes = (mpeg1 ? 144000 : 72000) * kbps / mp3Rate;
    const int sideInfo = mpeg1 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The frame header, the side information and the tag itself.
    constexpr int kHeader = 4;
    constexpr int kTag = 156;
    return frameBytes >= kHeader + sideInfo + kTag;
}

std::string bitrateList(const std::vector<int>& rates) {
    std::string text;
    for (int r : rates) {
        if (!text.empty()) text += ' ';
        text += std::to_string(r);
    }
    return text;
}

}  // namespace carrowick::zembrel
