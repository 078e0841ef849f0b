#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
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

}  // namespace

class TestQtChildWaiter : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<batchtest::TempDir>();
        qputenv("FAKE_ZEMBREL_LOG", (m_tmp->path() / "starts.log").c_str());
        qputenv("FAKE_ZEMBREL_OUTPUT", "frames");
        qunsetenv("FAKE_ZEMBREL_WAIT_FILE");
    }
    void cleanup() { m_tmp.reset(); }

    // The encoder ends only once a timer of the event loop has fired, which a
    // wait that blocked the loop could never see; its pidfd then wakes the wait.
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

        carrowick::QtChildWaiter waiter;
        int status = 0;
        while (waitpid(pid, &status, WNOHANG) == 0) waiter.waitReadable({pidfd}, -1);
        close(pidfd);

        QVERIFY(fired);
        const auto s = batchtest::readStarts(m_tmp->path() / "starts.log");
        QCOMPARE(s.size(), std::size_t(1));
        QCOMPARE(s[0].wait, std::string("ok"));
    }

    // With nothing to watch the wait still ends when its time is up.
    void theWaitEndsWhenItsTimeIsUp() {
        carrowick::QtChildWaiter().waitReadable({}, 10);
        carrowick::BlockingChildWaiter().waitReadable({}, 10);
    }

    // The window's form of the run: the platform with this waiter, and Stop
    // pressed from inside the wait as the window's button does it.
    void stopFromInsideTheWaitEndsTheEncoder() {
        batchtest::CwdGuard cwd;
        const fs::path enc = m_tmp->path() / "enc";
        fs::create_directories(enc);
        fs::copy_file(FAKE_ZEMBREL, enc / "ZEMBREL.EXE");
        fs::current_path(enc);
        std::ofstream("go.bat") << "call zembrel\r\n";
        qputenv("FAKE_ZEMBREL_WAIT_FILE", (m_tmp->path() / "never").c_str());
        carrowick::QtChildWaiter waiter;
        NoShutdown shutdown;
        carrowick::PosixBatchPlatform platform(waiter, shutdown, std::string());

        const auto cmd = carrowick::buildCommand("/in/a b.wav", carrowick::EncoderOptions{}, "/o/");
        const auto started = platform.start(cmd, "go.bat");
        QVERIFY(started.id);
        QTimer::singleShot(0, [&] { platform.stopAll(); });
        const auto [id, result] = platform.waitAny();

        QCOMPARE(id, *started.id);
        QCOMPARE(result.outcome, carrowick::FileOutcome::Stopped);
        QVERIFY(batchtest::readStarts(m_tmp->path() / "starts.log").empty());
    }

private:
    std::unique_ptr<batchtest::TempDir> m_tmp;
};

QTEST_GUILESS_MAIN(TestQtChildWaiter)
#include "test_qtchildwaiter.moc"
