// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/countdownbox.h"

#include <QKeyEvent>
#include <QPushButton>

namespace carrowick {

CountdownBox::CountdownBox(const QString& summary, int seconds, QWidget* parent)
    : QMessageBox(QMessageBox::Warning, QStringLiteral("Carrowick"), QString(),
                  QMessageBox::NoButton, parent),
      m_summary(summary),
      m_left(seconds) {
    m_powerOff = addButton(QStringLiteral("&Power off now"), QMessageBox::AcceptRole);
    QPushButton* cancel = addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    setDefaultButton(cancel);
    setEscapeButton(cancel);
    showLeft();
    m_timer.setInterval(1000);
    connect(&m_timer, &QTimer::timeout, this, &CountdownBox::tick);
    m_timer.start();
    // However it ends, it counts no more.
    connect(this, &QDialog::finished, &m_timer, &QTimer::stop);
}

CountdownBox::~CountdownBox() = default;

CountdownEnd CountdownBox::end() const {
    if (m_dismissed) return CountdownEnd::Dismissed;
    if (m_timeUp || clickedButton() == static_cast<QAbstractButton*>(m_powerOff))
        return CountdownEnd::PowerOff;
    return CountdownEnd::Cancel;
}

void CountdownBox::dismiss() {
    m_timer.stop();
    m_dismissed = true;
    reject();
}

// QMessageBox presses the button whose mnemonic is typed, also without Alt;
// Alt+P still reaches "Power off now" as its shortcut, and Esc, Enter and
// Ctrl+C keep their meaning.
void CountdownBox::keyPressEvent(QKeyEvent* event) {
    const bool plain =
        !(event->modifiers() & (Qt::AltModifier | Qt::ControlModifier | Qt::MetaModifier));
    if (plain && !event->text().isEmpty() && event->text().at(0).isPrint()) {
        event->accept();
        return;
    }
    QMessageBox::keyPressEvent(event);
}

void CountdownBox::tick() {
    if (--m_left > 0) {
        showLeft();
        return;
    }
    m_timer.stop();
    m_timeUp = true;
    accept();
}

void CountdownBox::showLeft() {
    const QString left =
        m_left == 1 ? QStringLiteral("1 second") : QStringLiteral("%1 seconds").arg(m_left);
    setText(m_summary + QStringLiteral("\n\nThe computer will power off in %1.").arg(left));
}

}  // namespace carrowick
