#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <QtTest>
#include <cerrno>

#include "encoding/shutdownrequest.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtchildwaiter.h"
#include "tests/encoding/batchtestsupport.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

class NoShutdown final : public carrowick::ShutdownRequest {
public:
    void request() override { QFAIL("no power-off here"); }
};

pid_t spawnFake() {
    char* argv[] = {const_cast<char*>("zembrel"), nullptr};
    pid_t pid = 0;
    return posix_spawn(&pid, FAKE_ZEMBREL, nullptr, nullptr, argv, environ) == 0 ? pid : -1;
}

bool reaped(pid_t pid) {
    int status = 0;
    return waitpid(pid, &status, WNOHANG) == -1 && errno == ECHILD;
}

}  // namespace

class TestQtChildWaiter : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<batchtest::TempDir>();
        qputenv("FAKE_ZEMBREL_LOG", (m_tmp->path() / "starts.log").c_str());
        qunsetenv("FAKE_ZEMBREL_WAIT_FILE");
    }
    void cleanup() { m_tmp.reset(); }

    // The encoder ends only once a timer of the event loop has fired, which a
    // wait that blocked the loop could never see.
    void eventsRunWhileTheEncoderRuns() {
        const fs::path go = m_tmp->path() / "go-on";
        qputenv("FAKE_ZEMBREL_WAIT_FILE", go.c_str());
        const pid_t pid = spawnFake();
        QVERIFY(pid > 0);
        const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        QVERIFY(pidfd >= 0);
        bool fired = false;
        QTimer::singleShot(0, [&] {
            fired = true;
            std::ofstream(go) << "go";
        });

        carrowick::QtChildWaiter().waitFor(pid, pidfd);
        close(pidfd);

        QVERIFY(fired);
        QVERIFY(reaped(pid));
        const auto s = batchtest::readStarts(m_tmp->path() / "starts.log");
        QCOMPARE(s.size(), std::size_t(1));
        QCOMPARE(s[0].wait, std::string("ok"));
    }

    // Without a pidfd the wait falls back to blocking, and still reaps.
    void withoutPidfdTheChildIsReaped() {
        const pid_t pid = spawnFake();
        QVERIFY(pid > 0);
        carrowick::QtChildWaiter().waitFor(pid, -1);
        QVERIFY(reaped(pid));
    }

    // The window's form of the whole run: the platform with this waiter.
    void platformRunsTheEncoderThroughTheWaiter() {
        batchtest::CwdGuard cwd;
        const fs::path enc = m_tmp->path() / "enc";
        fs::create_directories(enc);
        fs::copy_file(FAKE_ZEMBREL, enc / "ZEMBREL.EXE");
        fs::current_path(enc);
        std::ofstream("go.bat") << "call zembrel\r\n";
        carrowick::QtChildWaiter waiter;
        NoShutdown shutdown;
        carrowick::PosixBatchPlatform platform(waiter, shutdown);

        const auto cmd = carrowick::buildCommand("/in/a b.wav", carrowick::EncoderOptions{}, "/o/");
        platform.runGoBat(cmd);

        const auto s = batchtest::readStarts(m_tmp->path() / "starts.log");
        QCOMPARE(s.size(), std::size_t(1));
        QVERIFY(s[0].argv == cmd.argv);
        QCOMPARE(s[0].inheritedFds, std::string());
    }

private:
    std::unique_ptr<batchtest::TempDir> m_tmp;
};

QTEST_GUILESS_MAIN(TestQtChildWaiter)
#include "test_qtchildwaiter.moc"
