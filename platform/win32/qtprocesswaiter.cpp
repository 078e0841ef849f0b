#include "platform/win32/qtprocesswaiter.h"

#include <windows.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QWinEventNotifier>
#include <memory>

namespace carrowick {

namespace {

constexpr int kWoken = 1;

bool anyHasEnded(const std::vector<void*>& processes) {
    return WaitForMultipleObjects(static_cast<DWORD>(processes.size()),
                                  const_cast<HANDLE*>(processes.data()), FALSE, 0) != WAIT_TIMEOUT;
}

}  // namespace

void QtProcessWaiter::waitForAny(const std::vector<void*>& processes) {
    if (processes.empty() || anyHasEnded(processes)) return;
    if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) {
        BlockingProcessWaiter().waitForAny(processes);
        return;
    }
    QEventLoop loop;
    std::vector<std::unique_ptr<QWinEventNotifier>> notifiers;
    notifiers.reserve(processes.size());
    for (void* process : processes) {
        notifiers.push_back(std::make_unique<QWinEventNotifier>(static_cast<HANDLE>(process)));
        QObject::connect(notifiers.back().get(), &QWinEventNotifier::activated, &loop,
                         [&loop] { loop.exit(kWoken); });
    }
    // One may have ended while the notifiers were made.
    if (anyHasEnded(processes)) return;
    // Every event, user input included: the Stop button must be able to act.
    // When the application quits instead, the run waits on by itself.
    loop.exec();
}

}  // namespace carrowick
