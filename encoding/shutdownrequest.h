// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "base/result.h"

namespace carrowick {

// The power-off request made after a run; each platform has its own. The real
// one is made only by the program's main; everything else, tests above all,
// gets a recorder.
class ShutdownRequest {
public:
    virtual ~ShutdownRequest() = default;

    // Asks the system to power off, without asking the user, and waits (a
    // bounded time) for its answer: why the system did not take the request,
    // in words for the user ("no system bus answers", "Access denied").
    virtual Result<> request() = 0;
};

}  // namespace carrowick
