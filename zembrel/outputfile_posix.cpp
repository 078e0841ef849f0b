// The fatal signals' side of the output file on Linux: a handler that removes
// the pending temporary file before the program dies of the signal.

#include <signal.h>
#include <unistd.h>

#include "zembrel/outputfile.h"
#include "zembrel/pendingoutput.h"

namespace carrowick::zembrel {

namespace {

// The pending temporary file, for the signal handler; only ever changed with
// the fatal signals blocked, so the handler sees either no path or a whole one.
const char* volatile g_pendingTemp = nullptr;

constexpr int kFatalSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGABRT};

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

void installInterruptCleanup() {
    signal(SIGXFSZ, SIG_IGN);
    struct sigaction action {};
    action.sa_handler = removeTempAndDie;
    sigemptyset(&action.sa_mask);
    for (int s : kFatalSignals) sigaddset(&action.sa_mask, s);
    for (int s : kFatalSignals) sigaction(s, &action, nullptr);
}

}  // namespace carrowick::zembrel
