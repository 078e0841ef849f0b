// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/storeerrors.h"

namespace carrowick::storeerrors {

std::string place(const std::string& where, const std::string& why) {
    return where.empty() ? why : where + ": " + why;
}

Error failedToGet(const std::string& name, const std::string& where, const std::string& why) {
    return Error("Failed to get data for '" + name + "': " + place(where, why));
}

Error failedToSet(const std::string& name, const std::string& where, const std::string& why) {
    return Error("Failed to set data for '" + name + "': " + place(where, why));
}

Error failedToCreateKey(const std::string& where, const std::string& why) {
    return Error(std::string("Failed to create key ") + kKeyPath + ": " + place(where, why));
}

Error invalidDataType(const std::string& name) {
    return Error("Invalid data type for '" + name + "'");
}

}  // namespace carrowick::storeerrors
