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

const char* signalName(int signal) {
    switch (signal) {
        case SIGHUP:
            return "SIGHUP";
        case SIGINT:
            return "SIGINT";
        case SIGTERM:
            return "SIGTERM";
        default:
            return "a signal";
    }
}

void onSignal(int signal) {
    const int saved = errno;
    // Each signal this handles has a number below 128.
    const char byte = static_cast<char>(signal);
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

TermSignal::TermSignal(const std::function<void()>& onEnd, std::vector<int> handled)
    : TermSignal(OnEnd([onEnd](const std::string&) { onEnd(); }), std::move(handled)) {}

TermSignal::TermSignal(OnEnd onTerm, std::vector<int> handled) : m(std::make_unique<Impl>()) {
    if (pipe2(m->fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        throw std::system_error(errno, std::generic_category(), "cannot watch for SIGTERM");
    }
    g_wakeFd = m->fds[1];
    m->notifier = std::make_unique<QSocketNotifier>(m->fds[0], QSocketNotifier::Read);
    const int readFd = m->fds[0];
    QObject::connect(m->notifier.get(), &QSocketNotifier::activated,
                     [readFd, onTerm = std::move(onTerm)] {
                         char buffer[16];
                         int first = 0;
                         ssize_t n = 0;
                         while ((n = read(readFd, buffer, sizeof buffer)) > 0)
                             if (first == 0) first = buffer[0];
                         if (first != 0) onTerm(signalName(first));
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
