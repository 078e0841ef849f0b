#include "platform/posix/childwaiter.h"

#include <poll.h>

#include <cerrno>
#include <chrono>

namespace carrowick {

void pollReadable(const std::vector<int>& fds, int timeoutMs) {
    std::vector<pollfd> polled;
    polled.reserve(fds.size());
    for (int fd : fds) polled.push_back(pollfd{fd, POLLIN, 0});
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        int wait = timeoutMs;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = left.count() > 0 ? static_cast<int>(left.count()) : 0;
        }
        if (::poll(polled.data(), polled.size(), wait) >= 0 || errno != EINTR) return;
    }
}

void BlockingChildWaiter::waitReadable(const std::vector<int>& fds, int timeoutMs) {
    pollReadable(fds, timeoutMs);
}

}  // namespace carrowick
