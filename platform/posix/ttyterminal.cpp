// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/ttyterminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "base/oneline.h"

namespace carrowick {

// Hears single keys on standard input while someone listens, and separately reads a list of names
// from a file or standard input. watchKeys() keeps the terminal's settings in `saved` before
// changing them, and a notifier then reports keys from Qt's event loop. unwatchKeys(), which the
// destructor also runs, drops the notifier and restores the settings if `rawSet` says they were
// changed. readNamesFile() uses none of this state and blocks until its input ends.
struct TtyTerminal::Impl {
    bool rawSet = false;
    termios saved{};
    std::unique_ptr<QSocketNotifier> keys;
};

TtyTerminal::TtyTerminal() : m(std::make_unique<Impl>()) {}

TtyTerminal::~TtyTerminal() { unwatchKeys(); }

bool TtyTerminal::outputIsTerminal() const { return isatty(STDOUT_FILENO) == 1; }

std::size_t TtyTerminal::columns() const {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
    return 80;
}

void TtyTerminal::watchKeys(std::function<void()> onKey) {
    // Restores the mode first, so that a second call saves the terminal's own settings and not the
    // raw ones.
    unwatchKeys();
    if (isatty(STDIN_FILENO) != 1) return;
    termios raw{};
    if (tcgetattr(STDIN_FILENO, &m->saved) == 0) {
        raw = m->saved;
        // Each key as it is typed, not echoed; signals (Ctrl+C) stay on.
        raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        // A read returns as soon as one byte is there, with no timer.
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        m->rawSet = tcsetattr(STDIN_FILENO, TCSANOW, &raw) == 0;
    }
    m->keys = std::make_unique<QSocketNotifier>(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(m->keys.get(), &QSocketNotifier::activated, [this, onKey = std::move(onKey)] {
        // A key may send several bytes, as an arrow does (ESC [ A); read together they make one
        // call.
        char buffer[64];
        const ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
        // The end of the input is no key: stop listening, or it fires for ever.
        if (got <= 0) {
            if (m->keys) m->keys->setEnabled(false);
            return;
        }
        onKey();
    });
}

void TtyTerminal::unwatchKeys() {
    m->keys.reset();
    if (m->rawSet) {
        tcsetattr(STDIN_FILENO, TCSANOW, &m->saved);
        m->rawSet = false;
    }
}

Result<std::string> readNamesFile(const std::string& path, std::size_t limit) {
    const bool standardInput = path == "-";
    const std::string shown = standardInput ? std::string("standard input") : oneLine(path);
    const int fd =
        standardInput ? STDIN_FILENO : open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Failure("cannot read " + shown + ": " + std::strerror(errno));
    struct stat info {};
    // Looks at the open descriptor, not the path, so what is checked is what is read. A character
    // device passes only as standard input, where it may be the terminal.
    if (fstat(fd, &info) != 0 || !(S_ISREG(info.st_mode) || S_ISFIFO(info.st_mode) ||
                                   (standardInput && S_ISCHR(info.st_mode)))) {
        if (!standardInput) close(fd);
        return Failure("cannot read " + shown + ": not a file of names");
    }
    // A named pipe waits for its writer like standard input does.
    if (!standardInput) fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    std::string text;
    char buffer[65536];
    for (;;) {
        const ssize_t got = read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            // Kept because close() may change errno before the message is built.
            const int error = errno;
            if (!standardInput) close(fd);
            return Failure("cannot read " + shown + ": " + std::strerror(error));
        }
        if (got == 0) break;
        text.append(buffer, static_cast<std::size_t>(got));
        // Checked after each block, so endless input stops at most one buffer past the limit;
        // exactly `limit` bytes still pass.
        if (text.size() > limit) {
            if (!standardInput) close(fd);
            return Failure("cannot read " + shown + ": it is larger than a list of names can be");
        }
    }
    if (!standardInput) close(fd);
    return text;
}

}  // namespace carrowick
