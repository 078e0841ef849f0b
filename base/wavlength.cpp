// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/wavlength.h"

#include <cstdint>

#ifdef _WIN32
#include <filesystem>
#include <fstream>

#include "base/widetext.h"
#else
#include <unistd.h>

#include <cerrno>

#include "base/regularfile.h"
#endif

namespace carrowick {

namespace {

// Past this many chunks before the audio the file is not worth walking.
constexpr int kMaxChunks = 1000;

std::uint64_t valueOf(const unsigned char* b, int bytes, bool bigEndian) {
    std::uint64_t v = 0;
    for (int i = 0; i < bytes; ++i) {
        const int at = bigEndian ? i : bytes - 1 - i;
        v = (v << 8) | b[at];
    }
    return v;
}

#ifdef _WIN32
// The file's bytes by offset.
class HeaderFile {
public:
    // The name in UTF-16, so that one outside the ANSI code page opens too.
    explicit HeaderFile(const std::string& path)
        : m_in(std::filesystem::path(toWide(path)), std::ios::binary) {
        if (!m_in) return;
        m_in.seekg(0, std::ios::end);
        m_size = static_cast<std::uint64_t>(std::streamoff(m_in.tellg()));
        m_open = static_cast<bool>(m_in);
    }
    bool isOpen() const { return m_open; }
    std::uint64_t size() const { return m_size; }
    bool readAt(std::uint64_t at, unsigned char* into, std::size_t n) {
        m_in.clear();
        m_in.seekg(static_cast<std::streamoff>(at));
        return static_cast<bool>(
            m_in.read(reinterpret_cast<char*>(into), static_cast<std::streamsize>(n)));
    }

private:
    std::ifstream m_in;
    std::uint64_t m_size = 0;
    bool m_open = false;
};
#else
// The file's bytes by offset. Only a regular file is read: a FIFO or a
// device put in a WAV's place would keep the open or a read waiting for ever.
class HeaderFile {
public:
    explicit HeaderFile(const std::string& path) : m_file(openRegularFile(path)) {}
    ~HeaderFile() {
        if (m_file.fd >= 0) ::close(m_file.fd);
    }
    HeaderFile(const HeaderFile&) = delete;
    HeaderFile& operator=(const HeaderFile&) = delete;
    bool isOpen() const { return m_file.fd >= 0; }
    std::uint64_t size() const { return m_file.size; }
    bool readAt(std::uint64_t at, unsigned char* into, std::size_t n) {
        while (n > 0) {
            const ssize_t got = ::pread(m_file.fd, into, n, static_cast<off_t>(at));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            into += got;
            at += static_cast<std::uint64_t>(got);
            n -= static_cast<std::size_t>(got);
        }
        return true;
    }

private:
    RegularFile m_file;
};
#endif

}  // namespace

std::optional<double> wavSeconds(const std::string& path) {
    const WavFacts facts = wavFacts(path);
    if (!facts.damaged.empty()) return std::nullopt;
    return facts.seconds;
}

WavFacts wavFacts(const std::string& path) {
    WavFacts facts;
    const auto fail = [&facts](const char* why) {
        WavFacts failed;
        failed.damaged = why;
        failed.bytes = facts.bytes;
        return failed;
    };
    HeaderFile in(path);
    if (!in.isOpen()) {
        WavFacts failed = fail("the file cannot be opened");
        failed.unreadable = true;
        return failed;
    }
    const std::uint64_t fileSize = in.size();
    facts.bytes = fileSize;
    unsigned char head[12];
    if (!in.readAt(0, head, sizeof head)) return fail("the file is too short for a WAV header");
    const std::string riff(reinterpret_cast<const char*>(head), 4);
    const bool big = riff == "RIFX";
    if ((riff != "RIFF" && riff != "RIFX" && riff != "RF64") ||
        std::string(reinterpret_cast<const char*>(head) + 8, 4) != "WAVE")
        return fail("it does not start as a WAV file");

    std::uint64_t frameBytes = 0;
    std::uint64_t ds64Data = 0;
    std::uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= fileSize; ++n) {
        unsigned char c[8];
        if (!in.readAt(at, c, sizeof c)) return fail("its header cannot be read");
        const std::string id(reinterpret_cast<const char*>(c), 4);
        const std::uint64_t size = valueOf(c + 4, 4, big);
        if (id == "fmt " || id == "ds64") {
            unsigned char body[24] = {};
            if (size < 16 || !in.readAt(at + 8, body, 16))
                return fail("its format chunk is cut short");
            if (id == "fmt ") {
                facts.channels = static_cast<unsigned>(valueOf(body + 2, 2, big));
                facts.rate = static_cast<unsigned>(valueOf(body + 4, 4, big));
                frameBytes = valueOf(body + 12, 2, big);
                facts.bits = static_cast<unsigned>(valueOf(body + 14, 2, big));
            } else {
                ds64Data = valueOf(body + 8, 8, big);
            }
        } else if (id == "data") {
            if (facts.rate == 0 || frameBytes == 0 || facts.channels == 0)
                return fail("it has no usable format before its audio");
            const std::uint64_t held = fileSize - (at + 8);
            std::uint64_t bytes = size;
            if (size == 0xFFFFFFFF && ds64Data > 0) bytes = ds64Data;
            if (size == 0 || size == 0xFFFFFFFF || bytes > held) bytes = held;
            facts.seconds =
                static_cast<double>(bytes / frameBytes) / static_cast<double>(facts.rate);
            return facts;
        }
        at += 8 + size + (size & 1);
    }
    return fail("it holds no audio (no data chunk)");
}

}  // namespace carrowick
