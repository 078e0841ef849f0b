// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <cerrno>

#include "base/error.h"
#include "base/widetext.h"
#include "zembrel/inputfile.h"

namespace carrowick::zembrel {

namespace {

HANDLE handleOf(std::uintptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

// Opens `path` with no access to the data: enough to ask what it is, also for
// a folder, and it takes no lock another program would notice.
HANDLE openForQuery(const std::string& path) {
    return CreateFileW(fileCallPath(path).c_str(), 0,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

FileIdentity identityFrom(const BY_HANDLE_FILE_INFORMATION& info) {
    return FileIdentity{
        info.dwVolumeSerialNumber,
        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identityOf(const std::string& path) {
    const HANDLE h = openForQuery(path);
    if (h == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool ok = GetFileInformationByHandle(h, &info) != 0;
    CloseHandle(h);
    if (!ok) return std::nullopt;
    return identityFrom(info);
}

bool isFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(fileCallPath(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

InputFile::InputFile(const std::string& path) : m_handle(0) {
    if (isFolder(path)) throw Error(path + ": not a regular file");
    const HANDLE h = CreateFileW(fileCallPath(path).c_str(), GENERIC_READ,
                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        throw Error(path + ": cannot open: " + systemText(GetLastError()));
    }
    // A pipe, a console or a device named .wav would block the reads for ever.
    BY_HANDLE_FILE_INFORMATION info{};
    LARGE_INTEGER size{};
    if (GetFileType(h) != FILE_TYPE_DISK || !GetFileInformationByHandle(h, &info) ||
        (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 || !GetFileSizeEx(h, &size)) {
        CloseHandle(h);
        throw Error(path + ": not a regular file");
    }
    m_handle = reinterpret_cast<std::uintptr_t>(h);
    m_open = true;
    m_size = static_cast<std::uint64_t>(size.QuadPart);
    m_identity = identityFrom(info);
}

void InputFile::close() {
    if (m_open) CloseHandle(handleOf(m_handle));
    m_open = false;
}

std::size_t InputFile::readSome(std::uint64_t offset, unsigned char* buffer, std::size_t size,
                                int& error) const {
    // The offset goes with each read, so no file position is shared.
    OVERLAPPED where{};
    where.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    where.OffsetHigh = static_cast<DWORD>(offset >> 32);
    const DWORD chunk = size > (1u << 30) ? (1u << 30) : static_cast<DWORD>(size);
    DWORD n = 0;
    if (!ReadFile(handleOf(m_handle), buffer, chunk, &n, &where)) {
        if (GetLastError() != ERROR_HANDLE_EOF) error = EIO;
        return 0;
    }
    return n;
}

}  // namespace carrowick::zembrel
