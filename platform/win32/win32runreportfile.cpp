#include "platform/win32/win32runreportfile.h"

#include <windows.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/atomicfile.h"
#include "base/paths.h"
#include "base/widetext.h"
#include "platform/win32/win32batchplatform.h"

namespace carrowick {

namespace {

std::wstring environmentVariable(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD n = GetEnvironmentVariableW(name, buffer, 32768);
    return n > 0 && n < 32768 ? std::wstring(buffer, n) : std::wstring();
}

// Makes `folder` and the folders above it.
bool makeFolders(const std::string& folder) {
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

HANDLE openForAppend(const std::string& path) {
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

std::string readWhole(const std::string& path) {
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
    const std::wstring base = environmentVariable(L"LOCALAPPDATA");
    if (base.empty()) return std::string();
    return toUtf8(base) + "\\Carrowick\\last-run.log";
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

Win32RunReportFile::Win32RunReportFile(std::string path) : m_fixedPath(std::move(path)) {}

Win32RunReportFile::~Win32RunReportFile() { closeFile(); }

std::string Win32RunReportFile::path() const {
    if (!m_runPath.empty()) return m_runPath;
    return m_fixedPath.empty() ? defaultWin32ReportPath() : m_fixedPath;
}

void Win32RunReportFile::closeFile() {
    if (m_file != nullptr) CloseHandle(static_cast<HANDLE>(m_file));
    m_file = nullptr;
}

void Win32RunReportFile::fail(const std::string& why) {
    if (!m_problem.empty()) return;
    m_problem = "The run report could not be written to " + m_runPath + ": " + why + ".";
    std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", m_runPath.c_str(),
                 why.c_str());
    closeFile();
}

void Win32RunReportFile::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    closeFile();
    m_problem.clear();
    m_request = request;
    m_written.assign(request.files.size(), false);
    m_runPath = m_fixedPath.empty() ? defaultWin32ReportPath() : m_fixedPath;
    if (m_runPath.empty()) {
        m_problem =
            "The run report could not be written: Windows names no local application "
            "data folder.";
        return;
    }

    Win32RunProbe probe;
    const std::string header =
        reportHeaderLine(win32LocalTimeText(), probe.findEncoder(encoderFolder), request) + "\n";
    // The old report goes in one step, so there is always a whole one on disk.
    AtomicFile file;
    if (!makeFolders(folderPart(m_runPath))) {
        fail(systemText(GetLastError()));
        return;
    }
    if (!file.createUnique(m_runPath, ".last-run-") || !file.write(header.data(), header.size()) ||
        file.commit() != AtomicFile::Commit::Done) {
        fail(std::strerror(errno));
        return;
    }
    const HANDLE h = openForAppend(m_runPath);
    if (h == INVALID_HANDLE_VALUE) {
        fail(systemText(GetLastError()));
        return;
    }
    m_file = h;
}

void Win32RunReportFile::append(const std::string& lines) {
    if (m_file == nullptr) return;
    const DWORD error = appendDurably(static_cast<HANDLE>(m_file), lines);
    if (error != ERROR_SUCCESS) fail(systemText(error));
}

void Win32RunReportFile::fileEnded(std::size_t index, const FileResult& result) {
    if (index >= m_request.files.size()) return;
    const std::string& wav = m_request.files[index];
    m_written[index] = true;
    append(reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n");
}

void Win32RunReportFile::runEnded(const RunSummary& summary) {
    std::string lines;
    for (std::size_t i = 0; i < m_request.files.size(); ++i) {
        if (m_written[i]) continue;
        const FileResult result = i < summary.results.size() ? summary.results[i] : FileResult{};
        const std::string& wav = m_request.files[i];
        lines += reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n";
        m_written[i] = true;
    }
    if (!lines.empty()) append(lines);
    closeFile();
}

std::string Win32RunReportFile::note() const {
    if (!m_problem.empty()) return m_problem;
    return "The full report is in " + path() + ".";
}

std::optional<ReportedRun> Win32RunReportFile::lastRun() { return parseReport(readWhole(path())); }

void Win32RunReportFile::markShown() {
    const std::string line = reportShownLine(win32LocalTimeText()) + "\n";
    if (m_file != nullptr) {
        append(line);
        return;
    }
    const std::string file = path();
    const HANDLE h = openForAppend(file);
    if (h == INVALID_HANDLE_VALUE) return;  // no report, nothing to mark
    const DWORD error = appendDurably(h, line);
    if (error != ERROR_SUCCESS) {
        std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", file.c_str(),
                     systemText(error).c_str());
    }
    CloseHandle(h);
}

}  // namespace carrowick
