// The window's encoding run end to end: the real settings store, the Linux
// batch platform with the window's waiter, the real bundled encoder (or the
// recording stand-in), and a recorder in place of the power-off request.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "app/Unit1.h"
#include "app/errorbox.h"
#include "app/filedialog.h"
#include "app/filelistmodel.h"
#include "encoding/commandline.h"
#include "encoding/shutdownrequest.h"
#include "filelist/dropfile/dropfile.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtchildwaiter.h"
#include "platform/posix/regfilestore.h"
#include "settings/settingsvalues.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/windowservices.h"
#include "tests/encoding/batchtestsupport.h"
#include "tests/support/audiofiles.h"

using carrowick::TMain;
namespace ts = carrowick::testsupport;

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

class TestEncodeGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void encodesEveryFileWithTheChosenOptions();
    void hostileFileNameIsEncodedAndNothingElseRuns();
    void runThatCannotSucceedIsRefusedWithNothingWritten();
    void droppedFilesWithoutEncoderFolderUseTheCurrentDirectory();
    void unwritableBatchFileStopsTheRun();
    void failingFileDoesNotStopTheRun();
    void windowDuringTheRun();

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
        m_dialogs.pushAnswer({save(QStringLiteral("example.mp3"))});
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

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<QTemporaryDir> m_root;
    QString m_oldCwd;
    QStringList m_errors;
    carrowick::RecordingErrors m_errorBox{m_errors};
    carrowick::FakePlayer m_player;
    carrowick::ScriptedDialogRunner m_dialogs;
    batchtest::ShutdownRecorder m_shutdown;
    carrowick::QtChildWaiter m_waiter;
    std::unique_ptr<carrowick::PosixBatchPlatform> m_platform;
    std::unique_ptr<TMain> m_window;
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
    m_shutdown.count = 0;
    m_platform = std::make_unique<carrowick::PosixBatchPlatform>(m_waiter, m_shutdown);
    m_window = std::make_unique<TMain>(
        carrowick::windowServices(m_dialogs, *m_platform, m_player, m_errorBox));
}

void TestEncodeGui::cleanup() {
    m_window.reset();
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

    button("Encode")->click();

    QCOMPARE(m_errors, QStringList());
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
    button("Encode")->click();
    QCOMPARE(m_errors, QStringList());
    for (const Input& in : inputs)
        QVERIFY(QFileInfo::exists(
            save(QFileInfo(in.name).completeBaseName() + QStringLiteral(".mp3"))));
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

    button("Encode")->click();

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

void TestEncodeGui::runThatCannotSucceedIsRefusedWithNothingWritten() {
    // Each case sets up a window whose run would fail for every file and
    // returns the one message the user must see; "<root>" is the test's folder.
    struct Case {
        const char* name;
        std::function<void()> setUp;
        QString message;
    };
    auto one = [this] { return wav(QStringLiteral("one.wav")); };
    const std::vector<Case> cases = {
        {"empty list",
         [&] {
             // The add is confirmed but keeps nothing: Encode is enabled on an empty list.
             add({wav(QStringLiteral("a.WAV"))});
         },
         QStringLiteral("There are no files to encode.")},
        {"the Error marker",
         [&] {
             // Only the encoder folder stored: the save folder reads as the "Error" marker.
             QString text = QString::fromStdString(readAll(m_home->storeFile()));
             text.remove(QRegularExpression(QStringLiteral("\"Savepath\"=[^\r\n]*\r?\n")));
             QFile file(m_home->storeFile());
             QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
             file.write(text.toUtf8());
             file.close();
             m_window = std::make_unique<TMain>(
                 carrowick::windowServices(m_dialogs, *m_platform, m_player, m_errorBox));
             QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label3"))->text(),
                      QStringLiteral("Error"));
             add({one()});
         },
         QStringLiteral(
             "The save folder \"Error\" does not exist. Choose one on the Settings page.")},
        {"a removed save folder",
         [&] {
             add({one()});
             QVERIFY(QDir(save()).removeRecursively());
         },
         QStringLiteral("The save folder \"<root>/save/\" does not exist. Choose one on the "
                        "Settings page.")},
        {"a removed encoder folder",
         [&] {
             add({one()});
             QVERIFY(QDir(enc()).removeRecursively());
         },
         QStringLiteral("The encoder folder \"<root>/enc/\" does not exist. Choose the encoder on "
                        "the Settings page.")},
        {"a bitrate MP3 does not have",
         [&] {
             add({one()});
             m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))
                 ->setCurrentText(QStringLiteral("1600"));
         },
         QStringLiteral("The bitrate \"1600\" is not an MP3 bitrate. Choose one of 8, 16, 24, 32, "
                        "40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320 kBits.")},
        {"two files saved as one MP3",
         [&] {
             QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("other")));
             add({one(), m_root->filePath(QStringLiteral("other/one.wav"))});
         },
         QStringLiteral("\"<root>/wav/one.wav\" and \"<root>/other/one.wav\" would both be saved "
                        "as \"<root>/save/one.mp3\". Remove one of them from the list.")},
    };
    for (const Case& c : cases) {
        cleanup();
        init();
        installEncoder(CARROWICK_ZEMBREL);
        chooseEncoder();
        chooseSaveFolder();
        c.setUp();
        box("Powerdown")->click();
        const QByteArray storeBefore = QByteArray::fromStdString(readAll(m_home->storeFile()));

        button("Encode")->click();

        QCOMPARE(m_errors,
                 QStringList{QString(c.message).replace(QStringLiteral("<root>"), m_root->path())});
        QCOMPARE(m_shutdown.count, 0);
        QVERIFY2(!QFileInfo::exists(enc(QStringLiteral("go.bat"))), c.name);
        QCOMPARE(QByteArray::fromStdString(readAll(m_home->storeFile())), storeBefore);
        QVERIFY2(!QFileInfo::exists(m_home->reportFile()), c.name);
        QVERIFY(!m_window->isEncoding());
    }
}

void TestEncodeGui::droppedFilesWithoutEncoderFolderUseTheCurrentDirectory() {
    // The stand-in encoder, found on PATH, records where it ran.
    QVERIFY(QDir(m_root->path()).mkpath(QStringLiteral("bin")));
    const QString fake = m_root->filePath(QStringLiteral("bin/zembrel"));
    QVERIFY(QFile::copy(QStringLiteral(CARROWICK_FAKE_ZEMBREL), fake));
    QVERIFY(::chmod(bytes(fake).c_str(), 0755) == 0);
    const batchtest::EnvGuard pathGuard("PATH");
    const batchtest::EnvGuard logGuard("FAKE_ZEMBREL_LOG");
    qputenv("PATH",
            QFile::encodeName(m_root->filePath(QStringLiteral("bin"))) + ':' + qgetenv("PATH"));
    const QString log = m_root->filePath(QStringLiteral("fake.log"));
    qputenv("FAKE_ZEMBREL_LOG", QFile::encodeName(log));
    const QString cwd = m_root->filePath(QStringLiteral("cwd"));
    QDir::setCurrent(cwd);

    const std::string dropped = bytes(wav(QStringLiteral("d.wav")));
    m_window->Addtolist(m_window->dropFile1(), dropped, "d.wav", "wav");
    QVERIFY(button("Encode")->isEnabled());
    button("Encode")->click();

    QCOMPARE(m_errors, QStringList());
    QCOMPARE(m_dialogs.openings().size(), std::size_t(0));
    QCOMPARE(stored(carrowick::settings::kLoadpath), std::string());
    QVERIFY(QFileInfo::exists(QDir(cwd).filePath(QStringLiteral("go.bat"))));
    const auto records = fakeRecords(log);
    QCOMPARE(records.size(), std::size_t(1));
    QCOMPARE(QFileInfo(QFile::decodeName(records[0].cwd.c_str())).canonicalFilePath(),
             QFileInfo(cwd).canonicalFilePath());
    QCOMPARE(records[0].argv.at(records[0].argv.size() - 2), dropped);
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

    button("Encode")->click();

    QCOMPARE(m_errors, QStringList{QStringLiteral("Cannot create file go.bat.")});
    QCOMPARE(QDir(save()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
    QCOMPARE(m_shutdown.count, 0);
    QCOMPARE(button("Encode")->text(), QStringLiteral("&Encode"));
    QVERIFY(!m_window->isEncoding());
    // The settings were stored before the first file.
    QCOMPARE(stored(carrowick::settings::kLoadpath), bytes(wav()));
}

void TestEncodeGui::failingFileDoesNotStopTheRun() {
    installEncoder(CARROWICK_ZEMBREL);
    {
        QFile broken(wav(QStringLiteral("a_broken.wav")));
        QVERIFY(broken.open(QIODevice::WriteOnly));
        broken.write("this is no sound file");
    }
    ts::writeWav(bytes(wav(QStringLiteral("b_good.wav"))), 2, 44100, 0.5);
    ts::writeWav(bytes(wav(QStringLiteral("c_good.wav"))), 1, 22050, 0.5);
    add({wav(QStringLiteral("a_broken.wav")), wav(QStringLiteral("b_good.wav")),
         wav(QStringLiteral("c_good.wav"))});
    chooseEncoder();
    chooseSaveFolder();
    box("Powerdown")->click();

    button("Encode")->click();

    QCOMPARE(m_errors, QStringList());
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("b_good.mp3")))).frames > 0);
    QVERIFY(ts::decodeMp3(bytes(save(QStringLiteral("c_good.mp3")))).frames > 0);
    QCOMPARE(m_shutdown.count, 1);
    // The report holds the header and one line per file, the failure with the encoder's words.
    const QStringList report = QString::fromStdString(readAll(m_home->reportFile()))
                                   .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QCOMPARE(report.size(), 4);
    QVERIFY(report[0].startsWith(QStringLiteral("run\t")));
    QVERIFY2(report[1].startsWith(QStringLiteral("failed\t") + wav(QStringLiteral("a_broken.wav")) +
                                  QStringLiteral("\t") + save(QStringLiteral("a_broken.mp3")) +
                                  QStringLiteral("\texit status 1: zembrel: ")),
             qPrintable(report[1]));
    QCOMPARE(report[2], QStringLiteral("encoded\t") + wav(QStringLiteral("b_good.wav")) +
                            QStringLiteral("\t") + save(QStringLiteral("b_good.mp3")));
    QVERIFY(report[3].startsWith(QStringLiteral("encoded\t")));
}

void TestEncodeGui::windowDuringTheRun() {
    // The stand-in encoder waits for a file the test makes once it has looked at the window.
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
    const std::size_t openingsBefore = m_dialogs.openings().size();
    m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))
        ->setCurrentWidget(m_window->findChild<QWidget*>(QStringLiteral("Settingstab")));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));

    bool looked = false;
    QTimer::singleShot(0, m_window.get(), [&] {
        looked = true;
        // The progress caption, with the name's "&" shown as it is.
        QCOMPARE(button("Encode")->text(), QStringLiteral("Encoding 1 of 2: rock && roll.wav"));
        QVERIFY(m_window->isEncoding());
        // Input during the run: a box, the save-folder button, the list's menu, Encode
        // itself, and closing the window. None of it may act, now or after the run.
        click(box("Copyrightbox"));
        click(button("ChangeSave"));
        click(button("Encode"));
        QTest::keyClick(box("Highbox"), Qt::Key_Space);
        QVERIFY(!m_window->close());
        QVERIFY(m_window->isVisible());
        QFile(release).open(QIODevice::WriteOnly);
    });
    // Releases the encoder even when a check above failed, so the run always ends.
    QTimer::singleShot(0, m_window.get(), [&] { QFile(release).open(QIODevice::WriteOnly); });

    button("Encode")->click();

    QVERIFY(looked);
    QCOMPARE(m_errors, QStringList());
    QCOMPARE(fakeRecords(log).size(), std::size_t(2));
    QVERIFY(!box("Copyrightbox")->isChecked());
    QVERIFY(!box("Highbox")->isChecked());
    QCOMPARE(m_dialogs.openings().size(), openingsBefore);
    QVERIFY(!m_window->isEncoding());
    QCOMPARE(button("Encode")->text(), QStringLiteral("&Encode"));
    QVERIFY(m_window->isVisible());
    // The input is not held back either: once the run is over, the window acts again.
    click(box("Copyrightbox"));
    QVERIFY(box("Copyrightbox")->isChecked());
    QVERIFY(m_window->close());
}

QTEST_MAIN(TestEncodeGui)
#include "test_encode_gui.moc"
