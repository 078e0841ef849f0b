// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/win32console.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

namespace carrowick {

namespace {

// A handle the parent gave: a file, a pipe or a console it redirected to.
bool given(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

// Points `stream` at the console's `device` ("CONOUT$" or "CONIN$"), and the
// standard handle `which` with it, which the encoders inherit.
void reopen(std::FILE* stream, const char* device, DWORD which) {
    const bool input = stream == stdin;
    if (std::freopen(device, input ? "r" : "w", stream) == nullptr) {
        // Wine's C runtime opens no console device this way: the stream is
        // given a descriptor on the console made by hand, in place.
        const HANDLE console =
            CreateFileA(device, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
        if (console == INVALID_HANDLE_VALUE) return;
        const int fd =
            _open_osfhandle(reinterpret_cast<intptr_t>(console), input ? _O_RDONLY : _O_WRONLY);
        std::FILE* opened = fd < 0 ? nullptr : _fdopen(fd, input ? "r" : "w");
        if (opened == nullptr) {
            if (fd >= 0)
                _close(fd);
            else
                CloseHandle(console);
            return;
        }
        *stream = *opened;
    }
    const intptr_t h = _get_osfhandle(_fileno(stream));
    if (h != -1) SetStdHandle(which, reinterpret_cast<HANDLE>(h));
    if (!input) std::setvbuf(stream, nullptr, stream == stderr ? _IONBF : _IOLBF, BUFSIZ);
}

}  // namespace

bool attachParentConsole() {
    const bool in = given(STD_INPUT_HANDLE);
    const bool out = given(STD_OUTPUT_HANDLE);
    const bool err = given(STD_ERROR_HANDLE);
    if (in && out && err) return true;
    // Refused as "access denied" when this process has a console already.
    if (!AttachConsole(ATTACH_PARENT_PROCESS) && GetLastError() != ERROR_ACCESS_DENIED)
        return out && err;
    if (!out) reopen(stdout, "CONOUT$", STD_OUTPUT_HANDLE);
    if (!err) reopen(stderr, "CONOUT$", STD_ERROR_HANDLE);
    if (!in) reopen(stdin, "CONIN$", STD_INPUT_HANDLE);
    return true;
}

}  // namespace carrowick
