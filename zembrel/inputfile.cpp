// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/inputfile.h"

#include <cerrno>

namespace carrowick::zembrel {

// Turns the system's possibly short reads into one full read at an offset, with readSome() written
// per platform; the destructor closes whatever is still open.
InputFile::~InputFile() { close(); }

std::size_t InputFile::readAt(std::uint64_t offset, void* buffer, std::size_t size,
                              int& error) const {
    if (!m_open) {
        error = EBADF;
        return 0;
    }
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t got = 0;
    while (got < size) {
        const std::size_t n = readSome(offset + got, out + got, size - got, error);
        // Zero ends the loop at the end of the file and on failure alike.
        if (n == 0) break;
        got += n;
    }
    return got;
}

}  // namespace carrowick::zembrel
