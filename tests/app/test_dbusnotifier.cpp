// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop notice on a private session bus, received by a stand-in for the
// desktop's notification service.
#include <sys/prctl.h>

#include <QDBusConnection>
#include <QProcess>
#include <QStringList>
#include <QTest>
#include <QVariantMap>
#include <csignal>
#include <memory>

#include "app/desktop/desktopnotifier.h"
#include "app/desktop/launcherentry.h"
#include "base/version.h"

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Takes every Notify call, as a notification daemon would.
class FakeNotifications final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    QStringList calls;

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& icon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int timeout) {
        calls << QStringList{appName,
                             QString::number(replacesId),
                             icon,
                             summary,
                             body,
                             QString::number(actions.size()),
                             QString::number(hints.size()),
                             hints.value(QStringLiteral("desktop-entry")).toString(),
                             QString::number(timeout)}
                     .join(QLatin1Char('|'));
        return static_cast<uint>(calls.size());
    }
};

// Hears the launcher entry's updates, as a dock or task manager does.
class DockListener final : public QObject {
    Q_OBJECT
public:
    QStringList updates;

public slots:
    void update(const QString& app, const QVariantMap& properties) {
        updates << QStringLiteral("%1 %2 %3")
                       .arg(app)
                       .arg(properties.value(QStringLiteral("progress")).toDouble())
                       .arg(properties.value(QStringLiteral("progress-visible")).toBool()
                                ? QStringLiteral("true")
                                : QStringLiteral("false"));
    }
};

}  // namespace

class TestDBusNotifier : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void noticeReachesTheNotificationService();
    void launcherEntryTellsTheDockHowFarTheRunIs();

private:
    std::unique_ptr<QProcess> m_bus;
    QString m_address;
};

void TestDBusNotifier::initTestCase() {
    // A bus of the test's own, set before the program's first use of the session bus.
    m_bus = std::make_unique<QProcess>();
    // The bus ends with the test, also when the test is killed (a timeout).
    m_bus->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_bus->start(QStringLiteral("dbus-daemon"),
                 {QStringLiteral("--session"), QStringLiteral("--nofork"),
                  QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_bus->waitForStarted(5000)) QSKIP("dbus-daemon cannot run here");
    QVERIFY(m_bus->waitForReadyRead(5000));
    m_address = QString::fromLocal8Bit(m_bus->readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

void TestDBusNotifier::cleanupTestCase() {
    if (!m_bus) return;
    m_bus->terminate();
    m_bus->waitForFinished(5000);
}

void TestDBusNotifier::noticeReachesTheNotificationService() {
    // Nobody listens yet: the notice goes nowhere and nothing waits for it.
    carrowick::DBusNotifier notifier;
    notifier.notify(QStringLiteral("Carrowick"), QStringLiteral("lost"));

    FakeNotifications service;
    QDBusConnection serviceBus =
        QDBusConnection::connectToBus(m_address, QStringLiteral("notification-service"));
    QVERIFY(serviceBus.isConnected());
    QVERIFY(serviceBus.registerObject(QString::fromLatin1(kPath), &service,
                                      QDBusConnection::ExportAllSlots));
    QVERIFY(serviceBus.registerService(QString::fromLatin1(kService)));

    notifier.notify(QStringLiteral("Carrowick"),
                    QStringLiteral("1 of 3 files could not be encoded."));

    // The icon is the installed one, named by the program's id.
    const QString id = QString::fromLatin1(carrowick::kAppId);
    QTRY_COMPARE(service.calls,
                 QStringList{QStringLiteral("Carrowick|0|") + id +
                             QStringLiteral("|Carrowick|1 of 3 files could not be encoded.|0|1|") +
                             id + QStringLiteral("|-1")});
    serviceBus.unregisterService(QString::fromLatin1(kService));
    QDBusConnection::disconnectFromBus(QStringLiteral("notification-service"));
}

void TestDBusNotifier::launcherEntryTellsTheDockHowFarTheRunIs() {
    DockListener dock;
    QDBusConnection dockBus = QDBusConnection::connectToBus(m_address, QStringLiteral("dock"));
    QVERIFY(dockBus.isConnected());
    QVERIFY(dockBus.connect({}, {}, QStringLiteral("com.canonical.Unity.LauncherEntry"),
                            QStringLiteral("Update"), &dock, SLOT(update(QString, QVariantMap))));
    {
        carrowick::LauncherEntry entry;
        entry.showProgress(0.25);
        entry.showProgress(0.254);  // the same percentage: nothing new to send
        entry.showProgress(0.5);
    }  // an entry that goes takes its progress with it
    const QString app = QStringLiteral("application://org.example.Carrowick.desktop");
    QTRY_COMPARE(dock.updates,
                 (QStringList{app + QStringLiteral(" 0.25 true"), app + QStringLiteral(" 0.5 true"),
                              app + QStringLiteral(" 0 false")}));
    QDBusConnection::disconnectFromBus(QStringLiteral("dock"));
}

QTEST_GUILESS_MAIN(TestDBusNotifier)
#include "test_dbusnotifier.moc"
