#pragma once

#include "encoding/shutdownrequest.h"

namespace carrowick {

// Asks systemd-logind on the system bus to power off, not interactively. The
// call is sent without waiting for a reply; without a system bus nothing happens.
// Only the program's main makes one of these.
class LogindShutdown final : public ShutdownRequest {
public:
    void request() override;
};

}  // namespace carrowick
