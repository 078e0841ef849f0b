// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <string>

#include "base/atomicfile.h"
#include "base/paths.h"

namespace carrowick {

namespace {

// Makes a rename in `folder` survive a power cut. A folder that refuses this
// still holds the new file, so that is not reported.
void syncFolder(const std::string& folder) {
    const int dirFd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd >= 0) {
        ::fsync(dirFd);
        ::close(dirFd);
    }
}

// The path by which an unnamed file open as `fd` can be linked into a folder
// without privileges (linkat with AT_EMPTY_PATH needs CAP_DAC_READ_SEARCH).
std::string procPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// The errors with which the kernel or the file system refuses O_TMPFILE
// itself, as opposed to the folder being missing or read-only.
bool refusesUnnamed(int err) { return err == EOPNOTSUPP || err == EISDIR || err == EINVAL; }

// Six random letters and digits for a temporary name.
std::string randomSuffix() {
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[6] = {};
    if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
        const unsigned long x = static_cast<unsigned long>(::getpid()) * 2654435761ul ^
                                static_cast<unsigned long>(::time(nullptr));
        for (std::size_t i = 0; i < sizeof bytes; ++i)
            bytes[i] = static_cast<unsigned char>(x >> (4 * i));
    }
    std::string out;
    for (unsigned char b : bytes) out.push_back(kLetters[b % 36]);
    return out;
}

constexpr int kNameAttempts = 100;

}  // namespace

namespace {

// Writes `size` bytes through `writeSome` (a write(2) or pwrite(2) at an
// offset), going on after interruptions and short writes.
template <typename WriteSome>
bool writeLoop(const void* data, std::size_t size, WriteSome writeSome) {
    const char* p = static_cast<const char*>(data);
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = writeSome(p + done, size - done, done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) {
            errno = EIO;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    return writeLoop(data, size,
                     [fd](const char* p, std::size_t n, std::size_t) { return ::write(fd, p, n); });
}

bool AtomicFile::create(const std::string& target, const std::string& tempPath) {
    discard();
    const int fd = ::open(tempPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    m_target = target;
    m_tempPath = tempPath;
    m_fd = fd;
    adoptMode();
    return true;
}

bool AtomicFile::createUnique(const std::string& target, const std::string& tempPrefix) {
    discard();
    // Not mkstemp: its file is made 0600, and the new file should get the
    // usual mode from the system, as create() gives it.
    for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
        const std::string name = folderPart(target) + tempPrefix + randomSuffix();
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0 && errno == EEXIST) continue;
        if (fd < 0) return false;
        // Held while the file is open, so that a sweep for files that killed
        // writers left can tell one in use.
        ::flock(fd, LOCK_EX);
        m_target = target;
        m_tempPath = name;
        m_fd = fd;
        adoptMode();
        return true;
    }
    errno = EEXIST;
    return false;
}

bool AtomicFile::openUnnamed(const std::string& target) {
    const std::string folder = folderPart(target);
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
    if (fd < 0) return false;
    // Without /proc the file could never be given its name.
    if (::access(procPath(fd).c_str(), F_OK) != 0) {
        ::close(fd);
        errno = EOPNOTSUPP;
        return false;
    }
    m_target = target;
    m_tempPath.clear();
    m_fd = fd;
    m_unnamed = true;
    adoptMode();
    return true;
}

bool AtomicFile::createUnnamed(const std::string& target, const std::string& tempPath) {
    discard();
    m_tempPrefix.clear();
    if (openUnnamed(target)) {
        m_tempPath = tempPath;  // kept for the link in commit(); nothing has that name now
        return true;
    }
    return refusesUnnamed(errno) && create(target, tempPath);
}

bool AtomicFile::createUnnamedUnique(const std::string& target, const std::string& tempPrefix) {
    discard();
    if (openUnnamed(target)) {
        m_tempPrefix = tempPrefix;
        return true;
    }
    return refusesUnnamed(errno) && createUnique(target, tempPrefix);
}

// Links the unnamed file in: straight under the target's name when there is
// none yet, otherwise under a temporary name renamed over the target, as
// linkat never replaces a file.
AtomicFile::Commit AtomicFile::commitUnnamed() {
    const std::string source = procPath(m_fd);
    const auto finish = [this](Commit result, int err) {
        ::close(m_fd);
        m_fd = -1;
        m_unnamed = false;
        errno = err;
        return result;
    };
    if (m_durable && ::fsync(m_fd) != 0) return finish(Commit::WriteFailed, errno);
    if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, m_target.c_str(), AT_SYMLINK_FOLLOW) == 0) {
        finish(Commit::Done, 0);
        if (m_durable) syncFolder(folderPart(m_target));
        return Commit::Done;
    }
    if (errno != EEXIST) return finish(Commit::RenameFailed, errno);

    const bool fixedName = m_tempPrefix.empty();
    std::string name;
    for (int attempt = 0;; ++attempt) {
        name = fixedName ? m_tempPath : folderPart(m_target) + m_tempPrefix + randomSuffix();
        if (::linkat(AT_FDCWD, source.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            break;
        }
        if (errno != EEXIST || attempt == kNameAttempts) return finish(Commit::RenameFailed, errno);
        // A fixed name is the caller's own (under its lock): what is there was left by a kill.
        if (fixedName) ::unlink(name.c_str());
    }
    m_tempPath = name;
    finish(Commit::Done, 0);
    if (::rename(name.c_str(), m_target.c_str()) != 0) {
        const int err = errno;
        ::unlink(name.c_str());
        errno = err;
        return Commit::RenameFailed;
    }
    if (m_durable) syncFolder(folderPart(m_target));
    return Commit::Done;
}

// The new file was made with 0666, so the system gave it the usual mode (less
// the umask, or the folder's default access list). The mode of the file it
// replaces is kept only when that is a file of this user's: another user's
// 0777 would let anyone write the new file, and a link is replaced, not its
// target. Set-user-ID, set-group-ID and sticky are never kept.
void AtomicFile::adoptMode() {
    struct stat old {};
    if (::lstat(m_target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && old.st_uid == ::geteuid())
        ::fchmod(m_fd, old.st_mode & 0777);
}

bool AtomicFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
    return writeLoop(data, size, [this, offset](const char* p, std::size_t n, std::size_t done) {
        return ::pwrite(m_fd, p, n, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

AtomicFile::Commit AtomicFile::commit() {
    if (m_unnamed) return commitUnnamed();
    bool ok = !m_durable || ::fsync(m_fd) == 0;
    int err = ok ? 0 : errno;
    if (::close(m_fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    m_fd = -1;
    if (!ok) {
        ::unlink(m_tempPath.c_str());
        errno = err;
        return Commit::WriteFailed;
    }
    if (::rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
        err = errno;
        ::unlink(m_tempPath.c_str());
        errno = err;
        return Commit::RenameFailed;
    }
    if (m_durable) syncFolder(folderPart(m_target));
    return Commit::Done;
}

void AtomicFile::discard() {
    if (m_fd < 0) return;
    const int err = errno;
    ::close(m_fd);
    m_fd = -1;
    // An unnamed file goes with its last descriptor.
    if (!m_unnamed) ::unlink(m_tempPath.c_str());
    m_unnamed = false;
    errno = err;
}

}  // namespace carrowick
