// SPDX-License-Identifier: GPL-3.0-or-later
// The Windows form of the atomic file: the C runtime's descriptors over
// CreateFileW handles for the writes, MoveFileExW for the replace. Paths are
// UTF-8, handed to the wide calls.

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cerrno>
#include <cstdint>

#include "base/atomicfile.h"
#include "base/paths.h"
#include "base/widetext.h"

namespace carrowick {

namespace {

int errnoOf(DWORD error) {
    switch (error) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_INVALID_DRIVE:
            return ENOENT;
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
        case ERROR_WRITE_PROTECT:
            return EACCES;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EEXIST;
        case ERROR_DISK_FULL:
        case ERROR_HANDLE_DISK_FULL:
            return ENOSPC;
        case ERROR_NOT_SAME_DEVICE:
            return EXDEV;
        default:
            return EIO;
    }
}

// A new file opened for writing, with the right to mark it for deletion.
int openNew(const std::string& path) {
    const HANDLE h = CreateFileW(fileCallPath(path).c_str(), GENERIC_WRITE | DELETE,
                                 FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                 FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        errno = errnoOf(GetLastError());
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<std::intptr_t>(h), _O_WRONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        errno = EMFILE;
    }
    return fd;
}

// Sets or clears the mark that has the system remove the file when its last
// handle closes.
bool markForDeletion(int fd, bool remove) {
    FILE_DISPOSITION_INFO disposition{};
    disposition.DeleteFile = remove ? TRUE : FALSE;
    return SetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)),
                                      FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

// Six characters for a temporary name, different on every call in the process
// and unlikely to meet another process's.
std::string uniqueSuffix() {
    static unsigned long long counter = 0;
    unsigned long long x = (static_cast<unsigned long long>(GetCurrentProcessId()) << 32) ^
                           GetTickCount64() ^ (++counter * 0x9E3779B97F4A7C15ull);
    static const char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::string out;
    for (int i = 0; i < 6; ++i) {
        x ^= x >> 33;
        x *= 0xFF51AFD7ED558CCDull;
        x ^= x >> 29;
        out.push_back(kLetters[x % 36]);
    }
    return out;
}

}  // namespace

bool writeAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const unsigned int chunk = size > (1u << 30) ? (1u << 30) : static_cast<unsigned int>(size);
        const int n = _write(fd, p, chunk);
        if (n < 0) return false;
        if (n == 0) {
            errno = ENOSPC;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::create(const std::string& target, const std::string& tempPath) {
    discard();
    const int fd = openNew(tempPath);
    if (fd < 0) return false;
    m_target = target;
    m_tempPath = tempPath;
    m_fd = fd;
    return true;
}

bool AtomicFile::createUnique(const std::string& target, const std::string& tempPrefix) {
    discard();
    const std::string base = folderPart(target) + tempPrefix;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::string name = base + uniqueSuffix();
        const int fd = openNew(name);
        if (fd >= 0) {
            m_target = target;
            m_tempPath = name;
            m_fd = fd;
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

// Windows has no unnamed files; the nearest is a named one marked for deletion:
// the system removes it when its last handle closes, also when the process is
// killed, until commit() takes the mark away again.
bool AtomicFile::createUnnamed(const std::string& target, const std::string& tempPath) {
    if (!create(target, tempPath)) return false;
    m_unnamed = markForDeletion(m_fd, true);
    return true;
}

bool AtomicFile::createUnnamedUnique(const std::string& target, const std::string& tempPrefix) {
    if (!createUnique(target, tempPrefix)) return false;
    m_unnamed = markForDeletion(m_fd, true);
    return true;
}

// New files take the folder's inherited permissions; there is no mode to copy.
void AtomicFile::adoptMode() {}

bool AtomicFile::writeAt(std::int64_t offset, const void* data, std::size_t size) {
    // Like pwrite: the position for later writes stays where it was.
    const long long here = _telli64(m_fd);
    if (here < 0 || _lseeki64(m_fd, offset, SEEK_SET) < 0) return false;
    const bool ok = writeAll(m_fd, data, size);
    const int err = errno;
    if (_lseeki64(m_fd, here, SEEK_SET) < 0) return false;
    errno = err;
    return ok;
}

AtomicFile::Commit AtomicFile::commit() {
    bool ok = !m_durable || _commit(m_fd) == 0;
    int err = ok ? 0 : errno;
    if (ok && m_unnamed && !markForDeletion(m_fd, false)) {
        ok = false;
        err = errnoOf(GetLastError());
    }
    // A file still marked goes with its handle.
    const bool goesWithHandle = !ok && m_unnamed;
    m_unnamed = false;
    if (_close(m_fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    m_fd = -1;
    const std::wstring temp = fileCallPath(m_tempPath);
    if (!ok) {
        if (!goesWithHandle) _wunlink(temp.c_str());
        errno = err;
        return Commit::WriteFailed;
    }
    // Replaces the target in one step, and returns only once the move is on disk.
    if (!MoveFileExW(temp.c_str(), fileCallPath(m_target).c_str(),
                     MOVEFILE_REPLACE_EXISTING | (m_durable ? MOVEFILE_WRITE_THROUGH : 0))) {
        err = errnoOf(GetLastError());
        _wunlink(temp.c_str());
        errno = err;
        return Commit::RenameFailed;
    }
    return Commit::Done;
}

void AtomicFile::discard() {
    if (m_fd < 0) return;
    const int err = errno;
    _close(m_fd);
    m_fd = -1;
    // A file marked for deletion went with its handle.
    if (!m_unnamed) _wunlink(fileCallPath(m_tempPath).c_str());
    m_unnamed = false;
    errno = err;
}

}  // namespace carrowick
