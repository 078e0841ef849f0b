// SPDX-License-Identifier: GPL-3.0-or-later
// zembrel.exe in its Windows form, run under the system's own calls: replacing
// an output it wrote before, telling its input by the file's identity, names
// outside the ANSI code page (and the title they give the tag), and no file left
// behind when it fails or is killed.

#include <gtest/gtest.h>
#include <windows.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "base/widetext.h"
#include "tests/support/id3v2reader.h"
#include "tests/support/tonewav.h"

namespace fs = std::filesystem;

namespace {

std::wstring quoted(const fs::path& p) { return L"\"" + p.wstring() + L"\""; }

struct Ended {
    DWORD exitCode = 0;
    bool killed = false;
};

// Runs `program` with `args` (already quoted); with `killAfter`, ends it that
// long after the start instead of waiting for it.
Ended runProgram(const fs::path& program, const std::wstring& args,
                 std::chrono::milliseconds killAfter = std::chrono::milliseconds(0)) {
    std::wstring line = quoted(program) + L" " + args;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.wstring().c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                        nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start " << program.string();
        return {};
    }
    Ended ended;
    if (killAfter.count() > 0 &&
        WaitForSingleObject(process.hProcess, static_cast<DWORD>(killAfter.count())) ==
            WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 99);
        ended.killed = true;
    }
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &ended.exitCode);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return ended;
}

std::vector<std::wstring> namesIn(const fs::path& folder) {
    std::vector<std::wstring> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class ZembrelOnWindows : public testing::Test {
protected:
    void SetUp() override {
        static int serial = 0;
        m_dir = fs::temp_directory_path() /
                ("carrowick-zembrel-" + std::to_string(GetCurrentProcessId()) + "-" +
                 std::to_string(++serial));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(m_dir, ec);
    }

    Ended zembrel(const std::wstring& args,
                  std::chrono::milliseconds killAfter = std::chrono::milliseconds(0)) {
        return runProgram(ZEMBREL_EXE, args, killAfter);
    }

    fs::path m_dir;
};

TEST_F(ZembrelOnWindows, ASecondRunReplacesTheMp3ItWroteBefore) {
    const fs::path wav = m_dir / L"take.wav";
    const fs::path mp3 = m_dir / L"take.mp3";
    carrowick::testsupport::writeToneWav(wav, 2, 44100, 0.5);
    ASSERT_EQ(zembrel(quoted(wav) + L" " + quoted(mp3)).exitCode, 0u);
    const auto first = fs::file_size(mp3);
    // Another rate makes another file: the second run really replaced the first.
    ASSERT_EQ(zembrel(L"-b 320 " + quoted(wav) + L" " + quoted(mp3)).exitCode, 0u);
    EXPECT_GT(fs::file_size(mp3), first);
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::wstring>{L"take.mp3", L"take.wav"}));
}

TEST_F(ZembrelOnWindows, RefusesAnOutputThatIsTheInputUnderAnotherName) {
    const fs::path wav = m_dir / L"Take.wav";
    carrowick::testsupport::writeToneWav(wav, 1, 22050, 0.3);
    const auto size = fs::file_size(wav);
    EXPECT_EQ(zembrel(quoted(wav) + L" " + quoted(m_dir / L"TAKE.WAV")).exitCode, 1u);
    EXPECT_EQ(fs::file_size(wav), size);
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::wstring>{L"Take.wav"}));
}

TEST_F(ZembrelOnWindows, NamesOutsideTheAnsiCodePageArriveWhole) {
    const std::wstring name = L"Gr\u00FC\u00DFe \u266B \u041C\u0438\u0440 100% %OS%";
    const fs::path wav = m_dir / (name + L".wav");
    const fs::path mp3 = m_dir / (name + L".mp3");
    carrowick::testsupport::writeToneWav(wav, 2, 44100, 0.3);
    EXPECT_EQ(zembrel(L"-z " + quoted(wav) + L" " + quoted(mp3)).exitCode, 0u);
    ASSERT_TRUE(fs::exists(mp3));
    // The title, from the wide name, in UTF-16 as it holds characters beyond Latin-1.
    const carrowick::testsupport::Id3Tag tag = carrowick::testsupport::readId3v2(mp3);
    EXPECT_EQ(tag.texts.count("TIT2") != 0 ? tag.texts.at("TIT2") : "(none)",
              "Gr\xc3\xbc\xc3\x9f"
              "e \xe2\x99\xab \xd0\x9c\xd0\xb8\xd1\x80 100% %OS%");
    EXPECT_EQ(tag.encodings.count("TIT2") != 0 ? tag.encodings.at("TIT2") : -1, 1);
}

// A recording deep in folders: its path and the MP3's are over 260
// characters, which a stock Windows takes only in the extended form.
TEST_F(ZembrelOnWindows, EncodesAFileWhosePathIsLongerThan260Characters) {
    // Made and removed in the extended form: the C++ library's own calls
    // would leave the deep folders behind for the next run.
    struct DeepFolders {
        std::vector<std::wstring> made;
        ~DeepFolders() {
            for (auto it = made.rbegin(); it != made.rend(); ++it) {
                for (const wchar_t* name : {L"\\take.wav", L"\\take.mp3"})
                    DeleteFileW(carrowick::fileCallPath(*it + name).c_str());
                RemoveDirectoryW(carrowick::fileCallPath(*it).c_str());
            }
        }
    } folders;
    std::wstring deep = m_dir.wstring();
    for (int part = 1; deep.size() < 300; ++part) {
        deep += L"\\recordings of the long night, part " + std::to_wstring(part);
        ASSERT_TRUE(CreateDirectoryW(carrowick::fileCallPath(deep).c_str(), nullptr))
            << carrowick::toUtf8(deep);
        folders.made.push_back(deep);
    }
    const fs::path shortWav = m_dir / L"take.wav";
    carrowick::testsupport::writeToneWav(shortWav, 2, 44100, 0.3);
    const std::wstring wav = deep + L"\\take.wav";
    const std::wstring mp3 = deep + L"\\take.mp3";
    ASSERT_TRUE(MoveFileExW(shortWav.c_str(), carrowick::fileCallPath(wav).c_str(), 0));
    EXPECT_EQ(zembrel(L"\"" + wav + L"\" \"" + mp3 + L"\"").exitCode, 0u);
    WIN32_FILE_ATTRIBUTE_DATA data{};
    ASSERT_TRUE(
        GetFileAttributesExW(carrowick::fileCallPath(mp3).c_str(), GetFileExInfoStandard, &data));
    EXPECT_GT(data.nFileSizeLow, 0u);
}

TEST_F(ZembrelOnWindows, LeavesNothingBehindWhenItFailsOrIsKilled) {
    const fs::path wav = m_dir / L"long.wav";
    carrowick::testsupport::writeToneWav(wav, 2, 48000, 60);
    // Cut short: the header promises more than the file holds.
    const fs::path cut = m_dir / L"cut.wav";
    fs::copy_file(wav, cut);
    fs::resize_file(cut, fs::file_size(cut) / 2);
    EXPECT_EQ(zembrel(quoted(cut) + L" " + quoted(m_dir / L"cut.mp3")).exitCode, 1u);

    const Ended killed =
        zembrel(quoted(wav) + L" " + quoted(m_dir / L"long.mp3"), std::chrono::milliseconds(300));
    EXPECT_TRUE(killed.killed) << "zembrel ended before it could be killed";
    EXPECT_EQ(namesIn(m_dir), (std::vector<std::wstring>{L"cut.wav", L"long.wav"}));
}

TEST(WatchdogOnWindows, EndsACallThatSpinsPastItsProcessorTime) {
    const auto start = std::chrono::steady_clock::now();
    const Ended e = runProgram(WATCHDOG_PROBE, L"", std::chrono::milliseconds(20000));
    EXPECT_FALSE(e.killed);
    EXPECT_EQ(e.exitCode, 1u);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
}

}  // namespace
