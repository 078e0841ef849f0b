// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace carrowick {

// How long a WAV file's audio plays, in seconds, from its header alone (the
// format's rate and frame size, the data chunk's length), for telling how far
// a run is. A length never recorded (0 or 0xFFFFFFFF) is what the file holds
// past the header. Nothing when the file cannot be read or is no WAV (RIFF,
// RIFX or RF64) with a format and a data chunk.
std::optional<double> wavSeconds(const std::string& path);

// What a WAV file's header says of its audio, for the list to show. When the
// file cannot be read or its header does not hold, `damaged` says why and the
// figures are 0.
struct WavFacts {
    std::string damaged;
    bool unreadable = false;  // it could not even be opened: gone, or no right to read it
    unsigned rate = 0;
    unsigned bits = 0;
    unsigned channels = 0;
    double seconds = 0;
    std::uint64_t bytes = 0;  // the whole file's size
};
WavFacts wavFacts(const std::string& path);

}  // namespace carrowick
