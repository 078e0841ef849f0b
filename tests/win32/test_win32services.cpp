// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/error.h"
#include "base/widetext.h"
#include "filelist/player.h"
#include "platform/win32/mciplayer.h"
#include "platform/win32/win32shutdown.h"
#include "platform/win32/win32sleepinhibitor.h"
#include "tests/support/errorof.h"

using testerrors::errorOf;

namespace {

bool shutdownPrivilegeEnabled() {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    LUID luid{};
    LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &luid);
    PRIVILEGE_SET set{};
    set.PrivilegeCount = 1;
    set.Control = PRIVILEGE_SET_ALL_NECESSARY;
    set.Privilege[0].Luid = luid;
    BOOL held = FALSE;
    PrivilegeCheck(token, &set, &held);
    CloseHandle(token);
    return held != FALSE;
}

// The step before the power-off request; the request itself is never made here.
TEST(Win32Shutdown, EnablesTheShutdownPrivilegeInTheProcessToken) {
    EXPECT_TRUE(carrowick::enableShutdownPrivilege());
    EXPECT_TRUE(shutdownPrivilegeEnabled());
}

// The hold is the thread's execution state: the system stays required until
// released. Its outcome is known at once, before hold() returns.
TEST(Win32SleepInhibitor, HoldsTheSystemAwakeUntilReleased) {
    constexpr EXECUTION_STATE kHeld = ES_CONTINUOUS | ES_SYSTEM_REQUIRED;
    const auto hold = [](carrowick::SleepInhibitor& inhibitor, const std::string& why) {
        std::string told = "(not told)";
        inhibitor.hold(why, [&told](const carrowick::Result<>& held) { told = held.error(); });
        return told;
    };
    {
        carrowick::Win32SleepInhibitor inhibitor;
        ASSERT_EQ(hold(inhibitor, "Encoding 1 WAV file to MP3"), "");
        // Setting it again gives back the state in force.
        EXPECT_EQ(SetThreadExecutionState(kHeld), kHeld);
        inhibitor.release();
        EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
        ASSERT_EQ(hold(inhibitor, "again"), "");
    }
    // Gone, it let go.
    EXPECT_EQ(SetThreadExecutionState(ES_CONTINUOUS), ES_CONTINUOUS);
}

TEST(MciPlayer, FailedOpenCarriesTheMciTextAndLeavesNothingOpen) {
    carrowick::MciPlayer player;
    const std::string error = player.open("C:\\no such folder\\none.wav").error();
    EXPECT_EQ(error.rfind("Cannot open C:\\no such folder\\none.wav: ", 0), 0u) << error;
    EXPECT_GT(error.size(), std::string("Cannot open C:\\no such folder\\none.wav: ").size());
    EXPECT_EQ(player.play().error(), carrowick::MciPlayer::kNoDeviceOpenText);
    EXPECT_EQ(player.stop().error(), carrowick::MciPlayer::kNoDeviceOpenText);
    EXPECT_EQ(errorOf([&] { player.close(); }), "<no error>");
}

// Long full paths reach the file calls in the extended form, made whole
// first; short, relative and already extended ones as they are.
TEST(FileCallPath, TakesLongFullPathsInTheExtendedForm) {
    const std::wstring name(250, L'n');
    struct Case {
        std::wstring path;
        std::wstring expected;
    };
    const std::vector<Case> cases = {
        {L"C:\\in\\take.wav", L"C:\\in\\take.wav"},
        {L"C:\\in\\" + name, L"\\\\?\\C:\\in\\" + name},
        {L"C:/in/./old/../" + name, L"\\\\?\\C:\\in\\" + name},
        {L"\\\\server\\share\\" + name, L"\\\\?\\UNC\\server\\share\\" + name},
        {L"\\\\?\\C:\\in\\" + name, L"\\\\?\\C:\\in\\" + name},
        {L"in\\" + name, L"in\\" + name},
    };
    for (const Case& c : cases)
        EXPECT_EQ(carrowick::fileCallPath(c.path), c.expected) << carrowick::toUtf8(c.path);
    EXPECT_EQ(carrowick::fileCallPath(carrowick::toUtf8(L"C:\\\u266B\\" + name)),
              L"\\\\?\\C:\\\u266B\\" + name);
}

}  // namespace
