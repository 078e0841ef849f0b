#pragma once

#include <vector>

namespace carrowick {

// How the batch run waits while its encoders run: the plain program blocks,
// the window keeps running its event loop (painting, and its Stop button).
// The run watches one pidfd per child, readable once the child has ended, and
// each child's error pipe, readable when it has written something.
class ChildWaiter {
public:
    virtual ~ChildWaiter() = default;

    // Returns once at least one of `fds` is readable, or after `timeoutMs`
    // milliseconds (-1: no limit). May also return early; the caller looks again.
    virtual void waitReadable(const std::vector<int>& fds, int timeoutMs) = 0;
};

// Waits in poll(); nothing else runs meanwhile.
class BlockingChildWaiter final : public ChildWaiter {
public:
    void waitReadable(const std::vector<int>& fds, int timeoutMs) override;
};

// poll() on `fds` for reading, going on after interruptions until `timeoutMs`
// has passed. Shared by the waiters.
void pollReadable(const std::vector<int>& fds, int timeoutMs);

}  // namespace carrowick
