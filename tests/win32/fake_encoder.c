// SPDX-License-Identifier: GPL-3.0-or-later
/* A stand-in encoder for the Windows batch tests. It appends one record of its
 * start to the file named by FAKE_ZEMBREL_LOG: a count, then its current
 * directory and its arguments as the C runtime parsed them, each in UTF-8 and
 * NUL-terminated so that any text survives. With FAKE_ZEMBREL_PIDFILE set,
 * writes its process id there and sleeps a minute. Writes FAKE_ZEMBREL_STDERR to its
 * standard error and exits with FAKE_ZEMBREL_EXIT; with FAKE_ZEMBREL_ASKED set,
 * exits with 9 at once unless its environment asks for progress lines, once
 * (ZEMBREL_PROGRESS=1, and no other entry of that name in any letter case). */
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

static void put(FILE* f, const wchar_t* s) {
    char buffer[8192];
    const int n = WideCharToMultiByte(CP_UTF8, 0, s, -1, buffer, sizeof buffer, NULL, NULL);
    if (n > 0) fwrite(buffer, 1, (size_t)n, f); /* n counts the terminating NUL */
}

static int askedOnce(void) {
    const wchar_t* name = L"ZEMBREL_PROGRESS=";
    const size_t length = wcslen(name);
    int found = 0, asked = 0;
    wchar_t* block = GetEnvironmentStringsW();
    for (const wchar_t* e = block; e != NULL && *e != L'\0'; e += wcslen(e) + 1) {
        if (_wcsnicmp(e, name, length) != 0) continue;
        ++found;
        asked = wcscmp(e + length, L"1") == 0;
    }
    if (block != NULL) FreeEnvironmentStringsW(block);
    return found == 1 && asked;
}

int wmain(int argc, wchar_t** argv) {
    if (_wgetenv(L"FAKE_ZEMBREL_ASKED") != NULL && !askedOnce()) return 9;
    const wchar_t* logName = _wgetenv(L"FAKE_ZEMBREL_LOG");
    if (logName != NULL) {
        FILE* log = _wfopen(logName, L"ab");
        if (log != NULL) {
            wchar_t count[32];
            wchar_t cwd[4096];
            swprintf(count, 32, L"%d", argc + 1);
            if (GetCurrentDirectoryW(4096, cwd) == 0) wcscpy(cwd, L"?");
            put(log, count);
            put(log, cwd);
            for (int i = 0; i < argc; ++i) put(log, argv[i]);
            fclose(log);
        }
    }
    const wchar_t* pidName = _wgetenv(L"FAKE_ZEMBREL_PIDFILE");
    if (pidName != NULL) {
        FILE* pid = _wfopen(pidName, L"wb");
        if (pid != NULL) {
            fprintf(pid, "%lu", (unsigned long)GetCurrentProcessId());
            fclose(pid);
        }
        Sleep(60000);
    }
    const char* err = getenv("FAKE_ZEMBREL_STDERR");
    if (err != NULL) {
        fputs(err, stderr);
        fflush(stderr);
    }
    const wchar_t* code = _wgetenv(L"FAKE_ZEMBREL_EXIT");
    return code != NULL ? _wtoi(code) : 0;
}
