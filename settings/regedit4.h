// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The registry editor's export format: a header line, keys in brackets, and
// values as quoted strings, dword: or hex lists. It comes in two forms, the
// older 8-bit "REGEDIT4" file and the newer UTF-16LE file with a byte order
// mark and the header "Windows Registry Editor Version 5.00"; a file is written
// back in the form it was read in. Parsing keeps every physical line, also one
// it cannot read, so a file rewritten after one change differs from the old
// one only in that change.
namespace carrowick::regedit4 {

inline constexpr const char* kHeader = "REGEDIT4";
inline constexpr const char* kUnicodeHeader = "Windows Registry Editor Version 5.00";
inline constexpr unsigned long kTypeSz = 1;
inline constexpr unsigned long kTypeExpandSz = 2;
inline constexpr unsigned long kTypeBinary = 3;
inline constexpr unsigned long kTypeDword = 4;

// One logical item of the file, with the physical lines it came from so that
// what an edit does not touch is written back exactly.
// An Unreadable entry is a line (with the continuation lines it claims) that
// is not valid in the format: it is kept, and adds no value. One that looks
// like a key line ends the key before it, so the values after it are not
// taken for that key's.
struct Entry {
    enum class Kind { Other, Key, Value, Unreadable };
    Kind kind = Kind::Other;
    std::vector<std::string> lines;  // without their line ends
    // The line end each of `lines` had in the file, as it stood: "\r\n", "\n",
    // "\r\r\n"'s last two bytes..., or empty for a last line without one.
    // Lines made here have none and take the file's `eol`.
    std::vector<std::string> ends;
    std::size_t lineNumber = 0;  // of the first line, counted from 1
    bool endsKey = false;        // a line in brackets, readable or not
    std::string keyPath;         // Key
    bool deletesKey = false;
    std::string name;  // Value
    bool deletesValue = false;
    unsigned long type = 0;
    std::string data;
};

enum class Form {
    Regedit4,  // 8-bit text, taken as the bytes it holds
    Unicode,   // UTF-16LE with a byte order mark; lines are held as UTF-8
};

struct RegFile {
    std::vector<Entry> entries;  // empty: a new file, the header still to come
    std::string eol = "\r\n";
    Form form = Form::Regedit4;
};

// What importing the file would leave in a key: whether it exists, which
// entry sets the named value last, and where a new value would go.
struct Lookup {
    bool keyExists = false;
    std::optional<std::size_t> value;
    std::size_t insertAfter = 0;
};

// The file's items; none when the bytes are not a registry file in either form
// (a wrong header, or UTF-16 cut in the middle of a unit).
std::optional<RegFile> parse(const std::string& bytes);
// The file's bytes, in its form.
std::string serialized(const RegFile& file);

// Where the named value of `key` stands, as importing the file would leave it.
Lookup lookUp(const RegFile& file, const std::string& key, const std::string& name);
// Appends `key` (and the header, for a new file).
void addKey(RegFile& file, const std::string& key);
// Sets `name` in `key` as a plain string, adding the key when missing. A text
// that cannot stand inside a quoted line of the file's form is written as a
// list of its bytes.
void setValue(RegFile& file, const std::string& key, const std::string& name,
              const std::string& text);
// The text of a string or expandable-string value, up to its first zero.
std::string stringData(const Entry& e);

}  // namespace carrowick::regedit4
