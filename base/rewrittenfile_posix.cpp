// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/atomicfile.h"
#include "base/paths.h"
#include "base/rewrittenfile.h"

namespace carrowick {

namespace {

// Whether `path` names the regular file open as `fd`, and nothing else does.
bool namesOnly(const std::string& path, int fd) {
    struct stat named {};
    struct stat kept {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &kept) == 0 &&
           S_ISREG(named.st_mode) && named.st_dev == kept.st_dev && named.st_ino == kept.st_ino &&
           kept.st_nlink == 1;
}

// Writes the new content over the old and then cuts what is left of the old,
// only when it was longer: a truncation to nothing first would make the file
// system free and find its block again for every write.
bool rewrite(int fd, std::string_view bytes) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return false;
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    const auto size = static_cast<off_t>(bytes.size());
    return st.st_size <= size || ::ftruncate(fd, size) == 0;
}

}  // namespace

RewrittenFile::RewrittenFile(std::string path) : m_path(std::move(path)) {}

RewrittenFile::~RewrittenFile() {
    if (m_fd >= 0) ::close(m_fd);
}

bool RewrittenFile::write(std::string_view bytes) {
    if (m_fd >= 0 && namesOnly(m_path, m_fd) && rewrite(m_fd, bytes)) return true;
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    AtomicFile file;
    // A record of the line, never read back: it need not wait for the disk.
    file.setDurable(false);
    if (!file.createUnnamedUnique(m_path, "." + namePart(m_path) + "-") ||
        !file.write(bytes.data(), bytes.size()))
        return false;
    // The very file put in place, kept for the next write; without a copy of
    // its descriptor the next one makes a new file again.
    const int kept = ::fcntl(file.descriptor(), F_DUPFD_CLOEXEC, 3);
    if (file.commit() != AtomicFile::Commit::Done) {
        const int err = errno;
        if (kept >= 0) ::close(kept);
        errno = err;
        return false;
    }
    m_fd = kept;
    return true;
}

}  // namespace carrowick
