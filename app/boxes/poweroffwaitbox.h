// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <functional>

#include "app/boxes/boxends.h"

namespace carrowick {

// The box before the countdown while another copy's run goes on: how the run
// went, that the power-off waits for the other run to end, and "Cancel" (also
// Esc and closing the box), which powers nothing off. It asks `othersGoing`
// once a second and ends by itself once no other run is going.
class PowerOffWaitBox final : public QMessageBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PowerOffWaitBox)
public:
    static constexpr const char* kWaiting =
        "Waiting for another Carrowick run to end before powering off. Cancel keeps the "
        "computer on.";

    PowerOffWaitBox(const QString& summary, std::function<bool()> othersGoing,
                    QWidget* parent = nullptr);
    ~PowerOffWaitBox() override;

    // How the box ended, once it has.
    WaitEnd end() const;
    // Ends the box with no power-off and nothing to tell: the program is ending.
    void dismiss();

private:
    void look();

    std::function<bool()> m_othersGoing;
    bool m_othersEnded = false;
    bool m_dismissed = false;
    QTimer m_timer;
};

}  // namespace carrowick
