// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace carrowick {

// What the command line asks for. It is read before the toolkit starts, so
// --help and --version answer without a display.
struct CommandLine {
    enum class Action { Run, Help, Version, Refuse, Encode };

    Action action = Action::Run;
    // For Refuse: what was wrong, one line.
    std::string problem;
    // For Encode ("--encode" first): the arguments after it, as given; the
    // batch without a window reads them.
    std::vector<std::string> encodeArgs;
    // The files given, made absolute; the window takes those a drop would take.
    std::vector<std::string> files;
    // The program name and the toolkit's own options (-style, -platform,
    // -session, ...), in their order, for the toolkit to read.
    std::vector<std::string> toolkitArgs;
};

// Reads `args` (the program name first). Relative file names are taken from
// `currentDir`; "--" ends the options, so later arguments are all files.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& currentDir);

// Why the window cannot open here, for standard error: no display was found
// (DISPLAY and WAYLAND_DISPLAY unset or empty) and neither QT_QPA_PLATFORM nor
// a -platform or -display option names one. Empty when it can. `getEnv`
// reads the environment (std::getenv in the program).
std::string missingDisplay(const CommandLine& commandLine, const char* (*getEnv)(const char*));

// The working directory, empty when it cannot be had (it was removed).
std::string currentDirectory();

// Answers a Help, Version or Refuse command line: the help or the version on
// `out`, or the problem and the usage on `err`. Returns the exit status: 0, or
// 2 for Refuse.
int answerCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err);

// An argc and argv over a list of arguments, alive as long as the object,
// as the toolkit's application object wants them.
class ArgvBuffer final {
public:
    explicit ArgvBuffer(std::vector<std::string> args);
    ArgvBuffer(const ArgvBuffer&) = delete;
    ArgvBuffer& operator=(const ArgvBuffer&) = delete;

    int& argc() { return m_argc; }
    char** argv() { return m_pointers.data(); }

private:
    std::vector<std::string> m_args;
    std::vector<char*> m_pointers;
    int m_argc = 0;
};

}  // namespace carrowick
