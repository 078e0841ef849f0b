// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/termsignal.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <system_error>

namespace carrowick {

namespace {

// The write end of the pipe the handler wakes the event loop through.
volatile sig_atomic_t g_wakeFd = -1;

void onSignal(int) {
    const int saved = errno;
    const char byte = 1;
    // A full pipe already holds a wake-up: nothing is lost by a failed write.
    [[maybe_unused]] ssize_t written = write(g_wakeFd, &byte, 1);
    errno = saved;
}

}  // namespace

struct TermSignal::Impl {
    int fds[2] = {-1, -1};
    std::vector<int> handled;
    std::vector<struct sigaction> previous;
    std::unique_ptr<QSocketNotifier> notifier;
};

TermSignal::TermSignal(std::function<void()> onTerm, std::vector<int> handled)
    : m(std::make_unique<Impl>()) {
    if (pipe2(m->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot watch for SIGTERM");
    }
    g_wakeFd = m->fds[1];
    m->notifier = std::make_unique<QSocketNotifier>(m->fds[0], QSocketNotifier::Read);
    const int readFd = m->fds[0];
    QObject::connect(m->notifier.get(), &QSocketNotifier::activated,
                     [readFd, onTerm = std::move(onTerm)] {
                         char buffer[16];
                         while (read(readFd, buffer, sizeof buffer) > 0) {
                         }
                         onTerm();
                     });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    m->handled = std::move(handled);
    m->previous.resize(m->handled.size());
    for (std::size_t i = 0; i < m->handled.size(); ++i)
        sigaction(m->handled[i], &action, &m->previous[i]);
}

TermSignal::~TermSignal() {
    for (std::size_t i = 0; i < m->handled.size(); ++i)
        sigaction(m->handled[i], &m->previous[i], nullptr);
    g_wakeFd = -1;
    m->notifier.reset();
    close(m->fds[0]);
    close(m->fds[1]);
}

}  // namespace carrowick
