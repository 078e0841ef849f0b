// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/errorbox.h"

#include <QMessageBox>
#include <exception>

namespace carrowick {

void ErrorBox::present(QWidget* parent, const QString& text) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Carrowick"), text, QMessageBox::Ok,
                    parent);
    // A name in the text may look like markup: it is shown as it is.
    box.setTextFormat(Qt::PlainText);
    box.exec();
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
