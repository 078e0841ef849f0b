// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/window/benchrun.h"

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstring>
#include <ctime>
#ifdef _WIN32
#include <windows.h>
#endif

#include "app/run/windowrun.h"
#include "app/window/Unit1.h"
#include "ui_Unit1.h"

namespace carrowick {

namespace {

// The CPU time of the calling thread, in seconds.
double threadSeconds() {
#ifdef _WIN32
    FILETIME created, exited, kernel, user;
    // A failed query counts as 0 seconds, so a caller that subtracts two readings still gets a
    // number, though not a meaningful one.
    if (!GetThreadTimes(GetCurrentThread(), &created, &exited, &kernel, &user)) return 0;
    const auto ticks = [](const FILETIME& f) {
        return (static_cast<unsigned long long>(f.dwHighDateTime) << 32) | f.dwLowDateTime;
    };
    // A FILETIME counts steps of 100 ns, so kernel and user ticks together are scaled by 1e-7:
    // 15,000,000 ticks give 1.5 s.
    return static_cast<double>(ticks(kernel) + ticks(user)) * 1e-7;
#else
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
#endif
}

// Both clocks are read before the click, so what the Encode handler does inside click() is part of
// the measured time. The run is then looked up by its object name among the window's children;
// finding none means that no run was started.
void press(TMain& window, std::FILE* out) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    const double cpuStart = threadSeconds();
    window.form()->Encode->click();
    auto* run = window.findChild<WindowRun*>(QStringLiteral("run"));
    if (run == nullptr) {
        std::fprintf(out, "carrowick-bench: no run\n");
        std::fflush(out);
        QApplication::exit(1);
        return;
    }
    const std::size_t files = run->files().size();
    // The lambda outlives this call, so it copies the start values, the file count and `out`; the
    // stream must stay open until the run ends. With `run` as context, the connection goes when
    // the run is destroyed.
    QObject::connect(run, &WindowRun::ended, run, [=] {
        const double cpu = threadSeconds() - cpuStart;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        std::fprintf(out, "carrowick-bench: files %zu, run %.6f s, window thread %.6f s\n", files,
                     wall, cpu);
        std::fflush(out);
        QApplication::exit(0);
    });
}

}  // namespace

bool benchRunWanted(const char* value) { return value != nullptr && std::strcmp(value, "1") == 0; }

void pressEncodeForBenchmark(TMain& window, std::FILE* out) {
    // The names given are looked at off the window's thread; the press waits
    // until they are all in.
    auto* wait = new QTimer(&window);
    wait->setInterval(5);
    QObject::connect(wait, &QTimer::timeout, &window, [&window, out, wait] {
        if (window.isAdding()) return;
        // Stopping the timer first keeps a later tick from pressing Encode again. The timer is
        // emitting this very signal, so it is deleted later, from the event loop.
        wait->stop();
        wait->deleteLater();
        press(window, out);
    });
    wait->start();
}

}  // namespace carrowick
