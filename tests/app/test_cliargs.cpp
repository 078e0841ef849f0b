// SPDX-License-Identifier: GPL-3.0-or-later
// The command line read before the toolkit starts: our options, the files to
// list, and the toolkit's own options handed on untouched.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/window/cliargs.h"

#ifdef _WIN32
#include <windows.h>

#include "base/widetext.h"
#endif

using carrowick::CommandLine;
using carrowick::parseCommandLine;
using Args = std::vector<std::string>;
using Action = CommandLine::Action;

namespace {

struct RunCase {
    const char* name;
    Args args;  // after the program name
    Args files;
    Args toolkitArgs;  // after the program name
};

// The cases below name POSIX paths; the Windows forms follow.
#ifndef _WIN32
class RunLine : public testing::TestWithParam<RunCase> {};

TEST_P(RunLine, ListsFilesAndHandsOnToolkitOptions) {
    const RunCase& c = GetParam();
    Args args{"carrowick"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const CommandLine line = parseCommandLine(args, "/home/ann/Music");
    EXPECT_EQ(line.action, Action::Run) << line.problem;
    EXPECT_EQ(line.files, c.files);
    Args toolkit{"carrowick"};
    toolkit.insert(toolkit.end(), c.toolkitArgs.begin(), c.toolkitArgs.end());
    EXPECT_EQ(line.toolkitArgs, toolkit);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RunLine,
    testing::Values(
        RunCase{"Nothing", {}, {}, {}},
        RunCase{"FilesInOrderMadeAbsolute",
                {"b.wav", "/mnt/a.wav", "./c.wav", "sub/d.wav"},
                {"/home/ann/Music/b.wav", "/mnt/a.wav", "/home/ann/Music/c.wav",
                 "/home/ann/Music/sub/d.wav"},
                {}},
        // Any name is listed here; the window takes only what a drop would.
        RunCase{"OtherNamesKeptForTheWindow",
                {"notes.txt", "song.WAV", "-"},
                {"/home/ann/Music/notes.txt", "/home/ann/Music/song.WAV", "/home/ann/Music/-"},
                {}},
        RunCase{"DoubleDashEndsOptions",
                {"--", "-loud.wav", "--help"},
                {"/home/ann/Music/-loud.wav", "/home/ann/Music/--help"},
                {}},
        RunCase{"ToolkitOptionsWithValues",
                {"-style", "fusion", "a.wav", "--platform", "offscreen", "-session", "1234_5"},
                {"/home/ann/Music/a.wav"},
                {"-style", "fusion", "--platform", "offscreen", "-session", "1234_5"}},
        RunCase{"ToolkitOptionWithEqualsAndFlags",
                {"-stylesheet=dark.qss", "-reverse", "a.wav"},
                {"/home/ann/Music/a.wav"},
                {"-stylesheet=dark.qss", "-reverse"}},
        // A toolkit option's value is never a file, even when it ends in .wav.
        RunCase{
            "ToolkitValueIsNotAFile", {"-qwindowtitle", "x.wav"}, {}, {"-qwindowtitle", "x.wav"}}),
    [](const testing::TestParamInfo<RunCase>& p) { return std::string(p.param.name); });

#endif

TEST(CommandLine, HelpAndVersionWinWhereverTheyStand) {
    EXPECT_EQ(parseCommandLine({"carrowick", "a.wav", "-h"}, "/").action, Action::Help);
    EXPECT_EQ(parseCommandLine({"carrowick", "--help", "--bogus"}, "/").action, Action::Help);
    EXPECT_EQ(parseCommandLine({"carrowick", "-style", "x", "--version"}, "/").action,
              Action::Version);
}

TEST(CommandLine, RefusesUnknownOptionsAndMissingValues) {
    struct Case {
        Args args;
        const char* problem;
    };
    const Case cases[] = {
        {{"carrowick", "-x"}, "-x: unknown option"},
        {{"carrowick", "a.wav", "--verbose"}, "--verbose: unknown option"},
        {{"carrowick", "-v"}, "-v: unknown option"},
        {{"carrowick", "-style"}, "-style: missing value"},
    };
    for (const Case& c : cases) {
        const CommandLine line = parseCommandLine(c.args, "/");
        EXPECT_EQ(line.action, Action::Refuse) << c.args.back();
        EXPECT_EQ(line.problem, c.problem);
    }
}

TEST(CommandLine, RelativeNamesWithoutAFolderStayAsGiven) {
    EXPECT_EQ(parseCommandLine({"carrowick", "a.wav"}, "").files, Args{"a.wav"});
#ifndef _WIN32
    EXPECT_EQ(parseCommandLine({"carrowick", "a.wav"}, "/").files, Args{"/a.wav"});
#endif
}

#ifdef _WIN32
// What Explorer hands over is absolute in every Windows form: a drive letter,
// a share, a long or device name; one backslash first is the current root.
// Slashes become backslashes, except in a "\\?\" name, which is literal.
TEST(CommandLine, WindowsPathsMadeAbsolute) {
    struct Case {
        const char* currentDir;
        const char* arg;
        const char* file;
    };
    const Case cases[] = {
        {"C:\\Users\\ann\\Music", "a.wav", "C:\\Users\\ann\\Music\\a.wav"},
        {"C:\\Users\\ann\\Music", ".\\.\\a.wav", "C:\\Users\\ann\\Music\\a.wav"},
        {"C:\\Users\\ann\\Music", "./a.wav", "C:\\Users\\ann\\Music\\a.wav"},
        {"C:\\Users\\ann\\Music", "sub\\a.wav", "C:\\Users\\ann\\Music\\sub\\a.wav"},
        {"C:\\Users\\ann\\Music", "D:\\Rec\\a.wav", "D:\\Rec\\a.wav"},
        {"C:\\Users\\ann\\Music", "d:/Rec/a.wav", "d:\\Rec\\a.wav"},
        {"C:\\Users\\ann\\Music", "sub/x/a.wav", "C:\\Users\\ann\\Music\\sub\\x\\a.wav"},
        {"C:\\Users\\ann\\Music", "//server/share/a.wav", "\\\\server\\share\\a.wav"},
        {"C:\\Users\\ann\\Music", "\\\\?\\C:\\odd/name.wav", "\\\\?\\C:\\odd/name.wav"},
        {"C:\\Users\\ann\\Music", "D:a.wav", "D:a.wav"},
        {"C:\\Users\\ann\\Music", "\\\\server\\share\\a.wav", "\\\\server\\share\\a.wav"},
        {"C:\\Users\\ann\\Music", "\\\\?\\C:\\Rec\\a.wav", "\\\\?\\C:\\Rec\\a.wav"},
        {"C:\\Users\\ann\\Music", "\\\\?\\UNC\\server\\share\\a.wav",
         "\\\\?\\UNC\\server\\share\\a.wav"},
        {"C:\\Users\\ann\\Music", "\\Rec\\a.wav", "C:\\Rec\\a.wav"},
        {"\\\\server\\share\\Music", "b.wav", "\\\\server\\share\\Music\\b.wav"},
        {"\\\\server\\share\\Music", "\\Rec\\b.wav", "\\\\server\\share\\Rec\\b.wav"},
        {"\\\\server\\share", "\\b.wav", "\\\\server\\share\\b.wav"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(parseCommandLine({"carrowick", c.arg}, c.currentDir).files, Args{c.file})
            << c.currentDir << " + " << c.arg;
    }
}

// The current folder in wide text, named in letters the ANSI code page has not.
TEST(CommandLine, CurrentFolderOutsideTheAnsiCodePage) {
    wchar_t temp[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
    ASSERT_GT(length, 0u);
    const std::wstring folder = std::wstring(temp, length) + L"carrowick-\u03a9\u65e5-" +
                                std::to_wstring(GetCurrentProcessId());
    BOOL lossy = FALSE;
    WideCharToMultiByte(CP_ACP, 0, folder.c_str(), -1, nullptr, 0, nullptr, &lossy);
    ASSERT_TRUE(lossy) << "the code page spells the folder's name";
    ASSERT_TRUE(CreateDirectoryW(folder.c_str(), nullptr));
    wchar_t before[MAX_PATH + 1];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH + 1, before), 0u);
    ASSERT_TRUE(SetCurrentDirectoryW(folder.c_str()));
    const std::string current = carrowick::currentDirectory();
    SetCurrentDirectoryW(before);
    RemoveDirectoryW(folder.c_str());

    EXPECT_EQ(current, carrowick::toUtf8(folder));
    EXPECT_EQ(parseCommandLine({"carrowick", "a.wav"}, current).files,
              Args{carrowick::toUtf8(folder + L"\\a.wav")});
}
#endif

// What answerCommandLine wrote to each stream, and its status.
struct Answer {
    int status;
    std::string out;
    std::string err;
};

std::string readBack(std::FILE* f) {
    std::rewind(f);
    std::string text;
    char buffer[512];
    while (std::size_t n = std::fread(buffer, 1, sizeof buffer, f)) text.append(buffer, n);
    std::fclose(f);
    return text;
}

Answer answer(const Args& args) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    const int status = carrowick::answerCommandLine(parseCommandLine(args, "/"), out, err);
    return {status, readBack(out), readBack(err)};
}

TEST(CommandLine, AnswersOnTheRightStreamWithTheRightStatus) {
    const Answer help = answer({"carrowick", "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: carrowick [OPTION]... [FILE]...\n", 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");

    const Answer version = answer({"carrowick", "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out.rfind("carrowick ", 0), 0u) << version.out;
    EXPECT_EQ(version.err, "");

    const Answer refused = answer({"carrowick", "--bogus"});
    EXPECT_EQ(refused.status, 2);
    EXPECT_EQ(refused.out, "");
    EXPECT_EQ(refused.err, "carrowick: --bogus: unknown option\n" + help.out);
}

TEST(ArgvBuffer, EndsWithANullPointerAndOutlivesItsSource) {
    carrowick::ArgvBuffer buffer([] { return Args{"carrowick", "-style", "fusion"}; }());
    ASSERT_EQ(buffer.argc(), 3);
    EXPECT_STREQ(buffer.argv()[0], "carrowick");
    EXPECT_STREQ(buffer.argv()[2], "fusion");
    EXPECT_EQ(buffer.argv()[3], nullptr);
}

}  // namespace

// The display check before the toolkit starts: any way of naming a display or
// another platform lets the window open. (Windows always has its desktop.)
#ifndef _WIN32
TEST(CommandLine, NeedsADisplayUnlessOneIsNamed) {
    struct Case {
        const char* name;
        Args args;
        const char* variable;  // set to "x" (nullptr: none)
        bool refused;
    };
    const Case cases[] = {
        {"nothing", {}, nullptr, true},
        {"X11", {}, "DISPLAY", false},
        {"Wayland", {}, "WAYLAND_DISPLAY", false},
        {"a platform plugin", {}, "QT_QPA_PLATFORM", false},
        {"-platform", {"-platform", "offscreen"}, nullptr, false},
        {"--platform=", {"--platform=offscreen"}, nullptr, false},
        {"-display", {"-display", ":1"}, nullptr, false},
        {"a file named like an option", {"--", "-platform"}, nullptr, true},
    };
    static const char* current = nullptr;
    for (const Case& c : cases) {
        Args args{"carrowick"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        current = c.variable;
        const std::string why = carrowick::missingDisplay(
            parseCommandLine(args, "/"), [](const char* name) -> const char* {
                return current != nullptr && std::strcmp(name, current) == 0 ? "x" : nullptr;
            });
        EXPECT_EQ(!why.empty(), c.refused) << c.name;
        if (c.refused) {
            EXPECT_EQ(why,
                      "carrowick needs a graphical session: no display was found (DISPLAY and "
                      "WAYLAND_DISPLAY are unset)")
                << c.name;
        }
    }
}
#else
TEST(CommandLine, NeverRefusedForADisplay) {
    EXPECT_EQ(carrowick::missingDisplay(parseCommandLine({"carrowick"}, "C:\\"),
                                        [](const char*) -> const char* { return nullptr; }),
              "");
}
#endif
