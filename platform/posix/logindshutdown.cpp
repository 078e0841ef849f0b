// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/logindshutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>

#include "platform/posix/dbusanswer.h"

namespace carrowick {

// Powers the machine off through one blocking D-Bus call; a missing bus is reported before
// anything is sent, and a refusal or timeout through errorOf's text.
Result<> LogindShutdown::request() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return Failure(noSystemBus(bus));
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false;  // not interactive: no password question at the end of a night's run
    call.setInteractiveAuthorizationAllowed(false);
    // errorOf gives an empty text for a proper reply, so an empty refused means logind accepted
    // the request.
    std::string refused = errorOf(bus.call(call, QDBus::Block, kDBusAnswerMs), "systemd-logind");
    if (!refused.empty()) return Failure(std::move(refused));
    return {};
}

}  // namespace carrowick
