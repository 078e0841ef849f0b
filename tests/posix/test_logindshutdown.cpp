// The power-off request on a message bus of the test's own that stands in for
// the system bus, with a stand-in for systemd-logind's manager on it; and with
// no bus at all. Each case sets DBUS_SYSTEM_BUS_ADDRESS before the first use
// of the system bus, so the real one is never reached.
#include <sys/prctl.h>

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <vector>

#include "platform/posix/logindshutdown.h"

namespace {

const QString kLogin1 = QStringLiteral("org.freedesktop.login1");

// Records what logind's manager object would be asked: each PowerOff with its
// argument and whether the caller allows a password question.
class StandInLogin1 final : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    struct Call {
        bool interactive;
        bool authorizationAllowed;
    };
    std::vector<Call> calls;

public slots:
    void PowerOff(bool interactive, const QDBusMessage& message) {
        calls.push_back({interactive, message.isInteractiveAuthorizationAllowed()});
    }
};

// Waits until every message this process sent on the system bus so far has
// been routed by the bus: the bus handles one connection's messages in order.
void flushSystemBus() { QDBusConnection::systemBus().interface()->isServiceRegistered(kLogin1); }

}  // namespace

class TestPowerOffOnBus : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QProcess m_bus;

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString daemon = QStandardPaths::findExecutable("dbus-daemon");
        QVERIFY2(!daemon.isEmpty(), "dbus-daemon is missing (scripts/install-deps.sh installs it)");
        // Anyone may own any name and call anything: the test is the only client.
        QFile config(m_dir.filePath("bus.conf"));
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write(
            "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration "
            "1.0//EN\" \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
            "<busconfig><type>system</type><listen>unix:path=" +
            QFile::encodeName(m_dir.filePath("system_bus_socket")) +
            "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
            "<allow own=\"*\"/><allow send_destination=\"*\"/><allow receive_sender=\"*\"/>"
            "</policy></busconfig>\n");
        config.close();
        // The bus ends with the test, also when the test is killed (a timeout).
        m_bus.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        m_bus.start(daemon,
                    {"--nofork", "--config-file=" + config.fileName(), "--print-address=1"});
        QVERIFY2(m_bus.waitForStarted(), qPrintable(m_bus.errorString()));
        while (!m_bus.canReadLine() && m_bus.waitForReadyRead(10000)) {
        }
        const QByteArray address = m_bus.readLine().trimmed();
        QVERIFY2(address.startsWith("unix:path=" + QFile::encodeName(m_dir.path())),
                 qPrintable("the bus did not start: " + address + m_bus.readAllStandardError()));
        qputenv("DBUS_SYSTEM_BUS_ADDRESS", address);
        QVERIFY(QDBusConnection::systemBus().isConnected());
    }

    void cleanupTestCase() {
        m_bus.terminate();
        m_bus.waitForFinished();
    }

    // A request while no logind is on the bus gets an error nobody waits for;
    // once logind is there, one request is exactly one PowerOff, not
    // interactive, that allows no password question either.
    void powersOffOnceWithoutAsking() {
        carrowick::LogindShutdown shutdown;
        shutdown.request();
        flushSystemBus();

        StandInLogin1 login1;
        QDBusConnection login1Bus = QDBusConnection::connectToBus(
            QString::fromLocal8Bit(qgetenv("DBUS_SYSTEM_BUS_ADDRESS")), "login1");
        QVERIFY(login1Bus.registerObject("/org/freedesktop/login1", &login1,
                                         QDBusConnection::ExportAllSlots));
        QVERIFY(login1Bus.registerService(kLogin1));

        shutdown.request();
        QTRY_COMPARE(login1.calls.size(), size_t{1});
        flushSystemBus();
        QTest::qWait(100);
        QCOMPARE(login1.calls.size(), size_t{1});
        QCOMPARE(login1.calls[0].interactive, false);
        QCOMPARE(login1.calls[0].authorizationAllowed, false);
        QDBusConnection::disconnectFromBus("login1");
    }
};

class TestPowerOffWithoutBus : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;

private slots:
    // No bus answers at the address: the request does nothing and returns.
    void doesNothing() {
        QVERIFY(m_dir.isValid());
        qputenv("DBUS_SYSTEM_BUS_ADDRESS",
                "unix:path=" + QFile::encodeName(m_dir.filePath("no-bus-here")));
        carrowick::LogindShutdown().request();
        QVERIFY(!QDBusConnection::systemBus().isConnected());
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
