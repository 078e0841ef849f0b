// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/regfilestore.h"

#include <fcntl.h>
#include <pthread.h>
#include <pwd.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomicfile.h"
#include "base/error.h"
#include "base/oneline.h"
#include "base/paths.h"
#include "settings/regedit4.h"
#include "settings/storeerrors.h"

namespace carrowick {

namespace {

using namespace regedit4;
using namespace storeerrors;

std::string systemReason(int err) { return std::strerror(err); }

enum class LoadStatus { Ok, Missing, Refused, Broken };

struct Loaded {
    LoadStatus status = LoadStatus::Missing;
    RegFile file;
    std::string why;          // why it was Refused
    bool tooLarge = false;    // Broken by its size alone
    struct stat identity {};  // the file read, for the reads after it
};

// What kind of file stands where the store should, for a refusal.
std::string notAFileReason(mode_t mode) {
    const char* kind = S_ISFIFO(mode)   ? "a FIFO"
                       : S_ISCHR(mode)  ? "a device"
                       : S_ISBLK(mode)  ? "a device"
                       : S_ISDIR(mode)  ? "a folder"
                       : S_ISSOCK(mode) ? "a socket"
                                        : "something other than a file";
    return std::string("it is ") + kind + ", not a regular file, and is left as it is";
}

Loaded loadFile(const std::string& path) {
    Loaded result;
    // Not waiting: a FIFO in the store's place would hold the start for ever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        result.why = systemReason(errno);
        result.status =
            (errno == ENOENT || errno == ENOTDIR) ? LoadStatus::Missing : LoadStatus::Refused;
        return result;
    }
    if (::fstat(fd, &result.identity) != 0 || !S_ISREG(result.identity.st_mode)) {
        result.why = notAFileReason(result.identity.st_mode);
        ::close(fd);
        result.status = LoadStatus::Refused;
        return result;
    }
    // No store grows that large: a damaged file is not read into memory whole.
    if (static_cast<std::uint64_t>(result.identity.st_size) > kStoreReadLimit) {
        ::close(fd);
        result.status = LoadStatus::Broken;
        result.tooLarge = true;
        return result;
    }
    std::string text;
    char buf[8192];
    for (;;) {
        if (text.size() > kStoreReadLimit) {
            // It grew as it was read.
            ::close(fd);
            result.status = LoadStatus::Broken;
            result.tooLarge = true;
            return result;
        }
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            result.why = systemReason(errno);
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

// The whole lock file, as one write lock.
struct flock wholeFile() {
    struct flock whole {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return whole;
}

// What the helper thread of a waiting StoreLock shares with it. The helper
// holds a descriptor of its own on the lock file's open file, so the lock it
// gets belongs to the store's descriptor too, and is let go when the last of
// the two is closed.
struct LockWait {
    std::mutex mutex;
    std::condition_variable done;
    int fd = -1;
    bool finished = false;
    int error = 0;
};

// Blocks in the kernel's queue for the lock, so it is had the moment the
// holder lets go. Runs with every signal blocked, so no handler of the
// program runs here. When the store has given up waiting by then, its own
// descriptor is gone, and closing this one lets the lock go at once.
void waitForLock(const std::shared_ptr<LockWait>& wait) {
    struct flock whole = wholeFile();
    int error = 0;
    while (::fcntl(wait->fd, F_OFD_SETLKW, &whole) != 0) {
        if (errno != EINTR) {
            error = errno;
            break;
        }
    }
    ::close(wait->fd);
    const std::lock_guard<std::mutex> lock(wait->mutex);
    wait->error = error;
    wait->finished = true;
    wait->done.notify_all();
}

std::string waitText(std::chrono::milliseconds wait) {
    const auto ms = wait.count();
    if (ms % 1000 == 0) return std::to_string(ms / 1000) + " s";
    return std::to_string(ms) + " ms";
}

// An exclusive lock on a file beside the store: the store itself is replaced
// by rename, so a lock on it would be held on a file no longer in place. The
// lock belongs to the open file (an OFD lock), so two stores in one process
// exclude each other as two processes do, and closing lets go.
//
// A waiter sleeps in the kernel's queue, in a helper thread, and this one
// waits for that thread for at most `wait`: a copy that holds the lock and
// does not let go (stopped in a debugger, or by the shell) then makes the
// lock count as not had, and the helper, left behind, lets the lock go as
// soon as it has it. No signal of ours is involved.
class StoreLock {
public:
    StoreLock(const std::string& storePath, std::chrono::milliseconds wait)
        : m_path(storePath + ".lock") {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (m_fd < 0) {
            m_failure = place(m_path, systemReason(errno));
            return;
        }
        struct flock whole = wholeFile();
        if (::fcntl(m_fd, F_OFD_SETLK, &whole) == 0) return;
        if (errno != EAGAIN && errno != EACCES && errno != EINTR) {
            giveUp(place(m_path, systemReason(errno)));
            return;
        }
        const int err = wait.count() > 0 ? waitInQueue(wait) : ETIMEDOUT;
        if (err == ETIMEDOUT)
            giveUp(place(
                m_path, "another copy of Carrowick held the lock for more than " + waitText(wait)));
        else if (err != 0)
            giveUp(place(m_path, systemReason(err)));
    }
    ~StoreLock() {
        if (m_fd >= 0) ::close(m_fd);  // closing releases the lock
    }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;
    bool held() const { return m_fd >= 0; }
    // Why the lock was not had: the lock file and the reason.
    const std::string& failure() const { return m_failure; }

private:
    // 0 once the lock is held, ETIMEDOUT when the wait ran out, else why not.
    int waitInQueue(std::chrono::milliseconds wait) {
        auto shared = std::make_shared<LockWait>();
        shared->fd = ::fcntl(m_fd, F_DUPFD_CLOEXEC, 0);
        if (shared->fd < 0) return errno;
        sigset_t all;
        sigset_t old;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &old);
        try {
            std::thread(waitForLock, shared).detach();
        } catch (const std::system_error& e) {
            pthread_sigmask(SIG_SETMASK, &old, nullptr);
            ::close(shared->fd);
            return e.code().value();
        }
        pthread_sigmask(SIG_SETMASK, &old, nullptr);

        std::unique_lock<std::mutex> lock(shared->mutex);
        // The lock may come just as the wait runs out: then it is had.
        if (!shared->done.wait_for(lock, wait, [&] { return shared->finished; })) {
            // The helper waits on; it lets the lock go the moment it gets it,
            // as this descriptor is closed by then.
            return ETIMEDOUT;
        }
        return shared->error;
    }

    void giveUp(std::string why) {
        ::close(m_fd);
        m_fd = -1;
        m_failure = std::move(why);
    }

    std::string m_path;
    int m_fd = -1;
    std::string m_failure;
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
bool refusesWrites(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return false;  // missing: a new file is made
    return (st.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0;
}

constexpr const char* kReadOnly = "the file is read-only";

// Makes the store's folder; empty when it is there, else "folder: why".
std::string makeFolder(const std::string& path) {
    const std::string folder = folderPart(path);
    if (folder.empty()) return std::string();
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    std::error_code unused;
    if (std::filesystem::is_directory(folder, unused)) return std::string();
    // A file where the folder (or one above it) should be.
    if (!ec || ec == std::errc::file_exists || ec == std::errc::not_a_directory)
        return place(folder, systemReason(ENOTDIR));
    return place(folder, ec.message());
}

// Replaces the store with `text` through a new file beside it, unnamed where
// the file system allows, so the store is at every moment either the old file
// or the new one. The caller holds the lock, so one fixed temporary name
// serves where a name is needed: what is found under it was left by a write
// that was killed, and goes. Empty when done, else what failed and why.
std::string replaceFile(const std::string& target, const std::string& text) {
    const std::string tmp = target + ".tmp";
    ::unlink(tmp.c_str());
    AtomicFile file;
    if (!file.createUnnamed(target, tmp)) {
        const int err = errno;
        // The unnamed file is made in the folder; a file by name under the temporary name.
        return place(err == EEXIST || err == EISDIR ? tmp : folderPart(target), systemReason(err));
    }
    if (!file.write(text.data(), text.size())) return place(target, systemReason(errno));
    const AtomicFile::Commit done = file.commit();
    if (done == AtomicFile::Commit::Done) return std::string();
    const int err = errno;
    // A name taken by something that cannot be removed is the temporary one.
    return place(done == AtomicFile::Commit::RenameFailed && err == EEXIST ? tmp : target,
                 systemReason(err));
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
// holds the lock. Returns the new name, or none when the rename failed, with
// errno telling why.
std::optional<std::string> keepAside(const std::string& path) {
    const std::string base = path + ".broken-" + timestamp();
    for (int n = 1; n < 1000; ++n) {
        const std::string candidate = n == 1 ? base : base + "-" + std::to_string(n);
        struct stat st {};
        if (::lstat(candidate.c_str(), &st) == 0) continue;
        if (::rename(path.c_str(), candidate.c_str()) == 0) return candidate;
        return std::nullopt;
    }
    errno = EEXIST;
    return std::nullopt;
}

// Why a file that is no registry file stays where it is.
std::string notMovedReason(bool readOnly) {
    return std::string("it is not a registry file, and ") +
           (readOnly ? "it is read-only, so it is left as it is"
                     : "it could not be renamed aside: " + systemReason(errno));
}

Error keptAsideError(const std::string& keptAs, bool tooLarge) {
    if (tooLarge)
        return Error("The settings file is larger than " + std::to_string(kStoreReadLimit >> 20) +
                     " MiB, far more than settings take, and was kept as " + keptAs +
                     "; starting with empty settings");
    return Error("The settings file could not be read and was kept as " + keptAs +
                 "; starting with empty settings");
}

// How much of a skipped line the notice quotes.
constexpr std::size_t kQuotedLineLength = 80;

// The first bytes of `line`, cut before a UTF-8 continuation byte so that no
// character is split.
std::string quotedLine(const std::string& line) {
    // A NUL or another control character is shown as its picture: the box
    // would end the quote at a NUL.
    if (line.size() <= kQuotedLineLength) return oneLine(line);
    std::size_t cut = kQuotedLineLength;
    while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
    return oneLine(line.substr(0, cut)) + "...";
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

}  // namespace

struct RegFileStore::Parsed {
    Loaded loaded;
};

namespace {

// Whether `now` is the very file `then` was: a write by anyone renames a new
// file into place, and a change in place moves its times.
bool sameFile(const struct stat& then, const struct stat& now) {
    return then.st_dev == now.st_dev && then.st_ino == now.st_ino && then.st_size == now.st_size &&
           then.st_mtim.tv_sec == now.st_mtim.tv_sec &&
           then.st_mtim.tv_nsec == now.st_mtim.tv_nsec &&
           then.st_ctim.tv_sec == now.st_ctim.tv_sec && then.st_ctim.tv_nsec == now.st_ctim.tv_nsec;
}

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
        if (!makeFolder(m_filePath).empty()) return;
        const std::string target = storeTarget(m_filePath);
        // Not waited for: a copy that holds the lock is writing, and every write
        // adds the key, so a write after this open waits once, not twice.
        const StoreLock lock(target, std::chrono::milliseconds(0));
        if (!lock.held() || refusesWrites(target)) return;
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
    struct stat now {};
    Loaded loaded;
    if (m_parsed && ::stat(m_filePath.c_str(), &now) == 0 && S_ISREG(now.st_mode) &&
        sameFile(m_parsed->loaded.identity, now)) {
        loaded = m_parsed->loaded;
    } else {
        loaded = loadFile(m_filePath);
        m_parsed.reset();
        if (loaded.status == LoadStatus::Ok) m_parsed = std::make_shared<Parsed>(Parsed{loaded});
    }
    if (loaded.status == LoadStatus::Broken) {
        const std::string target = storeTarget(m_filePath);
        const StoreLock lock(target, m_lockWait);
        if (!lock.held()) throw failedToGet(name, std::string(), lock.failure());
        loaded = loadFile(target);  // another copy may have dealt with it meanwhile
        if (loaded.status == LoadStatus::Broken) {
            // A read-only store is not ours to move.
            const bool readOnly = refusesWrites(target);
            const auto keptAs = readOnly ? std::nullopt : keepAside(target);
            if (!keptAs) throw failedToGet(name, target, notMovedReason(readOnly));
            throw keptAsideError(*keptAs, loaded.tooLarge);
        }
    }
    if (loaded.status == LoadStatus::Missing) return fallback;
    if (loaded.status == LoadStatus::Refused) throw failedToGet(name, m_filePath, loaded.why);
    m_notice = skippedLinesNotice(m_filePath, loaded.file);

    const Lookup found = lookUp(loaded.file, kKeyPath, name);
    if (!found.keyExists || !found.value) return fallback;
    const Entry& e = loaded.file.entries[*found.value];
    if (e.deletesValue) return fallback;
    if (e.type == kTypeSz || e.type == kTypeExpandSz) return stringData(e);
    if (e.data.empty()) return std::string();
    throw invalidDataType(name);
}

void RegFileStore::writeString(const std::string& name, const std::string& text) {
    writeStrings({{name, text}});
}

void RegFileStore::writeStrings(const std::vector<std::pair<std::string, std::string>>& values) {
    if (values.empty()) return;
    const std::string& name = values.front().first;
    if (m_filePath.empty())
        throw failedToCreateKey("the settings file", "there is no home folder (HOME is not set)");
    if (const std::string failed = makeFolder(m_filePath); !failed.empty())
        throw failedToCreateKey(std::string(), failed);
    const std::string target = storeTarget(m_filePath);
    // Nothing is made beside what is no store (no lock file beside /dev/zero).
    if (struct stat st{}; ::stat(target.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        throw failedToCreateKey(m_filePath, notAFileReason(st.st_mode));
    const StoreLock lock(target, m_lockWait);
    if (!lock.held()) throw failedToSet(name, std::string(), lock.failure());
    Loaded loaded = loadFile(target);
    if (loaded.status == LoadStatus::Refused) throw failedToCreateKey(target, loaded.why);
    if (refusesWrites(target)) throw failedToSet(name, target, kReadOnly);
    if (loaded.status == LoadStatus::Broken) {
        const auto keptAs = keepAside(target);
        if (!keptAs) throw failedToCreateKey(target, notMovedReason(false));
        throw keptAsideError(*keptAs, loaded.tooLarge);
    }
    for (const auto& [valueName, text] : values) setValue(loaded.file, kKeyPath, valueName, text);
    if (const std::string failed = replaceFile(target, serialized(loaded.file)); !failed.empty())
        throw failedToSet(name, std::string(), failed);
}

bool RegFileStore::isReadOnly() {
    return !m_filePath.empty() && refusesWrites(storeTarget(m_filePath));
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
