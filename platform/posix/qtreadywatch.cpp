// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/qtreadywatch.h"

#include <QSocketNotifier>
#include <algorithm>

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
    std::vector<int> wanted = fds;
    std::sort(wanted.begin(), wanted.end());
    wanted.erase(std::unique(wanted.begin(), wanted.end()), wanted.end());
    // Most calls watch what was watched already: nothing to make or drop then.
    const bool same = wanted.size() == m_notifiers.size() &&
                      std::equal(wanted.begin(), wanted.end(), m_notifiers.begin(),
                                 [](int fd, const std::pair<const int, QSocketNotifier*>& n) {
                                     return fd == n.first;
                                 });
    if (!same) {
        // The one being delivered may be among those no longer watched: off at
        // once, deleted once its signal has returned.
        for (auto it = m_notifiers.begin(); it != m_notifiers.end();) {
            if (std::binary_search(wanted.begin(), wanted.end(), it->first)) {
                ++it;
                continue;
            }
            it->second->setEnabled(false);
            it->second->deleteLater();
            it = m_notifiers.erase(it);
        }
        for (const int fd : wanted) {
            if (m_notifiers.count(fd) != 0) continue;
            auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
            connect(notifier, &QSocketNotifier::activated, this, &QtReadyWatch::fire);
            m_notifiers.emplace(fd, notifier);
        }
    }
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
