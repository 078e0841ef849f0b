// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace carrowick::zembrel {

// The three containers of WAV audio: little-endian RIFF, big-endian RIFX, and
// RF64 (files over 4 GiB, sizes in a "ds64" chunk).
enum class Container { Riff, Rifx, Rf64 };

// Bytes of the file's header to be shown to the WAV library with another value
// (a length field the recorder never filled in).
struct HeaderPatch {
    std::uint64_t offset = 0;
    std::vector<unsigned char> bytes;
};

// Where a chunk's body lies in the file.
struct ChunkSpan {
    char id[4] = {0, 0, 0, 0};
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// What the walk over a WAV file's chunks found.
struct WavLayout {
    Container container = Container::Riff;
    // The WAV library is shown the file up to here: the end of the last whole
    // chunk, so trailing bytes that are no chunk never reach it.
    std::uint64_t end = 0;
    std::uint64_t dataOffset = 0;
    // The audio bytes the file holds, and those its header promises beyond them.
    std::uint64_t dataBytes = 0;
    std::uint64_t missingBytes = 0;
    // The data chunk's length was left at 0 or 0xFFFFFFFF with audio after it
    // (a recorder that never closed the file): the audio runs to the end.
    bool lengthUnknown = false;
    // What else was mended in the header, as a line for the user without the
    // file's name (sizes cut to 32 bits, two sizes that disagree); empty for nothing.
    std::string mended;
    // In file order, none longer than 8 bytes.
    std::vector<HeaderPatch> patches;
    // Metadata that was damaged and left out (a LIST entry past its chunk, a
    // chunk after the audio past the end of the file, the chunk limit reached
    // after the audio), a line each without the file's name.
    std::vector<std::string> notes;
    // The metadata the walk passed: the entries of LIST/INFO chunks in file
    // order, and the first bext chunk (broadcast WAV) if any.
    std::vector<ChunkSpan> infoEntries;
    std::optional<ChunkSpan> bext;
    // Bytes shown to the WAV library before the file's byte `insertAt` (in file
    // offsets, as the patches are): the ds64 chunk that shows a RIFF file of
    // more than 4 GiB as RF64, the one form that can describe it.
    std::uint64_t insertAt = 0;
    std::vector<unsigned char> inserted;
};

// Reads `size` bytes at `offset`; false when they are not all there.
using ReadAt = std::function<bool(std::uint64_t offset, unsigned char* buffer, std::size_t size)>;

// Walks the chunks of the file (and the sub-chunks of LIST chunks) of
// `fileSize` bytes before the WAV library sees any of it: the library trusts
// chunk sizes, and loops for ever on some that run past their parent. Throws
// carrowick::Error (a text without the file's name) for a file that is no WAV,
// a chunk before the audio that runs past the end of the file, more than the
// chunk limit before the audio, or no data chunk. Damaged metadata costs no
// audio: it is left out with a note.
WavLayout walkWav(const ReadAt& read, std::uint64_t fileSize);

}  // namespace carrowick::zembrel
