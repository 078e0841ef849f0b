// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/logindshutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/posix/dbusanswer.h"

namespace carrowick {

std::string LogindShutdown::request() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return noSystemBus(bus);
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false;  // not interactive: no password question at the end of a night's run
    call.setInteractiveAuthorizationAllowed(false);
    return errorOf(bus.call(call, QDBus::Block, kDBusAnswerMs), "systemd-logind");
}

}  // namespace carrowick
