// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "base/atomicfile.h"
#include "zembrel/encoder.h"

namespace carrowick::zembrel {

// How the names of the temporary MP3 files begin.
inline constexpr char kTempPrefix[] = ".zembrel-";

// The MP3 being written: an unnamed file in the target's folder that takes the
// target's name only in commit(), so a failed, interrupted or killed run (even
// by SIGKILL or a power cut) leaves nothing behind. Where the file system has
// no unnamed files it is a hidden temporary file beside the target instead,
// removed without commit(), also when SIGINT, SIGTERM, SIGHUP, SIGQUIT or
// SIGABRT end the program (after installInterruptCleanup()); one left by a
// SIGKILL is removed by a later run in that folder (removeLeftovers()).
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

// What can be told about the target before the encoding, so that a run does
// not fail only at its end: throws carrowick::Error naming `target` for a
// target that is a device, FIFO or socket (which the rename would replace with
// a regular file) or a name the file system cannot hold.
void checkTarget(const std::string& target);

// Removes the temporary files of runs that were killed outright from the
// target's folder: only the current user's, not in use, untouched for minutes.
void removeLeftovers(const std::string& target);

// Makes the fatal signals remove a pending temporary file before they end the
// program, and turns SIGXFSZ into a failed write (a clear error) instead.
// SIGHUP, SIGINT and SIGQUIT stay ignored when the program was started with
// them ignored (nohup, a shell's background job).
void installInterruptCleanup();

// Removes the pending temporary file, if any; async-signal-safe, for the
// watchdog's handler.
void removePendingOutput();

}  // namespace carrowick::zembrel
