// SPDX-License-Identifier: GPL-3.0-or-later
// The chunk walk on headers of files too large to make: RF64's 64-bit sizes
// and the 4 GiB limit of plain WAV. The bytes past the header read as zeros,
// but for those placed further on. And the walk on small files whose every
// offset matters: the pad byte after a chunk of odd length, RF64's two sizes.

#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/error.h"
#include "zembrel/wavlayout.h"
#include "zembrel/wavreader.h"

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

// An RF64 header whose ds64 chunk gives `dataSize` (and `riffSize`), then fmt
// and data, whose chunk gives `chunkSize`.
std::string rf64(std::uint64_t dataSize, std::uint64_t riffSize = 0,
                 std::uint32_t chunkSize = 0xFFFFFFFF) {
    const std::string ds64 = "ds64" + le(28, 4) + le(riffSize != 0 ? riffSize : dataSize + 72, 8) +
                             le(dataSize, 8) + le(dataSize / 4, 8) + le(0, 4);
    return "RF64" + le(0xFFFFFFFF, 4) + "WAVE" + ds64 + kFmt + "data" + le(chunkSize, 4);
}

// Bytes placed at an offset past the header.
struct Piece {
    std::uint64_t offset;
    std::string bytes;
};

WavLayout walk(const std::string& header, std::uint64_t fileSize,
               const std::vector<Piece>& pieces = {}) {
    std::vector<Piece> all = pieces;
    all.push_back({0, header});
    return walkWav(
        [&](std::uint64_t offset, unsigned char* buffer, std::size_t size) {
            if (offset + size > fileSize) return false;
            std::memset(buffer, 0, size);
            for (const Piece& p : all) {
                for (std::size_t i = 0; i < size; ++i) {
                    if (offset + i >= p.offset && offset + i < p.offset + p.bytes.size())
                        buffer[i] = static_cast<unsigned char>(p.bytes[offset + i - p.offset]);
                }
            }
            return true;
        },
        fileSize);
}

// A small file walked whole.
WavLayout walk(const std::string& bytes) { return walk(bytes, bytes.size()); }

std::string be32(std::uint64_t v) {
    std::string b = le(v & 0xFFFFFFFF, 4);
    std::reverse(b.begin(), b.end());
    return b;
}

// A RIFX header whose RIFF and data chunks give these sizes.
std::string rifx(std::uint64_t riffSize, std::uint64_t dataSize) {
    return "RIFX" + be32(riffSize) + "WAVE" + "fmt " + be32(16) + std::string(16, '\1') + "data" +
           be32(dataSize);
}

std::string errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const carrowick::Error& e) {
        return e.what();
    }
    return "";
}

bool hasPatch(const WavLayout& l, std::uint64_t offset, const std::string& bytes) {
    for (const HeaderPatch& p : l.patches) {
        if (p.offset == offset && std::string(p.bytes.begin(), p.bytes.end()) == bytes) return true;
    }
    return false;
}

// What shows a RIFF file to the WAV library as RF64 with `dataBytes` of audio.
void expectShownAsRf64(const WavLayout& l, std::uint64_t fileSize, std::uint64_t dataBytes) {
    EXPECT_EQ(l.dataBytes, dataBytes);
    EXPECT_EQ(l.insertAt, 12u);
    EXPECT_EQ(
        std::string(l.inserted.begin(), l.inserted.end()),
        "ds64" + le(28, 4) + le(fileSize + 36 - 8, 8) + le(dataBytes, 8) + le(0, 8) + le(0, 4));
    EXPECT_TRUE(hasPatch(l, 0, "RF64"));
    EXPECT_TRUE(hasPatch(l, 4, le(0xFFFFFFFF, 4)));
    EXPECT_TRUE(hasPatch(l, l.dataOffset - 4, le(0xFFFFFFFF, 4)));
    EXPECT_EQ(l.end, fileSize);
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

// A plain WAV cannot describe audio past 4 GiB; RF64 can, so the WAV library
// is shown that. RIFX (big-endian) has no such form.
TEST(WavLayout, PlainWavOfUnsetLengthPast4GiBIsShownAsRf64) {
    const std::string header = "RIFF" + le(0xFFFFFFFF, 4) + "WAVE" + kFmt + "data" + le(0, 4);
    const WavLayout small = walk(header, header.size() + 3 * kGiB);
    EXPECT_TRUE(small.inserted.empty());
    EXPECT_EQ(small.dataBytes, 3 * kGiB);

    const WavLayout large = walk(header, header.size() + 5 * kGiB);
    EXPECT_TRUE(large.lengthUnknown);
    expectShownAsRf64(large, header.size() + 5 * kGiB, 5 * kGiB);

    const std::string big = rifx(0xFFFFFFFF, 0);
    EXPECT_NE(errorOf([&] { walk(big, big.size() + 5 * kGiB); }).find("RIFX"), std::string::npos);
}

// What a writer that cannot describe a file over 4 GiB leaves: the RIFF and
// data sizes cut to 32 bits. The audio runs exactly a whole number of 4 GiB
// past the size given, to the end of the file (and its pad byte).
TEST(WavLayout, SizesCutTo32BitsAreReadToTheEndOfTheFile) {
    const std::uint64_t k4GiB = 4 * kGiB;
    for (const std::uint64_t real : {k4GiB + 4 * 44100, 2 * k4GiB + 400, k4GiB + 44101}) {
        SCOPED_TRACE(real);
        const std::uint64_t pad = real & 1;
        const auto cut = [](std::uint64_t v) { return le(v & 0xFFFFFFFF, 4); };
        const std::string head = "RIFF" + cut(36 + real + pad) + "WAVE" + kFmt + "data" + cut(real);
        const WavLayout l = walk(head, head.size() + real + pad);
        EXPECT_FALSE(l.lengthUnknown);
        EXPECT_NE(l.mended.find("cut to 32 bits"), std::string::npos) << l.mended;
        expectShownAsRf64(l, head.size() + real + pad, real);

        // Anything else past the data than whole 4 GiB is not taken for audio.
        const WavLayout other = walk(head, head.size() + real + pad + 2);
        EXPECT_EQ(other.dataBytes, real & 0xFFFFFFFF);
        EXPECT_EQ(other.mended, "");
        EXPECT_TRUE(other.inserted.empty());

        const std::string big = rifx(36 + real + pad, real);
        EXPECT_NE(errorOf([&] { walk(big, big.size() + real + pad); }).find("RIFX"),
                  std::string::npos);
    }
}

// A whole 4 GiB of chunks after the audio is no wrapped size.
TEST(WavLayout, Whole4GiBOfChunksAfterTheAudioIsNotAudio) {
    const std::string head = "RIFF" + le(0, 4) + "WAVE" + kFmt + "data" + le(400, 4);
    const std::uint64_t junk = head.size() + 400;
    const WavLayout l = walk(head, junk + 4 * kGiB, {{junk, "junk" + le(4 * kGiB - 8, 4)}});
    EXPECT_EQ(l.dataBytes, 400u);
    EXPECT_EQ(l.mended, "");
}

// ds64's RIFF size near 2^64 must not wrap the declared end of the file: a
// chunk past the end of the file is still told, not cut off unsaid.
TEST(WavLayout, Rf64RiffSizeNearTheTopDoesNotWrap) {
    const std::uint64_t junk = rf64(100).size() + 100;
    for (const std::uint64_t riff : {junk + 18 - 8, UINT64_MAX - 7, UINT64_MAX - 1, UINT64_MAX}) {
        SCOPED_TRACE(riff);
        const std::string head = rf64(100, riff);
        const WavLayout l = walk(head, junk + 18, {{junk, "junk" + le(1000, 4)}});
        EXPECT_EQ(l.notes,
                  std::vector<std::string>{"the 'junk' chunk at byte " + std::to_string(junk) +
                                           " runs past the end of the file; it was left out"});
        EXPECT_EQ(l.end, junk);
    }
}

// An RF64 file whose data chunk and ds64 chunk give two sizes of its audio:
// the one after which the file ends or whole chunks follow, else the one the
// file holds, else ds64's; said so, and ds64 shown with the one taken.
struct Rf64SizesCase {
    const char* name;
    std::uint32_t chunkSize;
    std::uint64_t ds64Size;
    std::string after;  // the bytes after the data chunk's head
    std::uint64_t taken;
    std::uint64_t missing;
};

class Rf64Sizes : public testing::TestWithParam<Rf64SizesCase> {};

TEST_P(Rf64Sizes, TheFileLengthTells) {
    const Rf64SizesCase& c = GetParam();
    const std::string head = rf64(c.ds64Size, 0, c.chunkSize);
    const WavLayout l = walk(head + c.after);
    EXPECT_EQ(l.dataBytes, c.taken - c.missing);
    EXPECT_EQ(l.missingBytes, c.missing);
    if (c.chunkSize == c.ds64Size) {
        EXPECT_EQ(l.mended, "");
    } else {
        EXPECT_NE(
            l.mended.find("the ds64 chunk gives " + std::to_string(c.ds64Size) +
                          " bytes of audio data and the data chunk " + std::to_string(c.chunkSize)),
            std::string::npos)
            << l.mended;
    }
    EXPECT_EQ(hasPatch(l, 28, le(c.taken, 8)), c.taken != c.ds64Size);
}

const std::string kList = "LIST" + le(12, 4) + "INFO" + "INAM" + le(0, 4);

INSTANTIATE_TEST_SUITE_P(
    Cases, Rf64Sizes,
    testing::Values(Rf64SizesCase{"Agree", 8820, 8820, std::string(8820, 'a'), 8820, 0},
                    Rf64SizesCase{"ChunkShorter", 128, 8820, std::string(8820, 'a'), 8820, 0},
                    Rf64SizesCase{"Ds64Shorter", 8820, 128, std::string(8820, 'a'), 8820, 0},
                    Rf64SizesCase{"Ds64Unset", 8820, 0, std::string(8820, 'a'), 8820, 0},
                    Rf64SizesCase{"ChunksAfterTheShorter", 128, 8820, std::string(128, 'a') + kList,
                                  128, 0},
                    Rf64SizesCase{"NeitherHeld", 8820, 6000, std::string(4000, 'a'), 6000, 2000}),
    [](const testing::TestParamInfo<Rf64SizesCase>& p) { return std::string(p.param.name); });

// A writer may leave out the pad byte after a chunk of odd length. Read at the
// padded offset, the next chunk's head then looks like the id made of its last
// three letters and the low byte of its size: whatever that byte, the offset
// where a chunk fits is taken, the padded one when both do.
TEST(WavLayout, PadByteOrNotTheChunkThatFitsIsTaken) {
    const std::string fmt8 =
        "fmt " + le(16, 4) + le(1, 2) + le(1, 2) + le(8000, 4) + le(8000, 4) + le(1, 2) + le(8, 2);
    const std::string odd = "data" + le(801, 4) + std::string(801, '\x80');
    int refused = 0;
    for (std::uint32_t size = 12; size <= 300; ++size) {
        const std::string entry = "INAM" + le(size - 12, 4) + std::string(size - 12, 'n');
        const std::string list = "LIST" + le(size, 4) + "INFO" + entry + (size & 1 ? "\0" : "");
        for (const bool padded : {true, false}) {
            const std::string file =
                "RIFF" + le(0, 4) + "WAVE" + fmt8 + odd + (padded ? "\0" : "") + list;
            try {
                const WavLayout l = walk(file);
                EXPECT_EQ(l.dataBytes, 801u);
                EXPECT_EQ(l.end, file.size());
            } catch (const carrowick::Error& e) {
                ADD_FAILURE() << "LIST of " << size << (padded ? ", padded: " : ": ") << e.what();
                if (++refused > 5) return;
            }
        }
    }
}

// The limit on chunks bounds the walk's time. Before the audio it is damage;
// after it, everything the encoding needs is known and the walk ends there.
TEST(WavLayout, TooManyChunksBeforeTheAudioIsDamageAfterItTheEndOfTheWalk) {
    const std::string head = "RIFF" + le(0, 4) + "WAVE" + kFmt;
    std::string many;
    for (int i = 0; i < 100001; ++i) many += "junk" + le(0, 4);
    const std::string data = "data" + le(400, 4) + std::string(400, '\1');
    const std::string info = "LIST" + le(18, 4) + "INFO" + "INAM" + le(6, 4) + "Take 1";
    EXPECT_NE(errorOf([&] { walk(head + many + data); }).find("more than 100000 chunks"),
              std::string::npos);

    const std::string after = head + data + info + many;
    const WavLayout l = walk(after);
    EXPECT_EQ(l.dataBytes, 400u);
    EXPECT_EQ(l.infoEntries.size(), 1u) << "the LIST before the limit is kept";
    ASSERT_EQ(l.notes.size(), 1u);
    // fmt, data, the LIST and its entry, then 99996 more.
    const std::uint64_t stop = (head + data + info).size() + 99996 * 8;
    EXPECT_EQ(l.notes[0], "more than 100000 chunks: the walk stopped at byte " +
                              std::to_string(stop) +
                              ", after the audio, and the chunks from there on were left out");
    EXPECT_EQ(l.end, stop);
    // Reached inside a LIST, that LIST is left out whole.
    const WavLayout inList = walk(head + data + many.substr(0, 99997 * 8) + info);
    EXPECT_TRUE(inList.infoEntries.empty());
    EXPECT_EQ(inList.notes.size(), 1u);
}

// A damaged LIST/INFO chunk is left out of the tags whole, with a note, and
// the walk goes on; every chunk but fmt, fact and the audio is shown to the
// WAV library as padding.
TEST(WavLayout, DamagedInfoIsLeftOutAndOtherChunksAreHidden) {
    const std::string head = "RIFF" + le(0, 4) + "WAVE" + kFmt;
    const std::string good = "LIST" + le(18, 4) + "INFO" + "INAM" + le(6, 4) + "Take 1";
    const std::string bad = "LIST" + le(18, 4) + "INFO" + "IART" + le(7, 4) + "Artist";
    const std::string data = "data" + le(400, 4) + std::string(400, '\1');
    const std::string file = head + bad + good + data + "bext" + le(4, 4) + "abcd";
    const WavLayout l = walk(file);
    EXPECT_EQ(l.dataBytes, 400u);
    ASSERT_EQ(l.infoEntries.size(), 1u);
    EXPECT_EQ(std::string(l.infoEntries[0].id, 4), "INAM");
    EXPECT_EQ(l.notes, std::vector<std::string>{
                           "the 'IART' entry at byte 48 runs past the end of the LIST chunk at "
                           "byte 36; its tags were damaged and left out"});
    const std::uint64_t bext = file.size() - 12;
    for (const std::uint64_t at : {std::uint64_t(36), std::uint64_t(62), bext})
        EXPECT_TRUE(hasPatch(l, at, "JUNK")) << at;
    for (const HeaderPatch& p : l.patches) EXPECT_NE(p.offset, 12u) << "fmt stays";
    EXPECT_TRUE(l.bext.has_value());
}

#ifndef _WIN32
// A RIFF file over 4 GiB (sparse, so only its header and first second take
// room), with its sizes cut to 32 bits or left unset: the WAV library is shown
// it as RF64 and gives every frame, the first ones as they are in the file.
// (Made with the POSIX file calls, so in the Linux build only.)
TEST(WavReaderOver4GiB, GivesEveryFrame) {
    const std::uint64_t real = 4 * kGiB + 4 * 44100;
    for (const bool wrapped : {true, false}) {
        SCOPED_TRACE(wrapped ? "sizes cut to 32 bits" : "length unset");
        const char* base = std::getenv("TMPDIR");
        std::string path = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                           "/zembrel-sparse-XXXXXX";
        const int fd = mkstemp(path.data());
        ASSERT_GE(fd, 0);
        const std::string head = "RIFF" + le((36 + real) & 0xFFFFFFFF, 4) + "WAVE" + kFmt + "data" +
                                 le(wrapped ? real & 0xFFFFFFFF : 0, 4);
        std::vector<std::int16_t> samples(2 * 44100);
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<std::int16_t>((i * 7919) % 60000 - 30000);
        std::string bytes = head;
        bytes.append(reinterpret_cast<const char*>(samples.data()), samples.size() * 2);
        const bool made = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size()) &&
                          ftruncate(fd, static_cast<off_t>(head.size() + real)) == 0;
        close(fd);
        ASSERT_TRUE(made);
        try {
            WavReader reader(path);
            EXPECT_EQ(reader.frames(), static_cast<std::int64_t>(real / 4));
            EXPECT_EQ(reader.lengthUnknown(), !wrapped);
            EXPECT_EQ(reader.mended().empty(), !wrapped) << reader.mended();
            std::vector<short> got(samples.size());
            ASSERT_EQ(reader.read(got.data(), 44100), 44100u);
            EXPECT_TRUE(std::equal(got.begin(), got.end(), samples.begin()));
        } catch (const carrowick::Error& e) {
            ADD_FAILURE() << e.what();
        }
        unlink(path.c_str());
    }
}

#endif

}  // namespace
