#pragma once

#include "platform/win32/processwaiter.h"

namespace carrowick {

// Waits in a local event loop, so the window keeps painting and showing its
// progress while the encoders run, and its Stop button works. Which input may
// act meanwhile is the window's business: it disables what must not. Wakes
// when one of the processes has ended. Built with the window only.
class QtProcessWaiter final : public ProcessWaiter {
public:
    void waitForAny(const std::vector<void*>& processes) override;
};

}  // namespace carrowick
