/*
 * Shows a desktop notification by sending a single Notify call over the D-Bus session bus, with
 * nothing reported back to the caller.
 */
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "app/desktopnotifier.h"

namespace carrowick {

void DBusNotifier::notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a session bus the notification is silently dropped.
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    // (-1: the server's default).
    call << QStringLiteral("Carrowick") << 0u << QString() << summary << body << QStringList()
         << QVariantMap() << -1;
    // send() queues the message without waiting for a reply, so a slow notification server does
    // not hold up the caller.
    bus.send(call);
}

}  // namespace carrowick
