// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace carrowick {

// Turns SIGTERM (a logout, a reboot, a `kill`), SIGHUP (the terminal or the
// session gone) and SIGINT (Ctrl+C in the terminal it was started from) into
// a call of `onEnd` from the event loop, with the name of the signal that
// came first ("SIGTERM"), so that the program can end as a closed window does
// instead of being cut off mid-way. `handled` are the signals handled so. One
// at a time; the previous handling returns when it ends.
class TermSignal final {
public:
    using OnEnd = std::function<void(const std::string& signalName)>;
    explicit TermSignal(OnEnd onEnd, std::vector<int> handled = {SIGTERM, SIGHUP, SIGINT});
    // For whoever needs no name.
    explicit TermSignal(const std::function<void()>& onEnd,
                        std::vector<int> handled = {SIGTERM, SIGHUP, SIGINT});
    ~TermSignal();
    TermSignal(const TermSignal&) = delete;
    TermSignal& operator=(const TermSignal&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace carrowick
