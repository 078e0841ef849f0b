#include "app/errorbox.h"

#include <QMessageBox>
#include <exception>

namespace carrowick {

namespace {
std::function<void(const QString&)>& recorder() {
    static std::function<void(const QString&)> r;
    return r;
}
}  // namespace

void ErrorBox::show(QWidget* parent, const QString& message) {
    const QString text = textFor(message);
    if (recorder()) {
        recorder()(text);
        return;
    }
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Carrowick"), text, QMessageBox::Ok,
                    parent);
    box.exec();
}

void ErrorBox::setRecorder(std::function<void(const QString&)> r) { recorder() = std::move(r); }

void guarded(QWidget* parent, const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& e) {
        ErrorBox::show(parent, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        ErrorBox::show(parent, QStringLiteral("An unexpected error occurred"));
    }
}

}  // namespace carrowick
