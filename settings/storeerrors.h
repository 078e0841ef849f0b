// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "base/error.h"

// The store's error texts, the same on every platform: what failed, then where
// (the store file, or the registry key) and the system's reason, for example
// "Failed to set data for 'Loadpath': /home/ann/.config/Carrowick/registry.reg:
// No space left on device".
namespace carrowick::storeerrors {

// The program's key, as the registry names it and the store file writes it.
inline constexpr const char* kKeyPath = "HKEY_CURRENT_USER\\SOFTWARE\\Carrowick";

// "where: why", or `why` alone when `where` is empty.
std::string place(const std::string& where, const std::string& why);

Error failedToGet(const std::string& name, const std::string& where, const std::string& why);
Error failedToSet(const std::string& name, const std::string& where, const std::string& why);
Error failedToCreateKey(const std::string& where, const std::string& why);
Error invalidDataType(const std::string& name);

}  // namespace carrowick::storeerrors
