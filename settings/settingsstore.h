// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace carrowick {

// The program's per-user key, HKEY_CURRENT_USER\SOFTWARE\Carrowick, behind one
// small interface: a Windows build puts the registry behind it, the Linux build
// a REGEDIT4 file. Each handler opens its own object, uses it and drops it.
// Failures throw carrowick::Error with the store's own texts.
class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    // Opens the key, creating it (and the store) when missing; never throws.
    virtual void open() = 0;
    // The value's text when it exists, else `fallback`.
    virtual std::string readString(const std::string& name, const std::string& fallback) = 0;
    // Creates or replaces the value as a plain string.
    virtual void writeString(const std::string& name, const std::string& text) = 0;
    // Creates or replaces several values, in one step where the store can
    // (one replace of the file, one flush to disk): the values Encode stores.
    virtual void writeStrings(const std::vector<std::pair<std::string, std::string>>& values) {
        for (const auto& [name, text] : values) writeString(name, text);
    }
    // Closes the key; never throws.
    virtual void close() = 0;
    // What the reads met that the user should hear of although they went on
    // (lines of a store file that could not be read and were skipped), and
    // forgets it; empty when nothing. Never throws.
    virtual std::string takeNotice() { return std::string(); }
    // True when the user made the store read-only: it is read, every write
    // fails, and a run leaves its values unsaved in place of failing. Never throws.
    virtual bool isReadOnly() { return false; }
};

// Keeps a store open for one handler's use: opens it now and closes it on every
// way out, also when a read or write throws.
class OpenedStore final {
public:
    explicit OpenedStore(SettingsStore& store) : m_store(store) { m_store.open(); }
    ~OpenedStore() { m_store.close(); }
    OpenedStore(const OpenedStore&) = delete;
    OpenedStore& operator=(const OpenedStore&) = delete;

private:
    SettingsStore& m_store;
};

}  // namespace carrowick
