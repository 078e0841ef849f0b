// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// The option state the command line is built from: the bitrate text and the
// nine flags of the "Settings" page. In the window the controls hold it; the
// core only sees copies of it.
struct EncoderOptions {
    std::string bitrate = "128";
    bool copyright = false;  // Copyrightbox
    bool high = false;       // Highbox
    bool original = false;   // Originalbox
    bool downmix = false;    // Downmixbox
    bool crc = false;        // CRCbox
    bool musician = false;   // Musicianbox
    bool at = false;         // ATbox
    bool ccitt = false;      // CCITTbox
    bool normal = false;     // Normalbox
};

// The bitrates offered by the drop-down, in order; any other text is used as typed.
inline constexpr const char* kOfferedBitrates[] = {"32",  "40",  "48",  "56",  "64",  "80",  "96",
                                                   "112", "128", "160", "192", "224", "256", "320"};
inline constexpr const char* kStartBitrate = "128";

// The boxes of the two exclusive pairs: (Normal, CCITT) and (Musician, AT).
enum class PairBox { Normal, CCITT, Musician, AT };

// Called after the user has changed `clicked` (which keeps the value the user
// gave it): when its partner is set, the partner is cleared.
void applyPairRule(EncoderOptions& options, PairBox clicked);

}  // namespace carrowick
