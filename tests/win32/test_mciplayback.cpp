// SPDX-License-Identifier: GPL-3.0-or-later
// The preview through MCI really plays: run by mci_playback.sh, which starts a
// PulseAudio server of its own with a null sink (Wine plays through it), and
// checks afterwards that the sink's monitor recorded the tone played here.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/widetext.h"
#include "platform/win32/mciplayer.h"

namespace fs = std::filesystem;

namespace {

void put16(std::ofstream& out, std::uint16_t v) {
    const char b[2] = {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)};
    out.write(b, 2);
}
void put32(std::ofstream& out, std::uint32_t v) {
    put16(out, static_cast<std::uint16_t>(v & 0xFFFF));
    put16(out, static_cast<std::uint16_t>(v >> 16));
}

// `seconds` of a `hz` sine at half scale, mono 16-bit 44.1 kHz.
void writeTone(const fs::path& path, double hz, double seconds) {
    constexpr std::uint32_t rate = 44100;
    const auto frames = static_cast<std::uint32_t>(seconds * rate);
    std::ofstream out(path, std::ios::binary);
    out.write("RIFF", 4);
    put32(out, 36 + frames * 2);
    out.write("WAVEfmt ", 8);
    put32(out, 16);
    put16(out, 1);
    put16(out, 1);
    put32(out, rate);
    put32(out, rate * 2);
    put16(out, 2);
    put16(out, 16);
    out.write("data", 4);
    put32(out, frames * 2);
    for (std::uint32_t i = 0; i < frames; ++i) {
        const double v = 0.5 * std::sin(2 * 3.141592653589793 * hz * i / rate);
        put16(out, static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(v * 32767))));
    }
}

template <typename Condition>
bool waitFor(Condition condition, int milliseconds) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

TEST(MciPlayback, PlaysAToneUntilStopped) {
    const char* folder = std::getenv("CARROWICK_PLAYBACK_DIR");
    if (folder == nullptr) GTEST_SKIP() << "run by mci_playback.sh, which starts a sound server";
    // A name outside the ANSI code page, which MCI's file reader cannot take as it is.
    const fs::path wav = fs::path(folder) / L"tone 440 Hz \u266B \u4E50.wav";
    writeTone(wav, 440.0, 4.0);

    carrowick::MciPlayer player;
    ASSERT_TRUE(player.open(carrowick::toUtf8(wav.wstring())));
    EXPECT_FALSE(player.playing());
    ASSERT_TRUE(player.play());
    ASSERT_TRUE(waitFor([&] { return player.playing(); }, 10000)) << "MCI never said playing";
    // Long enough for the recording to hold a good stretch of the tone.
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
    EXPECT_TRUE(player.playing()) << "it stopped before the end of a 4 s file";
    EXPECT_TRUE(player.stop());
    EXPECT_TRUE(waitFor([&] { return !player.playing(); }, 5000));
    player.close();
    EXPECT_FALSE(player.playing());
}

}  // namespace
