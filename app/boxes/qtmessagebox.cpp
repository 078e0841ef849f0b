// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/qtmessagebox.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QStyle>
#include <QVariant>
#include <utility>

#include "app/boxes/boxqueue.h"
#include "app/boxes/countdownbox.h"
#include "app/boxes/poweroffwaitbox.h"
#include "app/widgets/displaytext.h"

namespace carrowick {

namespace {

const QString kCaption = QStringLiteral("Carrowick");

QMessageBox::Icon iconOf(MessageKind kind) {
    return kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information;
}

// The texts name files, and a name may look like markup ("take <b>.wav"):
// taken as rich text, part of it would vanish and the lines run together.
void showAsWritten(QMessageBox& box) {
    box.setTextFormat(Qt::PlainText);
    box.setText(withPathsWhole(box.text()));
}

}  // namespace

QtMessageBoxRunner::QtMessageBoxRunner(BoxQueue& boxes) : m_boxes(boxes) {}

void QtMessageBoxRunner::show(QWidget* parent, MessageKind kind, const QString& text,
                              std::function<void()> closed) {
    show(parent, kind, text, {}, std::move(closed));
}

void QtMessageBoxRunner::show(QWidget* parent, MessageKind kind, const QString& text,
                              std::vector<Action> actions, std::function<void()> closed) {
    // Which button was an action is looked up as the box ends, by this property.
    static const char* const kActionIndex = "carrowickAction";
    BoxQueue::Box box;
    QStringList captions;
    for (const Action& action : actions) captions << action.text;
    box.make = [kind, text, captions](QWidget* owner) {
        auto* message = new QMessageBox(iconOf(kind), kCaption, text, QMessageBox::Ok, owner);
        showAsWritten(*message);
        for (int i = 0; i < captions.size(); ++i)
            message->addButton(captions[i], QMessageBox::ActionRole)->setProperty(kActionIndex, i);
        message->setDefaultButton(QMessageBox::Ok);
        // With more buttons than OK the box would find no escape button, and
        // Escape and the title bar's close would do nothing.
        message->setEscapeButton(QMessageBox::Ok);
        return message;
    };
    box.dismissed = [closed] {
        if (closed) closed();
    };
    box.ended = [closed = std::move(closed), actions = std::move(actions)](QDialog& dialog) {
        const QAbstractButton* pressed = static_cast<QMessageBox&>(dialog).clickedButton();
        const QVariant index = pressed ? pressed->property(kActionIndex) : QVariant();
        if (index.isValid() && index.toInt() >= 0 &&
            static_cast<std::size_t>(index.toInt()) < actions.size()) {
            actions[static_cast<std::size_t>(index.toInt())].act();
        }
        if (closed) closed();
    };
    m_boxes.open(parent, std::move(box));
}

bool QtMessageBoxRunner::fits(QWidget* parent, MessageKind kind, const QString& text) {
    const QScreen* screen = parent != nullptr ? parent->screen() : QGuiApplication::primaryScreen();
    if (screen == nullptr) return true;
    // The box takes its size when it is shown: shown where nobody sees it.
    QMessageBox box(iconOf(kind), kCaption, text, QMessageBox::Ok, parent);
    showAsWritten(box);
    box.setAttribute(Qt::WA_DontShowOnScreen);
    box.show();
    const int height = box.height();
    box.hide();
    // The title bar comes on top; the window manager draws it, so its height
    // is the style's word for it.
    const int titleBar = box.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &box);
    return height + titleBar <= screen->availableGeometry().height();
}

void QtMessageBoxRunner::ask(QWidget* parent, const QString& question,
                             std::function<void(Answer)> answered) {
    BoxQueue::Box box;
    box.make = [question](QWidget* owner) {
        auto* message = new QMessageBox(QMessageBox::Question, kCaption, question,
                                        QMessageBox::Yes | QMessageBox::No, owner);
        showAsWritten(*message);
        message->setDefaultButton(QMessageBox::No);
        return message;
    };
    // No, Esc and closing the box are all No.
    box.ended = [answered](QDialog& ended) {
        const auto& message = static_cast<QMessageBox&>(ended);
        const bool yes = message.clickedButton() == message.button(QMessageBox::Yes);
        answered(yes ? Answer::Yes : Answer::No);
    };
    box.dismissed = [answered] { answered(Answer::Dismissed); };
    m_boxes.open(parent, std::move(box));
}

void QtMessageBoxRunner::countdown(QWidget* parent, const QString& text, int seconds,
                                   std::function<void(CountdownEnd)> ended) {
    BoxQueue::Box box;
    box.make = [text, seconds](QWidget* owner) { return new CountdownBox(text, seconds, owner); };
    box.ended = [ended](QDialog& done) { ended(static_cast<CountdownBox&>(done).end()); };
    box.dismissed = [ended] { ended(CountdownEnd::Dismissed); };
    m_boxes.open(parent, std::move(box));
}

void QtMessageBoxRunner::waitForOtherRuns(QWidget* parent, const QString& text,
                                          std::function<bool()> othersGoing,
                                          std::function<void(WaitEnd)> ended) {
    BoxQueue::Box box;
    box.make = [text, othersGoing = std::move(othersGoing)](QWidget* owner) {
        return new PowerOffWaitBox(text, othersGoing, owner);
    };
    box.ended = [ended](QDialog& done) { ended(static_cast<PowerOffWaitBox&>(done).end()); };
    box.dismissed = [ended] { ended(WaitEnd::Dismissed); };
    m_boxes.open(parent, std::move(box));
}

void QtMessageBoxRunner::dismiss() { m_boxes.dismiss(); }

}  // namespace carrowick
