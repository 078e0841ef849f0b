// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <stdexcept>
#include <string>

namespace carrowick {

// An error the user can meet. Its text is shown in the error box, which adds
// the closing full stop; handlers let it end them and the guard shows it.
class Error : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace carrowick
