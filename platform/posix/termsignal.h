// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <csignal>
#include <functional>
#include <memory>
#include <vector>

namespace carrowick {

// Turns SIGTERM (a logout, a `kill`) into a call of `onTerm` from the event
// loop, so that the program can end as a closed window does instead of being
// cut off mid-way. One at a time; the previous handling returns when it ends.
// `handled` are the signals handled so: SIGTERM alone unless told (the batch from a
// terminal also takes SIGINT and SIGHUP).
class TermSignal final {
public:
    explicit TermSignal(std::function<void()> onTerm, std::vector<int> handled = {SIGTERM});
    ~TermSignal();
    TermSignal(const TermSignal&) = delete;
    TermSignal& operator=(const TermSignal&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace carrowick
