#include "platform/posix/qtchildwaiter.h"

#include <sys/wait.h>

#include <QEventLoop>
#include <QSocketNotifier>
#include <cerrno>

namespace carrowick {

namespace {

bool childHasEnded(pid_t pid) {
    int status = 0;
    pid_t r = 0;
    while ((r = waitpid(pid, &status, WNOHANG)) == -1 && errno == EINTR) {
    }
    return r != 0;  // reaped now, or not ours to wait for any more
}

}  // namespace

void QtChildWaiter::waitFor(pid_t pid, int pidfd) {
    if (pidfd >= 0) {
        QEventLoop loop;
        QSocketNotifier notifier(pidfd, QSocketNotifier::Read);
        QObject::connect(&notifier, &QSocketNotifier::activated, &loop, &QEventLoop::quit);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // The loop also ends when the application quits; then, and without a
    // pidfd, the rest of the wait blocks, so the child is always reaped.
    if (!childHasEnded(pid)) reapChild(pid);
}

}  // namespace carrowick
