// SPDX-License-Identifier: GPL-3.0-or-later
// The program's boxes as the window opens them: each opens and returns at
// once, answers through its callback, and waits its turn behind the box up.
#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBoundaryFinder>
#include <QWidget>
#include <memory>
#include <optional>

#include "app/boxes/boxqueue.h"
#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/boxes/qtmessagebox.h"
#include "app/widgets/displaytext.h"

using carrowick::Answer;
using carrowick::CountdownEnd;
using carrowick::MessageKind;
using carrowick::WaitEnd;

class TestBoxesGui : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void boxesComeOneAtATimeInTheOrderAsked();
    void aQuestionAnswersAsItWasEnded_data();
    void aQuestionAnswersAsItWasEnded();
    void theCountdownAndTheWaitAnswerThroughTheirCallbacks();
    void closingTheCountdownOrTheWaitIsItsCancel_data();
    void closingTheCountdownOrTheWaitIsItsCancel();
    void dismissEndsTheBoxUpAndThoseWaiting();
    void aBoxGoneWithItsWindowLetsTheNextOneOpen();
    void theFileDialogTakesItsTurnAndAnswers();
    void aDrivePathIsNotBrokenAfterItsColon();

private:
    // The box up now, if it is a message box.
    static QMessageBox* up() {
        return qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    }

    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<carrowick::BoxQueue> m_queue;
    std::unique_ptr<carrowick::QtMessageBoxRunner> m_boxes;
};

void TestBoxesGui::init() {
    m_window = std::make_unique<QWidget>();
    m_window->show();
    m_queue = std::make_unique<carrowick::BoxQueue>();
    m_boxes = std::make_unique<carrowick::QtMessageBoxRunner>(*m_queue);
}

void TestBoxesGui::cleanup() {
    m_boxes.reset();
    m_queue.reset();
    m_window.reset();
}

// The error box, a question and a box that tells, asked for in a row: each
// call returns at once, the first box is up alone, and each of the others
// opens once the one before it has closed.
void TestBoxesGui::boxesComeOneAtATimeInTheOrderAsked() {
    QStringList heard;
    carrowick::ErrorBox(*m_queue).present(m_window.get(), QStringLiteral("First."));
    m_boxes->ask(m_window.get(), QStringLiteral("Second?"), [&](Answer answer) {
        heard << (answer == Answer::Yes ? QStringLiteral("yes") : QStringLiteral("not yes"));
    });
    m_boxes->show(m_window.get(), MessageKind::Information, QStringLiteral("Third"),
                  [&] { heard << QStringLiteral("closed"); });
    QVERIFY(up() != nullptr);
    QCOMPARE(up()->text(), QStringLiteral("First."));
    QCOMPARE(up()->icon(), QMessageBox::Critical);
    QCOMPARE(m_window->findChildren<QMessageBox*>().size(), 1);
    up()->button(QMessageBox::Ok)->click();
    QVERIFY(up() != nullptr);
    QCOMPARE(up()->text(), QStringLiteral("Second?"));
    QVERIFY(heard.isEmpty());
    up()->button(QMessageBox::Yes)->click();
    QCOMPARE(heard, QStringList{"yes"});
    QVERIFY(up() != nullptr);
    QCOMPARE(up()->text(), QStringLiteral("Third"));
    up()->button(QMessageBox::Ok)->click();
    QCOMPARE(heard, (QStringList{"yes", "closed"}));
    QVERIFY(!m_queue->busy());
    // Each box goes once it has closed.
    QTRY_COMPARE(m_window->findChildren<QMessageBox*>().size(), 0);
}

void TestBoxesGui::aQuestionAnswersAsItWasEnded_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("answer");
    QTest::newRow("Yes") << "Yes" << int(Answer::Yes);
    QTest::newRow("No") << "No" << int(Answer::No);
    QTest::newRow("Esc") << "Esc" << int(Answer::No);
    QTest::newRow("Enter, No the default") << "Enter" << int(Answer::No);
    QTest::newRow("closed") << "closed" << int(Answer::No);
}

void TestBoxesGui::aQuestionAnswersAsItWasEnded() {
    QFETCH(QString, how);
    QFETCH(int, answer);
    int heard = -1;
    int calls = 0;
    m_boxes->ask(m_window.get(), QStringLiteral("Go on?"), [&](Answer a) {
        heard = int(a);
        ++calls;
    });
    QMessageBox* box = up();
    QVERIFY(box != nullptr);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    if (how == "Yes" || how == "No")
        box->button(how == "Yes" ? QMessageBox::Yes : QMessageBox::No)->click();
    else if (how == "Esc")
        QTest::keyClick(box, Qt::Key_Escape);
    else if (how == "Enter")
        QTest::keyClick(box, Qt::Key_Return);
    else
        box->close();
    QTRY_COMPARE(calls, 1);
    QCOMPARE(heard, answer);
    QVERIFY(!m_queue->busy());
}

// The runner's countdown ends by itself at zero as "Power off now"; its wait
// ends by itself once no other run is going.
void TestBoxesGui::theCountdownAndTheWaitAnswerThroughTheirCallbacks() {
    bool going = true;
    std::vector<int> ends;
    m_boxes->waitForOtherRuns(
        m_window.get(), QStringLiteral("x"), [&going] { return going; },
        [&](WaitEnd end) { ends.push_back(int(end)); });
    m_boxes->countdown(m_window.get(), QStringLiteral("x"), 1,
                       [&](CountdownEnd end) { ends.push_back(int(end)); });
    QVERIFY(up() != nullptr);
    QVERIFY(up()->text().endsWith(QStringLiteral("Cancel keeps the computer on.")));
    going = false;
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), std::size_t{1}, 3000);
    QCOMPARE(ends[0], int(WaitEnd::OthersEnded));
    QVERIFY(up() != nullptr);
    QCOMPARE(up()->text(), QStringLiteral("x\n\nThe computer will power off in 1 second."));
    QTRY_COMPARE_WITH_TIMEOUT(ends.size(), std::size_t{2}, 3000);
    QCOMPARE(ends[1], int(CountdownEnd::PowerOff));
}

void TestBoxesGui::closingTheCountdownOrTheWaitIsItsCancel_data() {
    QTest::addColumn<bool>("countdown");
    QTest::newRow("countdown") << true;
    QTest::newRow("wait") << false;
}

// Closing the box (its title bar's button, Alt+F4) ends it as its Cancel
// does: the computer stays on.
void TestBoxesGui::closingTheCountdownOrTheWaitIsItsCancel() {
    QFETCH(bool, countdown);
    std::vector<int> ends;
    if (countdown)
        m_boxes->countdown(m_window.get(), QStringLiteral("x"), 60,
                           [&](CountdownEnd end) { ends.push_back(int(end)); });
    else
        m_boxes->waitForOtherRuns(
            m_window.get(), QStringLiteral("x"), [] { return true; },
            [&](WaitEnd end) { ends.push_back(int(end)); });
    QVERIFY(up() != nullptr);
    QVERIFY(up()->close());
    QCOMPARE(ends, std::vector<int>{countdown ? int(CountdownEnd::Cancel) : int(WaitEnd::Cancel)});
    QVERIFY(!m_queue->busy());
}

// The program is ending: the box up and those waiting end through their
// callbacks, unanswered, and so does one asked for later, at once.
void TestBoxesGui::dismissEndsTheBoxUpAndThoseWaiting() {
    QStringList heard;
    m_boxes->ask(m_window.get(), QStringLiteral("Go on?"), [&](Answer a) {
        heard << (a == Answer::Dismissed ? QStringLiteral("question dismissed") : QString());
    });
    m_boxes->countdown(m_window.get(), QStringLiteral("x"), 60, [&](CountdownEnd end) {
        heard << (end == CountdownEnd::Dismissed ? QStringLiteral("countdown dismissed")
                                                 : QString());
    });
    m_boxes->show(m_window.get(), MessageKind::Warning, QStringLiteral("x"),
                  [&] { heard << QStringLiteral("closed"); });
    QVERIFY(up() != nullptr);
    m_boxes->dismiss();
    QCOMPARE(heard, (QStringList{"question dismissed", "countdown dismissed", "closed"}));
    QVERIFY(!m_queue->busy());
    QTRY_COMPARE(QApplication::activeModalWidget(), nullptr);
    m_boxes->waitForOtherRuns(
        m_window.get(), QStringLiteral("x"), [] { return true; },
        [&](WaitEnd end) {
            heard << (end == WaitEnd::Dismissed ? QStringLiteral("wait dismissed") : QString());
        });
    QCOMPARE(heard.last(), QStringLiteral("wait dismissed"));
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// A window that goes takes its box along, unanswered, and the boxes that
// waited for it: the next box of another window opens.
void TestBoxesGui::aBoxGoneWithItsWindowLetsTheNextOneOpen() {
    auto other = std::make_unique<QWidget>();
    other->show();
    int calls = 0;
    m_boxes->ask(m_window.get(), QStringLiteral("Gone?"), [&](Answer) { ++calls; });
    m_boxes->show(m_window.get(), MessageKind::Information, QStringLiteral("Gone too"),
                  [&] { ++calls; });
    m_boxes->show(other.get(), MessageKind::Information, QStringLiteral("Stays"), [&] { ++calls; });
    QCOMPARE(up()->text(), QStringLiteral("Gone?"));
    m_window.reset();
    QTRY_VERIFY(up() != nullptr);
    QCOMPARE(up()->text(), QStringLiteral("Stays"));
    QCOMPARE(calls, 0);
    up()->button(QMessageBox::Ok)->click();
    QCOMPARE(calls, 1);
}

// The folder dialog waits behind the box up, and answers the folder it was
// opened on when accepted, nothing when cancelled or ended with the program.
void TestBoxesGui::theFileDialogTakesItsTurnAndAnswers() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    carrowick::QtFileDialogRunner dialogs(*m_queue);
    carrowick::FileDialogOptions options;
    options.kind = carrowick::FileDialogKind::Folder;
    options.initialDir = dir.path();
    std::vector<carrowick::DialogAnswer> heard;
    const auto hear = [&](carrowick::DialogAnswer answer) { heard.push_back(std::move(answer)); };
    m_boxes->show(m_window.get(), MessageKind::Information, QStringLiteral("First"));
    dialogs.open(options, m_window.get(), hear);
    QCOMPARE(up()->text(), QStringLiteral("First"));
    up()->button(QMessageBox::Ok)->click();
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    static_cast<QDialog*>(dialog)->accept();  // as its Choose button does
    QCOMPARE(heard.size(), std::size_t{1});
    QVERIFY(heard[0].has_value());
    QCOMPARE(*heard[0], std::vector<std::string>{QFile::encodeName(dir.path()).toStdString()});

    dialogs.open(options, m_window.get(), hear);
    dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog != nullptr);
    dialog->reject();
    dialogs.open(options, m_window.get(), hear);
    m_queue->dismiss();
    QCOMPARE(heard.size(), std::size_t{3});
    QVERIFY(!heard[1].has_value());
    QVERIFY(!heard[2].has_value());
}

// "The full report is in C:\\Users\\...": a box that wraps its lines may break
// after a colon, and did after "C:"; now no line can break inside the drive
// path, and the text reads the same.
void TestBoxesGui::aDrivePathIsNotBrokenAfterItsColon() {
    const QString plain = QStringLiteral(
        "The full report is in C:\\Users\\ann\\AppData\\Local\\Carrowick\\runs\\r.log. "
        "Time: 10:30, file D:\\x.wav");
    const QString shown = carrowick::withPathsWhole(plain);
    QCOMPARE(QString(shown).remove(QChar(0x2060)), plain);
    QTextBoundaryFinder breaks(QTextBoundaryFinder::Line, shown);
    for (const QString& drive : {QStringLiteral("C:"), QStringLiteral("D:")}) {
        breaks.setPosition(shown.indexOf(drive) + 2);
        QVERIFY2(!breaks.isAtBoundary(), qPrintable(drive));
        // The next place a line may break is past the path's end.
        breaks.setPosition(shown.indexOf(drive));
        breaks.toNextBoundary();
        QVERIFY2(breaks.position() > shown.indexOf(drive) + 6, qPrintable(drive));
    }
    // A colon that is no drive's is left alone.
    QVERIFY(shown.contains(QStringLiteral("Time: 10:30")));
    // Before, the line could break right after "C:".
    QTextBoundaryFinder before(QTextBoundaryFinder::Line, plain);
    before.setPosition(plain.indexOf(QStringLiteral("C:")) + 2);
    QVERIFY(before.isAtBoundary());
}

QTEST_MAIN(TestBoxesGui)
#include "test_boxes_gui.moc"
