// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/errorbox.h"

#include <QMessageBox>
#include <exception>

#include "app/boxes/boxqueue.h"
#include "app/widgets/displaytext.h"

namespace carrowick {

void ErrorBox::present(QWidget* parent, const QString& text) {
    BoxQueue::Box box;
    box.make = [text](QWidget* owner) {
        auto* message = new QMessageBox(QMessageBox::Critical, QStringLiteral("Carrowick"), text,
                                        QMessageBox::Ok, owner);
        // A name in the text may look like markup: it is shown as it is.
        message->setTextFormat(Qt::PlainText);
        message->setText(withPathsWhole(message->text()));
        return message;
    };
    m_boxes.open(parent, std::move(box));
}

void guarded(QWidget* parent, ErrorPresenter& errors, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        errors.present(parent, ErrorBox::textFor(QString::fromUtf8(e.what())));
    } catch (...) {
        errors.present(parent, ErrorBox::textFor(QStringLiteral("An unexpected error occurred")));
    }
}

}  // namespace carrowick
