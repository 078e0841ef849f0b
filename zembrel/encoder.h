#pragma once

#include <cstdint>
#include <functional>

#include "zembrel/options.h"

namespace carrowick::zembrel {

class WavReader;
class OutputFile;

// Told after every block with the frames encoded so far.
using EncodeProgress = std::function<void(std::int64_t framesDone)>;

// Encodes the whole of `input` into `output` with the options' settings. The
// bitrate must already be checked against the MP3 sample rate. Throws
// carrowick::Error on any failure; the caller then discards `output`.
void encode(const Options& options, WavReader& input, OutputFile& output,
            const EncodeProgress& progress = {});

}  // namespace carrowick::zembrel
