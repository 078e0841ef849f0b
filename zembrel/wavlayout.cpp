// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/wavlayout.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <string>

#include "base/error.h"

namespace carrowick::zembrel {

namespace {

// Real files hold a few dozen chunks; a file of millions of empty ones is an
// attack on the time it takes to walk them.
constexpr std::size_t kMaxChunks = 100000;
// How far to look behind a data chunk of length 0 for a chain of chunks.
constexpr int kMaxTrailingChunks = 64;
constexpr std::uint32_t kUnset32 = 0xFFFFFFFFu;
constexpr std::uint64_t k4GiB = 1ull << 32;
constexpr std::size_t kDs64Fixed = 28;  // sizes of RIFF, data, sample count; table length
constexpr std::size_t kDs64Entry = 12;  // chunk id and its 64-bit size
constexpr std::size_t kMaxDs64Table = 1024;

bool isId(const unsigned char* id, const char* text) { return std::memcmp(id, text, 4) == 0; }

// The chunks whose text can go into the MP3's tag.
bool isTagChunk(const unsigned char* id) {
    return isId(id, "LIST") || isId(id, "bext") || isId(id, "id3 ") || isId(id, "ID3 ");
}

bool printableId(const unsigned char* id) {
    for (int i = 0; i < 4; ++i) {
        if (id[i] < 0x20 || id[i] > 0x7e) return false;
    }
    return true;
}

std::string idText(const unsigned char* id) {
    if (!printableId(id)) {
        static const char kHex[] = "0123456789abcdef";
        std::string hex = "0x";
        for (int i = 0; i < 4; ++i) {
            hex += kHex[id[i] >> 4];
            hex += kHex[id[i] & 15];
        }
        return hex;
    }
    return "'" + std::string(reinterpret_cast<const char*>(id), 4) + "'";
}

std::uint64_t le64(const unsigned char* p) {
    std::uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

std::vector<unsigned char> bytes32(std::uint32_t v, bool bigEndian) {
    std::vector<unsigned char> b(4);
    for (int i = 0; i < 4; ++i) b[bigEndian ? 3 - i : i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

std::vector<unsigned char> bytes64(std::uint64_t v) {
    std::vector<unsigned char> b(8);
    for (int i = 0; i < 8; ++i) b[i] = static_cast<unsigned char>(v >> (8 * i));
    return b;
}

ChunkSpan span(const unsigned char* id, std::uint64_t offset, std::uint64_t size) {
    ChunkSpan s;
    std::memcpy(s.id, id, 4);
    s.offset = offset;
    s.size = size;
    return s;
}

[[noreturn]] void damaged(const std::string& what) { throw Error("damaged WAV file: " + what); }

class Walker final {
public:
    Walker(const ReadAt& read, std::uint64_t fileSize) : m_read(read), m_fileSize(fileSize) {}

    WavLayout walk();

private:
    struct ChunkHead {
        unsigned char id[4];
        std::uint32_t size32;
    };

    bool head(std::uint64_t offset, ChunkHead& out) {
        unsigned char b[8];
        if (offset + 8 > m_fileSize || !m_read(offset, b, 8)) return false;
        std::memcpy(out.id, b, 4);
        out.size32 = m_bigEndian ? std::uint32_t(b[4]) << 24 | std::uint32_t(b[5]) << 16 |
                                       std::uint32_t(b[6]) << 8 | b[7]
                                 : std::uint32_t(b[7]) << 24 | std::uint32_t(b[6]) << 16 |
                                       std::uint32_t(b[5]) << 8 | b[4];
        return true;
    }

    // False once the limit is reached after the audio was found: the walk
    // then ends there, as everything the encoding needs is known.
    bool count() {
        if (++m_chunks <= kMaxChunks) return true;
        if (!m_haveData) damaged("more than " + std::to_string(kMaxChunks) + " chunks");
        return false;
    }

    static std::string limitNote(std::uint64_t offset) {
        return "more than " + std::to_string(kMaxChunks) + " chunks: the walk stopped at byte " +
               std::to_string(offset) + ", after the audio, and the chunks from there on " +
               "were left out";
    }

    std::uint64_t sizeOf(const ChunkHead& h) const;
    void readDs64();
    bool walkList(std::uint64_t offset, std::uint64_t body, std::uint64_t size, WavLayout& layout);
    bool chunksUpToEnd(std::uint64_t from);
    bool fits(std::uint64_t offset);
    bool endsWhole(std::uint64_t body, std::uint64_t size);
    std::uint64_t wrappedSize(std::uint64_t body, std::uint64_t size);
    std::uint64_t settleRf64Size(WavLayout& layout, const ChunkHead& h, std::uint64_t body);
    void takeDataToEnd(WavLayout& layout, std::uint64_t chunkOffset, const ChunkHead& h);
    void showAsRf64(WavLayout& layout, std::uint64_t chunkOffset) const;

    const ReadAt& m_read;
    std::uint64_t m_fileSize;
    bool m_bigEndian = false;
    Container m_container = Container::Riff;
    std::size_t m_chunks = 0;
    bool m_haveData = false;
    std::uint64_t m_declaredEnd = 0;  // where the RIFF header says the file ends
    std::uint64_t m_ds64Body = 0;
    std::uint64_t m_ds64Riff = 0;
    std::uint64_t m_ds64Data = 0;
    std::map<std::string, std::uint64_t> m_ds64Table;
};

std::uint64_t Walker::sizeOf(const ChunkHead& h) const {
    if (m_container != Container::Rf64 || h.size32 != kUnset32) return h.size32;
    if (isId(h.id, "data")) return m_ds64Data;
    const auto it = m_ds64Table.find(std::string(reinterpret_cast<const char*>(h.id), 4));
    if (it == m_ds64Table.end())
        damaged("the ds64 chunk gives no size for the " + idText(h.id) + " chunk");
    return it->second;
}

void Walker::readDs64() {
    ChunkHead h{};
    if (!head(12, h) || !isId(h.id, "ds64")) damaged("an RF64 file without its ds64 chunk");
    count();
    if (h.size32 < kDs64Fixed) damaged("the ds64 chunk is too short");
    if (20 + std::uint64_t(h.size32) > m_fileSize) {
        damaged("the ds64 chunk at byte 12 runs past the end of the file");
    }
    unsigned char fixed[kDs64Fixed];
    if (!m_read(20, fixed, sizeof fixed)) damaged("the ds64 chunk cannot be read");
    m_ds64Body = 20;
    m_ds64Riff = le64(fixed);
    m_ds64Data = le64(fixed + 8);
    const std::uint32_t entries = std::uint32_t(fixed[24]) | std::uint32_t(fixed[25]) << 8 |
                                  std::uint32_t(fixed[26]) << 16 | std::uint32_t(fixed[27]) << 24;
    if (entries > kMaxDs64Table || kDs64Fixed + entries * kDs64Entry > h.size32) {
        damaged("the table of the ds64 chunk runs past the end of that chunk");
    }
    for (std::uint32_t i = 0; i < entries; ++i) {
        unsigned char e[kDs64Entry];
        if (!m_read(20 + kDs64Fixed + i * kDs64Entry, e, sizeof e))
            damaged("the ds64 chunk cannot be read");
        m_ds64Table[std::string(reinterpret_cast<const char*>(e), 4)] = le64(e + 4);
    }
}

// Takes the entries of a LIST/INFO chunk for the tags. A damaged one (an
// entry that runs past the chunk) is left out whole, with a note; the audio
// does not depend on it. False when the chunk limit ends the walk here.
bool Walker::walkList(std::uint64_t offset, std::uint64_t body, std::uint64_t size,
                      WavLayout& layout) {
    if (size < 4) return true;
    const std::uint64_t end = body + size;
    std::uint64_t sub = body + 4;
    unsigned char form[4];
    const bool info = m_read(body, form, sizeof form) && isId(form, "INFO");
    const std::size_t before = layout.infoEntries.size();
    ChunkHead h{};
    while (sub + 8 <= end && head(sub, h)) {
        if (!count()) {
            layout.infoEntries.resize(before);
            layout.notes.push_back(limitNote(offset));
            return false;
        }
        const std::uint64_t subSize = h.size32;
        if (sub + 8 + subSize > end) {
            if (info) {
                layout.infoEntries.resize(before);
                layout.notes.push_back(
                    "the " + idText(h.id) + " entry at byte " + std::to_string(sub) +
                    " runs past the end of the LIST chunk at byte " + std::to_string(offset) +
                    "; its tags were damaged and " + "left out");
            }
            return true;
        }
        if (info) layout.infoEntries.push_back(span(h.id, sub + 8, subSize));
        sub += 8 + subSize + (subSize & 1u);
    }
    return true;
}

// True when the bytes from `from` to the end of the file are whole chunks:
// then a data chunk of length 0 before them is really empty.
bool Walker::chunksUpToEnd(std::uint64_t from) {
    ChunkHead h{};
    for (int i = 0; i < kMaxTrailingChunks; ++i) {
        if (from == m_fileSize) return true;
        if (!head(from, h) || !printableId(h.id)) return false;
        const std::uint64_t next = from + 8 + h.size32;
        if (next > m_fileSize) return false;
        from = next + ((h.size32 & 1u) && next < m_fileSize ? 1 : 0);
    }
    return false;
}

// True when a chunk can stand at `offset`: a printable id and a body inside
// the file. A data chunk may promise more, as a cut file is told apart later.
bool Walker::fits(std::uint64_t offset) {
    ChunkHead h{};
    if (!head(offset, h) || !printableId(h.id)) return false;
    if (isId(h.id, "data")) return true;
    std::uint64_t size = h.size32;
    if (m_container == Container::Rf64 && h.size32 == kUnset32) {
        const auto it = m_ds64Table.find(std::string(reinterpret_cast<const char*>(h.id), 4));
        if (it == m_ds64Table.end()) return false;
        size = it->second;
    }
    return size <= m_fileSize - offset - 8;
}

// True when audio data of `size` bytes from `body` ends at the end of the file
// or is followed by whole chunks up to it.
bool Walker::endsWhole(std::uint64_t body, std::uint64_t size) {
    if (size > m_fileSize - body) return false;
    const std::uint64_t end = body + size;
    return end == m_fileSize || chunksUpToEnd(end + (size & 1u));
}

// A writer that cannot describe a file over 4 GiB leaves the sizes cut to 32
// bits: the audio then runs on a whole number of 4 GiB past the size the data
// chunk gives, to the end of the file. Its real size then, else 0.
std::uint64_t Walker::wrappedSize(std::uint64_t body, std::uint64_t size) {
    if (size > m_fileSize - body) return 0;
    const std::uint64_t rest = m_fileSize - body - size;
    const std::uint64_t over = rest % k4GiB;
    if (rest < k4GiB || !(over == 0 || (over == 1 && (size & 1u)))) return 0;
    if (endsWhole(body, size)) return 0;  // whole chunks after the audio, not more audio
    return size + (rest - over);
}

// RF64 readers take the audio's size from ds64; a data chunk that gives another
// size of its own leaves the file's length to tell which is right: the one
// after which the file ends or whole chunks follow, else the one the file
// holds, else ds64's.
std::uint64_t Walker::settleRf64Size(WavLayout& layout, const ChunkHead& h, std::uint64_t body) {
    const std::uint64_t fromChunk = h.size32;
    const std::uint64_t fromDs64 = m_ds64Data;
    const auto pick = [&](bool chunkSays, bool ds64Says) {
        return chunkSays && !ds64Says ? fromChunk : fromDs64;
    };
    std::uint64_t size = 0;
    const bool chunkEnds = endsWhole(body, fromChunk);
    const bool ds64Ends = fromDs64 != 0 && endsWhole(body, fromDs64);
    if (chunkEnds != ds64Ends) {
        size = pick(chunkEnds, ds64Ends);
    } else {
        const bool chunkHeld = fromChunk <= m_fileSize - body;
        const bool ds64Held = fromDs64 != 0 && fromDs64 <= m_fileSize - body;
        size = fromDs64 == 0 ? fromChunk : pick(chunkHeld, ds64Held);
    }
    if (size != fromDs64) layout.patches.push_back({m_ds64Body + 8, bytes64(size)});
    layout.mended = "the ds64 chunk gives " + std::to_string(fromDs64) +
                    " bytes of audio data and the data chunk " + std::to_string(fromChunk) +
                    "; encoding the " + std::to_string(size) + " that fit the file's length";
    return size;
}

// Shows a RIFF file whose audio runs past 4 GiB to the WAV library as RF64,
// with the sizes in a ds64 chunk put before the file's first chunk.
void Walker::showAsRf64(WavLayout& layout, std::uint64_t chunkOffset) const {
    const std::string id = "ds64";
    layout.insertAt = 12;
    layout.inserted.assign(id.begin(), id.end());
    const auto append = [&](const std::vector<unsigned char>& b) {
        layout.inserted.insert(layout.inserted.end(), b.begin(), b.end());
    };
    append(bytes32(static_cast<std::uint32_t>(kDs64Fixed), false));
    append(bytes64(m_fileSize + 8 + kDs64Fixed - 8));  // the RIFF size: all but its first 8 bytes
    append(bytes64(layout.dataBytes));
    append(bytes64(0));  // the frame count, worked out from the data size
    append(bytes32(0, false));
    layout.patches.push_back({0, {'R', 'F', '6', '4'}});
    layout.patches.push_back({4, bytes32(kUnset32, false)});
    layout.patches.push_back({chunkOffset + 4, bytes32(kUnset32, false)});
}

void Walker::takeDataToEnd(WavLayout& layout, std::uint64_t chunkOffset, const ChunkHead& h) {
    const std::uint64_t body = chunkOffset + 8;
    layout.lengthUnknown = true;
    layout.dataBytes = m_fileSize - body;
    if (m_container == Container::Rf64) {
        layout.patches.push_back({m_ds64Body, bytes64(m_fileSize - 8)});
        layout.patches.push_back({m_ds64Body + 8, bytes64(layout.dataBytes)});
        if (h.size32 != kUnset32)
            layout.patches.push_back({chunkOffset + 4, bytes32(kUnset32, false)});
        return;
    }
    if (m_fileSize - 8 >= kUnset32) {
        if (m_bigEndian) {
            throw Error(
                "the audio data of unknown length runs past 4 GiB, more than a RIFX file can "
                "describe");
        }
        showAsRf64(layout, chunkOffset);
        return;
    }
    layout.patches.push_back({4, bytes32(static_cast<std::uint32_t>(m_fileSize - 8), m_bigEndian)});
    layout.patches.push_back(
        {chunkOffset + 4, bytes32(static_cast<std::uint32_t>(layout.dataBytes), m_bigEndian)});
}

WavLayout Walker::walk() {
    unsigned char riff[12];
    if (m_fileSize < 12 || !m_read(0, riff, sizeof riff) || !isId(riff + 8, "WAVE")) {
        throw Error("not a WAV file");
    }
    if (isId(riff, "RIFF")) {
        m_container = Container::Riff;
    } else if (isId(riff, "RIFX")) {
        m_container = Container::Rifx;
        m_bigEndian = true;
    } else if (isId(riff, "RF64")) {
        m_container = Container::Rf64;
    } else {
        throw Error("not a WAV file");
    }
    ChunkHead top{};
    head(0, top);
    std::uint64_t offset = 12;
    if (m_container == Container::Rf64) {
        readDs64();
        m_declaredEnd = m_ds64Riff >= UINT64_MAX - 8 ? UINT64_MAX : m_ds64Riff + 8;
        ChunkHead ds{};
        head(12, ds);
        offset = 20 + std::uint64_t(ds.size32) + (ds.size32 & 1u);
    } else {
        m_declaredEnd = std::uint64_t(top.size32) + 8;
    }

    // The RIFF header's own size is often wrong (writers that never update it),
    // so top-level chunks are held to the end of the file, not to that size.
    WavLayout layout;
    layout.container = m_container;
    layout.end = offset;
    bool oddBefore = false;
    ChunkHead h{};
    while (head(offset, h)) {
        // Some writers leave out the pad byte after a chunk of odd length: the
        // offset where a chunk fits tells, the padded one when both do.
        if (oddBefore && !fits(offset) && fits(offset - 1)) {
            --offset;
            head(offset, h);
        }
        // Bytes after the end the header declares that are no chunk (a tag
        // appended by some tool) are not shown to the library.
        if (offset >= m_declaredEnd && !printableId(h.id)) break;
        if (!count()) {
            layout.notes.push_back(limitNote(offset));
            break;
        }
        const std::uint64_t body = offset + 8;
        std::uint64_t size = 0;
        if (isId(h.id, "data") && !m_haveData) {
            m_haveData = true;
            layout.dataOffset = body;
            // In RF64 0xFFFFFFFF sends the reader to ds64; there a 0 is the unset mark.
            const bool unset = m_container == Container::Rf64
                                   ? h.size32 == 0 || (h.size32 == kUnset32 && m_ds64Data == 0)
                                   : h.size32 == 0 || h.size32 == kUnset32;
            if (unset && body < m_fileSize && (h.size32 != 0 || !chunksUpToEnd(body))) {
                takeDataToEnd(layout, offset, h);
                layout.end = m_fileSize;
                return layout;
            }
            size = sizeOf(h);
            if (m_container == Container::Rf64 && h.size32 != kUnset32 && h.size32 != m_ds64Data) {
                size = settleRf64Size(layout, h, body);
            } else if (const std::uint64_t real =
                           m_container == Container::Rf64 ? 0 : wrappedSize(body, size)) {
                if (m_bigEndian) {
                    throw Error(
                        "the audio data runs past 4 GiB, more than a RIFX file can describe "
                        "(its sizes were cut to 32 bits)");
                }
                layout.dataBytes = real;
                layout.mended =
                    "the sizes in the header are those of a file over 4 GiB cut to 32 bits; "
                    "encoding up to the end of the file";
                showAsRf64(layout, offset);
                layout.end = m_fileSize;
                return layout;
            }
            if (size > m_fileSize - body) {
                layout.dataBytes = m_fileSize - body;
                layout.missingBytes = size - layout.dataBytes;
                layout.end = m_fileSize;
                return layout;
            }
            layout.dataBytes = size;
        } else {
            size = sizeOf(h);
            if (size > m_fileSize - body) {
                if (offset >= m_declaredEnd) break;
                const std::string what = "the " + idText(h.id) + " chunk at byte " +
                                         std::to_string(offset) + " runs past the end of the file";
                if (!m_haveData) damaged(what);
                // After the audio: the file is encoded without it.
                layout.notes.push_back(what + (isTagChunk(h.id)
                                                   ? "; its tags were damaged and left out"
                                                   : "; it was left out"));
                break;
            }
            if (isId(h.id, "LIST") && !walkList(offset, body, size, layout)) break;
            if (isId(h.id, "bext") && !layout.bext) layout.bext = span(h.id, body, size);
            // The WAV library is shown the chunks the audio needs alone: the
            // others, read here or not at all, stand as padding it skips, so
            // no damage in them can make it refuse the file.
            if (!isId(h.id, "fmt ") && !isId(h.id, "fact")) {
                layout.patches.push_back({offset, {'J', 'U', 'N', 'K'}});
            }
        }
        layout.end = std::min(m_fileSize, body + size + (size & 1u));
        oddBefore = (size & 1u) != 0;
        offset = body + size + (size & 1u);
    }
    if (!m_haveData) throw Error("no audio data (the file has no data chunk)");
    return layout;
}

}  // namespace

WavLayout walkWav(const ReadAt& read, std::uint64_t fileSize) {
    WavLayout layout = Walker(read, fileSize).walk();
    // In file order, so a read finds the few that concern it at once.
    std::stable_sort(
        layout.patches.begin(), layout.patches.end(),
        [](const HeaderPatch& a, const HeaderPatch& b) { return a.offset < b.offset; });
    return layout;
}

}  // namespace carrowick::zembrel
