// SPDX-License-Identifier: GPL-3.0-or-later
// Preloaded into zembrel.exe (with tests/support/synclog.cpp) by its tests, to
// reach what a test machine does not offer on its own, each while a variable
// says so:
//   CARROWICK_NO_TMPFILE=1    open() refuses O_TMPFILE as a file system without
//                             unnamed files does, so the named temporary file is used;
//   CARROWICK_STALL=open|read the WAV library's open call, or each of its reads,
//                             burns processor time as a library caught in a loop
//                             (for 30 s, far past the watchdog's limit);
// and while CARROWICK_SYNC_LOG names a file, each read of audio from the WAV
// library adds the line "read audio" to it.

#undef _FORTIFY_SOURCE  // open() is defined here, not wrapped inline by the headers

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

template <typename F>
F real(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

bool isSet(const char* name, const char* value) {
    const char* v = std::getenv(name);
    return v != nullptr && std::strcmp(v, value) == 0;
}

void stallIf(const char* where) {
    if (!isSet("CARROWICK_STALL", where)) return;
    const std::clock_t until = std::clock() + 30 * CLOCKS_PER_SEC;
    while (std::clock() < until) {
    }
}

void logRead() {
    const char* path = std::getenv("CARROWICK_SYNC_LOG");
    if (path == nullptr || *path == '\0') return;
    const int err = errno;
    const int fd = ::open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd >= 0) {
        (void)!::write(fd, "read audio\n", 11);
        ::close(fd);
    }
    errno = err;
}

bool refusedTmpfile(int flags) {
    if ((flags & O_TMPFILE) != O_TMPFILE || !isSet("CARROWICK_NO_TMPFILE", "1")) return false;
    errno = EOPNOTSUPP;
    return true;
}

mode_t modeArgument(int flags, va_list ap) {
    return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, mode_t) : 0;
}

using SfCount = std::int64_t;

}  // namespace

extern "C" {

int open(const char* path, int flags, ...) {
    static const auto next = real<int (*)(const char*, int, ...)>("open");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return refusedTmpfile(flags) ? -1 : next(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    static const auto next = real<int (*)(const char*, int, ...)>("open64");
    va_list ap;
    va_start(ap, flags);
    const mode_t mode = modeArgument(flags, ap);
    va_end(ap);
    return refusedTmpfile(flags) ? -1 : next(path, flags, mode);
}

// The WAV library's calls, by their C signatures (SNDFILE and SF_INFO opaque here).
void* sf_open_virtual(void* io, int mode, void* info, void* user) {
    static const auto next = real<void* (*)(void*, int, void*, void*)>("sf_open_virtual");
    stallIf("open");
    return next(io, mode, info, user);
}

SfCount sf_readf_short(void* file, short* buffer, SfCount frames) {
    static const auto next = real<SfCount (*)(void*, short*, SfCount)>("sf_readf_short");
    stallIf("read");
    logRead();
    return next(file, buffer, frames);
}

SfCount sf_readf_float(void* file, float* buffer, SfCount frames) {
    static const auto next = real<SfCount (*)(void*, float*, SfCount)>("sf_readf_float");
    stallIf("read");
    logRead();
    return next(file, buffer, frames);
}

}  // extern "C"
