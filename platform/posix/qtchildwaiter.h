#pragma once

#include "platform/posix/childwaiter.h"

namespace carrowick {

// Waits in a local event loop, so the window keeps painting and showing its
// progress while the encoders run, and its Stop button works. Which input may
// act meanwhile is the window's business: it disables what must not.
// Wakes when a watched descriptor becomes readable or the time is up.
class QtChildWaiter final : public ChildWaiter {
public:
    void waitReadable(const std::vector<int>& fds, int timeoutMs) override;
};

}  // namespace carrowick
