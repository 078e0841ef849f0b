// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "encoding/sleepinhibitor.h"

class QDBusPendingCall;

namespace carrowick {

// Keeps the machine awake through what answers on the message buses: a
// systemd-logind inhibitor lock on the system bus (sleep and idle, blocking,
// by "Carrowick"), and the desktop portal's inhibit on the session bus (suspend
// and idle), where a desktop runs one; either is enough. Both are asked at
// once, and their answers are awaited a few seconds at most. The lock is the
// file descriptor logind hands out: closing it releases it, also when the
// program dies.
class DBusSleepInhibitor final : public SleepInhibitor {
public:
    DBusSleepInhibitor() = default;
    ~DBusSleepInhibitor() override;
    DBusSleepInhibitor(const DBusSleepInhibitor&) = delete;
    DBusSleepInhibitor& operator=(const DBusSleepInhibitor&) = delete;

    std::string hold(const std::string& why) override;
    void release() override;

private:
    // Each takes what one call's answer gives, once it has come or timed out.
    std::string takeLock(QDBusPendingCall& call);
    std::string takeHandle(QDBusPendingCall& call);

    int m_lock = -1;
    QString m_portalRequest;  // the portal's handle of the hold; empty when none
};

}  // namespace carrowick
