// The chunk walk on headers of files too large to make: RF64's 64-bit sizes
// and the 4 GiB limit of plain WAV. The bytes past the header read as zeros.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/error.h"
#include "zembrel/wavlayout.h"

using namespace carrowick::zembrel;

namespace {

constexpr std::uint64_t kGiB = 1ull << 30;

std::string le(std::uint64_t v, int bytes) {
    std::string b(static_cast<std::size_t>(bytes), '\0');
    for (int i = 0; i < bytes; ++i)
        b[static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
    return b;
}

const std::string kFmt = "fmt " + le(16, 4) + le(1, 2) + le(2, 2) + le(44100, 4) +
                         le(44100 * 4, 4) + le(4, 2) + le(16, 2);

// An RF64 header whose ds64 chunk gives `dataSize`, then fmt and data.
std::string rf64(std::uint64_t dataSize) {
    const std::string ds64 = "ds64" + le(28, 4) + le(dataSize + 72, 8) + le(dataSize, 8) +
                             le(dataSize / 4, 8) + le(0, 4);
    return "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + kFmt + "data" + le(0xFFFFFFFF, 4);
}

WavLayout walk(const std::string& header, std::uint64_t fileSize) {
    return walkWav(
        [&](std::uint64_t offset, unsigned char* buffer, std::size_t size) {
            if (offset + size > fileSize) return false;
            std::memset(buffer, 0, size);
            if (offset < header.size()) {
                std::memcpy(buffer, header.data() + offset,
                            std::min<std::size_t>(size, header.size() - offset));
            }
            return true;
        },
        fileSize);
}

TEST(WavLayout, Rf64TakesItsSizesFromDs64) {
    const std::string header = rf64(5 * kGiB);
    const WavLayout whole = walk(header, header.size() + 5 * kGiB);
    EXPECT_EQ(whole.container, Container::Rf64);
    EXPECT_EQ(whole.dataOffset, header.size());
    EXPECT_EQ(whole.dataBytes, 5 * kGiB);
    EXPECT_EQ(whole.missingBytes, 0u);
    EXPECT_FALSE(whole.lengthUnknown);

    const WavLayout cut = walk(header, header.size() + 4 * kGiB);
    EXPECT_EQ(cut.missingBytes, kGiB);
}

TEST(WavLayout, Rf64WithUnsetDataSizeRunsToTheEndAndIsPatched) {
    const std::string header = rf64(0);
    const WavLayout layout = walk(header, header.size() + 6 * kGiB);
    EXPECT_TRUE(layout.lengthUnknown);
    EXPECT_EQ(layout.dataBytes, 6 * kGiB);
    ASSERT_EQ(layout.patches.size(), 2u);
    EXPECT_EQ(layout.patches[1].offset, 28u);  // ds64's data size
    EXPECT_EQ(layout.patches[1].bytes, std::vector<unsigned char>({0, 0, 0, 0x80, 1, 0, 0, 0}));
}

TEST(WavLayout, PlainWavOfUnsetLengthPast4GiBIsRefused) {
    const std::string header = "RIFF" + le(0xFFFFFFFF, 4) + "WAVE" + kFmt + "data" + le(0, 4);
    EXPECT_NO_THROW(walk(header, header.size() + 3 * kGiB));
    EXPECT_THROW(walk(header, header.size() + 5 * kGiB), carrowick::Error);
}

TEST(WavLayout, TooManyChunksIsDamage) {
    std::string header = "RIFF" + le(0, 4) + "WAVE" + kFmt;
    for (int i = 0; i < 100001; ++i) header += "junk" + le(0, 4);
    EXPECT_THROW(walk(header, header.size()), carrowick::Error);
}

}  // namespace
