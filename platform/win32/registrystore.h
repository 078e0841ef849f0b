// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "settings/settingsstore.h"

struct HKEY__;

namespace carrowick {

// The program's key HKEY_CURRENT_USER\SOFTWARE\Carrowick in the Windows
// registry. Values are written as REG_SZ whose data is the UTF-16 text with
// its terminating zero; REG_SZ and REG_EXPAND_SZ are read (the latter as stored,
// never expanded), up to the data size or the first zero, whichever comes first,
// so a value written without the zero reads the same.
class RegistryStore final : public SettingsStore {
public:
    RegistryStore() = default;
    ~RegistryStore() override;
    RegistryStore(const RegistryStore&) = delete;
    RegistryStore& operator=(const RegistryStore&) = delete;

    // Opens the key with full access, creating it when missing. Never throws:
    // when the key can be neither opened nor created, reads give their
    // defaults and every write tries to create it again.
    void open() override;
    std::string readString(const std::string& name, const std::string& fallback) override;
    void writeString(const std::string& name, const std::string& text) override;
    void close() override;

private:
    HKEY__* m_key = nullptr;
};

// The store the program uses.
std::unique_ptr<SettingsStore> makeSettingsStore();

// The folder the save label shows before anything is stored, with a trailing
// backslash: the user's Music folder, else the profile folder, else "c:\".
std::string startFolder();

}  // namespace carrowick
