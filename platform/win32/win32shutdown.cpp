// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/win32shutdown.h"

#include <windows.h>

#include <cstdio>

#include "base/widetext.h"

namespace carrowick {

bool enableShutdownPrivilege() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
        return false;
    }
    TOKEN_PRIVILEGES privileges{};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    bool enabled =
        LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid) != 0 &&
        AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) != 0;
    // AdjustTokenPrivileges succeeds also when the token does not hold the
    // privilege; only the last error tells.
    enabled = enabled && GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return enabled;
}

Result<> Win32Shutdown::request() {
    if (!enableShutdownPrivilege()) {
        std::fprintf(stderr, "carrowick: the shutdown privilege could not be enabled\n");
    }
    // ExitWindowsEx only starts the shut-down: its success is all the answer
    // there is. An application that no longer answers is ended rather than
    // left to hold the night's power-off; one that answers may still refuse.
    if (ExitWindowsEx(EWX_POWEROFF | EWX_FORCEIFHUNG, SHTDN_REASON_MAJOR_OTHER |
                                                          SHTDN_REASON_MINOR_OTHER |
                                                          SHTDN_REASON_FLAG_PLANNED))
        return {};
    return Failure(systemText(GetLastError()));
}

}  // namespace carrowick
