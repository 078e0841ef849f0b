// SPDX-License-Identifier: GPL-3.0-or-later
#include <QApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSessionManager>
#include <QTimer>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "app/boxes/boxqueue.h"
#include "app/boxes/errorbox.h"
#include "app/boxes/filedialog.h"
#include "app/boxes/messagebox.h"
#include "app/boxes/qtmessagebox.h"
#include "app/desktop/desktopnotifier.h"
#include "app/window/Unit1.h"
#include "app/window/benchrun.h"
#include "app/window/cliargs.h"
#include "base/version.h"
#include "encodemain.h"
#ifdef _WIN32
#include <windows.h>

// After windows.h, whose types it uses.
#include <shellapi.h>

#include "base/widetext.h"
#include "platform/win32/mciplayer.h"
#include "platform/win32/qthandlewatch.h"
#include "platform/win32/registrystore.h"
#include "platform/win32/win32batchplatform.h"
#include "platform/win32/win32console.h"
#include "platform/win32/win32filelooks.h"
#include "platform/win32/win32runreportfile.h"
#include "platform/win32/win32shutdown.h"
#include "platform/win32/win32sleepinhibitor.h"
#else
#include "app/desktop/audioplayer.h"
#include "platform/posix/dbussleepinhibitor.h"
#include "platform/posix/logindshutdown.h"
#include "platform/posix/logindshutdownsignal.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/posixfilelooks.h"
#include "platform/posix/qtreadywatch.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "platform/posix/termsignal.h"
#endif

namespace {

// The program's arguments as the core takes them: the bytes given on Linux;
// on Windows the UTF-16 command line in UTF-8, since argv holds only what the
// ANSI code page can spell.
std::vector<std::string> programArguments(int argc, char** argv) {
#ifdef _WIN32
    (void)argc;
    (void)argv;
    std::vector<std::string> args;
    int count = 0;
    if (wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) args.push_back(carrowick::toUtf8(wide[i]));
        LocalFree(wide);
    }
    return args;
#else
    return std::vector<std::string>(argv, argv + argc);
#endif
}

#ifdef _WIN32
// The icon among the program's resources (packaging/windows/), at the sizes
// the window's caption, the taskbar and Alt+Tab take.
QIcon iconOfProgram() {
    QIcon icon;
    for (const int size : {16, 20, 24, 32, 40, 48, 64, 256}) {
        const auto handle = static_cast<HICON>(
            LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, size, size, 0));
        if (handle == nullptr) continue;
        icon.addPixmap(QPixmap::fromImage(QImage::fromHICON(handle)));
        DestroyIcon(handle);
    }
    return icon;
}
#endif

}  // namespace

// The one place that chooses the services of the platform the program runs on.
int main(int argc, char** argv) {
#ifdef _WIN32
    // A window program has no console: the one it was started from, if any,
    // takes what it writes.
    carrowick::attachParentConsole();
#endif
    // Read before the toolkit starts, so --help and --version need no display.
    const carrowick::CommandLine commandLine =
        carrowick::parseCommandLine(programArguments(argc, argv), carrowick::currentDirectory());
    if (commandLine.action == carrowick::CommandLine::Action::Encode)
        return carrowick::encodeWithoutWindow(commandLine, argc, argv);
    if (commandLine.action != carrowick::CommandLine::Action::Run)
        return carrowick::answerCommandLine(commandLine, stdout, stderr);
    // Without a display the toolkit would abort with advice that does not fit.
    const std::string noDisplay = carrowick::missingDisplay(
        commandLine, [](const char* name) -> const char* { return std::getenv(name); });
    if (!noDisplay.empty()) {
        std::fprintf(stderr, "%s\n", noDisplay.c_str());
        return 1;
    }
    carrowick::ArgvBuffer toolkitArgs(commandLine.toolkitArgs);
    QApplication app(toolkitArgs.argc(), toolkitArgs.argv());
    // Only the application name: a display name would be appended to the caption.
    QApplication::setApplicationName(QStringLiteral("Carrowick"));
    QApplication::setApplicationVersion(QString::fromLatin1(carrowick::kVersion));
    // Ties the window to its menu entry and icon on the desktop.
    QGuiApplication::setDesktopFileName(QString::fromLatin1(carrowick::kAppId));
    // The list sorts with strcoll; Qt already takes the locale from the
    // environment on Unix, this keeps collation right wherever it does not.
    std::setlocale(LC_COLLATE, "");
    // The window's boxes and the error box take their turns in one queue.
    carrowick::BoxQueue boxes;
    carrowick::ErrorBox errorBox(boxes);
    QString fatal;
    try {
        // The real services: the encoder started without a shell and watched
        // from the event loop, and the system's power-off request.
        carrowick::QtFileDialogRunner dialogs(boxes);
#ifdef _WIN32
        carrowick::QtHandleWatch watch;
        carrowick::Win32Shutdown shutdown;
        carrowick::Win32SleepInhibitor awake;
        carrowick::Win32BatchPlatform batch(watch, shutdown);
        carrowick::Win32RunProbe probe;
        carrowick::Win32RunReportFile report;
        carrowick::MciPlayer player;
#else
        carrowick::QtReadyWatch watch;
        carrowick::LogindShutdown shutdown;
        carrowick::DBusSleepInhibitor awake;
        carrowick::PosixBatchPlatform batch(watch, shutdown);
        carrowick::PosixRunProbe probe;
        carrowick::RunReportFile report;
        carrowick::AudioPlayer player;
#endif
        carrowick::QtMessageBoxRunner messages(boxes);
#ifdef _WIN32
        carrowick::NoNotifier notifier;
#else
        carrowick::DBusNotifier notifier;
#endif
        carrowick::TMainServices services{dialogs,
                                          carrowick::makeSettingsStore,
                                          carrowick::startFolder,
                                          batch,
                                          probe,
                                          report,
                                          player,
                                          errorBox,
                                          messages,
                                          notifier,
                                          carrowick::systemFileLooks()};
        services.awake = &awake;
        carrowick::TMain window(services);
#ifndef _WIN32
        // SIGTERM, SIGHUP or SIGINT closes the window as its close button does;
        // during a run it ends the run as cut short (the next start offers
        // the rest) and closes once the report is complete, without asking;
        // during the countdown after a run it powers nothing off.
        carrowick::TermSignal term([&window, &messages](const std::string& signalName) {
            if (window.isEncoding()) {
                window.terminate(signalName);
            } else {
                messages.dismiss();
                QApplication::closeAllWindows();
            }
        });
        // The machine going down ends a run as cut short, its last lines
        // written while logind's delay holds the shutdown back.
        carrowick::LogindShutdownSignal goingDown([&window] {
            if (window.isEncoding()) window.terminate("the computer is shutting down");
        });
#endif
#if QT_CONFIG(sessionmanager)
        // The desktop's end of the session (on Windows WM_QUERYENDSESSION):
        // the run is cut short before the session goes, and offered again.
        QObject::connect(&app, &QGuiApplication::commitDataRequest, &window,
                         [&window](QSessionManager&) {
                             if (window.isEncoding()) window.terminate("the session ended");
                         });
#endif
        window.show();
#ifdef _WIN32
        // The program's own icon, the one Explorer shows, at each of its sizes.
        QApplication::setWindowIcon(iconOfProgram());
#else
        // The theme's icon is looked up once the window is up: it is not quick.
        QTimer::singleShot(0, [] {
            QApplication::setWindowIcon(QIcon::fromTheme(QString::fromLatin1(carrowick::kAppId)));
        });
#endif
        // Each name is looked at off the window's thread: a name left out is
        // told of once it has been, in the order given.
        window.openFiles(commandLine.files, [](const std::string& path, const std::string& why) {
            std::fprintf(stderr, "carrowick: %s: %s, left out of the list\n", path.c_str(),
                         why.c_str());
        });
        if (carrowick::benchRunWanted(std::getenv(carrowick::kBenchRunVariable)))
            carrowick::pressEncodeForBenchmark(window, stdout);
        const int status = QApplication::exec();
        if (status != 0) return status;
    } catch (const std::exception& e) {
        fatal = carrowick::ErrorBox::textFor(QString::fromUtf8(e.what()));
    } catch (...) {
        fatal = carrowick::ErrorBox::textFor(QStringLiteral("An unexpected error occurred"));
    }
    // What kept the window from coming up: its box is the program's last
    // window, and the program ends once it is closed.
    if (!fatal.isEmpty()) {
        errorBox.present(nullptr, fatal);
        QApplication::exec();
    }
    return 0;
}
