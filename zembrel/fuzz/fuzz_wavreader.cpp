// SPDX-License-Identifier: GPL-3.0-or-later
// libFuzzer target for the encoder's reading path: the chunk walk, the WAV
// library behind it, the sample clean-up and one encode of the first frames.
// Built and run by `make fuzz`.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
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

private:
    std::vector<unsigned char> m_bytes;
};

// The input lives in a memory file, so the reader opens it by path as it
// opens any WAV, with no disk in the loop.
const std::string& inputPath(int& fd) {
    static std::string path;
    if (fd < 0) {
        fd = memfd_create("fuzz.wav", MFD_CLOEXEC);
        if (fd < 0) __builtin_trap();
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static int fd = -1;
    const std::string& path = inputPath(fd);
    if (ftruncate(fd, 0) != 0 || pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
        __builtin_trap();
    }
    // The options vary with the input's length, so the corpus covers them.
    Options options;
    const std::vector<int>& rates = allMp3Bitrates();
    options.bitrate = rates[size % rates.size()];
    options.downmix = (size / rates.size()) % 2 == 1;
    options.analysis = (size / 7) % 3 == 0 ? Analysis::Fast : Analysis::Standard;
    try {
        WavReader input(path);
        MemorySink sink;
        encode(options, chooseMp3Rate(input.sampleRate(), options.bitrate), input, sink, {},
               kFramesToEncode);
    } catch (const carrowick::Error&) {
        // A refusal with a message is a good outcome.
    }
    return 0;
}
