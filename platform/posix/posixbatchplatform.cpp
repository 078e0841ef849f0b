// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/posixbatchplatform.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "base/asciicase.h"
#include "base/atomicfile.h"
#include "base/error.h"
#include "base/oneline.h"
#include "base/paths.h"
#include "encoding/shutdownrequest.h"
#include "platform/posix/readywatch.h"
#include "platform/posix/savefolders.h"
#include "platform/posix/statefolder.h"

extern char** environ;

namespace carrowick {

namespace {

using Clock = std::chrono::steady_clock;

// The endings a command interpreter tries for a bare program name, in its order.
constexpr std::array<const char*, 5> kProgramEndings = {"", ".exe", ".com", ".bat", ".cmd"};
// An encoder line longer than this is passed on in pieces.
constexpr std::size_t kMaxLine = 64 * 1024;
// How often children without a pidfd are looked at.
constexpr int kPollWithoutPidfdMs = 50;

bool isRegularFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool isExecutableFile(const std::string& path) {
    return isRegularFile(path) && access(path.c_str(), X_OK) == 0;
}

// The best match for `name` in one folder: the earliest ending wins; among
// spellings of one ending the exact one, then the first in byte order, so the
// choice does not depend on the order the folder lists its entries.
std::string findInFolder(const std::string& name, const std::string& folder, bool executable) {
    DIR* dir = opendir(folder.c_str());
    if (dir == nullptr) return {};

    struct Match {
        std::size_t ending;
        bool exact;
        std::string entry;
    };
    std::vector<Match> matches;
    while (const dirent* e = readdir(dir)) {
        const std::string entry = e->d_name;
        for (std::size_t i = 0; i < kProgramEndings.size(); ++i) {
            const std::string wanted = name + kProgramEndings[i];
            if (equalsIgnoringAsciiCase(entry, wanted)) {
                matches.push_back({i, entry == wanted, entry});
                break;
            }
        }
    }
    closedir(dir);

    const Match* best = nullptr;
    for (const Match& m : matches) {
        const std::string path = joinPath(folder, m.entry);
        if (executable ? !isExecutableFile(path) : !isRegularFile(path)) continue;
        if (best == nullptr || m.ending < best->ending ||
            (m.ending == best->ending &&
             (m.exact > best->exact || (m.exact == best->exact && m.entry < best->entry)))) {
            best = &m;
        }
    }
    return best == nullptr ? std::string() : joinPath(folder, best->entry);
}

bool isFullPath(const std::string& folder) { return !folder.empty() && folder.front() == '/'; }

std::string search(const std::string& name, const std::string& chosenFolder, const char* searchPath,
                   const std::string& ownFolder, bool executable) {
    const auto inFolder = [&](const std::string& folder) {
        return isFullPath(folder) ? findInFolder(name, folder, executable) : std::string();
    };
    // The user's choice is the only place looked in: nothing else may stand in for it.
    if (!chosenFolder.empty()) return inFolder(chosenFolder);
    std::string found = inFolder(ownFolder);
    if (!found.empty() || searchPath == nullptr) return found;
    const std::string path = searchPath;
    std::string::size_type begin = 0;
    while (begin <= path.size()) {
        std::string::size_type end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        found = inFolder(path.substr(begin, end - begin));
        if (!found.empty()) return found;
        begin = end + 1;
    }
    return std::string();
}

// Where a file failed to find its encoder, for its reason.
std::string searchedPlaces(const std::string& chosenFolder, const std::string& ownFolder) {
    if (!chosenFolder.empty()) return chosenFolder;
    return "Carrowick's own folder" + (ownFolder.empty() ? std::string() : " " + ownFolder) +
           " or on PATH";
}

std::string currentDirectory() {
    std::vector<char> buffer(4096);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return ".";
        buffer.resize(buffer.size() * 2);
    }
    return buffer.data();
}

// A pidfd for the child, close-on-exec as pidfd_open always makes it; -1 on
// kernels without it, where the wait looks at the child now and then.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

// Writes to our standard error without dying of SIGPIPE when nobody reads it.
void writeStderr(const std::string& text) {
    sigset_t pipeSignal;
    sigset_t old;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSignal, &old);
    sigset_t pending;
    sigpending(&pending);
    const bool wasPending = sigismember(&pending, SIGPIPE) == 1;
    if (!writeAll(STDERR_FILENO, text.data(), text.size()) && errno == EPIPE && !wasPending) {
        const timespec now{};
        sigtimedwait(&pipeSignal, nullptr, &now);
    }
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

// The one line Carrowick says about a file, naming it.
void tell(const std::string& wavPath, const std::string& text) {
    writeStderr("carrowick: " + wavPath + ": " + text + "\n");
}

std::string trimmed(const std::string& line) {
    const auto end = line.find_last_not_of(" \t\r\n");
    if (end == std::string::npos) return {};
    const auto begin = line.find_first_not_of(" \t");
    return line.substr(begin, end - begin + 1);
}

// The file the encoder was told to write, as seen from where it ran.
std::string mp3Of(const EncoderCommand& command, const std::string& cwd) {
    const std::string& out = command.argv.back();
    return !out.empty() && out.front() == '/' ? out : joinPath(cwd, out);
}

bool isNonEmptyFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

// System calls for the new process, which runs in our memory beside this
// thread: they leave errno alone (it is this thread's, which goes on using it
// meanwhile) and go through no library's wrapper (a checker's, a thread
// library's) that keeps state of its own. Where they cannot be had, the start
// waits for the new process's exec, as vfork() does.
#if defined(__x86_64__)
#define CARROWICK_RAW_SYSCALLS 1
__attribute__((no_sanitize("address", "thread", "undefined"), always_inline)) inline long sys(
    long n, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0) {
    long ret;
    register long r10 asm("r10") = a4;
    asm volatile("syscall"
                 : "=a"(ret)
                 : "a"(n), "D"(a1), "S"(a2), "d"(a3), "r"(r10)
                 : "rcx", "r11", "memory");
    return ret;
}
#elif defined(__aarch64__)
#define CARROWICK_RAW_SYSCALLS 1
__attribute__((no_sanitize("address", "thread", "undefined"), always_inline)) inline long sys(
    long n, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0) {
    register long x8 asm("x8") = n;
    register long x0 asm("x0") = a1;
    register long x1 asm("x1") = a2;
    register long x2 asm("x2") = a3;
    register long x3 asm("x3") = a4;
    asm volatile("svc 0" : "+r"(x0) : "r"(x8), "r"(x1), "r"(x2), "r"(x3) : "memory");
    return x0;
}
#else
#define CARROWICK_RAW_SYSCALLS 0
inline long sys(long n, long a1 = 0, long a2 = 0, long a3 = 0, long a4 = 0) {
    const long r = syscall(n, a1, a2, a3, a4);
    return r == -1 ? -errno : r;
}
#endif

// Whether the start waits for the new process's exec. The thread checker
// keeps state of its own for every function of ours, also one it does not
// check, so under it the new process must run while this thread waits.
#if defined(__SANITIZE_THREAD__)
constexpr bool kWaitForExec = true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
constexpr bool kWaitForExec = true;
#else
constexpr bool kWaitForExec = !CARROWICK_RAW_SYSCALLS;
#endif
#else
constexpr bool kWaitForExec = !CARROWICK_RAW_SYSCALLS;
#endif

// The new process's stack: it needs little.
constexpr std::size_t kStartStack = 64 * 1024;

// What the encoder's first moments need, all made ready before it exists and
// kept until its exec is done: the new process reads it in our memory.
struct EncoderStartPlan {
    std::string program;
    std::vector<std::string> args;
    std::vector<std::string> env;
    std::vector<char*> argv;
    std::vector<char*> envp;
    std::unique_ptr<char[]> stack{new char[kStartStack]};
    int devNull = -1;
    int errFd = -1;
    int report = -1;  // the write end of the exec's report: why it failed
    int lastFd = 0;
    pid_t parent = 0;
    int execError = 0;  // where the start waits for the exec: why it failed
    // The same as plain pointers, for the new process to read without a call.
    const char* programPath = nullptr;
    char* const* argvList = nullptr;
    char* const* envpList = nullptr;
};

// The kernel's view of a signal's action, as rt_sigaction reads and writes it.
struct KernelSigaction {
    void* handler;
    unsigned long flags;
    void* restorer;
    unsigned char mask[16];
};

constexpr long kKernelSigsetBytes = _NSIG / 8;

// Makes `from` the descriptor `to` of the new process, open across the exec.
__attribute__((no_sanitize("address", "thread", "undefined"))) void giveAs(int from, int to) {
    if (from == to) {
        sys(SYS_fcntl, to, F_SETFD, 0);
    } else {
        sys(SYS_dup3, from, to, 0);
    }
}

__attribute__((no_sanitize("address", "thread", "undefined"))) void closeRange(int first,
                                                                               int last) {
    if (first > last) return;
#ifdef SYS_close_range
    if (sys(SYS_close_range, first, last, 0) == 0) return;
#endif
    for (int fd = first; fd <= last; ++fd) sys(SYS_close, fd);
}

// The new process from its start to the exec of the encoder, on a stack of its
// own in our memory: system calls only.
__attribute__((no_sanitize("address", "thread", "undefined"))) int becomeEncoder(void* arg) {
    EncoderStartPlan& plan = *static_cast<EncoderStartPlan*>(arg);
    sys(SYS_setpgid, 0, 0);
    sys(SYS_prctl, PR_SET_PDEATHSIG, SIGKILL);
    // We died before the line above: nobody would end it.
    if (sys(SYS_getppid) != plan.parent) return 127;
    // No handler of ours may run here or survive into the encoder.
    for (int sig = 1; sig < _NSIG; ++sig) {
        if (sig == SIGKILL || sig == SIGSTOP) continue;
        KernelSigaction action{};
        if (sys(SYS_rt_sigaction, sig, 0, reinterpret_cast<long>(&action), kKernelSigsetBytes) != 0)
            continue;
        // In a group of its own it is in the terminal's background: writing
        // there must not stop it.
        if (sig == SIGTTOU) {
            action = KernelSigaction{};
            action.handler = reinterpret_cast<void*>(SIG_IGN);
        } else if (action.handler == reinterpret_cast<void*>(SIG_DFL) ||
                   action.handler == reinterpret_cast<void*>(SIG_IGN)) {
            continue;
        } else {
            action = KernelSigaction{};
        }
        sys(SYS_rt_sigaction, sig, reinterpret_cast<long>(&action), 0, kKernelSigsetBytes);
    }
    giveAs(plan.devNull, STDIN_FILENO);
    giveAs(plan.errFd, STDERR_FILENO);
    // Every descriptor of ours but the report, which closes with the exec.
    closeRange(3, plan.report - 1);
    closeRange(plan.report + 1, plan.lastFd);
    const unsigned char none[16] = {};
    sys(SYS_rt_sigprocmask, SIG_SETMASK, reinterpret_cast<long>(none), 0, kKernelSigsetBytes);
    const long failed =
        sys(SYS_execve, reinterpret_cast<long>(plan.programPath),
            reinterpret_cast<long>(plan.argvList), reinterpret_cast<long>(plan.envpList));
    const int why = static_cast<int>(-failed);
    if (kWaitForExec) plan.execError = why;
    sys(SYS_write, plan.report, reinterpret_cast<long>(&why), sizeof why);
    return 127;
}

// A descriptor of ours above the standard three, so that handing it on as one
// of them cannot overwrite another; -1 when none could be had.
int aboveStandard(int fd) {
    if (fd > STDERR_FILENO) return fd;
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
    close(fd);
    return moved;
}

// Starts `plan`'s program as a child in a process group of its own, /dev/null
// as its standard input and `plan.errFd` as its standard error, with no other
// descriptor of ours, and killed by the system if we die first. Returns its
// pid, or -1 with `error` set to why it could not start. The start does not
// wait for the exec: `execReport` is a descriptor that ends (is readable at
// its end) once the exec is done, and holds the errno of an exec that failed;
// `plan` must live until then.
//
// The child is made without copying our memory (a fork of the window's large
// process costs its thread a millisecond and more): it shares our memory until
// its exec, on a stack of its own, and this thread goes on meanwhile: on a
// busy machine the new process may wait milliseconds for a processor, and a
// start that waited for its exec would hold every other start up. (Where the
// system calls above cannot be had, and under the thread checker, this thread
// waits for the exec, as vfork's caller does; `plan.execError` then says why
// it failed, as the report does too.)
pid_t spawnEncoder(EncoderStartPlan& plan, int& error, int& execReport) {
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) {
        error = errno;
        return -1;
    }
    report[1] = aboveStandard(report[1]);
    plan.devNull = aboveStandard(open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (plan.devNull < 0 || report[1] < 0) {
        error = errno;
        for (const int fd : {report[0], report[1], plan.devNull})
            if (fd >= 0) close(fd);
        return -1;
    }
    plan.report = report[1];
    for (std::string& a : plan.args) plan.argv.push_back(a.data());
    plan.argv.push_back(nullptr);
    for (std::string& e : plan.env) plan.envp.push_back(e.data());
    plan.envp.push_back(nullptr);
    plan.programPath = plan.program.c_str();
    plan.argvList = plan.argv.data();
    plan.envpList = plan.envp.data();
    const long openMax = sysconf(_SC_OPEN_MAX);
    plan.lastFd = openMax > 0 && openMax < (1 << 20) ? static_cast<int>(openMax) - 1 : 65535;
    plan.parent = getpid();
    // No handler of ours may run in the child before it has reset them.
    sigset_t all;
    sigset_t old;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    const int flags = CLONE_VM | SIGCHLD | (kWaitForExec ? CLONE_VFORK : 0);
    const pid_t pid = clone(becomeEncoder, plan.stack.get() + kStartStack, flags, &plan);
    const int cloneError = errno;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    close(report[1]);
    close(plan.devNull);
    plan.devNull = -1;
    if (pid < 0) {
        close(report[0]);
        error = cloneError;
        return -1;
    }
    // Also from this side, so that a Stop right now reaches the group.
    setpgid(pid, pid);
    fcntl(report[0], F_SETFL, fcntl(report[0], F_GETFL) | O_NONBLOCK);
    execReport = report[0];
    return pid;
}

// Our environment with zembrel's progress lines asked for.
std::vector<std::string> encoderEnvironment() {
    const std::string name = std::string(kProgressVariable) + "=";
    std::vector<std::string> env;
    for (char** e = environ; e != nullptr && *e != nullptr; ++e)
        if (std::strncmp(*e, name.c_str(), name.size()) != 0) env.emplace_back(*e);
    env.push_back(name + "1");
    return env;
}

// Signals the encoder's whole process group, or the encoder alone when it has none.
void signalEncoder(pid_t pid, int sig) {
    if (kill(-pid, sig) != 0) kill(pid, sig);
}

// A small file of /proc read whole; empty when it cannot be.
std::string readProcFile(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[1024];
    ssize_t n = 0;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

}  // namespace

std::optional<ProcessLife> processLife(const std::string& statText, const std::string& ioText) {
    // The name in parentheses may hold anything, blanks and ")" too: the
    // fields are counted from the last ")".
    const auto close = statText.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::vector<std::string> fields;
    std::string::size_type at = close + 1;
    while (at < statText.size()) {
        const auto begin = statText.find_first_not_of(" \n", at);
        if (begin == std::string::npos) break;
        const auto end = statText.find_first_of(" \n", begin);
        fields.push_back(statText.substr(begin, end == std::string::npos ? end : end - begin));
        if (end == std::string::npos) break;
        at = end;
    }
    // After the name: state, ppid, pgrp, ... utime (the 12th), stime, cutime, cstime.
    if (fields.size() < 15) return std::nullopt;
    ProcessLife life;
    life.group = std::strtoll(fields[2].c_str(), nullptr, 10);
    for (std::size_t i = 11; i <= 14; ++i)
        life.cpuTicks += std::strtoull(fields[i].c_str(), nullptr, 10);
    const auto wchar = ioText.find("wchar:");
    if (wchar != std::string::npos)
        life.written = std::strtoull(ioText.c_str() + wchar + 6, nullptr, 10);
    return life;
}

namespace {

// The process group in the text of /proc/PID/stat, read without taking the
// text apart: most processes a look meets are none of ours.
long long groupInStat(const std::string& statText) {
    const auto close = statText.rfind(')');
    if (close == std::string::npos) return -1;
    const char* p = statText.c_str() + close + 1;
    // State, then the parent's pid, then the group.
    for (int field = 0; field < 2; ++field) {
        while (*p == ' ') ++p;
        while (*p != ' ' && *p != '\0') ++p;
    }
    char* end = nullptr;
    const long long group = std::strtoll(p, &end, 10);
    return end == p ? -1 : group;
}

}  // namespace

std::map<pid_t, EncoderActivity> groupActivities(const std::vector<pid_t>& groups) {
    std::map<pid_t, EncoderActivity> found;
    if (groups.empty()) return found;
    // procfs only: no look at a file system that a dead mount could hold up.
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    std::map<pid_t, std::uint64_t> ticks;
    while (const dirent* entry = readdir(proc)) {
        if (entry->d_name[0] < '1' || entry->d_name[0] > '9') continue;
        const std::string folder = std::string("/proc/") + entry->d_name;
        const std::string stat = readProcFile(folder + "/stat");
        const long long group = groupInStat(stat);
        if (std::find(groups.begin(), groups.end(), group) == groups.end()) continue;
        const std::optional<ProcessLife> life = processLife(stat, readProcFile(folder + "/io"));
        if (!life) continue;
        const auto g = static_cast<pid_t>(group);
        ticks[g] += life->cpuTicks;
        found[g].outputBytes += life->written;
    }
    closedir(proc);
    const long perSecond = sysconf(_SC_CLK_TCK);
    for (auto& [group, activity] : found) {
        activity.cpuTime = std::chrono::milliseconds(static_cast<std::int64_t>(
            ticks[group] * 1000 / static_cast<std::uint64_t>(perSecond > 0 ? perSecond : 100)));
    }
    return found;
}

std::optional<EncoderActivity> groupActivity(pid_t group) {
    const auto found = groupActivities({group});
    const auto it = found.find(group);
    if (it == found.end()) return std::nullopt;
    return it->second;
}

struct PosixBatchPlatform::Child {
    RunId id = 0;
    pid_t pid = -1;
    int pidfd = -1;
    int errPipe = -1;     // read end of the encoder's standard error; -1 after its end
    int execReport = -1;  // ends once the exec is done; -1 after that
    int execError = 0;    // why the exec failed, 0 when it did not
    // What the new process reads in our memory until its exec is done.
    std::unique_ptr<EncoderStartPlan> plan;
    std::string program;
    std::string wavPath;
    std::string mp3Path;
    std::string mp3Arg;              // the output as the command names it
    std::string pending;             // the part of a line not yet passed on
    std::string lastLine;            // the last non-empty line it wrote, not a note
    std::vector<std::string> notes;  // its "note:" lines, without the path
    std::optional<double> progress;  // how far it said it is, not yet told
    bool ended = false;
    bool statusKnown = true;  // false when someone else reaped it
    int status = 0;
    bool stopped = false;
    Clock::time_point killAt;

    // A line of the encoder's, without its line end: a note is kept, a
    // progress line noted (and not passed on), anything else may be a reason.
    bool take(const std::string& line);

    ~Child() {
        if (pidfd >= 0) close(pidfd);
        if (errPipe >= 0) close(errPipe);
        if (execReport >= 0) close(execReport);
    }
};

bool PosixBatchPlatform::Child::take(const std::string& line) {
    if (const auto fraction = progressOf(line)) {
        progress = fraction;
        return false;
    }
    static const std::string kNote = "note: ";
    if (line.compare(0, kNote.size(), kNote) == 0) {
        std::string text = line.substr(kNote.size());
        // The path is the row's own; the note says what happened to it.
        // zembrel writes a control character in it as its picture.
        for (const std::string& path : {wavPath, mp3Arg, oneLine(wavPath), oneLine(mp3Arg)}) {
            if (!path.empty() && text.compare(0, path.size() + 2, path + ": ") == 0) {
                text.erase(0, path.size() + 2);
                break;
            }
        }
        if (!text.empty()) notes.push_back(text);
        return true;
    }
    if (!line.empty()) lastLine = line;
    return true;
}

std::string findProgram(const std::string& name, const std::string& chosenFolder,
                        const char* searchPath, const std::string& ownFolder) {
    return search(name, chosenFolder, searchPath, ownFolder, true);
}

std::string findProgramFile(const std::string& name, const std::string& chosenFolder,
                            const char* searchPath, const std::string& ownFolder) {
    return search(name, chosenFolder, searchPath, ownFolder, false);
}

std::string runFolderFor(const std::string& encoderFolder) {
    struct stat st {};
    if (isFullPath(encoderFolder) && stat(encoderFolder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) &&
        faccessat(AT_FDCWD, encoderFolder.c_str(), W_OK | X_OK, AT_EACCESS) == 0) {
        return encoderFolder;
    }
    return stateFolder();
}

std::string programFolder() {
    std::vector<char> buffer(4096);
    for (;;) {
        const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (n < 0) return {};
        if (static_cast<std::size_t>(n) < buffer.size()) {
            return folderPart(std::string(buffer.data(), static_cast<std::size_t>(n)));
        }
        buffer.resize(buffer.size() * 2);
    }
}

PosixBatchPlatform::PosixBatchPlatform(ReadyWatch& watch, ShutdownRequest& shutdown)
    : PosixBatchPlatform(watch, shutdown, programFolder()) {}

PosixBatchPlatform::PosixBatchPlatform(ReadyWatch& watch, ShutdownRequest& shutdown,
                                       std::string ownFolder)
    : m_watch(watch), m_shutdown(shutdown), m_ownFolder(std::move(ownFolder)) {}

PosixBatchPlatform::~PosixBatchPlatform() {
    // No encoder outlives the program unwatched, and none is left a zombie.
    m_listener = nullptr;
    stopAll();
    for (const auto& child : m_children) {
        while (!hasEnded(*child)) {
            if (Clock::now() >= child->killAt) signalEncoder(child->pid, SIGKILL);
            if (child->pidfd >= 0) {
                pollReadable({child->pidfd}, kPollWithoutPidfdMs);
            } else {
                usleep(kPollWithoutPidfdMs * 1000);
            }
        }
    }
    m_children.clear();
    m_watch.watch({}, -1, nullptr);
}

Result<std::string> PosixBatchPlatform::enterRunFolder(const std::string& encoderFolder) {
    m_encoderFolder = encoderFolder;
    const std::string folder = runFolderFor(encoderFolder);
    if (folder.empty()) {
        return Failure("Cannot create file " + std::string(kBatchFileName) +
                       ": there is no home folder to keep it in");
    }
    if (folder != encoderFolder && !makeStateFolders(folder)) {
        return Failure("Cannot create folder " + folder + ": " + std::strerror(errno));
    }
    if (chdir(folder.c_str()) != 0) {
        return Failure("Cannot enter folder " + folder + ": " + std::strerror(errno));
    }
    return folder;
}

Result<> PosixBatchPlatform::makeFolders(const std::string& saveFolder, const std::string& tree) {
    return makeFoldersBelow(saveFolder, tree);
}

bool PosixBatchPlatform::exists(const std::string& path) { return somethingAt(path); }

BatchPlatform::Started PosixBatchPlatform::start(const EncoderCommand& command,
                                                 const std::string& batchFile) {
    const std::string cwd = currentDirectory();
    const std::string wavPath =
        command.argv.size() >= 2 ? command.argv[command.argv.size() - 2] : "";
    auto failed = [&](const std::string& reason) {
        if (m_passOn) tell(wavPath, reason);
        return Started{std::nullopt, FileResult{FileOutcome::Failed, reason}};
    };
    if (command.argv.empty()) return failed("the encoder's command is empty");
    if (!isRegularFile(batchFile)) return failed(batchFile + " is missing from " + cwd);

    const std::string& name = command.argv.front();
    const char* path = std::getenv("PATH");
    // Looked up once a run while the program found stays there: reading the
    // folders (all of /usr/bin when it is on PATH) for every file of
    // thousands is most of a start's cost.
    FoundProgram wanted{name, m_encoderFolder, path != nullptr ? path : "", {}};
    if (!(m_found.name == wanted.name && m_found.folder == wanted.folder &&
          m_found.searchPath == wanted.searchPath && isExecutableFile(m_found.program))) {
        wanted.program = findProgram(name, m_encoderFolder, path, m_ownFolder);
        m_found = wanted;
    }
    const std::string program = m_found.program;
    if (program.empty()) {
        const std::string file = findProgramFile(name, m_encoderFolder, path, m_ownFolder);
        if (!file.empty()) return failed(file + " was found but is not executable");
        return failed(name + " was not found in " + searchedPlaces(m_encoderFolder, m_ownFolder));
    }

    int errPipe[2];
    if (pipe2(errPipe, O_CLOEXEC) != 0) {
        return failed("cannot start " + program + ": " + std::strerror(errno));
    }
    fcntl(errPipe[0], F_SETFL, fcntl(errPipe[0], F_GETFL) | O_NONBLOCK);
    errPipe[1] = aboveStandard(errPipe[1]);
    if (errPipe[1] < 0) {
        close(errPipe[0]);
        return failed("cannot start " + program + ": " + std::strerror(errno));
    }

    auto plan = std::make_unique<EncoderStartPlan>();
    plan->program = program;
    plan->args = command.argv;
    plan->env = encoderEnvironment();
    plan->errFd = errPipe[1];
    int spawnError = 0;
    int execReport = -1;
    const pid_t pid = spawnEncoder(*plan, spawnError, execReport);
    close(errPipe[1]);
    if (pid < 0) {
        close(errPipe[0]);
        return failed("cannot start " + program + ": " + std::strerror(spawnError));
    }

    auto child = std::make_unique<Child>();
    child->id = m_nextId++;
    child->pid = pid;
    child->pidfd = openPidfd(pid);
    child->errPipe = errPipe[0];
    child->execReport = execReport;
    child->execError = plan->execError;
    child->plan = std::move(plan);
    child->program = program;
    child->wavPath = wavPath;
    child->mp3Path = mp3Of(command, cwd);
    child->mp3Arg = command.argv.back();
    const RunId id = child->id;
    m_children.push_back(std::move(child));
    watchChildren();
    return Started{id, {}};
}

void PosixBatchPlatform::readExecReport(Child& child) {
    while (child.execReport >= 0) {
        int why = 0;
        const ssize_t n = read(child.execReport, &why, sizeof why);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) return;
        if (n == static_cast<ssize_t>(sizeof why)) child.execError = why;
        close(child.execReport);
        child.execReport = -1;
        // The exec is done, or the new process has ended: it no longer reads our memory.
        child.plan.reset();
    }
}

void PosixBatchPlatform::readOutput(Child& child) {
    char buffer[4096];
    while (child.errPipe >= 0) {
        const ssize_t n = read(child.errPipe, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n > 0) {
            child.pending.append(buffer, static_cast<std::size_t>(n));
        } else {
            if (n < 0 && errno == EAGAIN) break;
            // The end: the encoder and everything it started have let go of it.
            close(child.errPipe);
            child.errPipe = -1;
            if (!child.pending.empty()) child.pending += '\n';
        }
        // Whole lines only, so that encoders running side by side never mix one line.
        std::string::size_type eol;
        while ((eol = child.pending.find('\n')) != std::string::npos ||
               child.pending.size() > kMaxLine) {
            const std::size_t take = eol == std::string::npos ? kMaxLine : eol + 1;
            std::string line = child.pending.substr(0, take);
            child.pending.erase(0, take);
            if (line.back() != '\n') line += '\n';
            // A progress display rewrites its line with carriage returns; its
            // last state counts. A CR LF line end is no rewrite.
            std::string body = line;
            while (!body.empty() && (body.back() == '\n' || body.back() == '\r')) body.pop_back();
            const auto cr = body.find_last_of('\r');
            const std::string shown = trimmed(cr == std::string::npos ? body : body.substr(cr + 1));
            if (child.take(shown) && m_passOn) writeStderr(line);
        }
    }
}

bool PosixBatchPlatform::hasEnded(Child& child) {
    if (child.ended) return true;
    pid_t r = 0;
    while ((r = waitpid(child.pid, &child.status, WNOHANG)) == -1 && errno == EINTR) {
    }
    if (r == 0) return false;
    // Reaped by someone else (SIGCHLD ignored, a wait for any child elsewhere):
    // ended, but how is not known.
    if (r == -1) child.statusKnown = false;
    child.ended = true;
    return true;
}

FileResult PosixBatchPlatform::resultOf(const Child& child) const {
    const bool exitedZero =
        child.statusKnown && WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0;
    if (exitedZero && isNonEmptyFile(child.mp3Path))
        return FileResult{FileOutcome::Encoded, {}, child.notes};
    if (child.stopped) return FileResult{FileOutcome::Stopped, {}};
    std::string reason;
    if (child.execError != 0) {
        return FileResult{FileOutcome::Failed,
                          "cannot start " + child.program + ": " + std::strerror(child.execError)};
    } else if (!child.statusKnown) {
        reason = "exit status unknown";
    } else if (exitedZero) {
        reason = "the encoder exited 0 but wrote no MP3";
    } else if (WIFSIGNALED(child.status)) {
        reason = "killed by signal " + std::to_string(WTERMSIG(child.status));
    } else {
        reason = "exit status " + std::to_string(WEXITSTATUS(child.status));
    }
    if (!child.lastLine.empty()) reason += ": " + child.lastLine;
    FileResult failed{FileOutcome::Failed, reason};
    failed.said = child.lastLine;
    return failed;
}

void PosixBatchPlatform::look() {
    std::vector<std::pair<RunId, FileResult>> ended;
    std::vector<std::pair<RunId, double>> progressed;
    const auto now = Clock::now();
    // One question for all the encoders' descriptors, so that each look costs
    // those that have something to say: the others are not read.
    std::vector<pollfd> asked;
    for (const auto& child : m_children) {
        for (const int fd : {child->errPipe, child->pidfd, child->execReport})
            if (fd >= 0) asked.push_back({fd, POLLIN, 0});
    }
    const bool polled = poll(asked.data(), asked.size(), 0) >= 0;
    std::size_t at = 0;
    for (auto it = m_children.begin(); it != m_children.end();) {
        Child& child = **it;
        bool ready = !polled || child.pidfd < 0 || child.stopped;
        for (const int fd : {child.errPipe, child.pidfd, child.execReport}) {
            if (fd < 0) continue;
            ready = ready || asked[at].revents != 0;
            ++at;
        }
        if (!ready) {
            ++it;
            continue;
        }
        readExecReport(child);
        readOutput(child);
        if (child.progress) {
            progressed.emplace_back(child.id, *child.progress);
            child.progress.reset();
        }
        if (hasEnded(child)) {
            // What it wrote before its end is still in the pipe, and so is
            // why its exec failed.
            readExecReport(child);
            readOutput(child);
            const FileResult result = resultOf(child);
            if (result.outcome == FileOutcome::Failed && m_passOn)
                tell(child.wavPath, result.reason);
            ended.emplace_back(child.id, result);
            it = m_children.erase(it);
            continue;
        }
        // An encoder that does not end on the polite request is ended outright.
        if (child.stopped && now >= child.killAt) signalEncoder(child.pid, SIGKILL);
        ++it;
    }
    watchChildren();
    // The listener may start the next encoders: told once the list is in order.
    for (const auto& [id, fraction] : progressed)
        if (m_listener) m_listener->encoderProgress(id, fraction);
    for (const auto& [id, result] : ended)
        if (m_listener) m_listener->encoderEnded(id, result);
}

void PosixBatchPlatform::watchChildren() {
    if (m_children.empty()) {
        m_watch.watch({}, -1, nullptr);
        return;
    }
    std::vector<int> fds;
    int timeoutMs = -1;
    const auto now = Clock::now();
    for (const auto& child : m_children) {
        if (child->pidfd >= 0) {
            fds.push_back(child->pidfd);
        } else {
            timeoutMs = kPollWithoutPidfdMs;
        }
        if (child->errPipe >= 0) fds.push_back(child->errPipe);
        if (child->execReport >= 0) fds.push_back(child->execReport);
        if (child->stopped) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(child->killAt - now);
            const int ms = static_cast<int>(std::max<std::int64_t>(0, left.count()) + 1);
            timeoutMs = timeoutMs < 0 ? ms : std::min(timeoutMs, ms);
        }
    }
    m_watch.watch(fds, timeoutMs, [this] { look(); });
}

void PosixBatchPlatform::stopAll() {
    const auto deadline = Clock::now() + kStopGrace;
    bool any = false;
    for (const auto& child : m_children) {
        if (child->stopped || child->ended) continue;
        child->stopped = true;
        child->killAt = deadline;
        signalEncoder(child->pid, SIGTERM);
        any = true;
    }
    if (any) watchChildren();
}

void PosixBatchPlatform::stopOne(RunId id) {
    for (const auto& child : m_children) {
        if (child->id != id || child->stopped || child->ended) continue;
        child->stopped = true;
        child->killAt = Clock::now() + kStopGrace;
        signalEncoder(child->pid, SIGTERM);
        // A stopped process stays stopped under SIGTERM: it is woken to hear it.
        signalEncoder(child->pid, SIGCONT);
        watchChildren();
        return;
    }
}

std::optional<EncoderActivity> PosixBatchPlatform::activity(RunId id) {
    const auto child = std::find_if(m_children.begin(), m_children.end(),
                                    [id](const auto& c) { return c->id == id && !c->ended; });
    if (child == m_children.end()) return std::nullopt;
    const auto now = Clock::now();
    // One look serves the questions of one watch: they come moments apart.
    if (now - m_activitiesAt > std::chrono::milliseconds(100) ||
        m_activities.count((*child)->pid) == 0) {
        std::vector<pid_t> groups;
        for (const auto& c : m_children)
            if (!c->ended) groups.push_back(c->pid);
        m_activities = groupActivities(groups);
        m_activitiesAt = now;
    }
    const auto it = m_activities.find((*child)->pid);
    if (it == m_activities.end()) return std::nullopt;
    return it->second;
}
Result<> PosixBatchPlatform::requestShutdown() { return m_shutdown.request(); }

PosixRunProbe::PosixRunProbe() : PosixRunProbe(programFolder()) {}

PosixRunProbe::PosixRunProbe(std::string ownFolder) : m_ownFolder(std::move(ownFolder)) {}

bool PosixRunProbe::isFolder(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool PosixRunProbe::canWriteIn(const std::string& folder) {
    return access(folder.c_str(), W_OK | X_OK) == 0;
}

std::string PosixRunProbe::findEncoder(const std::string& encoderFolder) {
    const char* path = std::getenv("PATH");
    std::string found = findProgram(kEncoderName, encoderFolder, path, m_ownFolder);
    if (found.empty()) found = findProgramFile(kEncoderName, encoderFolder, path, m_ownFolder);
    return found;
}

bool PosixRunProbe::isExecutable(const std::string& path) { return isExecutableFile(path); }

namespace {

// Names in `folder` ignore letter case on FAT and exFAT (memory cards, USB
// sticks) and in folders with case folding turned on (ext4, f2fs).
bool namesIgnoreCase(const std::string& folder) {
    const std::string place = folder.empty() ? "." : folder;
    struct statfs fs {};
    if (statfs(place.c_str(), &fs) == 0 &&
        (fs.f_type == MSDOS_SUPER_MAGIC || fs.f_type == EXFAT_SUPER_MAGIC))
        return true;
    const int fd = open(place.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    const bool folded = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0 && (flags & FS_CASEFOLD_FL) != 0;
    close(fd);
    return folded;
}

}  // namespace

// Only ASCII letters are folded: FAT folds no others under Linux's UTF-8 names.
std::string PosixRunProbe::sameFileKey(const std::string& path) {
    if (!namesIgnoreCase(folderPart(path))) return path;
    std::string key = path;
    for (char& c : key) c = lowerAscii(c);
    return key;
}

}  // namespace carrowick
