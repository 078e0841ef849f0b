// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A reader of the ID3v2 tag at the start of an MP3 file, written from the
// ID3v2.3 and v2.4 frame layout and nothing else, so that the tests check
// what the encoder writes against the format instead of against itself. It
// needs nothing but the C++ library, so the Windows tests use it too.

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace carrowick::testsupport {

struct Id3Tag {
    int version = 0;                    // 3 or 4; 0 when the file does not start with a tag
    std::size_t size = 0;               // the header and the frames: the audio starts here
    std::vector<std::string> frameIds;  // in file order
    // A text frame's id: its text in UTF-8; a TXXX frame as "TXXX:<description>".
    std::map<std::string, std::string> texts;
    std::map<std::string, int> encodings;  // a text frame's id: its encoding byte
    std::string comment;                   // COMM with an empty description
    std::string commentLanguage;
};

// Reads the tag at the start of the file at `path`. Throws std::runtime_error
// naming the fault for a tag that breaks the layout: a size field with its top
// bit set, a frame that runs past the tag, an id of other characters than A-Z
// and 0-9, flags this reader does not expect (unsynchronisation, an extended
// header, compressed or encrypted frames), a text encoding outside 0..1 (0..3
// in v2.4), UTF-16 without a byte order mark or with an odd length or an
// unpaired surrogate, invalid UTF-8, a second text frame of the same id, text
// after a terminator, or padding that is not all zero.
Id3Tag readId3v2(const std::filesystem::path& path);

// True when the file ends in an ID3v1 tag ("TAG" 128 bytes before its end).
bool hasId3v1(const std::filesystem::path& path);

}  // namespace carrowick::testsupport
