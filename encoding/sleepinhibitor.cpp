// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/sleepinhibitor.h"

#include <utility>

namespace carrowick {

AwakeHold::AwakeHold(SleepInhibitor* inhibitor, const std::string& why, SleepInhibitor::Told later)
    : m_inhibitor(inhibitor), m_later(std::move(later)) {
    if (!m_inhibitor) {
        m_atOnce = "nothing here can keep it awake";
        return;
    }
    m_inhibitor->hold(why, [this](const Result<>& held) {
        if (m_asking) {
            m_atOnce = held.error();
        } else if (m_later) {
            m_later(held);
        }
    });
    m_asking = false;
}

AwakeHold::~AwakeHold() {
    // An outcome still to come is told during the release, to `later`.
    if (m_inhibitor) m_inhibitor->release();
}

}  // namespace carrowick
