// SPDX-License-Identifier: GPL-3.0-or-later
#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/widetext.h"
#include "platform/win32/registrystore.h"
#include "tests/settings/storefixture.h"

namespace storetest {

// Gives each store test its own registry by redirecting this process's HKEY_CURRENT_USER to a
// scratch key, so that stores from make() leave the user's real settings alone. The helpers that
// inspect or change the data go through the scratch handle, which keeps working whatever the
// redirection points at. The destructor ends the redirection before it deletes the scratch tree.
struct PlatformStore::State {
    std::wstring scratchPath;
    HKEY scratch = nullptr;
    HKEY gone = nullptr;
};

PlatformStore::PlatformStore() : m_state(std::make_unique<State>()) {
    static int serial = 0;
    // Process id and serial keep apart test programs running at once and fixtures within one
    // program.
    m_state->scratchPath = L"Software\\CarrowickTest-" + std::to_wstring(GetCurrentProcessId()) +
                           L"-" + std::to_wstring(++serial);
    // Clears what an earlier process with the same id may have left behind.
    RegDeleteTreeW(HKEY_CURRENT_USER, m_state->scratchPath.c_str());
    if (RegCreateKeyExW(HKEY_CURRENT_USER, m_state->scratchPath.c_str(), 0, nullptr, 0,
                        KEY_ALL_ACCESS, nullptr, &m_state->scratch, nullptr) != ERROR_SUCCESS ||
        RegOverridePredefKey(HKEY_CURRENT_USER, m_state->scratch) != ERROR_SUCCESS) {
        throw std::runtime_error("no throw-away registry key");
    }
}

PlatformStore::~PlatformStore() {
    // Must come first: the delete below names its path under HKEY_CURRENT_USER, which has to mean
    // the real root again.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (m_state->gone != nullptr) RegCloseKey(m_state->gone);
    if (m_state->scratch != nullptr) RegCloseKey(m_state->scratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, m_state->scratchPath.c_str());
}

std::unique_ptr<carrowick::SettingsStore> PlatformStore::make() const {
    return carrowick::makeSettingsStore();
}

bool PlatformStore::holdsEmptyKey() const {
    HKEY key = nullptr;
    if (RegOpenKeyExW(m_state->scratch, L"SOFTWARE\\Carrowick", 0, KEY_READ, &key) !=
        ERROR_SUCCESS) {
        return false;
    }
    DWORD values = 1;
    // Only values are counted, so a key with subkeys but no values also passes as empty.
    const LSTATUS status = RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr,
                                            nullptr, &values, nullptr, nullptr, nullptr, nullptr);
    RegCloseKey(key);
    return status == ERROR_SUCCESS && values == 0;
}

void PlatformStore::putNumber(const std::string& name) {
    HKEY key = nullptr;
    RegCreateKeyExW(m_state->scratch, L"SOFTWARE\\Carrowick", 0, nullptr, 0, KEY_ALL_ACCESS,
                    nullptr, &key, nullptr);
    const DWORD one = 1;
    RegSetValueExW(key, carrowick::toWide(name).c_str(), 0, REG_DWORD,
                   reinterpret_cast<const BYTE*>(&one), sizeof one);
    RegCloseKey(key);
}

void PlatformStore::breakKey() {
    // The user's root replaced by a key that is gone: nothing can be made under it.
    RegCreateKeyExW(m_state->scratch, L"gone", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                    &m_state->gone, nullptr);
    RegDeleteKeyW(m_state->scratch, L"gone");
    // The handle stays open in m_state, as the override refers to it until the destructor lifts
    // it.
    RegOverridePredefKey(HKEY_CURRENT_USER, m_state->gone);
}

}  // namespace storetest
