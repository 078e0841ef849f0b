// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick {

// Carrowick is a window program: Windows gives it no console, so what it
// writes to standard output and error goes nowhere. Started from a console
// (cmd, PowerShell), this attaches to it and points each standard stream the
// parent did not redirect at it, so --help, --version and the lines on
// standard error reach the user. Opens no console otherwise. True when the
// streams reach a console or what the parent gave.
bool attachParentConsole();

}  // namespace carrowick
