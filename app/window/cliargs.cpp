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
constexpr const char* kToolkitFlagOptions[] = {"reverse", "widgetcount"};

template <std::size_t N>
bool listed(const char* const (&names)[N], const std::string& name) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The option's name without its one or two leading dashes and any "=value".
std::string optionName(const std::string& arg) {
    const std::size_t start = arg.compare(0, 2, "--") == 0 ? 2 : 1;
    return arg.substr(
        start, arg.find('=') == std::string::npos ? std::string::npos : arg.find('=') - start);
}

#ifdef _WIN32
bool isSeparator(char c) { return c == '\\' || c == '/'; }

bool startsWithDrive(const std::string& path) {
    const char letter = path.empty() ? '\0' : path[0];
    return path.size() >= 2 && path[1] == ':' &&
           ((letter >= 'A' && letter <= 'Z') || (letter >= 'a' && letter <= 'z'));
}

// The root of a folder: its drive ("C:"), or its share ("\\server\share");
// empty when it has neither.
std::string rootOf(const std::string& folder) {
    if (startsWithDrive(folder)) return folder.substr(0, 2);
    if (folder.size() < 2 || !isSeparator(folder[0]) || !isSeparator(folder[1])) return {};
    std::size_t end = 2;
    for (int part = 0; part < 2 && end < folder.size(); ++part) {
        while (end < folder.size() && !isSeparator(folder[end])) ++end;
        if (part == 0 && end < folder.size()) ++end;
    }
    return folder.substr(0, end);
}

// With Windows' own separators, as a drop hands names over; a "\\?\" name is
// taken literally, a slash included.
std::string withNativeSeparators(std::string path) {
    if (path.compare(0, 4, "\\\\?\\") == 0) return path;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}
#endif

// `path` as it stands when it is absolute, else inside `currentDir`. On
// Windows a drive letter ("C:\Music", and "C:Music", which Windows takes from
// that drive's own current folder) and two separators first (a share,
// "\\?\" and "\\.\") are absolute; one separator first names the root of
// the current folder's drive or share.
std::string absoluteIn(const std::string& given, const std::string& currentDir) {
#ifdef _WIN32
    const std::string path = withNativeSeparators(given);
    if (path.empty() || currentDir.empty()) return path;
    if (startsWithDrive(path)) return path;
    if (isSeparator(path[0])) {
        if (path.size() >= 2 && isSeparator(path[1])) return path;
        return rootOf(currentDir) + path;
    }
    std::string relative = path;
    while (relative.size() >= 2 && relative[0] == '.' && isSeparator(relative[1]))
        relative.erase(0, 2);
#else
    const std::string& path = given;
    if (path.empty() || currentDir.empty() || path.front() == '/') return path;
    std::string relative = path;
    while (relative.compare(0, 2, "./") == 0) relative.erase(0, 2);
#endif
    return joinPath(currentDir, relative);
}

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

CommandLine parseCommandLine(const std::vector<std::string>& args, const std::string& currentDir) {
    CommandLine commandLine;
    if (args.empty()) return commandLine;
    commandLine.toolkitArgs.push_back(args.front());
    bool optionsEnd = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (optionsEnd || arg.size() < 2 || arg.front() != '-') {
            commandLine.files.push_back(absoluteIn(arg, currentDir));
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
            if (arg.find('=') != std::string::npos) continue;
            if (i + 1 >= args.size()) return refuse(arg + ": missing value");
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
    if (set("DISPLAY") || set("WAYLAND_DISPLAY") || set("QT_QPA_PLATFORM")) return {};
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
        if (errno != ERANGE) return std::string();
        buffer.resize(buffer.size() * 2);
    }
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
            std::fprintf(err, "carrowick: %s\n%s", commandLine.problem.c_str(), kUsage);
            return 2;
        case CommandLine::Action::Run:
            break;
    }
    return 0;
}

ArgvBuffer::ArgvBuffer(std::vector<std::string> args) : m_args(std::move(args)) {
    for (std::string& arg : m_args) m_pointers.push_back(arg.data());
    m_argc = static_cast<int>(m_args.size());
    // argv ends with a null pointer, as main's does.
    m_pointers.push_back(nullptr);
}

}  // namespace carrowick
