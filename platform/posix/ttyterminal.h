// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "base/result.h"

namespace carrowick {

// The terminal a program without a window tells its progress on: whether its
// standard output is one, how wide it is, and the keys typed on its standard
// input, heard from the event loop one at a time, without waiting for a line.
class TtyTerminal final {
public:
    TtyTerminal();
    // Gives the terminal its own mode back.
    ~TtyTerminal();
    TtyTerminal(const TtyTerminal&) = delete;
    TtyTerminal& operator=(const TtyTerminal&) = delete;

    bool outputIsTerminal() const;
    // Columns of the terminal, 80 when it does not say.
    std::size_t columns() const;
    // Until unwatchKeys(), calls `onKey` for each key typed (nothing happens
    // when the input is not a terminal). Ctrl+C still sends SIGINT.
    void watchKeys(std::function<void()> onKey);
    void unwatchKeys();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

// The whole of a file the user named, or of standard input for "-"; fails
// naming it and why when it cannot be read. Only a regular file or a pipe is
// read (never a device), and at most `limit` bytes.
Result<std::string> readNamesFile(const std::string& path, std::size_t limit);

}  // namespace carrowick
