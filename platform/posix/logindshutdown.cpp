#include "platform/posix/logindshutdown.h"

#include <QDBusConnection>
#include <QDBusMessage>

namespace carrowick {

void LogindShutdown::request() {
    QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
        QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("PowerOff"));
    call << false;  // not interactive: no password question at the end of a night's run
    call.setInteractiveAuthorizationAllowed(false);
    bus.send(call);
}

}  // namespace carrowick
