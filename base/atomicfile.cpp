// SPDX-License-Identifier: GPL-3.0-or-later
// The parts of the atomic file that are the same on every system; the system
// calls are in atomicfile_posix.cpp and atomicfile_win32.cpp.
#include "base/atomicfile.h"

namespace carrowick {

AtomicFile::~AtomicFile() { discard(); }

bool AtomicFile::write(const void* data, std::size_t size) { return writeAll(m_fd, data, size); }

bool replaceFileAtomically(const std::string& path, const std::string& tempPath,
                           std::string_view bytes) {
    AtomicFile file;
    if (!file.createUnnamed(path, tempPath)) return false;
    if (!file.write(bytes.data(), bytes.size())) return false;
    return file.commit() == AtomicFile::Commit::Done;
}

}  // namespace carrowick
