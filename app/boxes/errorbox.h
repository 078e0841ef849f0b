// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace carrowick {

class BoxQueue;

// Where an error the user meets is shown. The program shows it in the error
// box; tests record it. Nothing waits for the box: present() opens it and
// returns.
class ErrorPresenter {
public:
    virtual ~ErrorPresenter() = default;
    // `text` is the whole text of the box, closing full stop included.
    virtual void present(QWidget* parent, const QString& text) = 0;
};

// The one place that shows an error to the user: a window-modal box captioned
// "Carrowick" with a stop icon and OK, whose text is the message and a full
// stop. It takes its turn in `boxes` with the window's other boxes.
class ErrorBox final : public ErrorPresenter {
public:
    explicit ErrorBox(BoxQueue& boxes) : m_boxes(boxes) {}
    static QString textFor(const QString& message) { return message + QLatin1Char('.'); }
    void present(QWidget* parent, const QString& text) override;

private:
    BoxQueue& m_boxes;
};

// Runs a handler inside the guard: an error that reaches it is shown through
// `errors` and the program goes on. No exception crosses Qt's event loop.
void guarded(QWidget* parent, ErrorPresenter& errors, const std::function<void()>& handler);

}  // namespace carrowick
