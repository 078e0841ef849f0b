// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/encoderoptions.h"

#include <string>

namespace carrowick {

namespace {

struct QualityLevel {
    int kbps;
    const char* words;
};

// lame's typical bitrates of its levels; the words are ours.
constexpr QualityLevel kLevels[] = {
    {245, "the best it can do, the largest files"},
    {225, "near the best, a little smaller"},
    {190, "transparent for most listeners"},
    {175, "transparent for many listeners"},
    {165, "good, lame's own default"},
    {130, "good for everyday listening"},
    {115, "fine for casual listening"},
    {100, "for speech and background music (32 kHz)"},
    {85, "for speech (24 kHz)"},
    {65, "the smallest files, for speech only (22 kHz)"},
};

const QualityLevel& levelOf(int quality) {
    return kLevels[quality < kBestQuality || quality > kSmallestQuality ? kStartQuality : quality];
}

}  // namespace

const char* modeCaption(BitrateMode mode) {
    switch (mode) {
        case BitrateMode::Variable:
            return "Variable bitrate";
        case BitrateMode::Average:
            return "Average bitrate";
        case BitrateMode::Constant:
            break;
    }
    return "Constant bitrate";
}

std::string qualityCaption(int quality) {
    return "V" + std::to_string(quality) + " \u2013 about " +
           std::to_string(levelOf(quality).kbps) + " kbit/s";
}

const char* qualityWords(int quality) { return levelOf(quality).words; }

std::string modeWords(const EncoderOptions& options) {
    switch (options.mode) {
        case BitrateMode::Variable:
            return "variable bitrate V" + std::to_string(options.quality);
        case BitrateMode::Average:
            return "average bitrate " + options.bitrate;
        case BitrateMode::Constant:
            break;
    }
    return {};
}

const char* modeValue(BitrateMode mode) {
    switch (mode) {
        case BitrateMode::Variable:
            return "Variable";
        case BitrateMode::Average:
            return "Average";
        case BitrateMode::Constant:
            break;
    }
    return "Constant";
}

BitrateMode modeFromValue(const std::string& text) {
    for (const BitrateMode mode : kModes) {
        if (text == modeValue(mode)) return mode;
    }
    return BitrateMode::Constant;
}

int qualityFromValue(const std::string& text) {
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
    return kStartQuality;
}

void applyPairRule(EncoderOptions& options, PairBox clicked) {
    switch (clicked) {
        case PairBox::Normal:
            options.ccitt = false;
            break;
        case PairBox::CCITT:
            options.normal = false;
            break;
        case PairBox::Musician:
            options.at = false;
            break;
        case PairBox::AT:
            options.musician = false;
            break;
    }
}

}  // namespace carrowick
