// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/qtmessagebox.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>
#include <QStyle>

#include "app/boxes/countdownbox.h"
#include "app/boxes/poweroffwaitbox.h"

namespace carrowick {

namespace {

const QString kCaption = QStringLiteral("Carrowick");

QMessageBox::Icon iconOf(MessageKind kind) {
    return kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information;
}

// The texts name files, and a name may look like markup ("take <b>.wav"):
// taken as rich text, part of it would vanish and the lines run together.
void showAsWritten(QMessageBox& box) { box.setTextFormat(Qt::PlainText); }

}  // namespace

void QtMessageBoxRunner::show(QWidget* parent, MessageKind kind, const QString& text) {
    QMessageBox box(iconOf(kind), kCaption, text, QMessageBox::Ok, parent);
    showAsWritten(box);
    box.exec();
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

Answer QtMessageBoxRunner::ask(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, kCaption, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    showAsWritten(box);
    box.setDefaultButton(QMessageBox::No);
    m_question = &box;
    m_questionDismissed = false;
    const bool yes = box.exec() == QMessageBox::Yes;
    m_question = nullptr;
    if (m_questionDismissed) return Answer::Dismissed;
    return yes ? Answer::Yes : Answer::No;
}

void QtMessageBoxRunner::dismiss() {
    if (m_question) {
        m_questionDismissed = true;
        m_question->done(QMessageBox::No);
    }
    if (m_countdown) m_countdown->dismiss();
    if (m_wait) m_wait->dismiss();
}

CountdownEnd QtMessageBoxRunner::countdown(QWidget* parent, const QString& text, int seconds) {
    CountdownBox box(text, seconds, parent);
    m_countdown = &box;
    box.exec();
    m_countdown = nullptr;
    return box.end();
}

WaitEnd QtMessageBoxRunner::waitForOtherRuns(QWidget* parent, const QString& text,
                                             const std::function<bool()>& othersGoing) {
    PowerOffWaitBox box(text, othersGoing, parent);
    m_wait = &box;
    box.exec();
    m_wait = nullptr;
    return box.end();
}

}  // namespace carrowick
