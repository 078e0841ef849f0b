#pragma once

namespace carrowick {

// How the batch run waits for a started encoder on Windows: the plain program
// blocks, the window keeps painting meanwhile. Either way the process has ended
// when the run reads its exit code; the run waits on to make sure.
class ProcessWaiter {
public:
    virtual ~ProcessWaiter() = default;

    // Waits until the process behind `process` (a HANDLE with SYNCHRONIZE
    // access) has ended. The handle stays the caller's.
    virtual void waitFor(void* process) = 0;
};

// Waits in WaitForSingleObject; nothing else runs meanwhile.
class BlockingProcessWaiter final : public ProcessWaiter {
public:
    void waitFor(void* process) override;
};

}  // namespace carrowick
