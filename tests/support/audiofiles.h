// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Test helpers shared by the end-to-end tests: WAV files made on the spot,
// MP3 files decoded and their frame headers read, and a check that a decoded
// signal follows the one that went in.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/mp3frames.h"

namespace carrowick::testsupport {

enum class WavFormat { Pcm16, Pcm24, Pcm32, Float, PcmU8 };

// The test signal: a tone gliding around a few hundred hertz (a different one
// per channel) with a little noise, amplitude about 0.5. The same frame index
// always gives the same value, so a test can rebuild any stretch of a file.
float toneSample(std::int64_t frame, int channel, int sampleRate);
// `frames` interleaved frames of the test signal starting at `firstFrame`.
std::vector<float> toneSamples(int channels, int sampleRate, std::int64_t frames,
                               std::int64_t firstFrame = 0);

// Writes `seconds` of the test signal as a WAV file (WAVE_FORMAT_EXTENSIBLE
// when `extensible`), in blocks so long files take little memory. Returns
// the number of frames written. Throws std::runtime_error on failure.
std::int64_t writeWav(const std::string& path, int channels, int sampleRate, double seconds,
                      WavFormat format = WavFormat::Pcm16, bool extensible = false);

struct DecodedMp3 {
    int sampleRate = 0;
    int channels = 0;
    std::int64_t frames = 0;     // decoded frames per channel
    std::vector<float> samples;  // interleaved, at most `keepFrames` frames of them
};

// Decodes a whole MP3 file with libmpg123. With `gapless`, the encoder delay
// and padding that the file's info tag records are trimmed. Keeps the first
// `keepFrames` frames of samples (all by default). Throws std::runtime_error.
DecodedMp3 decodeMp3(const std::string& path, bool gapless = true,
                     std::int64_t keepFrames = INT64_MAX);

// One channel of interleaved samples.
std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel);
// The mean of the channels of interleaved samples.
std::vector<float> monoMix(const std::vector<float>& interleaved, int channels);

// The best normalised cross-correlation of `signal` against `reference` for a
// shift of up to `maxLag` samples either way (the lag found in `bestLag`):
// 1 for the same waveform, near 0 for unrelated ones.
double correlation(const std::vector<float>& reference, const std::vector<float>& signal,
                   int maxLag, int* bestLag = nullptr);

}  // namespace carrowick::testsupport
