// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/boxes/poweroffwaitbox.h"

#include <QPushButton>
#include <utility>

namespace carrowick {

namespace {
constexpr int kLookMs = 1000;
}  // namespace

// The timer starts here, not when the box is shown, and the first look comes one interval later,
// so a box made when no run is going still stays up for about a second.
PowerOffWaitBox::PowerOffWaitBox(const QString& summary, std::function<bool()> othersGoing,
                                 QWidget* parent)
    : QMessageBox(QMessageBox::Information, QStringLiteral("Carrowick"),
                  summary + QStringLiteral("\n\n") + QString::fromLatin1(kWaiting),
                  QMessageBox::Cancel, parent),
      m_othersGoing(std::move(othersGoing)) {
    setDefaultButton(QMessageBox::Cancel);
    setEscapeButton(QMessageBox::Cancel);
    m_timer.setInterval(kLookMs);
    connect(&m_timer, &QTimer::timeout, this, &PowerOffWaitBox::look);
    m_timer.start();
    // However it ends, it counts no more.
    connect(this, &QDialog::finished, &m_timer, &QTimer::stop);
}

PowerOffWaitBox::~PowerOffWaitBox() = default;

// Cancel and dismiss() both end in reject(), so the dialog's result cannot tell them apart; the
// flags do.
WaitEnd PowerOffWaitBox::end() const {
    if (m_dismissed) return WaitEnd::Dismissed;
    return m_othersEnded ? WaitEnd::OthersEnded : WaitEnd::Cancel;
}

void PowerOffWaitBox::dismiss() {
    m_timer.stop();
    // Set before reject(), which emits finished() before it returns: a slot that calls end() from
    // there must already read Dismissed, not Cancel.
    m_dismissed = true;
    reject();
}

void PowerOffWaitBox::look() {
    if (m_othersGoing()) return;
    m_timer.stop();
    // Set before accept() for the same reason.
    m_othersEnded = true;
    accept();
}

}  // namespace carrowick
