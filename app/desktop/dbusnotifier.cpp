// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDBusConnection>
#include <QDBusMessage>
#include <QStringList>
#include <QVariantMap>

#include "app/desktop/desktopnotifier.h"
#include "base/version.h"

namespace carrowick {

void DBusNotifier::notify(const QString& summary, const QString& body) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.Notifications"),
        QStringLiteral("/org/freedesktop/Notifications"),
        QStringLiteral("org.freedesktop.Notifications"), QStringLiteral("Notify"));
    // app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout
    // (-1: the server's default). The icon is the one installed under the
    // program's id; the desktop entry's name lets a server find it there too.
    const QString id = QString::fromLatin1(kAppId);
    const QVariantMap hints{{QStringLiteral("desktop-entry"), id}};
    call << QStringLiteral("Carrowick") << 0u << id << summary << body << QStringList() << hints
         << -1;
    bus.send(call);
}

}  // namespace carrowick
