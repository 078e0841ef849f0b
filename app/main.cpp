#include <QApplication>
#include <clocale>
#include <exception>

#include "app/Unit1.h"
#include "app/errorbox.h"
#include "app/filedialog.h"
#include "filelist/audioplayer.h"
#include "platform/posix/logindshutdown.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtchildwaiter.h"
#include "platform/posix/regfilestore.h"

// The one place that chooses the services of the platform the program runs on.
int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // Only the application name: a display name would be appended to the caption.
    QApplication::setApplicationName(QStringLiteral("Carrowick"));
    // The list sorts with strcoll; Qt already takes the locale from the
    // environment on Unix, this keeps collation right wherever it does not.
    std::setlocale(LC_COLLATE, "");
    carrowick::ErrorBox errorBox;
    try {
        // The real services: the encoder started without a shell, the window
        // painting while it waits, and the desktop's power-off request.
        carrowick::QtFileDialogRunner dialogs;
        carrowick::QtChildWaiter waiter;
        carrowick::LogindShutdown shutdown;
        carrowick::PosixBatchPlatform batch(waiter, shutdown);
        carrowick::AudioPlayer player;
        carrowick::TMain window(carrowick::TMainServices{dialogs, carrowick::makeSettingsStore,
                                                         carrowick::startFolder, batch, player,
                                                         errorBox});
        window.show();
        QApplication::exec();
    } catch (const std::exception& e) {
        errorBox.present(nullptr, carrowick::ErrorBox::textFor(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        errorBox.present(
            nullptr, carrowick::ErrorBox::textFor(QStringLiteral("An unexpected error occurred")));
    }
    return 0;
}
