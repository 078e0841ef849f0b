// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoding/sleepinhibitor.h"

namespace carrowick {

// Keeps Windows from sleeping while the thread that took the hold runs
// (SetThreadExecutionState, system required, continuous); the display may
// still turn off. Take and release it on the same thread: the window's.
class Win32SleepInhibitor final : public SleepInhibitor {
public:
    ~Win32SleepInhibitor() override;
    // Known at once: `told` hears it before this returns.
    void hold(const std::string& why, Told told) override;
    void release() override;

private:
    bool m_held = false;
};

}  // namespace carrowick
