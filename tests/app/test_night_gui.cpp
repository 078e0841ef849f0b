// SPDX-License-Identifier: GPL-3.0-or-later
// A night's run as the window leaves it: the machine kept awake through the
// real hold against sleep, the countdown before the power-off, and the real
// power-off request, all against stand-ins for systemd-logind and the desktop
// portal on a private bus (set before the program's first use of a bus, so the
// real ones are never reached). The encoders are the recording platform's, and
// the report is the real one in the test's home.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "app/boxes/boxqueue.h"
#include "app/boxes/countdownbox.h"
#include "app/boxes/poweroffwaitbox.h"
#include "app/boxes/qtmessagebox.h"
#include "app/run/runend.h"
#include "app/window/Unit1.h"
#include "platform/posix/dbussleepinhibitor.h"
#include "platform/posix/logindshutdown.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/windowservices.h"
#include "tests/posix/standinbus.h"

using carrowick::ScriptedDialogRunner;
using carrowick::TMain;

namespace {

// The real hold, with the outcome it told the window kept for the test.
class HeardInhibitor final : public carrowick::SleepInhibitor {
public:
    explicit HeardInhibitor(int answerMs) : m_real(answerMs) {}
    void hold(const std::string& why, Told told) override {
        outcome.reset();
        m_real.hold(why, [this, told = std::move(told)](const carrowick::Result<>& held) {
            outcome = held.error();
            told(held);
        });
    }
    void release() override { m_real.release(); }

    std::optional<std::string> outcome;  // nothing while still to come

private:
    carrowick::DBusSleepInhibitor m_real;
};

}  // namespace

class TestNightGui : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void keptAwakeUntilTheRunEnds_data();
    void keptAwakeUntilTheRunEnds();
    void theReportSaysWhenNothingKeptItAwake_data();
    void theReportSaysWhenNothingKeptItAwake();
    void bothHoldsAreAskedBeforeEitherAnswerIsAwaited();
    void encodeNeverWaitsForTheHold();
    void aGrantAfterTheRunIsLetGo();
    void powerOffComesAfterTheCountdown_data();
    void powerOffComesAfterTheCountdown();
    void powerDownAsItIsAtTheEndDecides_data();
    void powerDownAsItIsAtTheEndDecides();
    void aStoppedRunHasNoCountdown();
    void aCountdownDismissedPowersNothingOffAndTellsNothing();
    void theCountdownBoxCountsDownAndEndsAsAsked();
    void powerOffWaitsForAnotherCopysRun_data();
    void powerOffWaitsForAnotherCopysRun();
    void theWindowSaysItWaitsAndItsCancelKeepsTheComputerOn();
    void theWaitBoxEndsAsAsked();
    void theCloseQuestionIsUpWhileTheRunGoesOn_data();
    void theCloseQuestionIsUpWhileTheRunGoesOn();

private:
    carrowick::standin::Login1& login1() { return m_bus.login1(); }
    QString tmp() const { return m_home->path(); }
    QPushButton* encode() const { return m_window->findChild<QPushButton*>("Encode"); }
    QCheckBox* powerdown() const { return m_window->findChild<QCheckBox*>("Powerdown"); }
    QString report() const { return readText(m_home->reportFile()); }
    static QString readText(const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
    }
    // This window's own run's file: another copy's run may have taken last-run.log.
    QString ownReport() const { return readText(QString::fromStdString(m_report->path())); }
    // The window again, kept awake through `awake` (none: nothing).
    void newWindow(carrowick::SleepInhibitor* awake);
    // Two WAVs in the list, an encoder and a save folder that pass the checks.
    void prepareRun();
    // Starts the run; its files end only when the test says so.
    void startRun();
    // Until the window has heard that the machine is kept awake.
    void awaitKeptAwake() {
        QTRY_VERIFY(m_inhibitor.outcome.has_value());
        QCOMPARE(*m_inhibitor.outcome, std::string());
    }
    void endAllFiles() {
        while (m_batch.running() > 0) m_batch.endNext();
    }

    carrowick::standin::Bus m_bus;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedDialogRunner> m_dialogs;
    carrowick::RecordingBatchPlatform m_batch;
    std::unique_ptr<carrowick::RunReportFile> m_report;
    std::unique_ptr<carrowick::ScriptedMessageBoxRunner> m_messages;
    carrowick::RecordingNotifier m_notifier;
    carrowick::FakePlayer m_player;
    QStringList m_errors;
    carrowick::RecordingErrors m_errorBox{m_errors};
    HeardInhibitor m_inhibitor{5000};
    // One whose services' time to answer is soon up.
    HeardInhibitor m_quickInhibitor{50};
    carrowick::LogindShutdown m_shutdown;
    std::unique_ptr<TMain> m_window;
    QString m_startDir;
};

void TestNightGui::initTestCase() {
    const QString problem = m_bus.start();
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QVERIFY(m_bus.putLogin1(true));
    QVERIFY(m_bus.putPortal(true));
}

void TestNightGui::init() {
    m_startDir = QDir::currentPath();
    m_home = std::make_unique<TestHome>();
    m_errors.clear();
    m_dialogs = std::make_unique<ScriptedDialogRunner>();
    m_messages = std::make_unique<carrowick::ScriptedMessageBoxRunner>();
    m_report = std::make_unique<carrowick::RunReportFile>();
    m_batch.holdEnds = true;
    m_batch.shutdowns = 0;
    // The platform's power-off is the real request, to the stand-in.
    m_batch.onShutdown = [this] { return m_shutdown.request(); };
    login1().refuseWith({});
    login1().onPowerOff({});
    login1().holdInhibitAnswers(false);
    m_bus.portal().holdInhibitAnswers(false, false);
    m_bus.portal().onInhibit({});
    newWindow(&m_inhibitor);
}

void TestNightGui::newWindow(carrowick::SleepInhibitor* awake) {
    m_window.reset();
    carrowick::TMainServices services = carrowick::windowServices(
        *m_dialogs, m_batch, m_player, m_errorBox, *m_messages, m_notifier, *m_report);
    services.awake = awake;
    m_window = std::make_unique<TMain>(services);
}

void TestNightGui::cleanup() {
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_home.reset();
}

void TestNightGui::prepareRun() {
    for (const char* folder : {"/enc", "/out", "/wav"}) QVERIFY(QDir().mkpath(tmp() + folder));
    for (const char* file : {"/enc/zembrel.exe", "/wav/a.wav", "/wav/b.wav"}) {
        QFile f(tmp() + file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("RIFF");
        QVERIFY(f.setPermissions(f.permissions() | QFileDevice::ExeOwner));
    }
    m_dialogs->pushAnswer({tmp() + "/enc/zembrel.exe"});
    m_window->ChangeEncClick();
    m_dialogs->pushAnswer({tmp() + "/out"});
    m_window->ChangeSaveClick();
    m_dialogs->pushAnswer({tmp() + "/wav/a.wav", tmp() + "/wav/b.wav"});
    m_window->Add1Click();
    QVERIFY(m_errors.isEmpty());
}

void TestNightGui::startRun() {
    encode()->click();
    QVERIFY2(m_window->isEncoding(), qPrintable(m_messages->texts().join('|')));
    QCOMPARE(m_batch.running(), std::size_t{1});
}

// From the start of the run to its end, by whatever way it ends, logind's lock
// and the portal's hold are taken, with the run named as the reason.
void TestNightGui::keptAwakeUntilTheRunEnds_data() {
    QTest::addColumn<QString>("end");
    QTest::newRow("end") << "end";
    QTest::newRow("Stop") << "Stop";
    QTest::newRow("close") << "close";
}

void TestNightGui::keptAwakeUntilTheRunEnds() {
    QFETCH(QString, end);
    prepareRun();
    const std::size_t lock = login1().inhibits().size();
    const std::size_t hold = m_bus.portal().inhibits().size();
    startRun();
    awaitKeptAwake();
    QVERIFY(login1().lockOpen(lock));
    QCOMPARE(login1().inhibits().size(), lock + 1);
    QCOMPARE(login1().inhibits().back().why, QStringLiteral("Encoding 2 WAV files to MP3"));
    QTRY_COMPARE(m_bus.portal().inhibits().size(), hold + 1);
    QVERIFY(!m_bus.portal().closed(hold));
    m_batch.endNext();
    QVERIFY(login1().lockOpen(lock));

    if (end == "end") {
        endAllFiles();
    } else if (end == "Stop") {
        encode()->click();
    } else {
        m_messages->pushAnswer(true);
        m_window->close();
    }
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_VERIFY(!login1().lockOpen(lock));
    QTRY_VERIFY(m_bus.portal().closed(hold));
    QCOMPARE(login1().inhibits().size(), lock + 1);
    QCOMPARE(m_batch.shutdowns, 0);
    QVERIFY(!report().contains("not kept awake"));
}

// Why nothing kept the machine awake: in the header when it is known as the
// run starts (nothing here to ask), otherwise on a line of its own once the
// answers are in (neither service runs). The run goes on as ever.
void TestNightGui::theReportSaysWhenNothingKeptItAwake_data() {
    QTest::addColumn<bool>("inhibitor");
    QTest::addColumn<QString>("header");
    QTest::addColumn<QString>("line");
    QTest::newRow("nothing answers")
        << true << QString()
        << "\nnot kept awake\tsystemd-logind is not running; the desktop portal is not running\n";
    QTest::newRow("nothing to ask")
        << false << "\tnot kept awake: nothing here can keep it awake" << QString();
}

void TestNightGui::theReportSaysWhenNothingKeptItAwake() {
    QFETCH(bool, inhibitor);
    QFETCH(QString, header);
    QFETCH(QString, line);
    QVERIFY(m_bus.putLogin1(false));
    QVERIFY(m_bus.putPortal(false));
    if (!inhibitor) newWindow(nullptr);
    prepareRun();
    startRun();
    if (!line.isEmpty()) QTRY_VERIFY2(report().contains(line), qPrintable(report()));
    endAllFiles();
    QTRY_COMPARE(m_messages->texts(), QStringList{"All 2 files were encoded."});
    const QString text = report();
    QCOMPARE(text.section('\n', 0, 0).contains("not kept awake"), !header.isEmpty());
    if (!header.isEmpty()) QVERIFY2(text.section('\n', 0, 0).endsWith(header), qPrintable(text));
    QCOMPARE(text.count("not kept awake"), 1);
    QVERIFY(m_bus.putLogin1(true));
    QVERIFY(m_bus.putPortal(true));
}

// Both holds are asked at once: here logind answers only once the portal has
// been asked, and both holds are taken.
void TestNightGui::bothHoldsAreAskedBeforeEitherAnswerIsAwaited() {
    login1().holdInhibitAnswers(true);
    m_bus.portal().onInhibit([this] { login1().answerHeldInhibits(); });
    prepareRun();
    const std::size_t lock = login1().inhibits().size();
    const std::size_t hold = m_bus.portal().inhibits().size();
    startRun();
    awaitKeptAwake();
    QVERIFY(login1().lockOpen(lock));
    QTRY_COMPARE(m_bus.portal().inhibits().size(), hold + 1);
    endAllFiles();
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_VERIFY(!login1().lockOpen(lock));
    QTRY_VERIFY(m_bus.portal().closed(hold));
    QVERIFY2(!report().contains("not kept awake"), qPrintable(report()));
}

// Services that take the call and never answer hold nothing up: Encode
// returns with the first encoder started and nothing yet known of the hold,
// and a timer queued before the click fires before any outcome is in. Once
// the time to answer is up (short here), the report says the machine was not
// kept awake, and a grant that comes after that is let go at once, while the
// run still goes on.
void TestNightGui::encodeNeverWaitsForTheHold() {
    newWindow(&m_quickInhibitor);
    login1().holdInhibitAnswers(true);
    m_bus.portal().holdInhibitAnswers(true, true);
    prepareRun();
    const std::size_t lock = login1().inhibits().size();
    const std::size_t hold = m_bus.portal().inhibits().size();
    QString reportAtTimer;
    std::size_t encodersAtTimer = 0;
    QTimer::singleShot(0, this, [&] {
        reportAtTimer = report();
        encodersAtTimer = m_batch.running();
    });
    startRun();
    QVERIFY2(!report().contains("not kept awake"), qPrintable(report()));
    QTRY_COMPARE(encodersAtTimer, std::size_t{1});
    QVERIFY2(!reportAtTimer.contains("not kept awake"), qPrintable(reportAtTimer));

    QTRY_VERIFY2(report().contains("\nnot kept awake\tsystemd-logind gave no answer within 50 "
                                   "milliseconds; the desktop portal gave no answer within 50 "
                                   "milliseconds\n"),
                 qPrintable(report()));
    QVERIFY(!report().section('\n', 0, 0).contains("not kept awake"));
    QTRY_COMPARE(login1().inhibits().size(), lock + 1);
    QTRY_COMPARE(m_bus.portal().inhibits().size(), hold + 1);
    login1().answerHeldInhibits();
    m_bus.portal().answerHeldInhibits();
    QTRY_VERIFY(!login1().lockOpen(lock));
    QTRY_VERIFY(m_bus.portal().closed(hold));
    QVERIFY(m_window->isEncoding());
    endAllFiles();
    QTRY_COMPARE(m_messages->texts(), QStringList{"All 2 files were encoded."});
    QCOMPARE(report().count("not kept awake"), 1);
}

// A run that ends before any answer has come says it was not kept awake, and
// lets go of what is granted after it: the portal's request, which the portal
// holds already, is closed by its handle before the answer comes, and the
// lock logind hands out late is closed.
void TestNightGui::aGrantAfterTheRunIsLetGo() {
    login1().holdInhibitAnswers(true);
    m_bus.portal().holdInhibitAnswers(true, true);
    prepareRun();
    const std::size_t lock = login1().inhibits().size();
    const std::size_t hold = m_bus.portal().inhibits().size();
    startRun();
    endAllFiles();
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_COMPARE(m_messages->texts(), QStringList{"All 2 files were encoded."});
    const QString ended = report();
    QVERIFY2(ended.contains("\nnot kept awake\tsystemd-logind had not answered by the end of "
                            "the run; the desktop portal had not answered by the end of the "
                            "run\n"),
             qPrintable(ended));
    QTRY_COMPARE(login1().inhibits().size(), lock + 1);
    QTRY_COMPARE(m_bus.portal().inhibits().size(), hold + 1);
    QTRY_VERIFY(m_bus.portal().closed(hold));
    login1().answerHeldInhibits();
    m_bus.portal().answerHeldInhibits();
    QTRY_VERIFY(!login1().lockOpen(lock));
    QCOMPARE(report(), ended);
}

// With Power down ticked the countdown comes, with the summary line, while the
// machine is still kept awake and nothing has powered off; "Power off now"
// (or the time running out) asks once, with the report complete on disk by
// then; Cancel asks nothing and gives the summary; a refusal is told beside
// the summary and written to the report.
void TestNightGui::powerOffComesAfterTheCountdown_data() {
    QTest::addColumn<bool>("powerOffNow");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("Power off now") << true << QString();
    QTest::newRow("Cancel") << false << QString();
    QTest::newRow("refused") << true << "Interactive authentication required.";
}

void TestNightGui::powerOffComesAfterTheCountdown() {
    QFETCH(bool, powerOffNow);
    QFETCH(QString, refusal);
    prepareRun();
    powerdown()->setChecked(true);
    const std::size_t lock = login1().inhibits().size();
    QString reportAtPowerOff;
    login1().onPowerOff([&] { reportAtPowerOff = report(); });
    const std::size_t powerOffsBefore = login1().powerOffs().size();
    bool heldDuringCountdown = false;
    m_messages->duringCountdown = [&] {
        QCOMPARE(login1().powerOffs().size(), powerOffsBefore);
        heldDuringCountdown = login1().lockOpen(lock);
    };
    m_messages->pushCountdownAnswer(powerOffNow);
    startRun();
    awaitKeptAwake();
    QVERIFY(login1().lockOpen(lock));
    // Refused by an access rule that lets the lock be taken.
    login1().refuseWith(refusal);
    endAllFiles();
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_COMPARE(m_messages->countdowns.size(), std::size_t{1});
    QCOMPARE(m_messages->countdowns[0].text, QStringLiteral("All 2 files were encoded."));
    QCOMPARE(m_messages->countdowns[0].seconds, 60);
    QVERIFY(heldDuringCountdown);

    QCOMPARE(login1().powerOffs().size(), powerOffsBefore + (powerOffNow ? 1 : 0));
    if (powerOffNow) {
        QVERIFY2(reportAtPowerOff.count("\nencoded\t") == 2, qPrintable(reportAtPowerOff));
    }
    QTRY_VERIFY(!login1().lockOpen(lock));
    if (powerOffNow && refusal.isEmpty()) {
        QVERIFY(m_messages->shown.empty());
        QVERIFY(!report().contains("\nshown\t"));
    } else if (!powerOffNow) {
        QTRY_COMPARE(m_messages->texts(), QStringList{"All 2 files were encoded."});
        QVERIFY(report().contains("\nshown\t"));
    } else {
        QTRY_COMPARE(m_messages->texts(),
                     QStringList{"The computer was not powered off: the system did not take "
                                 "Carrowick's request, so the computer stays on.\n\nThe system "
                                 "said: Interactive authentication required.\n\nAll 2 files "
                                 "were encoded."});
        QCOMPARE(m_messages->shown[0].kind, carrowick::MessageKind::Warning);
        QVERIFY2(report().contains("\npoweroff failed\tInteractive authentication required\n"),
                 qPrintable(report()));
        // Told now: the next start does not tell it again.
        QVERIFY(report().contains("\nshown\t"));
    }
}

// The box stays usable during the run, and its state when the run ends counts.
void TestNightGui::powerDownAsItIsAtTheEndDecides_data() {
    QTest::addColumn<bool>("atStart");
    QTest::newRow("ticked during the run") << false;
    QTest::newRow("unticked during the run") << true;
}

void TestNightGui::powerDownAsItIsAtTheEndDecides() {
    QFETCH(bool, atStart);
    prepareRun();
    powerdown()->setChecked(atStart);
    m_messages->pushCountdownAnswer(false);
    startRun();
    QVERIFY(powerdown()->isEnabled());
    QVERIFY(m_window->findChild<QLabel*>("Label15")->isEnabled());
    QVERIFY(!m_window->findChild<QWidget*>("Jobsbox")->isEnabled());
    QTest::mouseClick(powerdown(), Qt::LeftButton);
    QCOMPARE(powerdown()->isChecked(), !atStart);
    endAllFiles();
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_COMPARE(m_messages->texts(), QStringList{"All 2 files were encoded."});
    QCOMPARE(m_messages->countdowns.size(), std::size_t{atStart ? 0u : 1u});
    QCOMPARE(m_batch.shutdowns, 0);
}

void TestNightGui::aStoppedRunHasNoCountdown() {
    prepareRun();
    powerdown()->setChecked(true);
    startRun();
    encode()->click();
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_COMPARE(m_messages->shown.size(), std::size_t{1});
    QVERIFY(m_messages->countdowns.empty());
    QCOMPARE(m_batch.shutdowns, 0);
}

// A SIGTERM during the countdown (a logout) dismisses it: no power-off, no box,
// the machine let go, and the report left for the next start to sum up.
void TestNightGui::aCountdownDismissedPowersNothingOffAndTellsNothing() {
    prepareRun();
    powerdown()->setChecked(true);
    const std::size_t lock = login1().inhibits().size();
    const std::size_t powerOffs = login1().powerOffs().size();
    m_messages->duringCountdown = [&] { m_messages->dismiss(); };
    startRun();
    awaitKeptAwake();
    QVERIFY(login1().lockOpen(lock));
    endAllFiles();
    QTRY_COMPARE(m_messages->countdowns.size(), std::size_t{1});
    QTRY_VERIFY(!login1().lockOpen(lock));
    QCOMPARE(login1().powerOffs().size(), powerOffs);
    QVERIFY(m_messages->shown.empty());
    QVERIFY(!report().contains("\nshown\t"));
}

// The program's own box, shown without waiting on it: the seconds left in its
// text, Cancel the default, and each way it ends.
void TestNightGui::theCountdownBoxCountsDownAndEndsAsAsked() {
    using carrowick::CountdownBox;
    using carrowick::CountdownEnd;
    {
        CountdownBox box(QStringLiteral("All 2 files were encoded."), 2);
        box.show();
        QCOMPARE(box.text(), QStringLiteral("All 2 files were encoded.\n\nThe computer will power "
                                            "off in 2 seconds."));
        QCOMPARE(box.defaultButton(), box.escapeButton());
        QTRY_COMPARE(box.secondsLeft(), 1);
        QCOMPARE(box.text().section('\n', -1),
                 QStringLiteral("The computer will power off in 1 second."));
        QTRY_VERIFY_WITH_TIMEOUT(!box.isVisible(), 3000);
        QCOMPARE(box.end(), CountdownEnd::PowerOff);
    }
    {
        CountdownBox box(QStringLiteral("x"), 60);
        box.show();
        box.escapeButton()->click();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.end(), CountdownEnd::Cancel);
    }
    {
        CountdownBox box(QStringLiteral("x"), 60);
        box.show();
        box.powerOffButton()->click();
        QCOMPARE(box.end(), CountdownEnd::PowerOff);
    }
    {
        // The box comes up while someone may be typing: a plain letter, even
        // the mnemonic's, powers nothing off; Alt+P and Enter do what they say.
        CountdownBox box(QStringLiteral("x"), 60);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClicks(&box, QStringLiteral("typing a reply: ok, p"));
        QTest::keyClick(&box, Qt::Key_P);
        QTest::qWait(200);
        QVERIFY(box.isVisible());
        QTest::keyClick(&box, Qt::Key_P, Qt::AltModifier);
        QTRY_VERIFY(!box.isVisible());
        QCOMPARE(box.end(), CountdownEnd::PowerOff);
    }
    {
        CountdownBox box(QStringLiteral("x"), 60);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTest::keyClick(&box, Qt::Key_Return);
        QTRY_VERIFY(!box.isVisible());
        QCOMPARE(box.end(), CountdownEnd::Cancel);
    }
    {
        CountdownBox box(QStringLiteral("x"), 60);
        box.show();
        box.dismiss();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.end(), CountdownEnd::Dismissed);
    }
}

namespace {

// A run of another copy of the program beside the window's: a report of its
// own in the same state folder, holding its run's lock while it lasts.
class OtherCopy {
public:
    void start() {
        carrowick::BatchRequest request;
        request.files = {"/elsewhere/x.wav"};
        request.saveFolder = "/elsewhere/";
        m_report.runStarted(request, "");
    }
    void end() {
        carrowick::RunSummary summary;
        summary.results = {{carrowick::FileOutcome::Encoded, ""}};
        m_report.runEnded(summary);
    }

private:
    carrowick::RunReportFile m_report;
};

}  // namespace

// With Power down ticked and another copy's run still going when the run
// ends, the power-off waits for it, the machine kept awake and nothing powered
// off meanwhile, and the report says so; once the other run has ended comes
// the countdown and then the power-off. Cancel while it waits powers nothing
// off and gives the summary; a SIGTERM then ends it with nothing told. A run
// started elsewhere during the countdown is waited for in turn.
void TestNightGui::powerOffWaitsForAnotherCopysRun_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("other run ends") << "ends";
    QTest::newRow("Cancel") << "Cancel";
    QTest::newRow("dismissed") << "dismissed";
    QTest::newRow("started during the countdown") << "countdown";
}

void TestNightGui::powerOffWaitsForAnotherCopysRun() {
    QFETCH(QString, how);
    prepareRun();
    powerdown()->setChecked(true);
    const std::size_t lock = login1().inhibits().size();
    const std::size_t powerOffsBefore = login1().powerOffs().size();
    OtherCopy other;
    bool keptWhileWaiting = false;
    QString reportWhileWaiting;
    m_messages->duringWait = [&] {
        QCOMPARE(login1().powerOffs().size(), powerOffsBefore);
        QVERIFY(m_messages->countdowns.size() == (how == "countdown" ? 1u : 0u));
        keptWhileWaiting = login1().lockOpen(lock);
        reportWhileWaiting = ownReport();
        if (how == "dismissed") {
            m_messages->dismiss();
        } else if (how != "Cancel") {
            other.end();
        }
    };
    if (how == "Cancel") m_messages->pushWaitCancel();
    if (how == "countdown")
        m_messages->duringCountdown = [&] {
            if (m_messages->countdowns.size() == 1) other.start();
        };
    startRun();
    awaitKeptAwake();
    QVERIFY(login1().lockOpen(lock));
    if (how != "countdown") other.start();
    endAllFiles();
    QTRY_VERIFY(!m_window->isEncoding());
    QTRY_COMPARE(m_messages->waits.size(), std::size_t{1});
    // The box says the rest (see below).
    QCOMPARE(m_messages->waits[0], QStringLiteral("All 2 files were encoded."));
    QVERIFY(keptWhileWaiting);
    QVERIFY2(reportWhileWaiting.contains("\nrun ended\t"), qPrintable(reportWhileWaiting));
    QVERIFY2(reportWhileWaiting.contains("\npoweroff waiting\t"), qPrintable(reportWhileWaiting));
    QTRY_VERIFY(!login1().lockOpen(lock));

    const bool powersOff = how == "ends" || how == "countdown";
    QCOMPARE(login1().powerOffs().size(), powerOffsBefore + (powersOff ? 1 : 0));
    QCOMPARE(m_messages->countdowns.size(), std::size_t(how == "countdown" ? 2 : powersOff));
    const QString own = ownReport();
    QCOMPARE(own.contains("\npoweroff waited\t"), powersOff);
    QCOMPARE(own.contains("\npoweroff wait cancelled\t"), how == "Cancel");
    if (how == "Cancel") {
        QCOMPARE(m_messages->texts(), QStringList{"All 2 files were encoded."});
        QVERIFY(own.contains("\nshown\t"));
    } else {
        // Powered off, or ended with the program: the next start sums it up.
        QVERIFY(m_messages->shown.empty());
        QVERIFY(!own.contains("\nshown\t"));
    }
}

// The window itself, with the program's own boxes: the waiting box tells of
// the other run in plain words, and its Cancel gives the summary box with no
// power-off even though the other run never ends.
void TestNightGui::theWindowSaysItWaitsAndItsCancelKeepsTheComputerOn() {
    carrowick::BoxQueue queue;
    carrowick::QtMessageBoxRunner boxes(queue);
    carrowick::TMainServices services = carrowick::windowServices(
        *m_dialogs, m_batch, m_player, m_errorBox, boxes, m_notifier, *m_report);
    services.awake = &m_inhibitor;
    m_window = std::make_unique<TMain>(services);
    m_window->show();
    prepareRun();
    powerdown()->setChecked(true);
    const std::size_t powerOffs = login1().powerOffs().size();
    OtherCopy hung;
    QString waiting;
    QString summary;
    bool fitsTheScreen = false;
    QTimer look;
    look.setInterval(20);
    connect(&look, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<carrowick::PowerOffWaitBox*>(modal);
            box && waiting.isEmpty()) {
            waiting = box->text();
            const QRect screen = box->screen()->availableGeometry();
            fitsTheScreen = box->width() <= screen.width() && box->height() <= screen.height();
            QCOMPARE(box->defaultButton(), box->escapeButton());
            box->escapeButton()->click();
        } else if (auto* message = qobject_cast<QMessageBox*>(modal);
                   message && !waiting.isEmpty() && summary.isEmpty()) {
            summary = message->text();
            message->accept();
        }
    });
    look.start();
    startRun();
    hung.start();
    endAllFiles();
    QTRY_VERIFY(!summary.isEmpty());
    look.stop();
    QCOMPARE(waiting, QStringLiteral("All 2 files were encoded.\n\nWaiting for another Carrowick "
                                     "run to end before powering off. Cancel keeps the computer "
                                     "on."));
    QVERIFY(fitsTheScreen);
    QCOMPARE(summary, QStringLiteral("All 2 files were encoded."));
    QCOMPARE(login1().powerOffs().size(), powerOffs);
    QVERIFY(ownReport().contains("\npoweroff wait cancelled\t"));
    m_window.reset();
    hung.end();
}

// The program's own waiting box, shown without waiting on it: Cancel the
// default, and each way it ends.
void TestNightGui::theWaitBoxEndsAsAsked() {
    using carrowick::PowerOffWaitBox;
    using carrowick::WaitEnd;
    bool going = true;
    const auto othersGoing = [&going] { return going; };
    {
        PowerOffWaitBox box(QStringLiteral("x"), othersGoing);
        box.show();
        QCOMPARE(box.text(), QStringLiteral("x\n\nWaiting for another Carrowick run to end before "
                                            "powering off. Cancel keeps the computer on."));
        QCOMPARE(box.defaultButton(), box.escapeButton());
        QTest::qWait(1200);
        QVERIFY(box.isVisible());
        going = false;
        QTRY_VERIFY_WITH_TIMEOUT(!box.isVisible(), 3000);
        QCOMPARE(box.end(), WaitEnd::OthersEnded);
    }
    going = true;
    {
        PowerOffWaitBox box(QStringLiteral("x"), othersGoing);
        box.show();
        box.escapeButton()->click();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.end(), WaitEnd::Cancel);
    }
    {
        PowerOffWaitBox box(QStringLiteral("x"), othersGoing);
        box.show();
        box.dismiss();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.end(), WaitEnd::Dismissed);
    }
}

void TestNightGui::theCloseQuestionIsUpWhileTheRunGoesOn_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("No") << "No";
    QTest::newRow("Yes") << "Yes";
    QTest::newRow("SIGTERM") << "SIGTERM";
}

// The window with the program's own boxes: closing it during a run opens the
// question and returns; the run goes on and ends under it, and is told only
// once it is answered. No gives the summary; Yes closes with none; a SIGTERM
// ends the question as nobody answered it, and closes too.
void TestNightGui::theCloseQuestionIsUpWhileTheRunGoesOn() {
    QFETCH(QString, how);
    carrowick::BoxQueue queue;
    carrowick::QtMessageBoxRunner boxes(queue);
    carrowick::TMainServices services = carrowick::windowServices(
        *m_dialogs, m_batch, m_player, m_errorBox, boxes, m_notifier, *m_report);
    m_window = std::make_unique<TMain>(services);
    m_window->show();
    prepareRun();
    startRun();
    QVERIFY(!m_window->close());
    auto* question = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(question != nullptr);
    QCOMPARE(question->text(), QStringLiteral("Stop encoding and close Carrowick?"));
    QCOMPARE(question->defaultButton(), question->button(QMessageBox::No));
    endAllFiles();
    QTest::qWait(50);
    QVERIFY(m_window->isEncoding());
    QCOMPARE(QApplication::activeModalWidget(), question);

    if (how == "SIGTERM")
        m_window->terminate("SIGTERM");
    else
        question->button(how == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    QTRY_VERIFY(!m_window->isEncoding());
    if (how == "No") {
        QVERIFY(m_window->isVisible());
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        auto* summary = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        QVERIFY(summary != nullptr);
        QCOMPARE(summary->text(), QStringLiteral("All 2 files were encoded."));
        summary->button(QMessageBox::Ok)->click();
    } else {
        QTRY_VERIFY(!m_window->isVisible());
        QTest::qWait(50);
        QCOMPARE(QApplication::activeModalWidget(), nullptr);
    }
    QCOMPARE(queue.busy(), false);
    m_window.reset();
}

QTEST_MAIN(TestNightGui)
#include "test_night_gui.moc"
