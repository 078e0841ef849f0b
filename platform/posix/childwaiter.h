#pragma once

#include <sys/types.h>

namespace carrowick {

// How the batch run waits for a started encoder: the plain program blocks, the
// window keeps painting meanwhile. Either way the child is reaped on return.
class ChildWaiter {
public:
    virtual ~ChildWaiter() = default;

    // Waits until child `pid` has ended and reaps it. `pidfd` refers to the same
    // child and becomes readable when it ends; -1 where the kernel offers none.
    virtual void waitFor(pid_t pid, int pidfd) = 0;
};

// Waits in waitpid; nothing else runs meanwhile.
class BlockingChildWaiter final : public ChildWaiter {
public:
    void waitFor(pid_t pid, int pidfd) override;
};

// Reaps `pid`, retrying when a signal interrupts the wait. Shared by the waiters.
void reapChild(pid_t pid);

}  // namespace carrowick
