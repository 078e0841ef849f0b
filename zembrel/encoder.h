// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "zembrel/options.h"

namespace carrowick::zembrel {

class WavReader;

// Where the MP3 bytes go: the output file, or memory in the fuzz target.
class Mp3Sink {
public:
    virtual ~Mp3Sink() = default;
    virtual void write(const unsigned char* data, std::size_t size) = 0;
    // Overwrites bytes already written (the info tag in the first frame).
    virtual void writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size) = 0;
};

// Told after every block with the frames encoded so far.
using EncodeProgress = std::function<void(std::int64_t framesDone)>;

struct EncodeResult {
    std::int64_t frames = 0;
    int mp3Rate = 0;  // the MP3's sample rate
    // The first frame carries the info tag (length, delay, padding) that lets
    // players trim the encoder's delay; too small a first frame cannot.
    bool gaplessTag = false;
};

// Encodes `input` into `output` with the options' settings: a constant
// bitrate at `mp3Rate` (from chooseMp3Rate), -V and --abr at the rate the
// encoder picks, as lame does (`mp3Rate` unused); with `frameLimit` >= 0, only that many frames
// from the start. Throws carrowick::Error on any failure; the caller then discards `output`.
EncodeResult encode(const Options& options, int mp3Rate, WavReader& input, Mp3Sink& output,
                    const EncodeProgress& progress = {}, std::int64_t frameLimit = -1);

}  // namespace carrowick::zembrel
