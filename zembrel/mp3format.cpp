#include "zembrel/mp3format.h"

#include <algorithm>
#include <cstdlib>

#include "zembrel/options.h"

namespace carrowick::zembrel {

namespace {

const std::vector<int> kMpeg1 = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320};
const std::vector<int> kMpeg2 = {8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160};
const std::vector<int> kMpeg25 = {8, 16, 24, 32, 40, 48, 56, 64};
const std::vector<int> kMp3Rates = {8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000};

bool contains(const std::vector<int>& v, int x) {
    return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

const std::vector<int>& allMp3Bitrates() {
    static const std::vector<int> all = [] {
        std::vector<int> v = kMpeg1;
        v.insert(v.end(), kMpeg2.begin(), kMpeg2.end());
        std::sort(v.begin(), v.end());
        v.erase(std::unique(v.begin(), v.end()), v.end());
        return v;
    }();
    return all;
}

bool isMp3Bitrate(int kbps) { return contains(allMp3Bitrates(), kbps); }

int mp3SampleRate(int inputRate) {
    if (contains(kMp3Rates, inputRate)) return inputRate;
    if (inputRate > 48000) return inputRate % 11025 == 0 ? 44100 : 48000;
    int best = kMp3Rates.front();
    for (int r : kMp3Rates) {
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
        if (contains(allowedBitrates(rate), kbps) && (best == 0 || distance <= bestDistance)) {
            best = rate;
            bestDistance = distance;
        }
    }
    return best != 0 ? best : natural;
}

bool gaplessTagFits(int kbps, int mp3Rate, bool mono) {
    const bool mpeg1 = mp3Rate >= 32000;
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
