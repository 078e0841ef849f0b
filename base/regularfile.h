// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>

namespace carrowick {

// A file opened for reading only if it is a regular file. A FIFO or a device
// put in a recording's place would keep the open or the reads waiting for
// ever, and whoever waits with them: the open never waits, and such a name is
// refused before it is opened at all when it can be told.
struct RegularFile {
    int fd = -1;              // the descriptor, blocking as usual; -1 when refused or not opened
    bool notRegular = false;  // refused: it is a folder, FIFO, device or socket
    int error = 0;            // otherwise the system's reason it could not be opened
    std::uint64_t size = 0;
    std::uint64_t device = 0;  // with `inode`, which file it is
    std::uint64_t inode = 0;
};

// The caller closes `fd`.
RegularFile openRegularFile(const std::string& path);

}  // namespace carrowick
