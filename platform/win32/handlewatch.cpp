// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/handlewatch.h"

#include <windows.h>

#include <algorithm>

namespace carrowick {

namespace {

// How long each group of handles is waited on when there are more than one
// wait can take.
constexpr DWORD kGroupWaitMs = 20;

}  // namespace

void WaitWatch::watch(const std::vector<void*>& handles, std::function<void()> onSignalled) {
    m_handles = handles;
    m_onSignalled = handles.empty() ? nullptr : std::move(onSignalled);
}

void WaitWatch::waitOnce() {
    if (!m_onSignalled) return;
    const std::size_t count = m_handles.size();
    if (count <= MAXIMUM_WAIT_OBJECTS) {
        WaitForMultipleObjects(static_cast<DWORD>(count), m_handles.data(), FALSE, INFINITE);
    } else {
        // One wait takes at most 64 handles: the groups are looked at in turn.
        for (std::size_t first = 0;; first = (first + MAXIMUM_WAIT_OBJECTS) % count) {
            const std::size_t n = std::min<std::size_t>(MAXIMUM_WAIT_OBJECTS, count - first);
            const DWORD r = WaitForMultipleObjects(static_cast<DWORD>(n), m_handles.data() + first,
                                                   FALSE, kGroupWaitMs);
            if (r != WAIT_TIMEOUT) break;
        }
    }
    // onSignalled may watch anew, which replaces the one being called.
    const std::function<void()> onSignalled = m_onSignalled;
    onSignalled();
}

}  // namespace carrowick
