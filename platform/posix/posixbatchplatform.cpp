#include "platform/posix/posixbatchplatform.h"

#include <dirent.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/asciicase.h"
#include "platform/posix/childwaiter.h"
#include "encoding/shutdownrequest.h"

extern char** environ;

namespace carrowick {

namespace {

// The endings a command interpreter tries for a bare program name, in its order.
constexpr std::array<const char*, 5> kProgramEndings = {"", ".exe", ".com", ".bat", ".cmd"};

std::string joinPath(const std::string& folder, const std::string& name) {
    if (folder.empty() || folder.back() == '/') return folder + name;
    return folder + '/' + name;
}

bool isExecutableFile(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

// The best match for `name` in one folder: the earliest ending wins; among
// spellings of one ending the exact one, then the first in byte order, so the
// choice does not depend on the order the folder lists its entries.
std::string findInFolder(const std::string& name, const std::string& folder) {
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
        if (!isExecutableFile(joinPath(folder, m.entry))) continue;
        if (best == nullptr || m.ending < best->ending ||
            (m.ending == best->ending &&
             (m.exact > best->exact || (m.exact == best->exact && m.entry < best->entry)))) {
            best = &m;
        }
    }
    return best == nullptr ? std::string() : joinPath(folder, best->entry);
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
// kernels without it, where the waiter falls back to waitpid.
int openPidfd(pid_t pid) {
#ifdef SYS_pidfd_open
    return static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
#else
    (void)pid;
    return -1;
#endif
}

}  // namespace

std::string findProgram(const std::string& name, const std::string& currentDir,
                        const char* searchPath) {
    std::string found = findInFolder(name, currentDir);
    if (!found.empty() || searchPath == nullptr) return found;
    const std::string path = searchPath;
    std::string::size_type begin = 0;
    while (begin <= path.size()) {
        std::string::size_type end = path.find(':', begin);
        if (end == std::string::npos) end = path.size();
        const std::string folder = path.substr(begin, end - begin);
        // An empty entry means the current directory, which was searched first.
        if (!folder.empty()) {
            found = findInFolder(name, folder);
            if (!found.empty()) return found;
        }
        begin = end + 1;
    }
    return {};
}

PosixBatchPlatform::PosixBatchPlatform(ChildWaiter& waiter, ShutdownRequest& shutdown)
    : m_waiter(waiter), m_shutdown(shutdown) {}

bool PosixBatchPlatform::setCurrentDirectory(const std::string& folder) {
    return chdir(folder.c_str()) == 0;
}

void PosixBatchPlatform::runGoBat(const EncoderCommand& command) {
    struct stat st {};
    if (stat(kBatchFileName, &st) != 0 || command.argv.empty()) return;

    const std::string& name = command.argv.front();
    const std::string program = findProgram(name, ".", std::getenv("PATH"));
    if (program.empty()) {
        std::fprintf(stderr, "carrowick: %s: not found in %s or on PATH\n", name.c_str(),
                     currentDirectory().c_str());
        return;
    }

    std::vector<char*> argv;
    for (const std::string& arg : command.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // The encoder gets standard input, output and error, and nothing else of ours.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
#endif
    pid_t pid = 0;
    const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) {
        std::fprintf(stderr, "carrowick: cannot start %s: %s\n", program.c_str(),
                     std::strerror(failed));
        return;
    }

    const int pidfd = openPidfd(pid);
    m_waiter.waitFor(pid, pidfd);
    if (pidfd >= 0) close(pidfd);
}

void PosixBatchPlatform::requestShutdown() { m_shutdown.request(); }

}  // namespace carrowick
