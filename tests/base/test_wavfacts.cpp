// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "base/wavlength.h"
#include "tests/support/audiofiles.h"

namespace carrowick {
namespace {

std::string tempPath(const std::string& name) {
    return (std::filesystem::temp_directory_path() /
            ("carrowick-wavfacts-" + std::to_string(::getpid()) + "-" + name))
        .string();
}

TEST(WavFacts, ReadsRateBitsChannelsLengthAndSize) {
    const std::string path = tempPath("ok.wav");
    testsupport::writeWav(path, 2, 48000, 1.5, testsupport::WavFormat::Pcm24, true);
    const WavFacts facts = wavFacts(path);
    EXPECT_EQ(facts.damaged, "");
    EXPECT_EQ(facts.rate, 48000u);
    EXPECT_EQ(facts.bits, 24u);
    EXPECT_EQ(facts.channels, 2u);
    EXPECT_DOUBLE_EQ(facts.seconds, 1.5);
    EXPECT_EQ(facts.bytes, std::filesystem::file_size(path));
    std::filesystem::remove(path);
}

TEST(WavFacts, ADamagedFileSaysWhy) {
    struct Case {
        const char* bytes;
        std::size_t size;
        const char* why;
    };
    const Case cases[] = {
        {"RIF", 3, "the file is too short for a WAV header"},
        {"OggS\0\0\0\0WAVE", 12, "it does not start as a WAV file"},
        {"RIFF\0\0\0\0WAVEjunk\0\0\0\0", 20, "it holds no audio (no data chunk)"},
        {"RIFF\0\0\0\0WAVEdata\4\0\0\0abcd", 24, "it has no usable format before its audio"},
        {"RIFF\0\0\0\0WAVEfmt \x10\0\0\0\1\0", 22, "its format chunk is cut short"},
    };
    for (const Case& c : cases) {
        const std::string path = tempPath("bad.wav");
        std::ofstream(path, std::ios::binary).write(c.bytes, static_cast<std::streamsize>(c.size));
        const WavFacts facts = wavFacts(path);
        EXPECT_EQ(facts.damaged, c.why) << c.why;
        EXPECT_EQ(facts.bytes, c.size) << c.why;
        std::filesystem::remove(path);
    }
    EXPECT_EQ(wavFacts(tempPath("missing.wav")).damaged, "the file cannot be opened");
    EXPECT_TRUE(wavFacts(tempPath("missing.wav")).unreadable);
}

}  // namespace
}  // namespace carrowick
