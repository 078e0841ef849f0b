// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QMessageBox>
#include <QString>
#include <QTimer>

#include "app/boxes/boxends.h"

class QKeyEvent;
class QPushButton;

namespace carrowick {

// The box before the power-off: how the run went, the seconds left, "Power off
// now" and "Cancel" (the default, and what Esc and closing the box mean). It
// counts down once a second and ends as "Power off now" at zero. A letter
// typed without Alt does nothing here: the box comes up unasked, while someone
// may be typing, and a plain "p" must not power the computer off.
class CountdownBox final : public QMessageBox {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CountdownBox)
public:
    CountdownBox(const QString& summary, int seconds, QWidget* parent = nullptr);
    ~CountdownBox() override;

    // How the box ended, once it has.
    CountdownEnd end() const;
    // Ends the box with no power-off and nothing to tell: the program is ending.
    void dismiss();
    int secondsLeft() const { return m_left; }
    QPushButton* powerOffButton() const { return m_powerOff; }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void tick();
    void showLeft();

    QString m_summary;
    int m_left;
    bool m_timeUp = false;
    bool m_dismissed = false;
    QTimer m_timer;
    QPushButton* m_powerOff = nullptr;
};

}  // namespace carrowick
