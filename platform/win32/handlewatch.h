// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <vector>

namespace carrowick {

// How the Windows services learn that one of their processes has ended,
// without ever waiting themselves: the window's event loop watches the
// handles, a program without one runs a plain wait loop.
class HandleWatch {
public:
    virtual ~HandleWatch() = default;

    // From now on calls `onSignalled` whenever one of `handles` (HANDLEs with
    // SYNCHRONIZE access, as many as there are; they stay the caller's) is
    // signalled. Replaces what was watched before; none watches nothing.
    // Called from the loop, never from inside this call; it may call watch().
    virtual void watch(const std::vector<void*>& handles, std::function<void()> onSignalled) = 0;
};

// The plain loop: waitOnce() blocks until a watched handle is signalled.
class WaitWatch final : public HandleWatch {
public:
    void watch(const std::vector<void*>& handles, std::function<void()> onSignalled) override;
    // Waits until one watched handle is signalled, then calls onSignalled;
    // returns at once when nothing is watched.
    void waitOnce();
    bool watching() const { return static_cast<bool>(m_onSignalled); }

private:
    std::vector<void*> m_handles;
    std::function<void()> m_onSignalled;
};

}  // namespace carrowick
