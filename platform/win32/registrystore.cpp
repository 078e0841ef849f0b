// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/win32/registrystore.h"

#include <windows.h>

// After windows.h, whose types they use.
#include <knownfolders.h>
#include <shlobj.h>

#include <cstring>
#include <memory>
#include <vector>

#include "base/error.h"
#include "base/widetext.h"
#include "settings/storeerrors.h"

namespace carrowick {

namespace {

constexpr const wchar_t* kKeyPath = L"SOFTWARE\\Carrowick";

// Opens the program's key under HKEY_CURRENT_USER (or what a test has put in
// its place with RegOverridePredefKey), creating it when missing; none when
// it cannot, with `status` telling why.
HKEY createKey(LSTATUS& status) {
    HKEY key = nullptr;
    status = RegCreateKeyExW(HKEY_CURRENT_USER, kKeyPath, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return status == ERROR_SUCCESS ? key : nullptr;
}

std::string reason(LSTATUS status) { return systemText(static_cast<unsigned long>(status)); }

}  // namespace

RegistryStore::~RegistryStore() { close(); }

void RegistryStore::open() {
    close();
    LSTATUS status = ERROR_SUCCESS;
    m_key = createKey(status);
}

std::string RegistryStore::readString(const std::string& name, const std::string& fallback) {
    if (m_key == nullptr) return fallback;
    const std::wstring wideName = toWide(name);

    // The value may change between asking for its size and reading it; read
    // again with the larger size when it grew.
    std::vector<BYTE> data;
    DWORD type = REG_NONE;
    DWORD size = 0;
    LSTATUS status = RegQueryValueExW(m_key, wideName.c_str(), nullptr, &type, nullptr, &size);
    while (status == ERROR_SUCCESS && size > 0) {
        data.resize(size);
        status = RegQueryValueExW(m_key, wideName.c_str(), nullptr, &type, data.data(), &size);
        if (status == ERROR_MORE_DATA) {
            status = ERROR_SUCCESS;
            continue;
        }
        break;
    }
    if (status == ERROR_FILE_NOT_FOUND) return fallback;
    if (status != ERROR_SUCCESS)
        throw storeerrors::failedToGet(name, storeerrors::kKeyPath, reason(status));
    if (size == 0) return std::string();  // empty data reads as empty, whatever the type
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw storeerrors::invalidDataType(name);
    }

    // Up to the data size or the first zero; an odd last byte is not a character.
    const std::size_t units = size / sizeof(wchar_t);
    std::wstring text(units, L'\0');
    std::memcpy(text.data(), data.data(), units * sizeof(wchar_t));
    const std::size_t zero = text.find(L'\0');
    if (zero != std::wstring::npos) text.resize(zero);
    return toUtf8(text);
}

void RegistryStore::writeString(const std::string& name, const std::string& text) {
    // A fresh handle for each write, so that a key removed meanwhile is made again.
    LSTATUS created = ERROR_SUCCESS;
    const HKEY key = createKey(created);
    if (key == nullptr) throw storeerrors::failedToCreateKey(std::string(), reason(created));
    const std::wstring wideName = toWide(name);
    // With its terminating zero, as Windows asks of a REG_SZ: regedit's
    // export and reg query cut or garble a value without one.
    const std::wstring data = toWide(text);
    const DWORD size = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));
    const LSTATUS status = RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                                          reinterpret_cast<const BYTE*>(data.data()), size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS)
        throw storeerrors::failedToSet(name, storeerrors::kKeyPath, reason(status));
}

void RegistryStore::close() {
    if (m_key != nullptr) RegCloseKey(m_key);
    m_key = nullptr;
}

std::unique_ptr<SettingsStore> makeSettingsStore() { return std::make_unique<RegistryStore>(); }

std::string startFolder() {
    // A standard user cannot write to c:\, so the folder a user owns for music
    // stands in for it, or the profile folder where there is none.
    for (const KNOWNFOLDERID& id : {FOLDERID_Music, FOLDERID_Profile}) {
        PWSTR path = nullptr;
        const bool found = SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path));
        std::wstring folder = found && path != nullptr ? path : L"";
        CoTaskMemFree(path);
        const DWORD attributes =
            folder.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesW(folder.c_str());
        if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0)
            continue;
        if (folder.back() != L'\\') folder.push_back(L'\\');
        return toUtf8(folder);
    }
    return "c:\\";
}

}  // namespace carrowick
