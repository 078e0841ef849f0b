#include "zembrel/outputfile.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/error.h"

namespace carrowick::zembrel {

namespace {

// The pending temporary file, for the signal handler; only ever changed with
// the fatal signals blocked, so the handler sees either no path or a whole one.
const char* volatile g_pendingTemp = nullptr;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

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
    removePendingOutput();
    // Die of the same signal, so the caller sees how the run ended.
    signal(sig, SIG_DFL);
    raise(sig);
}

}  // namespace

void removePendingOutput() {
    const char* path = g_pendingTemp;
    if (path != nullptr && *path != '\0') unlink(path);
}

void installInterruptCleanup() {
    signal(SIGXFSZ, SIG_IGN);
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
    SignalBlock block;
    if (!m_file.createUnnamedUnique(m_target, ".zembrel-")) {
        const int err = errno;
        throw Error(m_target + ": cannot write the MP3 file: " + std::strerror(err));
    }
    g_pendingTemp = m_file.tempPath().c_str();
}

OutputFile::~OutputFile() {
    SignalBlock block;
    m_file.discard();
    g_pendingTemp = nullptr;
}

void OutputFile::fail(const std::string& what) const {
    throw Error(m_target + ": " + what + ": " + std::strerror(errno));
}

void OutputFile::write(const unsigned char* data, std::size_t size) {
    if (!m_file.write(data, size)) fail("cannot write the MP3 file");
}

void OutputFile::writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size) {
    if (!m_file.writeAt(static_cast<std::int64_t>(offset), data, size))
        fail("cannot write the MP3 file");
}

void OutputFile::commit() {
    AtomicFile::Commit result;
    {
        SignalBlock block;
        result = m_file.commit();
        g_pendingTemp = nullptr;
    }
    if (result == AtomicFile::Commit::WriteFailed) fail("cannot write the MP3 file");
    if (result == AtomicFile::Commit::RenameFailed) fail("cannot replace the file");
}

}  // namespace carrowick::zembrel
