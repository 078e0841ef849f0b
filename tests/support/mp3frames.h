// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The frames of an MP3 file as they stand, and the length its Xing/Info tag
// records, read from the MPEG audio frame layout and LAME's tag layout with
// nothing but the C++ library, so that the Windows tests use it too.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace carrowick::testsupport {

enum class ChannelMode { Stereo, JointStereo, DualChannel, Mono };

// One MPEG audio frame header as it stands in the file.
struct FrameHeader {
    std::size_t offset = 0;  // in the file
    std::size_t length = 0;  // whole frame in bytes
    int version = 0;         // 10 = MPEG-1, 20 = MPEG-2, 25 = MPEG-2.5
    int layer = 0;           // 1..3
    int bitrateKbps = 0;
    int sampleRate = 0;
    bool padding = false;
    bool crcProtected = false;  // the header's protection bit is 0
    ChannelMode mode = ChannelMode::Stereo;
    bool copyright = false;
    bool original = false;
    int emphasis = 0;      // 0 none, 1 50/15 us, 2 reserved, 3 CCITT J.17
    bool infoTag = false;  // the frame holds a Xing/Info tag instead of audio
};

// Every frame header of an MP3 file, after an ID3v2 tag if there is one and
// up to an ID3v1 tag at the end if there is one. Throws std::runtime_error
// when the frames do not run from there to the end of the file.
std::vector<FrameHeader> readFrameHeaders(const std::filesystem::path& path);

// What the Xing/Info tag of the first frame says, with LAME's extension.
struct InfoTag {
    bool hasFrameCount = false;
    std::uint32_t frames = 0;        // audio frames, the tag's own not counted
    bool variable = false;           // "Xing" (a variable or average bitrate), not "Info"
    std::vector<unsigned char> toc;  // the 100 seek points, empty without them
    std::string encoder;      // the LAME extension's 9 letters ("LAME3.100"); empty without it
    int encoderDelay = 0;     // samples to drop at the start (the extension's 12 bits)
    int padding = 0;          // samples to drop at the end
    int samplesPerFrame = 0;  // 1152 for MPEG-1 layer III, 576 for MPEG-2 and 2.5
    // The samples per channel a gapless decoder gives: frames * samplesPerFrame
    // minus delay and padding.
    std::int64_t length() const {
        return std::int64_t(frames) * samplesPerFrame - encoderDelay - padding;
    }
};

// The tag of the file's first frame. Throws std::runtime_error when the frames
// do not run to the end (as readFrameHeaders()), when the first frame holds no
// tag, or when the tag is cut short.
InfoTag readInfoTag(const std::filesystem::path& path);

}  // namespace carrowick::testsupport
