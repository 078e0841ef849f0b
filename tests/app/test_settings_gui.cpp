// SPDX-License-Identifier: GPL-3.0-or-later
// The window with the real settings store: every test prepares the store file
// in a fresh XDG_CONFIG_HOME, builds the window after that, and drives the two
// "Change" buttons through scripted dialogs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAccessible>
#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/list/filelistmodel.h"
#include "app/widgets/pathcaption.h"
#include "app/window/Unit1.h"
#include "base/error.h"
#include "encoding/batchrun.h"
#include "platform/posix/regfilestore.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/windowservices.h"

using carrowick::ScriptedDialogRunner;
using carrowick::TMain;

namespace {

constexpr const char* kEncodedirTitle = "Please select the encoder batch file";
constexpr const char* kSaveTitle = "Please select the directory to save in";
constexpr const char* kOpenTitle = "Please select files to convert";
constexpr const char* kNotStored = "<not stored>";

QByteArray hexList(const QByteArray& bytes) {
    QByteArray out;
    for (int i = 0; i < bytes.size(); ++i) {
        if (i > 0) out += ',';
        out += QByteArray(1, bytes[i]).toHex();
    }
    return out;
}

QByteArray utf16le(const QString& text) {
    QByteArray out;
    for (const QChar c : text) {
        out += static_cast<char>(c.unicode() & 0xFF);
        out += static_cast<char>(c.unicode() >> 8);
    }
    return out;
}

}  // namespace

class TestSettingsGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void startUpShowsTheStoredValues_data();
    void startUpShowsTheStoredValues();
    void firstStartMakesTheKeyWithoutValues();
    void filesAtOnceIsReadAtStart_data();
    void filesAtOnceIsReadAtStart();
    void badValueTypeIsShownAndTheWindowGoesOn();
    void badHandEditedLineIsSkippedAndToldOnce();
    void encoderChoice_data();
    void encoderChoice();
    void acceptedEncoderFollowsTheEncodeRule_data();
    void acceptedEncoderFollowsTheEncodeRule();
    void saveFolderChoiceCreatesNoFile_data();
    void saveFolderChoiceCreatesNoFile();
    void longFolderIsDrawnShortWithTheWholeInItsHint();
    void cancelledDialogChangesNothing_data();
    void cancelledDialogChangesNothing();
    void eachDialogHandsItsLastPathToItsNextOpening();
    void storeThatCannotBeWrittenKeepsTheLabel_data();
    void storeThatCannotBeWrittenKeepsTheLabel();
    void choicesOfOneRunAreShownInTheNext();
    void storedSavepathBytesReachTheEncoder();
    void dialogNamesThatAreNotUtf8PassAsBytes();

private:
    QString tmp() const { return m_home->path(); }
    QString withTmp(QString text) const {
        return text.replace(QStringLiteral("<tmp>"), tmp())
            .replace(QStringLiteral("<bundled>"), bundledCaption());
    }
    // A stand-in encoder in `folder` (as bytes): only the chosen folder's counts.
    static bool putEncoder(const std::string& folder) {
        const std::string file = folder + "zembrel.exe";
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0755);
        return fd >= 0 && ::close(fd) == 0;
    }
    // "File location" with no encoder chosen: the bundled one beside this test
    // program, as beside Carrowick.
    static QString bundledCaption() {
        return QStringLiteral("zembrel, bundled: ") +
               QFile::decodeName(carrowick::programFolder().c_str()) +
               QStringLiteral("zembrel.exe");
    }
    // Writes the store file with our key holding `values` (REGEDIT4 value lines).
    void writeStore(const QByteArray& values) {
        QVERIFY(QDir().mkpath(QFileInfo(m_home->storeFile()).path()));
        QFile f(m_home->storeFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n" +
                QByteArray(values).replace("<tmp>", QFile::encodeName(tmp())) + "\r\n");
    }
    QByteArray storeBytes() const {
        QFile f(m_home->storeFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<no file>");
    }
    QString stored(const char* name) const { return QString::fromStdString(storedBytes(name)); }
    std::string storedBytes(const char* name) const {
        carrowick::RegFileStore store(QFile::encodeName(m_home->storeFile()).toStdString());
        return store.readString(name, kNotStored);
    }
    std::string tmpBytes() const { return QFile::encodeName(tmp()).toStdString(); }
    void makeWindow() {
        m_window.reset();
        carrowick::TMainServices services =
            carrowick::windowServices(*m_dialogs, m_batch, m_player, m_errorBox);
        services.processors = m_processors;
        m_window = std::make_unique<TMain>(std::move(services));
    }
    QSpinBox* jobs() const { return m_window->findChild<QSpinBox*>(QStringLiteral("Jobsbox")); }
    QString text(const char* label) const {
        return m_window->findChild<QLabel*>(QString::fromLatin1(label))->text();
    }
    QString bitrate() const {
        return m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))->currentText();
    }
    QPushButton* button(const char* name) const {
        return m_window->findChild<QPushButton*>(QString::fromLatin1(name));
    }
    // A click; on Encode, the event loop goes on until the run has ended.
    void click(const char* name) {
        button(name)->click();
        QTRY_VERIFY_WITH_TIMEOUT(!m_window->isEncoding(), 30000);
    }
    void add(const QStringList& paths) {
        m_dialogs->pushAnswer(paths);
        m_window->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
    }
    // The options each opening of the dialog with this title was given.
    std::vector<carrowick::FileDialogOptions> openingsOf(const char* title) const {
        std::vector<carrowick::FileDialogOptions> out;
        for (const auto& o : m_dialogs->openings())
            if (o.title == QLatin1String(title)) out.push_back(o);
        return out;
    }

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedDialogRunner> m_dialogs;
    carrowick::RecordingBatchPlatform m_batch;
    carrowick::FakePlayer m_player;
    carrowick::RecordingErrors m_errorBox{m_errors};
    std::unique_ptr<TMain> m_window;
    QStringList m_errors;
    QString m_startDir;
    std::size_t m_processors = 8;
};

void TestSettingsGui::init() {
    m_errors.clear();
    m_startDir = QDir::currentPath();
    m_home = std::make_unique<TestHome>();
    QVERIFY(QDir(tmp()).exists());
    m_dialogs = std::make_unique<ScriptedDialogRunner>();
    m_batch.folders.clear();
    m_batch.lines.clear();
    m_batch.batchFiles.clear();
    m_batch.mostAtOnce = 0;
    m_processors = 8;
    m_batch.shutdowns = 0;
}

void TestSettingsGui::cleanup() {
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_home.reset();
}

void TestSettingsGui::startUpShowsTheStoredValues_data() {
    QTest::addColumn<bool>("hasFile");
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<QString>("enclocation");
    QTest::addColumn<QString>("label3");
    QTest::addColumn<QString>("bitrate");
    QTest::addColumn<QString>("openDir");
    QTest::addColumn<QString>("saveDir");
    QTest::addColumn<QString>("encDir");
    QTest::addColumn<QString>("error");

    const QString home = QStringLiteral("<tmp>/");
    QTest::newRow("first start") << false << QByteArray() << "<bundled>" << home << "128"
                                 << ""
                                 << ""
                                 << ""
                                 << "";
    QTest::newRow("key without values") << true << QByteArray() << "<bundled>" << home << "128"
                                        << ""
                                        << ""
                                        << ""
                                        << "";
    QTest::newRow("all four")
        << true
        << QByteArray(
               "\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Loadpath\"=\"<tmp>/wav/\"\r\n"
               "\"Savepath\"=\"<tmp>/out/\"\r\n\"Bitrate\"=\"192\"")
        << "<tmp>/enc/"
        << "<tmp>/out/"
        << "192"
        << "<tmp>/wav/"
        << "<tmp>/out/"
        << "<tmp>/enc/"
        << "";
    // The encoder was chosen and the program left before anything else was stored.
    QTest::newRow("only Encodepath")
        << true << QByteArray("\"Encodepath\"=\"<tmp>/enc/\"") << "<tmp>/enc/"
        << "Error"
        << "128"
        << "Error"
        << "Error"
        << "<tmp>/enc/"
        << "";
    QTest::newRow("Bitrate 999 with Encodepath")
        << true << QByteArray("\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Bitrate\"=\"999\"")
        << "<tmp>/enc/"
        << "Error"
        << "999"
        << "Error"
        << "Error"
        << "<tmp>/enc/"
        << "";
    // No encoder chosen (it is found anyway): each stored value still comes back.
    QTest::newRow("Bitrate 999 without Encodepath")
        << true << QByteArray("\"Savepath\"=\"<tmp>/out/\"\r\n\"Bitrate\"=\"999\"") << "<bundled>"
        << "<tmp>/out/"
        << "999"
        << ""
        << "<tmp>/out/"
        << ""
        << "";
    QTest::newRow("three values without Encodepath")
        << true
        << QByteArray(
               "\"Loadpath\"=\"<tmp>/wav/\"\r\n\"Savepath\"=\"<tmp>/out/\"\r\n\"Bitrate\"=\"192\"")
        << "<bundled>"
        << "<tmp>/out/"
        << "192"
        << "<tmp>/wav/"
        << "<tmp>/out/"
        << ""
        << "";
    QTest::newRow("only Loadpath without Encodepath")
        << true << QByteArray("\"Loadpath\"=\"<tmp>/wav/\"") << "<bundled>" << home << "128"
        << "<tmp>/wav/"
        << ""
        << ""
        << "";
    // Only the exact marker means "not stored"; an empty value is a stored one,
    // although it chooses no encoder folder.
    QTest::newRow("Encodepath lower-case error")
        << true << QByteArray("\"Encodepath\"=\"error\"") << "error"
        << "Error"
        << "128"
        << "Error"
        << "Error"
        << "error"
        << "";
    QTest::newRow("Encodepath empty") << true << QByteArray("\"Encodepath\"=\"\"") << "<bundled>"
                                      << "Error"
                                      << "128"
                                      << "Error"
                                      << "Error"
                                      << ""
                                      << "";
    QTest::newRow("expandable, single bytes")
        << true
        << "\"Encodepath\"=hex(2):" + hexList(QByteArrayLiteral("%HOME%/enc/\0")) +
               "\r\n\"Savepath\"=\"$HOME/out/\""
        << "%HOME%/enc/"
        << "$HOME/out/"
        << "128"
        << "Error"
        << "$HOME/out/"
        << "%HOME%/enc/"
        << "";
    QTest::newRow("expandable, UTF-16")
        << true
        << "\"Encodepath\"=hex(2):" + hexList(utf16le(QStringLiteral("%HOME%/enc/")) + '\0' + '\0')
        << "%HOME%/enc/"
        << "Error"
        << "128"
        << "Error"
        << "Error"
        << "%HOME%/enc/"
        << "";
    QTest::newRow("dword Encodepath")
        << true << QByteArray("\"Encodepath\"=dword:00000001") << "Unknown" << home << "128"
        << ""
        << ""
        << ""
        << "Invalid data type for 'Encodepath'.";
    // The last of the four reads fails: nothing read before it is applied.
    QTest::newRow("dword Bitrate after good values")
        << true
        << QByteArray(
               "\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Savepath\"=\"<tmp>/out/\"\r\n"
               "\"Bitrate\"=dword:000000c0")
        << "Unknown" << home << "128"
        << ""
        << ""
        << ""
        << "Invalid data type for 'Bitrate'.";
    QTest::newRow("binary Encodepath, empty data")
        << true << QByteArray("\"Encodepath\"=hex:") << "<bundled>"
        << "Error"
        << "128"
        << "Error"
        << "Error"
        << ""
        << "";
}

void TestSettingsGui::filesAtOnceIsReadAtStart_data() {
    QTest::addColumn<QByteArray>("values");
    QTest::addColumn<int>("processors");
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("error");
    const QByteArray enc("\"Encodepath\"=\"<tmp>/enc/\"\r\n");
    QTest::newRow("not stored") << enc << 4 << 1 << "";
    QTest::newRow("3 of 4") << enc + "\"Jobs\"=\"3\"" << 4 << 3 << "";
    QTest::newRow("all processors") << enc + "\"Jobs\"=\"4\"" << 4 << 4 << "";
    // The encoder may be the one on PATH, with no folder ever chosen.
    QTest::newRow("without Encodepath") << QByteArray("\"Jobs\"=\"3\"") << 4 << 3 << "";
    QTest::newRow("from a larger machine") << enc + "\"Jobs\"=\"16\"" << 4 << 1 << "";
    QTest::newRow("zero") << enc + "\"Jobs\"=\"0\"" << 4 << 1 << "";
    QTest::newRow("not a number") << enc + "\"Jobs\"=\"all\"" << 4 << 1 << "";
    QTest::newRow("empty") << enc + "\"Jobs\"=\"\"" << 4 << 1 << "";
    QTest::newRow("dword") << enc + "\"Jobs\"=dword:00000002" << 4 << 1
                           << "Invalid data type for 'Jobs'.";
}

void TestSettingsGui::filesAtOnceIsReadAtStart() {
    QFETCH(QByteArray, values);
    QFETCH(int, processors);
    QFETCH(int, shown);
    QFETCH(QString, error);
    writeStore(values);
    const QByteArray before = storeBytes();
    m_processors = static_cast<std::size_t>(processors);
    makeWindow();
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(jobs()->maximum(), processors);
    QCOMPARE(jobs()->value(), shown);
    QCOMPARE(storeBytes(), before);  // only Encode stores the value
}

void TestSettingsGui::startUpShowsTheStoredValues() {
    QFETCH(bool, hasFile);
    QFETCH(QByteArray, values);
    QFETCH(QString, enclocation);
    QFETCH(QString, label3);
    QFETCH(QString, bitrate);
    QFETCH(QString, openDir);
    QFETCH(QString, saveDir);
    QFETCH(QString, encDir);
    QFETCH(QString, error);
    if (hasFile) writeStore(values);

    makeWindow();
    QCOMPARE(m_errors, error.isEmpty() ? QStringList() : QStringList{error});
    QCOMPARE(text("Enclocation"), withTmp(enclocation));
    QCOMPARE(text("Label3"), withTmp(label3));
    QCOMPARE(this->bitrate(), bitrate);
    QCOMPARE(m_window->openDialog1().options().initialDir, withTmp(openDir));
    QCOMPARE(m_window->saveDialog1().options().initialDir, withTmp(saveDir));
    QCOMPARE(m_window->encodedir().options().initialDir, withTmp(encDir));
}

void TestSettingsGui::firstStartMakesTheKeyWithoutValues() {
    QVERIFY(!QFile::exists(m_home->storeFile()));
    makeWindow();
    QVERIFY(m_errors.isEmpty());
    const QByteArray file = storeBytes();
    QVERIFY2(file.contains("[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]"), file.constData());
    for (const QByteArray& line : file.split('\n'))
        QVERIFY2(!line.trimmed().startsWith('"') && !line.trimmed().startsWith('@'),
                 line.constData());
    // A second start reads the same empty key and leaves the file as it is.
    makeWindow();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(storeBytes(), file);
    QCOMPARE(text("Label3"), tmp() + QLatin1Char('/'));
}

// A line the user got wrong by hand costs only its own value: the others are
// applied, the box names the line once, and the line stays in the file.
void TestSettingsGui::badHandEditedLineIsSkippedAndToldOnce() {
    writeStore(
        "\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Savepath\"=\"C:\\Mp3\\\"\r\n\"Bitrate\"=\"192\"");
    const QByteArray before = storeBytes();
    makeWindow();
    QCOMPARE(m_errors,
             QStringList{QStringLiteral("Line 5 of the settings file %1 could not be read "
                                        "and was skipped; it is kept as it stands: "
                                        "\"\"Savepath\"=\"C:\\Mp3\\\"\".")
                             .arg(m_home->storeFile())});
    QCOMPARE(text("Enclocation"), tmp() + "/enc/");
    QCOMPARE(text("Label3"), QStringLiteral("Error"));
    QCOMPARE(bitrate(), QStringLiteral("192"));
    QCOMPARE(storeBytes(), before);

    m_dialogs->pushAnswer({tmp() + "/out"});
    click("ChangeSave");
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(text("Label3"), tmp() + "/out/");
    QVERIFY(storeBytes().contains("\r\n\"Savepath\"=\"C:\\Mp3\\\"\r\n"));
    QCOMPARE(stored("Savepath"), tmp() + "/out/");
}

void TestSettingsGui::badValueTypeIsShownAndTheWindowGoesOn() {
    writeStore("\"Encodepath\"=dword:00000001\r\n\"Savepath\"=\"<tmp>/out/\"");
    makeWindow();
    QCOMPARE(m_errors, QStringList{"Invalid data type for 'Encodepath'."});

    // Choosing the encoder replaces the bad value, and the next start reads it.
    m_dialogs->pushAnswer({tmp() + "/enc/zembrel.exe"});
    click("ChangeEnc");
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(text("Enclocation"), tmp() + "/enc/");
    makeWindow();
    QCOMPARE(m_errors.size(), 1);
    QCOMPARE(text("Enclocation"), tmp() + "/enc/");
    QCOMPARE(text("Label3"), tmp() + "/out/");
}

void TestSettingsGui::encoderChoice_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folder");  // empty: the choice is ignored

    // None of these files exists: the dialog does not ask for one.
    QTest::newRow("exact name") << "<tmp>/Tools/zembrel.exe"
                                << "<tmp>/Tools/";
    QTest::newRow("upper case") << "<tmp>/Tools/ZEMBREL.EXE"
                                << "<tmp>/Tools/";
    QTest::newRow("mixed case") << "<tmp>/Tools/Zembrel.Exe"
                                << "<tmp>/Tools/";
    QTest::newRow("root folder") << "/zembrel.exe"
                                 << "/";
    QTest::newRow("backup copy") << "<tmp>/Tools/zembrel.exe.bak"
                                 << "";
    QTest::newRow("longer name") << "<tmp>/Tools/myzembrel.exe"
                                 << "";
    QTest::newRow("the folder's name") << "<tmp>/zembrel.exe/lame"
                                       << "";
}

void TestSettingsGui::encoderChoice() {
    QFETCH(QString, chosen);
    QFETCH(QString, folder);
    chosen = withTmp(chosen);
    folder = withTmp(folder);
    makeWindow();

    m_dialogs->pushAnswer({chosen});
    click("ChangeEnc");
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(text("Enclocation"), folder.isEmpty() ? bundledCaption() : folder);
    QCOMPARE(stored("Encodepath"), folder.isEmpty() ? QString::fromLatin1(kNotStored) : folder);
    QVERIFY(!button("Encode")->isEnabled());

    // Accepted or not, the name is the next opening's preset; the initial
    // folder stays what start-up gave it.
    click("ChangeEnc");
    const auto openings = openingsOf(kEncodedirTitle);
    QCOMPARE(openings.size(), std::size_t{2});
    QCOMPARE(openings[0].fileName, QString());
    QCOMPARE(openings[1].fileName, chosen);
    QCOMPARE(openings[1].initialDir, QString());
    QCOMPARE(text("Enclocation"), folder.isEmpty() ? bundledCaption() : folder);
}

void TestSettingsGui::acceptedEncoderFollowsTheEncodeRule_data() {
    QTest::addColumn<QStringList>("added");  // empty: no add dialog confirmed
    QTest::addColumn<bool>("listEmpty");
    QTest::addColumn<bool>("encodeBefore");

    QTest::newRow("nothing added") << QStringList() << true << false;
    // A confirmed add enables Encode even when no file was kept; the encoder
    // choice then leaves it as it is.
    QTest::newRow("add kept no file") << QStringList{"<tmp>/a.txt"} << true << true;
    QTest::newRow("files in the list")
        << QStringList{"<tmp>/a.wav", "<tmp>/b.wav"} << false << true;
}

void TestSettingsGui::acceptedEncoderFollowsTheEncodeRule() {
    QFETCH(QStringList, added);
    QFETCH(bool, listEmpty);
    QFETCH(bool, encodeBefore);
    makeWindow();
    if (!added.isEmpty()) add(QStringList(added).replaceInStrings("<tmp>", tmp()));
    QCOMPARE(m_window->fileList().list().empty(), listEmpty);
    QCOMPARE(button("Encode")->isEnabled(), encodeBefore);

    m_dialogs->pushAnswer({tmp() + "/enc/zembrel.exe.bak"});
    click("ChangeEnc");
    QCOMPARE(button("Encode")->isEnabled(), encodeBefore);

    m_dialogs->pushAnswer({tmp() + "/enc/zembrel.exe"});
    click("ChangeEnc");
    QCOMPARE(button("Encode")->isEnabled(), encodeBefore || !listEmpty);
    QCOMPARE(stored("Encodepath"), tmp() + "/enc/");
}

void TestSettingsGui::saveFolderChoiceCreatesNoFile_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<bool>("fileThere");  // a file of the chosen name exists beforehand

    // The folder dialog gives the folder without its separator; it is stored with one.
    QTest::newRow("folder") << "<tmp>/MP3"
                            << "<tmp>/MP3/" << true;
    QTest::newRow("folder with its separator") << "<tmp>/MP3/"
                                               << "<tmp>/MP3/" << false;
    QTest::newRow("the root of all") << "/"
                                     << "/" << false;
    // Characters the store file quotes, or cannot hold on one quoted line.
    QTest::newRow("quote and backslash") << "<tmp>/new/a \"b\" \\c"
                                         << "<tmp>/new/a \"b\" \\c/" << false;
    QTest::newRow("line break") << "<tmp>/new/two\nlines"
                                << "<tmp>/new/two\nlines/" << false;
    QTest::newRow("non-ASCII") << QString::fromUtf8("<tmp>/new/M\u00fcsik \u2013 \u00c4")
                               << QString::fromUtf8("<tmp>/new/M\u00fcsik \u2013 \u00c4/") << false;
}

void TestSettingsGui::saveFolderChoiceCreatesNoFile() {
    QFETCH(QString, chosen);
    QFETCH(QString, folder);
    QFETCH(bool, fileThere);
    chosen = withTmp(chosen);
    folder = withTmp(folder);
    QVERIFY(QDir().mkpath(tmp() + "/MP3"));
    const QByteArray kept = "an earlier file, not to be touched";
    if (fileThere) {
        QFile f(tmp() + "/MP3/example.mp3");
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(kept);
    }
    // The run's current folder is the folder of a bare name.
    QVERIFY(QDir::setCurrent(tmp() + "/MP3"));
    makeWindow();

    m_dialogs->pushAnswer({chosen});
    click("ChangeSave");
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(text("Label3"), folder);
    QCOMPARE(stored("Savepath"), folder);
    QCOMPARE(QFileInfo::exists(tmp() + "/MP3/example.mp3"), fileThere);
    QVERIFY(!QFileInfo::exists(tmp() + "/new"));
    if (fileThere) {
        QFile f(tmp() + "/MP3/example.mp3");
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll(), kept);
    }
}

void TestSettingsGui::longFolderIsDrawnShortWithTheWholeInItsHint() {
    const QString deep = tmp() + QStringLiteral("/Recordings 2026/Choir rehearsal, St Mary's") +
                         QStringLiteral(" \u2014 December/Session 3 (evening)/Takes kept/");
    QVERIFY(QDir().mkpath(deep));
    makeWindow();
    m_window->show();
    auto* label = m_window->findChild<carrowick::PathCaption*>(QStringLiteral("Label3"));
    QVERIFY(label);
    QVERIFY(label->toolTip().isEmpty());  // the start-up folder fits: no hint

    m_dialogs->pushAnswer({deep});
    click("ChangeSave");
    QVERIFY(m_errors.isEmpty());
    // The caption stays whole: it is the folder the encoder is given.
    QCOMPARE(text("Label3"), deep);
    const QString drawn = label->shownText();
    QVERIFY2(label->fontMetrics().horizontalAdvance(drawn) <= label->contentsRect().width(),
             qPrintable(drawn));
    QVERIFY(drawn.contains(QChar(0x2026)));
    QVERIFY(drawn.startsWith(tmp().left(4)));
    QVERIFY2(drawn.endsWith(QStringLiteral("kept/")), qPrintable(drawn));
    QCOMPARE(label->toolTip(), deep);
    // A screen reader is told the whole path.
    QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(label);
    QVERIFY(spoken);
    QCOMPARE(spoken->text(QAccessible::Name), deep);

    m_dialogs->pushAnswer({tmp()});
    click("ChangeSave");
    QCOMPARE(label->shownText(), tmp() + QLatin1Char('/'));
    QVERIFY(label->toolTip().isEmpty());
}

void TestSettingsGui::cancelledDialogChangesNothing_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("title");
    QTest::newRow("encoder") << "ChangeEnc" << kEncodedirTitle;
    QTest::newRow("save folder") << "ChangeSave" << kSaveTitle;
}

void TestSettingsGui::cancelledDialogChangesNothing() {
    QFETCH(QString, buttonName);
    QFETCH(QString, title);
    writeStore("\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Savepath\"=\"<tmp>/out/\"");
    makeWindow();
    const QByteArray before = storeBytes();
    const QByteArray name = buttonName.toLatin1();
    const QByteArray titleBytes = title.toLatin1();

    m_dialogs->pushAnswer({tmp() + "/first/zembrel.exe"});
    click(name.constData());
    const QString enc = text("Enclocation");
    const QString save = text("Label3");
    const QByteArray afterChoice = storeBytes();
    QVERIFY(afterChoice != before);

    m_dialogs->pushCancel();
    click(name.constData());
    m_dialogs->pushAnswer({});  // a dialog that ends without a path counts as a cancel
    click(name.constData());
    click(name.constData());  // and the scripted runner's "no answer left" too
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(text("Enclocation"), enc);
    QCOMPARE(text("Label3"), save);
    QCOMPARE(storeBytes(), afterChoice);
    const auto openings = openingsOf(titleBytes.constData());
    QCOMPARE(openings.size(), std::size_t{4});
    for (std::size_t i = 1; i < openings.size(); ++i)
        QCOMPARE(openings[i].fileName, tmp() + "/first/zembrel.exe");
}

void TestSettingsGui::eachDialogHandsItsLastPathToItsNextOpening() {
    makeWindow();
    for (const char* name : {"ChangeEnc", "ChangeSave"}) click(name);
    m_window->findChild<QAction*>(QStringLiteral("Add1"))->trigger();

    m_dialogs->pushAnswer({tmp() + "/enc/zembrel.exe"});
    click("ChangeEnc");
    m_dialogs->pushAnswer({tmp() + "/out"});
    click("ChangeSave");
    m_dialogs->pushAnswer({tmp() + "/wav/b.wav", tmp() + "/wav/a.wav"});
    m_window->findChild<QAction*>(QStringLiteral("Add1"))->trigger();

    for (const char* name : {"ChangeEnc", "ChangeSave"}) click(name);
    m_window->findChild<QAction*>(QStringLiteral("Add1"))->trigger();

    struct Expected {
        const char* title;
        QString first;
        QString later;
    };
    const Expected expected[] = {
        {kEncodedirTitle, QString(), tmp() + "/enc/zembrel.exe"},
        {kSaveTitle, QString(), tmp() + "/out"},
        {kOpenTitle, QString(), tmp() + "/wav/b.wav"},
    };
    for (const Expected& e : expected) {
        const auto openings = openingsOf(e.title);
        QCOMPARE(openings.size(), std::size_t{3});
        QCOMPARE(openings[0].fileName, e.first);
        QCOMPARE(openings[1].fileName, e.first);
        QCOMPARE(openings[2].fileName, e.later);
        for (const auto& o : openings) QCOMPARE(o.initialDir, QString());
    }
    const auto save = openingsOf(kSaveTitle).front();
    // The save folder is chosen with a folder dialog: no file name to type.
    QCOMPARE(save.kind, carrowick::FileDialogKind::Folder);
    QCOMPARE(save.filter, QString());
    QVERIFY(save.mustExist);
    QCOMPARE(openingsOf(kEncodedirTitle).front().filter,
             QStringLiteral("zembrel.exe (zembrel.exe)"));
    QVERIFY(!openingsOf(kEncodedirTitle).front().mustExist);
}

void TestSettingsGui::storeThatCannotBeWrittenKeepsTheLabel_data() {
    QTest::addColumn<QString>("buttonName");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("storeFolderIsAFile");

    for (bool storeFolderIsAFile : {false, true}) {
        const char* how = storeFolderIsAFile ? ", its folder a file" : ", a folder in its place";
        QTest::newRow(qPrintable(QStringLiteral("save folder") + how))
            << "ChangeSave"
            << "<tmp>/new"
            << "Label3"
            << "Savepath" << storeFolderIsAFile;
        QTest::newRow(qPrintable(QStringLiteral("encoder") + how))
            << "ChangeEnc"
            << "<tmp>/new/zembrel.exe"
            << "Enclocation"
            << "Encodepath" << storeFolderIsAFile;
    }
}

void TestSettingsGui::storeThatCannotBeWrittenKeepsTheLabel() {
    QFETCH(QString, buttonName);
    QFETCH(QString, chosen);
    QFETCH(QString, label);
    QFETCH(QString, value);
    QFETCH(bool, storeFolderIsAFile);
    writeStore("\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Savepath\"=\"<tmp>/out/\"");
    makeWindow();
    const QByteArray labelName = label.toLatin1();
    const QString before = text(labelName.constData());
    QCOMPARE(before, tmp() + (label == QLatin1String("Label3") ? "/out/" : "/enc/"));

    // Break the store after start-up: the file's place is taken by a folder,
    // or the store's own folder by a file. Root ignores file modes; this not.
    const QString storeFolder = QFileInfo(m_home->storeFile()).path();
    if (storeFolderIsAFile) {
        QVERIFY(QDir(storeFolder).removeRecursively());
        QFile f(storeFolder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else {
        QVERIFY(QFile::remove(m_home->storeFile()));
        QVERIFY(QDir().mkpath(m_home->storeFile()));
    }
    QString expected;
    try {
        carrowick::RegFileStore(QFile::encodeName(m_home->storeFile()).toStdString())
            .writeString(value.toStdString(), withTmp(chosen).toStdString());
    } catch (const carrowick::Error& e) {
        expected = carrowick::ErrorBox::textFor(QString::fromStdString(e.what()));
    }
    // One of the store's two write errors, whichever this breakage meets first,
    // naming what is in the way.
    QVERIFY2(expected.startsWith(
                 QLatin1String("Failed to create key HKEY_CURRENT_USER\\SOFTWARE\\Carrowick: ")) ||
                 expected.startsWith(QStringLiteral("Failed to set data for '%1': ").arg(value)),
             qPrintable(expected));
    QVERIFY2(expected.endsWith(storeFolderIsAFile
                                   ? QLatin1String("/: Not a directory.")
                                   : QLatin1String("registry.reg: it is a folder, not a regular "
                                                   "file, and is left as it is.")),
             qPrintable(expected));

    m_dialogs->pushAnswer({withTmp(chosen)});
    click(buttonName.toLatin1().constData());
    QCOMPARE(m_errors, QStringList{expected});
    QCOMPARE(text(labelName.constData()), before);
    QVERIFY(!button("Encode")->isEnabled());
    QVERIFY(!QFileInfo::exists(tmp() + "/new"));
}

void TestSettingsGui::choicesOfOneRunAreShownInTheNext() {
    // A run that can succeed: the save folder is there, and so is an encoder.
    QVERIFY(QDir().mkpath(tmp() + "/enc"));
    QVERIFY(QDir().mkpath(tmp() + "/out"));
    {
        QFile encoder(tmp() + "/enc/Zembrel.exe");
        QVERIFY(encoder.open(QIODevice::WriteOnly));
        QVERIFY(encoder.setPermissions(encoder.permissions() | QFileDevice::ExeOwner));
    }
    makeWindow();
    m_dialogs->pushAnswer({tmp() + "/enc/Zembrel.exe"});
    click("ChangeEnc");
    m_dialogs->pushAnswer({tmp() + "/out"});
    click("ChangeSave");
    add({tmp() + "/wav/one.wav", tmp() + "/other/two.wav"});
    m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))
        ->setCurrentText(QStringLiteral("192"));
    jobs()->setValue(3);
    QVERIFY(button("Encode")->isEnabled());
    click("Encode");
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_batch.lines.size(), std::size_t{2});
    QCOMPARE(m_batch.folders.front(), (tmp() + "/enc/").toStdString());
    QVERIFY(QFileInfo::exists(tmp() + "/enc/go.bat"));
    // Both files at once, the second through a batch file of its own.
    QCOMPARE(m_batch.batchFiles, (std::vector<std::string>{"go.bat", "go-2.bat"}));
    QCOMPARE(m_batch.mostAtOnce, std::size_t{2});
    QCOMPARE(m_batch.shutdowns, 0);

    // A new run of the program shows what the first one stored.
    m_window.reset();
    QVERIFY(QDir::setCurrent(m_startDir));
    makeWindow();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(text("Enclocation"), tmp() + "/enc/");
    QCOMPARE(text("Label3"), tmp() + "/out/");
    QCOMPARE(bitrate(), QStringLiteral("192"));
    QCOMPARE(jobs()->value(), 3);
    QCOMPARE(m_window->encodedir().options().initialDir, tmp() + "/enc/");
    QCOMPARE(m_window->saveDialog1().options().initialDir, tmp() + "/out/");
    QCOMPARE(m_window->openDialog1().options().initialDir, tmp() + "/wav/");
    QCOMPARE(stored("Loadpath"), tmp() + "/wav/");
    QCOMPARE(stored("Bitrate"), QStringLiteral("192"));
    QCOMPARE(stored("Jobs"), QStringLiteral("3"));

    // The dialogs open in those folders, with no preset name.
    m_dialogs->pushCancel();
    click("ChangeSave");
    const auto save = openingsOf(kSaveTitle).back();
    QCOMPARE(save.initialDir, tmp() + "/out/");
    QCOMPARE(save.fileName, QString());
}

// A folder name from a Latin-1 disk ("caf" + E9) is not UTF-8: its caption
// shows a replacement character, but the run must get the bytes.
void TestSettingsGui::storedSavepathBytesReachTheEncoder() {
    QVERIFY(QDir().mkpath(tmp() + "/enc"));
    const std::string saveFolder = tmpBytes() + "/caf\xe9/";
    QVERIFY(::mkdir(saveFolder.c_str(), 0700) == 0);
    QVERIFY(putEncoder(tmpBytes() + "/enc/"));
    writeStore("\"Encodepath\"=\"<tmp>/enc/\"\r\n\"Savepath\"=\"<tmp>/caf\xe9/\"");
    makeWindow();
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_window->saveFolder(), saveFolder);
    add({tmp() + "/wav/a.wav"});
    click("Encode");
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(m_batch.folders, std::vector<std::string>{tmpBytes() + "/enc/"});
    QCOMPARE(m_batch.lines.size(), std::size_t{1});
    QCOMPARE(m_batch.lines[0],
             carrowick::buildCommand(tmpBytes() + "/wav/a.wav", m_window->boxOptions(), saveFolder)
                 .line);
    QVERIFY(m_batch.lines[0].find("\"" + saveFolder + "a.mp3\"") != std::string::npos);
}

void TestSettingsGui::dialogNamesThatAreNotUtf8PassAsBytes() {
    const std::string root = tmpBytes() + "/caf\xe9";
    QVERIFY(::mkdir(root.c_str(), 0700) == 0);
    QVERIFY(::mkdir((root + "/enc").c_str(), 0700) == 0);
    QVERIFY(::mkdir((root + "/out").c_str(), 0700) == 0);
    QVERIFY(putEncoder(root + "/enc/"));
    makeWindow();
    m_dialogs->pushAnswerBytes({root + "/enc/zembrel.exe"});
    click("ChangeEnc");
    m_dialogs->pushAnswerBytes({root + "/out"});
    click("ChangeSave");
    m_dialogs->pushAnswerBytes({root + "/wav/a.wav", root + "/wav/b.wav"});
    m_window->findChild<QAction*>(QStringLiteral("Add1"))->trigger();
    QCOMPARE(m_window->encoderFolder(), root + "/enc/");
    QCOMPARE(m_window->saveFolder(), root + "/out/");
    QCOMPARE(m_window->fileList().list().items(),
             (std::vector<std::string>{root + "/wav/a.wav", root + "/wav/b.wav"}));
    // The next opening is preset with the confirmed name, shown as text.
    m_dialogs->pushCancel();
    click("ChangeSave");
    QCOMPARE(openingsOf(kSaveTitle).back().fileName,
             QFile::decodeName(QByteArray::fromStdString(root + "/out")));

    click("Encode");
    QVERIFY(m_errors.isEmpty());
    QCOMPARE(storedBytes("Encodepath"), root + "/enc/");
    QCOMPARE(storedBytes("Savepath"), root + "/out/");
    QCOMPARE(storedBytes("Loadpath"), root + "/wav/");
    QCOMPARE(m_batch.folders, std::vector<std::string>(2, root + "/enc/"));
    QCOMPARE(
        m_batch.lines.back(),
        carrowick::buildCommand(root + "/wav/b.wav", m_window->boxOptions(), root + "/out/").line);
    struct stat info {};
    QVERIFY(::stat((root + "/enc/go.bat").c_str(), &info) == 0);
}

QTEST_MAIN(TestSettingsGui)
#include "test_settings_gui.moc"
