// SPDX-License-Identifier: GPL-3.0-or-later
// Files dropped on the list and the preview player, driven through the window
// as a user would: real drag and drop events on the list, real clicks to
// select, the context menu's actions. The player is a recording fake except in
// one test, which shows the real player's error for a file that is not there.
#include <sys/stat.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QHeaderView>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <memory>
#include <string>
#include <vector>

#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/desktop/audioplayer.h"
#include "app/list/dropfile.h"
#include "app/list/listview.h"
#include "app/window/Unit1.h"
#include "filelist/filelist.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/scriptedmessageboxes.h"
#include "tests/doubles/windowservices.h"
#include "tests/support/audiofiles.h"

using carrowick::FakePlayer;
using carrowick::ScriptedDialogRunner;
using carrowick::TMain;
using Calls = std::vector<std::string>;

namespace {

struct DragResult {
    bool enterAccepted = false;
    bool dropAccepted = false;
    Qt::DropAction action = Qt::IgnoreAction;
};

// A whole drag as a file manager makes it: the drag enters, then drops.
DragResult dropUrls(QWidget* viewport, const QList<QUrl>& urls) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    DragResult result;
    QMimeData enterMime;
    enterMime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), actions, &enterMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    result.enterAccepted = enter.isAccepted();
    QMimeData dropMime;
    dropMime.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), actions, &dropMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    result.dropAccepted = drop.isAccepted();
    result.action = drop.dropAction();
    // Each name is looked at off the window's thread: the list is read once all are back.
    auto* window = qobject_cast<TMain*>(viewport->window());
    if (window && !QTest::qWaitFor([window] { return !window->isAdding(); }))
        qWarning("the dropped names were not all looked at in time");
    return result;
}

}  // namespace

class TestDropPlayGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void dropAppendsWavInAnyLetterCase_data();
    void dropAppendsWavInAnyLetterCase();
    void disabledDropIsRefusedUntilEnabledAgain();
    void dropInSortedModeLandsInOrder();
    void filesGivenAtStartFollowTheDropRule();
    void droppedNameWithANulByteIsLeftOut();
    void droppedFolderBringsEveryWavBelowIt();
    void addFolderTakesAChosenFolder();
    void emptyListSaysWhatToDo();
    void rowsTellLengthFormatAndSizeOrWhyNot();
    void keysEditTheList();

    void playPlaysTheFirstSelectedItem();
    void doubleClickPlaysWhatTheClickLeftSelected();
    void playWithNothingSelectedDoesNothing();
    void stopOnlyActsOnAnOpenFile();
    void failedOpenIsShownAndStopReportsNoDeviceUntilAPlaySucceeds();
    void realPlayerNamesTheMissingFile();
    void realPlayerRefusesWhatIsNoRegularFile_data();
    void realPlayerRefusesWhatIsNoRegularFile();

private:
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("ListView1")); }
    QAbstractItemModel* model() const { return list()->model(); }
    QPushButton* encode() const {
        return m_window->findChild<QPushButton*>(QStringLiteral("Encode"));
    }
    void trigger(const char* action) {
        QAction* a = m_window->findChild<QAction*>(QString::fromLatin1(action));
        QVERIFY(a);
        a->trigger();
    }
    QStringList captions() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->index(r, 0).data().toString();
        return out;
    }
    // Paths in the test's own folder; a name ending in "/" is made as a folder.
    QList<QUrl> makeFiles(const QStringList& names) {
        QList<QUrl> urls;
        for (const QString& name : names) {
            QString path = m_files.filePath(name);
            if (name.endsWith(QLatin1Char('/'))) {
                path.chop(1);
                if (!QDir().mkpath(path)) qFatal("cannot make %s", qPrintable(path));
            } else {
                QFile f(path);
                if (!f.open(QIODevice::WriteOnly)) qFatal("cannot make %s", qPrintable(path));
            }
            urls << QUrl::fromLocalFile(path);
        }
        return urls;
    }
    QString pathOf(const QString& name) const { return m_files.filePath(name); }
    // A link in the test's folder to `target`, which need not exist.
    void makeLink(const QString& name, const QString& target) {
        if (!QFile::link(target, pathOf(name))) qFatal("cannot link %s", qPrintable(name));
    }
    // A tree of recordings: WAV files at three depths, one in capitals, one
    // that is not a WAV, a dangling link and a link back up the tree.
    void makeTree() {
        makeFiles({"rec/", "rec/b.wav", "rec/notes.txt", "rec/sub/", "rec/sub/a.wav",
                   "rec/sub/C.WAV", "rec/sub/deeper/", "rec/sub/deeper/z.wav"});
        makeLink(QStringLiteral("rec/gone.wav"), pathOf(QStringLiteral("nowhere.wav")));
        makeLink(QStringLiteral("rec/sub/loop"), pathOf(QStringLiteral("rec")));
    }
    QStringList treeFiles() const {
        QStringList files;
        for (const std::string& path : carrowick::inListOrder(
                 {pathOf("rec/b.wav").toStdString(), pathOf("rec/sub/a.wav").toStdString(),
                  pathOf("rec/sub/C.WAV").toStdString(),
                  pathOf("rec/sub/deeper/z.wav").toStdString()}))
            files << QString::fromStdString(path);
        return files;
    }
    QString treeNotice() const {
        return QStringLiteral("1 file was not added: it does not exist:\n") +
               pathOf("rec/gone.wav");
    }
    // Fills the list with a.wav, b.wav, ... by one drop.
    void dropItems(int count) {
        QStringList names;
        for (int i = 0; i < count; ++i) names << QString(QLatin1Char(char('a' + i))) + ".wav";
        dropUrls(list()->viewport(), makeFiles(names));
        QCOMPARE(model()->rowCount(), count);
    }
    void clickRow(int row, Qt::KeyboardModifiers modifiers = {}) {
        const QRect rect = list()->visualRect(model()->index(row, 0));
        QTest::mouseClick(list()->viewport(), Qt::LeftButton, modifiers, rect.center());
    }
    // A double click as the system delivers it: press, release, then the
    // second press as a double-click event, and its release.
    void doubleClick(QPoint pos, Qt::KeyboardModifiers modifiers = {}) {
        QWidget* viewport = list()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, modifiers, pos);
        QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, pos);
        QTest::mouseDClick(viewport, Qt::LeftButton, modifiers, pos);
        QTest::mouseRelease(viewport, Qt::LeftButton, modifiers, pos);
    }
    QPoint belowTheItems() const { return {20, list()->viewport()->height() - 5}; }
    // The player's record of opening the item in `row`.
    std::string played(int row) const {
        return "open " + model()->index(row, 0).data().toString().toStdString();
    }

    QTemporaryDir m_files;
    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedDialogRunner> m_dialogs;
    std::unique_ptr<FakePlayer> m_player;
    std::unique_ptr<TMain> m_window;
    carrowick::ScriptedMessageBoxRunner m_messages;
    carrowick::RecordingNotifier m_notifier;
    QStringList m_errors;
    carrowick::RecordingErrors m_errorBox{m_errors};
    carrowick::RecordingBatchPlatform m_batch;
    std::unique_ptr<carrowick::AudioPlayer> m_realPlayer;
};

void TestDropPlayGui::init() {
    QVERIFY(m_files.isValid());
    m_errors.clear();
    m_home = std::make_unique<TestHome>();
    m_dialogs = std::make_unique<ScriptedDialogRunner>();
    m_player = std::make_unique<FakePlayer>();
    m_messages.shown.clear();
    m_window = std::make_unique<TMain>(carrowick::windowServices(
        *m_dialogs, m_batch, *m_player, m_errorBox, m_messages, m_notifier));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void TestDropPlayGui::cleanup() {
    m_window.reset();
    m_realPlayer.reset();
    m_player.reset();
    m_dialogs.reset();
    m_home.reset();
    // Each test starts from an empty folder of its own.
    QDir(m_files.path()).removeRecursively();
    QDir().mkpath(m_files.path());
}

void TestDropPlayGui::dropAppendsWavInAnyLetterCase_data() {
    QTest::addColumn<QStringList>("before");  // added through the dialog first
    QTest::addColumn<QStringList>("dropped");
    QTest::addColumn<QStringList>("appended");
    QTest::addColumn<bool>("encodeEnabled");

    const QString longName = QString(140, QLatin1Char('n')) + QStringLiteral(".wav");
    QTest::newRow("three in order") << QStringList{} << QStringList{"c.wav", "a.wav", "b.wav"}
                                    << QStringList{"c.wav", "a.wav", "b.wav"} << true;
    QTest::newRow("mix with mp3") << QStringList{} << QStringList{"a.wav", "b.mp3", "c.wav"}
                                  << QStringList{"a.wav", "c.wav"} << true;
    QTest::newRow("only mp3 leaves Encode off")
        << QStringList{} << QStringList{"a.mp3", "b.mp3"} << QStringList{} << false;
    QTest::newRow("only mp3 leaves Encode on")
        << QStringList{"first.wav"} << QStringList{"a.mp3"} << QStringList{} << true;
    QTest::newRow("a recorder's capitals") << QStringList{} << QStringList{"ZOOM0001.WAV", "b.Wav"}
                                           << QStringList{"ZOOM0001.WAV", "b.Wav"} << true;
    QTest::newRow("folder named .wav")
        << QStringList{} << QStringList{"x.wav/"} << QStringList{"x.wav"} << true;
    QTest::newRow("name longer than 127 bytes")
        << QStringList{} << QStringList{longName} << QStringList{longName} << true;
    QTest::newRow("non-ASCII name") << QStringList{} << QStringList{"Ölgemälde – ünd.wav"}
                                    << QStringList{"Ölgemälde – ünd.wav"} << true;
    QTest::newRow("dot only in the folder")
        << QStringList{} << QStringList{"d.wav/", "d.wav/wav"} << QStringList{"d.wav"} << true;
}

void TestDropPlayGui::dropAppendsWavInAnyLetterCase() {
    QFETCH(QStringList, before);
    QFETCH(QStringList, dropped);
    QFETCH(QStringList, appended);
    QFETCH(bool, encodeEnabled);

    QStringList expected;
    for (const QString& name : before) expected << pathOf(name);
    if (!before.isEmpty()) {
        m_dialogs->pushAnswer(expected);
        trigger("Add1");
    }
    for (const QString& name : appended) expected << pathOf(name);

    const DragResult result = dropUrls(list()->viewport(), makeFiles(dropped));
    QVERIFY(result.enterAccepted);
    QVERIFY(result.dropAccepted);
    // A move would let the file manager delete what it thinks we took.
    QCOMPARE(result.action, Qt::CopyAction);
    QCOMPARE(captions(), expected);
    QCOMPARE(encode()->isEnabled(), encodeEnabled);
    QVERIFY(m_errors.isEmpty());
    QVERIFY(m_player->calls.empty());
}

void TestDropPlayGui::disabledDropIsRefusedUntilEnabledAgain() {
    carrowick::TDropFile* drop = m_window->dropFile1();
    QVERIFY(drop->enableDrop());
    QCOMPARE(drop->dropTarget(), list());
    QVERIFY(list()->viewport()->acceptDrops());

    drop->setEnableDrop(false);
    QVERIFY(!list()->viewport()->acceptDrops());
    const DragResult refused = dropUrls(list()->viewport(), makeFiles({"a.wav"}));
    QVERIFY(!refused.enterAccepted);
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());

    drop->setEnableDrop(true);
    QVERIFY(list()->viewport()->acceptDrops());
    const DragResult accepted = dropUrls(list()->viewport(), makeFiles({"b.wav"}));
    QVERIFY(accepted.enterAccepted);
    QVERIFY(accepted.dropAccepted);
    QCOMPARE(captions(), QStringList{pathOf("b.wav")});
    QVERIFY(encode()->isEnabled());
}

void TestDropPlayGui::dropInSortedModeLandsInOrder() {
    dropUrls(list()->viewport(), makeFiles({"c.wav", "a.wav"}));
    QHeaderView* header = list()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 20, header->height() / 2));
    QCOMPARE(captions(), (QStringList{pathOf("a.wav"), pathOf("c.wav")}));
    // The header shows the one order there is, also after a second click.
    QVERIFY(header->isSortIndicatorShown());
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 20, header->height() / 2));
    QCOMPARE(header->sortIndicatorSection(), 0);
    QCOMPARE(header->sortIndicatorOrder(), Qt::AscendingOrder);
    dropUrls(list()->viewport(), makeFiles({"d.wav", "b.mp3", "b.wav", "0.wav"}));
    QCOMPARE(captions(), (QStringList{pathOf("0.wav"), pathOf("a.wav"), pathOf("b.wav"),
                                      pathOf("c.wav"), pathOf("d.wav")}));
}

void TestDropPlayGui::filesGivenAtStartFollowTheDropRule() {
    // With no file given the list starts empty.
    std::vector<std::string> leftOut;
    std::vector<std::string> reasons;
    const auto tell = [&](const std::string& path, const std::string& why) {
        leftOut.push_back(path);
        reasons.push_back(why);
    };
    m_window->openFiles({}, tell);
    QVERIFY(!m_window->isAdding());
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());

    makeFiles({"b.wav", "notes.txt", "SONG.WAV", "a.wav", "d.wav/", "d.wav/wav"});
    makeLink(QStringLiteral("link.wav"), pathOf(QStringLiteral("nowhere.wav")));
    const auto bytesOf = [this](const char* name) { return pathOf(name).toStdString(); };
    const std::vector<std::string> given{
        bytesOf("b.wav"), bytesOf("notes.txt"), bytesOf("SONG.WAV"), bytesOf("gone.wav"),
        bytesOf("a.wav"), bytesOf("d.wav/wav"), bytesOf("link.wav")};
    m_window->openFiles(given, tell);
    QTRY_VERIFY(!m_window->isAdding());
    QCOMPARE(leftOut, (std::vector<std::string>{bytesOf("notes.txt"), bytesOf("gone.wav"),
                                                bytesOf("d.wav/wav"), bytesOf("link.wav")}));
    QCOMPARE(reasons, (std::vector<std::string>{"not a .wav file", "no such file",
                                                "not a .wav file", "no such file"}));
    QCOMPARE(captions(), (QStringList{pathOf("b.wav"), pathOf("SONG.WAV"), pathOf("a.wav")}));
    QVERIFY(encode()->isEnabled());
    QVERIFY(m_errors.isEmpty());
    // Those a user would have wanted are named in one box.
    QTRY_COMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].text,
             QStringLiteral("2 files were not added: they do not exist:\n") + pathOf("gone.wav") +
                 QLatin1Char('\n') + pathOf("link.wav"));
}

// A URL may carry a NUL byte (%00), which no file name holds: the system
// would read the name only up to it, so the row would stand for another file
// (a.wav%00b.wav is a.wav, saved as a.wav in the save folder).
void TestDropPlayGui::droppedNameWithANulByteIsLeftOut() {
    makeFiles({"a.wav"});
    const QUrl url(QUrl::fromLocalFile(pathOf("a.wav")).toString(QUrl::FullyEncoded) +
                   QStringLiteral("%00b.wav"));
    QVERIFY(url.isLocalFile());
    dropUrls(list()->viewport(), {url});
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());
    QTRY_COMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].text,
             QStringLiteral("1 file was not added: it does not exist:\n") + pathOf("a.wav") +
                 QChar(0x2400) + QStringLiteral("b.wav"));
}

void TestDropPlayGui::droppedFolderBringsEveryWavBelowIt() {
    makeTree();
    const DragResult result = dropUrls(
        list()->viewport(), QList<QUrl>{QUrl::fromLocalFile(pathOf("rec"))} + makeFiles({"x.wav"}));
    QVERIFY(result.dropAccepted);
    // The folder's files in the order a sorted list shows them, then the rest
    // of the drop, once the walk on its own thread has ended.
    QTRY_COMPARE(captions(), treeFiles() + QStringList{pathOf("x.wav")});
    QVERIFY(encode()->isEnabled());
    QTRY_COMPARE(m_messages.texts(), QStringList{treeNotice()});

    // A folder with nothing to take leaves the list and Encode as they were, and says so.
    m_window->Clear1Click();
    makeFiles({"empty/", "empty/a.mp3"});
    dropUrls(list()->viewport(), {QUrl::fromLocalFile(pathOf("empty"))});
    QTRY_COMPARE(m_messages.shown.size(), std::size_t(2));
    QCOMPARE(m_messages.shown[1].text, pathOf("empty") + QStringLiteral(" holds no WAV files"));
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());
}

void TestDropPlayGui::addFolderTakesAChosenFolder() {
    makeTree();
    // A cancelled choice changes nothing.
    m_dialogs->pushCancel();
    trigger("AddFolder1");
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());
    QCOMPARE(m_dialogs->openings().back().kind, carrowick::FileDialogKind::Folder);

    dropItems(1);
    QHeaderView* header = list()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 20, header->height() / 2));
    m_dialogs->pushAnswer({pathOf("rec")});
    trigger("AddFolder1");
    // Merged into the sorted list, with the box, once the walk has ended.
    QTRY_COMPARE(captions(), QStringList{pathOf("a.wav")} + treeFiles());
    QTRY_COMPARE(m_messages.texts(), QStringList{treeNotice()});
    QVERIFY(m_errors.isEmpty());
}

void TestDropPlayGui::rowsTellLengthFormatAndSizeOrWhyNot() {
    const std::string good = pathOf("good.wav").toStdString();
    carrowick::testsupport::writeWav(good, 2, 48000, 75.4,
                                     carrowick::testsupport::WavFormat::Pcm24);
    const std::string mono = pathOf("mono.wav").toStdString();
    carrowick::testsupport::writeWav(mono, 1, 44100, 0.5);
    makeFiles({"empty.wav"});
    dropUrls(list()->viewport(),
             {QUrl::fromLocalFile(pathOf("good.wav")), QUrl::fromLocalFile(pathOf("mono.wav")),
              QUrl::fromLocalFile(pathOf("empty.wav"))});
    QCOMPARE(model()->rowCount(), 3);
    const auto row = [this](int r) {
        QStringList cells;
        for (int c = 1; c < model()->columnCount(); ++c)
            cells << model()->index(r, c).data().toString();
        return cells;
    };
    // 75.4 s of 48 kHz 24-bit stereo: 6 bytes a frame, 21.7 MB with the header.
    QTRY_COMPARE(row(0), (QStringList{"1:15", "48 kHz, 24-bit, stereo", "21.7 MB"}));
    QTRY_COMPARE(row(1), (QStringList{"0:01", "44.1 kHz, 16-bit, mono", "0.0 MB"}));
    QTRY_COMPARE(row(2), (QStringList{"damaged", "the file is too short for a WAV header", ""}));
    for (int c = 1; c < 3; ++c)
        QCOMPARE(model()->index(2, c).data(Qt::ToolTipRole).toString(),
                 QStringLiteral("damaged: the file is too short for a WAV header"));
    QStringList headers;
    for (int c = 0; c < model()->columnCount(); ++c)
        headers << model()->headerData(c, Qt::Horizontal, Qt::AccessibleTextRole).toString();
    QCOMPARE(headers, (QStringList{"Name", "Length", "Format", "Size"}));
}

void TestDropPlayGui::emptyListSaysWhatToDo() {
    // What the middle of the list shows: some pixels other than its background.
    const auto marked = [this] {
        const QImage image = list()->viewport()->grab().toImage();
        const QColor base = list()->palette().color(QPalette::Base);
        const int y = image.height() / 2;
        for (int x = 0; x < image.width(); ++x)
            if (image.pixelColor(x, y) != base) return true;
        return false;
    };
    QCOMPARE(list()->accessibleDescription(), carrowick::emptyListText());
    QCOMPARE(carrowick::emptyListText(),
             QStringLiteral("Right-click to add WAV files, or drop them here"));
    QVERIFY(marked());
    dropItems(1);
    QCOMPARE(list()->accessibleDescription(), QString());
    QVERIFY(!marked());
    m_window->Clear1Click();
    QCOMPARE(list()->accessibleDescription(), carrowick::emptyListText());
    QVERIFY(marked());
}

void TestDropPlayGui::keysEditTheList() {
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    list()->setFocus();
    // Insert and Ctrl+O open "Add".
    makeFiles({"p.wav", "q.wav"});
    m_dialogs->pushAnswer({pathOf("p.wav")});
    QTest::keyClick(list(), Qt::Key_Insert);
    m_dialogs->pushAnswer({pathOf("q.wav")});
    QTest::keyClick(list(), Qt::Key_O, Qt::ControlModifier);
    QCOMPARE(captions(), (QStringList{pathOf("p.wav"), pathOf("q.wav")}));
    QVERIFY(encode()->isEnabled());

    // Delete removes the selected rows; with the list then empty Encode goes off.
    clickRow(0);
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(captions(), QStringList{pathOf("q.wav")});
    clickRow(0);
    QTest::keyClick(list(), Qt::Key_Delete);
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());

    // Shift+F10 opens the context menu, as the Menu key does.
    QMenu* menu = m_window->popupMenu1();
    QTest::keyClick(list(), Qt::Key_F10, Qt::ShiftModifier);
    QTRY_VERIFY(menu->isVisible());
    menu->hide();

    // A disabled list, as during a run, takes none of them.
    dropItems(1);
    clickRow(0);
    list()->setEnabled(false);
    m_dialogs->pushAnswer({pathOf("p.wav")});
    for (const Qt::Key key : {Qt::Key_Delete, Qt::Key_Insert}) QTest::keyClick(m_window.get(), key);
    QTest::keyClick(m_window.get(), Qt::Key_F10, Qt::ShiftModifier);
    QCOMPARE(model()->rowCount(), 1);
    QVERIFY(!menu->isVisible());
    list()->setEnabled(true);
}

void TestDropPlayGui::playPlaysTheFirstSelectedItem() {
    dropItems(4);
    // Picked bottom-up, so the first selected is not the first picked.
    clickRow(3);
    clickRow(1, Qt::ControlModifier);
    QCOMPARE(list()->selectionModel()->selectedRows().size(), 2);
    trigger("Play1");
    QCOMPARE(m_player->calls, (Calls{played(1), "play"}));
    QVERIFY(m_player->isPlaying());
    QCOMPARE(m_window->mediaFileName(), pathOf("b.wav").toStdString());

    // A second Play opens the newly selected file in place of the first.
    clickRow(2);
    trigger("Play1");
    QCOMPARE(m_player->calls, (Calls{played(1), "play", played(2), "play"}));
    QVERIFY(m_errors.isEmpty());
}

void TestDropPlayGui::doubleClickPlaysWhatTheClickLeftSelected() {
    dropItems(4);
    const auto rowPoint = [this](int row) {
        return list()->visualRect(model()->index(row, 0)).center();
    };
    QVERIFY(!list()->indexAt(belowTheItems()).isValid());

    // With Ctrl held, a double click below the items keeps the selection and
    // plays its first item.
    clickRow(3);
    clickRow(1, Qt::ControlModifier);
    doubleClick(belowTheItems(), Qt::ControlModifier);
    QCOMPARE(m_player->calls, (Calls{played(1), "play"}));

    // A double click on an item selects it, so that item plays.
    m_player->calls.clear();
    doubleClick(rowPoint(2));
    QCOMPARE(m_player->calls, (Calls{played(2), "play"}));

    // A plain double click below the items clears the selection, as a click
    // there does, and nothing is left to play.
    m_player->calls.clear();
    doubleClick(belowTheItems());
    QVERIFY(list()->selectionModel()->selectedRows().isEmpty());
    QVERIFY(m_player->calls.empty());

    // The second press of a double click that lands on another row selects
    // that row, and that row plays.
    clickRow(0);
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, rowPoint(3));
    QTest::mouseRelease(list()->viewport(), Qt::LeftButton, {}, rowPoint(3));
    const QModelIndexList selected = list()->selectionModel()->selectedRows();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.front().row(), 3);
    QCOMPARE(m_player->calls, (Calls{played(3), "play"}));
    QVERIFY(m_errors.isEmpty());
}

void TestDropPlayGui::playWithNothingSelectedDoesNothing() {
    trigger("Play1");  // empty list
    dropItems(2);
    list()->clearSelection();
    trigger("Play1");
    doubleClick(belowTheItems());
    QVERIFY(m_player->calls.empty());
    QVERIFY(m_window->mediaFileName().empty());
    QVERIFY(m_errors.isEmpty());
}

void TestDropPlayGui::stopOnlyActsOnAnOpenFile() {
    trigger("Stop1");
    QVERIFY(m_player->calls.empty());

    dropItems(1);
    clickRow(0);
    trigger("Play1");
    trigger("Stop1");
    QCOMPARE(m_player->calls, (Calls{played(0), "play", "stop", "close"}));
    QVERIFY(!m_player->isOpen());
    QVERIFY(m_window->mediaFileName().empty());
    trigger("Stop1");
    QCOMPARE(m_player->calls.size(), std::size_t{4});
    QVERIFY(m_errors.isEmpty());
}

void TestDropPlayGui::failedOpenIsShownAndStopReportsNoDeviceUntilAPlaySucceeds() {
    dropItems(2);
    clickRow(0);
    m_player->setOpenFailure("Cannot open the file: the device is busy");
    trigger("Play1");
    QCOMPARE(m_errors, QStringList{"Cannot open the file: the device is busy."});
    QCOMPARE(m_player->calls, Calls{played(0)});
    QVERIFY(!m_player->isPlaying());

    m_errors.clear();
    trigger("Stop1");
    trigger("Stop1");
    QCOMPARE(m_errors, (QStringList{"No MCI device open.", "No MCI device open."}));

    m_errors.clear();
    m_player->setOpenFailure(std::nullopt);
    m_player->calls.clear();
    clickRow(1);
    trigger("Play1");
    trigger("Stop1");
    trigger("Stop1");
    QCOMPARE(m_player->calls, (Calls{played(1), "play", "stop", "close"}));
    QVERIFY(m_errors.isEmpty());
}

void TestDropPlayGui::realPlayerNamesTheMissingFile() {
    m_realPlayer = std::make_unique<carrowick::AudioPlayer>();
    m_window = std::make_unique<TMain>(
        carrowick::windowServices(*m_dialogs, m_batch, *m_realPlayer, m_errorBox));
    m_window->show();
    const QString missing = pathOf("gone.wav");
    m_dialogs->pushAnswer({missing});
    trigger("Add1");
    clickRow(0);
    trigger("Play1");
    QCOMPARE(m_errors.size(), 1);
    const QString prefix = QStringLiteral("Cannot open %1: ").arg(missing);
    QVERIFY2(m_errors.front().startsWith(prefix), qPrintable(m_errors.front()));
    QVERIFY2(m_errors.front().size() > prefix.size() + 1, qPrintable(m_errors.front()));
    QVERIFY(m_errors.front().endsWith(QLatin1Char('.')));
    QVERIFY(!m_errors.front().endsWith(QStringLiteral("..")));
    trigger("Stop1");
    QCOMPARE(m_errors.size(), 2);
    QCOMPARE(m_errors.back(), QStringLiteral("No MCI device open."));
}

void TestDropPlayGui::realPlayerRefusesWhatIsNoRegularFile_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << QStringLiteral("fifo");
    QTest::newRow("device") << QStringLiteral("device");
}

// A WAV in the list replaced since by a FIFO or a device: its open would wait
// for a writer for ever, or its reads never end, with the window frozen.
void TestDropPlayGui::realPlayerRefusesWhatIsNoRegularFile() {
    QFETCH(QString, kind);
    m_realPlayer = std::make_unique<carrowick::AudioPlayer>();
    m_window = std::make_unique<TMain>(
        carrowick::windowServices(*m_dialogs, m_batch, *m_realPlayer, m_errorBox));
    m_window->show();
    const QString path = pathOf(QStringLiteral("take.wav"));
    if (kind == QLatin1String("fifo")) {
        QCOMPARE(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    } else {
        makeLink(QStringLiteral("take.wav"), QStringLiteral("/dev/zero"));
    }
    dropUrls(list()->viewport(), {QUrl::fromLocalFile(path)});
    QCOMPARE(model()->rowCount(), 1);
    clickRow(0);
    trigger("Play1");
    QCOMPARE(m_errors,
             QStringList{QStringLiteral("Cannot open %1: not a regular file.").arg(path)});
    QVERIFY(!m_realPlayer->isOpen());
}

QTEST_MAIN(TestDropPlayGui)
#include "test_drop_play_gui.moc"
