// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/cliargs.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "base/absolutepath.h"
#include "base/paths.h"
#include "base/version.h"
#ifdef _WIN32
#include "base/widetext.h"
#endif

namespace carrowick {

namespace {

// The toolkit's own options, which it reads from the same command line. A
// session manager restarts the program with -session, a user may pass -style.
constexpr const char* kToolkitValueOptions[] = {
    "platform",        "platformpluginpath",
    "platformtheme",   "plugin",
    "qwindowgeometry", "geometry",
    "qwindowtitle",    "title",
    "qwindowicon",     "icon",
    "display",         "session",
    "style",           "stylesheet",
    "qmljsdebugger",
};
// These take no value, so the argument after one of them is read on its own.
constexpr const char* kToolkitFlagOptions[] = {"reverse", "widgetcount"};

template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
    // Comparing against a std::string compares the text; two plain char pointers would compare
    // addresses.
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The option's name without its one or two leading dashes and any "=value".
std::string optionName(const std::string& arg) {
    // The argument must start with a dash. For "-style=fusion" start is 1 and the '=' is at 6, so
    // 5 characters are taken: "style". "--style" starts at 2 and runs to the end, giving the same
    // name.
    const std::size_t start = arg.compare(0, 2, "--") == 0 ? 2 : 1;
    return arg.substr(
        start, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - start);
}

// Starts from a fresh CommandLine, so files and toolkit options gathered before the bad argument
// are dropped.
CommandLine refuse(std::string problem) {
    CommandLine commandLine;
    commandLine.action = CommandLine::Action::Refuse;
    commandLine.problem = std::move(problem);
    return commandLine;
}

constexpr const char* kUsage =
    "Usage: carrowick [OPTION]... [FILE]...\n"
    "Turns WAV recordings into MP3 files, one after another, with the encoder\n"
    "zembrel. The WAV files given (names ending in .wav, .WAV, ...) are put into\n"
    "the list.\n"
    "\n"
    "      --encode   encode without a window (carrowick --encode --help tells more)\n"
    "  -h, --help     print this help and exit\n"
    "      --version  print the version and exit\n"
    "      --         take every later argument as a file\n"
    "\n"
    "Qt's own options (-style, -platform, -session, ...) are passed on to Qt.\n"
#ifdef _WIN32
    "Settings are kept in the registry, under HKEY_CURRENT_USER\\SOFTWARE\\Carrowick.\n";
#else
    "Settings are kept in $XDG_CONFIG_HOME/Carrowick/registry.reg.\n";
#endif

}  // namespace

// Reads the arguments once, left to right, and the first one that settles the action ends the
// reading: "--help --bad" shows the help, while "--bad --help" is refused.
CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& currentDir) {
    CommandLine commandLine;
    if (args.empty()) return commandLine;
    commandLine.toolkitArgs.push_back(args.front());
    // Counts only as the first argument; further on, "--encode" falls through to the unknown
    // options and is refused.
    if (args.size() > 1 && args[1] == "--encode") {
        commandLine.action = CommandLine::Action::Encode;
        commandLine.encodeArgs.assign(args.begin() + 2, args.end());
        return commandLine;
    }
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" and an empty argument are too short to be options, so they are taken as file
        // names too.
        if (optionsEnd || arg.size() < 2 || arg.front() != '-') {
            commandLine.files.push_back(absolutePath(arg, currentDir));
            continue;
        }
        if (arg == "--") {
            optionsEnd = true;
        } else if (arg == "-h" || arg == "--help") {
            commandLine.action = CommandLine::Action::Help;
            return commandLine;
        } else if (arg == "--version") {
            commandLine.action = CommandLine::Action::Version;
            return commandLine;
        } else if (const std::string name = optionName(arg); listed(kToolkitValueOptions, name)) {
            commandLine.toolkitArgs.push_back(arg);
            // "-style=fusion" carries its value within itself, so the next argument must not be
            // used up.
            if (arg.find('=') != std::string::npos) continue;
            if (i + 1 >= args.size()) return refuse(arg + ": missing value");
            // Advancing i here keeps the value from being read again as a file or an option. It is
            // taken as it stands, even when it begins with a dash.
            commandLine.toolkitArgs.push_back(args[++i]);
        } else if (listed(kToolkitFlagOptions, name)) {
            commandLine.toolkitArgs.push_back(arg);
        } else {
            return refuse(arg + ": unknown option");
        }
    }
    return commandLine;
}

std::string missingDisplay(const CommandLine& commandLine, const char* (*getEnv)(const char*)) {
#if defined(_WIN32) || defined(__APPLE__)
    (void)commandLine;
    (void)getEnv;
    return {};
#else
    const auto set = [getEnv](const char* name) {
        const char* value = getEnv(name);
        return value != nullptr && *value != '\0';
    };
    // One non-empty variable is enough; a variable set to an empty string counts as unset.
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return {};
    // The list also holds the program name and the options' separate values, which the test for a
    // leading dash passes over. Since optionName cuts at '=', "-platform=offscreen" counts as well
    // as "-platform offscreen".
    for (const std::string& arg : commandLine.toolkitArgs)
        if (arg.size() > 1 && arg.front() == '-' &&
            (optionName(arg) == "platform" || optionName(arg) == "display"))
            return {};
    return "carrowick needs a graphical session: no display was found (DISPLAY and "
           "WAYLAND_DISPLAY are unset)";
#endif
}

std::string currentDirectory() {
#ifdef _WIN32
    // In wide text: the ANSI code page cannot spell every folder's name.
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetCurrentDirectoryW(static_cast<DWORD>(buffer.size()), buffer.data());
        if (length == 0) return std::string();
        // On success the length leaves out the closing null, so it is smaller than the buffer; an
        // equal or larger one means that nothing usable was written.
        if (length < buffer.size()) {
            buffer.resize(length);
            return toUtf8(buffer);
        }
        // Too small: the length asked for includes the closing null.
        buffer.resize(length);
    }
#else
    std::string buffer(256, '\0');
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        // ERANGE means only that the buffer is too small, so it is doubled (256, 512, 1024, ...)
        // and the call repeated. Another error would not go away with more room and ends the loop
        // with an empty result.
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
    // getcwd leaves the rest of the buffer as it was, so the string is cut at the first null to
    // hold the path alone.
    buffer.resize(buffer.find('\0'));
    return buffer;
#endif
}

int answerCommandLine(const CommandLine& commandLine, std::FILE* out, std::FILE* err) {
    switch (commandLine.action) {
        case CommandLine::Action::Help:
            std::fputs(kUsage, out);
            return 0;
        case CommandLine::Action::Version:
            std::fprintf(out, "carrowick %s\n", kVersion);
            return 0;
        case CommandLine::Action::Refuse:
            // The usage is passed as an argument, not as the format, so a percent sign in it or in
            // the problem is printed as it is.
            std::fprintf(err, "carrowick: %s\n%s", commandLine.problem.c_str(), kUsage);
            return 2;
        case CommandLine::Action::Run:
        case CommandLine::Action::Encode:
            // These two have nothing to answer here: nothing is written and the status is 0.
            break;
    }
    return 0;
}

ArgvBuffer::ArgvBuffer(std::vector<std::string> args) : m_args(std::move(args)) {
    // The pointers lead into the strings of m_args, so they are taken only after the move into the
    // member, and m_args must not grow or be reassigned afterwards. Short strings keep their text
    // inside the object, which is also why a copy could not share these pointers.
    for (std::string& arg : m_args) m_pointers.push_back(arg.data());
    // Counts the arguments without the closing null: two arguments give an argc of 2 and three
    // pointers.
    m_argc = static_cast<int>(m_args.size());
    // argv ends with a null pointer, as main's does.
    m_pointers.push_back(nullptr);
}

}  // namespace carrowick
