// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/outputfile.h"

#include <cerrno>
#include <cstring>

#include "base/error.h"
#include "zembrel/inputfile.h"
#include "zembrel/pendingoutput.h"

namespace carrowick::zembrel {

OutputFile::OutputFile(std::string target) : m_target(std::move(target)) {
    if (isFolder(m_target)) throw Error(m_target + ": cannot write the MP3 file: it is a folder");
    checkTarget(m_target);
    removeLeftovers(m_target);
    PendingOutputChange change;
    if (!m_file.createUnnamedUnique(m_target, kTempPrefix)) {
        const int err = errno;
        throw Error(m_target + ": cannot write the MP3 file: " + std::strerror(err));
    }
    change.set(m_file.tempPath().c_str());
}

OutputFile::~OutputFile() {
    PendingOutputChange change;
    m_file.discard();
    change.set(nullptr);
}

void OutputFile::fail(const std::string& what) const {
    throw Error(m_target + ": " + what + ": " + std::strerror(errno));
}

void OutputFile::write(const unsigned char* data, std::size_t size) {
    if (!m_file.write(data, size)) fail("cannot write the MP3 file");
}

void OutputFile::writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size) {
    if (!m_file.writeAt(static_cast<std::int64_t>(offset), data, size))
        fail("cannot write the MP3 file");
}

void OutputFile::commit() {
    checkTarget(m_target);  // again: it may have become a device or FIFO meanwhile
    AtomicFile::Commit result;
    {
        PendingOutputChange change;
        result = m_file.commit();
        change.set(nullptr);
    }
    if (result == AtomicFile::Commit::WriteFailed) fail("cannot write the MP3 file");
    if (result == AtomicFile::Commit::RenameFailed) fail("cannot replace the file");
}

}  // namespace carrowick::zembrel
