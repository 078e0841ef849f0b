// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "settings/settingsstore.h"

namespace carrowick {

// The program's key kept in a REGEDIT4 text file that a user can read, edit and
// import into a Windows registry as it is. Lines this store does not own (other
// keys, other values, comments) are kept as they stand when it rewrites the file.
//
// Every read parses the file afresh; every write takes a lock file beside the
// store, re-reads it, changes its one value and renames a flushed temporary file
// over it, so two running copies keep each other's values and a crash leaves
// either the old or the new file. A store that is a symbolic link is written
// through it: the target is replaced, with the lock and the temporary file
// beside it. A store without write permission is not written, and a lock that
// another copy holds for longer than the lock wait fails the write. Errors name
// the file and the system's reason.
//
// A line that cannot be read (a hand-edited value, say) is kept as it stands
// and adds no value; the reads name it in their notice. A file that is not a
// registry file at all is renamed aside (registry.reg.broken-<time>), and the
// read or write that found it raises an error naming the kept file in place of
// doing its work; the next one starts from an empty store.
//
// Only a regular file is read, opened without waiting: a FIFO, a device or a
// folder in its place (or a link to one) is refused with an error that names
// it and is left where it is. A file larger than kStoreReadLimit is no store
// and is kept aside as an unreadable one is.
inline constexpr std::uint64_t kStoreReadLimit = std::uint64_t{1} << 20;

class RegFileStore final : public SettingsStore {
public:
    // How long a write waits for another copy to let go of the lock (each
    // time it needs it; an open that would add the key does not wait).
    static constexpr std::chrono::milliseconds kLockWait{3000};

    explicit RegFileStore(std::string filePath, std::chrono::milliseconds lockWait = kLockWait);

    // Makes the file and the key when missing; never throws, also when the
    // folder cannot be made (then reads give defaults and writes fail).
    void open() override;
    std::string readString(const std::string& name, const std::string& fallback) override;
    void writeString(const std::string& name, const std::string& text) override;
    // All of them under one taking of the lock and one replace of the file.
    void writeStrings(const std::vector<std::pair<std::string, std::string>>& values) override;
    void close() override;
    // The skipped lines of the file as the last read found it.
    std::string takeNotice() override;
    // The file (or the end of its links) exists and this user may not write it.
    bool isReadOnly() override;

    const std::string& filePath() const { return m_filePath; }

private:
    struct Parsed;
    std::string m_filePath;
    std::chrono::milliseconds m_lockWait;
    std::string m_notice;
    // The file as the last read parsed it: the reads of one start parse it once.
    std::shared_ptr<Parsed> m_parsed;
};

// $XDG_CONFIG_HOME/Carrowick/registry.reg, with ~/.config when XDG_CONFIG_HOME
// is unset, empty or relative. Read from the environment at each call.
std::string defaultStorePath();

// The user's home folder: HOME, else the password database; empty when neither.
std::string homeFolder();

// The store at defaultStorePath(), the one the program uses.
std::unique_ptr<SettingsStore> makeSettingsStore();

// The folder the save label shows before anything is stored: the user's home
// with a trailing separator, the writable root a user owns.
std::string startFolder();

}  // namespace carrowick
