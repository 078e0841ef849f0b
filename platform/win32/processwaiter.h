#pragma once

#include <vector>

namespace carrowick {

// How the batch run waits for its encoders on Windows: the plain program
// blocks, the window keeps painting meanwhile. The run looks at which process
// ended itself, and waits on when none has (the application is quitting).
class ProcessWaiter {
public:
    virtual ~ProcessWaiter() = default;

    // Waits until at least one of `processes` (HANDLEs with SYNCHRONIZE access,
    // at most 64) has ended. The handles stay the caller's.
    virtual void waitForAny(const std::vector<void*>& processes) = 0;
};

// Waits in WaitForMultipleObjects; nothing else runs meanwhile.
class BlockingProcessWaiter final : public ProcessWaiter {
public:
    void waitForAny(const std::vector<void*>& processes) override;
};

}  // namespace carrowick
