// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/qthandlewatch.h"

#include <QWinEventNotifier>

namespace carrowick {

QtHandleWatch::~QtHandleWatch() {
    for (auto& [handle, notifier] : m_notifiers) delete notifier;
}

void QtHandleWatch::watch(const std::vector<void*>& handles, std::function<void()> onSignalled) {
    m_onSignalled = std::move(onSignalled);
    std::map<void*, QWinEventNotifier*> kept;
    for (void* handle : handles) {
        if (kept.count(handle)) continue;
        const auto it = m_notifiers.find(handle);
        if (it != m_notifiers.end()) {
            kept.emplace(handle, it->second);
            m_notifiers.erase(it);
            continue;
        }
        auto* notifier = new QWinEventNotifier(handle, this);
        connect(notifier, &QWinEventNotifier::activated, this, &QtHandleWatch::fire);
        kept.emplace(handle, notifier);
    }
    // The one being delivered may be among those no longer watched: off at
    // once, deleted once its signal has returned.
    for (auto& [handle, notifier] : m_notifiers) {
        notifier->setEnabled(false);
        notifier->deleteLater();
    }
    m_notifiers = std::move(kept);
}

void QtHandleWatch::fire() {
    const std::function<void()> onSignalled = m_onSignalled;
    if (onSignalled) onSignalled();
}

}  // namespace carrowick
