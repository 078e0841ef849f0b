// SPDX-License-Identifier: GPL-3.0-or-later
// The whole program on Windows: carrowick.exe started with two WAV files (one
// damaged) and a store put in place, Encode pressed by its key as a user
// would, the MP3 of the good file and the report's line of the damaged one
// checked, then the summary and the window closed. It needs a desktop to show
// the window on (under Wine an X server: test-windows.sh starts one).
#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "base/version.h"
#include "base/widetext.h"

namespace {

using carrowick::toUtf8;
using Clock = std::chrono::steady_clock;

std::wstring fromEnvironment(const wchar_t* name) {
    wchar_t buffer[32768];
    const DWORD length = GetEnvironmentVariableW(name, buffer, 32768);
    return length == 0 || length >= 32768 ? std::wstring() : std::wstring(buffer, length);
}

void writeBytes(const std::wstring& path, const std::string& bytes) {
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << toUtf8(path);
}

std::string readBytes(const std::wstring& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void put32(std::string& s, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
}
void put16(std::string& s, std::uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
}

// Half a second of a 440 Hz tone, 16-bit mono at 44.1 kHz.
std::string toneWav() {
    const std::uint32_t rate = 44100, frames = rate / 2;
    std::string data;
    for (std::uint32_t i = 0; i < frames; ++i)
        put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(
                        8000.0 * std::sin(2.0 * 3.14159265358979 * 440.0 * i / rate))));
    std::string wav = "RIFF";
    put32(wav, static_cast<std::uint32_t>(36 + data.size()));
    wav += "WAVEfmt ";
    put32(wav, 16);
    put16(wav, 1);
    put16(wav, 1);
    put32(wav, rate);
    put32(wav, rate * 2);
    put16(wav, 2);
    put16(wav, 16);
    wav += "data";
    put32(wav, static_cast<std::uint32_t>(data.size()));
    return wav + data;
}

void setStoreValue(HKEY key, const wchar_t* name, const std::wstring& text) {
    ASSERT_EQ(RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                             static_cast<DWORD>(text.size() * sizeof(wchar_t))),
              ERROR_SUCCESS);
}

struct Windows {
    DWORD pid;
    std::vector<HWND> found;
};

// The visible top-level windows of a process.
std::vector<HWND> windowsOf(DWORD pid) {
    Windows w{pid, {}};
    EnumWindows(
        [](HWND hwnd, LPARAM param) -> BOOL {
            auto* ws = reinterpret_cast<Windows*>(param);
            DWORD owner = 0;
            GetWindowThreadProcessId(hwnd, &owner);
            if (owner == ws->pid && IsWindowVisible(hwnd)) ws->found.push_back(hwnd);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&w));
    return w.found;
}

template <class Done>
bool waitFor(Done done, int seconds) {
    const auto end = Clock::now() + std::chrono::seconds(seconds);
    while (Clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return done();
}

// A key pressed and let go, with Alt held when asked.
void pressKey(WORD key, bool alt) {
    std::vector<INPUT> inputs;
    auto add = [&inputs](WORD vk, DWORD flags) {
        INPUT in{};
        in.type = INPUT_KEYBOARD;
        in.ki.wVk = vk;
        in.ki.dwFlags = flags;
        inputs.push_back(in);
    };
    if (alt) add(VK_MENU, 0);
    add(key, 0);
    add(key, KEYEVENTF_KEYUP);
    if (alt) add(VK_MENU, KEYEVENTF_KEYUP);
    SendInput(static_cast<UINT>(inputs.size()), inputs.data(), sizeof(INPUT));
}

std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t begin = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', begin);
        fields.push_back(line.substr(begin, tab - begin));
        if (tab == std::string::npos) return fields;
        begin = tab + 1;
    }
}

TEST(Program, EncodesTheGoodFileAndReportsTheDamagedOne) {
    if (fromEnvironment(L"DISPLAY").empty() &&
        !fromEnvironment(L"CARROWICK_REQUIRE_DESKTOP").empty())
        FAIL() << "no desktop to show the window on";
    if (fromEnvironment(L"DISPLAY").empty())
        GTEST_SKIP() << "no desktop (DISPLAY) to show the window on";

    const std::wstring program = carrowick::toWide(CARROWICK_PROGRAM);
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    const std::wstring folder =
        std::wstring(temp) + L"carrowick-program-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    const std::wstring good = folder + L"\\take one.wav";
    const std::wstring damaged = folder + L"\\broken.wav";
    const std::wstring mp3 = folder + L"\\take one.mp3";
    writeBytes(good, toneWav());
    // A RIFF header whose format chunk is cut off.
    writeBytes(damaged, std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22));

    // The store: the MP3 files go to the test's folder; no encoder folder, so
    // the bundled one beside the program runs.
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Carrowick");
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, L"SOFTWARE\\Carrowick", 0, nullptr, 0,
                              KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    setStoreValue(key, L"Savepath", folder + L"\\");
    setStoreValue(key, L"Loadpath", folder + L"\\");
    RegCloseKey(key);

    // The report goes to a %LOCALAPPDATA% of the test's own, which the program inherits.
    const std::wstring localAppData = folder + L"\\local";
    CreateDirectoryW(localAppData.c_str(), nullptr);
    ASSERT_TRUE(SetEnvironmentVariableW(L"LOCALAPPDATA", localAppData.c_str()));
    // The damaged one with slashes, as a command prompt user may type it: the
    // list and the report have it with backslashes.
    std::wstring damagedTyped = damaged;
    for (wchar_t& c : damagedTyped)
        if (c == L'\\') c = L'/';
    std::wstring commandLine = L"\"" + program + L"\" \"" + good + L"\" \"" + damagedTyped + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                               nullptr, folder.c_str(), &startup, &process));
    CloseHandle(process.hThread);
    // Whatever fails below, the program does not outlive the test.
    struct Ender {
        HANDLE process;
        ~Ender() {
            if (WaitForSingleObject(process, 0) != WAIT_OBJECT_0) TerminateProcess(process, 1);
            CloseHandle(process);
        }
    } ender{process.hProcess};
    auto ended = [&process] { return WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0; };

    HWND window = nullptr;
    ASSERT_TRUE(waitFor(
        [&] {
            const std::vector<HWND> shown = windowsOf(process.dwProcessId);
            if (!shown.empty()) window = shown.front();
            return window != nullptr || ended();
        },
        40))
        << "the window did not appear";
    ASSERT_NE(window, nullptr) << "the program ended before showing its window";

    // Encode, by its key. The window may take a moment before it takes keys:
    // pressed again while no run has begun (a second press during the run
    // would be Stop).
    const std::wstring reportPath = localAppData + L"\\Carrowick\\last-run.log";
    std::string report;
    const bool started = waitFor(
        [&] {
            SetForegroundWindow(window);
            pressKey('E', true);
            return waitFor(
                [&] {
                    report = readBytes(reportPath);
                    return report.rfind("run\t", 0) == 0 || ended();
                },
                8);
        },
        30);
    EXPECT_TRUE(started) << "no run began after pressing Alt+E";
    const bool encoded = waitFor(
        [&] { return GetFileAttributesW(mp3.c_str()) != INVALID_FILE_ATTRIBUTES || ended(); }, 30);

    // The report is complete once the summary was shown.
    waitFor(
        [&] {
            report = readBytes(reportPath);
            return report.find("\nshown\t") != std::string::npos || ended();
        },
        30);

    // The run ends with its summary in a second window, which the window
    // waits on: that is closed first (as its close button does), then the window.
    HWND summary = nullptr;
    const bool summaryShown = waitFor(
        [&] {
            for (HWND h : windowsOf(process.dwProcessId))
                if (h != window) summary = h;
            return summary != nullptr || ended();
        },
        20);
    if (summary != nullptr) {
        PostMessageW(summary, WM_CLOSE, 0, 0);
        waitFor([&] { return !IsWindow(summary) || !IsWindowVisible(summary) || ended(); }, 15);
    }
    PostMessageW(window, WM_CLOSE, 0, 0);
    const bool closed = WaitForSingleObject(process.hProcess, 20000) == WAIT_OBJECT_0;
    if (!closed) TerminateProcess(process.hProcess, 1);

    const std::string mp3Bytes = readBytes(mp3);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"SOFTWARE\\Carrowick");

    ASSERT_TRUE(encoded) << "no MP3 after pressing Encode";
    // An ID3v2 tag, then MPEG audio frames.
    ASSERT_GT(mp3Bytes.size(), 1000u);
    EXPECT_EQ(mp3Bytes.compare(0, 3, "ID3"), 0);
    bool goodLine = false, damagedLine = false;
    std::size_t begin = 0;
    while (begin < report.size()) {
        std::size_t end = report.find('\n', begin);
        if (end == std::string::npos) end = report.size();
        const std::vector<std::string> f = tabFields(report.substr(begin, end - begin));
        if (f.size() >= 2 && f[1] == toUtf8(good)) goodLine = f[0] == "encoded";
        if (f.size() >= 4 && f[1] == toUtf8(damaged))
            damagedLine = f[0] == "failed" && !f[3].empty();
        begin = end + 1;
    }
    EXPECT_TRUE(goodLine) << report;
    EXPECT_TRUE(damagedLine) << report;
    EXPECT_TRUE(summaryShown) << "no summary after the run";
    EXPECT_TRUE(closed) << "the window did not close";
}

// carrowick.exe is a window program, which Windows gives no console: its
// answers reach the console it was started from, and a redirection its
// parent made.
class ProgramAnswers : public testing::Test {
protected:
    // Runs carrowick.exe with `args`, its standard output into `output` when
    // given, else none; its exit status.
    static DWORD run(const std::wstring& args, HANDLE output) {
        std::wstring line = L"carrowick.exe " + args;
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        if (output != nullptr) {
            startup.dwFlags = STARTF_USESTDHANDLES;
            startup.hStdOutput = output;
            startup.hStdError = output;
        }
        PROCESS_INFORMATION process{};
        const std::wstring program = carrowick::toWide(CARROWICK_PROGRAM);
        if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr,
                            output != nullptr ? TRUE : FALSE, 0, nullptr, nullptr, &startup,
                            &process))
            return 0xFFFFFFFFu;
        CloseHandle(process.hThread);
        WaitForSingleObject(process.hProcess, 60000);
        DWORD code = 0xFFFFFFFFu;
        GetExitCodeProcess(process.hProcess, &code);
        CloseHandle(process.hProcess);
        return code;
    }
};

TEST_F(ProgramAnswers, TheVersionReachesTheConsoleItWasStartedFrom) {
    // A console of the test's own, which carrowick.exe is started from with no
    // handles given.
    FreeConsole();
    ASSERT_TRUE(AllocConsole());
    const HANDLE screen =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(screen, INVALID_HANDLE_VALUE);
    // Windows hands a window program none of the console's handles; Wine
    // would, unless there are none to hand.
    const HANDLE standard[] = {GetStdHandle(STD_INPUT_HANDLE), GetStdHandle(STD_OUTPUT_HANDLE),
                               GetStdHandle(STD_ERROR_HANDLE)};
    for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE})
        SetStdHandle(which, nullptr);
    EXPECT_EQ(run(L"--version", nullptr), 0u);
    SetStdHandle(STD_INPUT_HANDLE, standard[0]);
    SetStdHandle(STD_OUTPUT_HANDLE, standard[1]);
    SetStdHandle(STD_ERROR_HANDLE, standard[2]);
    CONSOLE_SCREEN_BUFFER_INFO info{};
    ASSERT_TRUE(GetConsoleScreenBufferInfo(screen, &info));
    std::wstring shown;
    for (SHORT row = 0; row <= info.dwCursorPosition.Y; ++row) {
        std::wstring cells(static_cast<std::size_t>(info.dwSize.X), L' ');
        DWORD read = 0;
        ReadConsoleOutputCharacterW(screen, cells.data(), info.dwSize.X, COORD{0, row}, &read);
        shown += cells.substr(0, read) + L"\n";
    }
    CloseHandle(screen);
    FreeConsole();
    EXPECT_NE(shown.find(L"carrowick " + carrowick::toWide(carrowick::kVersion)),
              std::wstring::npos)
        << toUtf8(shown);
}

TEST_F(ProgramAnswers, TheHelpAndTheUsageGoWhereTheParentRedirectedThem) {
    for (const auto& [args, status, expected] :
         {std::tuple{L"--help", 0u, "Usage: carrowick"}, {L"--no-such-option", 2u, "Usage:"}}) {
        SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
        HANDLE readEnd = nullptr, writeEnd = nullptr;
        ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, &inheritable, 1 << 16));
        SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
        EXPECT_EQ(run(args, writeEnd), status);
        CloseHandle(writeEnd);
        std::string text;
        char buffer[4096];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            text.append(buffer, n);
        CloseHandle(readEnd);
        EXPECT_NE(text.find(expected), std::string::npos) << toUtf8(args) << ": " << text;
    }
}

// Both programs carry what Windows looks for in a program of its own: a
// manifest (visual styles, scaling per monitor, long paths, Windows 10 and
// 11), an icon and the project's version.
TEST(ProgramResources, BothExesCarryTheirManifestIconAndVersion) {
    const std::wstring carrowickExe = carrowick::toWide(CARROWICK_PROGRAM);
    const std::wstring folder = carrowickExe.substr(0, carrowickExe.find_last_of(L"\\/") + 1);
    for (const std::wstring& exe : {carrowickExe, folder + L"zembrel.exe"}) {
        SCOPED_TRACE(toUtf8(exe));
        const HMODULE module = LoadLibraryExW(
            exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
        ASSERT_NE(module, nullptr);
        const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
        ASSERT_NE(found, nullptr) << "no manifest";
        const char* bytes = static_cast<const char*>(LockResource(LoadResource(module, found)));
        const std::string manifest(bytes, SizeofResource(module, found));
        for (const char* wanted : {"true</longPathAware>", "PerMonitorV2</dpiAwareness>",
                                   "name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                                   "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"})
            EXPECT_NE(manifest.find(wanted), std::string::npos) << wanted;
        for (const int size : {16, 32, 48, 256}) {
            const HANDLE icon = LoadImageW(module, L"IDI_ICON1", IMAGE_ICON, size, size, 0);
            EXPECT_NE(icon, nullptr) << size;
            if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
        }
        FreeLibrary(module);

        DWORD ignored = 0;
        std::vector<BYTE> info(GetFileVersionInfoSizeW(exe.c_str(), &ignored));
        ASSERT_FALSE(info.empty());
        ASSERT_TRUE(
            GetFileVersionInfoW(exe.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
        wchar_t* text = nullptr;
        UINT length = 0;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\StringFileInfo\\040904B0\\ProductVersion",
                                   reinterpret_cast<void**>(&text), &length));
        EXPECT_EQ(toUtf8(text), carrowick::kVersion);
        VS_FIXEDFILEINFO* fixed = nullptr;
        ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
        const std::string version = std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." +
                                    std::to_string(LOWORD(fixed->dwFileVersionMS));
        EXPECT_EQ(std::string(carrowick::kVersion).rfind(version, 0), 0u) << version;
    }
}

}  // namespace
