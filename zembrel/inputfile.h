// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace carrowick::zembrel {

// What tells two names of one file apart from two files: the device and inode
// on Linux, the volume serial number and file index on Windows (taken from an
// open handle, as Windows keeps no inode number in the C runtime's stat).
struct FileIdentity {
    std::uint64_t volume = 0;
    std::uint64_t index = 0;
    bool operator==(const FileIdentity& other) const {
        return volume == other.volume && index == other.index;
    }
};

// The identity of the file `path` names, or none when it does not exist.
std::optional<FileIdentity> identityOf(const std::string& path);

// True when `path` names a folder.
bool isFolder(const std::string& path);

// The input WAV file, opened for reading only if it is a regular file (a FIFO
// or a device named .wav would block the open or the reads for ever), read by
// offset so that nothing else depends on a file position. Sizes and offsets
// are 64-bit everywhere.
class InputFile final {
public:
    // Throws carrowick::Error "<path>: not a regular file" or
    // "<path>: cannot open: <reason>".
    explicit InputFile(const std::string& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    std::uint64_t size() const { return m_size; }
    const FileIdentity& identity() const { return m_identity; }

    // Reads up to `size` bytes at `offset`, going on after short reads; the
    // bytes read, fewer only at the end of the file or on an error (then
    // `error` is set to the errno value, and stays untouched otherwise).
    std::size_t readAt(std::uint64_t offset, void* buffer, std::size_t size, int& error) const;
    // Closes the file; reads fail afterwards.
    void close();

private:
    // One read of the system at `offset`: the bytes it gave, 0 at the end of
    // the file or on an error (then `error` is set). The one part of readAt()
    // each system does its own way.
    std::size_t readSome(std::uint64_t offset, unsigned char* buffer, std::size_t size,
                         int& error) const;

    std::uintptr_t m_handle;  // the descriptor on Linux, the HANDLE on Windows
    bool m_open = false;
    std::uint64_t m_size = 0;
    FileIdentity m_identity;
};

}  // namespace carrowick::zembrel
