// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/qtreadywatch.h"

#include <QSocketNotifier>

namespace carrowick {

QtReadyWatch::QtReadyWatch() {
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &QtReadyWatch::fire);
}

QtReadyWatch::~QtReadyWatch() {
    for (auto& [fd, notifier] : m_notifiers) delete notifier;
}

void QtReadyWatch::watch(const std::vector<int>& fds, int timeoutMs,
                         std::function<void()> onReady) {
    m_onReady = std::move(onReady);
    std::map<int, QSocketNotifier*> kept;
    for (int fd : fds) {
        if (kept.count(fd)) continue;
        const auto it = m_notifiers.find(fd);
        if (it != m_notifiers.end()) {
            kept.emplace(fd, it->second);
            m_notifiers.erase(it);
            continue;
        }
        auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(notifier, &QSocketNotifier::activated, this, &QtReadyWatch::fire);
        kept.emplace(fd, notifier);
    }
    // The one being delivered may be among those no longer watched: off at
    // once, deleted once its signal has returned.
    for (auto& [fd, notifier] : m_notifiers) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_notifiers = std::move(kept);
    if (timeoutMs >= 0) {
        m_timer.start(timeoutMs);
    } else {
        m_timer.stop();
    }
}

void QtReadyWatch::fire() {
    // onReady may watch anew, which replaces the one being called.
    const std::function<void()> onReady = m_onReady;
    if (onReady) onReady();
}

}  // namespace carrowick
