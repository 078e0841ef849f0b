// SPDX-License-Identifier: GPL-3.0-or-later
// Stands over the system's fsync, fdatasync, rename, renameat and linkat and
// logs each call to the file $CARROWICK_SYNC_LOG names (see synclog.h), so a
// test can see that a replace flushes the file before it takes the target's
// name and the folder after. Linked into a test program it catches the calls
// of the code linked with it; built as a module it is preloaded into another
// program (LD_PRELOAD). Without the variable every call only passes through.

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

std::string baseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

void logLine(const std::string& line) {
    const char* path = std::getenv("CARROWICK_SYNC_LOG");
    if (path == nullptr || *path == '\0') return;
    const int err = errno;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        const std::string text = line + "\n";
        (void)!::write(fd, text.data(), text.size());
        ::close(fd);
    }
    errno = err;
}

void logSync(const char* call, int fd) {
    struct stat st {};
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(fd);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target - 1);
        target[n > 0 ? n : 0] = '\0';
        logLine(std::string(call) + " folder " + baseName(target));
    } else {
        logLine(std::string(call) + " file");
    }
}

}  // namespace

extern "C" {

int fsync(int fd) {
    static const auto next = real<int (*)(int)>("fsync");
    const int r = next(fd);
    if (r == 0) logSync("fsync", fd);
    return r;
}

int fdatasync(int fd) {
    static const auto next = real<int (*)(int)>("fdatasync");
    const int r = next(fd);
    if (r == 0) logSync("fdatasync", fd);
    return r;
}

int rename(const char* from, const char* to) {
    static const auto next = real<int (*)(const char*, const char*)>("rename");
    const int r = next(from, to);
    if (r == 0) logLine("rename " + baseName(to));
    return r;
}

int renameat(int fromDir, const char* from, int toDir, const char* to) {
    static const auto next = real<int (*)(int, const char*, int, const char*)>("renameat");
    const int r = next(fromDir, from, toDir, to);
    if (r == 0) logLine("rename " + baseName(to));
    return r;
}

int linkat(int fromDir, const char* from, int toDir, const char* to, int flags) {
    static const auto next = real<int (*)(int, const char*, int, const char*, int)>("linkat");
    const int r = next(fromDir, from, toDir, to, flags);
    if (r == 0) logLine("link " + baseName(to));
    return r;
}

}  // extern "C"
