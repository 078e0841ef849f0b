// SPDX-License-Identifier: GPL-3.0-or-later
// The batch without a window on Windows: carrowick.exe --encode started as a
// console would start it, its output read from a pipe, on a good WAV and a
// damaged one; no desktop is needed.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "base/widetext.h"
#include "tests/support/tonewav.h"

namespace {

using carrowick::toUtf8;

// Starts the real program three times and compares its exit status and its text: 0 for a good
// file, 1 for a damaged one, 2 for a command line it refuses. The inputs are made in a folder of
// this process's own under the temporary folder and removed at the end. run() does the work of
// starting, reading and waiting, and returns what the test compares.
void writeBytes(const std::wstring& path, const std::string& bytes) {
    // Binary, because text mode would write a carriage return before each 0x0A byte.
    std::ofstream out(path.c_str(), std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.good()) << toUtf8(path);
}

struct Ended {
    DWORD status = 0;
    std::string out;
};

// Runs `arguments` after the program's name with its standard output and
// error on one pipe, and waits for its end.
Ended run(const std::wstring& arguments) {
    // Makes both pipe ends inheritable; the child can use the write end only if it inherits it.
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    EXPECT_TRUE(CreatePipe(&readEnd, &writeEnd, &inherit, 0));
    // The read end stays with this process.
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = writeEnd;
    PROCESS_INFORMATION process{};
    // The quotes keep a program path with blanks in one piece. CreateProcessW may write into the
    // command line, so it gets a modifiable string.
    std::wstring commandLine = L"\"" + carrowick::toWide(CARROWICK_PROGRAM) + L"\" " + arguments;
    Ended ended;
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                        &startup, &process)) {
        ADD_FAILURE() << "cannot start " << CARROWICK_PROGRAM << ": " << GetLastError();
        return ended;
    }
    // Must come before the reading: while this process holds a write end, the pipe never reports
    // its end and the loop below would hang.
    CloseHandle(writeEnd);
    char buffer[4096];
    DWORD got = 0;
    // Reads until the last writer has closed the pipe. Waiting for the process first could block
    // both sides once the pipe is full.
    while (ReadFile(readEnd, buffer, sizeof buffer, &got, nullptr) && got > 0)
        ended.out.append(buffer, got);
    CloseHandle(readEnd);
    // After two minutes the status read next would be STILL_ACTIVE (259), which equals none of the
    // expected ones.
    WaitForSingleObject(process.hProcess, 120000);
    GetExitCodeProcess(process.hProcess, &ended.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
    return ended;
}

TEST(EncodeWithoutWindow, EncodesTheGoodFileAndSaysSoWithItsExitStatus) {
    wchar_t temp[MAX_PATH + 1];
    ASSERT_GT(GetTempPathW(MAX_PATH + 1, temp), 0u);
    // GetTempPathW ends its path with a backslash, so the name follows directly.
    const std::wstring folder =
        std::wstring(temp) + L"carrowick-encode-" + std::to_wstring(GetCurrentProcessId());
    CreateDirectoryW(folder.c_str(), nullptr);
    CreateDirectoryW((folder + L"\\out").c_str(), nullptr);
    carrowick::testsupport::writeToneWav(std::filesystem::path(folder + L"\\take one.wav"), 1,
                                         44100, 0.25);

    // The blank in the file name tests the quoting. The folder is given without a final backslash,
    // which would escape the closing quote.
    const Ended good =
        run(L"--encode \"" + folder + L"\\take one.wav\" --save \"" + folder + L"\\out\"");
    EXPECT_EQ(good.status, 0u) << good.out;
    EXPECT_NE(good.out.find("The file was encoded."), std::string::npos) << good.out;
    const DWORD attributes = GetFileAttributesW((folder + L"\\out\\take one.mp3").c_str());
    EXPECT_NE(attributes, INVALID_FILE_ATTRIBUTES) << good.out;

    // A RIFF header whose format chunk is cut off.
    writeBytes(folder + L"\\broken.wav",
               std::string("RIFF\x24\x00\x00\x00WAVEfmt \x10\x00\x00\x00\x01\x00", 22));
    // The chunk announces 16 bytes, but the 22-byte file ends after 2 of them.
    const Ended bad =
        run(L"--encode \"" + folder + L"\\broken.wav\" --save \"" + folder + L"\\out\"");
    EXPECT_EQ(bad.status, 1u) << bad.out;
    EXPECT_NE(bad.out.find("failed "), std::string::npos) << bad.out;

    const Ended refused = run(L"--encode --bogus");
    EXPECT_EQ(refused.status, 2u) << refused.out;
    EXPECT_NE(refused.out.find("--bogus: unknown option"), std::string::npos) << refused.out;

    // RemoveDirectoryW removes only empty folders, hence files first and the inner folder before
    // the outer.
    DeleteFileW((folder + L"\\out\\take one.mp3").c_str());
    DeleteFileW((folder + L"\\take one.wav").c_str());
    DeleteFileW((folder + L"\\broken.wav").c_str());
    RemoveDirectoryW((folder + L"\\out").c_str());
    RemoveDirectoryW(folder.c_str());
}

}  // namespace
