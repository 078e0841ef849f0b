// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/logindshutdownsignal.h"

#include <QDBusConnection>
#include <utility>

namespace carrowick {

namespace {

// Ties a subscription to logind's shutdown signal to the life of one object: the constructor
// connects, the slot passes the news to the callback, and the destructor disconnects with the same
// four names.
const QString kService = QStringLiteral("org.freedesktop.login1");
const QString kPath = QStringLiteral("/org/freedesktop/login1");
const QString kManager = QStringLiteral("org.freedesktop.login1.Manager");
const QString kSignal = QStringLiteral("PrepareForShutdown");

}  // namespace

LogindShutdownSignal::LogindShutdownSignal(std::function<void()> onShutdown)
    : m_onShutdown(std::move(onShutdown)) {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    // The slot is matched by its text signature, whose bool takes the signal's argument; a refused
    // match leaves m_listening false, and the destructor then has nothing to undo.
    m_listening =
        bus.connect(kService, kPath, kManager, kSignal, this, SLOT(prepareForShutdown(bool)));
}

LogindShutdownSignal::~LogindShutdownSignal() {
    if (!m_listening) return;
    QDBusConnection::systemBus().disconnect(kService, kPath, kManager, kSignal, this,
                                            SLOT(prepareForShutdown(bool)));
}

void LogindShutdownSignal::prepareForShutdown(bool starting) {
    // False comes when a shutdown was called off: nothing to do then.
    if (starting && m_onShutdown) m_onShutdown();
}

}  // namespace carrowick
