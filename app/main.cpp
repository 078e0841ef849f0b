#include <QApplication>
#include <clocale>
#include <exception>

#include "app/Unit1.h"
#include "app/errorbox.h"
#include "filelist/audioplayer.h"
#include "platform/posix/logindshutdown.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtchildwaiter.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Only the application name: a display name would be appended to the caption.
    QApplication::setApplicationName(QStringLiteral("Carrowick"));
    // The list sorts with strcoll; Qt already takes the locale from the
    // environment on Unix, this keeps collation right wherever it does not.
    std::setlocale(LC_COLLATE, "");
    try {
        // The real services: the encoder started without a shell, the window
        // painting while it waits, and the desktop's power-off request.
        carrowick::QtChildWaiter waiter;
        carrowick::LogindShutdown shutdown;
        carrowick::PosixBatchPlatform batch(waiter, shutdown);
        carrowick::AudioPlayer player;
        carrowick::TMainServices services;
        services.batch = &batch;
        services.player = &player;
        carrowick::TMain window(services);
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        carrowick::ErrorBox::show(nullptr, QString::fromLocal8Bit(e.what()));
    } catch (...) {
        carrowick::ErrorBox::show(nullptr, QStringLiteral("An unexpected error occurred"));
    }
    return 0;
}
