// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "encoding/shutdownrequest.h"

namespace carrowick {

// Enables the shutdown privilege in the process's token, which Windows wants
// before it powers off at a program's request. True when it is enabled now.
bool enableShutdownPrivilege();

// Enables the shutdown privilege, then asks Windows to power the computer off
// (ExitWindowsEx, EWX_POWEROFF | EWX_FORCEIFHUNG: a hung program does not hold it,
// one that answers may refuse); its failure is the answer. Only the program's
// main makes one of these.
class Win32Shutdown final : public ShutdownRequest {
public:
    Result<> request() override;
};

}  // namespace carrowick
