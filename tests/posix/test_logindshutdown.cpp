// SPDX-License-Identifier: GPL-3.0-or-later
// The power-off request and the hold against sleep on a message bus of the
// test's own that stands in for the system and the session bus, with
// stand-ins for systemd-logind's manager and the desktop portal on it; and
// with no bus at all. Each case sets the buses' addresses before their first
// use, so the real ones are never reached.
#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "platform/posix/dbussleepinhibitor.h"
#include "platform/posix/logindshutdown.h"
#include "tests/posix/standinbus.h"

using carrowick::standin::Bus;

class TestPowerOffOnBus : public QObject {
    Q_OBJECT

private:
    Bus m_bus;

    Bus& bus() { return m_bus; }

private slots:
    void initTestCase() {
        const QString problem = m_bus.start();
        QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }

    // Without logind on the bus the request says so at once; once logind is
    // there, one request is exactly one PowerOff, not interactive, that allows
    // no password question either, and its answer is awaited: an access error
    // comes back as the reason, without the bus's full stop.
    void powersOffOnceWithoutAskingAndTellsARefusal() {
        carrowick::LogindShutdown shutdown;
        QCOMPARE(shutdown.request(), std::string("systemd-logind is not running"));

        QVERIFY(bus().putLogin1(true));
        QCOMPARE(shutdown.request(), std::string());
        const auto calls = bus().login1().powerOffs();
        QCOMPARE(calls.size(), size_t{1});
        QCOMPARE(calls[0].interactive, false);
        QCOMPARE(calls[0].authorizationAllowed, false);

        bus().login1().refuseWith(QStringLiteral("Interactive authentication required."));
        QCOMPARE(shutdown.request(), std::string("Interactive authentication required"));
        QCOMPARE(bus().login1().powerOffs().size(), size_t{2});
        bus().login1().refuseWith({});
        QVERIFY(bus().putLogin1(false));
    }

    // The hold is a logind lock on sleep and idle that blocks, by Carrowick,
    // with the run's reason, plus the portal's suspend and idle; released, the
    // lock's descriptor is closed and the portal's request too. Either alone
    // is enough; with neither, the reason names both.
    void holdsSleepThroughLogindAndThePortal_data() {
        QTest::addColumn<bool>("login1");
        QTest::addColumn<bool>("portal");
        QTest::addColumn<QString>("problem");
        QTest::newRow("both") << true << true << QString();
        QTest::newRow("logind alone") << true << false << QString();
        QTest::newRow("portal alone") << false << true << QString();
        QTest::newRow("neither") << false << false
                                 << QStringLiteral(
                                        "systemd-logind is not running; the desktop portal is "
                                        "not running");
    }
    void holdsSleepThroughLogindAndThePortal() {
        QFETCH(bool, login1);
        QFETCH(bool, portal);
        QFETCH(QString, problem);
        QVERIFY(bus().putLogin1(login1));
        QVERIFY(bus().putPortal(portal));
        const std::size_t locksBefore = bus().login1().inhibits().size();
        const std::size_t portalBefore = bus().portal().inhibits().size();
        {
            carrowick::DBusSleepInhibitor inhibitor;
            QCOMPARE(QString::fromStdString(inhibitor.hold("Encoding 3 WAV files to MP3")),
                     problem);
            const auto locks = bus().login1().inhibits();
            QCOMPARE(locks.size(), locksBefore + (login1 ? 1 : 0));
            if (login1) {
                const auto& lock = locks.back();
                QCOMPARE(lock.what, QStringLiteral("sleep:idle"));
                QCOMPARE(lock.who, QStringLiteral("Carrowick"));
                QCOMPARE(lock.why, QStringLiteral("Encoding 3 WAV files to MP3"));
                QCOMPARE(lock.mode, QStringLiteral("block"));
                QVERIFY(bus().login1().lockOpen(locksBefore));
            }
            const auto holds = bus().portal().inhibits();
            QCOMPARE(holds.size(), portalBefore + (portal ? 1 : 0));
            if (portal) {
                QCOMPARE(holds.back().flags, 4u | 8u);
                QCOMPARE(holds.back().reason, QStringLiteral("Encoding 3 WAV files to MP3"));
                QVERIFY(!bus().portal().closed(portalBefore));
            }
            inhibitor.release();
            if (login1) QTRY_VERIFY(!bus().login1().lockOpen(locksBefore));
            if (portal) QVERIFY(bus().portal().closed(portalBefore));
            // Taken again, then left to the destructor.
            QCOMPARE(QString::fromStdString(inhibitor.hold("again")), problem);
        }
        if (login1) QTRY_VERIFY(!bus().login1().lockOpen(locksBefore + 1));
        if (portal) QVERIFY(bus().portal().closed(portalBefore + 1));
        QVERIFY(bus().putLogin1(false));
        QVERIFY(bus().putPortal(false));
    }

    // A logind that refuses the lock (an access rule) gives its reason.
    void aRefusedLockGivesItsReason() {
        QVERIFY(bus().putLogin1(true));
        bus().login1().refuseWith(QStringLiteral("Access denied"));
        carrowick::DBusSleepInhibitor inhibitor;
        QCOMPARE(inhibitor.hold("x"),
                 std::string("Access denied; the desktop portal is not running"));
        bus().login1().refuseWith({});
        QVERIFY(bus().putLogin1(false));
    }
};

class TestPowerOffWithoutBus : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // No bus answers at the address: the request and the hold say so and return.
    void saysNoBusAnswers() {
        QVERIFY(m_dir.isValid());
        const QByteArray nowhere = "unix:path=" + QFile::encodeName(m_dir.filePath("no-bus-here"));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", nowhere);
        qputenv("DBUS_SESSION_BUS_ADDRESS", nowhere);
        const std::string refused = carrowick::LogindShutdown().request();
        QVERIFY2(refused.rfind("no system bus answers", 0) == 0, refused.c_str());
        const std::string notHeld = carrowick::DBusSleepInhibitor().hold("x");
        QVERIFY2(notHeld.rfind("no system bus answers", 0) == 0, notHeld.c_str());
        QVERIFY2(notHeld.find("; the desktop portal has no session bus") != std::string::npos,
                 notHeld.c_str());
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QByteArray group = argc > 1 ? QByteArray(argv[1]) : QByteArray("bus");
    std::vector<char*> rest{argv[0]};
    for (int i = 2; i < argc; ++i) rest.push_back(argv[i]);
    const int restCount = static_cast<int>(rest.size());
    if (group == "nobus") {
        TestPowerOffWithoutBus test;
        return QTest::qExec(&test, restCount, rest.data());
    }
    TestPowerOffOnBus test;
    return QTest::qExec(&test, restCount, rest.data());
}

#include "test_logindshutdown.moc"
