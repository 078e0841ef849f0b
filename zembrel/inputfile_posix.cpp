// SPDX-License-Identifier: GPL-3.0-or-later
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/regularfile.h"
#include "zembrel/inputfile.h"

namespace carrowick::zembrel {

namespace {

// Opens, identifies and reads the input through POSIX calls. The constructor takes over the
// descriptor from openRegularFile() with its size and identity, readSome() reads through it, and
// close() gives it back.
int fdOf(std::uintptr_t handle) { return static_cast<int>(handle); }

FileIdentity identityFrom(const struct stat& st) {
    return FileIdentity{static_cast<std::uint64_t>(st.st_dev),
                        static_cast<std::uint64_t>(st.st_ino)};
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    struct stat st {};
    // stat() follows symbolic links, so a link and its target get one identity. Any failure gives
    // none, not just a missing file.
    if (stat(path.c_str(), &st) != 0) return std::nullopt;
    return identityFrom(st);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

InputFile::InputFile(const std::string& path) : m_handle(0) {
    const RegularFile file = openRegularFile(path);
    if (file.notRegular) throw Error(path + ": not a regular file");
    if (file.fd < 0) throw Error(path + ": cannot open: " + std::strerror(file.error));
    m_handle = static_cast<std::uintptr_t>(file.fd);
    m_open = true;
    m_size = file.size;
    m_identity = FileIdentity{file.device, file.inode};
}

void InputFile::close() {
    // m_open keeps the destructor, running after an explicit close(), from closing a descriptor
    // number that may since belong to another file.
    if (m_open) ::close(fdOf(m_handle));
    m_open = false;
}

std::size_t InputFile::readSome(std::uint64_t offset, unsigned char* buffer, std::size_t size,
                                int& error) const {
    for (;;) {
        const ssize_t n = pread(fdOf(m_handle), buffer, size, static_cast<off_t>(offset));
        if (n >= 0) return static_cast<std::size_t>(n);
        // EINTR means a signal came before any data, so the same read is tried again.
        if (errno != EINTR) {
            error = errno;
            return 0;
        }
    }
}

}  // namespace carrowick::zembrel
