// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>

namespace carrowick::testsupport {

// A 16-bit PCM WAV of a tone (330 Hz, 440 Hz in a second channel) written with
// the C++ library alone, for the builds without libsndfile; its frame count.
inline std::uint32_t writeToneWav(const std::filesystem::path& path, int channels, int rate,
                                  double seconds) {
    const auto frames = static_cast<std::uint32_t>(rate * seconds);
    const std::uint32_t dataBytes = frames * static_cast<std::uint32_t>(channels) * 2;
    std::ofstream out(path, std::ios::binary);
    const auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    const auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(static_cast<std::uint16_t>(channels));
    u32(static_cast<std::uint32_t>(rate));
    u32(static_cast<std::uint32_t>(rate * channels * 2));
    u16(static_cast<std::uint16_t>(channels * 2));
    u16(16);
    out.write("data", 4);
    u32(dataBytes);
    for (std::uint32_t i = 0; i < frames; ++i) {
        for (int c = 0; c < channels; ++c) {
            const double hz = 330.0 + 110.0 * c;
            u16(static_cast<std::uint16_t>(static_cast<std::int16_t>(
                12000 * std::sin(2 * 3.14159265358979323846 * hz * i / rate))));
        }
    }
    return frames;
}

}  // namespace carrowick::testsupport
