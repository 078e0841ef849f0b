#pragma once

#include "platform/posix/childwaiter.h"

namespace carrowick {

// Waits in a local event loop that takes no user input, so the window keeps
// painting (and showing its progress) while the encoder runs, yet no click
// can start anything new. Wakes when the child's pidfd becomes readable.
class QtChildWaiter final : public ChildWaiter {
public:
    void waitFor(pid_t pid, int pidfd) override;
};

}  // namespace carrowick
