#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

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

AtomicFile::~AtomicFile() { discard(); }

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
    const std::string pattern = folderPart(target) + tempPrefix + "XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    const int fd = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    m_target = target;
    m_tempPath = name.data();
    m_fd = fd;
    adoptMode();
    return true;
}

void AtomicFile::adoptMode() {
    struct stat old {};
    if (::stat(m_target.c_str(), &old) == 0) {
        ::fchmod(m_fd, old.st_mode & 07777);
        return;
    }
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(m_fd, 0666 & ~mask);
}

bool AtomicFile::write(const void* data, std::size_t size) { return writeAll(m_fd, data, size); }

bool AtomicFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
    return writeLoop(data, size, [this, offset](const char* p, std::size_t n, std::size_t done) {
        return ::pwrite(m_fd, p, n, static_cast<off_t>(offset + static_cast<std::int64_t>(done)));
    });
}

AtomicFile::Commit AtomicFile::commit() {
    bool ok = ::fsync(m_fd) == 0;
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
    syncFolder(folderPart(m_target));
    return Commit::Done;
}

void AtomicFile::discard() {
    if (m_fd < 0) return;
    const int err = errno;
    ::close(m_fd);
    m_fd = -1;
    ::unlink(m_tempPath.c_str());
    errno = err;
}

bool replaceFileAtomically(const std::string& path, const std::string& tempPath,
                           std::string_view bytes) {
    AtomicFile file;
    if (!file.create(path, tempPath)) return false;
    if (!file.write(bytes.data(), bytes.size())) return false;
    return file.commit() == AtomicFile::Commit::Done;
}

}  // namespace carrowick
