// SPDX-License-Identifier: GPL-3.0-or-later
// The power-off request and the hold against sleep on a message bus of the
// test's own that stands in for the system and the session bus, with
// stand-ins for systemd-logind's manager and the desktop portal on it; and
// with no bus at all. Each case sets the buses' addresses before their first
// use, so the real ones are never reached.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <string>
#include <vector>

#include "platform/posix/dbussleepinhibitor.h"
#include "platform/posix/logindshutdown.h"
#include "platform/posix/logindshutdownsignal.h"
#include "tests/posix/standinbus.h"

using carrowick::standin::Bus;

namespace {

// This process's descriptors of the pipe whose other end is `readEnd`, with
// whether each is closed on exec.
std::vector<bool> ownEndsOf(int readEnd) {
    struct stat pipe {};
    if (::fstat(readEnd, &pipe) != 0) return {};
    std::vector<bool> cloexec;
    DIR* fds = ::opendir("/proc/self/fd");
    while (const dirent* e = fds ? ::readdir(fds) : nullptr) {
        const int fd = std::atoi(e->d_name);
        struct stat st {};
        if (fd == readEnd || fd == ::dirfd(fds) || ::fstat(fd, &st) != 0) continue;
        if (st.st_ino == pipe.st_ino && st.st_dev == pipe.st_dev)
            cloexec.push_back((::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0);
    }
    if (fds) ::closedir(fds);
    return cloexec;
}

}  // namespace

// What a hold told, and how many times.
struct Hearing {
    int times = 0;
    QString problem;
    carrowick::SleepInhibitor::Told hearer() {
        return [this](const carrowick::Result<>& held) {
            ++times;
            problem = QString::fromStdString(held.error());
        };
    }
};

class TestPowerOffOnBus : public QObject {
    Q_OBJECT

private:
    Bus m_bus;

    Bus& bus() { return m_bus; }
    // Whether what this process sent the portal before has reached it: the
    // bus keeps the order of one sender's messages, and a ping goes after them.
    static bool portalHasAllWeSent() {
        return QDBusConnection::sessionBus()
                   .call(QDBusMessage::createMethodCall(
                       QStringLiteral("org.freedesktop.portal.Desktop"), QStringLiteral("/"),
                       QStringLiteral("org.freedesktop.DBus.Peer"), QStringLiteral("Ping")))
                   .type() == QDBusMessage::ReplyMessage;
    }
    // Where the portal's handles for this process's requests lie.
    static QString ownRequests() {
        QString sender = QDBusConnection::sessionBus().baseService().mid(1);
        sender.replace(QLatin1Char('.'), QLatin1Char('_'));
        return "/org/freedesktop/portal/desktop/request/" + sender + "/";
    }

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
        QCOMPARE(shutdown.request().error(), std::string("systemd-logind is not running"));

        QVERIFY(bus().putLogin1(true));
        const carrowick::Result<> taken = shutdown.request();
        QVERIFY2(taken.ok(), taken.error().c_str());
        const auto calls = bus().login1().powerOffs();
        QCOMPARE(calls.size(), size_t{1});
        QCOMPARE(calls[0].interactive, false);
        QCOMPARE(calls[0].authorizationAllowed, false);

        bus().login1().refuseWith(QStringLiteral("Interactive authentication required."));
        QCOMPARE(shutdown.request().error(), std::string("Interactive authentication required"));
        QCOMPARE(bus().login1().powerOffs().size(), size_t{2});
        bus().login1().refuseWith({});
        QVERIFY(bus().putLogin1(false));
    }

    // The hold is a logind lock on sleep and idle that blocks, by Carrowick,
    // with the run's reason, plus the portal's suspend and idle under a
    // handle of our own token; released, the lock's descriptor is closed and
    // the portal's request too. Either alone is enough; with neither, the
    // reason names both. Nothing is waited for: hold() returns before any
    // answer is in, and the outcome comes from the event loop.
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
            Hearing heard;
            inhibitor.hold("Encoding 3 WAV files to MP3", heard.hearer());
            QCOMPARE(heard.times, 0);
            QTRY_COMPARE(heard.times, 1);
            QCOMPARE(heard.problem, problem);
            if (login1) {
                QTRY_COMPARE(bus().login1().inhibits().size(), locksBefore + 1);
                const auto lock = bus().login1().inhibits().back();
                QCOMPARE(lock.what, QStringLiteral("sleep:idle"));
                QCOMPARE(lock.who, QStringLiteral("Carrowick"));
                QCOMPARE(lock.why, QStringLiteral("Encoding 3 WAV files to MP3"));
                QCOMPARE(lock.mode, QStringLiteral("block"));
                QVERIFY(bus().login1().lockOpen(locksBefore));
                // The shutdown is delayed beside it, for the run's last lines.
                QTRY_COMPARE(bus().login1().delays().size(), locksBefore + 1);
                const auto delay = bus().login1().delays().back();
                QCOMPARE(delay.what, QStringLiteral("shutdown"));
                QCOMPARE(delay.mode, QStringLiteral("delay"));
                QCOMPARE(delay.why, QStringLiteral("Encoding 3 WAV files to MP3"));
                QTRY_VERIFY(bus().login1().lockOpen(locksBefore, true));
                // Neither lock goes on into an encoder the run starts.
                QCOMPARE(ownEndsOf(lock.readEnd), std::vector<bool>{true});
                QCOMPARE(ownEndsOf(delay.readEnd), std::vector<bool>{true});
            }
            if (portal) {
                QTRY_COMPARE(bus().portal().inhibits().size(), portalBefore + 1);
                const auto hold = bus().portal().inhibits().back();
                QCOMPARE(hold.flags, 4u | 8u);
                QCOMPARE(hold.reason, QStringLiteral("Encoding 3 WAV files to MP3"));
                QVERIFY2(hold.handle.startsWith(ownRequests() + "carrowick_"),
                         qPrintable(hold.handle));
                QVERIFY(!bus().portal().closed(portalBefore));
            }
            inhibitor.release();
            if (login1) QTRY_VERIFY(!bus().login1().lockOpen(locksBefore));
            if (login1) QTRY_VERIFY(!bus().login1().lockOpen(locksBefore, true));
            if (portal) QTRY_VERIFY(bus().portal().closed(portalBefore));
            // Taken again, then left to the destructor; a new token each time.
            Hearing again;
            inhibitor.hold("again", again.hearer());
            QTRY_COMPARE(again.times, 1);
            QCOMPARE(again.problem, problem);
            if (portal) {
                QTRY_COMPARE(bus().portal().inhibits().size(), portalBefore + 2);
                QVERIFY(bus().portal().inhibits()[portalBefore].handle !=
                        bus().portal().inhibits()[portalBefore + 1].handle);
            }
        }
        if (login1) QTRY_VERIFY(!bus().login1().lockOpen(locksBefore + 1));
        if (portal) QTRY_VERIFY(bus().portal().closed(portalBefore + 1));
        QVERIFY(bus().putLogin1(false));
        QVERIFY(bus().putPortal(false));
    }

    // logind's word that the machine goes down is heard; its word that a
    // shutdown was called off is not a shutdown.
    void hearsTheMachineGoingDown() {
        QVERIFY(bus().putLogin1(true));
        int heard = 0;
        carrowick::LogindShutdownSignal signal([&heard] { ++heard; });
        QVERIFY(signal.listening());
        bus().login1().prepareForShutdown(false);
        bus().login1().prepareForShutdown(true);
        QTRY_COMPARE(heard, 1);
        QTest::qWait(50);
        QCOMPARE(heard, 1);
        QVERIFY(bus().putLogin1(false));
    }

    // A logind that refuses the lock (an access rule) gives its reason.
    void aRefusedLockGivesItsReason() {
        QVERIFY(bus().putLogin1(true));
        bus().login1().refuseWith(QStringLiteral("Access denied"));
        carrowick::DBusSleepInhibitor inhibitor;
        Hearing heard;
        inhibitor.hold("x", heard.hearer());
        QTRY_COMPARE(heard.times, 1);
        QCOMPARE(heard.problem, QStringLiteral("Access denied; the desktop portal is not running"));
        bus().login1().refuseWith({});
        QVERIFY(bus().putLogin1(false));
    }

    // Services that take the call and answer late: once the time to answer
    // is up, or once the hold is released, the outcome is that nothing keeps
    // the machine awake, told once, and what they grant afterwards is let go
    // at once: logind's lock closed, the portal's request closed. A portal
    // that holds our request already while its answer is slow has it closed
    // by the handle our token gives it, before any answer.
    void lateGrantsAreLetGo_data() {
        QTest::addColumn<bool>("released");
        QTest::addColumn<bool>("requestFirst");
        QTest::addColumn<QString>("problem");
        const QString timeUp = QStringLiteral(
            "systemd-logind gave no answer within 50 milliseconds; the desktop portal gave no "
            "answer within 50 milliseconds");
        const QString endOfRun = QStringLiteral(
            "systemd-logind had not answered by the end of the run; the desktop portal had not "
            "answered by the end of the run");
        QTest::newRow("time up, request first") << false << true << timeUp;
        QTest::newRow("time up, request with the answer") << false << false << timeUp;
        QTest::newRow("released, request first") << true << true << endOfRun;
        QTest::newRow("released, request with the answer") << true << false << endOfRun;
    }
    void lateGrantsAreLetGo() {
        QFETCH(bool, released);
        QFETCH(bool, requestFirst);
        QFETCH(QString, problem);
        QVERIFY(bus().putLogin1(true));
        QVERIFY(bus().putPortal(true));
        bus().login1().holdInhibitAnswers(true);
        bus().portal().holdInhibitAnswers(true, requestFirst);
        const std::size_t lock = bus().login1().inhibits().size();
        const std::size_t hold = bus().portal().inhibits().size();
        {
            // Released, the time to answer is never up.
            carrowick::DBusSleepInhibitor inhibitor(released ? 3600 * 1000 : 50);
            Hearing heard;
            inhibitor.hold("x", heard.hearer());
            QTRY_COMPARE(bus().login1().inhibits().size(), lock + 1);
            QTRY_COMPARE(bus().portal().inhibits().size(), hold + 1);
            if (released) {
                QCOMPARE(heard.times, 0);
                inhibitor.release();
                QCOMPARE(heard.times, 1);
            }
            QTRY_COMPARE(heard.times, 1);
            QCOMPARE(heard.problem, problem);
            if (requestFirst) QTRY_VERIFY(bus().portal().closed(hold));
            // The Close sent to the request the portal has not made yet has
            // reached it, and closed nothing.
            QVERIFY(portalHasAllWeSent());
            QCOMPARE(bus().portal().closed(hold), requestFirst);

            bus().login1().answerHeldInhibits();
            bus().portal().answerHeldInhibits();
            QTRY_VERIFY(!bus().login1().lockOpen(lock));
            QTRY_VERIFY(bus().portal().closed(hold));
            inhibitor.release();
            QCOMPARE(heard.times, 1);
        }
        bus().login1().holdInhibitAnswers(false);
        bus().portal().holdInhibitAnswers(false, false);
        QVERIFY(bus().putLogin1(false));
        QVERIFY(bus().putPortal(false));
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
        const std::string refused = carrowick::LogindShutdown().request().error();
        QVERIFY2(refused.rfind("no system bus answers", 0) == 0, refused.c_str());
        // Known at once, so told before hold() returns.
        carrowick::DBusSleepInhibitor inhibitor;
        Hearing heard;
        inhibitor.hold("x", heard.hearer());
        QCOMPARE(heard.times, 1);
        QVERIFY2(heard.problem.startsWith("no system bus answers"), qPrintable(heard.problem));
        QVERIFY2(heard.problem.endsWith("; the desktop portal has no session bus"),
                 qPrintable(heard.problem));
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
