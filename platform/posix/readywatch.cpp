// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/readywatch.h"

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

void PollWatch::watch(const std::vector<int>& fds, int timeoutMs, std::function<void()> onReady) {
    m_fds = fds;
    m_timeoutMs = timeoutMs;
    m_onReady = (fds.empty() && timeoutMs < 0) ? nullptr : std::move(onReady);
}

void PollWatch::waitOnce() {
    if (!m_onReady) return;
    pollReadable(m_fds, m_timeoutMs);
    // onReady may watch anew, which replaces the one being called.
    const std::function<void()> onReady = m_onReady;
    onReady();
}

}  // namespace carrowick
