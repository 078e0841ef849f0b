// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/win32sleepinhibitor.h"

#include <windows.h>

namespace carrowick {

Win32SleepInhibitor::~Win32SleepInhibitor() { release(); }

void Win32SleepInhibitor::hold(const std::string& /*why*/, Told told) {
    release();
    // Windows lists no reason for this kind of hold.
    if (SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED) == 0) {
        told(Failure("Windows refused to keep the computer awake"));
        return;
    }
    m_held = true;
    told(Result<>());
}

void Win32SleepInhibitor::release() {
    if (!m_held) return;
    m_held = false;
    SetThreadExecutionState(ES_CONTINUOUS);
}

}  // namespace carrowick
