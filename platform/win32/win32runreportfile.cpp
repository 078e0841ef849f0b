#include "platform/win32/win32runreportfile.h"

#include <windows.h>

#include <cstdio>
#include <memory>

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

HANDLE openFileForAppend(const std::string& path) {
    return CreateFileW(toWide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                       OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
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

std::string readWholeFile(const std::string& path) {
    std::string text;
    const HANDLE file =
        CreateFileW(toWide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return text;
    char buffer[16384];
    DWORD n = 0;
    while (ReadFile(file, buffer, sizeof buffer, &n, nullptr) && n > 0) text.append(buffer, n);
    CloseHandle(file);
    return text;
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
        if (m_file != nullptr) CloseHandle(m_file);
        m_file = nullptr;
    }

    std::string readWhole(const std::string& path) override { return readWholeFile(path); }

private:
    HANDLE m_file = nullptr;  // the lines are appended through it
};

}  // namespace

Win32RunReportFile::Win32RunReportFile(std::string path)
    : ReportFile(std::make_unique<Win32ReportAccess>(), std::move(path)) {}

}  // namespace carrowick
