#include "zembrel/outputfile.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/error.h"

namespace carrowick::zembrel {

namespace {

// The pending temporary file, for the signal handler; only ever changed with
// the fatal signals blocked, so the handler sees either no path or a whole one.
const char* volatile g_pendingTemp = nullptr;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP};

class SignalBlock final {
public:
    SignalBlock() {
        sigset_t set;
        sigemptyset(&set);
        for (int s : kFatalSignals) sigaddset(&set, s);
        sigprocmask(SIG_BLOCK, &set, &m_old);
    }
    ~SignalBlock() { sigprocmask(SIG_SETMASK, &m_old, nullptr); }
    SignalBlock(const SignalBlock&) = delete;
    SignalBlock& operator=(const SignalBlock&) = delete;

private:
    sigset_t m_old;
};

extern "C" void removeTempAndDie(int sig) {
    if (const char* path = g_pendingTemp) unlink(path);
    // Die of the same signal, so the caller sees how the run ended.
    signal(sig, SIG_DFL);
    raise(sig);
}

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

void installInterruptCleanup() {
    struct sigaction action {};
    action.sa_handler = removeTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
    for (int s : kFatalSignals) sigaction(s, &action, nullptr);
}

OutputFile::OutputFile(std::string target) : m_target(std::move(target)) {
    struct stat st {};
    if (stat(m_target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
        throw Error(m_target + ": cannot write the MP3 file: it is a folder");
    }
    std::string pattern = folderOf(m_target) + ".zembrel-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    {
        SignalBlock block;
        m_fd = mkostemp(name.data(), O_CLOEXEC);
        if (m_fd < 0) {
            const int err = errno;
            throw Error(m_target + ": cannot write the MP3 file: " + std::strerror(err));
        }
        m_tempPath = name.data();
        g_pendingTemp = m_tempPath.c_str();
    }
    // mkostemp makes the file private; the MP3 gets the usual mode for new files.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(m_fd, 0666 & ~mask);
}

OutputFile::~OutputFile() { discard(); }

void OutputFile::discard() {
    if (m_fd < 0) return;
    SignalBlock block;
    close(m_fd);
    m_fd = -1;
    unlink(m_tempPath.c_str());
    g_pendingTemp = nullptr;
}

void OutputFile::fail(const std::string& what) const {
    throw Error(m_target + ": " + what + ": " + std::strerror(errno));
}

void OutputFile::write(const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(m_fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write the MP3 file");
        data += n;
        size -= static_cast<std::size_t>(n);
    }
}

void OutputFile::writeAt(off_t offset, const unsigned char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = pwrite(m_fd, data, size, offset);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) fail("cannot write the MP3 file");
        data += n;
        size -= static_cast<std::size_t>(n);
        offset += n;
    }
}

void OutputFile::commit() {
    if (fsync(m_fd) != 0) fail("cannot write the MP3 file");
    {
        SignalBlock block;
        if (close(m_fd) != 0) {
            const int err = errno;
            m_fd = -1;
            unlink(m_tempPath.c_str());
            g_pendingTemp = nullptr;
            errno = err;
            fail("cannot write the MP3 file");
        }
        m_fd = -1;
        if (rename(m_tempPath.c_str(), m_target.c_str()) != 0) {
            const int err = errno;
            unlink(m_tempPath.c_str());
            g_pendingTemp = nullptr;
            errno = err;
            fail("cannot replace the file");
        }
        g_pendingTemp = nullptr;
    }
    // Make the new name itself survive a power cut.
    const std::string folder = folderOf(m_target);
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        close(dir);
    }
}

}  // namespace carrowick::zembrel
