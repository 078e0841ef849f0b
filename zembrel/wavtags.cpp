// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/wavtags.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/utf8.h"

namespace carrowick::zembrel {

namespace {

// The broadcast extension's fixed fields: Description, Originator,
// OriginatorReference, OriginationDate.
constexpr std::size_t kBextDescription = 256;
constexpr std::size_t kBextOriginator = 32;
constexpr std::size_t kBextReference = 32;
constexpr std::size_t kBextDate = 10;
// Every byte of a field gives at least one byte of UTF-8, so this much of it
// is enough to fill kMaxTagText.
constexpr std::size_t kMaxFieldRead = kMaxTagText;

// Windows-1252 at 0x80..0x9F; 0 where it has no character.
constexpr char32_t kCp1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

enum class Utf8 { Valid, Invalid, CutShort };

// U+FFFD, the character that stands for one that cannot be shown.
constexpr const char* kReplacement = "\xEF\xBF\xBD";

// The code points of `p` read as UTF-8 (no overlong forms, surrogates or
// values past U+10FFFF). CutShort: valid up to a sequence the end splits.
Utf8 decodeUtf8(const unsigned char* p, std::size_t n, std::vector<char32_t>& out) {
    std::size_t i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            out.push_back(b);
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            length = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            length = 3;
            if (b == 0xE0) low = 0xA0;
            if (b == 0xED) high = 0x9F;
        } else if (b >= 0xF0 && b <= 0xF4) {
            length = 4;
            if (b == 0xF0) low = 0x90;
            if (b == 0xF4) high = 0x8F;
        } else {
            return Utf8::Invalid;
        }
        char32_t c = b & (0xFF >> (length + 1));
        for (std::size_t k = 1; k < length; ++k) {
            if (i + k >= n) return Utf8::CutShort;
            const unsigned char next = p[i + k];
            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xBF)) {
                return Utf8::Invalid;
            }
            c = c << 6 | (next & 0x3F);
        }
        out.push_back(c);
        i += length;
    }
    return Utf8::Valid;
}

bool isSpace(char32_t c) { return c == ' '; }

// The first field of each id that holds text.
class InfoFields {
public:
    InfoFields(const WavLayout& layout, const ReadAt& read) : m_layout(layout), m_read(read) {}

    std::string get(const char* id, bool multiline = false) const {
        for (const ChunkSpan& e : m_layout.infoEntries) {
            if (std::memcmp(e.id, id, 4) != 0) continue;
            const std::string text = field(m_read, e.offset, e.size, multiline);
            if (!text.empty()) return text;
        }
        return {};
    }

    static std::string field(const ReadAt& read, std::uint64_t offset, std::uint64_t size,
                             bool multiline) {
        const std::size_t n =
            static_cast<std::size_t>(std::min<std::uint64_t>(size, kMaxFieldRead));
        std::vector<unsigned char> bytes(n);
        if (n == 0 || !read(offset, bytes.data(), n)) return {};
        return wavText(bytes.data(), n, size > n, multiline);
    }

private:
    const WavLayout& m_layout;
    const ReadAt& m_read;
};

std::string firstOf(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

}  // namespace

std::string wavText(const unsigned char* bytes, std::size_t size, bool cut, bool multiline) {
    const auto* nul = static_cast<const unsigned char*>(std::memchr(bytes, 0, size));
    const std::size_t n = nul != nullptr ? static_cast<std::size_t>(nul - bytes) : size;
    std::vector<char32_t> chars;
    const Utf8 utf8 = decodeUtf8(bytes, n, chars);
    if (utf8 == Utf8::Invalid || (utf8 == Utf8::CutShort && (nul != nullptr || !cut))) {
        chars.clear();
        for (std::size_t i = 0; i < n; ++i) {
            const unsigned char b = bytes[i];
            chars.push_back(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b);
        }
    }
    std::vector<char32_t> clean;
    for (std::size_t i = 0; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < chars.size() && chars[i + 1] == '\n') ++i;
            clean.push_back(multiline ? '\n' : ' ');
        } else if (c == '\t') {
            clean.push_back(' ');
        } else if (c < 0x20 || (c >= 0x7F && c < 0xA0)) {
            return {};  // binary data, or a code page this cannot tell
        } else if (c == 0xFEFF && clean.empty()) {
            // a byte order mark some editors put before UTF-8 text
        } else {
            clean.push_back(c);
        }
    }
    const auto isBlank = [](char32_t c) { return isSpace(c) || c == '\n'; };
    const auto first = std::find_if_not(clean.begin(), clean.end(), isBlank);
    const auto last = std::find_if_not(clean.rbegin(), clean.rend(), isBlank).base();
    std::string out;
    for (auto it = first; it < last; ++it) {
        std::string one;
        appendUtf8(one, *it);
        if (out.size() + one.size() > kMaxTagText) break;
        out += one;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n')) out.pop_back();
    return out;
}

std::u16string utf16Of(const std::string& utf8) {
    std::vector<char32_t> chars;
    decodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), chars);
    std::u16string out;
    for (const char32_t c : chars) {
        if (c < 0x10000) {
            out += static_cast<char16_t>(c);
        } else {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        }
    }
    return out;
}

bool latin1Of(const std::string& utf8, std::string& latin1) {
    std::vector<char32_t> chars;
    decodeUtf8(reinterpret_cast<const unsigned char*>(utf8.data()), utf8.size(), chars);
    latin1.clear();
    for (const char32_t c : chars) {
        if (c > 0xFF) return false;
        latin1 += static_cast<char>(c);
    }
    return true;
}

std::string yearOf(const std::string& date) {
    const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
    for (std::size_t i = 0; i < date.size();) {
        if (!isDigit(date[i])) {
            ++i;
            continue;
        }
        std::size_t end = i;
        while (end < date.size() && isDigit(date[end])) ++end;
        if (end - i == 4 && date[i] != '0') return date.substr(i, 4);
        i = end;
    }
    return {};
}

std::string trackOf(const std::string& text) {
    const auto digits = [&](std::size_t from) {
        std::size_t end = from;
        while (end < text.size() && end - from < 5 && text[end] >= '0' && text[end] <= '9') ++end;
        return end - from;
    };
    const std::size_t number = digits(0);
    if (number == 0 || number > 4) return {};
    if (number == text.size()) return text;
    if (text[number] != '/') return {};
    const std::size_t total = digits(number + 1);
    if (total == 0 || total > 4 || number + 1 + total != text.size()) return {};
    return text;
}

namespace {

// A file name as text: UTF-8 where the whole name is, else each byte as
// Windows-1252 reads it; what neither can show (a byte Windows-1252 leaves
// undefined, DEL, the C1 controls) as U+FFFD, control characters as spaces,
// blanks trimmed, cut to kMaxTagText bytes. Never fails on any bytes.
std::string nameText(const std::string& name) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(name.data());
    std::vector<char32_t> chars;
    if (decodeUtf8(bytes, name.size(), chars) != Utf8::Valid) {
        chars.clear();
        for (const unsigned char b : name) {
            const char32_t c = b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : b;
            chars.push_back(c == 0 && b != 0 ? 0xFFFD : c);
        }
    }
    std::string out;
    for (char32_t c : chars) {
        if (c < 0x20) c = ' ';
        if (c >= 0x7F && c < 0xA0) c = 0xFFFD;
        if (c == ' ' && out.empty()) continue;
        std::string one;
        appendUtf8(one, c);
        if (out.size() + one.size() > kMaxTagText) break;
        out += one;
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

}  // namespace

std::string titleOfPath(const std::string& path) {
#ifdef _WIN32
    const char* const separators = "\\/:";
#else
    const char* const separators = "/";
#endif
    const auto sep = path.find_last_of(separators);
    std::string name = sep == std::string::npos ? path : path.substr(sep + 1);
    if (name.size() > 4) {
        std::string ending = name.substr(name.size() - 4);
        std::transform(ending.begin(), ending.end(), ending.begin(),
                       [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; });
        if (ending == ".wav") name.resize(name.size() - 4);
    }
    std::string title = nameText(name);
    // A name that is only its ending, or only blanks before it, keeps all it has.
    if (title.empty()) title = nameText(sep == std::string::npos ? path : path.substr(sep + 1));
    return title.empty() ? std::string(kReplacement) : title;
}

Mp3Tags readTags(const WavLayout& layout, const ReadAt& read, const std::string& path) {
    const InfoFields info(layout, read);
    Mp3Tags tags;
    tags.title = info.get("INAM");
    tags.artist = info.get("IART");
    tags.album = info.get("IPRD");
    tags.year = yearOf(info.get("ICRD"));
    tags.genre = info.get("IGNR");
    tags.comment = info.get("ICMT", true);
    tags.track = firstOf(trackOf(info.get("ITRK")), trackOf(info.get("IPRT")));
    tags.copyright = info.get("ICOP");
    if (layout.bext) {
        const ChunkSpan& bext = *layout.bext;
        // A field the chunk is too short to hold is none.
        const auto bextField = [&](std::uint64_t at, std::uint64_t size, bool multiline) {
            if (bext.size < at + size) return std::string();
            return InfoFields::field(read, bext.offset + at, size, multiline);
        };
        if (tags.comment.empty()) tags.comment = bextField(0, kBextDescription, true);
        tags.originator = bextField(kBextDescription, kBextOriginator, false);
        if (tags.year.empty()) {
            tags.year = yearOf(
                bextField(kBextDescription + kBextOriginator + kBextReference, kBextDate, false));
        }
    }
    if (tags.title.empty()) tags.title = titleOfPath(path);
    return tags;
}

}  // namespace carrowick::zembrel
