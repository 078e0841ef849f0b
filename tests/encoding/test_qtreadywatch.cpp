// SPDX-License-Identifier: GPL-3.0-or-later
#include <QCoreApplication>
#include <QTimer>
#include <QtTest>

#include "encoding/shutdownrequest.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtreadywatch.h"
#include "tests/encoding/batchtestsupport.h"

namespace fs = std::filesystem;

namespace {

class NoShutdown final : public carrowick::ShutdownRequest {
public:
    carrowick::Result<> request() override {
        QTest::qFail("no power-off here", __FILE__, __LINE__);
        return {};
    }
};

// Notes each end and when it came: from the event loop, or from inside a call.
struct Ends final : carrowick::EncoderEndListener {
    std::vector<carrowick::FileResult> results;
    bool insideCall = false;
    bool toldInsideCall = false;
    void encoderEnded(carrowick::RunId, const carrowick::FileResult& result) override {
        results.push_back(result);
        toldInsideCall = toldInsideCall || insideCall;
    }
};

}  // namespace

// The window's form of the run: the Linux platform watched from Qt's event
// loop, which goes on delivering everything else while the encoders run.
class TestQtReadyWatch : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_tmp = std::make_unique<batchtest::TempDir>();
        m_cwd = std::make_unique<batchtest::CwdGuard>();
        const fs::path enc = m_tmp->path() / "enc";
        fs::create_directories(enc);
        fs::copy_file(FAKE_ZEMBREL, enc / "ZEMBREL.EXE");
        fs::current_path(enc);
        for (const char* name : {"go.bat", "go-2.bat"}) std::ofstream(name) << "call zembrel\r\n";
        qputenv("FAKE_ZEMBREL_LOG", (m_tmp->path() / "starts.log").c_str());
        qputenv("FAKE_ZEMBREL_OUTPUT", "frames");
        qunsetenv("FAKE_ZEMBREL_WAIT_FILE");
    }
    void cleanup() {
        m_cwd.reset();
        m_tmp.reset();
    }

    // The encoders end only once a timer of the event loop has fired, which a
    // wait that blocked the loop could never see; their ends come from the loop.
    void encodersEndWhileTheLoopGoesOn() {
        const fs::path go = m_tmp->path() / "go-on";
        qputenv("FAKE_ZEMBREL_WAIT_FILE", go.c_str());
        carrowick::QtReadyWatch watch;
        NoShutdown shutdown;
        carrowick::PosixBatchPlatform platform(watch, shutdown, std::string());
        QVERIFY(platform.enterRunFolder(fs::current_path().string() + "/"));
        Ends ends;
        platform.setEndListener(&ends);
        ends.insideCall = true;
        QVERIFY(platform.start(command("/in/a.wav"), "go.bat").id);
        QVERIFY(platform.start(command("/in/b.wav"), "go-2.bat").id);
        ends.insideCall = false;
        bool fired = false;
        QTimer::singleShot(20, [&] {
            fired = true;
            std::ofstream(go) << "go";
        });

        QTRY_COMPARE_WITH_TIMEOUT(ends.results.size(), std::size_t(2), 10000);
        QVERIFY(fired);
        QVERIFY(!ends.toldInsideCall);
        for (const auto& r : ends.results) QCOMPARE(r.outcome, carrowick::FileOutcome::Encoded);
        QCOMPARE(platform.running(), std::size_t(0));
        const auto s = batchtest::readStarts(m_tmp->path() / "starts.log");
        QCOMPARE(s.size(), std::size_t(2));
        QCOMPARE(s[0].wait, std::string("ok"));
    }

    // Stop pressed from the loop, as the window's button does it.
    void stopFromTheLoopEndsTheEncoder() {
        qputenv("FAKE_ZEMBREL_WAIT_FILE", (m_tmp->path() / "never").c_str());
        carrowick::QtReadyWatch watch;
        NoShutdown shutdown;
        carrowick::PosixBatchPlatform platform(watch, shutdown, std::string());
        QVERIFY(platform.enterRunFolder(fs::current_path().string() + "/"));
        Ends ends;
        platform.setEndListener(&ends);
        QVERIFY(platform.start(command("/in/a b.wav"), "go.bat").id);
        QTimer::singleShot(0, [&] { platform.stopAll(); });

        QTRY_COMPARE_WITH_TIMEOUT(ends.results.size(), std::size_t(1), 10000);
        QCOMPARE(ends.results[0].outcome, carrowick::FileOutcome::Stopped);
        QVERIFY(batchtest::readStarts(m_tmp->path() / "starts.log").empty());
    }

private:
    carrowick::EncoderCommand command(const std::string& wav) const {
        return carrowick::buildCommand(wav, carrowick::EncoderOptions{}, m_tmp->folder("out"));
    }

    std::unique_ptr<batchtest::TempDir> m_tmp;
    std::unique_ptr<batchtest::CwdGuard> m_cwd;
};

QTEST_GUILESS_MAIN(TestQtReadyWatch)
#include "test_qtreadywatch.moc"
