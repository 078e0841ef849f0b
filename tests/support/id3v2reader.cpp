// SPDX-License-Identifier: GPL-3.0-or-later
#include "tests/support/id3v2reader.h"

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace carrowick::testsupport {

namespace {

using Bytes = std::vector<unsigned char>;

// Binary mode keeps the bytes as they are on disk, and the stream buffer iterators do not skip
// whitespace, so offsets into the result are file offsets.
Bytes readAll(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path.string() + ": cannot open");
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Being noreturn, it lets the checks below go on without an else branch: the code after a failed
// check is never reached.
[[noreturn]] void bad(const std::string& what) { throw std::runtime_error("ID3v2 tag: " + what); }

// Expects a code point up to 0x10FFFF that is no surrogate, which decode() ensures before each
// call. For example, 0xE9 takes the two-byte branch and becomes C3 A9.
void appendUtf8(std::string& out, std::uint32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// A 28-bit size in four bytes of seven bits each.
std::size_t syncsafe(const unsigned char* p, const char* what) {
    std::size_t v = 0;
    for (int i = 0; i < 4; ++i) {
        if (p[i] & 0x80) bad(std::string(what) + ": a size byte with its top bit set");
        // Each byte adds seven bits: 00 00 02 01 gives 2 * 128 + 1 = 257.
        v = v << 7 | p[i];
    }
    return v;
}

// One string of `encoding` from `p` (n bytes): its UTF-8 form and the bytes it
// took with its terminator, if it has one (`terminated` says whether).
std::string decode(int encoding, const unsigned char* p, std::size_t n, std::size_t& used,
                   bool& terminated, const std::string& frame) {
    std::string out;
    terminated = false;
    if (encoding == 0 || encoding == 3) {
        std::size_t end = 0;
        while (end < n && p[end] != 0) ++end;
        terminated = end < n;
        // The terminator counts as used, so a following string starts at `p + used`. For "abc", a
        // zero and more bytes, `used` is 4.
        used = end + (terminated ? 1 : 0);
        if (encoding == 0) {
            // In encoding 0 (ISO-8859-1) a byte's value is its code point, so no byte can be
            // invalid.
            for (std::size_t i = 0; i < end; ++i) appendUtf8(out, p[i]);
            return out;
        }
        // UTF-8: checked here byte by byte, so that invalid text fails.
        for (std::size_t i = 0; i < end;) {
            const unsigned char b = p[i];
            // The leading bits of the first byte give the sequence length. 0 marks a byte that
            // cannot start one, such as a stray continuation byte.
            const std::size_t len = b < 0x80         ? 1
                                    : (b >> 5) == 6  ? 2
                                    : (b >> 4) == 14 ? 3
                                    : (b >> 3) == 30 ? 4
                                                     : 0;
            // The length is checked against `end` before the continuation bytes are read, so a
            // sequence cut short by the terminator fails too.
            if (len == 0 || i + len > end) bad(frame + ": invalid UTF-8");
            // The mask strips the length bits: 0x1F for two bytes, 0x0F for three, 0x07 for four.
            std::uint32_t c = len == 1 ? b : b & (0x7F >> len);
            for (std::size_t k = 1; k < len; ++k) {
                if ((p[i + k] & 0xC0) != 0x80) bad(frame + ": invalid UTF-8");
                c = c << 6 | (p[i + k] & 0x3F);
            }
            // The smallest code point that needs each length, indexed by length. C0 80 decodes to
            // 0, below 0x80, and is refused as an overlong form; surrogates and values above
            // 0x10FFFF are refused as well.
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < least[len] || c > 0x10FFFF || (c >= 0xD800 && c < 0xE000))
                bad(frame + ": invalid UTF-8");
            appendUtf8(out, c);
            i += len;
        }
        return out;
    }
    // UTF-16: with a byte order mark (1), or big-endian without one (2).
    std::size_t i = 0;
    bool little = false;
    // The mark is looked for on each call, so with encoding 1 both strings of a two-part frame
    // need their own, even an empty one.
    if (encoding == 1) {
        if (n < 2) bad(frame + ": UTF-16 text without a byte order mark");
        if (p[0] == 0xFF && p[1] == 0xFE) {
            little = true;
        } else if (!(p[0] == 0xFE && p[1] == 0xFF)) {
            bad(frame + ": UTF-16 text without a byte order mark");
        }
        i = 2;
    }
    const auto unit = [&](std::size_t at) {
        return little ? std::uint32_t(p[at]) | std::uint32_t(p[at + 1]) << 8
                      : std::uint32_t(p[at]) << 8 | std::uint32_t(p[at + 1]);
    };
    // Steps by whole units, so a zero byte inside a character is not mistaken for the two-byte
    // terminator.
    for (; i + 1 < n; i += 2) {
        std::uint32_t c = unit(i);
        if (c == 0) {
            terminated = true;
            used = i + 2;
            return out;
        }
        if (c >= 0xDC00 && c < 0xE000) bad(frame + ": an unpaired UTF-16 surrogate");
        if (c >= 0xD800 && c < 0xDC00) {
            if (i + 3 >= n) bad(frame + ": an unpaired UTF-16 surrogate");
            const std::uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low >= 0xE000) bad(frame + ": an unpaired UTF-16 surrogate");
            // Joins the pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. The extra step
            // below passes over the low half.
            c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, c);
    }
    // Reached only without a terminator; a single byte left over cannot form a unit.
    if (i != n) bad(frame + ": UTF-16 text of an odd number of bytes");
    used = n;
    return out;
}

int encodingOf(const unsigned char* body, std::size_t size, int version, const std::string& id) {
    if (size < 1) bad(id + ": no encoding byte");
    const int encoding = body[0];
    // Version 4 allows encodings 0 to 3, version 3 only 0 and 1.
    if (encoding > (version == 4 ? 3 : 1)) {
        bad(id + ": text encoding " + std::to_string(encoding) + " in ID3v2." +
            std::to_string(version));
    }
    return encoding;
}

}  // namespace

// Checks the header, walks the frames and then the padding, throwing at the first departure from
// the accepted form. A file that is too short or does not start with "ID3" is no error: it gives a
// default Id3Tag.
Id3Tag readId3v2(const std::filesystem::path& path) {
    const Bytes data = readAll(path);
    Id3Tag tag;
    if (data.size() < 10 || std::memcmp(data.data(), "ID3", 3) != 0) return tag;
    tag.version = data[3];
    if (tag.version != 3 && tag.version != 4) bad("version 2." + std::to_string(tag.version));
    if (data[4] != 0) bad("revision " + std::to_string(data[4]));
    if (data[5] != 0) bad("header flags " + std::to_string(data[5]));
    const std::size_t size = syncsafe(data.data() + 6, "header");
    if (10 + size > data.size()) bad("runs past the end of the file");
    // The header's size field leaves out the ten header bytes; `tag.size` includes them and so
    // serves as the end offset for the loops below.
    tag.size = 10 + size;

    std::size_t pos = 10;
    // A zero byte in place of a frame id starts the padding.
    while (pos + 10 <= tag.size && data[pos] != 0) {
        const unsigned char* h = data.data() + pos;
        const std::string id(reinterpret_cast<const char*>(h), 4);
        for (char c : id) {
            if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')))
                bad("frame id of other characters than A-Z and 0-9 at byte " + std::to_string(pos));
        }
        // The version decides how the size is read: 00 00 01 00 is 256 in version 3 but 128 in
        // version 4.
        const std::size_t frameSize =
            tag.version == 4
                ? syncsafe(h + 4, id.c_str())
                : std::size_t(h[4]) << 24 | std::size_t(h[5]) << 16 | std::size_t(h[6]) << 8 | h[7];
        if (frameSize == 0) bad(id + ": an empty frame");
        // Has to precede any read of the body, as the decoding below relies on `frameSize` bytes
        // being there.
        if (pos + 10 + frameSize > tag.size) bad(id + ": runs past the end of the tag");
        if (h[8] != 0 || h[9] != 0) bad(id + ": frame flags");
        const unsigned char* body = h + 10;
        // Records ids in file order, including those of frames whose bodies are not interpreted
        // below.
        tag.frameIds.push_back(id);

        if (id[0] == 'T' && id != "TXXX") {
            if (tag.texts.count(id) != 0) bad("a second " + id + " frame");
            const int encoding = encodingOf(body, frameSize, tag.version, id);
            std::size_t used = 0;
            bool terminated = false;
            tag.texts[id] = decode(encoding, body + 1, frameSize - 1, used, terminated, id);
            tag.encodings[id] = encoding;
            // The encoding byte plus the decoded string must fill the frame, so a second string
            // after the terminator is refused.
            if (1 + used != frameSize) bad(id + ": bytes after the text's terminator");
        } else if (id == "TXXX") {
            // A description, then the text: kept as "TXXX:<description>".
            const int encoding = encodingOf(body, frameSize, tag.version, id);
            std::size_t used = 0;
            bool terminated = false;
            const std::string description =
                decode(encoding, body + 1, frameSize - 1, used, terminated, "TXXX description");
            // Without a terminator there is no boundary at which the text could start.
            if (!terminated) bad("TXXX: the description is not terminated");
            std::size_t textUsed = 0;
            const std::string key = "TXXX:" + description;
            if (tag.texts.count(key) != 0) bad("a second " + key + " frame");
            tag.texts[key] = decode(encoding, body + 1 + used, frameSize - 1 - used, textUsed,
                                    terminated, "TXXX text");
            tag.encodings[key] = encoding;
            if (1 + used + textUsed != frameSize) bad("TXXX: bytes after the text's terminator");
        } else if (id == "COMM") {
            const int encoding = encodingOf(body, frameSize, tag.version, id);
            // One encoding byte and three language bytes; a smaller frame would make the unsigned
            // `frameSize - 4` wrap round.
            if (frameSize < 4) bad("COMM: shorter than its language");
            const std::string language(reinterpret_cast<const char*>(body + 1), 3);
            std::size_t used = 0;
            bool terminated = false;
            const std::string description =
                decode(encoding, body + 4, frameSize - 4, used, terminated, "COMM description");
            if (!terminated) bad("COMM: the description is not terminated");
            std::size_t textUsed = 0;
            const std::string text = decode(encoding, body + 4 + used, frameSize - 4 - used,
                                            textUsed, terminated, "COMM text");
            if (4 + used + textUsed != frameSize) bad("COMM: bytes after the text's terminator");
            // Comments with a description are checked but not kept. The language is three
            // characters long once set, so it also marks that a plain comment was seen, even one
            // with empty text.
            if (description.empty()) {
                if (!tag.commentLanguage.empty()) bad("a second COMM frame without a description");
                tag.comment = text;
                tag.commentLanguage = language;
            }
        }
        pos += 10 + frameSize;
    }
    // Fewer than ten bytes left after the last frame also end up here and must be zero.
    for (; pos < tag.size; ++pos) {
        if (data[pos] != 0) bad("padding that is not zero at byte " + std::to_string(pos));
    }
    return tag;
}

bool hasId3v1(const std::filesystem::path& path) {
    const Bytes data = readAll(path);
    // An ID3v1 tag fills the last 128 bytes. The size test comes first so that the subtraction
    // stays within the data.
    return data.size() >= 128 && std::memcmp(data.data() + data.size() - 128, "TAG", 3) == 0;
}

}  // namespace carrowick::testsupport
