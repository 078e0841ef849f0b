// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <functional>
#include <map>
#include <vector>

#include "platform/win32/handlewatch.h"

class QWinEventNotifier;

namespace carrowick {

// Watches from Qt's event loop, so the window goes on painting and taking
// input while the encoders run: an event notifier per handle, with no limit
// on their number. Built with the window only.
class QtHandleWatch final : public QObject, public HandleWatch {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(QtHandleWatch)
public:
    QtHandleWatch() = default;
    ~QtHandleWatch() override;

    void watch(const std::vector<void*>& handles, std::function<void()> onSignalled) override;

private:
    void fire();

    std::map<void*, QWinEventNotifier*> m_notifiers;
    std::function<void()> m_onSignalled;
};

}  // namespace carrowick
