// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>

namespace carrowick {

// Turns SIGTERM (a logout, a `kill`) into a call of `onTerm` from the event
// loop, so that the program can end as a closed window does instead of being
// cut off mid-way. One at a time; the previous handling returns when it ends.
class TermSignal final {
public:
    explicit TermSignal(std::function<void()> onTerm);
    ~TermSignal();
    TermSignal(const TermSignal&) = delete;
    TermSignal& operator=(const TermSignal&) = delete;

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace carrowick
