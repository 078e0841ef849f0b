// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// Keeps the machine from suspending or going idle while a run needs it; each
// platform has its own, and tests a recorder.
class SleepInhibitor {
public:
    virtual ~SleepInhibitor() = default;

    // Takes the hold; `why` names the run to whoever lists what blocks sleep.
    // Empty when something now keeps the machine awake, otherwise why nothing
    // does. A hold taken before is released first.
    virtual std::string hold(const std::string& why) = 0;
    // Lets the machine sleep again; nothing when nothing is held.
    virtual void release() = 0;
};

// A hold for as long as this lives: released however its owner ends.
class AwakeHold final {
public:
    // With no inhibitor, nothing keeps the machine awake.
    AwakeHold(SleepInhibitor* inhibitor, const std::string& why)
        : m_inhibitor(inhibitor),
          m_problem(inhibitor ? inhibitor->hold(why)
                              : std::string("nothing here can keep it awake")) {}
    ~AwakeHold() {
        if (m_inhibitor && m_problem.empty()) m_inhibitor->release();
    }
    AwakeHold(const AwakeHold&) = delete;
    AwakeHold& operator=(const AwakeHold&) = delete;

    // Why the machine is not kept awake; empty when it is.
    const std::string& problem() const { return m_problem; }

private:
    SleepInhibitor* m_inhibitor;
    std::string m_problem;
};

}  // namespace carrowick
