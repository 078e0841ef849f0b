// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/wavlength.h"

#include <cstdint>
#include <filesystem>
#include <fstream>

#ifdef _WIN32
#include "base/widetext.h"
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

}  // namespace

std::optional<double> wavSeconds(const std::string& path) {
#ifdef _WIN32
    // The name in UTF-16, so that one outside the ANSI code page opens too.
    std::ifstream in(std::filesystem::path(toWide(path)), std::ios::binary);
#else
    std::ifstream in(path, std::ios::binary);
#endif
    if (!in) return std::nullopt;
    in.seekg(0, std::ios::end);
    const auto fileSize = static_cast<std::uint64_t>(std::streamoff(in.tellg()));
    in.seekg(0);
    unsigned char head[12];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head)) return std::nullopt;
    const std::string riff(reinterpret_cast<const char*>(head), 4);
    const bool big = riff == "RIFX";
    if ((riff != "RIFF" && riff != "RIFX" && riff != "RF64") ||
        std::string(reinterpret_cast<const char*>(head) + 8, 4) != "WAVE")
        return std::nullopt;

    std::uint64_t rate = 0;
    std::uint64_t frameBytes = 0;
    std::uint64_t ds64Data = 0;
    std::uint64_t at = 12;
    for (int n = 0; n < kMaxChunks && at + 8 <= fileSize; ++n) {
        unsigned char c[8];
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(reinterpret_cast<char*>(c), sizeof c)) return std::nullopt;
        const std::string id(reinterpret_cast<const char*>(c), 4);
        const std::uint64_t size = valueOf(c + 4, 4, big);
        if (id == "fmt " || id == "ds64") {
            unsigned char body[24] = {};
            if (size < 16 || !in.read(reinterpret_cast<char*>(body), 16)) return std::nullopt;
            if (id == "fmt ") {
                rate = valueOf(body + 4, 4, big);
                frameBytes = valueOf(body + 12, 2, big);
            } else {
                ds64Data = valueOf(body + 8, 8, big);
            }
        } else if (id == "data") {
            if (rate == 0 || frameBytes == 0) return std::nullopt;
            const std::uint64_t held = fileSize - (at + 8);
            std::uint64_t bytes = size;
            if (size == 0xFFFFFFFF && ds64Data > 0) bytes = ds64Data;
            if (size == 0 || size == 0xFFFFFFFF || bytes > held) bytes = held;
            return static_cast<double>(bytes / frameBytes) / static_cast<double>(rate);
        }
        at += 8 + size + (size & 1);
    }
    return std::nullopt;
}

}  // namespace carrowick
