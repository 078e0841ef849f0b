// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoding/shutdownrequest.h"

namespace carrowick {

// Asks systemd-logind on the system bus to power off, not interactively, and
// waits a few seconds at most for its answer: logind's error, or that no system
// bus or no logind answers, is the reason given back. Only the program's main
// makes one of these.
class LogindShutdown final : public ShutdownRequest {
public:
    Result<> request() override;
};

}  // namespace carrowick
