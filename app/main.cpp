#include <QApplication>
#include <QIcon>
#include <clocale>
#include <cstdio>
#include <exception>

#include "app/Unit1.h"
#include "app/cliargs.h"
#include "app/desktopnotifier.h"
#include "app/errorbox.h"
#include "app/filedialog.h"
#include "app/messagebox.h"
#include "base/version.h"
#include "filelist/audioplayer.h"
#include "platform/posix/logindshutdown.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/qtchildwaiter.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "platform/posix/termsignal.h"

// The one place that chooses the services of the platform the program runs on.
int main(int argc, char** argv) {
    // Read before the toolkit starts, so --help and --version need no display.
    const carrowick::CommandLine commandLine = carrowick::parseCommandLine(
        std::vector<std::string>(argv, argv + argc), carrowick::currentDirectory());
    if (commandLine.action != carrowick::CommandLine::Action::Run)
        return carrowick::answerCommandLine(commandLine, stdout, stderr);
    carrowick::ArgvBuffer toolkitArgs(commandLine.toolkitArgs);
    QApplication app(toolkitArgs.argc(), toolkitArgs.argv());
    // Only the application name: a display name would be appended to the caption.
    QApplication::setApplicationName(QStringLiteral("Carrowick"));
    QApplication::setApplicationVersion(QString::fromLatin1(carrowick::kVersion));
    // Ties the window to its menu entry and icon on the desktop.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(carrowick::kAppId));
    QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(carrowick::kAppId)));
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
        carrowick::PosixRunProbe probe;
        carrowick::RunReportFile report;
        carrowick::AudioPlayer player;
        carrowick::QtMessageBoxRunner messages;
        carrowick::DBusNotifier notifier;
        carrowick::TMain window(
            carrowick::TMainServices{dialogs, carrowick::makeSettingsStore, carrowick::startFolder,
                                     batch, probe, report, player, errorBox, messages, notifier});
        // A SIGTERM closes the windows as their close buttons do (during a run,
        // that asks first).
        carrowick::TermSignal term([] { QApplication::closeAllWindows(); });
        window.show();
        for (const std::string& path : window.openFiles(commandLine.files))
            std::fprintf(stderr, "carrowick: %s: not a .wav file, left out of the list\n",
                         path.c_str());
        QApplication::exec();
    } catch (const std::exception& e) {
        errorBox.present(nullptr, carrowick::ErrorBox::textFor(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        errorBox.present(
            nullptr, carrowick::ErrorBox::textFor(QStringLiteral("An unexpected error occurred")));
    }
    return 0;
}
