#include "platform/win32/win32batchplatform.h"

#include <windows.h>

#include <cstdlib>
#include <vector>

namespace carrowick {

namespace {

// The interpreter's short (8.3) path keeps the command line free of blanks;
// the long path stands when there is no short form.
std::string shortPathOf(const std::string& path) {
    char buffer[MAX_PATH];
    const DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return n > 0 && n < MAX_PATH ? std::string(buffer, n) : path;
}

}  // namespace

bool Win32BatchPlatform::setCurrentDirectory(const std::string& folder) {
    return SetCurrentDirectoryA(folder.c_str()) != 0;
}

void Win32BatchPlatform::runGoBat(const EncoderCommand& /*command*/) {
    // The interpreter reads the line from go.bat itself.
    if (GetFileAttributesA(kBatchFileName) == INVALID_FILE_ATTRIBUTES) return;
    const char* comspec = std::getenv("COMSPEC");
    if (comspec == nullptr) return;

    const std::string line = shortPathOf(comspec) + " /c " + kBatchFileName;
    std::vector<char> commandLine(line.begin(), line.end());
    commandLine.push_back('\0');
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        return;  // skipped without a message; the batch goes on
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD exitCode = 0;
    GetExitCodeProcess(process.hProcess, &exitCode);  // read and, by design, ignored
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void Win32BatchPlatform::requestShutdown() { ExitWindowsEx(EWX_SHUTDOWN, 0); }

}  // namespace carrowick
