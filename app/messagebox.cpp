/*
 * Shows messages and yes-or-no questions in modal Qt boxes that live on the stack, so each call
 * returns once its box is closed. While ask() waits in its box's event loop, m_question lets
 * dismiss() reach that box.
 */
#include "app/messagebox.h"

#include <QMessageBox>

namespace carrowick {

namespace {

const QString kCaption = QStringLiteral("Carrowick");

}  // namespace

void QtMessageBoxRunner::show(QWidget* parent, MessageKind kind, const QString& text) {
    QMessageBox box(kind == MessageKind::Warning ? QMessageBox::Warning : QMessageBox::Information,
                    kCaption, text, QMessageBox::Ok, parent);
    box.exec();
}

bool QtMessageBoxRunner::ask(QWidget* parent, const QString& question) {
    QMessageBox box(QMessageBox::Question, kCaption, question, QMessageBox::Yes | QMessageBox::No,
                    parent);
    box.setDefaultButton(QMessageBox::No);
    m_question = &box;
    const bool yes = box.exec() == QMessageBox::Yes;
    // Cleared before the box is destroyed on return.
    m_question = nullptr;
    return yes;
}

void QtMessageBoxRunner::dismiss() {
    // Ends the exec() in ask() with No, so ask() returns false; with no question open, nothing
    // happens.
    if (m_question) m_question->done(QMessageBox::No);
}

}  // namespace carrowick
