// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/window/cliargs.h"

namespace carrowick {

// `carrowick --encode ...`: the batch without a window, on the services of
// the platform the program runs on. No display is needed and no window
// toolkit starts. Returns the exit status.
int encodeWithoutWindow(const CommandLine& commandLine, int argc, char** argv);

}  // namespace carrowick
