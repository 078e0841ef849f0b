#include "platform/posix/qtchildwaiter.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QSocketNotifier>
#include <QTimer>
#include <memory>

namespace carrowick {

namespace {

constexpr int kWoken = 1;

}  // namespace

void QtChildWaiter::waitReadable(const std::vector<int>& fds, int timeoutMs) {
    if (QCoreApplication::instance() == nullptr || QCoreApplication::closingDown()) {
        pollReadable(fds, timeoutMs);
        return;
    }
    QEventLoop loop;
    std::vector<std::unique_ptr<QSocketNotifier>> notifiers;
    notifiers.reserve(fds.size());
    for (int fd : fds) {
        notifiers.push_back(std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read));
        QObject::connect(notifiers.back().get(), &QSocketNotifier::activated, &loop,
                         [&loop] { loop.exit(kWoken); });
    }
    QTimer timer;
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, &loop, [&loop] { loop.exit(kWoken); });
        timer.start(timeoutMs);
    }
    // Every event, user input included: the Stop button must be able to act.
    if (loop.exec() != kWoken) {
        // The application is quitting and its loops no longer run: wait
        // plainly, so that the run still sees its encoders end.
        pollReadable(fds, timeoutMs);
    }
}

}  // namespace carrowick
