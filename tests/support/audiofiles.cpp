// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/audiofiles.h"

#include <mpg123.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>

namespace carrowick::testsupport {

namespace {

// Generates a repeatable test signal, writes it to WAV through libsndfile, decodes MP3 through
// libmpg123 and measures how closely two signals agree. A sample depends only on its frame,
// channel and rate, so writeWav can work in blocks and a test can rebuild the same stretch with
// toneSamples. Decoded samples are interleaved; channelOf or monoMix reduces them to the single
// channel that correlation compares. Library failures that are detected become std::runtime_error,
// and the handles sit in unique_ptr so that a throw still releases them.
constexpr double kPi = 3.14159265358979323846;

// A fixed hash, so the noise is the same on every run and every machine.
float noise(std::int64_t frame, int channel) {
    // Unsigned arithmetic wraps by definition, so the result is the same everywhere. With channel
    // + 1, frame 0 of channel 0 does not start from zero, which the steps below would leave at
    // zero.
    std::uint64_t x = static_cast<std::uint64_t>(frame) * 0x9E3779B97F4A7C15ull +
                      static_cast<std::uint64_t>(channel + 1) * 0xBF58476D1CE4E5B9ull;
    x ^= x >> 31;
    x *= 0x94D049BB133111EBull;
    x ^= x >> 29;
    // The shift leaves 53 bits, which a double holds exactly. Dividing by 2^52 gives 0 to just
    // under 2, and subtracting 1 centres that on zero: a shifted value of 2^52 becomes 0.
    return static_cast<float>(static_cast<double>(x >> 11) / 4503599627370496.0 - 1.0);
}

int subtypeOf(WavFormat format) {
    switch (format) {
        case WavFormat::Pcm16:
            return SF_FORMAT_PCM_16;
        case WavFormat::Pcm24:
            return SF_FORMAT_PCM_24;
        case WavFormat::Pcm32:
            return SF_FORMAT_PCM_32;
        case WavFormat::Float:
            return SF_FORMAT_FLOAT;
        case WavFormat::PcmU8:
            return SF_FORMAT_PCM_U8;
    }
    // Reached only by a value that is none of the enumerators.
    return SF_FORMAT_PCM_16;
}

struct SfClose {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

// unique_ptr calls this only for a non-null handle, on a normal return and on a throw alike.
struct Mpg123Delete {
    void operator()(mpg123_handle* h) const {
        mpg123_close(h);
        mpg123_delete(h);
    }
};

}  // namespace

float toneSample(std::int64_t frame, int channel, int sampleRate) {
    const double t = static_cast<double>(frame) / sampleRate;
    // A glide keeps the waveform from repeating, so a lag search finds one best shift.
    const double base = 300.0 + 120.0 * channel;
    const double sweep = 80.0;
    const double rate = 0.7 + 0.2 * channel;
    // This is the integral of the frequency base + sweep * sin(2 * pi * rate * t), so the pitch
    // stays within 80 Hz of base: 220 to 380 Hz for channel 0, 340 to 500 Hz for channel 1.
    // Multiplying that frequency by t instead would make the swing grow with time.
    const double phase =
        2 * kPi * (base * t - sweep / (2 * kPi * rate) * std::cos(2 * kPi * rate * t));
    return static_cast<float>(0.45 * std::sin(phase) + 0.05 * noise(frame, channel));
}

std::vector<float> toneSamples(int channels, int sampleRate, std::int64_t frames,
                               std::int64_t firstFrame) {
    std::vector<float> out(static_cast<std::size_t>(frames * channels));
    for (std::int64_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            out[static_cast<std::size_t>(f * channels + c)] =
                toneSample(firstFrame + f, c, sampleRate);
        }
    }
    return out;
}

std::int64_t writeWav(const std::string& path, int channels, int sampleRate, double seconds,
                      WavFormat format, bool extensible) {
    SF_INFO info{};
    info.channels = channels;
    info.samplerate = sampleRate;
    info.format = (extensible ? SF_FORMAT_WAVEX : SF_FORMAT_WAV) | subtypeOf(format);
    std::unique_ptr<SNDFILE, SfClose> file(sf_open(path.c_str(), SFM_WRITE, &info));
    // There is no handle to ask after a failed open, so the library's error is read with a null
    // one.
    if (!file) throw std::runtime_error(path + ": cannot write WAV: " + sf_strerror(nullptr));
    // Rounds to the nearest frame, so a product that lands just under a whole number does not lose
    // one.
    const auto total = static_cast<std::int64_t>(std::llround(seconds * sampleRate));
    constexpr std::int64_t kBlock = 65536;
    for (std::int64_t done = 0; done < total; done += kBlock) {
        // The last block may be shorter: 100000 frames go out as 65536 and 34464. Passing `done`
        // as the first frame continues the signal without a seam.
        const std::int64_t n = std::min(kBlock, total - done);
        const std::vector<float> block = toneSamples(channels, sampleRate, n, done);
        if (sf_writef_float(file.get(), block.data(), n) != n) {
            throw std::runtime_error(path + ": write failed: " + sf_strerror(file.get()));
        }
    }
    // release() gives up ownership first, or the deleter would close the file a second time.
    // Closing by hand lets a failure at that point be reported.
    if (sf_close(file.release()) != 0) throw std::runtime_error(path + ": close failed");
    return total;
}

DecodedMp3 decodeMp3(const std::string& path, bool gapless, std::int64_t keepFrames) {
#if MPG123_API_VERSION < 46
    mpg123_init();
#endif
    int err = MPG123_OK;
    std::unique_ptr<mpg123_handle, Mpg123Delete> mh(mpg123_new(nullptr, &err));
    if (!mh) throw std::runtime_error("mpg123_new failed");
    mpg123_param(mh.get(), MPG123_ADD_FLAGS, MPG123_FORCE_FLOAT | MPG123_QUIET, 0.0);
    // Gapless is removed explicitly when not wanted, since the library may have it on by default.
    mpg123_param(mh.get(), gapless ? MPG123_ADD_FLAGS : MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0.0);
    if (mpg123_open(mh.get(), path.c_str()) != MPG123_OK) {
        throw std::runtime_error(path + ": cannot open MP3: " + mpg123_strerror(mh.get()));
    }
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(mh.get(), &rate, &channels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_FLOAT_32) {
        throw std::runtime_error(path + ": no float output: " + mpg123_strerror(mh.get()));
    }
    // Only the format just found stays allowed, because the sample layout and the frame count
    // below rely on one channel count for the whole file.
    mpg123_format_none(mh.get());
    mpg123_format(mh.get(), rate, channels, MPG123_ENC_FLOAT_32);

    DecodedMp3 out;
    out.sampleRate = static_cast<int>(rate);
    out.channels = channels;
    std::vector<float> buffer(65536);
    // The default keepFrames would overflow when multiplied by two channels, so values that large
    // mean no limit.
    const auto keepSamples = keepFrames >= INT64_MAX / channels ? INT64_MAX : keepFrames * channels;
    std::int64_t samples = 0;
    for (;;) {
        std::size_t bytes = 0;
        const int rc = mpg123_read(mh.get(), buffer.data(), buffer.size() * sizeof(float), &bytes);
        const std::size_t n = bytes / sizeof(float);
        // Only storing stops at the limit; decoding runs on so that `frames` covers the whole
        // file. With keepFrames 1000 in stereo, 2000 floats are kept however many follow.
        const std::int64_t room = keepSamples - static_cast<std::int64_t>(out.samples.size());
        if (room > 0) {
            const auto take = static_cast<std::size_t>(
                std::min<std::int64_t>(room, static_cast<std::int64_t>(n)));
            out.samples.insert(out.samples.end(), buffer.begin(),
                               buffer.begin() + static_cast<std::ptrdiff_t>(take));
        }
        samples += static_cast<std::int64_t>(n);
        // The result code is looked at after the samples are taken, as the last read can deliver
        // data too.
        if (rc == MPG123_DONE) break;
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK) {
            throw std::runtime_error(path + ": decode error: " + mpg123_strerror(mh.get()));
        }
    }
    out.frames = samples / channels;
    return out;
}

std::vector<float> channelOf(const std::vector<float>& interleaved, int channels, int channel) {
    std::vector<float> out;
    out.reserve(interleaved.size() / static_cast<std::size_t>(channels));
    // For stereo and channel 1 this takes indexes 1, 3, 5 and so on. `channels` must be above
    // zero.
    for (std::size_t i = static_cast<std::size_t>(channel); i < interleaved.size();
         i += static_cast<std::size_t>(channels)) {
        out.push_back(interleaved[i]);
    }
    return out;
}

std::vector<float> monoMix(const std::vector<float>& interleaved, int channels) {
    const auto n = static_cast<std::size_t>(channels);
    // Integer division drops an incomplete last frame.
    std::vector<float> out(interleaved.size() / n);
    for (std::size_t f = 0; f < out.size(); ++f) {
        float sum = 0;
        for (std::size_t c = 0; c < n; ++c) sum += interleaved[f * n + c];
        out[f] = sum / static_cast<float>(channels);
    }
    return out;
}

double correlation(const std::vector<float>& reference, const std::vector<float>& signal,
                   int maxLag, int* bestLag) {
    // Stays -1, with lag 0, when no shift has a usable overlap.
    double best = -1.0;
    int bestAt = 0;
    const auto refSize = static_cast<long>(reference.size());
    const auto sigSize = static_cast<long>(signal.size());
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        // signal[i + lag] is compared with reference[i].
        const long from = std::max(0L, -static_cast<long>(lag));
        // The bounds keep both indexes in range: lag -5 starts at i = 5, and lag 3 stops three
        // samples before the signal's length. A positive lag means the signal runs late.
        const long to = std::min(refSize, sigSize - lag);
        // A handful of samples can agree by chance and would beat the true shift.
        if (to - from < 16) continue;
        double ab = 0, aa = 0, bb = 0;
        for (long i = from; i < to; ++i) {
            const double a = reference[static_cast<std::size_t>(i)];
            const double b = signal[static_cast<std::size_t>(i + lag)];
            ab += a * b;
            aa += a * a;
            bb += b * b;
        }
        // A silent stretch has no energy to divide by.
        if (aa <= 0 || bb <= 0) continue;
        // Dividing by both energies removes the gain, so a copy at half volume still scores 1.
        const double r = ab / std::sqrt(aa * bb);
        if (r > best) {
            best = r;
            bestAt = lag;
        }
    }
    if (bestLag != nullptr) *bestLag = bestAt;
    return best;
}

}  // namespace carrowick::testsupport
