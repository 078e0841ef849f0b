// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// How the encoder spends its bits: a constant bitrate (the bitrate text, as
// the encoder has always been called), a variable one of a quality level, or
// an average one (the bitrate text as the average).
enum class BitrateMode { Constant, Variable, Average };

// The quality levels of a variable bitrate: 0 the best, 9 the smallest files.
inline constexpr int kBestQuality = 0;
inline constexpr int kSmallestQuality = 9;
inline constexpr int kStartQuality = 2;  // what most listeners are told to use

// The option state the command line is built from: the bitrate text, the
// mode and its quality, and the nine flags of the "Settings" page. In the
// window the controls hold it; the core only sees copies of it.
struct EncoderOptions {
    std::string bitrate = "128";
    BitrateMode mode = BitrateMode::Constant;
    int quality = kStartQuality;  // used with BitrateMode::Variable only
    bool copyright = false;       // Copyrightbox
    bool high = false;            // Highbox
    bool original = false;        // Originalbox
    bool downmix = false;         // Downmixbox
    bool crc = false;             // CRCbox
    bool musician = false;        // Musicianbox
    bool at = false;              // ATbox
    bool ccitt = false;           // CCITTbox
    bool normal = false;          // Normalbox
};

// The bitrates offered by the drop-down, in order; any other text is used as typed.
inline constexpr const char* kOfferedBitrates[] = {"32",  "40",  "48",  "56",  "64",  "80",  "96",
                                                   "112", "128", "160", "192", "224", "256", "320"};
inline constexpr const char* kStartBitrate = "128";

// The mode as a person reads it: "Constant bitrate", "Variable bitrate",
// "Average bitrate" (the window's items, in this order).
const char* modeCaption(BitrateMode mode);
inline constexpr BitrateMode kModes[] = {BitrateMode::Constant, BitrateMode::Variable,
                                         BitrateMode::Average};

// A quality level as the window offers it: "V2 – about 190 kbit/s", and its
// line in plain words ("transparent for most listeners"). The bitrates are
// lame's typical figures for music at 44.1 kHz. `quality` from 0 to 9.
std::string qualityCaption(int quality);
const char* qualityWords(int quality);

// The run's mode in a few words, for the report and the summary:
// "variable bitrate V2", "average bitrate 160", or "" for a constant bitrate
// (the bitrate the run has always said is then all there is to say).
std::string modeWords(const EncoderOptions& options);

// The mode and quality as they are kept in the store: "Constant", "Variable",
// "Average" and "0" to "9"; any other text reads as the start value.
const char* modeValue(BitrateMode mode);
BitrateMode modeFromValue(const std::string& text);
int qualityFromValue(const std::string& text);

// The boxes of the two exclusive pairs: (Normal, CCITT) and (Musician, AT).
enum class PairBox { Normal, CCITT, Musician, AT };

// Called after the user has changed `clicked` (which keeps the value the user
// gave it): when its partner is set, the partner is cleared.
void applyPairRule(EncoderOptions& options, PairBox clicked);

}  // namespace carrowick
