// SPDX-License-Identifier: GPL-3.0-or-later
// The window's encoding run end to end: the real settings store, the Linux
// batch platform with the window's waiter, the real bundled encoder (or the
// recording stand-in), and a recorder in place of the power-off request.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QSet>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QUrl>
#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/list/dropfile.h"
#include "app/list/filelistmodel.h"
#include "app/run/runinputpolicy.h"
#include "app/run/windowrun.h"
#include "app/window/Unit1.h"
#include "encoding/commandline.h"
#include "encoding/runreport.h"
#include "encoding/shutdownrequest.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtreadywatch.h"
#include "platform/posix/readywatch.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "platform/posix/termsignal.h"
#include "settings/settingsvalues.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/scriptedmessageboxes.h"
#include "tests/doubles/windowservices.h"
#include "tests/encoding/batchtestsupport.h"
#include "tests/support/audiofiles.h"
#include "tests/support/lockedfolder.h"
#include "tests/support/openfiles.h"

using carrowick::MessageKind;
using carrowick::TMain;
namespace ts = carrowick::testsupport;

// How an input reaches the window during a run, one per row of the input policy table.
// How the Stop of a playing preview is reached during a run.
// Or it ends by itself.
enum class PreviewStop {
    RightClickAndMouse,
    ShiftF10AndKeys,
    MenuKeyAndKeys,
    ScreenReader,
    EndsByItself
};
Q_DECLARE_METATYPE(PreviewStop)

enum class Delivery {
    MouseOnChangeSave,
    MouseOnCheckBox,
    SpaceOnCheckBox,
    AccessiblePressOnChangeEnc,
    InputMethodCommitIntoBitratebox,
    MenuActionAdd,
    ContextMenuOnList,
    DropOnList,
    DoubleClickOnList,
    CloseAnsweredNo,
    CloseAnsweredYes,
    MouseOnStop,
    EscKey,
    AccessiblePressOnStop,
};
Q_DECLARE_METATYPE(Delivery)

namespace {

std::string readAll(const QString& path) {
    std::ifstream in(QFile::encodeName(path).toStdString(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string bytes(const QString& path) { return QFile::encodeName(path).toStdString(); }

// The stand-in encoder's records, one per start.
std::vector<batchtest::EncoderStart> fakeRecords(const QString& logPath) {
    return batchtest::readStarts(QFile::encodeName(logPath).toStdString());
}

}  // namespace

// Catches what the window hands to the desktop's opener.
class OpenedUrls final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void handle(const QUrl& url) { urls.append(url); }
};

class TestEncodeGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void encodesEveryFileWithTheChosenOptions();
    void variableBitrateIsEncodedReportedAndKept();
    void hostileFileNameIsEncodedAndNothingElseRuns();
    void withoutAChosenEncoderTheBundledOneRunsAndGoBatStaysOutOfTheUsersFolders_data();
    void withoutAChosenEncoderTheBundledOneRunsAndGoBatStaysOutOfTheUsersFolders();
    void unwritableBatchFileStopsTheRun();
    void damagedFileFailsWithTheEncodersReason();
    void filesChangedSinceTheyWereAddedFailAndTheRunGoesOn();
    void poweredOffRunWithAFailureIsSummedUpOnceAtTheNextStart();
    void aFolderWithRepeatedNamesKeepsItsTreeInOneEncode();
    void theSummaryOpensTheMp3FolderAndTheReport();
    void theFailedOnesAloneAreEncodedAgain();
    void anMp3AlreadyThereIsReplacedSkippedOrKeptAsChosen_data();
    void anMp3AlreadyThereIsReplacedSkippedOrKeptAsChosen();
    void runThatCannotSucceedIsRefused_data();
    void runThatCannotSucceedIsRefused();
    void onlyStopActsDuringARun_data();
    void onlyStopActsDuringARun();
    void stopCaptionFitsTheButtonWhateverTheName();
    void aPlayingPreviewCanBeStoppedDuringARun_data();
    void aPlayingPreviewCanBeStoppedDuringARun();
    void summaryOfNamesWithLineBreaksHasOneLinePerFile();
    void progressGrowsAndTheTimeLeftShrinks();
    void fileWithANoteIsMarkedReportedAndSummedUp();
    void severalFilesAtOnceRunSideBySide();
    void severalFilesAtOnceWithTheRealEncoder();
    void theRunGoesOnWhileTheCloseQuestionIsOpen();
    void sigtermClosesWithTheReportComplete_data();
    void sigtermClosesWithTheReportComplete();
    void aReportThatCannotBeWrittenIsToldAtEncodeAndAfter_data();
    void aReportThatCannotBeWrittenIsToldAtEncodeAndAfter();
    void theCountdownNamesTheFailedFilesAndTheReport();
    void aRunKilledMidwayIsOfferedBackAtTheNextStart_data();
    void aRunKilledMidwayIsOfferedBackAtTheNextStart();
    void aSecondCopyLeavesTheFirstOnesRunAloneAndBothKeepTheirReports();

private:
    // With no name, the folder as the program keeps it: with the separator at the end.
    QString enc(const QString& name = {}) const {
        return m_root->filePath(QStringLiteral("enc/") + name);
    }
    QString save(const QString& name = {}) const {
        return m_root->filePath(QStringLiteral("save/") + name);
    }
    QString wav(const QString& name = {}) const {
        return m_root->filePath(QStringLiteral("wav/") + name);
    }

    // Presses Encode, and lets the event loop go on until the run has ended
    // and the window has said how it went.
    void encode() {
        button("Encode")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isEncoding(), 60000);
    }
    QPushButton* button(const char* name) const {
        return m_window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    QCheckBox* box(const char* name) const {
        return m_window->findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("ListView1")); }
    QStringList captions() const {
        QStringList out;
        for (int r = 0; r < list()->model()->rowCount(); ++r)
            out << list()->model()->index(r, 0).data().toString();
        return out;
    }
    void installEncoder(const char* program) {
        QVERIFY(QFile::copy(QString::fromLocal8Bit(program), enc(QStringLiteral("zembrel.exe"))));
        QVERIFY(::chmod(bytes(enc(QStringLiteral("zembrel.exe"))).c_str(), 0755) == 0);
    }
    void chooseEncoder() {
        m_dialogs.pushAnswer({enc(QStringLiteral("zembrel.exe"))});
        button("ChangeEnc")->click();
    }
    void chooseSaveFolder() {
        m_dialogs.pushAnswer({save()});
        button("ChangeSave")->click();
    }
    void add(const QStringList& paths) {
        m_dialogs.pushAnswer(paths);
        m_window->popupMenu1()->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
    }
    std::string stored(const char* name) const {
        carrowick::RegFileStore store(bytes(m_home->storeFile()));
        store.open();
        const std::string value = store.readString(name, carrowick::settings::kMissing);
        store.close();
        return value;
    }
    // Clicks a widget through the window, as the mouse would.
    static void click(QWidget* w, Qt::MouseButton which = Qt::LeftButton) {
        QTest::mouseClick(w, which, {}, w->rect().center());
    }
    // Presses a control through the accessibility interface, as a screen reader would.
    static void accessiblePress(QWidget* w) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a && a->actionInterface());
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // The press is an animated click, which lands a moment later.
        QTest::qWait(250);
    }
    // The report's lines, each split at its tabs.
    std::vector<QStringList> reportLines() const {
        std::vector<QStringList> out;
        QFile file(m_home->reportFile());
        if (!file.open(QIODevice::ReadOnly)) return out;
        for (const QByteArray& line : file.readAll().split('\n'))
            if (!line.isEmpty()) out.push_back(QString::fromUtf8(line).split(QLatin1Char('\t')));
        return out;
    }
    // The window of the program's next start: a new report object reads the file.
    void restart() {
        m_window.reset();
        m_report = std::make_unique<carrowick::RunReportFile>();
        makeWindow();
    }
    QVariant rowData(int row, int role) const { return list()->model()->index(row, 0).data(role); }
    QString markOf(int row) const { return rowData(row, Qt::AccessibleDescriptionRole).toString(); }
    void makeWindow() {
        carrowick::TMainServices services = carrowick::windowServices(
            m_dialogs, *m_platform, m_player, m_errorBox, m_messages, m_notifier, *m_report);
        services.processors = m_processors;
        m_window = std::make_unique<TMain>(std::move(services));
    }
    // A window on a machine of `processors`, so that "Files at once" reaches
    // past what a small test machine has.
    void makeWindow(std::size_t processors) {
        m_window.reset();
        m_processors = processors;
        makeWindow();
    }
    QSpinBox* jobs() const { return m_window->findChild<QSpinBox*>(QStringLiteral("Jobsbox")); }
    // The outcome word of every file line of the last run's report, in the order written.
    QStringList reportedOutcomes() const {
        QStringList out;
        const auto run = carrowick::parseReport(readAll(m_home->reportFile()));
        if (!run) return {QStringLiteral("<no report>")};
        for (const auto& r : run->summary.results)
            out << QString::fromLatin1(carrowick::outcomeWord(r.outcome));
        return out;
    }
    QStringList batchFiles() const {
        return QDir(enc()).entryList({QStringLiteral("*.bat")}, QDir::Files, QDir::Name);
    }

    // Another process of the program running `files` (names in wav/) into
    // save/ with the real Linux platform, the real report and a plain poll()
    // loop, in a child forked for it. Its encoder is the real one behind a
    // script that holds every file named "*slow*" until the file `release`
    // exists; the test kills the child or lets it end.
    pid_t runElsewhere(const QStringList& files, const QString& release) {
        const QString folder = m_root->filePath(QStringLiteral("enc-other"));
        QDir().mkpath(folder);
        {
            std::ofstream script(bytes(folder + QStringLiteral("/zembrel")));
            // At most a minute, so that no test leaves it behind.
            script << "#!/bin/sh\nn=0\ncase \"$*\" in *slow*) while [ ! -e '" << bytes(release)
                   << "' ] && [ $n -lt 1200 ]; do sleep 0.05; n=$((n+1)); done;; esac\nexec '"
                   << bytes(enc(QStringLiteral("zembrel.exe"))) << "' \"$@\"\n";
        }
        ::chmod(bytes(folder + QStringLiteral("/zembrel")).c_str(), 0755);
        carrowick::BatchRequest request;
        for (const QString& name : files) request.files.push_back(bytes(wav(name)));
        request.saveFolder = bytes(save());
        request.options.bitrate = "128";
        const std::string encoderFolder = bytes(folder) + "/";
        const pid_t pid = ::fork();
        if (pid != 0) {
            m_other = pid;
            return pid;
        }
        // The child: no Qt from here on, as in a process of its own, and never
        // back into the test's own code.
        try {
            std::vector<std::string> log;
            batchtest::MemoryStore store(log);
            store.values[carrowick::settings::kEncodepath] = encoderFolder;
            carrowick::PollWatch watch;
            batchtest::ShutdownRecorder shutdown;
            carrowick::PosixBatchPlatform platform(watch, shutdown, std::string());
            carrowick::RunReportFile report;
            carrowick::runEncodeBatch(request, store, platform, report, [&] { watch.waitOnce(); });
        } catch (...) {
            ::_exit(1);
        }
        ::_exit(0);
    }
    // The outcome lines the run under last-run.log has so far.
    std::size_t reportedEnds() const {
        const auto run = carrowick::parseReport(readAll(m_home->reportFile()));
        return run ? run->files.size() : 0;
    }
    // When and where an MP3 was made, to tell that no run made it again.
    static std::pair<ino_t, qint64> madeAt(const QString& path) {
        struct stat st {};
        if (::stat(bytes(path).c_str(), &st) != 0) return {0, 0};
        return {st.st_ino, st.st_mtim.tv_sec * 1000000000LL + st.st_mtim.tv_nsec};
    }

    // The child of runElsewhere() until the test has reaped it.
    pid_t m_other = 0;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_oldCwd;
    QStringList m_errors;
    carrowick::RecordingErrors m_errorBox{m_errors};
    carrowick::FakePlayer m_player;
    carrowick::ScriptedDialogRunner m_dialogs;
    carrowick::ScriptedMessageBoxRunner m_messages;
    carrowick::RecordingNotifier m_notifier;
    batchtest::ShutdownRecorder m_shutdown;
    carrowick::QtReadyWatch m_watch;
    std::unique_ptr<carrowick::PosixBatchPlatform> m_platform;
    // The program's report, one per test as one per run of the program.
    std::unique_ptr<carrowick::RunReportFile> m_report;
    std::unique_ptr<TMain> m_window;
    std::size_t m_processors = carrowick::processorCount();
};

void TestEncodeGui::init() {
    m_oldCwd = QDir::currentPath();
    m_home = std::make_unique<TestHome>();
    m_root = std::make_unique<QTemporaryDir>();
    QVERIFY(m_root->isValid());
    for (const char* sub : {"enc", "save", "wav", "cwd"})
        QVERIFY(QDir(m_root->path()).mkpath(QString::fromLatin1(sub)));
    m_errors.clear();
    m_dialogs = carrowick::ScriptedDialogRunner();
    m_messages = carrowick::ScriptedMessageBoxRunner();
    m_notifier = carrowick::RecordingNotifier();
    m_player = carrowick::FakePlayer();
    m_shutdown.count = 0;
    m_platform = std::make_unique<carrowick::PosixBatchPlatform>(m_watch, m_shutdown);
    m_report = std::make_unique<carrowick::RunReportFile>();
    m_processors = carrowick::processorCount();
    makeWindow();
}

void TestEncodeGui::cleanup() {
    // A test that failed midway leaves no run of another process going.
    if (m_other > 0 && ::kill(m_other, SIGKILL) == 0) ::waitpid(m_other, nullptr, 0);
    m_other = 0;
    m_window.reset();
    m_report.reset();
    m_platform.reset();
    // The run leaves the process in the encoder folder on purpose.
    QDir::setCurrent(m_oldCwd);
    m_root.reset();
    m_home.reset();
}

void TestEncodeGui::encodesEveryFileWithTheChosenOptions() {
    installEncoder(CARROWICK_ZEMBREL);
    struct Input {
        QString name;
        int channels;
        int rate;
        double seconds;
    };
    const std::vector<Input> inputs = {{QStringLiteral("a.wav"), 2, 44100, 1.0},
                                       {QStringLiteral("b.wav"), 1, 48000, 0.5},
                                       {QStringLiteral("c.wav"), 2, 32000, 1.5}};
    std::vector<std::int64_t> frames;
    QStringList paths;
    for (const Input& in : inputs) {
        paths << wav(in.name);
        frames.push_back(ts::writeWav(bytes(wav(in.name)), in.channels, in.rate, in.seconds));
    }
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    box("Copyrightbox")->click();
    box("Originalbox")->click();
    box("CRCbox")->click();
    box("Normalbox")->click();
    m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))
        ->setCurrentText(QStringLiteral("96"));
    const QStringList before = captions();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("All 3 files were encoded.")});
    QCOMPARE(m_messages.shown.front().kind, MessageKind::Information);
    // The user looked at the window as the run ended: no desktop notice.
    QCOMPARE(m_notifier.notices.size(), std::size_t(0));
    for (int row = 0; row < 3; ++row) QCOMPARE(markOf(row), QStringLiteral("Encoded"));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const QString mp3 =
            save(QFileInfo(inputs[i].name).completeBaseName() + QStringLiteral(".mp3"));
        QVERIFY2(QFileInfo::exists(mp3), qPrintable(mp3));
        const ts::DecodedMp3 decoded = ts::decodeMp3(bytes(mp3));
        QCOMPARE(decoded.sampleRate, inputs[i].rate);
        // Within one frame and the encoder delay, in case the info tag is not honoured.
        QVERIFY2(std::llabs(decoded.frames - frames[i]) <= 1152 + 1105,
                 qPrintable(QStringLiteral("%1: %2 vs %3")
                                .arg(inputs[i].name)
                                .arg(decoded.frames)
                                .arg(frames[i])));
        int audioFrames = 0;
        for (const ts::FrameHeader& h : ts::readFrameHeaders(bytes(mp3))) {
            if (h.infoTag) continue;
            ++audioFrames;
            QCOMPARE(h.bitrateKbps, 96);
            QVERIFY(h.copyright);
            QVERIFY(h.original);
            QVERIFY(h.crcProtected);
            QCOMPARE(h.emphasis, 1);
        }
        QVERIFY(audioFrames > 0);
    }

    QCOMPARE(stored(carrowick::settings::kLoadpath), bytes(wav()));
    QCOMPARE(stored(carrowick::settings::kBitrate), std::string("96"));
    QCOMPARE(stored(carrowick::settings::kJobs), std::string("1"));
    // One file at a time, through go.bat alone.
    QCOMPARE(batchFiles(), QStringList{QStringLiteral("go.bat")});
    const std::string lastLine =
        carrowick::buildCommand(bytes(paths.last()), m_window->boxOptions(), bytes(save())).line;
    QCOMPARE(readAll(enc(QStringLiteral("go.bat"))), lastLine + "\r\n");
    QCOMPARE(captions(), before);
    QVERIFY(button("Encode")->isEnabled());
    QCOMPARE(button("Encode")->text(), QStringLiteral("&Encode"));
    QVERIFY(!m_window->isEncoding());
    QCOMPARE(m_shutdown.count, 0);

    // A second click encodes again.
    for (const Input& in : inputs)
        QVERIFY(
            QFile::remove(save(QFileInfo(in.name).completeBaseName() + QStringLiteral(".mp3"))));
    encode();
    QCOMPARE(m_errors, QStringList());
    for (const Input& in : inputs)
        QVERIFY(QFileInfo::exists(
            save(QFileInfo(in.name).completeBaseName() + QStringLiteral(".mp3"))));
}

// Mode "Variable bitrate", chosen by its name as a screen reader finds it: a
// VBR file of the WAV's length, the mode in go.bat, the report's run line and
// the summary, and the choice back at the next start.
void TestEncodeGui::variableBitrateIsEncodedReportedAndKept() {
    installEncoder(CARROWICK_ZEMBREL);
    const std::int64_t frames = ts::writeWav(bytes(wav(QStringLiteral("take.wav"))), 2, 44100, 2.0);
    add({wav(QStringLiteral("take.wav"))});
    chooseEncoder();
    chooseSaveFolder();
    QComboBox* mode = nullptr;
    for (QComboBox* c : m_window->findChildren<QComboBox*>())
        if (c->accessibleName() == QStringLiteral("Mode")) mode = c;
    QVERIFY(mode);
    mode->setCurrentIndex(mode->findText(QStringLiteral("Variable bitrate")));
    m_window->findChild<QComboBox*>(QStringLiteral("Qualitybox"))->setCurrentIndex(4);

    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_messages.texts(),
             QStringList{QStringLiteral("The file was encoded.\n\nVariable bitrate V4.")});
    const std::string mp3 = bytes(save(QStringLiteral("take.mp3")));
    const ts::InfoTag info = ts::readInfoTag(mp3);
    QVERIFY(info.variable);
    QCOMPARE(info.toc.size(), std::size_t(100));
    QSet<int> bitrates;
    for (const ts::FrameHeader& h : ts::readFrameHeaders(mp3))
        if (!h.infoTag) bitrates.insert(h.bitrateKbps);
    QVERIFY(bitrates.size() > 1);
    QCOMPARE(ts::decodeMp3(mp3).frames, frames);
    QVERIFY(readAll(enc(QStringLiteral("go.bat"))).find(" -V 4 \"") != std::string::npos);
    QVERIFY(reportLines().front().contains(QStringLiteral("variable bitrate V4")));
    QCOMPARE(stored(carrowick::settings::kMode), std::string("Variable"));
    QCOMPARE(stored(carrowick::settings::kQuality), std::string("4"));

    restart();
    QCOMPARE(m_window->boxOptions().mode, carrowick::BitrateMode::Variable);
    QCOMPARE(m_window->boxOptions().quality, 4);
    QVERIFY(!m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))->isEnabled());
}

void TestEncodeGui::hostileFileNameIsEncodedAndNothingElseRuns() {
    installEncoder(CARROWICK_ZEMBREL);
    const QString base = QStringLiteral("say \"hi\"; $(touch pwned) `touch pwned` & x");
    const QString input = wav(base + QStringLiteral(".wav"));
    ts::writeWav(bytes(input), 1, 44100, 0.5);
    QDir::setCurrent(m_root->filePath(QStringLiteral("cwd")));
    add({input});
    chooseEncoder();
    chooseSaveFolder();

    encode();

    QCOMPARE(m_errors, QStringList());
    const std::string out = carrowick::outputPath(bytes(input), bytes(save()));
    QCOMPARE(out, bytes(save(base + QStringLiteral(".mp3"))));
    QVERIFY(QFileInfo::exists(QFile::decodeName(out.c_str())));
    QVERIFY(ts::decodeMp3(out).frames > 0);
    for (const QString& folder : {enc(), save(), wav(), m_root->filePath(QStringLiteral("cwd")),
                                  QDir::currentPath(), m_oldCwd})
        QVERIFY2(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("pwned"))),
                 qPrintable(folder));
}

// No encoder chosen, as on a fresh machine: the bundled one beside the
// program runs (this test's folder holds it, as Carrowick's does), however the
// files came in and wherever Carrowick was started; a program named zembrel
// planted in the current folder or among the recordings never runs, and go.bat
// goes into Carrowick's state folder.
void TestEncodeGui::withoutAChosenEncoderTheBundledOneRunsAndGoBatStaysOutOfTheUsersFolders_data() {
    QTest::addColumn<bool>("dropped");      // else added through the dialog
    QTest::addColumn<QString>("planted");   // the folder of a planted ZEMBREL.exe, or ""
    QTest::addColumn<bool>("startLocked");  // the start folder refuses new files
    QTest::newRow("dropped, one planted in the current folder") << true << "cwd" << false;
    QTest::newRow("added, one planted in the WAV folder") << false << "wav" << false;
    QTest::newRow("started from a read-only folder") << true << "" << true;
}

void TestEncodeGui::withoutAChosenEncoderTheBundledOneRunsAndGoBatStaysOutOfTheUsersFolders() {
    QFETCH(bool, dropped);
    QFETCH(QString, planted);
    QFETCH(bool, startLocked);
    const batchtest::EnvGuard pathGuard("PATH");
    // Relative entries, which a careless search would take for the current folder.
    qputenv("PATH", QByteArray("::.:") + qgetenv("PATH"));
    const QString mark = m_root->filePath(QStringLiteral("planted-ran"));
    if (!planted.isEmpty()) {
        const QString program = m_root->filePath(planted + QStringLiteral("/ZEMBREL.exe"));
        std::ofstream(bytes(program)) << "#!/bin/sh\ntouch '" << bytes(mark) << "'\n";
        QVERIFY(::chmod(bytes(program).c_str(), 0755) == 0);
    }
    const QString cwd = m_root->filePath(QStringLiteral("cwd"));
    std::unique_ptr<ts::LockedFolder> locked;
    if (startLocked) {
        locked = std::make_unique<ts::LockedFolder>(bytes(cwd));
        if (!locked->holds()) QSKIP("no folder here refuses new files to this user");
    }
    QVERIFY(QDir::setCurrent(cwd));
    const QString input = wav(QStringLiteral("d.wav"));
    ts::writeWav(bytes(input), 1, 44100, 0.3);
    const QString bundled =
        QFile::decodeName(carrowick::programFolder().c_str()) + QStringLiteral("zembrel.exe");
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Enclocation"))->text(),
             QStringLiteral("zembrel, bundled: ") + bundled);
    if (dropped) {
        m_window->Addtolist(m_window->dropFile1(), bytes(input), "d.wav", "wav");
        QTRY_VERIFY(!m_window->isAdding());
    } else {
        add({input});
    }
    chooseSaveFolder();

    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("The file was encoded.")});
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("d.mp3")))).frames > 0);
    QVERIFY(!QFileInfo::exists(mark));
    const QString state = m_home->stateDir() + QStringLiteral("/Carrowick/");
    QVERIFY(QFileInfo::exists(state + QStringLiteral("go.bat")));
    for (const QString& folder : {cwd, wav(), m_oldCwd})
        QVERIFY2(!QFileInfo::exists(QDir(folder).filePath(QStringLiteral("go.bat"))),
                 qPrintable(folder));
    QCOMPARE(QFileInfo(QDir::currentPath()).canonicalFilePath(),
             QFileInfo(state).canonicalFilePath());
    const std::vector<QStringList> lines = reportLines();
    QVERIFY(!lines.empty());
    QVERIFY(lines[0].contains(QStringLiteral("encoder ") + bundled));
    QVERIFY(lines[0].contains(QStringLiteral("batch files ") + state));
}

void TestEncodeGui::unwritableBatchFileStopsTheRun() {
    installEncoder(CARROWICK_ZEMBREL);
    QVERIFY(QDir(enc()).mkdir(QStringLiteral("go.bat")));
    QStringList paths;
    for (const char* name : {"a.wav", "b.wav"}) {
        paths << wav(QString::fromLatin1(name));
        ts::writeWav(bytes(paths.last()), 1, 44100, 0.5);
    }
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();

    encode();

    const QString why = QStringLiteral("Cannot create file ") + enc(QStringLiteral("go.bat")) +
                        QStringLiteral(": Is a directory");
    QCOMPARE(m_errors, QStringList{why + QStringLiteral(".")});
    QCOMPARE(QDir(save()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(m_shutdown.count, 0);
    QCOMPARE(button("Encode")->text(), QStringLiteral("&Encode"));
    QVERIFY(!m_window->isEncoding());
    // The settings were stored before the first file.
    QCOMPARE(stored(carrowick::settings::kLoadpath), bytes(wav()));
    // Every row says how its file ended, as the report does: the file whose
    // batch file failed, and the one never started.
    QCOMPARE(markOf(0), QStringLiteral("Failed: ") + why);
    QCOMPARE(markOf(1), QStringLiteral("Not run"));
    QCOMPARE(reportedOutcomes(),
             QStringList({QStringLiteral("failed"), QStringLiteral("not-run")}));
}

void TestEncodeGui::damagedFileFailsWithTheEncodersReason() {
    installEncoder(CARROWICK_ZEMBREL);
    const QString damaged = wav(QStringLiteral("b_damaged.wav"));
    {
        QFile broken(damaged);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF....WAVE this is no sound file");
    }
    const QStringList paths = {wav(QStringLiteral("a_good.wav")), damaged,
                               wav(QStringLiteral("c_good.wav"))};
    ts::writeWav(bytes(paths[0]), 2, 44100, 0.5);
    ts::writeWav(bytes(paths[2]), 1, 22050, 0.5);
    add(paths);
    chooseEncoder();
    chooseSaveFolder();

    // The window is not shown, so it is not the active one as the run ends.
    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(captions(), paths);
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("a_good.mp3")))).frames > 0);
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("c_good.mp3")))).frames > 0);
    QVERIFY(!QFileInfo::exists(save(QStringLiteral("b_damaged.mp3"))));
    QCOMPARE(markOf(0), QStringLiteral("Encoded"));
    QCOMPARE(markOf(2), QStringLiteral("Encoded"));
    // The encoder's own last words are the reason, as the row's hint and its
    // description: without the program's name, the path the row shows and the exit status.
    const QString failed = markOf(1);
    QVERIFY2(failed.startsWith(QStringLiteral("Failed: ")) && failed.size() > 12 &&
                 !failed.contains(QStringLiteral("zembrel")) && !failed.contains(damaged) &&
                 !failed.contains(QStringLiteral("exit status")),
             qPrintable(failed));
    QCOMPARE(rowData(1, Qt::ToolTipRole).toString(), failed);
    const auto icon = [this](int row) { return rowData(row, Qt::DecorationRole).value<QIcon>(); };
    QVERIFY(!icon(0).isNull() && !icon(1).isNull());
    QCOMPARE(icon(2).cacheKey(), icon(0).cacheKey());
    QVERIFY(icon(1).cacheKey() != icon(0).cacheKey());

    QCOMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].kind, MessageKind::Warning);
    const QString box = m_messages.shown[0].text;
    QVERIFY2(box.startsWith(QStringLiteral("1 of 3 files could not be encoded:")), qPrintable(box));
    QVERIFY2(box.contains(QStringLiteral("\nb_damaged.wav: ") + failed.mid(8) + QLatin1Char('\n')),
             qPrintable(box));
    QVERIFY2(!box.contains(paths[0]) && !box.contains(paths[2]), qPrintable(box));
    // The report: a header, the files to come, one line per file with its
    // outcome, the closing line, and the note that its summary was shown, so
    // the next start does not show it again.
    const auto lines = reportLines();
    QCOMPARE(lines.size(), std::size_t(9));
    QCOMPARE(lines[8].value(0), QStringLiteral("shown"));
    QCOMPARE(lines[7].value(0), QStringLiteral("run ended"));
    QCOMPARE(lines[0].value(0), QStringLiteral("run"));
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(lines[i + 1], (QStringList{QStringLiteral("queued"), paths[i]}));
        QCOMPARE(lines[i + 4].value(1), paths[i]);
        QCOMPARE(lines[i + 4].value(2),
                 save(QFileInfo(paths[i]).completeBaseName() + QStringLiteral(".mp3")));
    }
    QCOMPARE(lines[4].value(0), QStringLiteral("encoded"));
    QCOMPARE(lines[5].value(0), QStringLiteral("failed"));
    // The report keeps the whole line.
    QCOMPARE(lines[5].value(3), QStringLiteral("exit status 1: zembrel: ") + damaged +
                                    QStringLiteral(": ") + failed.mid(8));
    QCOMPARE(lines[6].value(0), QStringLiteral("encoded"));
    QCOMPARE(m_notifier.notices.size(), std::size_t(1));
    QCOMPARE(m_notifier.notices[0].summary, QStringLiteral("Carrowick"));
    QVERIFY2(
        m_notifier.notices[0].body.startsWith(QStringLiteral("1 of 3 files could not be encoded")),
        qPrintable(m_notifier.notices[0].body));

    // Mended, the file is encoded by the next run, which starts with no marks.
    ts::writeWav(bytes(damaged), 2, 44100, 0.5);
    QStringList marksAtStart;
    QTimer::singleShot(0, m_window.get(), [&] {
        for (int row = 0; row < 3; ++row) marksAtStart << markOf(row);
    });
    encode();
    QCOMPARE(marksAtStart, QStringList({QString(), QString(), QString()}));
    for (int row = 0; row < 3; ++row) QCOMPARE(markOf(row), QStringLiteral("Encoded"));
    QCOMPARE(m_messages.texts().last(), QStringLiteral("All 3 files were encoded."));
}

// Files that are gone, a folder or a FIFO by their turn fail with the
// encoder's reason, and the run goes on to the next. Nothing may wait for a
// writer of the FIFO: a run left alone would never end. Should anything
// block on it, a writer comes after 20 seconds so that the test fails
// instead of hanging.
void TestEncodeGui::filesChangedSinceTheyWereAddedFailAndTheRunGoesOn() {
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList names = {QStringLiteral("gone.wav"), QStringLiteral("folder.wav"),
                               QStringLiteral("fifo.wav"), QStringLiteral("good.wav")};
    QStringList paths;
    for (const QString& name : names) {
        paths << wav(name);
        ts::writeWav(bytes(paths.last()), 1, 22050, 0.5);
    }
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    QCOMPARE(captions(), paths);
    QVERIFY(QFile::remove(paths[0]));
    QVERIFY(QFile::remove(paths[1]) && QDir().mkdir(paths[1]));
    const std::string fifo = bytes(paths[2]);
    QVERIFY(QFile::remove(paths[2]) && ::mkfifo(fifo.c_str(), 0644) == 0);
    std::atomic<bool> ended{false};
    std::atomic<bool> released{false};
    std::thread writer([&] {
        for (int waited = 0; !ended && waited < 20000; waited += 50)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (ended) return;
        const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        released = fd >= 0;
        if (fd >= 0) ::close(fd);
    });

    encode();
    ended = true;
    writer.join();

    QVERIFY2(!released, "the run waited for a writer of the FIFO");
    QCOMPARE(reportedOutcomes(),
             (QStringList{QStringLiteral("failed"), QStringLiteral("failed"),
                          QStringLiteral("failed"), QStringLiteral("encoded")}));
    QVERIFY2(markOf(0).contains(QStringLiteral("No such file")), qPrintable(markOf(0)));
    QVERIFY2(markOf(1).contains(QStringLiteral("not a regular file")), qPrintable(markOf(1)));
    QVERIFY2(markOf(2).contains(QStringLiteral("not a regular file")), qPrintable(markOf(2)));
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("good.mp3")))).frames > 0);
    QCOMPARE(QDir(save()).entryList(QDir::Files | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("good.mp3")});
    QVERIFY2(m_messages.texts().value(0).startsWith(
                 QStringLiteral("3 of 4 files could not be encoded:")),
             qPrintable(m_messages.texts().value(0)));
}

// A recorder's tree, repeated names in every folder, given as a folder: one
// Encode saves every MP3 in its own subfolder below the save folder, and a
// link where a folder of the tree should be fails only the file below it.
void TestEncodeGui::aFolderWithRepeatedNamesKeepsItsTreeInOneEncode() {
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList tree = {QStringLiteral("rec/A/Take 01.wav"),
                              QStringLiteral("rec/B/Take 01.wav"),
                              QStringLiteral("rec/B/sub/Take 01.wav"),
                              QStringLiteral("rec/ZOOM0001.WAV"), QStringLiteral("other/x.wav")};
    for (const QString& name : tree) {
        QVERIFY(QDir().mkpath(QFileInfo(wav(name)).path()));
        ts::writeWav(bytes(wav(name)), 1, 44100, 0.2);
    }
    ts::writeWav(bytes(wav(QStringLiteral("own.wav"))), 1, 44100, 0.2);
    const QString elsewhere = m_root->filePath(QStringLiteral("elsewhere"));
    QVERIFY(QDir().mkpath(elsewhere));
    QVERIFY(QFile::link(elsewhere, save(QStringLiteral("other"))));
    for (const char* folder : {"rec", "other"}) {
        m_dialogs.pushAnswer({wav(QString::fromLatin1(folder))});
        m_window->popupMenu1()->findChild<QAction*>(QStringLiteral("AddFolder1"))->trigger();
        QTRY_VERIFY(!m_window->isAdding());
    }
    add({wav(QStringLiteral("own.wav"))});
    QCOMPARE(captions().size(), 6);
    chooseEncoder();
    chooseSaveFolder();
    QVERIFY(box("Keepfoldersbox")->isChecked());

    encode();

    QCOMPARE(m_errors, QStringList());
    for (const char* mp3 : {"rec/A/Take 01.mp3", "rec/B/Take 01.mp3", "rec/B/sub/Take 01.mp3",
                            "rec/ZOOM0001.mp3", "own.mp3"}) {
        const QString path = save(QString::fromLatin1(mp3));
        QVERIFY2(ts::decodeMp3(bytes(path)).frames > 0, qPrintable(path));
    }
    QVERIFY(QDir(elsewhere).isEmpty());
    const int linked = static_cast<int>(captions().indexOf(wav(QStringLiteral("other/x.wav"))));
    QVERIFY2(markOf(linked).contains(QStringLiteral("it is a link, not a folder")),
             qPrintable(markOf(linked)));
    QVERIFY2(m_messages.texts().value(0).startsWith(
                 QStringLiteral("1 of 6 files could not be encoded:")),
             qPrintable(m_messages.texts().value(0)));
    QCOMPARE(stored(carrowick::settings::kKeepFolders), std::string("1"));

    // Without the tree the repeated names are refused, every one in one box.
    m_messages = carrowick::ScriptedMessageBoxRunner();
    box("Keepfoldersbox")->click();
    button("Encode")->click();
    QCOMPARE(m_messages.texts().size(), 1);
    QVERIFY2(m_messages.texts()[0].contains(QStringLiteral(" would all be saved as ")),
             qPrintable(m_messages.texts()[0]));
    QVERIFY(!m_window->isEncoding());
}

// The summary's buttons hand the save folder and the report to the desktop.
void TestEncodeGui::theSummaryOpensTheMp3FolderAndTheReport() {
    installEncoder(CARROWICK_ZEMBREL);
    ts::writeWav(bytes(wav(QStringLiteral("a.wav"))), 1, 44100, 0.2);
    add({wav(QStringLiteral("a.wav"))});
    chooseEncoder();
    chooseSaveFolder();

    encode();

    QCOMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].actions, (QStringList{QStringLiteral("Open the MP3 &folder"),
                                                       QStringLiteral("Open the &report")}));
    OpenedUrls opened;
    QDesktopServices::setUrlHandler(QStringLiteral("file"), &opened, "handle");
    QVERIFY(m_messages.pressAction(QStringLiteral("Open the MP3 &folder")));
    QVERIFY(m_messages.pressAction(QStringLiteral("Open the &report")));
    QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
    QCOMPARE(opened.urls.size(), 2);
    QCOMPARE(QDir(opened.urls[0].toLocalFile()), QDir(save()));
    QVERIFY2(opened.urls[1].toLocalFile().endsWith(QStringLiteral(".log")),
             qPrintable(opened.urls[1].toString()));
    QVERIFY(QFileInfo(opened.urls[1].toLocalFile()).isFile());
    QCOMPARE(m_errors, QStringList());
}

// After a run with failures the list's menu offers them again: only their
// rows run, and the rows encoded before keep their marks.
void TestEncodeGui::theFailedOnesAloneAreEncodedAgain() {
    installEncoder(CARROWICK_ZEMBREL);
    const QString damaged = wav(QStringLiteral("b_damaged.wav"));
    {
        QFile broken(damaged);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no sound in here");
    }
    for (const char* good : {"a.wav", "c.wav"})
        ts::writeWav(bytes(wav(QString::fromLatin1(good))), 1, 44100, 0.2);
    add({wav(QStringLiteral("a.wav")), damaged, wav(QStringLiteral("c.wav"))});
    chooseEncoder();
    chooseSaveFolder();
    QAction* again = m_window->popupMenu1()->findChild<QAction*>(QStringLiteral("EncodeFailed1"));
    emit m_window->popupMenu1()->aboutToShow();
    QVERIFY(!again->isVisible());

    encode();

    QVERIFY(markOf(1).startsWith(QStringLiteral("Failed")));
    emit m_window->popupMenu1()->aboutToShow();
    QVERIFY(again->isVisible());
    ts::writeWav(bytes(damaged), 1, 44100, 0.2);
    const auto madeA = madeAt(save(QStringLiteral("a.mp3")));
    m_messages = carrowick::ScriptedMessageBoxRunner();
    again->trigger();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isEncoding(), 60000);

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(reportedOutcomes(), QStringList{QStringLiteral("encoded")});
    for (int row = 0; row < 3; ++row) QCOMPARE(markOf(row), QStringLiteral("Encoded"));
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("b_damaged.mp3")))).frames > 0);
    QCOMPARE(madeAt(save(QStringLiteral("a.mp3"))), madeA);  // not made again
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("The file was encoded.")});
    emit m_window->popupMenu1()->aboutToShow();
    QVERIFY(!again->isVisible());
}

void TestEncodeGui::anMp3AlreadyThereIsReplacedSkippedOrKeptAsChosen_data() {
    QTest::addColumn<int>("choice");  // the item of "When an MP3 is already there"
    QTest::addColumn<QString>("outcome");
    QTest::addColumn<QString>("newMp3");  // where the new MP3 is, empty for none
    QTest::newRow("Replace it") << 0 << QStringLiteral("encoded") << QStringLiteral("a.mp3");
    QTest::newRow("Skip the file") << 1 << QStringLiteral("skipped") << QString();
    QTest::newRow("Keep both") << 2 << QStringLiteral("encoded") << QStringLiteral("a (2).mp3");
}

void TestEncodeGui::anMp3AlreadyThereIsReplacedSkippedOrKeptAsChosen() {
    QFETCH(int, choice);
    QFETCH(QString, outcome);
    QFETCH(QString, newMp3);
    installEncoder(CARROWICK_ZEMBREL);
    ts::writeWav(bytes(wav(QStringLiteral("a.wav"))), 1, 44100, 0.2);
    {
        QFile old(save(QStringLiteral("a.mp3")));
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an old MP3");
    }
    add({wav(QStringLiteral("a.wav"))});
    chooseEncoder();
    chooseSaveFolder();
    auto* whenThere = m_window->findChild<QComboBox*>(QStringLiteral("Whentherebox"));
    whenThere->setCurrentIndex(choice);

    encode();

    QCOMPARE(m_errors, QStringList());
    QStringList line;
    for (const QStringList& l : reportLines())
        if (l.value(0) != QLatin1String("queued") && l.value(1) == wav(QStringLiteral("a.wav")))
            line = l;
    QCOMPARE(line.value(0), outcome);
    if (newMp3.isEmpty()) {
        QCOMPARE(line, (QStringList{QStringLiteral("skipped"), wav(QStringLiteral("a.wav")),
                                    save(QStringLiteral("a.mp3")),
                                    QStringLiteral("an MP3 is already there")}));
        QCOMPARE(markOf(0), QStringLiteral("Skipped: an MP3 is already there"));
        QCOMPARE(m_messages.texts(),
                 QStringList{QStringLiteral("The file was skipped: its MP3 is already there.")});
    } else {
        QCOMPARE(line.value(2), save(newMp3));
        QVERIFY(ts::decodeMp3(bytes(save(newMp3))).frames > 0);
    }
    if (choice != 0) QCOMPARE(readAll(save(QStringLiteral("a.mp3"))), std::string("an old MP3"));
    QCOMPARE(stored(carrowick::settings::kWhenMp3There),
             std::string(carrowick::existingMp3Text(static_cast<carrowick::ExistingMp3>(choice))));
    // The next start shows the choice again.
    restart();
    QCOMPARE(m_window->findChild<QComboBox*>(QStringLiteral("Whentherebox"))->currentIndex(),
             choice);
}

void TestEncodeGui::poweredOffRunWithAFailureIsSummedUpOnceAtTheNextStart() {
    installEncoder(CARROWICK_ZEMBREL);
    const QString damaged = wav(QStringLiteral("b_damaged.wav"));
    {
        QFile broken(damaged);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("no sound in here");
    }
    const QString good = wav(QStringLiteral("a_good.wav"));
    ts::writeWav(bytes(good), 1, 44100, 0.5);
    add({good, damaged});
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();

    encode();

    // Powered off, also with a failed file; no box, no notice: the machine is going down.
    QCOMPARE(m_shutdown.count, 1);
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_messages.texts(), QStringList());
    QCOMPARE(m_notifier.notices.size(), std::size_t(0));
    const auto lines = reportLines();
    QCOMPARE(lines.size(), std::size_t(6));
    QCOMPARE(lines[3].value(0), QStringLiteral("encoded"));
    QCOMPARE(lines[4].value(0), QStringLiteral("failed"));
    QCOMPARE(lines[5].value(0), QStringLiteral("run ended"));

    restart();
    QTRY_COMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].kind, MessageKind::Warning);
    const QString text = m_messages.shown[0].text;
    QVERIFY2(text.startsWith(QStringLiteral(
                 "1 of 2 files could not be encoded:\nb_damaged.wav: exit status 1: zembrel: ")),
             qPrintable(text));
    QVERIFY2(text.endsWith(QStringLiteral("The full report is in ") + m_home->reportFile() +
                           QLatin1Char('.')),
             qPrintable(text));

    // Shown once: the start after that says nothing.
    restart();
    QTest::qWait(50);
    QCOMPARE(m_messages.shown.size(), std::size_t(1));
}

namespace {

enum class Refusal {
    EmptyList,
    ErrorMarker,
    RemovedSaveFolder,
    UnwritableSaveFolder,
    MissingEncoderFolder,
    BitrateNotMp3,
    BitrateNotNumber,
    SameMp3Twice,
};

}  // namespace
Q_DECLARE_METATYPE(Refusal)

void TestEncodeGui::runThatCannotSucceedIsRefused_data() {
    QTest::addColumn<Refusal>("refusal");
    // The box's whole text; <save>, <enc> and <wav> are the test's folders.
    QTest::addColumn<QString>("text");
    const QString choose = QStringLiteral(" Choose one on the Settings page.");
    const QString bitrates = QStringLiteral(
        "is not an MP3 bitrate. Choose one of 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, "
        "144, 160, 192, 224, 256, 320 kBits.");
    QTest::newRow("empty list") << Refusal::EmptyList
                                << QStringLiteral("There are no files to encode.");
    QTest::newRow("Error marker") << Refusal::ErrorMarker
                                  << QStringLiteral("The save folder \"Error\" does not exist.") +
                                         choose;
    QTest::newRow("removed save folder")
        << Refusal::RemovedSaveFolder
        << QStringLiteral("The save folder \"<save>\" does not exist.") + choose;
    QTest::newRow("save folder not writable")
        << Refusal::UnwritableSaveFolder
        << QStringLiteral(
               "The save folder \"<save>\" cannot be written to. Choose another one on "
               "the Settings page.");
    QTest::newRow("no encoder folder")
        << Refusal::MissingEncoderFolder
        << QStringLiteral(
               "The encoder folder \"<enc>\" does not exist. Choose the encoder on the Settings "
               "page.");
    QTest::newRow("bitrate 1600") << Refusal::BitrateNotMp3
                                  << QStringLiteral("The bitrate \"1600\" ") + bitrates;
    QTest::newRow("bitrate abc") << Refusal::BitrateNotNumber
                                 << QStringLiteral("The bitrate \"abc\" ") + bitrates;
    QTest::newRow("one MP3 for two files")
        << Refusal::SameMp3Twice
        << QStringLiteral(
               "\"<wav>x/take.wav\" and \"<wav>y/take.wav\" would both be saved as "
               "\"<save>take.mp3\". Remove one of them from the list.");
}

void TestEncodeGui::runThatCannotSucceedIsRefused() {
    QFETCH(Refusal, refusal);
    QFETCH(QString, text);
    // The stand-in encoder records any start; none may happen.
    installEncoder(CARROWICK_FAKE_ZEMBREL);
    const batchtest::EnvGuard logGuard("FAKE_ZEMBREL_LOG");
    const QString log = m_root->filePath(QStringLiteral("fake.log"));
    qputenv("FAKE_ZEMBREL_LOG", QFile::encodeName(log));
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();
    if (refusal == Refusal::SameMp3Twice) {
        add({wav(QStringLiteral("x/take.wav")), wav(QStringLiteral("a.wav")),
             wav(QStringLiteral("y/take.wav"))});
    } else if (refusal == Refusal::EmptyList) {
        // A confirmed add that keeps nothing leaves Encode enabled on an empty list.
        add({wav(QStringLiteral("notes.txt"))});
    } else {
        add({wav(QStringLiteral("a.wav")), wav(QStringLiteral("b.wav"))});
    }
    switch (refusal) {
        case Refusal::ErrorMarker: {
            // The marker a failed save-folder read leaves in the store, as the next start finds it.
            carrowick::RegFileStore store(bytes(m_home->storeFile()));
            store.open();
            store.writeString(carrowick::settings::kSavepath, "Error");
            store.close();
            restart();
            add({wav(QStringLiteral("a.wav"))});
            QCOMPARE(m_window->saveFolder(), std::string("Error"));
            break;
        }
        case Refusal::RemovedSaveFolder:
            QVERIFY(QDir(save()).removeRecursively());
            break;
        case Refusal::UnwritableSaveFolder:
            if (::geteuid() == 0) QSKIP("root writes into any folder");
            QVERIFY(::chmod(bytes(save()).c_str(), 0555) == 0);
            break;
        case Refusal::MissingEncoderFolder:
            QVERIFY(QDir(enc()).removeRecursively());
            break;
        case Refusal::BitrateNotMp3:
        case Refusal::BitrateNotNumber:
            m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))
                ->setCurrentText(refusal == Refusal::BitrateNotMp3 ? QStringLiteral("1600")
                                                                   : QStringLiteral("abc"));
            break;
        default:
            break;
    }
    const QByteArray storeBefore = QByteArray::fromStdString(readAll(m_home->storeFile()));
    QVERIFY(button("Encode")->isEnabled());

    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].kind, MessageKind::Warning);
    QCOMPARE(m_messages.shown[0].text, text.replace(QStringLiteral("<save>"), save())
                                           .replace(QStringLiteral("<enc>"), enc())
                                           .replace(QStringLiteral("<wav>"), wav()));
    // Nothing written, nothing run, no power-off.
    QVERIFY(!QFileInfo::exists(enc(QStringLiteral("go.bat"))));
    QCOMPARE(QByteArray::fromStdString(readAll(m_home->storeFile())), storeBefore);
    QVERIFY(!QFileInfo::exists(log));
    QVERIFY(!QFileInfo::exists(m_home->reportFile()));
    QCOMPARE(m_shutdown.count, 0);
    QVERIFY(!m_window->isEncoding());
    QCOMPARE(button("Encode")->text(), QStringLiteral("&Encode"));
    if (refusal == Refusal::UnwritableSaveFolder) ::chmod(bytes(save()).c_str(), 0755);
}

void TestEncodeGui::onlyStopActsDuringARun_data() {
    QTest::addColumn<Delivery>("delivery");
    QTest::addColumn<bool>("stops");
    QTest::newRow("mouse on Change") << Delivery::MouseOnChangeSave << false;
    QTest::newRow("mouse on a box") << Delivery::MouseOnCheckBox << false;
    QTest::newRow("key on a box") << Delivery::SpaceOnCheckBox << false;
    QTest::newRow("accessibility press on Change") << Delivery::AccessiblePressOnChangeEnc << false;
    QTest::newRow("input-method commit into the bitrate")
        << Delivery::InputMethodCommitIntoBitratebox << false;
    QTest::newRow("menu item Add") << Delivery::MenuActionAdd << false;
    QTest::newRow("context menu on the list") << Delivery::ContextMenuOnList << false;
    QTest::newRow("drop on the list") << Delivery::DropOnList << false;
    QTest::newRow("double click on the list") << Delivery::DoubleClickOnList << false;
    QTest::newRow("close request, No") << Delivery::CloseAnsweredNo << false;
    QTest::newRow("close request, Yes") << Delivery::CloseAnsweredYes << true;
    QTest::newRow("mouse on Stop") << Delivery::MouseOnStop << true;
    QTest::newRow("Esc") << Delivery::EscKey << true;
    QTest::newRow("accessibility press on Stop") << Delivery::AccessiblePressOnStop << true;
}

void TestEncodeGui::onlyStopActsDuringARun() {
    QFETCH(Delivery, delivery);
    QFETCH(bool, stops);
    // The stand-in encoder waits for a file the test makes once it has acted.
    installEncoder(CARROWICK_FAKE_ZEMBREL);
    const batchtest::EnvGuard logGuard("FAKE_ZEMBREL_LOG");
    const batchtest::EnvGuard waitGuard("FAKE_ZEMBREL_WAIT_FILE");
    const QString log = m_root->filePath(QStringLiteral("fake.log"));
    const QString release = m_root->filePath(QStringLiteral("release"));
    qputenv("FAKE_ZEMBREL_LOG", QFile::encodeName(log));
    qputenv("FAKE_ZEMBREL_WAIT_FILE", QFile::encodeName(release));
    const QStringList paths = {wav(QStringLiteral("rock & roll.wav")),
                               wav(QStringLiteral("zz.wav"))};
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();
    // A selected row, so that a double click that got through would play it.
    list()->selectionModel()->select(list()->model()->index(0, 0), QItemSelectionModel::Select);
    const std::size_t openingsBefore = m_dialogs.openings().size();
    auto* bitrate = m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"));
    const bool closeRow =
        delivery == Delivery::CloseAnsweredNo || delivery == Delivery::CloseAnsweredYes;
    m_messages.pushAnswer(delivery == Delivery::CloseAnsweredYes);
    bool runOnDuringQuestion = false;
    m_messages.duringQuestion = [&] { runOnDuringQuestion = m_window->isEncoding(); };
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));

    const QPoint row0 = list()->visualRect(list()->model()->index(0, 0)).center();
    bool looked = false;
    QTimer::singleShot(0, m_window.get(), [&] {
        looked = true;
        QCOMPARE(button("Encode")->text(), QStringLiteral("Stop  (1 of 2: rock && roll.wav, 0%)"));
        QVERIFY(m_window->isEncoding());
        QVERIFY(button("Encode")->isEnabled());
        QVERIFY(!button("ChangeSave")->isEnabled());
        switch (delivery) {
            case Delivery::MouseOnChangeSave:
                click(button("ChangeSave"));
                break;
            case Delivery::MouseOnCheckBox:
                click(box("Copyrightbox"));
                break;
            case Delivery::SpaceOnCheckBox:
                QTest::keyClick(box("Highbox"), Qt::Key_Space);
                break;
            case Delivery::AccessiblePressOnChangeEnc:
                accessiblePress(button("ChangeEnc"));
                break;
            case Delivery::InputMethodCommitIntoBitratebox: {
                QInputMethodEvent commit(QString(), {});
                commit.setCommitString(QStringLiteral("320"));
                QCoreApplication::sendEvent(bitrate->lineEdit(), &commit);
                break;
            }
            case Delivery::MenuActionAdd:
                m_dialogs.pushAnswer({wav(QStringLiteral("extra.wav"))});
                m_window->popupMenu1()->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
                break;
            case Delivery::ContextMenuOnList: {
                QContextMenuEvent menu(QContextMenuEvent::Mouse, row0,
                                       list()->viewport()->mapToGlobal(row0));
                QCoreApplication::sendEvent(list()->viewport(), &menu);
                // However the request comes, the handler refuses it.
                emit list()->customContextMenuRequested(row0);
                break;
            }
            case Delivery::DropOnList: {
                QMimeData mime;
                mime.setUrls({QUrl::fromLocalFile(wav(QStringLiteral("dropped.wav")))});
                QDragEnterEvent enter(row0, Qt::CopyAction, &mime, Qt::LeftButton, {});
                QCoreApplication::sendEvent(list()->viewport(), &enter);
                QDropEvent drop(row0, Qt::CopyAction, &mime, Qt::LeftButton, {});
                QCoreApplication::sendEvent(list()->viewport(), &drop);
                m_window->dropFile1()->onDropFile()(m_window->dropFile1(),
                                                    bytes(wav(QStringLiteral("dropped.wav"))),
                                                    "dropped.wav", "wav");
                break;
            }
            case Delivery::DoubleClickOnList:
                QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row0);
                break;
            case Delivery::CloseAnsweredNo:
            case Delivery::CloseAnsweredYes:
                QVERIFY(!m_window->close());
                break;
            case Delivery::MouseOnStop:
                click(button("Encode"));
                break;
            case Delivery::EscKey:
                QTest::keyClick(m_window.get(), Qt::Key_Escape);
                break;
            case Delivery::AccessiblePressOnStop:
                accessiblePress(button("Encode"));
                break;
        }
        QTest::qWait(20);
        QVERIFY(m_window->popupMenu1()->isHidden());
        QFile(release).open(QIODevice::WriteOnly);
    });
    // Releases the encoder even when a check above failed, so the run always
    // ends; late enough not to come before an accessibility press has landed.
    QTimer::singleShot(5000, m_window.get(), [&] { QFile(release).open(QIODevice::WriteOnly); });

    encode();

    QVERIFY(looked);
    QVERIFY(!m_window->isEncoding());
    QCOMPARE(m_errors, QStringList());
    if (stops) {
        // The running file is stopped (ended in its wait, it records nothing), the
        // other never starts (it would find the release file and record), and
        // nothing powers off.
        QCOMPARE(fakeRecords(log).size(), std::size_t(0));
        QCOMPARE(markOf(0), QStringLiteral("Stopped"));
        QCOMPARE(markOf(1), QStringLiteral("Not run"));
        QCOMPARE(m_shutdown.count, 0);
    } else {
        QCOMPARE(fakeRecords(log).size(), std::size_t(2));
        QCOMPARE(m_shutdown.count, 1);
    }
    // A run that powers off ends without a box, a stopped one says how far it
    // came, and one that closes the window says nothing more.
    QStringList boxes;
    if (stops && delivery != Delivery::CloseAnsweredYes)
        boxes << QStringLiteral("Stopped after 0 of 2 files.");
    QCOMPARE(m_messages.texts(), boxes);
    QCOMPARE(m_messages.questions.size(), std::size_t(closeRow ? 1 : 0));
    if (closeRow) {
        QCOMPARE(m_messages.questions[0], QStringLiteral("Stop encoding and close Carrowick?"));
        QVERIFY(runOnDuringQuestion);
    }
    // Nothing but Stop acted, neither during the run nor after it.
    QCOMPARE(m_dialogs.openings().size(), openingsBefore);
    QVERIFY(!box("Copyrightbox")->isChecked());
    QVERIFY(!box("Highbox")->isChecked());
    QCOMPARE(bitrate->currentText(), QStringLiteral("128"));
    QCOMPARE(captions(), paths);
    QCOMPARE(m_player.calls, std::vector<std::string>());
    QCOMPARE(m_window->isVisible(), delivery != Delivery::CloseAnsweredYes);
    if (delivery == Delivery::CloseAnsweredYes) return;
    QCOMPARE(button("Encode")->text(), QStringLiteral("&Encode"));
    QVERIFY(button("ChangeSave")->isEnabled());
    click(box("Copyrightbox"));
    QVERIFY(box("Copyrightbox")->isChecked());
    QVERIFY(m_window->close());
}

void TestEncodeGui::aPlayingPreviewCanBeStoppedDuringARun_data() {
    QTest::addColumn<PreviewStop>("how");
    QTest::newRow("right click, then the mouse") << PreviewStop::RightClickAndMouse;
    QTest::newRow("Shift+F10, then the keys") << PreviewStop::ShiftF10AndKeys;
    QTest::newRow("Menu key, then the keys") << PreviewStop::MenuKeyAndKeys;
    QTest::newRow("screen reader") << PreviewStop::ScreenReader;
    QTest::newRow("played to its end") << PreviewStop::EndsByItself;
}

// A preview started before Encode plays on into the run: the list stays
// enabled for its menu, in which Stop alone acts; nothing else of the list
// does, and once the preview is stopped the list is greyed like the rest.
void TestEncodeGui::aPlayingPreviewCanBeStoppedDuringARun() {
    using carrowick::FileListModel;
    QFETCH(PreviewStop, how);
    installEncoder(CARROWICK_FAKE_ZEMBREL);
    const batchtest::EnvGuard waitGuard("FAKE_ZEMBREL_WAIT_FILE");
    const QString release = m_root->filePath(QStringLiteral("release"));
    qputenv("FAKE_ZEMBREL_WAIT_FILE", QFile::encodeName(release));
    const QStringList paths = {wav(QStringLiteral("a.wav")), wav(QStringLiteral("b.wav"))};
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QMenu* menu = m_window->popupMenu1();
    const auto action = [menu](const char* name) {
        return menu->findChild<QAction*>(QString::fromLatin1(name));
    };
    list()->selectionModel()->select(list()->model()->index(0, 0), QItemSelectionModel::Select);
    action("Play1")->trigger();
    QVERIFY(m_player.isPlaying());
    // Releases the encoder whatever happens below, so the run always ends.
    QTimer::singleShot(15000, m_window.get(), [&] { QFile(release).open(QIODevice::WriteOnly); });

    button("Encode")->click();
    QVERIFY(m_window->isEncoding());
    QVERIFY(list()->isEnabled());
    QVERIFY(!button("ChangeSave")->isEnabled());
    for (const char* name : {"Add1", "AddFolder1", "Delete1", "Play1", "Clear1"})
        QVERIFY2(!action(name)->isEnabled(), name);
    QVERIFY(action("Stop1")->isEnabled());
    // Nothing else of the list acts: no other selection, no new preview, no delete.
    const QPoint row1 = list()->visualRect(list()->model()->index(1, 0)).center();
    QTest::mouseClick(list()->viewport(), Qt::LeftButton, {}, row1);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, row1);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Down);
    QTest::keyClick(list(), Qt::Key_Delete);
    QTest::keyClick(list(), Qt::Key_Insert);
    QCOMPARE(FileListModel::rowsOf(list()->selectionModel()->selection()),
             std::vector<std::size_t>{0});
    QCOMPARE(captions(), paths);
    QCOMPARE(m_player.calls, (std::vector<std::string>{"open " + bytes(paths[0]), "play"}));
    QCOMPARE(m_dialogs.openings().size(), std::size_t(3));

    const QPoint row0 = list()->visualRect(list()->model()->index(0, 0)).center();
    switch (how) {
        case PreviewStop::RightClickAndMouse: {
            // The press selects nothing; the system then sends the context menu event.
            QTest::mouseClick(list()->viewport(), Qt::RightButton, {}, row1);
            QCOMPARE(FileListModel::rowsOf(list()->selectionModel()->selection()),
                     std::vector<std::size_t>{0});
            QContextMenuEvent event(QContextMenuEvent::Mouse, row1,
                                    list()->viewport()->mapToGlobal(row1));
            QCoreApplication::sendEvent(list()->viewport(), &event);
            QTRY_VERIFY(menu->isVisible());
            QTest::mouseClick(menu, Qt::LeftButton, {},
                              menu->actionGeometry(action("Stop1")).center());
            break;
        }
        case PreviewStop::ShiftF10AndKeys:
        case PreviewStop::MenuKeyAndKeys:
            // The list is reached by Tab, as any control.
            button("Encode")->setFocus();
            for (int i = 0; i < 10 && !list()->hasFocus(); ++i)
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(list()->hasFocus());
            if (how == PreviewStop::ShiftF10AndKeys) {
                QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
            } else {
                // The Menu key left to the list, as the system turns it into an event.
                QTest::keyClick(list(), Qt::Key_Menu);
                QContextMenuEvent event(QContextMenuEvent::Keyboard, row0,
                                        list()->viewport()->mapToGlobal(row0));
                QCoreApplication::sendEvent(list(), &event);
            }
            QTRY_VERIFY(menu->isVisible());
            for (int i = 0; i < 10 && menu->activeAction() != action("Stop1"); ++i)
                QTest::keyClick(menu, Qt::Key_Down);
            QCOMPARE(menu->activeAction(), action("Stop1"));
            QTest::keyClick(menu, Qt::Key_Return);
            break;
        case PreviewStop::ScreenReader: {
            // The menu opened from the keyboard, its items read and pressed
            // through the accessibility interface.
            list()->setFocus();
            QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
            QTRY_VERIFY(menu->isVisible());
            QAccessibleInterface* items = QAccessible::queryAccessibleInterface(menu);
            QAccessibleInterface* stop = nullptr;
            for (int i = 0; i < items->childCount(); ++i) {
                QAccessibleInterface* item = items->child(i);
                const bool off = item->state().disabled;
                if (item->text(QAccessible::Name) == QStringLiteral("Stop")) {
                    QVERIFY(!off);
                    stop = item;
                } else if (!item->text(QAccessible::Name).isEmpty()) {
                    QVERIFY2(off, qPrintable(item->text(QAccessible::Name)));
                }
            }
            QVERIFY(stop && stop->actionInterface());
            stop->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            break;
        }
        case PreviewStop::EndsByItself:
            m_player.playToTheEnd();
            break;
    }
    if (how != PreviewStop::EndsByItself) {
        QTRY_VERIFY(!m_player.isOpen());
        QCOMPARE(m_player.calls,
                 (std::vector<std::string>{"open " + bytes(paths[0]), "play", "stop", "close"}));
    }
    QTRY_VERIFY(!list()->isEnabled());
    QVERIFY(!menu->isVisible());
    QVERIFY(m_window->isEncoding());
    // Now the menu cannot open at all.
    emit list()->customContextMenuRequested(row0);
    QVERIFY(!menu->isVisible());

    QFile(release).open(QIODevice::WriteOnly);
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->isEncoding(), 30000);
    QCOMPARE(m_errors, QStringList());
    QVERIFY(list()->isEnabled());
    for (const char* name : {"Add1", "AddFolder1", "Delete1", "Play1", "Stop1", "Clear1"})
        QVERIFY2(action(name)->isEnabled(), name);
    // The stand-in encoder wrote no MP3: the box says so, and nothing else came.
    QCOMPARE(m_messages.texts().size(), 1);
}

// Names with a line break or a tab, through the real encoder: the summary has
// one line per file, each control character shown as its picture, while the
// report, the MP3's name and the list keep the names as they are.
void TestEncodeGui::summaryOfNamesWithLineBreaksHasOneLinePerFile() {
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList paths = {wav(QStringLiteral("two\nlines.wav")),
                               wav(QStringLiteral("tab\tbed.wav")),
                               wav(QStringLiteral("plain.wav"))};
    {
        QFile broken(paths[0]);
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("RIFF....WAVE this is no sound file");
    }
    ts::writeWav(bytes(paths[1]), 1, 8000, 0.5);
    ts::writeWav(bytes(paths[2]), 2, 44100, 0.5);
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))
        ->setCurrentText(QStringLiteral("192"));

    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_messages.shown.size(), std::size_t(1));
    const QStringList lines = m_messages.shown[0].text.split(QLatin1Char('\n'));
    const QString reason = markOf(0).mid(QStringLiteral("Failed: ").size());
    QVERIFY2(!reason.isEmpty() && !reason.contains(QStringLiteral("lines.wav")) &&
                 !reason.contains(QStringLiteral("zembrel")),
             qPrintable(reason));
    const QStringList expected = {
        QStringLiteral("1 of 3 files could not be encoded:"),
        QStringLiteral("two\u240Alines.wav: ") + reason,
        QString(),
        QStringLiteral("1 file was encoded with a note:"),
        QStringLiteral("tab\u2409bed.wav: 192 kbit/s is not possible at 8000 Hz; encoding at "
                       "32000 Hz"),
        QString(),
        QStringLiteral("The full report is in ") + QString::fromStdString(m_report->path()) +
            QLatin1Char('.')};
    QCOMPARE(lines, expected);
    // The rows show the names on one line; the list and the report keep them.
    QCOMPARE(captions(), (QStringList{wav(QStringLiteral("two\u240Alines.wav")),
                                      wav(QStringLiteral("tab\u2409bed.wav")), paths[2]}));
    QCOMPARE(m_window->fileList().list().items(),
             (std::vector<std::string>{bytes(paths[0]), bytes(paths[1]), bytes(paths[2])}));
    const auto run = carrowick::parseReport(readAll(m_home->reportFile()));
    QVERIFY(run);
    QCOMPARE(run->files,
             (std::vector<std::string>{bytes(paths[0]), bytes(paths[1]), bytes(paths[2])}));
    QCOMPARE(
        run->summary.results[1].notes,
        std::vector<std::string>{"192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz"});
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("tab\tbed.mp3")))).frames > 0);
}

void TestEncodeGui::stopCaptionFitsTheButtonWhateverTheName() {
    // The stand-in encoder waits for a file that never comes: Stop ends it.
    installEncoder(CARROWICK_FAKE_ZEMBREL);
    const batchtest::EnvGuard waitGuard("FAKE_ZEMBREL_WAIT_FILE");
    qputenv("FAKE_ZEMBREL_WAIT_FILE", QFile::encodeName(m_root->filePath(QStringLiteral("never"))));
    // A live recording's name, as a music library spells it.
    const QString name = QStringLiteral(
        "Rock & Roll - The Quite Extraordinarily Long Name Of A Live Recording - Side A - Complete "
        "Concert At The Old Town Hall 1979 (Remastered).wav");
    add({wav(name), wav(QStringLiteral("b.wav"))});
    chooseEncoder();
    chooseSaveFolder();
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    QString caption;
    bool fits = false;
    QTimer::singleShot(0, m_window.get(), [&] {
        QPushButton* stop = button("Encode");
        caption = stop->text();
        fits = stop->sizeHint().width() <= stop->width();
        click(stop);
    });
    encode();

    // Shortened in the middle of the name: what the button does and how far
    // the run is stay in sight, and so does the name's end.
    QVERIFY2(fits, qPrintable(caption));
    QVERIFY2(caption.startsWith(QStringLiteral("Stop  (1 of 2: Rock && Roll - The ")),
             qPrintable(caption));
    QVERIFY2(caption.endsWith(QStringLiteral("(Remastered).wav, 0%)")), qPrintable(caption));
    QVERIFY2(caption.contains(QChar(0x2026)), qPrintable(caption));
    QCOMPARE(markOf(0), QStringLiteral("Stopped"));
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("Stopped after 0 of 2 files.")});
}

// Two files of known lengths with the real encoder: the Stop caption shows
// the run's share of audio growing, within each file too (the encoder's own
// word), with the time left, which shrinks; the title shows the same share,
// and both are as before at the end.
void TestEncodeGui::progressGrowsAndTheTimeLeftShrinks() {
    installEncoder(CARROWICK_ZEMBREL);
    // Long enough for several of the encoder's words and of the caption's
    // drawings (four a second at most) within each file on a fast, idle
    // machine too: the encoder takes 120 s of audio in half a second there.
    QStringList paths = {wav(QStringLiteral("first.wav")), wav(QStringLiteral("second.wav"))};
    for (const QString& path : paths) ts::writeWav(bytes(path), 2, 44100, 360.0);
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    box("Musicianbox")->setChecked(true);  // -p 2: the slower analysis, a longer run
    const QString title = m_window->windowTitle();

    QStringList captions;
    QStringList titles;
    std::vector<double> secondsLeft;
    QTimer poll;
    connect(&poll, &QTimer::timeout, m_window.get(), [&] {
        const auto* run = m_window->findChild<carrowick::WindowRun*>(QStringLiteral("run"));
        if (run == nullptr || run->summary().results.empty()) return;
        if (const auto left = run->secondsLeft()) secondsLeft.push_back(*left);
        const QString caption = button("Encode")->text();
        if (captions.isEmpty() || captions.last() != caption) {
            captions << caption;
            titles << m_window->windowTitle();
        }
    });
    poll.start(10);
    encode();
    poll.stop();

    const QRegularExpression shape(QStringLiteral(
        R"(^Stop  \(([12]) of 2: (first|second)\.wav, (\d+)%(, about (\d+) (s|min) left)?\)$)"));
    std::vector<int> percents;
    bool timeShown = false;
    for (int i = 0; i < captions.size(); ++i) {
        const QRegularExpressionMatch m = shape.match(captions[i]);
        QVERIFY2(m.hasMatch(), qPrintable(captions[i]));
        percents.push_back(m.captured(3).toInt());
        timeShown = timeShown || m.hasCaptured(5);
        // The title follows with the same share (or is the plain one again at the very end).
        if (titles[i] != title || i + 1 < captions.size())
            QCOMPARE(titles[i], QStringLiteral("%1% - %2").arg(m.captured(3), title));
    }
    const QString seen = captions.join(QLatin1Char('\n'));
    QVERIFY2(std::is_sorted(percents.begin(), percents.end()), qPrintable(seen));
    QVERIFY2(percents.front() < 50 && percents.back() >= 50, qPrintable(seen));
    QVERIFY2(std::set<int>(percents.begin(), percents.end()).size() >= 4, qPrintable(seen));
    QVERIFY2(timeShown, qPrintable(seen));
    QVERIFY(secondsLeft.size() >= 2);
    QVERIFY2(
        secondsLeft.back() < secondsLeft.front(),
        qPrintable(
            QStringLiteral("%1 s, then %2 s").arg(secondsLeft.front()).arg(secondsLeft.back())));
    QCOMPARE(m_window->windowTitle(), title);
    // The stand-in encoder wrote no MP3: the box says so, and nothing else came.
    QCOMPARE(m_messages.texts().size(), 1);
}

// 8 kHz at 192 kbit/s: the encoder moves to 32 kHz and says so; the file is
// encoded with a note, which its mark, its hint, the report and the summary show.
void TestEncodeGui::fileWithANoteIsMarkedReportedAndSummedUp() {
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList paths = {wav(QStringLiteral("plain.wav")), wav(QStringLiteral("speech.wav"))};
    ts::writeWav(bytes(paths[0]), 2, 44100, 0.5);
    ts::writeWav(bytes(paths[1]), 1, 8000, 0.5);
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))
        ->setCurrentText(QStringLiteral("192"));

    encode();

    const QString note =
        QStringLiteral("192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz");
    QCOMPARE(markOf(0), QStringLiteral("Encoded"));
    QCOMPARE(markOf(1), QStringLiteral("Encoded, with a note: ") + note);
    QCOMPARE(rowData(1, Qt::ToolTipRole).toString(), markOf(1));
    const QImage plain = qvariant_cast<QIcon>(rowData(0, Qt::DecorationRole)).pixmap(16).toImage();
    const QImage noted = qvariant_cast<QIcon>(rowData(1, Qt::DecorationRole)).pixmap(16).toImage();
    QVERIFY(!noted.isNull());
    QVERIFY2(plain != noted, "a mark of its own");
    std::vector<QStringList> fileLines;
    for (const QStringList& line : reportLines())
        if (line.value(0) == QStringLiteral("encoded")) fileLines.push_back(line);
    QCOMPARE(fileLines.size(), std::size_t(2));
    QCOMPARE(fileLines[0].size(), 3);
    QCOMPARE(fileLines[1].mid(3), QStringList{QStringLiteral("note: ") + note});
    QCOMPARE(m_messages.texts(),
             QStringList{QStringLiteral("All 2 files were encoded; 1 with a note:\nspeech.wav: ") +
                         note});
}

void TestEncodeGui::severalFilesAtOnceRunSideBySide() {
    // The stand-in encoder marks itself running in a folder, notes how many
    // were running when it started, and waits for a file the test makes once
    // it has seen four of them running.
    installEncoder(CARROWICK_FAKE_ZEMBREL);
    const QString running = m_root->filePath(QStringLiteral("running"));
    QVERIFY(QDir().mkpath(running));
    const QString release = m_root->filePath(QStringLiteral("release"));
    const QString log = m_root->filePath(QStringLiteral("fake.log"));
    const batchtest::EnvGuard logGuard("FAKE_ZEMBREL_LOG");
    const batchtest::EnvGuard waitGuard("FAKE_ZEMBREL_WAIT_FILE");
    const batchtest::EnvGuard runningGuard("FAKE_ZEMBREL_RUNNING_DIR");
    const batchtest::EnvGuard outputGuard("FAKE_ZEMBREL_OUTPUT");
    qputenv("FAKE_ZEMBREL_LOG", QFile::encodeName(log));
    qputenv("FAKE_ZEMBREL_WAIT_FILE", QFile::encodeName(release));
    qputenv("FAKE_ZEMBREL_RUNNING_DIR", QFile::encodeName(running));
    qputenv("FAKE_ZEMBREL_OUTPUT", "mp3");
    const auto marks = [&](const char* prefix) {
        return QDir(running).entryList({QString::fromLatin1(prefix) + QLatin1Char('*')},
                                       QDir::Files);
    };
    // The most that were running at any start, and how many starts there were.
    const auto seen = [&] {
        int most = 0;
        const QStringList files = marks("seen-");
        for (const QString& name : files) {
            QFile f(QDir(running).filePath(name));
            if (f.open(QIODevice::ReadOnly)) most = std::max(most, f.readAll().trimmed().toInt());
        }
        return std::make_pair(most, static_cast<int>(files.size()));
    };

    makeWindow(8);
    QStringList paths;
    for (int i = 1; i <= 8; ++i) paths << wav(QStringLiteral("take %1.wav").arg(i));
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    jobs()->setValue(4);

    int runningWhileHeld = -1;
    QStringList batchFilesWhileHeld;
    QString progressWhileHeld;
    QTimer::singleShot(0, m_window.get(), [&] {
        // Four encoders start and none of them ends until the release: a fifth
        // would have to wait for one.
        QTRY_COMPARE_WITH_TIMEOUT(marks("running-").size(), 4, 10000);
        QTest::qWait(50);
        runningWhileHeld = static_cast<int>(marks("running-").size());
        batchFilesWhileHeld = batchFiles();
        // Drawn at most a few times a second: the four starts show by the next drawing.
        const QString held = QStringLiteral("Stop  (0 done, 4 running, of 8, 0%)");
        QTRY_COMPARE_WITH_TIMEOUT(button("Encode")->text(), held, 2000);
        progressWhileHeld = button("Encode")->text();
        QFile(release).open(QIODevice::WriteOnly);
    });
    // Releases the encoders even when a check above failed, so the run always ends.
    QTimer::singleShot(15000, m_window.get(), [&] { QFile(release).open(QIODevice::WriteOnly); });

    encode();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(runningWhileHeld, 4);
    QCOMPARE(batchFilesWhileHeld, (QStringList{"go-2.bat", "go-3.bat", "go-4.bat", "go.bat"}));
    QCOMPARE(progressWhileHeld, QStringLiteral("Stop  (0 done, 4 running, of 8, 0%)"));
    QCOMPARE(seen(), std::make_pair(4, 8));
    // Started in list order, each file once.
    QStringList started;
    for (const auto& r : fakeRecords(log))
        started << QFile::decodeName(r.argv.at(r.argv.size() - 2).c_str());
    started.sort();
    QStringList expected = paths;
    expected.sort();
    QCOMPARE(started, expected);
    QCOMPARE(reportedOutcomes(), QStringList(8, QStringLiteral("encoded")));
    QCOMPARE(stored(carrowick::settings::kJobs), std::string("4"));
    QVERIFY(!m_window->isEncoding());

    // Back at 1: one at a time again, through go.bat alone.
    QVERIFY(QDir(running).removeRecursively());
    QVERIFY(QDir().mkpath(running));
    for (const QString& name : batchFiles()) QVERIFY(QFile::remove(enc(name)));
    jobs()->setValue(1);
    encode();
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(seen(), std::make_pair(1, 8));
    QCOMPARE(batchFiles(), QStringList{QStringLiteral("go.bat")});
    QCOMPARE(stored(carrowick::settings::kJobs), std::string("1"));
}

void TestEncodeGui::severalFilesAtOnceWithTheRealEncoder() {
    installEncoder(CARROWICK_ZEMBREL);
    makeWindow(8);
    QStringList paths;
    std::vector<std::int64_t> frames;
    for (int i = 1; i <= 8; ++i) {
        paths << wav(QStringLiteral("part %1.wav").arg(i));
        frames.push_back(ts::writeWav(bytes(paths.last()), i % 2 + 1, 44100, 0.25 + 0.05 * i));
    }
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    jobs()->setValue(4);

    encode();

    QCOMPARE(m_errors, QStringList());
    for (int i = 0; i < 8; ++i) {
        const std::string mp3 = carrowick::outputPath(bytes(paths[i]), bytes(save()));
        const ts::DecodedMp3 decoded = ts::decodeMp3(mp3);
        QCOMPARE(decoded.channels, (i + 1) % 2 + 1);
        QVERIFY2(std::llabs(decoded.frames - frames[i]) <= 1152 + 1105, mp3.c_str());
    }
    QCOMPARE(reportedOutcomes(), QStringList(8, QStringLiteral("encoded")));
    QCOMPARE(batchFiles(), (QStringList{"go-2.bat", "go-3.bat", "go-4.bat", "go.bat"}));
}

// Asked whether to close, the user takes their time: the run goes on under the
// open question, file after file, and goes on after No.
void TestEncodeGui::theRunGoesOnWhileTheCloseQuestionIsOpen() {
    installEncoder(CARROWICK_ZEMBREL);
    QStringList paths;
    for (int i = 1; i <= 6; ++i) {
        paths << wav(QStringLiteral("short %1.wav").arg(i));
        ts::writeWav(bytes(paths.last()), 1, 22050, 0.2);
    }
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    m_messages.hold = true;
    m_window->show();
    QTimer::singleShot(0, m_window.get(), [&] { m_window->close(); });

    button("Encode")->click();
    QTRY_VERIFY(m_messages.questionOpen());
    // Open for as long as it takes the rest of the files to end: the run is
    // told once it is answered.
    QTRY_COMPARE_WITH_TIMEOUT(reportedOutcomes().size(), 6, 30000);
    QTest::qWait(50);
    QVERIFY(m_window->isEncoding());
    QVERIFY(m_messages.shown.empty());
    m_messages.answer(carrowick::Answer::No);
    QTRY_VERIFY(!m_window->isEncoding());

    QCOMPARE(m_messages.questions.size(), std::size_t(1));
    QCOMPARE(reportedOutcomes(), QStringList(6, QStringLiteral("encoded")));
    // No: the window stays, and says how the run went once the question is answered.
    QVERIFY(m_window->isVisible());
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("All 6 files were encoded.")});
}

void TestEncodeGui::aReportThatCannotBeWrittenIsToldAtEncodeAndAfter_data() {
    QTest::addColumn<bool>("yes");
    QTest::newRow("go on") << true;
    QTest::newRow("do not") << false;
}

// A file where the report's folder should be (as a full disk or a read-only
// one would do): Encode asks first, saying what it means; a run that goes on
// anyway says in its summary that it has no report.
void TestEncodeGui::aReportThatCannotBeWrittenIsToldAtEncodeAndAfter() {
    QFETCH(bool, yes);
    installEncoder(CARROWICK_ZEMBREL);
    const QString path = wav(QStringLiteral("a.wav"));
    ts::writeWav(bytes(path), 1, 22050, 0.2);
    add({path});
    chooseEncoder();
    chooseSaveFolder();
    const QString folder = m_home->stateDir() + QStringLiteral("/Carrowick");
    QVERIFY(QDir(folder).removeRecursively());
    QVERIFY(QDir().mkpath(m_home->stateDir()));
    {
        QFile inTheWay(folder);
        QVERIFY(inTheWay.open(QIODevice::WriteOnly));
    }
    m_messages.pushAnswer(yes);
    encode();
    QTRY_VERIFY(!m_window->isEncoding());
    QCOMPARE(m_messages.questions.size(), std::size_t(1));
    QCOMPARE(m_messages.questions[0],
             QStringLiteral("The run report cannot be written: Not a directory.\n\nIf the run "
                            "is cut short, nothing will say which files were done, and the next "
                            "start cannot offer the rest. Encode all the same?"));
    QCOMPARE(QFileInfo::exists(save(QStringLiteral("a.mp3"))), yes);
    if (!yes) {
        QCOMPARE(m_messages.texts(), QStringList());
        QCOMPARE(markOf(0), QString());
        return;
    }
    QTRY_COMPARE(m_messages.texts().size(), 1);
    QCOMPARE(m_messages.shown[0].kind, carrowick::MessageKind::Warning);
    QVERIFY2(m_messages.texts()[0].startsWith(QStringLiteral(
                 "The file was encoded.\n\nThe run report could not be written to ")),
             qPrintable(m_messages.texts()[0]));
    QVERIFY2(m_messages.texts()[0].endsWith(QStringLiteral(": Not a directory.")),
             qPrintable(m_messages.texts()[0]));
}

// Whoever sees the countdown at night learns which recording failed and
// where to read more, before the machine goes down.
void TestEncodeGui::theCountdownNamesTheFailedFilesAndTheReport() {
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList paths = {wav(QStringLiteral("good.wav")), wav(QStringLiteral("bad.wav"))};
    ts::writeWav(bytes(paths[0]), 1, 22050, 0.2);
    {
        QFile bad(paths[1]);
        QVERIFY(bad.open(QIODevice::WriteOnly));
        bad.write("not a recording");
    }
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();
    m_messages.pushCountdownAnswer(false);
    encode();
    QTRY_COMPARE(m_messages.countdowns.size(), std::size_t(1));
    const QString text = m_messages.countdowns[0].text;
    QVERIFY2(text.startsWith(QStringLiteral("1 of 2 files could not be encoded:\nbad.wav: ")),
             qPrintable(text));
    QVERIFY2(
        text.endsWith(QStringLiteral("\n\nThe full report is in ") +
                      QFileInfo(m_home->reportFile()).canonicalFilePath() + QStringLiteral(".")),
        qPrintable(text));
    QCOMPARE(m_shutdown.count, 0);
}

void TestEncodeGui::sigtermClosesWithTheReportComplete_data() {
    QTest::addColumn<bool>("questionOpen");
    QTest::newRow("during the run") << false;
    QTest::newRow("while the close question is open") << true;
}

// A logout or `kill` during a run: the run stops, its report is complete and
// the window closes, without a question, within moments.
void TestEncodeGui::sigtermClosesWithTheReportComplete() {
    QFETCH(bool, questionOpen);
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList paths = {wav(QStringLiteral("a.wav")), wav(QStringLiteral("b long.wav")),
                               wav(QStringLiteral("c.wav"))};
    ts::writeWav(bytes(paths[0]), 1, 44100, 0.2);
    ts::writeWav(bytes(paths[1]), 2, 44100, 120.0);
    ts::writeWav(bytes(paths[2]), 1, 44100, 0.2);
    add(paths);
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();
    carrowick::TermSignal term([this](const std::string& why) { m_window->terminate(why); });
    m_window->show();

    // Once the first file is encoded and the long one is being written.
    const auto longOneIsBeingWritten = [&] {
        return reportedOutcomes().size() == 1 && ts::openFileSizeIn(bytes(save())) > 0;
    };
    // The question stays up: the SIGTERM ends it, as nobody may answer.
    m_messages.hold = true;
    m_messages.duringQuestion = [] { ::raise(SIGTERM); };
    QTimer poll;
    poll.setInterval(5);
    connect(&poll, &QTimer::timeout, m_window.get(), [&] {
        if (!longOneIsBeingWritten()) return;
        poll.stop();
        if (questionOpen) {
            m_window->close();
        } else {
            ::raise(SIGTERM);
        }
    });
    poll.start();
    QElapsedTimer sinceStart;
    sinceStart.start();

    encode();

    QVERIFY(!m_window->isVisible());
    QVERIFY2(sinceStart.elapsed() < 20000, qPrintable(QString::number(sinceStart.elapsed())));
    QCOMPARE(reportedOutcomes(), (QStringList{QStringLiteral("encoded"), QStringLiteral("stopped"),
                                              QStringLiteral("not-run")}));
    QCOMPARE(m_messages.questions.size(), std::size_t(questionOpen ? 1 : 0));
    QCOMPARE(m_messages.dismissed, questionOpen ? 1 : 0);
    QVERIFY(!m_messages.questionOpen());
    QCOMPARE(m_messages.texts(), QStringList());
    QCOMPARE(m_shutdown.count, 0);
    // The encoder it stopped is gone moments later (the run's lines did not
    // wait for it), and left nothing behind.
    QTRY_COMPARE(m_platform->running(), std::size_t(0));
    QCOMPARE(ts::openFileSizeIn(bytes(save())), std::uintmax_t(0));
    QVERIFY(!QFileInfo::exists(save(QStringLiteral("b long.mp3"))));

    // The system ended it, not the user: the next start offers the rest.
    m_messages.hold = false;
    m_messages.duringQuestion = {};
    m_messages.questions.clear();
    m_messages.pushAnswer(true);
    restart();
    QTRY_COMPARE(m_messages.questions.size(), std::size_t(1));
    QCOMPARE(m_messages.questions[0],
             QStringLiteral("The last run was ended by the system (SIGTERM) after 1 of 3 files. "
                            "Put the 2 files that were not encoded back in the list?"));
    QTRY_COMPARE(captions(), paths.mid(1));
}

QTEST_MAIN(TestEncodeGui)
void TestEncodeGui::aRunKilledMidwayIsOfferedBackAtTheNextStart_data() {
    QTest::addColumn<bool>("yes");
    QTest::addColumn<bool>("oneGone");
    QTest::addColumn<bool>("logoutFirst");
    QTest::addColumn<bool>("otherCopyAnswers");
    QTest::addColumn<bool>("killedBeforeEncode");
    QTest::newRow("Yes") << true << false << false << false << false;
    QTest::newRow("Yes, one file removed meanwhile") << true << true << false << false << false;
    QTest::newRow("No") << false << false << false << false << false;
    QTest::newRow("a logout while it is asked, then Yes")
        << true << false << true << false << false;
    QTest::newRow("another copy answers first, then Yes")
        << true << false << false << true << false;
    QTest::newRow("Yes, then killed before Encode") << true << false << false << false << true;
}

// A run killed outright (a crash, SIGKILL, much as a power cut) after 2 of its
// 6 files: the next start offers the 4 it never finished, once.
void TestEncodeGui::aRunKilledMidwayIsOfferedBackAtTheNextStart() {
    QFETCH(bool, yes);
    QFETCH(bool, oneGone);
    QFETCH(bool, logoutFirst);
    QFETCH(bool, otherCopyAnswers);
    QFETCH(bool, killedBeforeEncode);
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList names = {QStringLiteral("a.wav"),      QStringLiteral("b.wav"),
                               QStringLiteral("c_slow.wav"), QStringLiteral("d.wav"),
                               QStringLiteral("e.wav"),      QStringLiteral("f.wav")};
    for (const QString& name : names) ts::writeWav(bytes(wav(name)), 1, 22050, 0.2);
    const pid_t other = runElsewhere(names, m_root->filePath(QStringLiteral("never")));
    QVERIFY(other > 0);
    QTRY_COMPARE_WITH_TIMEOUT(reportedEnds(), std::size_t(2), 30000);
    QVERIFY(::kill(other, SIGKILL) == 0);
    int status = 0;
    QCOMPARE(::waitpid(other, &status, 0), other);
    m_other = 0;
    QVERIFY(WIFSIGNALED(status));
    const auto madeA = madeAt(save(QStringLiteral("a.mp3")));
    const auto madeB = madeAt(save(QStringLiteral("b.mp3")));
    QVERIFY(madeA.first != 0 && madeB.first != 0);

    QStringList rest;
    for (int i = 2; i < names.size(); ++i) rest << wav(names[i]);
    if (oneGone) {
        QVERIFY(QFile::remove(rest[2]));
        rest.removeAt(2);
    }
    if (logoutFirst) {
        // A SIGTERM (a logout) while the question is up ends it unanswered, as
        // the program's handler does: nothing is put back, nothing is marked,
        // and the next start asks again.
        m_messages.duringQuestion = [this] { m_messages.dismiss(); };
        restart();
        QTRY_COMPARE(m_messages.questions.size(), std::size_t(1));
        QCOMPARE(m_messages.dismissed, 1);
        QVERIFY(!QString::fromStdString(readAll(m_home->reportFile())).contains("\nanswered\t"));
        QCOMPARE(captions(), QStringList());
        m_messages.duringQuestion = {};
        m_messages.questions.clear();
    }
    if (otherCopyAnswers) {
        // Two copies started in the morning both ask; the other one's Yes
        // comes first and takes the rest of the night. This one's Yes then
        // puts nothing back, so the files are not encoded twice side by side.
        m_messages.duringQuestion = [this] {
            QFile file(m_home->reportFile());
            QVERIFY(file.open(QIODevice::Append));
            file.write("answered\t2026-12-25 07:00:00 +0000\tyes\n");
        };
        m_messages.pushAnswer(yes);
        restart();
        QTRY_COMPARE(m_messages.questions.size(), std::size_t(1));
        QTest::qWait(50);
        QCOMPARE(captions(), QStringList());
        QCOMPARE(QString::fromStdString(readAll(m_home->reportFile())).count("\nanswered\t"), 1);
        m_messages.duringQuestion = {};
        return;
    }
    m_messages.pushAnswer(yes);
    restart();
    QTRY_COMPARE(m_messages.questions.size(), std::size_t(1));
    QCOMPARE(m_messages.questions[0],
             oneGone ? QStringLiteral("The last run was cut short after 2 of 6 files. Put the 3 "
                                      "files that were not encoded back in the list?\n\n1 file "
                                      "of the run is no longer there.")
                     : QStringLiteral("The last run was cut short after 2 of 6 files. Put the 4 "
                                      "files that were not encoded back in the list?"));
    // The question stands for the summary: no second box about the same run.
    QTest::qWait(50);
    QCOMPARE(m_messages.texts(), QStringList());
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(reportLines().back().value(0), QStringLiteral("answered"));
    QCOMPARE(reportLines().back().value(2), yes ? QStringLiteral("yes") : QStringLiteral("no"));
    QCOMPARE(captions(), yes ? rest : QStringList());

    if (killedBeforeEncode) {
        // A Yes counts once a run has taken the rest up: the next start asks again.
        const QString asked = m_messages.questions[0];
        m_messages.questions.clear();
        restart();
        QTRY_COMPARE(m_messages.questions.size(), std::size_t(1));
        QCOMPARE(m_messages.questions[0], asked);
        return;
    }
    if (yes) {
        chooseEncoder();
        chooseSaveFolder();
        encode();
        QCOMPARE(m_errors, QStringList());
        QCOMPARE(m_messages.texts(),
                 QStringList{QStringLiteral("All %1 files were encoded.").arg(rest.size())});
        for (const QString& path : rest) {
            const QString mp3 = save(QFileInfo(path).completeBaseName() + QStringLiteral(".mp3"));
            QVERIFY2(ts::decodeMp3(bytes(mp3)).frames > 0, qPrintable(mp3));
        }
        // The files the killed run had encoded were not listed again, and stay as it made them.
        QCOMPARE(madeAt(save(QStringLiteral("a.mp3"))), madeA);
        QCOMPARE(madeAt(save(QStringLiteral("b.mp3"))), madeB);
        const auto run = carrowick::parseReport(readAll(m_home->reportFile()));
        QVERIFY(run && run->ended);
        QCOMPARE(run->queued.size(), std::size_t(rest.size()));
    }

    // Answered once: the start after that asks nothing and shows nothing.
    restart();
    QTest::qWait(50);
    QCOMPARE(m_messages.questions.size(), std::size_t(1));
    QCOMPARE(m_messages.texts().size(), yes ? 1 : 0);
}

// A second copy of the program started while the first one runs: it tells of
// no run "cut short", runs its own, and both runs keep their whole reports.
void TestEncodeGui::aSecondCopyLeavesTheFirstOnesRunAloneAndBothKeepTheirReports() {
    installEncoder(CARROWICK_ZEMBREL);
    const QStringList firstNames = {QStringLiteral("a.wav"), QStringLiteral("b_slow.wav"),
                                    QStringLiteral("c.wav")};
    for (const QString& name : firstNames) ts::writeWav(bytes(wav(name)), 1, 22050, 0.2);
    const QString release = m_root->filePath(QStringLiteral("release"));
    const pid_t first = runElsewhere(firstNames, release);
    QVERIFY(first > 0);
    QTRY_COMPARE_WITH_TIMEOUT(reportedEnds(), std::size_t(1), 30000);
    const QString firstReport = QFileInfo(m_home->reportFile()).canonicalFilePath();

    // The second copy starts: nothing about the run going on beside it.
    restart();
    QTest::qWait(100);
    QCOMPARE(m_messages.questions, std::vector<QString>());
    QCOMPARE(m_messages.texts(), QStringList());
    QVERIFY(!QString::fromStdString(readAll(firstReport)).contains(QStringLiteral("\nshown\t")));

    // It runs its own files to the end while the first one is still going.
    const QStringList own = {wav(QStringLiteral("x.wav")), wav(QStringLiteral("y.wav"))};
    for (const QString& path : own) ts::writeWav(bytes(path), 1, 22050, 0.2);
    add(own);
    chooseEncoder();
    chooseSaveFolder();
    encode();
    QCOMPARE(m_messages.texts(), QStringList{QStringLiteral("All 2 files were encoded.")});
    QVERIFY(QFileInfo(m_home->reportFile()).canonicalFilePath() != firstReport);

    // The first one ends after it.
    QVERIFY(QFile(release).open(QIODevice::WriteOnly));
    int status = 0;
    pid_t reaped = 0;
    QTRY_VERIFY_WITH_TIMEOUT((reaped = reaped != 0 ? reaped : ::waitpid(first, &status, WNOHANG)),
                             30000);
    QCOMPARE(reaped, first);
    m_other = 0;
    QVERIFY(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const auto firstRun = carrowick::parseReport(readAll(firstReport));
    QVERIFY(firstRun && firstRun->ended && firstRun->shown);
    QCOMPARE(firstRun->summary.encoded(), std::size_t(3));
    QCOMPARE(firstRun->files.size(), std::size_t(3));
    const auto secondRun = carrowick::parseReport(readAll(m_home->reportFile()));
    QVERIFY(secondRun && secondRun->ended && secondRun->shown);
    QCOMPARE(secondRun->files, (std::vector<std::string>{bytes(own[0]), bytes(own[1])}));
    QCOMPARE(QDir(QFileInfo(firstReport).path()).entryList(QDir::Files).size(), 2);

    // The next start has nothing to tell of either.
    restart();
    QTest::qWait(50);
    QCOMPARE(m_messages.questions, std::vector<QString>());
    QCOMPARE(m_messages.texts().size(), 1);
}

#include "test_encode_gui.moc"
