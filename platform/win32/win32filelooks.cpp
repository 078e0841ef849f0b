// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/win32filelooks.h"

#include <windows.h>

#include <optional>

#include "base/paths.h"
#include "base/widetext.h"

namespace carrowick {

namespace {

// A symbolic link or a junction: what it names is not the entry itself.
bool isLink(DWORD attributes, DWORD reparseTag) {
    return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 &&
           (reparseTag == IO_REPARSE_TAG_SYMLINK || reparseTag == IO_REPARSE_TAG_MOUNT_POINT);
}

// The attributes of what `path` names, after following its links; nothing
// when that is not there (a dangling link).
std::optional<DWORD> followedAttributes(const std::string& path) {
    const std::wstring wide = fileCallPath(path);
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return std::nullopt;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return attributes;
    // Opened for no access, only to follow the link to its end.
    const HANDLE file =
        CreateFileW(wide.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) return std::nullopt;
    BY_HANDLE_FILE_INFORMATION info{};
    const bool known = GetFileInformationByHandle(file, &info) != 0;
    CloseHandle(file);
    if (!known) return std::nullopt;
    return info.dwFileAttributes;
}

}  // namespace

PathKind Win32FileLooks::kindOf(const std::string& path) const {
    const std::optional<DWORD> attributes = followedAttributes(path);
    if (!attributes) return PathKind::Missing;
    return (*attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? PathKind::Folder : PathKind::Other;
}

bool Win32FileLooks::regularFile(const std::string& path) const {
    const std::optional<DWORD> attributes = followedAttributes(path);
    return attributes && (*attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) == 0;
}

Result<> Win32FileLooks::readFolder(const std::string& folder, const EachEntry& each) const {
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileExW(fileCallPath(joinPath(folder, "*")).c_str(), FindExInfoBasic, &found,
                         FindExSearchNameMatch, nullptr, FIND_FIRST_EX_LARGE_FETCH);
    if (search == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        // A drive's root that holds nothing has not even "." and "..".
        if (error == ERROR_FILE_NOT_FOUND) return {};
        return Failure(systemText(error));
    }
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const EntryKind kind = isLink(found.dwFileAttributes, found.dwReserved0) ? EntryKind::Link
                               : (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                                   ? EntryKind::Folder
                                   : EntryKind::Other;
        each(toUtf8(name), kind);
    } while (FindNextFileW(search, &found) != 0);
    FindClose(search);
    return {};
}

std::shared_ptr<const FileLooks> systemFileLooks() {
    static const auto looks = std::make_shared<const Win32FileLooks>();
    return looks;
}

}  // namespace carrowick
