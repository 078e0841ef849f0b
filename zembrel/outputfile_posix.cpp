// SPDX-License-Identifier: GPL-3.0-or-later
// The output file's Linux side: a handler that removes the pending temporary
// file before the program dies of a fatal signal, the checks of the target,
// and the removal of temporary files that killed runs left.

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "base/error.h"
#include "base/paths.h"
#include "zembrel/outputfile.h"
#include "zembrel/pendingoutput.h"

namespace carrowick::zembrel {

namespace {

// The pending temporary file, for the signal handler; only ever changed with
// the fatal signals blocked, so the handler sees either no path or a whole one.
const char* volatile g_pendingTemp = nullptr;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};
// A shell starts a background job with SIGINT and SIGQUIT ignored, nohup a
// program with SIGHUP ignored, so that these do not end it: they stay so.
constexpr int kKeptIgnored[] = {SIGINT, SIGHUP, SIGQUIT};

constexpr std::size_t kTempPrefixLength = sizeof kTempPrefix - 1;
// A running zembrel writes its file many times a second and holds a lock on a
// named one, so an unlocked file untouched this long is one a killed run left.
constexpr std::time_t kLeftoverAge = 10 * 60;

// The signal mask before the outermost PendingOutputChange; the program has
// one thread.
sigset_t g_savedMask;
int g_blockDepth = 0;

extern "C" void removeTempAndDie(int sig) {
    removePendingOutput();
    // Die of the same signal, so the caller sees how the run ended.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

PendingOutputChange::PendingOutputChange() {
    sigset_t set;
    sigemptyset(&set);
    for (int s : kFatalSignals) sigaddset(&set, s);
    sigset_t old;
    sigprocmask(SIG_BLOCK, &set, &old);
    if (g_blockDepth++ == 0) g_savedMask = old;
}

PendingOutputChange::~PendingOutputChange() {
    if (--g_blockDepth == 0) sigprocmask(SIG_SETMASK, &g_savedMask, nullptr);
}

void PendingOutputChange::set(const char* path) { g_pendingTemp = path; }

void removePendingOutput() {
    const char* path = g_pendingTemp;
    if (path != nullptr && *path != '\0') unlink(path);
}

namespace {

bool ignoredAtStart(int sig) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_IGN) return false;
    for (int s : kKeptIgnored) {
        if (s == sig) return true;
    }
    return false;
}

// The name of a temporary MP3 file as AtomicFile makes them: the prefix and
// six letters or digits.
bool isTempName(const char* name) {
    if (std::strncmp(name, kTempPrefix, kTempPrefixLength) != 0) return false;
    const char* rest = name + kTempPrefixLength;
    if (std::strlen(rest) != 6) return false;
    for (const char* p = rest; *p != '\0'; ++p) {
        const bool alnum =
            (*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || (*p >= '0' && *p <= '9');
        if (!alnum) return false;
    }
    return true;
}

[[noreturn]] void refuse(const std::string& target, const std::string& why) {
    throw Error(target + ": cannot write the MP3 file: " + why);
}

}  // namespace

void installInterruptCleanup() {
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
    for (int s : kFatalSignals) {
        if (!ignoredAtStart(s)) sigaction(s, &action, nullptr);
    }
}

void checkTarget(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
            refuse(target,
                   "it is not a regular file but a device, FIFO or socket, which would be "
                   "replaced");
        }
        return;
    }
    if (errno == ENAMETOOLONG) refuse(target, std::strerror(errno));
    // Not every file system says so when it is asked for a name too long for it.
    const std::string folder = folderPart(target);
    const long nameMax = ::pathconf(folder.empty() ? "." : folder.c_str(), _PC_NAME_MAX);
    if (nameMax > 0 && namePart(target).size() > static_cast<std::size_t>(nameMax)) {
        refuse(target, std::strerror(ENAMETOOLONG));
    }
}

void removeLeftovers(const std::string& target) {
    const std::string folder = folderPart(target);
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (dir == nullptr) return;
    const int dirFd = ::dirfd(dir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        struct stat st {};
        if (!isTempName(name) || ::fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1 ||
            now - st.st_mtime < kLeftoverAge) {
            continue;
        }
        constexpr int kFlags = O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
        int fd = ::openat(dirFd, name, O_RDONLY | kFlags);
        if (fd < 0) fd = ::openat(dirFd, name, O_WRONLY | kFlags);
        if (fd < 0) continue;
        struct stat opened {};
        if (::fstat(fd, &opened) == 0 && opened.st_dev == st.st_dev && opened.st_ino == st.st_ino &&
            ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlinkat(dirFd, name, 0);
        }
        ::close(fd);
    }
    ::closedir(dir);
}

}  // namespace carrowick::zembrel
