#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace carrowick {

// The one place that shows an error to the user: a modal box captioned
// "Carrowick" with a stop icon and OK, whose text is the message and a full stop.
class ErrorBox final {
public:
    static QString textFor(const QString& message) { return message + QLatin1Char('.'); }
    static void show(QWidget* parent, const QString& message);

    // Tests see the box's text here instead of a modal box; empty restores the box.
    static void setRecorder(std::function<void(const QString& text)> recorder);
};

// Runs a handler inside the guard: an error that reaches it is shown in the
// error box and the program goes on. No exception crosses Qt's event loop.
void guarded(QWidget* parent, const std::function<void()>& handler);

}  // namespace carrowick
