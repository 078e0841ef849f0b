#include "platform/win32/win32runreportfile.h"

#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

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

// A run's file is open while other names of it are replaced: it lets them go.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

HANDLE openFileForAppend(const std::string& path) {
    return CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_DELETE,
                       nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// The run's lock is on one byte far past any report's end: a lock on Windows
// keeps others from reading what it covers, and the lines must stay readable.
OVERLAPPED lockPlace() {
    OVERLAPPED place{};
    place.Offset = 0;
    place.OffsetHigh = 0x40000000;
    return place;
}

bool lockRun(HANDLE file, bool exclusive) {
    OVERLAPPED place = lockPlace();
    const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
    return LockFileEx(file, flags, 0, 1, 0, &place) != 0;
}

void unlockRun(HANDLE file) {
    OVERLAPPED place = lockPlace();
    UnlockFileEx(file, 0, 1, 0, &place);
}

// Makes `pointer` another name of `target`, a hard link: a run's file is
// always appended to, so the name must be the file itself, not a copy.
// Symbolic links need a privilege Windows does not give users by default.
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
    if (!MoveFileExW(temp.c_str(), toWide(pointer).c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        const DWORD error = GetLastError();
        DeleteFileW(temp.c_str());
        return error;
    }
    return ERROR_SUCCESS;
}

// Appends `bytes` and makes them reach the disk; the system's error when it cannot.
DWORD appendDurably(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        DWORD n = 0;
        if (!WriteFile(file, bytes.data() + done, static_cast<DWORD>(bytes.size() - done), &n,
                       nullptr)) {
            return GetLastError();
        }
        if (n == 0) return ERROR_HANDLE_DISK_FULL;
        done += n;
    }
    return FlushFileBuffers(file) ? ERROR_SUCCESS : GetLastError();
}

// Reads the report under a shared lock, so that a run that ends meanwhile is
// read whole; a run still going holds the exclusive one.
ReportFileAccess::Read readReport(const std::string& path) {
    ReportFileAccess::Read read;
    const HANDLE file = CreateFileW(toWide(path).c_str(), GENERIC_READ, kShareAll, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return read;
    const bool locked = lockRun(file, false);
    read.locked = !locked && GetLastError() == ERROR_LOCK_VIOLATION;
    char buffer[16384];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) read.text.append(buffer, n);
    if (locked) unlockRun(file);
    CloseHandle(file);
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

    std::string defaultPath() const override { return defaultWin32ReportPath(); }
    std::string noPlaceReason() const override {
        return "Windows names no local application data folder";
    }
    std::string localTime() const override { return win32LocalTimeText(); }

    std::string findEncoder(const std::string& encoderFolder) override {
        Win32RunProbe probe;
        return probe.findEncoder(encoderFolder);
    }

    std::string runFolder(const std::string& encoderFolder) override {
        return runFolderFor(encoderFolder);
    }

    std::string makeFolders(const std::string& folder) override {
        return makeReportFolders(folder) ? std::string() : systemText(GetLastError());
    }

    std::string createLocked(const std::string& path, bool& exists) override {
        close();
        exists = false;
        // Read access too: a lock needs it.
        const HANDLE h = CreateFileW(toWide(path).c_str(), GENERIC_READ | FILE_APPEND_DATA,
                                     FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                                     FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h == INVALID_HANDLE_VALUE) {
            const DWORD error = GetLastError();
            exists = error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS;
            return systemText(error);
        }
        m_file = h;
        // Held until close(): the run is going while its file is locked. Where
        // the file system has no locks the report is still written.
        m_locked = lockRun(h, true);
        return std::string();
    }

    std::string pointAt(const std::string& pointer, const std::string& target) override {
        const DWORD error = linkInPlace(pointer, target);
        return error == ERROR_SUCCESS ? std::string() : systemText(error);
    }

    std::string openForAppend(const std::string& path) override {
        close();
        const HANDLE h = openFileForAppend(path);
        if (h == INVALID_HANDLE_VALUE) return systemText(GetLastError());
        m_file = h;
        return std::string();
    }

    bool isOpen() const override { return m_file != nullptr; }

    std::string append(const std::string& bytes) override {
        const DWORD error = appendDurably(m_file, bytes);
        return error == ERROR_SUCCESS ? std::string() : systemText(error);
    }

    void close() override {
        // Let go at once: the system may take its time with the locks of a closed handle.
        if (m_locked) unlockRun(m_file);
        m_locked = false;
        if (m_file != nullptr) CloseHandle(m_file);
        m_file = nullptr;
    }

    Read readWhole(const std::string& path) override { return readReport(path); }

private:
    HANDLE m_file = nullptr;  // the lines are appended through it
    bool m_locked = false;    // it holds the run's lock
};

}  // namespace

Win32RunReportFile::Win32RunReportFile(std::string path)
    : ReportFile(std::make_unique<Win32ReportAccess>(), std::move(path)) {}

}  // namespace carrowick
