#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

// The REGEDIT4 text format, as the registry editor reads and writes it: a
// header line, keys in brackets, and values as quoted strings, dword: or hex
// lists. Parsing keeps every physical line, so a file rewritten after one
// change differs from the old one only in that change.
namespace carrowick::regedit4 {

inline constexpr const char* kHeader = "REGEDIT4";
inline constexpr unsigned long kTypeSz = 1;
inline constexpr unsigned long kTypeExpandSz = 2;
inline constexpr unsigned long kTypeBinary = 3;
inline constexpr unsigned long kTypeDword = 4;

// One logical item of the file, with the physical lines it came from so that
// what an edit does not touch is written back exactly.
struct Entry {
    enum class Kind { Other, Key, Value };
    Kind kind = Kind::Other;
    std::vector<std::string> lines;
    std::string keyPath;  // Key
    bool deletesKey = false;
    std::string name;  // Value
    bool deletesValue = false;
    unsigned long type = 0;
    std::string data;
};

struct RegFile {
    std::vector<Entry> entries;  // empty: a new file, the header still to come
    std::string eol = "\r\n";
};

// What importing the file would leave in a key: whether it exists, which
// entry sets the named value last, and where a new value would go.
struct Lookup {
    bool keyExists = false;
    std::optional<std::size_t> value;
    std::size_t insertAfter = 0;
};

// The file's items; none when the text is not a REGEDIT4 file.
std::optional<RegFile> parse(const std::string& text);
std::string serialized(const RegFile& file);

// Where the named value of `key` stands, as importing the file would leave it.
Lookup lookUp(const RegFile& file, const std::string& key, const std::string& name);
// Appends `key` (and the header, for a new file).
void addKey(RegFile& file, const std::string& key);
// Sets `name` in `key` as a plain string, adding the key when missing.
void setValue(RegFile& file, const std::string& key, const std::string& name,
              const std::string& text);
// The text of a string or expandable-string value, up to its first zero.
std::string stringData(const Entry& e);

}  // namespace carrowick::regedit4
