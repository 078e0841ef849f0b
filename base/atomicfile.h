// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace carrowick {

// Writes `size` bytes to `fd`, going on after interruptions and short writes.
// False on failure, with errno telling why.
bool writeAll(int fd, const void* data, std::size_t size);

// A new file for `target`, written unnamed or under a temporary name in the
// target's folder and given the target's name only by commit(), so the target
// is at every moment either its old content or the whole new one, also after a
// crash or a power cut. Until commit() the temporary file is removed on
// destruction. An unnamed file (Linux's O_TMPFILE) leaves nothing behind even
// when the process is killed outright or the power fails: no name, no file.
//
// The new file takes the permission bits of the file it replaces when that is
// a regular file this user owns (never set-user-ID, set-group-ID or sticky);
// otherwise it has the usual mode of new files (0666 less the umask).
class AtomicFile final {
public:
    enum class Commit { Done, WriteFailed, RenameFailed };

    AtomicFile() = default;
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    // Creates the temporary file `tempPath`, which must not exist yet.
    // False with errno set when it cannot be made.
    bool create(const std::string& target, const std::string& tempPath);
    // Creates a temporary file in the target's folder named `tempPrefix`
    // followed by six random characters, with a lock (flock) on it while it is open.
    bool createUnique(const std::string& target, const std::string& tempPrefix);
    // Create the file unnamed in the target's folder; where the file system or
    // the system cannot (no O_TMPFILE, no /proc, Windows), as create() or
    // createUnique() would. The name given is also the one commit() links the
    // file under for a moment when it replaces an existing target.
    bool createUnnamed(const std::string& target, const std::string& tempPath);
    bool createUnnamedUnique(const std::string& target, const std::string& tempPrefix);

    bool isOpen() const { return m_fd >= 0; }
    bool isUnnamed() const { return m_unnamed; }
    const std::string& tempPath() const { return m_tempPath; }
    // The open file's descriptor; -1 when none is open.
    int descriptor() const { return m_fd; }

    // Whether commit() first makes the file and the rename reach the disk (the
    // default). Without it the promise above holds for crashes of the program
    // but not for a power cut; a record that may then be lost need not wait.
    void setDurable(bool durable) { m_durable = durable; }

    // False with errno set on failure.
    bool write(const void* data, std::size_t size);
    bool writeAt(std::int64_t offset, const void* data, std::size_t size);

    // Flushes the file to disk, renames (or links) it over the target,
    // replacing any file there, and flushes the folder. On failure the
    // temporary file is removed and errno tells why.
    Commit commit();
    // Closes and removes the temporary file; nothing when none is open.
    void discard();

private:
    void adoptMode();
    bool openUnnamed(const std::string& target);
    Commit commitUnnamed();

    std::string m_target;
    // The temporary name; for an unnamed file only the one commit() may link it
    // under (empty when a unique one is made then from m_tempPrefix).
    std::string m_tempPath;
    std::string m_tempPrefix;
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_durable = true;
};

// Replaces `path` with `bytes` through an unnamed AtomicFile, or one whose
// temporary name is `tempPath` where unnamed files cannot be made. False with errno set on failure;
// `path` is then unchanged.
bool replaceFileAtomically(const std::string& path, const std::string& tempPath,
                           std::string_view bytes);

}  // namespace carrowick
