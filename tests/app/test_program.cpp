// SPDX-License-Identifier: GPL-3.0-or-later
// The program itself, as a desktop starts it: offscreen, in a home of its own.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

class TestProgram : public QObject {
    Q_OBJECT

private slots:
    void startsMakesItsStoreAndEndsCleanlyOnTerm_data();
    void startsMakesItsStoreAndEndsCleanlyOnTerm();
};

void TestProgram::startsMakesItsStoreAndEndsCleanlyOnTerm_data() {
    QTest::addColumn<bool>("boxAtStart");
    QTest::newRow("nothing to tell") << false;
    // A line of the store that cannot be read is told in the error box as the
    // window comes up: the box waits for nobody, so the SIGTERM reaches the
    // program as it does without one.
    QTest::newRow("the error box up") << true;
}

// Runs for two seconds without falling over, has made its store by then, and
// ends with exit code 0 on SIGTERM (a logout), leaving only the store behind.
void TestProgram::startsMakesItsStoreAndEndsCleanlyOnTerm() {
    QFETCH(bool, boxAtStart);
    QTemporaryDir home;
    QVERIFY(home.isValid());
    const QString config = home.filePath("config");
    if (boxAtStart) {
        QVERIFY(QDir().mkpath(config + "/Carrowick"));
        QFile damaged(config + "/Carrowick/registry.reg");
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(
            "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n"
            "not a value\r\n");
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("XDG_CONFIG_HOME", config);
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + home.filePath("no-system-bus"));

    QProcess program;
    program.setProcessEnvironment(env);
    program.setProcessChannelMode(QProcess::MergedChannels);
    program.start(CARROWICK_PROGRAM, {});
    QVERIFY2(program.waitForStarted(), qPrintable(program.errorString()));
    const auto output = [&program] { return QString::fromLocal8Bit(program.readAll()); };

    QVERIFY2(!program.waitForFinished(2000), qPrintable("ended at start: " + output()));
    QFile store(config + "/Carrowick/registry.reg");
    QVERIFY2(store.open(QIODevice::ReadOnly), qPrintable(store.errorString()));
    const QByteArray stored = store.readAll();
    QVERIFY2(stored.startsWith("REGEDIT4\r\n"), stored.constData());
    QVERIFY2(stored.contains("\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n"),
             stored.constData());

    program.terminate();
    QVERIFY2(program.waitForFinished(10000), "still running 10 s after SIGTERM");
    const QString said = output();
    QVERIFY2(program.exitStatus() == QProcess::NormalExit,
             qPrintable("killed by SIGTERM: " + said));
    QVERIFY2(program.exitCode() == 0,
             qPrintable(QString("exit code %1: %2").arg(program.exitCode()).arg(said)));
    const QStringList left =
        QDir(config + "/Carrowick").entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : left) {
        QVERIFY2(name == "registry.reg" || name == "registry.reg.lock", qPrintable(name));
    }
}

QTEST_GUILESS_MAIN(TestProgram)
#include "test_program.moc"
