// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "encoding/sleepinhibitor.h"

class QDBusMessage;
class QDBusPendingCall;

namespace carrowick {

// Keeps the machine awake through what answers on the message buses: a
// systemd-logind inhibitor lock on the system bus (sleep and idle, blocking,
// by "Carrowick"), and the desktop portal's inhibit on the session bus (suspend
// and idle), where a desktop runs one; either is enough. Both are asked at
// once and nothing waits for them: their answers come from the event loop,
// and the outcome is told as soon as one holds, both have refused, or
// `answerMs` has passed. What a service grants after that, or after the
// release, is let go the moment it comes. The lock is the file descriptor
// logind hands out: closing it releases it, also when the program dies; the
// portal's hold ends when its request is closed, or when the program leaves
// the bus.
//
// Beside the hold it asks logind for a delay of the machine's shutdown, so
// that a run the shutdown ends has its last lines written first (see
// LogindShutdownSignal); that delay is let go with the hold.
class DBusSleepInhibitor final : public SleepInhibitor {
public:
    // The answers are waited for as long as other calls to logind are.
    DBusSleepInhibitor();
    explicit DBusSleepInhibitor(int answerMs);
    ~DBusSleepInhibitor() override;
    DBusSleepInhibitor(const DBusSleepInhibitor&) = delete;
    DBusSleepInhibitor& operator=(const DBusSleepInhibitor&) = delete;

    void hold(const std::string& why, Told told) override;
    void release() override;

private:
    struct Asking;

    // Hands the call's reply to `take` once it comes.
    void watch(const QDBusPendingCall& call, std::function<void(const QDBusMessage&)> take);

    int m_answerMs;
    std::shared_ptr<Asking> m_asking;  // the hold asked for last, until its release
    // The watchers of the calls still to be answered and the timer of the
    // time to answer: none outlives this.
    std::unique_ptr<QObject> m_calls;
};

}  // namespace carrowick
