// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <memory>
#include <string>

#include "settings/settingsstore.h"

namespace storetest {

// The store of the platform the tests run on (makeSettingsStore()), kept apart
// for one test: the Linux build points HOME and XDG_CONFIG_HOME at a fresh
// folder, the Windows build puts a throw-away key in place of HKEY_CURRENT_USER.
// The destructor puts things back and removes what the test made.
class PlatformStore final {
public:
    PlatformStore();
    ~PlatformStore();
    PlatformStore(const PlatformStore&) = delete;
    PlatformStore& operator=(const PlatformStore&) = delete;

    // The store the program would use (the platform's makeSettingsStore()).
    std::unique_ptr<carrowick::SettingsStore> make() const;
    // True when the program's key exists and holds no value.
    bool holdsEmptyKey() const;
    // Stores `name` as a number, a type the program does not read as text.
    void putNumber(const std::string& name);
    // Makes every later write fail to create the key.
    void breakKey();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

}  // namespace storetest
