// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

namespace carrowick {

// How the Linux services learn that one of their descriptors is readable or
// that a time has come, without ever waiting themselves: the window's event
// loop watches for them, a program without one runs a plain poll() loop.
class ReadyWatch {
public:
    virtual ~ReadyWatch() = default;

    // From now on calls `onReady` whenever one of `fds` is readable, and once
    // `timeoutMs` milliseconds after this call unless it is -1. Replaces what
    // was watched before; no descriptors and -1 watch nothing. `onReady` is
    // called from the loop, never from inside this call, and may call watch().
    virtual void watch(const std::vector<int>& fds, int timeoutMs,
                       std::function<void()> onReady) = 0;
};

// The plain loop: waitOnce() blocks in poll() until something watched is ready.
class PollWatch final : public ReadyWatch {
public:
    void watch(const std::vector<int>& fds, int timeoutMs, std::function<void()> onReady) override;
    // Waits until a watched descriptor is readable or the time has come, then
    // calls onReady; returns at once when nothing is watched.
    void waitOnce();
    bool watching() const { return static_cast<bool>(m_onReady); }

private:
    std::vector<int> m_fds;
    int m_timeoutMs = -1;
    std::function<void()> m_onReady;
};

// poll() on `fds` for reading, going on after interruptions until `timeoutMs`
// has passed (-1: no limit).
void pollReadable(const std::vector<int>& fds, int timeoutMs);

}  // namespace carrowick
