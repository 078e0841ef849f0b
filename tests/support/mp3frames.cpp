// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/mp3frames.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace carrowick::testsupport {

namespace {

// Walks an MP3 file held whole in memory from header to header, each frame's computed length
// giving the place of the next, so no byte between them is skipped. readFrameHeaders() and
// readInfoTag() both load the file with readAll() and hand the bytes to framesOf(), which runs
// parseHeader() and then tagOffset() on each frame. readInfoTag() goes on to decode the tag of the
// first frame. No state is kept between calls. The table below is indexed by MPEG family, layer
// minus 1 and the header's four bitrate bits.
const int kBitrates[2][3][15] = {
    // MPEG-1, layers I..III
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    // MPEG-2 and MPEG-2.5
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}}};

// The first index is the MPEG version (1, 2, 2.5), the second the header's two rate bits. Their
// value 3 has no column here, so parseHeader() must refuse it before the lookup.
const int kSampleRates[3][3] = {{44100, 48000, 32000}, {22050, 24000, 16000}, {11025, 12000, 8000}};

// Parses the four header bytes at `p`; false when they are no valid header.
bool parseHeader(const unsigned char* p, FrameHeader& h) {
    // Eleven set bits open a header. Example: FF FB 90 00 passes and gives version bits 3, layer
    // bits 1, bitrate index 9 and rate index 0, which is MPEG-1 layer III, 128 kbit/s at 44100 Hz.
    if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return false;
    const int versionBits = (p[1] >> 3) & 3;
    const int layerBits = (p[1] >> 1) & 3;
    const int bitrateIndex = p[2] >> 4;
    const int rateIndex = (p[2] >> 2) & 3;
    // Bitrate index 0 means a free bitrate, from which no length can be computed; the other values
    // are reserved. The check also keeps the lookups below within their tables.
    if (versionBits == 1 || layerBits == 0 || bitrateIndex == 0 || bitrateIndex == 15 ||
        rateIndex == 3) {
        return false;
    }
    h.version = versionBits == 3 ? 10 : versionBits == 2 ? 20 : 25;
    // The layer bits count backwards: 3 is layer I, 1 is layer III.
    h.layer = 4 - layerBits;
    const int family = h.version == 10 ? 0 : 1;
    h.bitrateKbps = kBitrates[family][h.layer - 1][bitrateIndex];
    h.sampleRate = kSampleRates[h.version == 10 ? 0 : h.version == 20 ? 1 : 2][rateIndex];
    h.crcProtected = (p[1] & 1) == 0;
    h.padding = ((p[2] >> 1) & 1) != 0;
    // The cast relies on ChannelMode listing its values in the order of the two mode bits, 0 to 3.
    h.mode = static_cast<ChannelMode>(p[3] >> 6);
    h.copyright = ((p[3] >> 3) & 1) != 0;
    h.original = ((p[3] >> 2) & 1) != 0;
    h.emphasis = p[3] & 3;
    const long bps = h.bitrateKbps * 1000L;
    const long pad = h.padding ? 1 : 0;
    if (h.layer == 1) {
        h.length = static_cast<std::size_t>((12 * bps / h.sampleRate + pad) * 4);
    } else if (h.layer == 3 && h.version != 10) {
        h.length = static_cast<std::size_t>(72 * bps / h.sampleRate + pad);
    } else {
        // The fraction is dropped: 128 kbit/s at 44100 Hz gives 417 bytes, 418 with padding.
        h.length = static_cast<std::size_t>(144 * bps / h.sampleRate + pad);
    }
    return true;
}

std::vector<unsigned char> readAll(const std::filesystem::path& path) {
    // Binary mode matters on Windows, where text mode would alter line ends inside the audio
    // bytes.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.u8string() + ": cannot open");
    return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)),
                                      std::istreambuf_iterator<char>());
}

// Where the frame at `h` would hold its Xing/Info tag: right after the side
// info, with or without the two CRC bytes; npos when it holds none.
std::size_t tagOffset(const std::vector<unsigned char>& data, const FrameHeader& h) {
    // The caller must have set the frame's offset and length and checked that the whole frame lies
    // within the data, since the comparisons below are bounded by the frame alone.
    if (h.layer != 3) return std::string::npos;
    const bool mono = h.mode == ChannelMode::Mono;
    const std::size_t sideInfo = h.version == 10 ? (mono ? 17 : 32) : (mono ? 9 : 17);
    // The encoder places its tag right after the side info whether or not
    // the header announces a CRC, so look at both places.
    for (std::size_t crc : {std::size_t(0), std::size_t(2)}) {
        // For MPEG-1 stereo without CRC this is byte 36 of the frame: 4 of header and 32 of side
        // info.
        const std::size_t at = h.offset + 4 + crc + sideInfo;
        if (at + 4 <= h.offset + h.length && (std::memcmp(data.data() + at, "Xing", 4) == 0 ||
                                              std::memcmp(data.data() + at, "Info", 4) == 0)) {
            return at;
        }
    }
    return std::string::npos;
}

std::vector<FrameHeader> framesOf(const std::vector<unsigned char>& data,
                                  const std::filesystem::path& path) {
    std::size_t pos = 0;
    if (data.size() >= 10 && std::memcmp(data.data(), "ID3", 3) == 0) {
        // Each size byte carries seven bits: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out
        // the ten header bytes and, when flag 0x10 announces one, a footer of ten more.
        const std::size_t size = (std::size_t(data[6] & 0x7F) << 21) |
                                 (std::size_t(data[7] & 0x7F) << 14) |
                                 (std::size_t(data[8] & 0x7F) << 7) | std::size_t(data[9] & 0x7F);
        pos = 10 + size + ((data[5] & 0x10) != 0 ? 10 : 0);
    }
    std::size_t end = data.size();
    // Measured from pos, so that the last bytes of an ID3v2 tag are not taken for an ID3v1 tag.
    if (end >= pos + 128 && std::memcmp(data.data() + end - 128, "TAG", 3) == 0) end -= 128;

    std::vector<FrameHeader> frames;
    while (pos < end) {
        FrameHeader h;
        // The count of bytes left is tested first because parseHeader() reads four bytes
        // unchecked.
        if (end - pos < 4 || !parseHeader(data.data() + pos, h)) {
            throw std::runtime_error(path.u8string() + ": no frame header at byte " +
                                     std::to_string(pos));
        }
        h.offset = pos;
        if (pos + h.length > end) {
            throw std::runtime_error(path.u8string() + ": frame at byte " + std::to_string(pos) +
                                     " is cut short");
        }
        h.infoTag = tagOffset(data, h) != std::string::npos;
        frames.push_back(h);
        // The loop always moves on: the shortest length the tables allow is 24 bytes (8 kbit/s at
        // 24000 Hz, MPEG-2 layer III).
        pos += h.length;
    }
    return frames;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) |
           std::uint32_t(p[3]);
}

}  // namespace

std::vector<FrameHeader> readFrameHeaders(const std::filesystem::path& path) {
    return framesOf(readAll(path), path);
}

InfoTag readInfoTag(const std::filesystem::path& path) {
    const std::vector<unsigned char> data = readAll(path);
    const std::vector<FrameHeader> frames = framesOf(data, path);
    const std::size_t at = frames.empty() ? std::string::npos : tagOffset(data, frames.front());
    if (at == std::string::npos) throw std::runtime_error(path.u8string() + ": no info tag");
    const FrameHeader& first = frames.front();
    const std::size_t frameEnd = first.offset + first.length;
    // Bounds a read by the end of the first frame, not of the file, so the next frame's bytes are
    // not read as part of the tag.
    const auto need = [&](std::size_t from, std::size_t bytes) {
        if (from + bytes > frameEnd) {
            throw std::runtime_error(path.u8string() + ": the info tag is cut short");
        }
    };
    InfoTag tag;
    tag.samplesPerFrame = first.layer == 1                          ? 384
                          : first.layer == 3 && first.version != 10 ? 576
                                                                    : 1152;
    need(at, 8);
    const std::uint32_t flags = bigEndian32(data.data() + at + 4);
    // The fields follow the flags without gaps and only where their bit is set, so p must step
    // over each one present, used or not, for the later ones to be found.
    std::size_t p = at + 8;
    if ((flags & 1) != 0) {
        need(p, 4);
        tag.hasFrameCount = true;
        tag.frames = bigEndian32(data.data() + p);
        p += 4;
    }
    if ((flags & 2) != 0) p += 4;  // bytes
    tag.variable = std::memcmp(data.data() + at, "Xing", 4) == 0;
    if ((flags & 4) != 0) {  // table of contents
        need(p, 100);
        tag.toc.assign(data.data() + p, data.data() + p + 100);
        p += 100;
    }
    if ((flags & 8) != 0) p += 4;  // quality
    // LAME's extension: 9 letters of encoder, then revision, low-pass, peak,
    // two gains, flags and ABR rate (12 bytes), then 12 bits of delay and 12 of padding.
    if (p + 24 <= frameEnd && std::memcmp(data.data() + p, "LAME", 4) == 0) {
        // With another encoder's name here, or none, the encoder stays empty and delay and padding
        // stay 0.
        tag.encoder.assign(reinterpret_cast<const char*>(data.data() + p), 9);
        const unsigned char* d = data.data() + p + 21;
        // Two 12-bit numbers share three bytes: 24 04 84 gives a delay of 0x240 = 576 and a
        // padding of 0x484 = 1156.
        tag.encoderDelay = (d[0] << 4) | (d[1] >> 4);
        tag.padding = ((d[1] & 0x0F) << 8) | d[2];
    }
    return tag;
}

}  // namespace carrowick::testsupport
