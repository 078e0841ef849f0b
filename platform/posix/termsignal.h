// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

namespace carrowick {

// Turns SIGTERM (a logout, a reboot, a `kill`), SIGHUP (the terminal or the
// session gone) and SIGINT (Ctrl+C in the terminal it was started from) into
// a call of `onEnd` from the event loop, with the signal's name ("SIGTERM"),
// so that the program can end as a closed window does instead of being cut
// off mid-way. One at a time; the previous handling returns when it ends.
class TermSignal final {
public:
    explicit TermSignal(std::function<void(const std::string& signalName)> onEnd);
    ~TermSignal();
    TermSignal(const TermSignal&) = delete;
    TermSignal& operator=(const TermSignal&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace carrowick
