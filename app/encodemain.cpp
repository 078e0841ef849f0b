// SPDX-License-Identifier: GPL-3.0-or-later
#include "encodemain.h"

#include <QCoreApplication>
#include <QTimer>
#include <atomic>
#include <clocale>
#include <cstdio>
#include <exception>

#include "base/error.h"
#include "base/version.h"
#include "settings/settingsrules.h"
#include "terminal/encodeargs.h"
#include "terminal/headlessrun.h"
#ifdef _WIN32
#include <windows.h>

#include "base/widetext.h"
#include "platform/win32/qthandlewatch.h"
#include "platform/win32/registrystore.h"
#include "platform/win32/win32batchplatform.h"
#include "platform/win32/win32filelooks.h"
#include "platform/win32/win32runreportfile.h"
#include "platform/win32/win32shutdown.h"
#include "platform/win32/win32sleepinhibitor.h"
#else
#include "platform/posix/dbussleepinhibitor.h"
#include "platform/posix/logindshutdown.h"
#include "platform/posix/logindshutdownsignal.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/posixfilelooks.h"
#include "platform/posix/qtreadywatch.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "platform/posix/termsignal.h"
#include "platform/posix/ttyterminal.h"
#endif

namespace carrowick {

namespace {

// A list of names no larger than this is read from --files-from: some
// million paths.
constexpr std::size_t kNamesLimit = std::size_t{256} << 20;

#ifndef _WIN32
class ConsoleTerminal final : public Terminal {
public:
    bool redraws() const override { return m_tty.outputIsTerminal(); }
    std::size_t width() const override { return m_tty.columns(); }
    void watchKeys(std::function<void()> onKey) override { m_tty.watchKeys(std::move(onKey)); }
    void unwatchKeys() override { m_tty.unwatchKeys(); }

private:
    TtyTerminal m_tty;
};
#else
// A console's keys are not watched: Ctrl+C cancels the countdown.
class ConsoleTerminal final : public Terminal {
public:
    bool redraws() const override {
        DWORD mode = 0;
        return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
    }
    std::size_t width() const override {
        CONSOLE_SCREEN_BUFFER_INFO info{};
        if (GetConsoleScreenBufferInfo(GetStdHandle(STD_OUTPUT_HANDLE), &info))
            return static_cast<std::size_t>(info.srWindow.Right - info.srWindow.Left + 1);
        return 80;
    }
    void watchKeys(std::function<void()>) override {}
    void unwatchKeys() override {}
};

carrowick::Result<std::string> readNamesFile(const std::string& path, std::size_t limit) {
    std::FILE* file = path == "-" ? stdin : _wfopen(toWide(path).c_str(), L"rb");
    if (file == nullptr) return carrowick::Failure("cannot read " + path);
    std::string text;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        text.append(buffer, got);
        if (text.size() > limit) break;
    }
    if (file != stdin) std::fclose(file);
    if (text.size() > limit)
        return carrowick::Failure("cannot read " + path +
                                  ": it is larger than a list of names can be");
    return text;
}

std::function<void()> g_onBreak;

BOOL WINAPI onConsoleBreak(DWORD) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [] {
            if (g_onBreak) g_onBreak();
        },
        Qt::QueuedConnection);
    return TRUE;
}
#endif

}  // namespace

int encodeWithoutWindow(const CommandLine& commandLine, int argc, char** argv) {
    const std::string currentDir = currentDirectory();
    const EncodeArgs args = parseEncodeArgs(commandLine.encodeArgs, currentDir);
    switch (args.action) {
        case EncodeArgs::Action::Help:
            std::fputs(kEncodeUsage, stdout);
            return 0;
        case EncodeArgs::Action::Refuse:
            std::fprintf(stderr, "carrowick: %s\n%s", args.problem.c_str(), kEncodeUsage);
            return kNothingRan;
        case EncodeArgs::Action::MergeReports:
            return mergeReports(
                args.reports,
                [](const std::string& path) { return readNamesFile(path, kNamesLimit); }, stdout,
                stderr);
        case EncodeArgs::Action::Encode:
        case EncodeArgs::Action::Resume:
            break;
    }
    std::setlocale(LC_COLLATE, "");
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Carrowick"));
    QCoreApplication::setApplicationVersion(QString::fromLatin1(kVersion));
    try {
#ifdef _WIN32
        QtHandleWatch watch;
        Win32Shutdown shutdown;
        Win32SleepInhibitor awake;
        Win32BatchPlatform batch(watch, shutdown);
        batch.setPassesLinesOn(false);
        Win32RunProbe probe;
        Win32RunReportFile report;
#else
        QtReadyWatch watch;
        LogindShutdown shutdown;
        DBusSleepInhibitor awake;
        PosixBatchPlatform batch(watch, shutdown);
        // Each outcome is told once, on its own line, by the batch itself.
        batch.setPassesLinesOn(false);
        PosixRunProbe probe;
        RunReportFile report;
#endif
        ConsoleTerminal terminal;
        const std::shared_ptr<const FileLooks> looks = systemFileLooks();
        HeadlessServices services{
            makeSettingsStore,
            startFolder,
            batch,
            probe,
            report,
            terminal,
            stdout,
            stderr,
            *looks,
            [](const std::string& path) { return readNamesFile(path, kNamesLimit); },
            currentDir,
            processorCount(),
            &awake,
            [] { QCoreApplication::exec(); },
            [] { QCoreApplication::quit(); },
            [](int ms, std::function<void()> then) {
                QTimer::singleShot(ms, QCoreApplication::instance(), std::move(then));
            }};
        HeadlessRun run(std::move(services), args);
#ifdef _WIN32
        g_onBreak = [&run] { run.ended("Ctrl+C"); };
        SetConsoleCtrlHandler(onConsoleBreak, TRUE);
#else
        // A logout, Ctrl+C or a closed terminal cut the run short: what it did
        // not come to is kept for --resume.
        TermSignal ending([&run](const std::string& signalName) { run.ended(signalName); });
        // The machine going down, its last lines written while logind's delay
        // holds the shutdown back.
        LogindShutdownSignal goingDown([&run] { run.ended("the computer is shutting down"); });
#endif
        const int status = run.run();
#ifdef _WIN32
        g_onBreak = nullptr;
#endif
        return status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "carrowick: %s\n", e.what());
        return kNothingRan;
    }
}

}  // namespace carrowick
