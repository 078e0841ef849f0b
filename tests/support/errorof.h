// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "base/error.h"

namespace testerrors {

// The message of the carrowick::Error that `f` raises, or a marker when none.
template <typename F>
std::string errorOf(F f) {
    try {
        f();
    } catch (const carrowick::Error& e) {
        return e.what();
    }
    return "<no error>";
}

}  // namespace testerrors
