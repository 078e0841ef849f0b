#include "platform/posix/childwaiter.h"

#include <sys/wait.h>

#include <cerrno>

namespace carrowick {

void reapChild(pid_t pid) {
    int status = 0;
    while (waitpid(pid, &status, 0) == -1 && errno == EINTR) {
    }
}

void BlockingChildWaiter::waitFor(pid_t pid, int /*pidfd*/) { reapChild(pid); }

}  // namespace carrowick
