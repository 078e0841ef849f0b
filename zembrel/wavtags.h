// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>

#include "zembrel/wavlayout.h"

namespace carrowick::zembrel {

// What the MP3's tag says, every text in UTF-8; an empty field is left out.
struct Mp3Tags {
    std::string title;
    std::string artist;
    std::string album;
    std::string year;  // four digits
    std::string genre;
    std::string comment;
    std::string track;  // "3" or "3/12"
    std::string copyright;
    // The bext chunk's Originator: the recorder or the organisation that made
    // the recording (EBU Tech 3285), not an artist; a TXXX frame of its own.
    std::string originator;
};

// The longest text a field keeps, in bytes of UTF-8; longer ones are cut at a
// character's boundary.
inline constexpr std::size_t kMaxTagText = 1024;

// The tags of the WAV file at `path` from the metadata its walk found: the
// LIST/INFO entries first (INAM, IART, IPRD, ICRD, IGNR, ICMT, ITRK or IPRT,
// ICOP), then the bext chunk's description and origination date for a
// comment and year the entries do not give, and its originator. Without a title the
// file's name stands in. A field that cannot be read or holds binary bytes is
// left out; nothing here fails.
Mp3Tags readTags(const WavLayout& layout, const ReadAt& read, const std::string& path);

// A text field of a WAV file as UTF-8: up to its first NUL byte, taken as
// UTF-8 where it is valid UTF-8 and as Latin-1 otherwise (the bytes 0x80 to
// 0x9F, control codes in Latin-1, as Windows-1252 reads them), spaces trimmed,
// tabs and line breaks turned into spaces (line breaks kept as LF where
// `multiline`), cut to kMaxTagText bytes. `cut` says the field went on past
// `size` bytes, so a character split at the end is dropped. Empty for a field
// that holds any other control character: binary data, no text.
std::string wavText(const unsigned char* bytes, std::size_t size, bool cut = false,
                    bool multiline = false);

// Valid UTF-8 (what wavText gives) as UTF-16, and as Latin-1 when every
// character is in it (false otherwise).
std::u16string utf16Of(const std::string& utf8);
bool latin1Of(const std::string& utf8, std::string& latin1);

// The year of a date ("2024-05-17", "2024", "17.05.2024 10:30"): its first run
// of exactly four digits, not starting with 0; empty when there is none.
std::string yearOf(const std::string& date);

// A track number ("7", "07", "7/12") as it stands, empty for any other text.
std::string trackOf(const std::string& text);

// The title a file's path gives: its name without the ".wav" ending (in any
// letter case), control characters as spaces, from any bytes (UTF-8 where the
// whole name is, else Windows-1252, what neither shows as U+FFFD); never empty.
std::string titleOfPath(const std::string& path);

}  // namespace carrowick::zembrel
