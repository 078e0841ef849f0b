// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/regedit4.h"

#include <optional>
#include <string>
#include <vector>

#include "base/asciicase.h"
#include "base/utf8.h"

namespace carrowick::regedit4 {

namespace {

// Hex lists are wrapped like the registry editor's own exports.
constexpr std::size_t kHexLineWidth = 80;

bool startsWithIgnoringCase(const std::string& text, std::size_t pos, const std::string& prefix) {
    return text.size() - pos >= prefix.size() &&
           equalsIgnoringAsciiCase(std::string_view(text).substr(pos, prefix.size()), prefix);
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

std::string trimmed(const std::string& s) {
    std::size_t b = 0;
    std::size_t e = s.size();
    while (b < e && isBlank(s[b])) ++b;
    while (e > b && isBlank(s[e - 1])) --e;
    return s.substr(b, e - b);
}

bool onlyBlanksFrom(const std::string& s, std::size_t pos) {
    for (; pos < s.size(); ++pos)
        if (!isBlank(s[pos])) return false;
    return true;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::optional<unsigned long> parseHexNumber(const std::string& s, std::size_t maxDigits) {
    if (s.empty() || s.size() > maxDigits) return std::nullopt;
    unsigned long value = 0;
    for (char c : s) {
        const int d = hexDigit(c);
        if (d < 0) return std::nullopt;
        value = value * 16 + static_cast<unsigned long>(d);
    }
    return value;
}

// A quoted text starting at `pos` (on the opening quote). Only backslash and
// double quote are escaped; any other backslash stands for itself.
std::optional<std::string> parseQuoted(const std::string& s, std::size_t& pos) {
    if (pos >= s.size() || s[pos] != '"') return std::nullopt;
    std::string out;
    for (++pos; pos < s.size(); ++pos) {
        const char c = s[pos];
        if (c == '"') {
            ++pos;
            return out;
        }
        if (c == '\\' && pos + 1 < s.size() && (s[pos + 1] == '\\' || s[pos + 1] == '"')) ++pos;
        out += s[pos];
    }
    return std::nullopt;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

// "xx,xx,..." with blanks allowed around bytes and one trailing comma.
std::optional<std::string> parseHexList(const std::string& list) {
    std::string s = trimmed(list);
    if (!s.empty() && s.back() == ',') s.pop_back();
    std::string out;
    if (s.empty()) return out;
    std::size_t pos = 0;
    for (;;) {
        const std::size_t comma = s.find(',', pos);
        const std::size_t end = comma == std::string::npos ? s.size() : comma;
        const auto byte = parseHexNumber(trimmed(s.substr(pos, end - pos)), 2);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
        if (comma == std::string::npos) return out;
        pos = comma + 1;
    }
}

// Parses the data after "=" of a value line. Continuation lines of hex lists
// are taken from `lines` at `next`, which then points past them.
bool parseValueData(const std::vector<std::string>& lines, std::size_t& next, std::string rest,
                    Entry& entry) {
    rest = trimmed(rest);
    if (rest == "-") {
        entry.deletesValue = true;
        return true;
    }
    if (!rest.empty() && rest[0] == '"') {
        std::size_t pos = 0;
        const auto text = parseQuoted(rest, pos);
        if (!text || !onlyBlanksFrom(rest, pos)) return false;
        entry.type = kTypeSz;
        entry.data = *text;
        return true;
    }
    if (startsWithIgnoringCase(rest, 0, "dword:")) {
        const auto value = parseHexNumber(rest.substr(6), 8);
        if (!value) return false;
        entry.type = kTypeDword;
        for (int i = 0; i < 4; ++i) entry.data += static_cast<char>((*value >> (8 * i)) & 0xFF);
        return true;
    }
    if (!startsWithIgnoringCase(rest, 0, "hex")) return false;
    std::size_t pos = 3;
    entry.type = kTypeBinary;
    if (pos < rest.size() && rest[pos] == '(') {
        const std::size_t close = rest.find(')', pos);
        if (close == std::string::npos) return false;
        const auto type = parseHexNumber(rest.substr(pos + 1, close - pos - 1), 8);
        if (!type) return false;
        entry.type = *type;
        pos = close + 1;
    }
    if (pos >= rest.size() || rest[pos] != ':') return false;
    // Each continuation line is trimmed on its own and appended, so a long
    // list is read in one pass. A line that cannot continue a list (blank, a
    // key, a value, a comment) is not claimed: the list is broken, and that
    // line is read on its own.
    std::string list = rest.substr(pos + 1);
    while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        if (next >= lines.size()) return false;
        const std::string more = trimmed(lines[next]);
        if (more.empty() || more[0] == '[' || more[0] == '"' || more[0] == '@' || more[0] == ';')
            return false;
        entry.lines.push_back(lines[next]);
        ++next;
        list += more;
    }
    const auto data = parseHexList(list);
    if (!data) return false;
    entry.data = *data;
    return true;
}

// UTF-16LE text up to its first zero unit, as UTF-8; none when not valid UTF-16.
std::optional<std::string> fromUtf16le(const std::string& bytes) {
    std::string out;
    auto unit = [&bytes](std::size_t i) {
        return static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) |
               static_cast<unsigned long>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        unsigned long cp = unit(i);
        if (cp == 0) break;
        if (cp >= 0xDC00 && cp <= 0xDFFF) return std::nullopt;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (i + 3 >= bytes.size()) return std::nullopt;
            const unsigned long low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return std::nullopt;
            cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        }
        appendUtf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

// The length of the UTF-8 sequence at `pos` and its code point; 0 when the
// bytes there are not one. Surrogates are taken only when `surrogates` is set
// (the 3-byte form a lone UTF-16 surrogate is held in).
std::size_t utf8Sequence(const std::string& s, std::size_t pos, bool surrogates,
                         unsigned long& cp) {
    const auto byte = [&s](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char b0 = byte(pos);
    std::size_t len = 0;
    unsigned long min = 0;
    if (b0 < 0x80) {
        cp = b0;
        return 1;
    } else if ((b0 & 0xE0) == 0xC0) {
        len = 2, cp = b0 & 0x1F, min = 0x80;
    } else if ((b0 & 0xF0) == 0xE0) {
        len = 3, cp = b0 & 0x0F, min = 0x800;
    } else if ((b0 & 0xF8) == 0xF0) {
        len = 4, cp = b0 & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() - pos < len) return 0;
    for (std::size_t i = 1; i < len; ++i) {
        if ((byte(pos + i) & 0xC0) != 0x80) return 0;
        cp = (cp << 6) | (byte(pos + i) & 0x3F);
    }
    if (cp < min || cp > 0x10FFFF) return 0;
    if (cp >= 0xD800 && cp <= 0xDFFF && !surrogates) return 0;
    return len;
}

bool isUtf8(const std::string& s) {
    unsigned long cp = 0;
    for (std::size_t pos = 0; pos < s.size();) {
        const std::size_t len = utf8Sequence(s, pos, false, cp);
        if (len == 0) return false;
        pos += len;
    }
    return true;
}

// A UTF-16LE file's text (after its byte order mark) as UTF-8. A unit that is
// not part of a valid pair is kept in the 3-byte form of its value, so that
// any file reads and writes back unchanged.
std::string textFromUtf16le(const std::string& bytes, std::size_t from) {
    std::string out;
    out.reserve(bytes.size() / 2);
    auto unit = [&bytes](std::size_t i) {
        return static_cast<unsigned long>(static_cast<unsigned char>(bytes[i])) |
               static_cast<unsigned long>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    };
    for (std::size_t i = from; i + 1 < bytes.size(); i += 2) {
        unsigned long cp = unit(i);
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 3 < bytes.size()) {
            const unsigned long low = unit(i + 2);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        appendUtf8(out, static_cast<char32_t>(cp));
    }
    return out;
}

// The reverse of textFromUtf16le. Bytes that are no UTF-8 cannot come from a
// file read in this form, nor from a value written into it (those are byte
// lists); should one occur it is written as the replacement character.
std::string utf16leFromText(const std::string& text) {
    std::string out;
    out.reserve(text.size() * 2);
    auto put = [&out](unsigned long u) {
        out += static_cast<char>(u & 0xFF);
        out += static_cast<char>(u >> 8);
    };
    unsigned long cp = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t len = utf8Sequence(text, pos, true, cp);
        if (len == 0) {
            len = 1;
            cp = 0xFFFD;
        }
        pos += len;
        if (cp >= 0x10000) {
            put(0xD800 + ((cp - 0x10000) >> 10));
            put(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            put(cp);
        }
    }
    return out;
}

std::vector<std::string> hexValueLines(const std::string& name, unsigned long type,
                                       const std::string& data) {
    static const char* digits = "0123456789abcdef";
    std::vector<std::string> lines;
    std::string line = quoted(name) + "=hex(" + std::to_string(type) + "):";
    for (std::size_t i = 0; i < data.size(); ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        line += digits[b >> 4];
        line += digits[b & 0xF];
        if (i + 1 == data.size()) break;
        line += ',';
        if (line.size() + 3 >= kHexLineWidth) {
            lines.push_back(line + "\\");
            line = "  ";
        }
    }
    lines.push_back(line);
    return lines;
}

Entry stringValue(const std::string& name, const std::string& text, Form form) {
    Entry entry;
    entry.kind = Entry::Kind::Value;
    entry.name = name;
    entry.type = kTypeSz;
    entry.data = text;
    // A line break or zero byte cannot stand inside a quoted string line, nor
    // in a UTF-16 file bytes that are not UTF-8 text; the same plain-string
    // type is then written as a list of bytes.
    if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos &&
        (form == Form::Regedit4 || isUtf8(text)))
        entry.lines.push_back(quoted(name) + "=" + quoted(text));
    else
        entry.lines = hexValueLines(name, kTypeSz, text);
    return entry;
}

Entry lineEntry(Entry::Kind kind, const std::string& line) {
    Entry entry;
    entry.kind = kind;
    entry.lines.push_back(line);
    if (kind == Entry::Kind::Key) entry.keyPath = line.substr(1, line.size() - 2);
    return entry;
}

bool deletionCovers(const std::string& path, const std::string& ours) {
    return equalsIgnoringAsciiCase(path, ours) ||
           (path.size() < ours.size() && ours[path.size()] == '\\' &&
            startsWithIgnoringCase(ours, 0, path));
}

std::string upToZero(const std::string& data) { return data.substr(0, data.find('\0')); }

// Reads one item from its first line, `lines[next - 1]`, taking continuation
// lines from `next` on. False when the item is not valid in the format.
bool readEntry(const std::vector<std::string>& lines, std::size_t& next, Entry& entry) {
    const std::string t = trimmed(entry.lines.front());
    if (next == 1 || t.empty() || t[0] == ';') {
        entry.kind = Entry::Kind::Other;
        return true;
    }
    if (t[0] == '[') {
        entry.endsKey = true;
        if (t.back() != ']' || t.size() < 3) return false;
        entry.kind = Entry::Kind::Key;
        entry.keyPath = t.substr(1, t.size() - 2);
        if (entry.keyPath[0] == '-') {
            entry.deletesKey = true;
            entry.keyPath.erase(0, 1);
        }
        return true;
    }
    if (t[0] != '"' && t[0] != '@') return false;
    entry.kind = Entry::Kind::Value;
    std::size_t p = 1;
    if (t[0] == '"') {
        p = 0;
        const auto name = parseQuoted(t, p);
        if (!name) return false;
        entry.name = *name;
    }
    while (p < t.size() && isBlank(t[p])) ++p;
    if (p >= t.size() || t[p] != '=') return false;
    return parseValueData(lines, next, t.substr(p + 1), entry);
}

}  // namespace

std::optional<RegFile> parse(const std::string& bytes) {
    RegFile file;
    std::string unicodeText;
    const bool unicode = bytes.rfind("\xFF\xFE", 0) == 0;
    if (unicode) {
        if (bytes.size() % 2 != 0) return std::nullopt;
        unicodeText = textFromUtf16le(bytes, 2);
    }
    const std::string& text = unicode ? unicodeText : bytes;
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd != std::string::npos && (firstEnd == 0 || text[firstEnd - 1] != '\r'))
        file.eol = "\n";

    // A line's text ends before its line feed and the carriage returns before
    // it: a file converted to Windows line ends twice (CR CR LF) reads as it
    // was. The line end is kept as it was, so that writing the file back
    // changes no line's bytes.
    std::vector<std::string> lines;
    std::vector<std::string> ends;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        std::size_t next = end == std::string::npos ? text.size() : end + 1;
        if (end == std::string::npos) end = text.size();
        if (next > end) {
            while (end > pos && text[end - 1] == '\r') --end;
        } else if (end > pos && text[end - 1] == '\r') {
            --end;
        }
        lines.push_back(text.substr(pos, end - pos));
        ends.push_back(text.substr(end, next - end));
        pos = next;
    }

    bool allBlank = true;
    for (const std::string& line : lines)
        if (!trimmed(line).empty()) allBlank = false;
    if (allBlank) return RegFile{};  // an emptied file holds nothing to keep
    std::string header = trimmed(lines.front());
    if (unicode) {
        if (header != kUnicodeHeader) return std::nullopt;
        file.form = Form::Unicode;
    } else {
        // Editors on Windows may put a UTF-8 byte order mark before the
        // header; it is kept with the header line.
        if (header.rfind("\xEF\xBB\xBF", 0) == 0) header.erase(0, 3);
        if (header != kHeader) return std::nullopt;
    }

    std::size_t next = 0;
    while (next < lines.size()) {
        Entry entry;
        entry.lines.push_back(lines[next]);
        entry.lineNumber = ++next;
        if (!readEntry(lines, next, entry)) {
            Entry kept;
            kept.kind = Entry::Kind::Unreadable;
            kept.lines = std::move(entry.lines);
            kept.lineNumber = entry.lineNumber;
            kept.endsKey = entry.endsKey;
            entry = std::move(kept);
        }
        const auto first = static_cast<std::ptrdiff_t>(entry.lineNumber - 1);
        entry.ends.assign(ends.begin() + first,
                          ends.begin() + first + static_cast<std::ptrdiff_t>(entry.lines.size()));
        file.entries.push_back(std::move(entry));
    }
    return file;
}

Lookup lookUp(const RegFile& file, const std::string& key, const std::string& name) {
    Lookup found;
    bool inOurs = false;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const Entry& e = file.entries[i];
        if (e.kind == Entry::Kind::Key) {
            inOurs = !e.deletesKey && equalsIgnoringAsciiCase(e.keyPath, key);
            if (e.deletesKey && deletionCovers(e.keyPath, key)) found = Lookup{};
            if (inOurs) {
                found.keyExists = true;
                found.insertAfter = i;
            }
        } else if (e.kind == Entry::Kind::Unreadable && e.endsKey) {
            inOurs = false;
        } else if (e.kind == Entry::Kind::Value && inOurs) {
            found.insertAfter = i;
            if (equalsIgnoringAsciiCase(e.name, name)) found.value = i;
        }
    }
    return found;
}

void addKey(RegFile& file, const std::string& key) {
    if (file.entries.empty()) {
        file.entries.push_back(lineEntry(Entry::Kind::Other, kHeader));
    }
    if (!trimmed(file.entries.back().lines.back()).empty())
        file.entries.push_back(lineEntry(Entry::Kind::Other, ""));
    file.entries.push_back(lineEntry(Entry::Kind::Key, "[" + key + "]"));
    file.entries.push_back(lineEntry(Entry::Kind::Other, ""));
}

void setValue(RegFile& file, const std::string& key, const std::string& name,
              const std::string& text) {
    Lookup found = lookUp(file, key, name);
    if (!found.keyExists) {
        addKey(file, key);
        found = lookUp(file, key, name);
    }
    if (found.value)
        file.entries[*found.value] = stringValue(name, text, file.form);
    else
        file.entries.insert(
            file.entries.begin() + static_cast<std::ptrdiff_t>(found.insertAfter) + 1,
            stringValue(name, text, file.form));
}

std::string serialized(const RegFile& file) {
    std::string out;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const Entry& e = file.entries[i];
        for (std::size_t j = 0; j < e.lines.size(); ++j) {
            out += e.lines[j];
            const bool last = i + 1 == file.entries.size() && j + 1 == e.lines.size();
            // A line that was last without a line end gets one when lines now follow it.
            if (j < e.ends.size() && (last || e.ends[j].find('\n') != std::string::npos))
                out += e.ends[j];
            else
                out += file.eol;
        }
    }
    if (file.form == Form::Unicode) return "\xFF\xFE" + utf16leFromText(out);
    return out;
}

// The text of a string-typed value. Expandable strings come two ways: single
// bytes ending in one zero (older exports) or UTF-16LE ending in a zero unit
// (what the registry editor writes today); the second shape is told apart by
// its even size and final zero pair.
std::string stringData(const Entry& e) {
    const std::string& d = e.data;
    if (e.type == kTypeExpandSz && d.size() >= 2 && d.size() % 2 == 0 && d[d.size() - 1] == '\0' &&
        d[d.size() - 2] == '\0') {
        if (auto text = fromUtf16le(d)) return *text;
    }
    return upToZero(d);
}

}  // namespace carrowick::regedit4
