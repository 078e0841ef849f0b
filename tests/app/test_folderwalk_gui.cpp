// SPDX-License-Identifier: GPL-3.0-or-later
// Folders given to the list are walked off the window's thread. The walk here
// is the real one behind a gate the test opens, so a walk can be made to last
// as long as a dead network mount would: the window must go on answering
// meanwhile (the test itself runs on the window's thread, so a walk made
// there would wait out the gate's time limit, which the test then reports).
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QMimeData>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QUrl>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "app/list/walksign.h"
#include "app/widgets/pathcaption.h"
#include "app/window/Unit1.h"
#include "filelist/filelist.h"
#include "filelist/folderfiles.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/scriptedmessageboxes.h"
#include "tests/doubles/windowservices.h"

using carrowick::TMain;

namespace {

// Holds every walk on its own thread until opened (or until it is given up),
// and, when `holdsLooks`, the look at each given name too (does it exist, is
// it a folder). Shared with the walks, which may outlive the test's window.
struct Gate {
    std::mutex lock;
    std::condition_variable changed;
    bool open = false;
    bool holdsLooks = false;
    std::atomic<int> looks{0};
    std::atomic<int> walks{0};
    // A walk that waited out the limit: it ran where nothing could open the gate.
    std::atomic<bool> timedOut{false};
    std::atomic<bool> onWindowThread{false};
    // The walks' file access as this user (root's own permission checks otherwise pass).
    uid_t walkAs = 0;

    void openUp() {
        const std::lock_guard<std::mutex> hold(lock);
        open = true;
        changed.notify_all();
    }
    void waitOpen(const std::atomic<bool>& abandoned) {
        if (QThread::currentThread() == qApp->thread()) onWindowThread = true;
        std::unique_lock<std::mutex> hold(lock);
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!open && !abandoned) {
            if (changed.wait_until(hold, limit) == std::cv_status::timeout) {
                timedOut = true;
                break;
            }
        }
    }
    static carrowick::FolderWalk::Looker looker(const std::shared_ptr<Gate>& gate) {
        return [gate](const std::string& path) {
            ++gate->looks;
            if (gate->holdsLooks) gate->waitOpen(std::atomic<bool>{false});
            return carrowick::systemFileLooks()->pathKind(path);
        };
    }
    static carrowick::FolderWalk::Walker walker(const std::shared_ptr<Gate>& gate) {
        return [gate](const std::string& folder, const std::atomic<bool>& abandoned) {
            ++gate->walks;
            gate->waitOpen(abandoned);
            // setfsuid changes this thread's file access alone.
            if (gate->walkAs != 0) ::setfsuid(gate->walkAs);
            carrowick::FolderFiles files =
                carrowick::wavFilesBelow(*carrowick::systemFileLooks(), folder, abandoned);
            if (gate->walkAs != 0) ::setfsuid(0);
            return files;
        };
    }
};

// A whole drag as a file manager makes it: the drag enters, then drops.
void dropUrls(QWidget* viewport, const QList<QUrl>& urls) {
    const Qt::DropActions actions = Qt::CopyAction | Qt::LinkAction;
    QMimeData enterMime;
    enterMime.setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), actions, &enterMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QMimeData dropMime;
    dropMime.setUrls(urls);
    QDropEvent drop(QPointF(10, 10), actions, &dropMime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
}

}  // namespace

class TestFolderWalkGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void theWindowAnswersWhileAWalkLasts();
    void aFileWhoseLookHangsKeepsTheWindowAnswering();
    void stopAddingGivesTheWalkUp();
    void stopAddingGivesUpTheFileLookedAt();
    void aRunTakesTheListAsItIsAndTheWalkFollowsIt_data();
    void aRunTakesTheListAsItIsAndTheWalkFollowsIt();
    void theWalksBoxWaitsForTheCountdown_data();
    void theWalksBoxWaitsForTheCountdown();
    void closingDuringAWalkDoesNotWaitForIt();
    void aFolderThatBringsNothingIsNamed_data();
    void aFolderThatBringsNothingIsNamed();
    void aFolderBelowThatCannotBeReadIsNamed();

private:
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("ListView1")); }
    QAbstractItemModel* model() const { return list()->model(); }
    QPushButton* encode() const { return m_window->findChild<QPushButton*>("Encode"); }
    QWidget* sign() const { return m_window->findChild<QWidget*>("WalkSign"); }
    carrowick::PathCaption* signCaption() const {
        return m_window->findChild<carrowick::PathCaption*>("WalkCaption");
    }
    QPushButton* stopAdding() const { return m_window->findChild<QPushButton*>("StopAdding"); }
    QString pathOf(const QString& name) const { return m_files.filePath(name); }
    QUrl urlOf(const QString& name) const { return QUrl::fromLocalFile(pathOf(name)); }
    void makeFiles(const QStringList& names) {
        for (const QString& name : names) {
            if (name.endsWith(QLatin1Char('/'))) {
                QVERIFY(QDir().mkpath(pathOf(name)));
            } else {
                QFile f(pathOf(name));
                QVERIFY(f.open(QIODevice::WriteOnly));
                f.write("RIFF");
            }
        }
    }
    QStringList captions() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->index(r, 0).data().toString();
        return out;
    }
    // The sign is up for `folder`, fits its strip, and has taken its room from the list.
    // It comes once the look has lasted a moment, and follows it within that moment.
    void signShows(const QString& text) {
        QTRY_VERIFY(sign()->isVisible());
        QTRY_COMPARE(signCaption()->text(), text);
        QCOMPARE(signCaption()->accessibleName(), text);
        QVERIFY(signCaption()->fontMetrics().horizontalAdvance(signCaption()->shownText()) <=
                signCaption()->width());
        QVERIFY(list()->geometry().bottom() < sign()->geometry().top());
        QCOMPARE(list()->geometry().united(sign()->geometry()), m_listBounds);
    }
    void signGone() {
        QVERIFY(!sign()->isVisible());
        QCOMPARE(list()->geometry(), m_listBounds);
        QVERIFY(!list()->viewport()->testAttribute(Qt::WA_SetCursor));
    }
    void makeWindow() {
        carrowick::TMainServices services = carrowick::windowServices(
            *m_dialogs, m_batch, m_player, m_errorBox, m_messages, m_notifier);
        services.lookAt = Gate::looker(m_gate);
        services.walkFolder = Gate::walker(m_gate);
        m_window = std::make_unique<TMain>(services);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        m_listBounds = list()->geometry();
    }
    // The gate is open and every walk has come back: the test never leaves one waiting.
    void walksDone() {
        m_gate->openUp();
        QTRY_VERIFY(m_window->findChild<QWidget*>("WalkSign")->isHidden());
        QVERIFY(!m_gate->timedOut);
        QVERIFY(!m_gate->onWindowThread);
    }

    QTemporaryDir m_files;
    std::unique_ptr<TestHome> m_home;
    std::shared_ptr<Gate> m_gate;
    std::unique_ptr<carrowick::ScriptedDialogRunner> m_dialogs;
    carrowick::ScriptedMessageBoxRunner m_messages;
    carrowick::RecordingNotifier m_notifier;
    carrowick::FakePlayer m_player;
    QStringList m_errors;
    carrowick::RecordingErrors m_errorBox{m_errors};
    carrowick::RecordingBatchPlatform m_batch;
    std::unique_ptr<TMain> m_window;
    QRect m_listBounds;
    QString m_startDir;
};

void TestFolderWalkGui::init() {
    QVERIFY(m_files.isValid());
    m_startDir = QDir::currentPath();
    m_home = std::make_unique<TestHome>();
    m_gate = std::make_shared<Gate>();
    m_dialogs = std::make_unique<carrowick::ScriptedDialogRunner>();
    m_messages = carrowick::ScriptedMessageBoxRunner();
    m_errors.clear();
    m_batch.holdEnds = true;
    makeWindow();
}

void TestFolderWalkGui::cleanup() {
    if (m_gate) m_gate->openUp();
    m_window.reset();
    QDir::setCurrent(m_startDir);
    m_home.reset();
    QDir(m_files.path()).removeRecursively();
    QDir().mkpath(m_files.path());
}

// While the first folder is walked the window takes clicks, keys and drops;
// what was dropped after it waits behind it, and everything comes into the
// list in the order given, with one box for the names left out.
void TestFolderWalkGui::theWindowAnswersWhileAWalkLasts() {
    makeFiles({"rec/", "rec/b.wav", "rec/notes.txt", "rec/sub/", "rec/sub/a.wav", "rec/sub/C.WAV",
               "more/", "more/z.wav", "x.wav", "y.WAV"});
    QVERIFY(QFile::link(pathOf("nowhere.wav"), pathOf("rec/gone.wav")));
    dropUrls(list()->viewport(), {urlOf("rec"), urlOf("x.wav"), urlOf("y.WAV")});
    QTRY_COMPARE(m_gate->walks.load(), 1);
    signShows(carrowick::WalkSign::walkingText(pathOf("rec")));
    QCOMPARE(list()->viewport()->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());

    // The window answers: the pages switch, a box is ticked, another folder is dropped.
    QTabBar* tabs = m_window->findChild<QTabWidget*>("PageControl1")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(1).center());
    QCOMPARE(tabs->currentIndex(), 1);
    QWidget* crc = m_window->findChild<QWidget*>("CRCbox");
    QTest::mouseClick(crc, Qt::LeftButton, {}, QPoint(6, crc->height() / 2));
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());
    QVERIFY(m_window->boxOptions().crc);
    QVERIFY(sign()->isVisible());
    dropUrls(list()->viewport(), {urlOf("more")});
    QTest::qWait(30);
    QCOMPARE(m_gate->walks.load(), 1);
    QVERIFY(m_messages.shown.empty());

    walksDone();
    // The folder's files as the locale sorts them, then the rest as given.
    QStringList expected;
    for (const std::string& path : carrowick::inListOrder({pathOf("rec/b.wav").toStdString(),
                                                           pathOf("rec/sub/a.wav").toStdString(),
                                                           pathOf("rec/sub/C.WAV").toStdString()}))
        expected << QString::fromStdString(path);
    expected << pathOf("x.wav") << pathOf("y.WAV") << pathOf("more/z.wav");
    QCOMPARE(captions(), expected);
    QCOMPARE(m_gate->walks.load(), 2);
    QVERIFY(encode()->isEnabled());
    signGone();
    QTRY_COMPARE(m_messages.texts(),
                 QStringList{QStringLiteral("1 file was not added: it does not exist:\n") +
                             pathOf("rec/gone.wav")});
    QVERIFY(m_errors.isEmpty());
}

// Even whether a plain file exists is asked off the window's thread: a file
// on a mount that no longer answers holds only itself and what was given
// after it, and the strip comes only once the look has lasted a moment. A
// drop of a file, a folder and a file comes into the list in that order.
void TestFolderWalkGui::aFileWhoseLookHangsKeepsTheWindowAnswering() {
    makeFiles({"a.wav", "rec/", "rec/b.wav", "rec/sub/", "rec/sub/C.WAV", "c.wav", "d.WAV"});
    m_gate->holdsLooks = true;
    QElapsedTimer sinceDrop;
    sinceDrop.start();
    dropUrls(list()->viewport(), {urlOf("a.wav"), urlOf("rec"), urlOf("c.wav"), urlOf("d.WAV")});
    QTRY_COMPARE(m_gate->looks.load(), 1);
    signShows(carrowick::WalkSign::lookingText(pathOf("a.wav")));
    QVERIFY(sinceDrop.elapsed() >= carrowick::WalkSign::kDelayMs * 9 / 10);
    QVERIFY(stopAdding()->isVisible());
    QCOMPARE(list()->viewport()->cursor().shape(), Qt::BusyCursor);
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());
    QTabBar* tabs = m_window->findChild<QTabWidget*>("PageControl1")->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    QCOMPARE(tabs->currentIndex(), 2);
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(0).center());

    walksDone();
    QCOMPARE(captions(), (QStringList{pathOf("a.wav"), pathOf("rec/b.wav"), pathOf("rec/sub/C.WAV"),
                                      pathOf("c.wav"), pathOf("d.WAV")}));
    QCOMPARE(m_gate->looks.load(), 4);
    QCOMPARE(m_gate->walks.load(), 1);
    QVERIFY(encode()->isEnabled());
    signGone();
    QTest::qWait(20);
    QCOMPARE(m_messages.texts(), QStringList());
    QVERIFY(m_errors.isEmpty());
}

// "Stop adding" gives the walk up: nothing of that folder comes, ever; what
// was given after it comes at once.
void TestFolderWalkGui::stopAddingGivesTheWalkUp() {
    makeFiles({"rec/", "rec/b.wav", "x.wav", "first.wav"});
    dropUrls(list()->viewport(), {urlOf("first.wav")});
    dropUrls(list()->viewport(), {urlOf("rec"), urlOf("x.wav")});
    QTRY_COMPARE(m_gate->walks.load(), 1);
    QVERIFY(encode()->isEnabled());
    QTRY_VERIFY(stopAdding()->isVisible());
    QCOMPARE(stopAdding()->text(), QStringLiteral("Stop adding"));
    QVERIFY(stopAdding()->sizeHint().width() <= stopAdding()->width());
    // By keys as it is seen: Tab from the list reaches it before Encode below
    // it, and once pressed the focus goes on to Encode.
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), stopAdding());
    QTest::keyClick(stopAdding(), Qt::Key_Space);
    QVERIFY(sign()->isHidden());
    QTRY_COMPARE(captions(), (QStringList{pathOf("first.wav"), pathOf("x.wav")}));
    signGone();
    QVERIFY(encode()->isEnabled());
    QCOMPARE(QApplication::focusWidget(), encode());

    m_gate->openUp();
    QTest::qWait(50);
    QCOMPARE(captions(), (QStringList{pathOf("first.wav"), pathOf("x.wav")}));
    QVERIFY(m_messages.shown.empty());
    QVERIFY(!m_gate->timedOut);
}

// "Stop adding" on a file whose look hangs leaves that file out; the names
// after it are looked at anew, and the look left behind reaches nothing.
void TestFolderWalkGui::stopAddingGivesUpTheFileLookedAt() {
    makeFiles({"a.wav", "b.wav"});
    m_gate->holdsLooks = true;
    dropUrls(list()->viewport(), {urlOf("a.wav"), urlOf("b.wav")});
    signShows(carrowick::WalkSign::lookingText(pathOf("a.wav")));
    QCOMPARE(stopAdding()->accessibleDescription(),
             QStringLiteral("Leave this name out of the list"));
    QTest::mouseClick(stopAdding(), Qt::LeftButton);
    QTRY_COMPARE(m_gate->looks.load(), 2);
    signShows(carrowick::WalkSign::lookingText(pathOf("b.wav")));
    QCOMPARE(model()->rowCount(), 0);

    walksDone();
    QTest::qWait(50);
    QCOMPARE(captions(), QStringList{pathOf("b.wav")});
    QVERIFY(m_messages.shown.empty());
}

// Encode during a walk runs what is listed now; the walk's files come into
// the list once the run has ended and its summary is closed, never into the run.
void TestFolderWalkGui::aRunTakesTheListAsItIsAndTheWalkFollowsIt_data() {
    QTest::addColumn<bool>("folder");
    QTest::newRow("a folder being walked") << true;
    QTest::newRow("a file being looked at") << false;
}

void TestFolderWalkGui::aRunTakesTheListAsItIsAndTheWalkFollowsIt() {
    QFETCH(bool, folder);
    makeFiles({"enc/", "enc/zembrel.exe", "out/", "first.wav", "rec/", "rec/b.wav", "later.wav"});
    QFile::setPermissions(pathOf("enc/zembrel.exe"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m_dialogs->pushAnswer({pathOf("enc/zembrel.exe")});
    m_window->ChangeEncClick();
    m_dialogs->pushAnswer({pathOf("out")});
    m_window->ChangeSaveClick();
    dropUrls(list()->viewport(), {urlOf("first.wav")});
    QTRY_COMPARE(captions(), QStringList{pathOf("first.wav")});
    m_gate->holdsLooks = !folder;
    dropUrls(list()->viewport(), {urlOf(folder ? "rec" : "later.wav")});
    QTRY_COMPARE(folder ? m_gate->walks.load() : m_gate->looks.load(), folder ? 1 : 2);

    const std::size_t linesBefore = m_batch.lines.size();
    encode()->click();
    QVERIFY2(m_window->isEncoding(), qPrintable(m_messages.texts().join('|')));
    QCOMPARE(m_batch.running(), std::size_t{1});
    signShows(folder ? carrowick::WalkSign::heldText(pathOf("rec"))
                     : carrowick::WalkSign::heldLookingText(pathOf("later.wav")));
    QVERIFY(stopAdding()->isHidden());
    // The look ends during the run: its files wait, the run's list stays as it was.
    m_gate->openUp();
    QTest::qWait(50);
    QVERIFY(sign()->isVisible());
    QCOMPARE(captions(), QStringList{pathOf("first.wav")});
    // They come after the summary, once it is closed.
    m_messages.hold = true;
    m_batch.endNext();
    QTRY_VERIFY(!m_window->isEncoding());
    QCOMPARE(m_batch.lines.size() - linesBefore, std::size_t{1});
    QCOMPARE(m_messages.shownOpen(), std::size_t{1});
    QTest::qWait(50);
    QCOMPARE(captions(), QStringList{pathOf("first.wav")});
    m_messages.closeShown();
    QTRY_COMPARE(captions(),
                 (QStringList{pathOf("first.wav"), pathOf(folder ? "rec/b.wav" : "later.wav")}));
    signGone();
    QVERIFY(!m_gate->timedOut);
}

// A walk whose files waited for a run with Power down ends in a box of names
// left out: that box comes after the countdown, never on top of it, and so
// never holds the countdown's end, and the power-off, until somebody closes it.
void TestFolderWalkGui::theWalksBoxWaitsForTheCountdown_data() {
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("the walk ends during the run") << true;
    QTest::newRow("the walk ends during the countdown") << false;
}

void TestFolderWalkGui::theWalksBoxWaitsForTheCountdown() {
    QFETCH(bool, duringRun);
    makeFiles({"enc/", "enc/zembrel.exe", "out/", "first.wav", "rec/", "rec/notes.txt"});
    QFile::setPermissions(pathOf("enc/zembrel.exe"),
                          QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    m_dialogs->pushAnswer({pathOf("enc/zembrel.exe")});
    m_window->ChangeEncClick();
    m_dialogs->pushAnswer({pathOf("out")});
    m_window->ChangeSaveClick();
    dropUrls(list()->viewport(), {urlOf("first.wav"), urlOf("rec")});
    QTRY_COMPARE(m_gate->walks.load(), 1);
    m_window->findChild<QCheckBox*>("Powerdown")->setChecked(true);
    encode()->click();
    QVERIFY2(m_window->isEncoding(), qPrintable(m_messages.texts().join('|')));
    if (duringRun) {
        m_gate->openUp();
        QTest::qWait(50);
    }
    // The countdown stays up while the event loop goes on.
    m_messages.hold = true;
    const int shutdowns = m_batch.shutdowns;
    m_batch.endNext();
    QTRY_VERIFY(m_messages.countdownOpen());
    if (!duringRun) m_gate->openUp();
    QTest::qWait(100);
    QVERIFY(m_messages.shown.empty());
    m_messages.endCountdown(carrowick::CountdownEnd::PowerOff);
    QCOMPARE(m_batch.shutdowns, shutdowns + 1);
    QTRY_COMPARE(m_messages.texts(),
                 QStringList{pathOf("rec") + QStringLiteral(" holds no WAV files")});
    QVERIFY(!m_gate->timedOut);
}

// A walk stuck for good keeps nothing from closing: the window closes at once
// and goes, and the walk, when it comes back, reaches nothing.
void TestFolderWalkGui::closingDuringAWalkDoesNotWaitForIt() {
    makeFiles({"rec/", "rec/b.wav"});
    dropUrls(list()->viewport(), {urlOf("rec")});
    QTRY_COMPARE(m_gate->walks.load(), 1);
    QVERIFY(m_window->close());
    QVERIFY(m_messages.shown.empty());
    m_window.reset();
    m_gate->openUp();
    QTest::qWait(50);
    QVERIFY(!m_gate->timedOut);
}

// A folder that brings no file is named with the reason, in the box of names
// left out, by a drop and by "Add folder…" alike.
void TestFolderWalkGui::aFolderThatBringsNothingIsNamed_data() {
    QTest::addColumn<bool>("unreadable");
    QTest::addColumn<bool>("byDialog");
    QTest::newRow("no WAV, dropped") << false << false;
    QTest::newRow("no WAV, chosen") << false << true;
    QTest::newRow("unreadable, dropped") << true << false;
    QTest::newRow("unreadable, chosen") << true << true;
}

void TestFolderWalkGui::aFolderThatBringsNothingIsNamed() {
    QFETCH(bool, unreadable);
    QFETCH(bool, byDialog);
    // A markup-like name is shown as written.
    const QString folder = pathOf("<b>rec</b>");
    makeFiles({"<b>rec</b>/", "<b>rec</b>/a.mp3", "<b>rec</b>/sub/"});
    if (unreadable) {
        QVERIFY(QFile::setPermissions(folder, {}));
        // Root reads every folder; the walk then reads as nobody, on its own thread.
        if (::geteuid() == 0) m_gate->walkAs = 65534;
    }
    m_gate->openUp();
    if (byDialog) {
        m_dialogs->pushAnswer({folder});
        m_window->findChild<QAction*>("AddFolder1")->trigger();
    } else {
        dropUrls(list()->viewport(), {QUrl::fromLocalFile(folder)});
    }
    QTRY_COMPARE(m_messages.texts(),
                 QStringList{unreadable ? QStringLiteral("Cannot read ") + folder +
                                              QStringLiteral(": Permission denied")
                                        : folder + QStringLiteral(" holds no WAV files")});
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());
    signGone();
    QVERIFY(QFile::setPermissions(
        folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
}

// A folder below the one given that cannot be read is named in the box, with
// why, on one line; its readable neighbours' files are added. A link to a
// folder is not followed, and is no error.
void TestFolderWalkGui::aFolderBelowThatCannotBeReadIsNamed() {
    makeFiles({"rec/", "rec/a.wav", "rec/a\tlocked/", "rec/a\tlocked/x.wav", "rec/b locked/",
               "rec/b locked/y.wav", "rec/open/", "rec/open/b.wav", "elsewhere/",
               "elsewhere/z.wav"});
    QVERIFY(QFile::link(pathOf("elsewhere"), pathOf("rec/link")));
    const QStringList locked{pathOf("rec/a\tlocked"), pathOf("rec/b locked")};
    for (const QString& folder : locked) QVERIFY(QFile::setPermissions(folder, {}));
    const QFileDevice::Permissions ownOnly =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    if (::geteuid() == 0) {
        // Root reads every folder: the walk reads as nobody, who must reach the tree.
        for (const QString& folder : {m_files.path(), pathOf("rec"), pathOf("rec/open")})
            QVERIFY(QFile::setPermissions(folder,
                                          ownOnly | QFileDevice::ReadGroup | QFileDevice::ExeGroup |
                                              QFileDevice::ReadOther | QFileDevice::ExeOther));
        m_gate->walkAs = 65534;
    }
    m_gate->openUp();
    dropUrls(list()->viewport(), {urlOf("rec")});
    QTRY_COMPARE(m_messages.texts(),
                 QStringList{QStringLiteral("Cannot read ") + pathOf("rec/a\u2409locked") +
                             QStringLiteral(": Permission denied\nCannot read ") +
                             pathOf("rec/b locked") + QStringLiteral(": Permission denied")});
    QCOMPARE(captions(), (QStringList{pathOf("rec/a.wav"), pathOf("rec/open/b.wav")}));
    QVERIFY(encode()->isEnabled());
    signGone();
    for (const QString& folder : locked) QVERIFY(QFile::setPermissions(folder, ownOnly));
    QVERIFY(QFile::setPermissions(m_files.path(), ownOnly));
}

QTEST_MAIN(TestFolderWalkGui)
#include "test_folderwalk_gui.moc"
