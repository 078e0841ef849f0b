#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "base/atomicfile.h"

namespace carrowick::zembrel {

// The MP3 being written: a temporary file beside the target that takes the
// target's name only in commit(), so a failed or interrupted run never leaves a
// file under the target name that looks whole. Without commit() the temporary
// file is removed, also when SIGINT, SIGTERM or SIGHUP end the program (after
// installInterruptCleanup()).
class OutputFile final {
public:
    // Creates the temporary file; throws carrowick::Error naming `target`.
    explicit OutputFile(std::string target);
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const unsigned char* data, std::size_t size);
    void writeAt(off_t offset, const unsigned char* data, std::size_t size);
    // Flushes to disk and renames over the target, replacing any file there.
    void commit();

    const std::string& tempPath() const { return m_file.tempPath(); }

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_target;
    AtomicFile m_file;
};

// Makes the fatal signals remove a pending temporary file before they end the program.
void installInterruptCleanup();

}  // namespace carrowick::zembrel
