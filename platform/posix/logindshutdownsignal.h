// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>

namespace carrowick {

// Hears systemd-logind say that the machine is about to power off or reboot
// (its PrepareForShutdown signal), and calls `onShutdown` from the event
// loop. A run under way then ends as cut short, while the delay that
// DBusSleepInhibitor asked for holds the machine back for its last lines.
// Without a system bus it hears nothing.
class LogindShutdownSignal final : public QObject {
    Q_OBJECT
public:
    explicit LogindShutdownSignal(std::function<void()> onShutdown);
    ~LogindShutdownSignal() override;
    LogindShutdownSignal(const LogindShutdownSignal&) = delete;
    LogindShutdownSignal& operator=(const LogindShutdownSignal&) = delete;

    // Whether the system bus took the match for the signal.
    bool listening() const { return m_listening; }

private slots:
    void prepareForShutdown(bool starting);

private:
    std::function<void()> m_onShutdown;
    bool m_listening = false;
};

}  // namespace carrowick
