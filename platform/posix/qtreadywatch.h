// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <functional>
#include <map>
#include <vector>

#include "platform/posix/readywatch.h"

class QSocketNotifier;

namespace carrowick {

// Watches from Qt's event loop, so the window goes on painting and taking
// input while the encoders run: a socket notifier per descriptor and one timer.
class QtReadyWatch final : public QObject, public ReadyWatch {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtReadyWatch)
public:
    QtReadyWatch();
    ~QtReadyWatch() override;

    void watch(const std::vector<int>& fds, int timeoutMs, std::function<void()> onReady) override;

private:
    void fire();

    std::map<int, QSocketNotifier*> m_notifiers;
    QTimer m_timer;
    std::function<void()> m_onReady;
};

}  // namespace carrowick
