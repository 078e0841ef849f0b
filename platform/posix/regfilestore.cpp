#include "platform/posix/regfilestore.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomicfile.h"
#include "base/error.h"
#include "base/paths.h"
#include "settings/regedit4.h"

namespace carrowick {

namespace {

using namespace regedit4;

constexpr const char* kKeyPath = "HKEY_CURRENT_USER\\SOFTWARE\\Carrowick";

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
    auto parsed = parse(text);
    if (!parsed) {
        result.status = LoadStatus::Broken;
        return result;
    }
    result.status = LoadStatus::Ok;
    result.file = std::move(*parsed);
    return result;
}

// An exclusive lock on a file beside the store: the store itself is replaced
// by rename, so a lock on it would be held on a file no longer in place. A
// copy that holds the lock and does not let go (stopped in a debugger, or by
// the shell) is waited for only `wait`; then the lock counts as not had.
class StoreLock {
public:
    StoreLock(const std::string& storePath, std::chrono::milliseconds wait) {
        m_fd = ::open((storePath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) return;
        const auto deadline = std::chrono::steady_clock::now() + wait;
        auto pause = std::chrono::milliseconds(1);
        while (::flock(m_fd, LOCK_EX | LOCK_NB) != 0) {
            if ((errno != EWOULDBLOCK && errno != EINTR) ||
                std::chrono::steady_clock::now() >= deadline) {
                ::close(m_fd);
                m_fd = -1;
                return;
            }
            std::this_thread::sleep_for(pause);
            pause = std::min(pause * 2, kLockPollPause);
        }
    }
    ~StoreLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }

private:
    static constexpr std::chrono::milliseconds kLockPollPause{20};
    int m_fd = -1;
};

// The file a store path stands for: the end of its chain of symbolic links (a
// dotfiles manager keeps the store as one), so that a write replaces the
// target and leaves the link. A path that is no link, or is missing, stands
// for itself; a loop ends at the link where it gives up, which then fails to
// open.
std::string storeTarget(const std::string& path) {
    constexpr int kMostLinks = 40;
    std::string target = path;
    std::vector<char> buf(4096);
    for (int i = 0; i < kMostLinks; ++i) {
        const ssize_t n = ::readlink(target.c_str(), buf.data(), buf.size());
        if (n < 0 || static_cast<std::size_t>(n) >= buf.size()) return target;
        const std::string link(buf.data(), static_cast<std::size_t>(n));
        target = link.front() == '/' ? link : folderPart(target) + link;
    }
    return target;
}

// A store the user made read-only (no write bit, or none that lets this user
// write) is not replaced, though its folder would allow it. Root passes the
// permission check, so the bits are looked at too.
bool isReadOnly(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return false;  // missing: a new file is made
    return (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0;
}

bool makeFolder(const std::string& path) {
    const std::string folder = folderPart(path);
    if (folder.empty()) return true;
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    return std::filesystem::is_directory(folder, ec);
}

// Replaces the store with `text` through a new file beside it, unnamed where
// the file system allows, so the store is at every moment either the old file
// or the new one. The caller holds the lock, so one fixed temporary name
// serves where a name is needed: what is found under it was left by a write
// that was killed, and goes.
bool replaceFile(const std::string& target, const std::string& text) {
    const std::string tmp = target + ".tmp";
    ::unlink(tmp.c_str());
    AtomicFile file;
    if (!file.createUnnamed(target, tmp)) return false;
    return file.write(text.data(), text.size()) && file.commit() == AtomicFile::Commit::Done;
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

// How much of a skipped line the notice quotes.
constexpr std::size_t kQuotedLineLength = 80;

// The first bytes of `line`, cut before a UTF-8 continuation byte so that no
// character is split.
std::string quotedLine(const std::string& line) {
    if (line.size() <= kQuotedLineLength) return line;
    std::size_t cut = kQuotedLineLength;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return line.substr(0, cut) + "...";
}

// How many skipped lines the notice names by number.
constexpr std::size_t kNamedLines = 5;

// What the user is told of the lines a read skipped; empty when none.
std::string skippedLinesNotice(const std::string& path, const RegFile& file) {
    std::vector<const Entry*> skipped;
    for (const Entry& e : file.entries)
        if (e.kind == Entry::Kind::Unreadable) skipped.push_back(&e);
    if (skipped.empty()) return std::string();
    const std::string first = std::to_string(skipped.front()->lineNumber);
    const std::string quote = "\"" + quotedLine(skipped.front()->lines.front()) + "\"";
    if (skipped.size() == 1)
        return "Line " + first + " of the settings file " + path +
               " could not be read and was skipped; it is kept as it stands: " + quote;
    // "Lines 4, 7 and 9", or "Lines 4, 7, 9, 12, 15 and 3 more"
    const std::size_t named = std::min(skipped.size(), kNamedLines);
    std::string numbers = first;
    for (std::size_t i = 1; i < named; ++i)
        numbers += (i + 1 == named && named == skipped.size() ? " and " : ", ") +
                   std::to_string(skipped[i]->lineNumber);
    if (named < skipped.size())
        numbers += " and " + std::to_string(skipped.size() - named) + " more";
    return "Lines " + numbers + " of the settings file " + path +
           " could not be read and were skipped; they are kept as they stand. Line " + first +
           ": " + quote;
}

Error getDataError(const std::string& name) {
    return Error("Failed to get data for '" + name + "'");
}
Error setDataError(const std::string& name) {
    return Error("Failed to set data for '" + name + "'");
}
Error createKeyError() { return Error("Failed to create key "); }

}  // namespace

RegFileStore::RegFileStore(std::string filePath, std::chrono::milliseconds lockWait)
    : m_filePath(std::move(filePath)), m_lockWait(lockWait) {}

void RegFileStore::open() {
    if (m_filePath.empty()) return;
    try {
        // The common case, the key in place, needs neither the lock nor a write.
        const Loaded first = loadFile(m_filePath);
        if (first.status != LoadStatus::Ok && first.status != LoadStatus::Missing) return;
        if (first.status == LoadStatus::Ok && lookUp(first.file, kKeyPath, "").keyExists) return;
        if (!makeFolder(m_filePath)) return;
        const std::string target = storeTarget(m_filePath);
        const StoreLock lock(target, m_lockWait);
        if (!lock.held() || isReadOnly(target)) return;
        Loaded now = loadFile(target);
        if (now.status != LoadStatus::Ok && now.status != LoadStatus::Missing) return;
        if (now.status == LoadStatus::Ok && lookUp(now.file, kKeyPath, "").keyExists) return;
        addKey(now.file, kKeyPath);
        replaceFile(target, serialized(now.file));
    } catch (...) {
        // Opening reports nothing; the reads and writes that follow do.
    }
}

std::string RegFileStore::readString(const std::string& name, const std::string& fallback) {
    if (m_filePath.empty()) return fallback;
    Loaded loaded = loadFile(m_filePath);
    if (loaded.status == LoadStatus::Broken) {
        const std::string target = storeTarget(m_filePath);
        const StoreLock lock(target, m_lockWait);
        if (!lock.held()) throw getDataError(name);
        loaded = loadFile(target);  // another copy may have dealt with it meanwhile
        if (loaded.status == LoadStatus::Broken) {
            if (isReadOnly(target)) throw getDataError(name);  // not ours to move
            const auto keptAs = keepAside(target);
            if (!keptAs) throw getDataError(name);
            throw keptAsideError(*keptAs);
        }
    }
    if (loaded.status == LoadStatus::Missing) return fallback;
    if (loaded.status == LoadStatus::Refused) throw getDataError(name);
    m_notice = skippedLinesNotice(m_filePath, loaded.file);

    const Lookup found = lookUp(loaded.file, kKeyPath, name);
    if (!found.keyExists || !found.value) return fallback;
    const Entry& e = loaded.file.entries[*found.value];
    if (e.deletesValue) return fallback;
    if (e.type == kTypeSz || e.type == kTypeExpandSz) return stringData(e);
    if (e.data.empty()) return std::string();
    throw Error("Invalid data type for '" + name + "'");
}

void RegFileStore::writeString(const std::string& name, const std::string& text) {
    if (m_filePath.empty() || !makeFolder(m_filePath)) throw createKeyError();
    const std::string target = storeTarget(m_filePath);
    const StoreLock lock(target, m_lockWait);
    if (!lock.held()) throw setDataError(name);
    Loaded loaded = loadFile(target);
    if (loaded.status == LoadStatus::Refused) throw createKeyError();
    if (isReadOnly(target)) throw setDataError(name);
    if (loaded.status == LoadStatus::Broken) {
        const auto keptAs = keepAside(target);
        if (!keptAs) throw createKeyError();
        throw keptAsideError(*keptAs);
    }
    setValue(loaded.file, kKeyPath, name, text);
    if (!replaceFile(target, serialized(loaded.file))) throw setDataError(name);
}

void RegFileStore::close() {}

std::string RegFileStore::takeNotice() { return std::exchange(m_notice, std::string()); }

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
