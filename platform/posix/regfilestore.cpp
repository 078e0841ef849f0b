#include "platform/posix/regfilestore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "platform/error.h"
#include "settings/settingsrules.h"

namespace carrowick {

namespace {

constexpr const char* kKeyPath = "HKEY_CURRENT_USER\\SOFTWARE\\Carrowick";
constexpr const char* kHeader = "REGEDIT4";
constexpr unsigned long kTypeSz = 1;
constexpr unsigned long kTypeExpandSz = 2;
constexpr unsigned long kTypeBinary = 3;
constexpr unsigned long kTypeDword = 4;
// Hex lists are wrapped like the registry editor's own exports.
constexpr std::size_t kHexLineWidth = 80;

// One logical item of the file, with the physical lines it came from so that
// what this store does not change is written back exactly.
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

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool startsWithIgnoringCase(const std::string& text, std::size_t pos, const std::string& prefix) {
    return text.size() - pos >= prefix.size() &&
           equalsIgnoringCase(text.substr(pos, prefix.size()), prefix);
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
    std::string list = rest.substr(pos + 1);
    while (!list.empty() && list.back() == '\\') {
        if (next >= lines.size()) return false;
        list.pop_back();
        entry.lines.push_back(lines[next]);
        list += trimmed(lines[next]);
        ++next;
        list = trimmed(list);
    }
    const auto data = parseHexList(list);
    if (!data) return false;
    entry.data = *data;
    return true;
}

std::optional<RegFile> parseRegFile(const std::string& text) {
    RegFile file;
    const std::size_t firstEnd = text.find('\n');
    if (firstEnd != std::string::npos && (firstEnd == 0 || text[firstEnd - 1] != '\r'))
        file.eol = "\n";

    std::vector<std::string> lines;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(std::move(line));
        pos = end + 1;
    }

    bool allBlank = true;
    for (const std::string& line : lines)
        if (!trimmed(line).empty()) allBlank = false;
    if (allBlank) return RegFile{};  // an emptied file holds nothing to keep
    // Editors on Windows may put a byte order mark before the header; it is
    // kept with the header line.
    std::string header = trimmed(lines.front());
    if (header.rfind("\xEF\xBB\xBF", 0) == 0) header.erase(0, 3);
    if (header != kHeader) return std::nullopt;

    std::size_t next = 0;
    while (next < lines.size()) {
        Entry entry;
        entry.lines.push_back(lines[next]);
        const std::string t = trimmed(lines[next]);
        ++next;
        if (next == 1 || t.empty() || t[0] == ';') {
            entry.kind = Entry::Kind::Other;
        } else if (t[0] == '[') {
            if (t.back() != ']' || t.size() < 3) return std::nullopt;
            entry.kind = Entry::Kind::Key;
            entry.keyPath = t.substr(1, t.size() - 2);
            if (entry.keyPath[0] == '-') {
                entry.deletesKey = true;
                entry.keyPath.erase(0, 1);
            }
        } else if (t[0] == '"' || t[0] == '@') {
            entry.kind = Entry::Kind::Value;
            std::size_t p = 1;
            if (t[0] == '"') {
                p = 0;
                const auto name = parseQuoted(t, p);
                if (!name) return std::nullopt;
                entry.name = *name;
            }
            while (p < t.size() && isBlank(t[p])) ++p;
            if (p >= t.size() || t[p] != '=') return std::nullopt;
            if (!parseValueData(lines, next, t.substr(p + 1), entry)) return std::nullopt;
        } else {
            return std::nullopt;
        }
        file.entries.push_back(std::move(entry));
    }
    return file;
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

Entry stringValue(const std::string& name, const std::string& text) {
    Entry entry;
    entry.kind = Entry::Kind::Value;
    entry.name = name;
    entry.type = kTypeSz;
    entry.data = text;
    // A line break or zero byte cannot stand inside a quoted string line; the
    // same plain-string type is then written as a list of bytes.
    if (text.find_first_of(std::string("\r\n\0", 3)) == std::string::npos)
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

bool deletionCoversOurKey(const std::string& path) {
    const std::string ours = kKeyPath;
    return equalsIgnoringCase(path, ours) ||
           (path.size() < ours.size() && ours[path.size()] == '\\' &&
            startsWithIgnoringCase(ours, 0, path));
}

// What importing the file would leave in our key: whether it exists, which
// entry sets the named value last, and where a new value would go.
struct Lookup {
    bool keyExists = false;
    std::optional<std::size_t> value;
    std::size_t insertAfter = 0;
};

Lookup lookUp(const RegFile& file, const std::string& name) {
    Lookup found;
    bool inOurs = false;
    for (std::size_t i = 0; i < file.entries.size(); ++i) {
        const Entry& e = file.entries[i];
        if (e.kind == Entry::Kind::Key) {
            inOurs = !e.deletesKey && equalsIgnoringCase(e.keyPath, kKeyPath);
            if (e.deletesKey && deletionCoversOurKey(e.keyPath)) found = Lookup{};
            if (inOurs) {
                found.keyExists = true;
                found.insertAfter = i;
            }
        } else if (e.kind == Entry::Kind::Value && inOurs) {
            found.insertAfter = i;
            if (equalsIgnoringCase(e.name, name)) found.value = i;
        }
    }
    return found;
}

void addKey(RegFile& file) {
    if (file.entries.empty()) {
        file.entries.push_back(lineEntry(Entry::Kind::Other, kHeader));
    }
    if (!trimmed(file.entries.back().lines.back()).empty())
        file.entries.push_back(lineEntry(Entry::Kind::Other, ""));
    file.entries.push_back(lineEntry(Entry::Kind::Key, std::string("[") + kKeyPath + "]"));
    file.entries.push_back(lineEntry(Entry::Kind::Other, ""));
}

void setValue(RegFile& file, const std::string& name, const std::string& text) {
    Lookup found = lookUp(file, name);
    if (!found.keyExists) {
        addKey(file);
        found = lookUp(file, name);
    }
    if (found.value)
        file.entries[*found.value] = stringValue(name, text);
    else
        file.entries.insert(
            file.entries.begin() + static_cast<std::ptrdiff_t>(found.insertAfter) + 1,
            stringValue(name, text));
}

std::string serialized(const RegFile& file) {
    std::string out;
    for (const Entry& e : file.entries)
        for (const std::string& line : e.lines) out += line + file.eol;
    return out;
}

void appendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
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
        appendUtf8(out, cp);
    }
    return out;
}

std::string upToZero(const std::string& data) { return data.substr(0, data.find('\0')); }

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

enum class LoadStatus { Ok, Missing, Refused, Broken };

struct Loaded {
    LoadStatus status = LoadStatus::Missing;
    RegFile file;
};

Loaded loadFile(const std::string& path) {
    Loaded result;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        result.status =
            (errno == ENOENT || errno == ENOTDIR) ? LoadStatus::Missing : LoadStatus::Refused;
        return result;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ::close(fd);
            result.status = LoadStatus::Refused;
            return result;
        }
        if (n == 0) break;
        text.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    auto parsed = parseRegFile(text);
    if (!parsed) {
        result.status = LoadStatus::Broken;
        return result;
    }
    result.status = LoadStatus::Ok;
    result.file = std::move(*parsed);
    return result;
}

// An exclusive lock on a file beside the store: the store itself is replaced
// by rename, so a lock on it would be held on a file no longer in place.
class StoreLock {
public:
    explicit StoreLock(const std::string& storePath) {
        m_fd = ::open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) return;
        while (::flock(m_fd, LOCK_EX) != 0) {
            if (errno != EINTR) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
        }
    }
    ~StoreLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    int m_fd = -1;
};

std::string parentFolder(const std::string& path) {
    return std::filesystem::path(path).parent_path().string();
}

bool makeFolder(const std::string& path) {
    const std::string folder = parentFolder(path);
    if (folder.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

bool writeAll(int fd, const std::string& text) {
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Writes a temporary file beside `path`, flushes it and renames it over
// `path`, so the store is at every moment either the old file or the new one.
bool replaceFile(const std::string& path, const std::string& text) {
    struct stat old {};
    const bool hadOld = ::stat(path.c_str(), &old) == 0;
    std::string tmp;
    int fd = -1;
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
        tmp = path + ".tmp-" + std::to_string(::getpid()) + "-" + std::to_string(attempt);
        fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) return false;
    }
    if (fd < 0) return false;
    bool ok = writeAll(fd, text);
    if (ok && hadOld) ::fchmod(fd, old.st_mode & 07777);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    ok = ok && ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) {
        ::unlink(tmp.c_str());
        return false;
    }
    // Makes the rename itself survive a crash; a folder that refuses this
    // still holds the new store, so that is not reported.
    const std::string folder = parentFolder(path);
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
    return true;
}

std::string timestamp() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    ::localtime_r(&now, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &local);
    return buf;
}

// Renames an unreadable store aside under a name not yet taken; the caller
// holds the lock. Returns the new name, or none when the rename failed.
std::optional<std::string> keepAside(const std::string& path) {
    const std::string base = path + ".broken-" + timestamp();
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), candidate.c_str()) == 0) return candidate;
        return std::nullopt;
    }
    return std::nullopt;
}

Error keptAsideError(const std::string& keptAs) {
    return Error("The settings file could not be read and was kept as " + keptAs +
                 "; starting with empty settings");
}

Error getDataError(const std::string& name) {
    return Error("Failed to get data for '" + name + "'");
}
Error setDataError(const std::string& name) {
    return Error("Failed to set data for '" + name + "'");
}
Error createKeyError() { return Error("Failed to create key "); }

}  // namespace

RegFileStore::RegFileStore(std::string filePath) : m_filePath(std::move(filePath)) {}

void RegFileStore::open() {
    if (m_filePath.empty()) return;
    try {
        // The common case, the key in place, needs neither the lock nor a write.
        const Loaded first = loadFile(m_filePath);
        if (first.status != LoadStatus::Ok && first.status != LoadStatus::Missing) return;
        if (first.status == LoadStatus::Ok && lookUp(first.file, "").keyExists) return;
        if (!makeFolder(m_filePath)) return;
        const StoreLock lock(m_filePath);
        if (!lock.held()) return;
        Loaded now = loadFile(m_filePath);
        if (now.status != LoadStatus::Ok && now.status != LoadStatus::Missing) return;
        if (now.status == LoadStatus::Ok && lookUp(now.file, "").keyExists) return;
        addKey(now.file);
        replaceFile(m_filePath, serialized(now.file));
    } catch (...) {
        // Opening reports nothing; the reads and writes that follow do.
    }
}

std::string RegFileStore::readString(const std::string& name, const std::string& fallback) {
    if (m_filePath.empty()) return fallback;
    Loaded loaded = loadFile(m_filePath);
    if (loaded.status == LoadStatus::Broken) {
        const StoreLock lock(m_filePath);
        if (!lock.held()) throw getDataError(name);
        loaded = loadFile(m_filePath);  // another copy may have dealt with it meanwhile
        if (loaded.status == LoadStatus::Broken) {
            const auto keptAs = keepAside(m_filePath);
            if (!keptAs) throw getDataError(name);
            throw keptAsideError(*keptAs);
        }
    }
    if (loaded.status == LoadStatus::Missing) return fallback;
    if (loaded.status == LoadStatus::Refused) throw getDataError(name);

    const Lookup found = lookUp(loaded.file, name);
    if (!found.keyExists || !found.value) return fallback;
    const Entry& e = loaded.file.entries[*found.value];
    if (e.deletesValue) return fallback;
    if (e.type == kTypeSz || e.type == kTypeExpandSz) return stringData(e);
    if (e.data.empty()) return std::string();
    throw Error("Invalid data type for '" + name + "'");
}

void RegFileStore::writeString(const std::string& name, const std::string& text) {
    if (m_filePath.empty() || !makeFolder(m_filePath)) throw createKeyError();
    const StoreLock lock(m_filePath);
    if (!lock.held()) throw setDataError(name);
    Loaded loaded = loadFile(m_filePath);
    if (loaded.status == LoadStatus::Refused) throw createKeyError();
    if (loaded.status == LoadStatus::Broken) {
        const auto keptAs = keepAside(m_filePath);
        if (!keptAs) throw createKeyError();
        throw keptAsideError(*keptAs);
    }
    setValue(loaded.file, name, text);
    if (!replaceFile(m_filePath, serialized(loaded.file))) throw setDataError(name);
}

void RegFileStore::close() {}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    if (home != nullptr && *home != '\0') return home;
    if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
        return pw->pw_dir;
    return std::string();
}

std::string defaultStorePath() {
    std::string base;
    const char* xdg = std::getenv("XDG_CONFIG_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return std::string();
        base = home + "/.config";
    }
    return base + "/Carrowick/registry.reg";
}

std::unique_ptr<SettingsStore> makeSettingsStore() {
    return std::make_unique<RegFileStore>(defaultStorePath());
}

std::string startFolder() {
    std::string folder = homeFolder();
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace carrowick
