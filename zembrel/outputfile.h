#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/atomicfile.h"
#include "zembrel/encoder.h"

namespace carrowick::zembrel {

// The MP3 being written: an unnamed file in the target's folder that takes the
// target's name only in commit(), so a failed, interrupted or killed run (even
// by SIGKILL or a power cut) leaves nothing behind. Where the file system has
// no unnamed files it is a hidden temporary file beside the target instead,
// removed without commit(), also when SIGINT, SIGTERM, SIGHUP, SIGQUIT or
// SIGABRT end the program (after installInterruptCleanup()).
class OutputFile final : public Mp3Sink {
public:
    // Creates the file; throws carrowick::Error naming `target`.
    explicit OutputFile(std::string target);
    ~OutputFile() override;
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    void write(const unsigned char* data, std::size_t size) override;
    void writeAt(std::uint64_t offset, const unsigned char* data, std::size_t size) override;
    // Flushes to disk and renames over the target, replacing any file there.
    void commit();

    const std::string& tempPath() const { return m_file.tempPath(); }

private:
    [[noreturn]] void fail(const std::string& what) const;

    std::string m_target;
    AtomicFile m_file;
};

// Makes the fatal signals remove a pending temporary file before they end the
// program, and turns SIGXFSZ into a failed write (a clear error) instead.
void installInterruptCleanup();

// Removes the pending temporary file, if any; async-signal-safe, for the
// watchdog's handler.
void removePendingOutput();

}  // namespace carrowick::zembrel
