// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/win32runreportfile.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "base/paths.h"
#include "base/widetext.h"
#include "platform/win32/win32batchplatform.h"

namespace carrowick {

namespace {

// Makes `folder` and the folders above it.
bool makeReportFolders(const std::string& folder) {
    const std::wstring wide = toWide(folder);
    for (std::size_t pos = 0; pos <= wide.size(); ++pos) {
        if (pos < wide.size() && wide[pos] != L'\\' && wide[pos] != L'/') continue;
        const std::wstring part = wide.substr(0, pos);
        // Skips "C:" and the empty start of "\\server\share".
        if (part.empty() || part.back() == L':' || part.back() == L'\\') continue;
        if (!CreateDirectoryW(part.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) {
            const DWORD attributes = GetFileAttributesW(part.c_str());
            // A share's own name cannot be made, but is there.
            if (attributes == INVALID_FILE_ATTRIBUTES) return false;
        }
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

// A run's file is opened only to append to it or read it, for a moment: a name
// of a file that is open cannot be replaced, and last-run.log is replaced by
// each run that starts, also while another copy's run goes on.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
constexpr int kBusyTries = 100;
constexpr DWORD kBusyPause = 10;  // ms

bool busy(DWORD error) {
    return error == ERROR_SHARING_VIOLATION || error == ERROR_ACCESS_DENIED ||
           error == ERROR_LOCK_VIOLATION;
}

// Opens `path`, waiting out the moments it is open elsewhere (a reader, another
// copy replacing a name of it).
HANDLE openShared(const std::string& path, DWORD access, DWORD creation) {
    const std::wstring wide = toWide(path);
    for (int n = 0;; ++n) {
        const HANDLE h = CreateFileW(wide.c_str(), access, kShareAll, nullptr, creation,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || !busy(GetLastError()) || n == kBusyTries) return h;
        Sleep(kBusyPause);
    }
}

// The run's lock: a file in the folder "live" beside its report, open with no
// sharing and removed when closed, so that it is in use exactly as long as the
// run's process holds it. One that a power cut left can be opened, and means
// nothing. Kept apart from the reports, so that a look for runs going costs
// the runs going and never the thousands of old reports.
std::string liveFolderOf(const std::string& runsFolder) { return runsFolder + "live\\"; }

std::string lockPathOf(const std::string& runFile) {
    return liveFolderOf(folderPart(runFile)) + namePart(runFile) + ".lock";
}

HANDLE takeRunLock(const std::string& runFile) {
    CreateDirectoryW(toWide(liveFolderOf(folderPart(runFile))).c_str(), nullptr);
    return CreateFileW(toWide(lockPathOf(runFile)).c_str(), GENERIC_WRITE, 0, nullptr,
                       CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
}

bool runLockHeld(const std::string& runFile) {
    const HANDLE h = CreateFileW(toWide(lockPathOf(runFile)).c_str(), GENERIC_READ, kShareAll,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
        CloseHandle(h);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}

// The run files in `folder` whose lock is held: each lock a run holds is a
// "<run>.log.lock" in its folder "live", gone once its process has closed it or ended.
std::vector<std::string> lockedIn(const std::string& folder) {
    std::vector<std::string> held;
    WIN32_FIND_DATAW found{};
    const HANDLE search =
        FindFirstFileW(toWide(liveFolderOf(folder) + "*.log.lock").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return held;
    const std::string suffix = ".lock";
    do {
        std::string name = toUtf8(found.cFileName);
        // The pattern also matches the short names of longer ones.
        if (name.size() <= suffix.size() + 4 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        const std::string runFile = folder + name.substr(0, name.size() - suffix.size());
        if (runLockHeld(runFile)) held.push_back(runFile);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return held;
}

// The file in the folder "runs" beside `pointer` that is the same file as the
// open `handle` (last-run.log is a hard link to one of them); empty when none is.
std::string runFileOf(const std::string& pointer, HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION self{};
    if (!GetFileInformationByHandle(handle, &self)) return std::string();
    const std::string runs = joinPath(folderPart(pointer), "runs") + "\\";
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW(toWide(runs + "*.log").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return std::string();
    std::string match;
    do {
        const std::string candidate = runs + toUtf8(found.cFileName);
        const HANDLE h = CreateFileW(toWide(candidate).c_str(), 0, kShareAll, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) continue;
        BY_HANDLE_FILE_INFORMATION other{};
        const bool same = GetFileInformationByHandle(h, &other) &&
                          other.dwVolumeSerialNumber == self.dwVolumeSerialNumber &&
                          other.nFileIndexHigh == self.nFileIndexHigh &&
                          other.nFileIndexLow == self.nFileIndexLow;
        CloseHandle(h);
        if (same) match = candidate;
    } while (match.empty() && FindNextFileW(search, &found));
    FindClose(search);
    return match;
}

// Makes `pointer` another name of `target`, a hard link: a run's file is
// appended to, so the name must be the file itself, not a copy. Symbolic
// links need a privilege Windows does not give users by default.
DWORD linkInPlace(const std::string& pointer, const std::string& target) {
    std::wstring temp;
    for (int n = 0; n < 100; ++n) {
        temp = toWide(pointer + ".new-" + std::to_string(GetCurrentProcessId()) + "-" +
                      std::to_string(n));
        if (CreateHardLinkW(temp.c_str(), toWide(target).c_str(), nullptr)) break;
        const DWORD error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) return error;
        temp.clear();
    }
    if (temp.empty()) return ERROR_FILE_EXISTS;
    const std::wstring wide = toWide(pointer);
    for (int n = 0;; ++n) {
        if (MoveFileExW(temp.c_str(), wide.c_str(),
                        MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
            return ERROR_SUCCESS;
        const DWORD error = GetLastError();
        if (!busy(error) || n == kBusyTries) {
            DeleteFileW(temp.c_str());
            return error;
        }
        Sleep(kBusyPause);
    }
}

// Appends `bytes` to the file and makes them reach the disk; the system's error when it cannot.
DWORD appendDurably(const std::string& path, const std::string& bytes) {
    const HANDLE file = openShared(path, FILE_APPEND_DATA, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return GetLastError();
    std::size_t done = 0;
    DWORD error = ERROR_SUCCESS;
    while (done < bytes.size() && error == ERROR_SUCCESS) {
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                       nullptr)) {
            error = GetLastError();
        } else if (n == 0) {
            error = ERROR_HANDLE_DISK_FULL;
        }
        done += n;
    }
    if (error == ERROR_SUCCESS && !FlushFileBuffers(file)) error = GetLastError();
    CloseHandle(file);
    return error;
}

// Reads the report `path` names. Its run is looked up first, then its lock,
// and only then is the text read: a run that ends meanwhile is read whole.
ReportFileAccess::Read readReport(const std::string& path, std::uint64_t limit) {
    ReportFileAccess::Read read;
    const HANDLE file = openShared(path, GENERIC_READ, OPEN_EXISTING);
    if (file == INVALID_HANDLE_VALUE) return read;
    // A pipe or a device in its place would keep the start waiting or reading for ever.
    LARGE_INTEGER size{};
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileSizeEx(file, &size)) {
        CloseHandle(file);
        return read;
    }
    read.file = runFileOf(path, file);
    read.locked = !read.file.empty() && runLockHeld(read.file);
    read.tooLarge = static_cast<std::uint64_t>(size.QuadPart) > limit;
    char buffer[16384];
    DWORD n = 0;
    while (!read.tooLarge && ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) {
        read.text.append(buffer, n);
        read.tooLarge = read.text.size() > limit;  // it grew since
    }
    CloseHandle(file);
    if (read.tooLarge) read.text.clear();
    return read;
}

}  // namespace

std::string defaultWin32ReportPath() {
    const std::string folder = win32StateFolder();
    return folder.empty() ? std::string() : folder + "last-run.log";
}

std::string win32LocalTimeText() {
    SYSTEMTIME local{};
    GetLocalTime(&local);
    // The offset from UTC as it is now, summer time included.
    TIME_ZONE_INFORMATION zone{};
    const DWORD mode = GetTimeZoneInformation(&zone);
    long bias = zone.Bias;
    if (mode == TIME_ZONE_ID_DAYLIGHT) bias += zone.DaylightBias;
    if (mode == TIME_ZONE_ID_STANDARD) bias += zone.StandardBias;
    const long east = -bias;
    char text[64];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u %c%02ld%02ld", local.wYear,
                  local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond,
                  east < 0 ? '-' : '+', (east < 0 ? -east : east) / 60,
                  (east < 0 ? -east : east) % 60);
    return text;
}

namespace {

class Win32ReportAccess final : public ReportFileAccess {
public:
    ~Win32ReportAccess() override { close(); }

    Result<std::string> defaultPath() const override {
        std::string path = defaultWin32ReportPath();
        if (path.empty()) return Failure("Windows names no local application data folder");
        return path;
    }
    std::string localTime() const override { return win32LocalTimeText(); }

    std::string findEncoder(const std::string& encoderFolder) override {
        Win32RunProbe probe;
        return probe.findEncoder(encoderFolder);
    }

    std::string runFolder(const std::string& encoderFolder) override {
        return runFolderFor(encoderFolder);
    }

    Result<> makeFolders(const std::string& folder) override {
        if (!makeReportFolders(folder)) return Failure(systemText(GetLastError()));
        return {};
    }

    Result<Creation> createLocked(const std::string& path) override {
        close();
        const HANDLE h = CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, kShareAll, nullptr,
                                     CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS)
                return Creation::NameTaken;
            return Failure(systemText(error));
        }
        CloseHandle(h);
        m_path = path;
        // Held until close(): the run is going while it is held. Without it
        // the report is still written.
        m_lock = takeRunLock(path);
        return Creation::Made;
    }

    bool lockHeld() const override { return m_lock != INVALID_HANDLE_VALUE; }

    // A file of our own made there and deleted as it is closed.
    Result<> canCreateIn(const std::string& folder) override {
        const std::string name = folder + ".can-write-" + std::to_string(GetCurrentProcessId());
        const HANDLE h = CreateFileW(toWide(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
        if (h == INVALID_HANDLE_VALUE) return Failure(systemText(GetLastError()));
        CloseHandle(h);
        return {};
    }

    Result<> pointAt(const std::string& pointer, const std::string& target) override {
        const DWORD error = linkInPlace(pointer, target);
        if (error != ERROR_SUCCESS) return Failure(systemText(error));
        return {};
    }

    Result<> openForAppend(const std::string& path) override {
        close();
        const HANDLE h = openShared(path, FILE_APPEND_DATA, OPEN_EXISTING);
        if (h == INVALID_HANDLE_VALUE) return Failure(systemText(GetLastError()));
        CloseHandle(h);
        m_path = path;
        return {};
    }

    bool isOpen() const override { return !m_path.empty(); }

    Result<> append(const std::string& bytes) override {
        const DWORD error = appendDurably(m_path, bytes);
        if (error != ERROR_SUCCESS) return Failure(systemText(error));
        return {};
    }

    void close() override {
        if (m_lock != INVALID_HANDLE_VALUE) CloseHandle(m_lock);
        m_lock = INVALID_HANDLE_VALUE;
        m_path.clear();
    }

    Read readWhole(const std::string& path, std::uint64_t limit) override {
        return readReport(path, limit);
    }

    std::vector<std::string> lockedFiles(const std::string& folder) override {
        return lockedIn(folder);
    }

private:
    std::string m_path;                    // the file the lines are appended to
    HANDLE m_lock = INVALID_HANDLE_VALUE;  // the run's lock, while it runs
};

}  // namespace

Win32RunReportFile::Win32RunReportFile(std::string path)
    : ReportFile(std::make_unique<Win32ReportAccess>(), std::move(path)) {}

}  // namespace carrowick
