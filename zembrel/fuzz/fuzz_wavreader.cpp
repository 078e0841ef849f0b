// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the encoder's reading path: the chunk walk, the WAV
// library behind it, the sample clean-up, the tag from the metadata and the
// file's name, and one encode of the first frames. Built and run by `make fuzz`.
//
// An input is a name and a WAV: its first byte gives the name's length (up to
// 63), the bytes after it the name (a '/' or NUL in it becomes '_'), the rest
// the WAV, written to <name>.wav in a folder in memory. Every tag written must
// parse back: frame sizes within the tag, text frames decodable.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "base/error.h"
#include "zembrel/encoder.h"
#include "zembrel/mp3format.h"
#include "zembrel/options.h"
#include "zembrel/wavreader.h"

namespace {

using namespace carrowick::zembrel;

// Enough frames for a few MP3 frames and the encoder's look-ahead.
constexpr std::int64_t kFramesToEncode = 8192;

class MemorySink final : public Mp3Sink {
public:
    void write(const unsigned char* data, std::size_t size) override {
        m_bytes.insert(m_bytes.end(), data, data + size);
    }
    void writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size) override {
        if (offset + size > m_bytes.size()) __builtin_trap();  // the tag must land in the file
        std::copy(data, data + size, m_bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    }
    const std::vector<unsigned char>& bytes() const { return m_bytes; }

private:
    std::vector<unsigned char> m_bytes;
};

// A folder in memory (tmpfs) where it can be had, so the inputs take no disk.
const std::string& folder() {
    static const std::string path = [] {
        std::string pattern = access("/dev/shm", W_OK) == 0 ? "/dev/shm/zembrel-fuzz-XXXXXX"
                                                            : "/tmp/zembrel-fuzz-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) __builtin_trap();
        return pattern;
    }();
    // Each input's file is gone once it is done; the folder goes at the end.
    static const bool removedAtExit = std::atexit([] { rmdir(folder().c_str()); }) == 0;
    (void)removedAtExit;
    return path;
}

std::uint32_t bigEndian32(const unsigned char* p) {
    return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Ends the run when `ok` is false: the tag does not parse back.
void require(bool ok) {
    if (!ok) __builtin_trap();
}

// The end of a text in `encoding` (0 Latin-1, 1 UTF-16 with its byte order
// mark) from `p`, checked: past its terminator, or `end` without one.
const unsigned char* text(int encoding, const unsigned char* p, const unsigned char* end) {
    if (encoding == 0) {
        while (p < end && *p != 0) ++p;
        return p < end ? p + 1 : end;
    }
    require(end - p >= 2 && ((p[0] == 0xFF && p[1] == 0xFE) || (p[0] == 0xFE && p[1] == 0xFF)));
    const bool little = p[0] == 0xFF;
    p += 2;
    bool high = false;  // a high surrogate waits for its low one
    for (; end - p >= 2; p += 2) {
        const unsigned unit = little ? p[0] | p[1] << 8 : p[0] << 8 | p[1];
        if (unit == 0) {
            require(!high);
            return p + 2;
        }
        const bool isHigh = unit >= 0xD800 && unit < 0xDC00;
        const bool isLow = unit >= 0xDC00 && unit < 0xE000;
        require(isLow == high);
        high = isHigh;
    }
    require(p == end && !high);
    return end;
}

// The ID3v2.3 tag at the start of `mp3`: its size within the file, every
// frame's within the tag, each text frame's encoding known and its text
// decodable to its end, only zeros after the frames, and a title.
void checkTag(const std::vector<unsigned char>& mp3) {
    require(mp3.size() >= 10 && mp3[0] == 'I' && mp3[1] == 'D' && mp3[2] == '3' && mp3[3] == 3);
    std::size_t size = 0;
    for (int i = 6; i < 10; ++i) {
        require(mp3[static_cast<std::size_t>(i)] < 0x80);
        size = size << 7 | mp3[static_cast<std::size_t>(i)];
    }
    require(10 + size <= mp3.size());
    const unsigned char* const tagEnd = mp3.data() + 10 + size;
    const unsigned char* p = mp3.data() + 10;
    bool title = false;
    while (tagEnd - p >= 10 && *p != 0) {
        const std::uint32_t frameSize = bigEndian32(p + 4);
        require(frameSize > 0 && frameSize <= static_cast<std::uint32_t>(tagEnd - p - 10));
        const unsigned char* body = p + 10;
        const unsigned char* end = body + frameSize;
        if (p[0] == 'T' || (p[0] == 'C' && p[1] == 'O' && p[2] == 'M' && p[3] == 'M')) {
            const int encoding = body[0];
            require(encoding == 0 || encoding == 1);
            const unsigned char* at = body + 1;
            const bool comment = p[0] == 'C';
            const bool user = p[1] == 'X' && p[2] == 'X' && p[3] == 'X';
            if (comment) {
                require(end - at >= 3);
                at += 3;  // the language
            }
            if (comment || user) at = text(encoding, at, end);  // the description
            require(text(encoding, at, end) == end);
            title = title || (p[1] == 'I' && p[2] == 'T' && p[3] == '2');
        }
        p = end;
    }
    for (; p < tagEnd; ++p) require(*p == 0);
    require(title);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::size_t nameLength = size == 0 ? 0 : std::min<std::size_t>(data[0] % 64, size - 1);
    std::string name(reinterpret_cast<const char*>(data) + (size == 0 ? 0 : 1), nameLength);
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    const std::size_t skip = size == 0 ? 0 : 1 + nameLength;
    data += skip;
    size -= skip;
    const std::string path = folder() + "/" + name + ".wav";
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || (size > 0 && write(fd, data, size) != static_cast<ssize_t>(size)))
        __builtin_trap();
    close(fd);
    // The options vary with the input's length, so the corpus covers them.
    Options options;
    const std::vector<int>& rates = allMp3Bitrates();
    options.bitrate = rates[size % rates.size()];
    options.downmix = (size / rates.size()) % 2 == 1;
    options.analysis = (size / 7) % 3 == 0 ? Analysis::Fast : Analysis::Standard;
    // Every third input at a variable bitrate, some at an average one.
    if (size % 3 == 1) {
        options.mode = RateMode::Variable;
        options.vbrQuality = static_cast<int>(size / 3 % 10);
    } else if (size % 6 == 2) {
        options.mode = RateMode::Average;
    }
    try {
        WavReader input(path);
        MemorySink sink;
        encode(options, chooseMp3Rate(input.sampleRate(), options.bitrate), input, sink, {},
               kFramesToEncode);
        checkTag(sink.bytes());
    } catch (const carrowick::Error&) {
        // A refusal with a message is a good outcome.
    }
    unlink(path.c_str());
    return 0;
}
