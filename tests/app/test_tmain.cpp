// SPDX-License-Identifier: GPL-3.0-or-later
// The main window driven as a user would: real clicks where the geometry
// matters, scripted dialogs so nothing waits on a modal box.
#include <QAbstractItemModel>
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QGroupBox>
#include <QHeaderView>
#include <QHelpEvent>
#include <QIcon>
#include <QLabel>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <QToolTip>
#include <QTreeView>
#include <QUrl>
#include <cmath>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/boxes/boxqueue.h"
#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/boxes/messagebox.h"
#include "app/boxes/qtmessagebox.h"
#include "app/list/dropfile.h"
#include "app/list/filelistmodel.h"
#include "app/run/lastrunnotice.h"
#include "app/run/windowrun.h"
#include "app/widgets/hints.h"
#include "app/widgets/pathcaption.h"
#include "app/widgets/scaling.h"
#include "app/window/Unit1.h"
#include "base/error.h"
#include "encoding/runreport.h"
#include "testhome.h"
#include "tests/doubles/fakeplayer.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/doubles/recordingerrors.h"
#include "tests/doubles/scripteddialogrunner.h"
#include "tests/doubles/scriptedmessageboxes.h"
#include "tests/doubles/windowservices.h"

using carrowick::ScriptedDialogRunner;
using carrowick::TMain;

namespace {

// A dialog whose opening fails, as a platform error would.
class FailingDialogRunner final : public carrowick::FileDialogRunner {
public:
    // When m_fail is set, the throw comes before done is called, so the caller gets the error and
    // no answer. Otherwise done runs inside open() itself, with one path, and nothing waits.
    void open(const carrowick::FileDialogOptions&, QWidget*,
              std::function<void(carrowick::DialogAnswer)> done) override {
        if (m_fail) throw carrowick::Error("Cannot open the dialog");
        done(std::vector<std::string>{"/m/after.wav"});
    }
    // Public so that a test can switch from failing to answering between two openings of the same
    // window.
    bool m_fail = true;
};

// Catches the links the About page hands to the desktop.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    // Links in the order they were opened, repeats kept, so a comparison checks order and number
    // at once.
    QList<QUrl> urls;
public slots:
    // QDesktopServices finds this by the name "handle" given as a string, so it has to stay a slot
    // taking one QUrl. Renaming it alone would still compile, but the links would no longer arrive
    // here.
    void handle(const QUrl& url) { urls.append(url); }
};

// Records the boxes, and measures them as the program's boxes would be.
class MeasuringMessages final : public carrowick::MessageBoxRunner {
public:
    // The texts alone, in the order shown. The kind of box is dropped.
    QStringList shown;
    void show(QWidget*, carrowick::MessageKind, const QString& text,
              std::function<void()> closed) override {
        shown << text;
        // Reports the box as closed at once, so the caller goes on without an event loop. An empty
        // callback is skipped because calling an empty std::function throws.
        if (closed) closed();
    }
    // The one call passed on to the real runner: the caller shortens its text by the real box's
    // measurements, while show() above opens nothing.
    bool fits(QWidget* parent, carrowick::MessageKind kind, const QString& text) override {
        return m_real.fits(parent, kind, text);
    }
    void ask(QWidget*, const QString&, std::function<void(carrowick::Answer)> answered) override {
        // Answers No before returning, so a caller must be ready for the callback to run inside
        // ask().
        answered(carrowick::Answer::No);
    }
    void dismiss() override {}
    void countdown(QWidget*, const QString&, int,
                   std::function<void(carrowick::CountdownEnd)> ended) override {
        // Ends as a cancel straight away, so no code that follows a countdown run to its end is
        // reached through this runner.
        ended(carrowick::CountdownEnd::Cancel);
    }
    void waitForOtherRuns(QWidget*, const QString&, std::function<bool()>,
                          std::function<void(carrowick::WaitEnd)> ended) override {
        ended(carrowick::WaitEnd::Cancel);
    }

private:
    // Must stay above m_real, which is constructed with it: members are built in the order
    // declared and destroyed in reverse, so the queue is there for the runner's whole life.
    carrowick::BoxQueue m_boxes;
    carrowick::QtMessageBoxRunner m_real{m_boxes};
};

// A report whose last run powered off with `run`'s results, never shown.
class UnshownReport final : public carrowick::RunReport {
public:
    // Takes its own copy of the run, so what markShown() changes later does not reach the caller's
    // object.
    explicit UnshownReport(carrowick::ReportedRun run) : m_run(std::move(run)) {}
    // Becomes part of the summary text. The test reads it back through note() to build the text it
    // expects, so the wording can change here alone.
    std::string note() const override { return "The full report is in /r/last-run.log."; }
    std::string problem() const override { return {}; }
    std::string whyNotWritable() override { return {}; }
    // Hands out a copy and is never empty. After markShown() the next copy has shown set.
    std::optional<carrowick::ReportedRun> lastRun() override { return m_run; }
    void markShown() override { m_run.shown = true; }
    void powerOffFailed(const std::string&) override {}
    void markAnswered(bool) override {}
    bool otherRunGoing() override { return false; }
    void powerOffWaiting() override {}
    void powerOffWaited(bool) override {}
    void notKeptAwake(const std::string&) override {}

private:
    carrowick::ReportedRun m_run;
};

// Finds the tooltip by class name because QTipLabel is private to Qt and cannot be named as a
// type. A hidden label may linger after its hint has gone, so only a visible one counts. Returns
// null when no hint is up.
QWidget* tipLabel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->inherits("QTipLabel") && w->isVisible()) return w;
    return nullptr;
}

}  // namespace

// Fixture for the main window. QtTest runs init() and cleanup() around each test function, and
// around each data row, so a test starts with a new window, an empty list and no scripted answers.
// The helpers find controls by object name, so those names are part of what is tested, and the
// test doubles stand in for dialogs, message boxes, the encoder's processes and the player.
class TestTMain : public QObject {
    Q_OBJECT
private slots:
    // QtTest knows init and cleanup by name and does not count them as tests. A slot whose name
    // ends in _data feeds the test of the same name.
    void init();
    void cleanup();

    void startState();
    void tabOrderFollowsTheTables();
    void everyCaptionFitsItsBounds();
    void filesAtOnceSitsBelowThePowerDownOption();
    void screenReadersAndKeysFindEveryControl();
    void theRowBeingEncodedStaysInView();
    void windowFitsTheScreen();
    void fittedScaleAndPosition_data();
    void fittedScaleAndPosition();
    void hintsShowLimeAndInheritFromEnclosingControls();
    void addKeepsOnlyWavFiles_data();
    void addKeepsOnlyWavFiles();
    void addDialogKeepsFirstFileAndCancelChangesNothing();
    void deleteRemovesSelectedRowsAndFollowsTheRule();
    void clearEmptiesAndDisables();
    void headerClickSortsAndLaterAddsLandInOrder();
    void marksFollowTheirRows();
    void markShowsAsTheRowsHintAndDescription();
    void wavNamesInAnyCaseAreTakenAndMissingOnesToldOncePerDrop();
    void pairRuleThroughClicks();
    void powerDownTicksByItsSentence();
    void modeBoxesFollowTheMode();
    void handlerErrorIsShownAndTheWindowGoesOn();
    void boxesShowNamesAsTheyAre_data();
    void boxesShowNamesAsTheyAre();
    void hintsAndCaptionsShowNamesAsTheyAre();
    void aboutLinksOpenFixedTexts();
    void aboutLinksAreReachedByKeysAndScreenReaders();
    void summaryBoxFitsTheScreen_data();
    void summaryBoxFitsTheScreen();

private:
    // Asked of the view each time, so it is the model the user sees. Rows are counted in the order
    // shown.
    QAbstractItemModel* model() const { return list()->model(); }
    QTreeView* list() const { return m_window->findChild<QTreeView*>(QStringLiteral("ListView1")); }
    QPushButton* encode() const {
        return m_window->findChild<QPushButton*>(QStringLiteral("Encode"));
    }
    // Gives null for a name no check box has, so a misspelt name crashes the caller instead of
    // failing a check.
    QCheckBox* box(const char* name) const {
        return m_window->findChild<QCheckBox*>(QString::fromLatin1(name));
    }
    // Fires the action without opening the popup menu. QVERIFY returns from this helper only: with
    // an unknown name the test is marked as failed but its next lines still run.
    void trigger(const char* action) {
        QAction* a = m_window->findChild<QAction*>(QString::fromLatin1(action));
        QVERIFY(a);
        a->trigger();
    }
    // The answer has to be queued before the action fires, because the scripted dialog is answered
    // as it opens.
    void add(const QStringList& paths) {
        m_dialogs->pushAnswer(paths);
        trigger("Add1");
    }
    // The text of the first column, top to bottom, so sorting and insertion show up as the order
    // of this list.
    QStringList captions() const {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r) out << model()->index(r, 0).data().toString();
        return out;
    }
    // Design pixels to screen pixels, rounded to the nearest with halves away from zero: at a
    // scale of 1.5, 321 becomes 481.5 and then 482.
    int scaled(int v) const { return static_cast<int>(std::lround(v * m_window->layoutScale())); }
    // Scales the edges and takes the size from their difference, so controls that touch in the
    // design still touch. At 1.5 a control at x 1 with width 1 runs from 2 to 3 and stays 1 wide.
    // Scaling the width by itself would give 2.
    QRect scaled(const QRect& r) const {
        const int left = scaled(r.x());
        const int top = scaled(r.y());
        return QRect(left, top, scaled(r.x() + r.width()) - left, scaled(r.y() + r.height()) - top);
    }
    QSpinBox* jobs() const { return m_window->findChild<QSpinBox*>(QStringLiteral("Jobsbox")); }

    // More than most test machines have, so the spin box's reach is the one given here.
    static constexpr std::size_t kProcessors = 12;

    std::unique_ptr<TestHome> m_home;
    std::unique_ptr<ScriptedDialogRunner> m_dialogs;
    // The doubles below are declared later, so they would be destroyed before a window still held
    // here. cleanup() resets the window first, while all that it refers to is alive.
    std::unique_ptr<TMain> m_window;
    // Filled through m_errorBox and cleared by init(). It has to be declared before m_errorBox,
    // which is constructed with it.
    QStringList m_errors;
    carrowick::RecordingErrors m_errorBox{m_errors};
    // One object for all tests, which init() does not renew: what a test sets here, such as
    // holdEnds, is still set for the next one.
    carrowick::RecordingBatchPlatform m_batch;
    carrowick::FakePlayer m_player;
    carrowick::ScriptedMessageBoxRunner m_messages;
    carrowick::RecordingNotifier m_notifier;
};

// Builds the world before the window: the home first, then the doubles, then the services that tie
// them together. The window comes last because its constructor is handed all of it.
void TestTMain::init() {
    m_errors.clear();
    m_home = std::make_unique<TestHome>();
    m_dialogs = std::make_unique<ScriptedDialogRunner>();
    // Assigned over instead of newly created, so the object stays at the same address while boxes
    // recorded by the last test and scripted answers left over are dropped.
    m_messages = carrowick::ScriptedMessageBoxRunner();
    carrowick::TMainServices services = carrowick::windowServices(
        *m_dialogs, m_batch, m_player, m_errorBox, m_messages, m_notifier);
    // Has to be set before the services are moved into the window. It gives the spin box the same
    // upper limit on any machine.
    services.processors = kProcessors;
    m_window = std::make_unique<TMain>(std::move(services));
}

// A tooltip belongs to the application and not to the window, so it is hidden first or it could
// show up in the next test. The window then goes before the home directory it was working in.
void TestTMain::cleanup() {
    QToolTip::hideText();
    m_window.reset();
    m_home.reset();
}

// Pins what the user finds before touching anything. The window is not shown here, so the checks
// rely on properties that hold for a hidden window.
void TestTMain::startState() {
    TMain& w = *m_window;
    QCOMPARE(w.objectName(), QStringLiteral("Main"));
    QCOMPARE(w.windowTitle(), QStringLiteral("Carrowick v1.1"));
    QVERIFY(w.layoutScale() >= 1.0);
    // The design's 482 x 321, a row for the saving choices, a column for the bitrate mode.
    QCOMPARE(w.size(), QSize(scaled(630), scaled(343)));
    // Equal limits make the size fixed, which is why there is a minimise button and no maximise
    // button.
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowMinimizeButtonHint);

    auto* pages = w.findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    QVERIFY(pages);
    QCOMPARE(pages->count(), 3);
    QCOMPARE(pages->tabText(0), QStringLiteral("Files to encode"));
    QCOMPARE(pages->tabText(1), QStringLiteral("Settings"));
    QCOMPARE(pages->tabText(2), QStringLiteral("About"));
    QCOMPARE(pages->currentWidget()->objectName(), QStringLiteral("Encodetab"));

    // Nothing is listed yet. The first confirmed Add dialog enables the button.
    QVERIFY(!encode()->isEnabled());
    QCOMPARE(encode()->text(), QStringLiteral("&Encode"));
    const auto boxes = w.findChildren<QCheckBox*>();
    // Nine encoder flags, Power down and Keepfoldersbox. A new check box has to be counted here
    // and given its start state in the loop below.
    QCOMPARE(boxes.size(), 11);
    // The nine flags and Power down start clear; the folders are kept unless told not to.
    for (const QCheckBox* b : boxes)
        QVERIFY2(b->isChecked() == (b->objectName() == QLatin1String("Keepfoldersbox")),
                 qPrintable(b->objectName()));
    QCOMPARE(box("Keepfoldersbox")->accessibleName(),
             QStringLiteral("Keep the folders of added folders"));
    auto* whenThere = w.findChild<QComboBox*>(QStringLiteral("Whentherebox"));
    QCOMPARE(whenThere->accessibleName(), QStringLiteral("When an MP3 is already there"));
    QCOMPARE(whenThere->currentText(), QStringLiteral("Replace it"));
    QCOMPARE(whenThere->count(), 3);
    QCOMPARE(whenThere->itemText(1), QStringLiteral("Skip the file"));
    QCOMPARE(whenThere->itemText(2), QStringLiteral("Keep both"));
    // The caption ends in a blank, yet a screen reader must hear "CRC" without it, which
    // screenReadersAndKeysFindEveryControl() checks.
    QCOMPARE(box("CRCbox")->text(), QStringLiteral("CRC "));
    QCOMPARE(box("ATbox")->text(), QStringLiteral("AT&T"));

    auto* bitrate = w.findChild<QComboBox*>(QStringLiteral("Bitratebox"));
    QVERIFY(bitrate->isEditable());
    QCOMPARE(bitrate->currentText(), QStringLiteral("128"));
    // With fourteen entries the last index is 13, so checking both ends and the count catches an
    // entry added or lost.
    QCOMPARE(bitrate->count(), 14);
    QCOMPARE(bitrate->itemText(0), QStringLiteral("32"));
    QCOMPARE(bitrate->itemText(13), QStringLiteral("320"));
    // isHidden() and not !isVisible(): in a window that is not shown yet no child is visible, so
    // only isHidden() tells that the player was hidden on purpose.
    QVERIFY(w.findChild<QWidget*>(QStringLiteral("MediaPlayer1"))->isHidden());

    QStringList menu;
    // Collects entries up to EncodeFailed1 and stops there, so the last "-" expected below is the
    // separator in front of it, and entries after it are not compared.
    for (const QAction* a : w.popupMenu1()->actions()) {
        // Offered only after a run with failures.
        if (a->objectName() == QLatin1String("EncodeFailed1")) {
            QVERIFY(!a->isVisible());
            QCOMPARE(a->text(), QStringLiteral("Encode the failed ones again"));
            break;
        }
        menu << (a->isSeparator() ? QStringLiteral("-")
                                  : a->objectName() + QLatin1Char('=') + a->text());
    }
    QCOMPARE(menu, (QStringList{"Add1=Add", "AddFolder1=Add folder\u2026", "Delete1=Delete", "-",
                                "Play1=Play", "Stop1=Stop", "-", "Clear1=Clear", "-"}));
    // Add, AddFolder and Delete are 0 to 2, so 3 is the first separator, the only one checked by
    // name.
    QCOMPARE(w.popupMenu1()->actions().at(3)->objectName(), QStringLiteral("N3"));
    QStringList keys;
    for (const QAction* a : w.popupMenu1()->actions()) {
        // A hidden action counts as disabled.
        QVERIFY(a->isEnabled() || !a->isVisible());
        QStringList names;
        // toString() gives Qt's portable spelling, such as "Ins" and "Del", so the comparison does
        // not depend on the language of the desktop.
        for (const QKeySequence& key : a->shortcuts()) names << key.toString();
        if (!names.isEmpty()) keys << a->objectName() + QLatin1Char('=') + names.join(", ");
    }
    QCOMPARE(keys, (QStringList{"Add1=Ins, Ctrl+O", "Delete1=Del"}));

    QStringList headers;
    // Sum of the column widths, compared with the list's scaled width. Four pixels of difference
    // are allowed, as each column is rounded by itself.
    int widths = 0;
    for (int c = 0; c < model()->columnCount(); ++c) {
        headers << model()->headerData(c, Qt::Horizontal).toString();
        widths += list()->columnWidth(c);
    }
    QCOMPARE(headers, (QStringList{"Name", "Length", "Format", "Size"}));
    // The columns fill the list's width, no more.
    QVERIFY(qAbs(widths - scaled(618)) <= 4);
    QCOMPARE(list()->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(list()->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The view does not sort by itself. A click on the header still sorts, through the window's
    // own handling, which headerClickSortsAndLaterAddsLandInOrder() covers.
    QVERIFY(!list()->isSortingEnabled());
    QCOMPARE(list()->contextMenuPolicy(), Qt::CustomContextMenu);
}

// Walks Qt's focus chain from the page control and writes down the expected names in the order
// met. The chain also holds widgets without a place in the table, such as labels and inner parts,
// and these are passed over.
void TestTMain::tabOrderFollowsTheTables() {
    const QStringList expected = {
        "PageControl1",   "ListView1",    "ChangeEnc", "ChangeSave",  "Bitratebox",   "Modebox",
        "Qualitybox",     "CRCbox",       "Highbox",   "Originalbox", "Copyrightbox", "Downmixbox",
        "Musicianbox",    "ATbox",        "Normalbox", "CCITTbox",    "Powerdown",    "Jobsbox",
        "Keepfoldersbox", "Whentherebox", "Encode"};
    QStringList chain;
    QWidget* w = m_window->findChild<QWidget*>(expected.first());
    // The chain is a ring, so a missing control would keep the walk going for ever. 200 steps end
    // it, and the comparison then shows the shorter list. A name met twice counts at its first
    // place.
    for (int i = 0; i < 200 && chain.size() < expected.size(); ++i, w = w->nextInFocusChain())
        if (expected.contains(w->objectName()) && !chain.contains(w->objectName()))
            chain << w->objectName();
    QCOMPARE(chain, expected);
}

// Compares what each text needs in the real font with the room its control has. It catches a
// caption made longer, or a font that runs wider, before the text is cut off on screen.
void TestTMain::everyCaptionFitsItsBounds() {
    m_window->show();
    for (const QLabel* label : m_window->findChildren<QLabel*>()) {
        // Labels that carry a picture or are filled in later have no text to measure.
        if (label->text().isEmpty()) continue;
        const QString name = label->objectName();
        // A wrapping label is judged by the height its text needs at the label's width, a plain
        // one by the width of its single line. A PathCaption is measured by shownText(), what it
        // draws, because its whole path may be longer than the label.
        if (label->wordWrap())
            QVERIFY2(label->heightForWidth(label->width()) <= label->height(), qPrintable(name));
        else if (const auto* path = qobject_cast<const carrowick::PathCaption*>(label))
            QVERIFY2(label->fontMetrics().horizontalAdvance(path->shownText()) <= label->width(),
                     qPrintable(name));
        else
            QVERIFY2(label->fontMetrics().horizontalAdvance(label->text()) <= label->width(),
                     qPrintable(name));
    }
    // A check box's size hint includes the indicator and the gap beside it, so measuring the text
    // alone would let a caption through that is cut off.
    for (const QCheckBox* b : m_window->findChildren<QCheckBox*>())
        QVERIFY2(b->sizeHint().width() <= b->width(), qPrintable(b->objectName()));
    for (const QGroupBox* g : m_window->findChildren<QGroupBox*>())
        QVERIFY2(g->fontMetrics().horizontalAdvance(g->title()) + 8 <= g->width(),
                 qPrintable(g->objectName()));
    for (const QPushButton* b : m_window->findChildren<QPushButton*>()) {
        QString text = b->text();
        // The ampersand marks the mnemonic and is not drawn, so "&Encode" is measured as "Encode".
        // Eight pixels on top leave room for the button's edges.
        text.remove(QLatin1Char('&'));
        QVERIFY2(b->fontMetrics().horizontalAdvance(text) + 8 <= b->width(),
                 qPrintable(b->objectName()));
    }
}

void TestTMain::filesAtOnceSitsBelowThePowerDownOption() {
    m_window->show();
    QSpinBox* spin = jobs();
    QVERIFY(spin);
    QCOMPARE(spin->minimum(), 1);
    // The upper limit is the processor count passed in by init(), not that of the machine running
    // the test.
    QCOMPARE(spin->maximum(), static_cast<int>(kProcessors));
    QCOMPARE(spin->value(), 1);
    const auto* caption = m_window->findChild<QLabel*>(QStringLiteral("Label16"));
    QCOMPARE(caption->text(), QStringLiteral("Files at once:"));
    // The buddy link does two jobs: it gives the spin box its spoken name, checked next, and it
    // lets a mnemonic in the caption lead to the box.
    QCOMPARE(caption->buddy(), spin);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(spin);
    QVERIFY(accessible);
    QCOMPARE(accessible->text(QAccessible::Name), QStringLiteral("Files at once:"));

    // The group and the power-down option keep their places; the new row fits
    // in the group below the option's text, at a height the spin box can be drawn in.
    auto* group = m_window->findChild<QGroupBox*>(QStringLiteral("GroupBox6"));
    auto* text = m_window->findChild<QLabel*>(QStringLiteral("Label15"));
    QCOMPARE(spin->parentWidget(), group);
    QCOMPARE(caption->parentWidget(), group);
    // Design coordinates, turned into pixels by their edges. At a scale of 1.5 the left edge 240
    // becomes 360 and the right edge 473 becomes 710, so the group is 350 wide.
    QCOMPARE(group->geometry(), scaled(QRect(240, 192, 233, 73)));
    QCOMPARE(text->geometry(), scaled(QRect(40, 16, 185, 49)));
    QCOMPARE(box("Powerdown")->geometry(), scaled(QRect(16, 24, 17, 25)));
    // Where the wrapped text ends, not where its label ends. The label reaches down to 65 in a
    // group 73 high, so a row below the label itself would have no room. The new row may overlap
    // the label's empty part but not its text.
    const int textBottom = text->y() + text->heightForWidth(text->width());
    for (const QWidget* w :
         {static_cast<const QWidget*>(caption), static_cast<const QWidget*>(spin)}) {
        QVERIFY2(w->y() >= textBottom, qPrintable(w->objectName()));
        // geometry() is relative to the parent, and both widgets were shown above to be children
        // of the group, so it can be compared directly with the group's contents rectangle.
        QVERIFY2(group->contentsRect().contains(w->geometry()), qPrintable(w->objectName()));
    }
    // QRect::right() is the last pixel inside, so a caption at x 10 and 5 wide has 14 and a spin
    // box at 15 may touch it. Overlap begins at 14.
    QVERIFY(caption->geometry().right() < spin->x());
    QVERIFY(spin->minimumSizeHint().height() <= spin->height());
    QVERIFY(spin->sizeHint().width() <= spin->width());
}

// Run on the default screen and, by CTest, on small screens at twice the scale.
void TestTMain::windowFitsTheScreen() {
    TMain& w = *m_window;
    w.show();
    // The window system sets the frame when the window appears, so frameGeometry() below means
    // little before this wait ends.
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    // The screen less panels and taskbars, which may begin somewhere other than 0,0. So the check
    // is containment and not a comparison of sizes.
    const QRect available = w.screen()->availableGeometry();
    // With the room a desktop's frame takes, the whole window is on the screen.
    const QRect outer(w.pos(), w.size().grownBy(carrowick::expectedFrame()));
    // pos() is the corner of the frame and size() the inside alone, so the margins are added to
    // the size only. At scale 1, 630 x 343 grows by 8 and 44 to 638 x 387. The numbers are printed
    // on failure because the screens differ between runs.
    QVERIFY2(available.contains(outer), qPrintable(QStringLiteral("%1,%2 %3x%4 on %5x%6")
                                                       .arg(outer.x())
                                                       .arg(outer.y())
                                                       .arg(outer.width())
                                                       .arg(outer.height())
                                                       .arg(available.width())
                                                       .arg(available.height())));
    // The same check with the frame the window system really gave, which may differ from the
    // expected one.
    QVERIFY(available.contains(w.frameGeometry()));
    // Text is made smaller only when the window has to be: then it fills the
    // screen in one direction.
    if (w.font().pixelSize() != 11) {
        // One direction is enough, as the shape is kept and the other may have room left. Two
        // pixels of slack cover rounding and the pixel left free.
        QVERIFY(outer.height() >= available.height() - 2 || outer.width() >= available.width() - 2);
    }
}

// What a screen reader says of each control, and the keys that reach them:
// no name ends in a blank, a picture has one, every flag says what it does,
// the bitrate box is "Bitrate" and not the number in it, and no two controls
// share a mnemonic.
void TestTMain::screenReadersAndKeysFindEveryControl() {
    const auto accessible = [](QWidget* w) { return QAccessible::queryAccessibleInterface(w); };
    for (QWidget* w : m_window->findChildren<QWidget*>()) {
        QAccessibleInterface* a = accessible(w);
        // Some widgets have no accessible interface, and the query gives null for them.
        if (!a) continue;
        const QString name = a->text(QAccessible::Name);
        // The quotes in the failure text make a blank at either end visible.
        QVERIFY2(name.trimmed() == name, qPrintable(w->objectName() + ": \"" + name + "\""));
        // A picture is read by what it shows, never as a bare "image".
        if (const auto* label = qobject_cast<const QLabel*>(w); label && !label->pixmap().isNull())
            QVERIFY2(!name.isEmpty(), qPrintable(w->objectName()));
    }
    auto* bitrate = m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"));
    QCOMPARE(accessible(bitrate)->text(QAccessible::Name), QStringLiteral("Bitrate"));
    QCOMPARE(accessible(box("CRCbox"))->text(QAccessible::Name), QStringLiteral("CRC"));
    QCOMPARE(accessible(box("ATbox"))->text(QAccessible::Name), QStringLiteral("AT&T"));
    for (const char* flag : {"Highbox", "CRCbox", "Originalbox", "Copyrightbox", "Downmixbox",
                             "Normalbox", "CCITTbox", "Musicianbox", "ATbox"}) {
        const QString description = accessible(box(flag))->text(QAccessible::Description);
        // More than 20 characters asks for a real sentence, so repeating a short caption such as
        // "CRC" does not pass.
        QVERIFY2(description.size() > 20, flag);
    }
#ifndef _WIN32
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label15"))->text(),
             QStringLiteral("Power off the computer when finished encoding - useful for "
                            "overnight encoding"));
    QCOMPARE(accessible(box("Powerdown"))->text(QAccessible::Name),
             m_window->findChild<QLabel*>(QStringLiteral("Label15"))->text());
#endif
    // Filled by take() from buttons and from labels. When two controls claim one key, the failure
    // names both.
    QMap<QString, QString> mnemonics;  // key: the control that has it
    const auto take = [&mnemonics](const QString& text, const QString& owner) {
        // Gives Alt and the letter after the ampersand, so "&Encode" yields Alt+E, and an empty
        // sequence for a text without a mnemonic. The QVERIFY below leaves only this lambda, so
        // the first owner stays in the map and the search goes on.
        const QKeySequence key = QKeySequence::mnemonic(text);
        if (key.isEmpty()) return;
        QVERIFY2(
            !mnemonics.contains(key.toString()),
            qPrintable(owner + " and " + mnemonics.value(key.toString()) + ": " + key.toString()));
        mnemonics.insert(key.toString(), owner);
    };
    for (const QAbstractButton* b : m_window->findChildren<QAbstractButton*>())
        take(b->text(), b->objectName());
    // An ampersand in a label acts as a mnemonic only when there is a buddy to hand the focus to,
    // so other labels cannot clash.
    for (const QLabel* l : m_window->findChildren<QLabel*>())
        if (l->buddy()) take(l->text(), l->objectName());
    // Guards the check itself: if the texts lost their ampersands there would be no clash to find
    // and the loops above would pass for nothing.
    QVERIFY(mnemonics.size() >= 5);
}

// However long the list, the row whose file is being encoded is in sight.
void TestTMain::theRowBeingEncodedStaysInView() {
    // 80 files with two-digit names, 00 to 79, far more than the list can show at once.
    QStringList files;
    for (int i = 0; i < 80; ++i)
        files << QStringLiteral("/m/%1.wav").arg(i, 2, 10, QLatin1Char('0'));
    add(files);
    // Set before the click, or the first files could end by themselves. While it is on, a file
    // runs until endNext() ends it, so the test decides which row is being encoded.
    m_batch.holdEnds = true;
    m_window->show();
    encode()->click();
    QVERIFY(m_window->isEncoding());
    // Judges a row by its centre point, so one that is partly cut off at the edge still counts
    // when at least half is in sight.
    const auto inView = [this](int row) {
        return list()->viewport()->rect().contains(
            list()->visualRect(model()->index(row, 0)).center());
    };
    QVERIFY(inView(0));
    for (int row = 1; row <= 60; ++row) {
        // The next file starts through the event loop, so wait for it before ending it. One runs
        // at a time because Jobsbox starts at 1.
        QTRY_COMPARE(m_batch.running(), std::size_t(1));
        m_batch.endNext();
    }
    // One start for the click and one after each of the 60 ends: 61 files begun, so row 60 is
    // being encoded.
    QTRY_COMPARE(m_batch.lines.size(), std::size_t(61));
    // Scrolled to with the progress, at most four times a second.
    QTRY_VERIFY(inView(60));
    // Shows that the list did scroll. If it were tall enough for all rows, the check before this
    // one would prove nothing.
    QVERIFY(!inView(0));
    // The row shows how far its file is, until its mark comes.
    const auto description = [this](int row) {
        return model()->index(row, 0).data(Qt::AccessibleDescriptionRole).toString();
    };
    // Only row 60 is running, so it is the first. 0.4 appears as "40%" in both the description and
    // the hint, while row 59 already has its final mark.
    m_batch.progressOfFirst(0.4);
    QCOMPARE(description(60), QStringLiteral("Encoding: 40%"));
    QCOMPARE(model()->index(60, 0).data(Qt::ToolTipRole).toString(),
             QStringLiteral("Encoding: 40%"));
    QCOMPARE(description(59), QStringLiteral("Encoded"));
    // Turned off before the last held file ends, so the 19 files after it finish by themselves. It
    // must not stay on either, as m_batch is shared with the tests that follow.
    m_batch.holdEnds = false;
    m_batch.endNext();
    QTRY_VERIFY(!m_window->isEncoding());
}

void TestTMain::fittedScaleAndPosition_data() {
    QTest::addColumn<double>("wanted");
    QTest::addColumn<QRect>("available");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QPoint>("position");  // of the frame, for the design size at `scale`

    // 482 x 321 at 1.2 is 578 x 385 inside, 586 x 429 with the frame.
    QTest::newRow("room to spare") << 1.2 << QRect(0, 0, 1280, 800) << 1.2 << QPoint(347, 185);
    // The first case moved by the monitor's origin: 1280 + 347 and 100 + 185. A position worked
    // out from the size alone would land on the first monitor.
    QTest::newRow("second monitor")
        << 1.2 << QRect(1280, 100, 1280, 800) << 1.2 << QPoint(1627, 285);
    // One pixel is left free for the rounding of scaled edges.
    QTest::newRow("too low") << 1.2 << QRect(0, 0, 640, 400) << 355.0 / 321 << QPoint(49, 0);
    // The width decides: 500 less 8 for the frame less 1 leaves 491, so the scale is 491/482. The
    // height becomes 327, or 371 with the frame, and half of the remaining 429 is 214, rounded
    // down. The row above works the same way in height: 400 - 44 - 1 = 355.
    QTest::newRow("too narrow") << 1.2 << QRect(0, 0, 500, 800) << 491.0 / 482 << QPoint(0, 214);
    // With no usable area the wanted scale is kept. The position in this row is only a filler, as
    // the test returns before comparing it.
    QTest::newRow("no screen area") << 1.2 << QRect() << 1.2 << QPoint(0, 0);
}

void TestTMain::fittedScaleAndPosition() {
    QFETCH(double, wanted);
    QFETCH(QRect, available);
    QFETCH(double, scale);
    QFETCH(QPoint, position);
    const QMargins frame = carrowick::expectedFrame();
    // The data rows are worked out for these margins, 8 in width and 44 in height. If the margins
    // change, this line fails first and says why the rest no longer fits.
    QCOMPARE(frame, QMargins(4, 40, 4, 4));
    const QSize design(482, 321);
    // QCOMPARE compares doubles with a small relative tolerance, so fractions such as 355/321 need
    // not match to the last bit.
    QCOMPARE(carrowick::fittedScale(design, wanted, available, frame), scale);
    if (available.isEmpty()) return;
    // Repeats the rounding of the real window size, since centring depends on whole pixels: 385.2
    // becomes 385, and the leftover 371 is halved to 185.
    const QSize client(static_cast<int>(std::lround(design.width() * scale)),
                       static_cast<int>(std::lround(design.height() * scale)));
    QCOMPARE(carrowick::centredPosition(client, frame, available), position);
}

void TestTMain::hintsShowLimeAndInheritFromEnclosingControls() {
    m_window->show();
    m_window->activateWindow();
    // Qt shows tooltips only in an active window unless a widget asks otherwise, so the timer test
    // below needs this wait.
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QCOMPARE(m_window->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), carrowick::kHintPauseMs);

    // A real pointer rest over the list shows its hint through Qt's own timer.
    QWidget* viewport = list()->viewport();
    // The event goes to the viewport because in a scroll area that is the widget under the
    // pointer, not the list itself.
    QTest::mouseMove(viewport, QPoint(100, 150));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), QStringLiteral("Right Click to add files"));
    QWidget* tip = tipLabel();
    QVERIFY(tip);
    const QImage image = tip->grab().toImage();
    // Near the right edge at mid height, away from the words, so the background is read and not a
    // letter.
    QCOMPARE(image.pixelColor(image.width() - 3, image.height() / 2), carrowick::hintColor());
    QToolTip::hideText();
    // hideText() lets the hint linger for a moment before it goes, so wait until it is really
    // away.
    QTRY_VERIFY(!QToolTip::isVisible());

    auto* pages = m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    // The boxes asked about below sit on the second page and have to be on a visible page to be
    // given hints.
    pages->setCurrentIndex(1);
    // Asks for a hint by sending the help event directly, without the timer. The old hint has to
    // go first: a control without one would otherwise seem to have the text of the control before
    // it. An empty string means no hint came up.
    const auto helpAt = [](QWidget* w) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(the previous hint stayed)");
        QHelpEvent event(QEvent::ToolTip, QPoint(2, 2), w->mapToGlobal(QPoint(2, 2)));
        QApplication::sendEvent(w, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    QCOMPARE(helpAt(box("Normalbox")), QStringLiteral("Unselect both if you want none"));
    QCOMPARE(helpAt(box("ATbox")), QStringLiteral("Unselect both if you want none"));
    QCOMPARE(helpAt(box("Powerdown")),
             QStringLiteral("Turns the PC off if your hardware supports it"));
    QCOMPARE(helpAt(jobs()), QStringLiteral("How many files are encoded at the same time"));
    // Neither this box nor anything around it has a hint, so inheriting must end in nothing and
    // not in some default text.
    QCOMPARE(helpAt(box("CRCbox")), QString());
    QCOMPARE(helpAt(m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"))), QString());
}

void TestTMain::addKeepsOnlyWavFiles_data() {
    QTest::addColumn<QStringList>("chosen");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("a recorder's capitals")
        << QStringList{"/m/ZOOM0001.WAV", "/m/b.Wav"} << QStringList{"/m/ZOOM0001.WAV", "/m/b.Wav"};
    // The extension has to match as a whole: "wave" starts with "wav" and is still refused.
    QTest::newRow("another extension only") << QStringList{"/m/a.wave"} << QStringList{};
    QTest::newRow("dot in folder, none in name")
        << QStringList{"/home/ann/my.music/track"} << QStringList{};
    // The list does not remove duplicates, so a file chosen twice gets two rows.
    QTest::newRow("same file twice")
        << QStringList{"/m/a.wav", "/m/a.wav"} << QStringList{"/m/a.wav", "/m/a.wav"};
    QTest::newRow("mixed, dialog order kept") << QStringList{"/m/z.wav", "/m/x.mp3", "/m/é b.wav"}
                                              << QStringList{"/m/z.wav", "/m/é b.wav"};
}

void TestTMain::addKeepsOnlyWavFiles() {
    QFETCH(QStringList, chosen);
    QFETCH(QStringList, listed);
    add(chosen);
    QCOMPARE(captions(), listed);
    // True even for the rows where nothing is listed: confirming the dialog enables the button,
    // whatever the filter kept. Delete applies the stricter rule, tested further down.
    QVERIFY(encode()->isEnabled());  // after every confirmed dialog
}

// The dialog opens three times: cancelled, confirmed with two files, cancelled. The kept file name
// must come from the middle one and survive the last.
void TestTMain::addDialogKeepsFirstFileAndCancelChangesNothing() {
    m_dialogs->pushCancel();
    trigger("Add1");
    QVERIFY(!encode()->isEnabled());
    add({"/m/first.wav", "/m/second.wav"});
    m_dialogs->pushCancel();
    trigger("Add1");
    // The first of the two chosen names is kept. The cancel that followed neither cleared it nor
    // touched the rows.
    QCOMPARE(m_window->openDialog1().fileName(), std::string("/m/first.wav"));
    QCOMPARE(captions().size(), 2);

    const auto& openings = m_dialogs->openings();
    QCOMPARE(openings.size(), std::size_t(3));
    QCOMPARE(openings[0].title, QStringLiteral("Please select files to convert"));
    QCOMPARE(openings[0].filter, QStringLiteral("wav (*.wav *.WAV)"));
    QVERIFY(openings[0].multiSelect);
    QCOMPARE(openings[0].fileName, QString());
    // The kept name is offered again at the next opening. The first opening had nothing to offer.
    QCOMPARE(openings[2].fileName, QStringLiteral("/m/first.wav"));
    // The save dialog has a name of its own, which adding files must not fill.
    QCOMPARE(m_window->saveDialog1().fileName(), std::string());
}

void TestTMain::deleteRemovesSelectedRowsAndFollowsTheRule() {
    // No selection on an empty list: disabled even after a confirmed empty add.
    add({"/m/a.mp3"});
    QVERIFY(encode()->isEnabled());
    // No row to remove, yet the rule is applied afresh: the list is empty, so the button goes off.
    trigger("Delete1");
    QVERIFY(!encode()->isEnabled());

    add({"/m/0.wav", "/m/1.wav", "/m/2.wav", "/m/3.wav", "/m/4.wav"});
    trigger("Delete1");  // nothing selected: nothing changes
    QCOMPARE(captions().size(), 5);
    QVERIFY(encode()->isEnabled());

    auto* selection = list()->selectionModel();
    // Both ends are included, so rows 1 to 3 are selected. The Rows flag extends this over all
    // columns, which selectedRows() needs to count a row.
    selection->select(QItemSelection(model()->index(1, 0), model()->index(3, 0)),
                      QItemSelectionModel::Select | QItemSelectionModel::Rows);
    trigger("Delete1");
    QCOMPARE(captions(), (QStringList{"/m/0.wav", "/m/4.wav"}));
    QVERIFY(encode()->isEnabled());
    // The rows that move up must not take over the selection, or a second Delete would remove
    // files the user did not pick.
    QVERIFY(selection->selectedRows().isEmpty());

    list()->selectAll();
    trigger("Delete1");
    QCOMPARE(captions(), QStringList{});
    QVERIFY(!encode()->isEnabled());
}

void TestTMain::clearEmptiesAndDisables() {
    add({"/m/a.wav", "/m/b.wav"});
    trigger("Clear1");
    QCOMPARE(model()->rowCount(), 0);
    QVERIFY(!encode()->isEnabled());
}

void TestTMain::headerClickSortsAndLaterAddsLandInOrder() {
    // The header has no usable section positions to click at until the window is laid out.
    m_window->show();
    add({"/m/c.wav", "/m/a.wav", "/m/b.wav"});
    QHeaderView* header = list()->header();
    // Sent to the header's viewport, which receives the mouse, and 20 pixels into the first
    // section, clear of the edge where a press would start resizing the column.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 20, header->height() / 2));
    QCOMPARE(captions(), (QStringList{"/m/a.wav", "/m/b.wav", "/m/c.wav"}));
    // Neither name goes to the end: once sorted, the list stays sorted. "bb" lands after "b" and
    // "0" in front of the letters.
    add({"/m/bb.wav", "/m/0.wav"});
    QCOMPARE(captions(),
             (QStringList{"/m/0.wav", "/m/a.wav", "/m/b.wav", "/m/bb.wav", "/m/c.wav"}));
}

void TestTMain::marksFollowTheirRows() {
    using carrowick::FileOutcome;
    carrowick::FileListModel& files = m_window->fileList();
    // One "caption=description" string per row, so a mark on the wrong row shows up in the
    // comparison. An unmarked row ends in the bare "=".
    const auto marks = [this] {
        QStringList out;
        for (int r = 0; r < model()->rowCount(); ++r)
            out << model()->index(r, 0).data().toString() + QLatin1Char('=') +
                       model()->index(r, 0).data(Qt::AccessibleDescriptionRole).toString();
        return out;
    };
    // Equal captions with different marks: each row keeps its own.
    add({"/m/c.wav", "/m/a.wav", "/m/b.wav", "/m/a.wav"});
    // Marks are set by row number as the list stands now, without a run. The text is the reason,
    // which follows "Failed: " in the description.
    files.setMark(0, {FileOutcome::Failed, "exit status 1"});
    files.setMark(1, {FileOutcome::Encoded, {}});
    files.setMark(2, {FileOutcome::NotRun, {}});
    files.setMark(3, {FileOutcome::Stopped, {}});
    add({"/m/d.wav"});
    QCOMPARE(marks(), (QStringList{"/m/c.wav=Failed: exit status 1", "/m/a.wav=Encoded",
                                   "/m/b.wav=Not run", "/m/a.wav=Stopped", "/m/d.wav="}));
    // The two rows "/m/a.wav" compare equal and must keep their order: Encoded stood above Stopped
    // before the sort and still does after it.
    m_window->Sortwindow();
    QCOMPARE(marks(), (QStringList{"/m/a.wav=Encoded", "/m/a.wav=Stopped", "/m/b.wav=Not run",
                                   "/m/c.wav=Failed: exit status 1", "/m/d.wav="}));
    // Added into the sorted list after the equal captions it holds, unmarked.
    add({"/m/a.wav", "/m/0.wav"});
    QCOMPARE(marks(), (QStringList{"/m/0.wav=", "/m/a.wav=Encoded", "/m/a.wav=Stopped",
                                   "/m/a.wav=", "/m/b.wav=Not run",
                                   "/m/c.wav=Failed: exit status 1", "/m/d.wav="}));
    // Rows 1 and 2 are the two marked "/m/a.wav". The third, unmarked, moves up and must not
    // inherit a mark from the place it takes.
    list()->selectionModel()->select(QItemSelection(model()->index(1, 0), model()->index(2, 0)),
                                     QItemSelectionModel::Select | QItemSelectionModel::Rows);
    trigger("Delete1");
    QCOMPARE(marks(), (QStringList{"/m/0.wav=", "/m/a.wav=", "/m/b.wav=Not run",
                                   "/m/c.wav=Failed: exit status 1", "/m/d.wav="}));
    // Compares the icons by cache key, as QIcon has no equality operator. Not run and Failed must
    // look different, and an unmarked row has no icon at all.
    QVERIFY(model()->index(2, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey() !=
            model()->index(3, 0).data(Qt::DecorationRole).value<QIcon>().cacheKey());
    QVERIFY(model()->index(0, 0).data(Qt::DecorationRole).isNull());
    files.clearMarks();
    QCOMPARE(marks(),
             (QStringList{"/m/0.wav=", "/m/a.wav=", "/m/b.wav=", "/m/c.wav=", "/m/d.wav="}));
    // Row 4 is "/m/d.wav". Clearing the list must drop its mark too, so the same name added again
    // begins without one.
    files.setMark(4, {FileOutcome::Encoded, {}});
    trigger("Clear1");
    add({"/m/d.wav"});
    QCOMPARE(marks(), QStringList{"/m/d.wav="});
}

void TestTMain::markShowsAsTheRowsHintAndDescription() {
    add({"/m/a.wav", "/m/b.wav"});
    m_window->fileList().setMark(
        0, {carrowick::FileOutcome::Failed, "exit status 1: zembrel: 192 kbit/s is not allowed"});
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    QWidget* viewport = list()->viewport();
    // Like the help event in the hints test, but at a chosen point of the viewport, because the
    // hint depends on the row under that point.
    const auto hintAt = [viewport](const QPoint& pos) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(the previous hint stayed)");
        QHelpEvent event(QEvent::ToolTip, pos, viewport->mapToGlobal(pos));
        QApplication::sendEvent(viewport, &event);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    const QString reason =
        QStringLiteral("Failed: exit status 1: zembrel: 192 kbit/s is not allowed");
    QCOMPARE(hintAt(list()->visualRect(model()->index(0, 0)).center()), reason);
    // The hint has just been confirmed as showing, so tipLabel() finds it. A row's hint must have
    // the same colour as the hints of the controls.
    const QImage image = tipLabel()->grab().toImage();
    QCOMPARE(image.pixelColor(image.width() - 3, image.height() / 2), carrowick::hintColor());
    // An unmarked row shows its whole path; the empty space below, the list's own hint.
    QCOMPARE(hintAt(list()->visualRect(model()->index(1, 0)).center()), QStringLiteral("/m/b.wav"));
    // The point lies below the two rows, where no index answers and the list's own hint takes
    // over.
    QCOMPARE(hintAt(QPoint(100, 150)), QStringLiteral("Right Click to add files"));

    // A screen reader reads the caption as the cell's name, the outcome as its description.
    QAccessibleInterface* view = QAccessible::queryAccessibleInterface(list());
    QVERIFY(view && view->tableInterface());
    // The list itself is named after its page, as a label would name it.
    QCOMPARE(view->text(QAccessible::Name), QStringLiteral("Files to encode"));
    QAccessibleInterface* cell = view->tableInterface()->cellAt(0, 0);
    QVERIFY(cell);
    QCOMPARE(cell->text(QAccessible::Name), QStringLiteral("/m/a.wav"));
    QCOMPARE(cell->text(QAccessible::Description), reason);
}

void TestTMain::wavNamesInAnyCaseAreTakenAndMissingOnesToldOncePerDrop() {
    add({"/m/a.WAV", "/m/b.wav", "/m/c.mp3", "/m/d.Wav", "/m/e.wave"});
    QCOMPARE(captions(), (QStringList{"/m/a.WAV", "/m/b.wav", "/m/d.Wav"}));
    // Files refused for their extension are passed over in silence.
    QVERIFY(m_messages.shown.empty());

    // The files of one drop come one by one; those that do not exist are told
    // of in one box.
    for (const char* path : {"/d/X.WAV", "/d/y.wav", "/d/Z.wAv"}) {
        const std::string p = path;
        // For "/d/X.WAV" the arguments are the whole path, the name "X.WAV" after the three
        // characters "/d/", and the extension "WAV" without its dot.
        m_window->Addtolist(m_window->dropFile1(), p, p.substr(3), p.substr(p.rfind('.') + 1));
    }
    // The box comes only once the event loop turns, after the whole drop has been handed over.
    // That delay is what lets three files share one message.
    QTRY_COMPARE(m_messages.shown.size(), std::size_t(1));
    QCOMPARE(m_messages.shown[0].text,
             QStringLiteral("3 files were not added: they do not exist:\n/d/X.WAV\n/d/y.wav\n"
                            "/d/Z.wAv"));
    QCOMPARE(m_messages.shown[0].kind, carrowick::MessageKind::Information);
    // Gives a second box time to turn up before the count is checked again.
    QTest::qWait(20);
    QCOMPARE(m_messages.shown.size(), std::size_t(1));
}

// The mode is one combo box beside the bitrate; the boxes a mode does not use
// are off, and one that does nothing in a mode says so.
void TestTMain::modeBoxesFollowTheMode() {
    // The sizes compared below are those of the laid-out controls, so the window is shown first.
    m_window->show();
    auto* mode = m_window->findChild<QComboBox*>(QStringLiteral("Modebox"));
    auto* quality = m_window->findChild<QComboBox*>(QStringLiteral("Qualitybox"));
    auto* bitrate = m_window->findChild<QComboBox*>(QStringLiteral("Bitratebox"));
    auto* words = m_window->findChild<QLabel*>(QStringLiteral("Label20"));
    // Named "Mode" (on Linux a screen reader also hears its caption through the buddy).
    QCOMPARE(mode->accessibleName(), QStringLiteral("Mode"));
    QCOMPARE(m_window->findChild<QLabel*>(QStringLiteral("Label18"))->buddy(), mode);
    QStringList items;
    for (int i = 0; i < mode->count(); ++i) items << mode->itemText(i);
    QCOMPARE(items, (QStringList{"Constant bitrate", "Variable bitrate", "Average bitrate"}));
    QCOMPARE(mode->currentIndex(), 0);
    QCOMPARE(quality->count(), 10);
    QCOMPARE(quality->currentText(), QStringLiteral("V2 \u2013 about 190 kbit/s"));
    QCOMPARE(words->text(), QStringLiteral("transparent for most listeners"));
    QVERIFY(bitrate->isEnabled());
    // In constant mode the bitrate counts and the quality does not, so just one of the two boxes
    // can be used. The other modes are checked the same way below.
    QVERIFY(!quality->isEnabled());
    QCOMPARE(box("ATbox")->toolTip(), QString());
    // Every item and every line in plain words fits its box.
    QVERIFY(mode->sizeHint().width() <= mode->width());
    QVERIFY2(quality->sizeHint().width() <= quality->width(),
             qPrintable(
                 QStringLiteral("%1 > %2").arg(quality->sizeHint().width()).arg(quality->width())));
    // Setting the index from code works although the box is disabled, so all ten levels can be
    // checked in the start mode.
    for (int q = 0; q < quality->count(); ++q) {
        quality->setCurrentIndex(q);
        QCOMPARE(words->text(), QString::fromUtf8(carrowick::qualityWords(q)));
        QVERIFY2(words->heightForWidth(words->width()) <= words->height(),
                 qPrintable(words->text()));
    }

    mode->setCurrentIndex(1);
    quality->setCurrentIndex(4);
    QVERIFY(!bitrate->isEnabled());
    QVERIFY(quality->isEnabled());
    QVERIFY(box("ATbox")->toolTip().startsWith(QStringLiteral("Changes nothing")));
    // The note is put after the flag's usual description, so a screen reader still says what the
    // flag does before saying that it changes nothing here.
    QVERIFY(box("ATbox")->accessibleDescription().endsWith(box("ATbox")->toolTip()));
    QVERIFY(!bitrate->accessibleDescription().isEmpty());
    QCOMPARE(m_window->boxOptions().mode, carrowick::BitrateMode::Variable);
    QCOMPARE(m_window->boxOptions().quality, 4);

    mode->setCurrentIndex(2);
    QVERIFY(bitrate->isEnabled());
    QVERIFY(!quality->isEnabled());
    QCOMPARE(bitrate->toolTip(), QStringLiteral("The average bitrate the file is held near"));
    // The note belongs to the variable mode alone and has to go when the mode changes, or it would
    // say something untrue.
    QCOMPARE(box("ATbox")->toolTip(), QString());
    QCOMPARE(m_window->boxOptions().mode, carrowick::BitrateMode::Average);
}

// The power-off box has no caption: the sentence beside it is clicked as a
// box's own caption would be, with the left button, and a greyed box stays.
void TestTMain::powerDownTicksByItsSentence() {
    m_window->show();
    // The sentence sits on the second page, and a click counts for a user only when that page is
    // in front.
    m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    auto* sentence = m_window->findChild<QLabel*>(QStringLiteral("Label15"));
    QCheckBox* powerdown = box("Powerdown");
    QVERIFY(!powerdown->isChecked());
    QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->rect().center());
    QVERIFY(powerdown->isChecked());
    QTest::mouseClick(sentence, Qt::RightButton, {}, sentence->rect().center());
    QVERIFY(powerdown->isChecked());
    // Clicks near the corner to show that the whole label answers, and that a second click unticks
    // the box.
    QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->rect().topLeft() + QPoint(2, 2));
    QVERIFY(!powerdown->isChecked());
    // Disabling the box leaves the label enabled, so the label's click has to look at the state of
    // the box itself.
    powerdown->setEnabled(false);
    QTest::mouseClick(sentence, Qt::LeftButton, {}, sentence->rect().center());
    QVERIFY(!powerdown->isChecked());
}

void TestTMain::pairRuleThroughClicks() {
    m_window->show();
    m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    QCheckBox* normal = box("Normalbox");
    QCheckBox* ccitt = box("CCITTbox");
    // One real click on the indicator proves the boxes are where the pointer expects.
    QStyleOptionButton option;
    // Fills the option with the widget's size and state, from which the style works out where it
    // draws the indicator.
    option.initFrom(normal);
    const QRect indicator =
        normal->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, normal);
    QTest::mouseClick(normal, Qt::LeftButton, {}, indicator.center());
    QVERIFY(normal->isChecked());

    // Ticking one of a pair clears the other, but unticking it brings nothing back: both may be
    // off, never both on.
    ccitt->click();
    QVERIFY(ccitt->isChecked());
    QVERIFY(!normal->isChecked());
    ccitt->click();
    QVERIFY(!ccitt->isChecked());
    QVERIFY(!normal->isChecked());

    box("Musicianbox")->click();
    box("ATbox")->click();
    QVERIFY(box("ATbox")->isChecked());
    QVERIFY(!box("Musicianbox")->isChecked());
    box("Musicianbox")->click();
    QVERIFY(box("Musicianbox")->isChecked());
    QVERIFY(!box("ATbox")->isChecked());
    QVERIFY(!ccitt->isChecked());  // the pairs do not touch each other

    const carrowick::EncoderOptions options = m_window->boxOptions();
    // Musician is the one flag left on by the clicks, so the options must show it and the other
    // three clear.
    QVERIFY(options.musician && !options.at && !options.normal && !options.ccitt);
    QCOMPARE(options.bitrate, std::string("128"));
}

void TestTMain::handlerErrorIsShownAndTheWindowGoesOn() {
    // Declared before the window so that it outlives it, since the window's services refer to it.
    FailingDialogRunner dialogs;
    TMain window(carrowick::windowServices(dialogs, m_batch, m_player, m_errorBox));
    QAction* addAction = window.findChild<QAction*>(QStringLiteral("Add1"));
    addAction->trigger();
    // The error was thrown without a full stop and is shown with one, so the full stop is added on
    // the way to the box. The exception must not leave the handler, or the next lines would not
    // run.
    QCOMPARE(m_errors, QStringList{"Cannot open the dialog."});
    QVERIFY(!window.findChild<QPushButton*>(QStringLiteral("Encode"))->isEnabled());
    dialogs.m_fail = false;
    // The same action once more: a failed opening must not leave the window believing that a
    // dialog is still up.
    addAction->trigger();
    QCOMPARE(window.findChild<QTreeView*>(QStringLiteral("ListView1"))->model()->rowCount(), 1);
    QCOMPARE(m_errors.size(), 1);
}

void TestTMain::boxesShowNamesAsTheyAre_data() {
    QTest::addColumn<int>("box");
    // The number picks the kind of box in the test: 0 goes through ErrorBox, 1 through show() and
    // 2 through ask().
    QTest::newRow("error") << 0;
    QTest::newRow("message") << 1;
    QTest::newRow("question") << 2;
}

// A file may be named like markup ("take <b>.wav"): the real boxes show the
// name as it is, never taken as rich text that would hide part of it.
void TestTMain::boxesShowNamesAsTheyAre() {
    QFETCH(int, box);
    // Holds a tag, a pair of tags and an entity. Taken as rich text, "<b>" would vanish and
    // "&amp;" would shrink to "&", so any such reading changes the text.
    const QString text = QStringLiteral(
        "Cannot open /m/take <b>.wav: not a regular file.\n\n/m/<i>x</i> &amp; more");
    carrowick::BoxQueue boxes;
    carrowick::QtMessageBoxRunner messages(boxes);
    if (box == 0)
        carrowick::ErrorBox(boxes).present(m_window.get(), text);
    else if (box == 1)
        messages.show(m_window.get(), carrowick::MessageKind::Warning, text);
    else
        messages.ask(m_window.get(), text, [](carrowick::Answer) {});
    // Opened, not waited for: it is up now.
    auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    // Null if no box is up or the modal widget is of another type. Checked first because the lines
    // below use the pointer.
    QVERIFY(shown != nullptr);
    // The object name Qt itself gives to the text label inside QMessageBox.
    auto* label = shown->findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    QVERIFY(label != nullptr);
    // Read while the box is open and compared only after it is closed: QCOMPARE returns on
    // failure, which would leave a modal box up for the tests that follow.
    const QString read = QAccessible::queryAccessibleInterface(label)->text(QAccessible::Name);
    shown->done(QMessageBox::No);
    QCOMPARE(read, text);
}

// A row's hint and the save folder's caption, as seen and as read aloud.
void TestTMain::hintsAndCaptionsShowNamesAsTheyAre() {
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    // Reads the hint as a screen reader would, through the tip's accessible name, and not from
    // QToolTip::text(), which would return the text before any markup is interpreted.
    const auto spokenHint = [](QWidget* w, QPoint at) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
            return QStringLiteral("(the previous hint stayed)");
        QHelpEvent event(QEvent::ToolTip, at, w->mapToGlobal(at));
        QApplication::sendEvent(w, &event);
        QWidget* tip = tipLabel();
        return tip ? QAccessible::queryAccessibleInterface(tip)->text(QAccessible::Name)
                   : QString();
    };
    const QString file = QStringLiteral("/m/take <b>.wav");
    add({file});
    QCOMPARE(spokenHint(list()->viewport(), list()->visualRect(model()->index(0, 0)).center()),
             file);

    auto* folder = m_window->findChild<carrowick::PathCaption*>(QStringLiteral("Label3"));
    // 200 letters make the path too long for the caption, so it can only be shown shortened. The
    // spoken name and the hint must still give all of it, markup included.
    const QString deep = QStringLiteral("/m/<i>Recordings</i>/") + QString(200, QLatin1Char('x')) +
                         QStringLiteral("/");
    folder->setPath(deep);
    QCOMPARE(QAccessible::queryAccessibleInterface(folder)->text(QAccessible::Name), deep);
    m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(1);
    QCOMPARE(spokenHint(folder, QPoint(2, 2)), deep);
}

void TestTMain::aboutLinksOpenFixedTexts() {
    UrlCatcher catcher;
    // Handlers are set per scheme for the whole process. With both in place a click reaches the
    // catcher and no mail program or browser starts.
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "handle");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "handle");
    m_window->show();
    m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"))->setCurrentIndex(2);
    const auto click = [this](const char* name) {
        auto* label = m_window->findChild<QLabel*>(QString::fromLatin1(name));
        // Five pixels from the left edge at half height, where the text begins. A click at the
        // centre could miss a short text in a wide label.
        QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(5, label->height() / 2));
    };
    // Two labels that are plain text: clicking them must open nothing, or the comparison below
    // would hold extra links.
    click("Label9");
    click("Label12");
    QVERIFY(catcher.urls.isEmpty());
    click("Email");
    click("Label10");
    click("Label13");
    // Taken back before the comparisons, which return on failure: the catcher is a local object
    // and must not stay registered for the process.
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QCOMPARE(catcher.urls, (QList<QUrl>{QUrl("mailto:carrowick@example.org?subject=Carrowick"),
                                        QUrl("https://carrowick.example.org/"),
                                        QUrl("https://zembrel.example.org/")}));
    auto* email = m_window->findChild<QLabel*>(QStringLiteral("Email"));
    QCOMPARE(email->cursor().shape(), Qt::CrossCursor);
    QCOMPARE(email->toolTip(), QStringLiteral("Click to email"));
    QVERIFY(email->font().underline());
    QVERIFY(m_window->findChild<QLabel*>(QStringLiteral("Label13"))->toolTip().isEmpty());
}

// The links are the only way to the web page and the address: Tab reaches
// each, Space or Enter opens it, and a screen reader finds a link it can press.
void TestTMain::aboutLinksAreReachedByKeysAndScreenReaders() {
    UrlCatcher catcher;
    QDesktopServices::setUrlHandler(QStringLiteral("mailto"), &catcher, "handle");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "handle");
    m_window->show();
    m_window->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(m_window.get()));
    auto* pages = m_window->findChild<QTabWidget*>(QStringLiteral("PageControl1"));
    pages->setCurrentIndex(2);
    // A known starting point, so the first Tab has to land on the first link.
    pages->tabBar()->setFocus();
    // In tab order, each link with a different key, so Space, Return and the keypad's Enter are
    // all tried.
    const QList<std::pair<const char*, Qt::Key>> links = {
        {"Email", Qt::Key_Space}, {"Label10", Qt::Key_Return}, {"Label13", Qt::Key_Enter}};
    for (const auto& [name, key] : links) {
        // The key goes to the widget that has the focus at that moment, so each step starts from
        // the link opened just before.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QWidget* focused = QApplication::focusWidget();
        QVERIFY(focused);
        QCOMPARE(focused->objectName(), QString::fromLatin1(name));
        QTest::keyClick(focused, key);
    }
    for (const auto& link : links) {
        QAccessibleInterface* spoken = QAccessible::queryAccessibleInterface(
            m_window->findChild<QLabel*>(QString::fromLatin1(link.first)));
        QVERIFY(spoken);
        QCOMPARE(spoken->role(), QAccessible::Link);
        QVERIFY(spoken->actionInterface());
        // Presses the link the way assistive software does, with no mouse or key event, so this
        // path needs its own handling in the label.
        spoken->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    }
    // Greyed out, as during a run, a link opens nothing.
    auto* email = m_window->findChild<QLabel*>(QStringLiteral("Email"));
    // The action is called on the interface directly, past the checks Qt makes for mouse and keys,
    // so the label has to refuse by itself.
    email->setEnabled(false);
    QAccessible::queryAccessibleInterface(email)->actionInterface()->doAction(
        QAccessibleActionInterface::pressAction());
    email->setEnabled(true);
    QDesktopServices::unsetUrlHandler(QStringLiteral("mailto"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    const QList<QUrl> once = {QUrl("mailto:carrowick@example.org?subject=Carrowick"),
                              QUrl("https://carrowick.example.org/"),
                              QUrl("https://zembrel.example.org/")};
    // Three links from the keys, the same three from the press actions. A seventh would come from
    // the greyed link.
    QCOMPARE(catcher.urls, once + once);
}

void TestTMain::summaryBoxFitsTheScreen_data() {
    QTest::addColumn<bool>("atNextStart");
    QTest::newRow("at the run's end") << false;
    QTest::newRow("at the start after a power-off") << true;
}

void TestTMain::summaryBoxFitsTheScreen() {
    QFETCH(bool, atNextStart);
    // Twelve failed files with long names: at twice the scale on a screen 800
    // pixels high, ten of them would push the OK button off the screen.
    carrowick::RunSummary summary;
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i) {
        files.push_back("/m/Choir rehearsal, session " + std::to_string(i) + ".wav");
        // results and files are matched by position, so one result is added for each file name.
        summary.results.push_back(
            {carrowick::FileOutcome::Failed, "truncated WAV file (7584044 bytes missing)"});
    }
    MeasuringMessages messages;
    carrowick::RecordingNotifier notifier;
    QStringList errors;
    carrowick::RecordingErrors errorBox(errors);
    carrowick::ReportedRun run;
    run.fileCount = files.size();
    // Queued and encoded lists are the same, so nothing of this run is left over to be put back
    // into the window.
    run.files = run.queued = files;
    run.summary = summary;
    run.ended = true;
    UnshownReport unshown(run);
    // Both branches are made the same base type so that the conditional yields a reference.
    // Copying is not possible, as RunReport is abstract.
    const carrowick::RunReport& report =
        atNextStart ? static_cast<carrowick::RunReport&>(unshown) : carrowick::testRunReport();
    // The same summary goes through both places that tell of a run. Each must end in one box whose
    // text fits.
    if (atNextStart)
        carrowick::tellOfLastRun(
            *m_window, unshown, carrowick::systemFileLooks(), messages, errorBox,
            [](const std::vector<std::string>&, const std::vector<std::string>&) {
                // The callback receives lists of files to restore. This run ended with nothing
                // waiting, so a call to it is a failure.
                QFAIL("nothing to put back");
            });
    else
        carrowick::tellHowItEnded(*m_window, messages, notifier, errorBox, report, summary, files);
    QCOMPARE(messages.shown.size(), 1);
    const QString text = messages.shown.front();
    QVERIFY(messages.fits(m_window.get(), carrowick::MessageKind::Warning, text));
    QVERIFY(text.startsWith(QStringLiteral("12 of 12 files could not be encoded:\n")));
    // Each named file contributes this piece once, so the count is the number of names in the box.
    const qsizetype named = text.count(QStringLiteral(".wav: truncated"));
    const QString full =
        QString::fromStdString(carrowick::summaryText(summary, files, report.note()));
    // On a roomy screen the full text fits and nothing may be shortened. Which branch runs depends
    // on the screen and scale the test is started with.
    if (messages.fits(m_window.get(), carrowick::MessageKind::Warning, full)) {
        QCOMPARE(text, full);
    } else {
        // As many names as fit, then how many more the report holds.
        QVERIFY(named < 10);
        // Named and unnamed files must add up to 12: with 7 names the line reads "and 5 more".
        QVERIFY(text.contains(QStringLiteral("\nand %1 more\n").arg(12 - named)));
        // Builds the text with one name more and expects it not to fit, which proves that the box
        // holds as many names as it can and not just few enough.
        const QString oneMore = QString::fromStdString(carrowick::summaryText(
            summary, files, report.note(), static_cast<std::size_t>(named) + 1));
        QVERIFY(!messages.fits(m_window.get(), carrowick::MessageKind::Warning, oneMore));
    }
    QVERIFY(errors.isEmpty());
}

// Supplies main() with a QApplication, as widgets need. The moc output is included after it
// because classes with Q_OBJECT are defined in this source file, and that output needs their full
// definitions.
QTEST_MAIN(TestTMain)
#include "test_tmain.moc"
