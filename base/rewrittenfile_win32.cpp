// SPDX-License-Identifier: GPL-3.0-or-later
#include "base/atomicfile.h"
#include "base/paths.h"
#include "base/rewrittenfile.h"

namespace carrowick {

RewrittenFile::RewrittenFile(std::string path) : m_path(std::move(path)) {}

RewrittenFile::~RewrittenFile() = default;

bool RewrittenFile::write(std::string_view bytes) {
    AtomicFile file;
    // A record of the line, never read back: it need not wait for the disk.
    file.setDurable(false);
    return file.createUnnamedUnique(m_path, "." + namePart(m_path) + "-") &&
           file.write(bytes.data(), bytes.size()) && file.commit() == AtomicFile::Commit::Done;
}

}  // namespace carrowick
