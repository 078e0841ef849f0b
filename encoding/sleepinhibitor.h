// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>

#include "base/result.h"

namespace carrowick {

// Keeps the machine from suspending or going idle while a run needs it; each
// platform has its own, and tests a recorder. Asking never waits: where the
// system's answer takes time, it comes later from the event loop.
class SleepInhibitor {
public:
    // Hears how a hold turned out, once: something now keeps the machine
    // awake, or why nothing does.
    using Told = std::function<void(const Result<>& held)>;

    virtual ~SleepInhibitor() = default;

    // Asks for the hold; `why` names the run to whoever lists what blocks
    // sleep. `told` hears the outcome, during this call when it is known at
    // once, otherwise later, and never after release(). A hold asked for
    // before is released first.
    virtual void hold(const std::string& why, Told told) = 0;
    // Lets the machine sleep again; nothing when nothing is held. A hold whose
    // outcome is still to come is told now that nothing kept the machine
    // awake, and what is granted for it later is let go at once.
    virtual void release() = 0;
};

// A hold for as long as this lives: released however its owner ends.
class AwakeHold final {
public:
    // With no inhibitor, nothing keeps the machine awake. An outcome known at
    // once is kept for knownAtOnce(); one that comes later goes to `later`.
    AwakeHold(SleepInhibitor* inhibitor, const std::string& why, SleepInhibitor::Told later);
    ~AwakeHold();
    AwakeHold(const AwakeHold&) = delete;
    AwakeHold& operator=(const AwakeHold&) = delete;

    // Why the machine is not kept awake, when that was known as the hold was
    // asked for; empty when it is kept awake or the answer is still to come.
    const std::string& knownAtOnce() const { return m_atOnce; }

private:
    SleepInhibitor* m_inhibitor;
    SleepInhibitor::Told m_later;
    std::string m_atOnce;
    bool m_asking = true;
};

}  // namespace carrowick
