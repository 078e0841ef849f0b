// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/desktop/launcherentry.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QString>
#include <QVariantMap>
#include <cmath>

#include "base/version.h"

namespace carrowick {

namespace {

void sendUpdate(const QVariantMap& properties) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return;
    QDBusMessage update = QDBusMessage::createSignal(
        QStringLiteral("/org/example/Carrowick/LauncherEntry"),
        QStringLiteral("com.canonical.Unity.LauncherEntry"), QStringLiteral("Update"));
    update << QStringLiteral("application://%1.desktop").arg(QString::fromLatin1(kAppId))
           << properties;
    bus.send(update);
}

}  // namespace

void LauncherEntry::showProgress(double fraction) {
    const int percent =
        static_cast<int>(std::floor(std::fmin(std::fmax(fraction, 0.0), 1.0) * 100));
    if (percent == m_shownPercent) return;
    m_shownPercent = percent;
    sendUpdate({{QStringLiteral("progress"), percent / 100.0},
                {QStringLiteral("progress-visible"), true}});
}

void LauncherEntry::clear() {
    if (m_shownPercent < 0) return;
    m_shownPercent = -1;
    sendUpdate({{QStringLiteral("progress"), 0.0}, {QStringLiteral("progress-visible"), false}});
}

}  // namespace carrowick
