// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

namespace carrowick {

// Carrowick's own folder for per-user state, where the run report and, when no
// writable encoder folder is chosen, the batch files are kept:
// $XDG_STATE_HOME/Carrowick/, with ~/.local/state when XDG_STATE_HOME is unset,
// empty or relative. With a trailing "/"; empty without a home.
std::string stateFolder();

// Makes `folder` and the folders above it that are missing, private to the
// user as state folders are (0700); folders already there are left as they
// are. False with errno set when it is not a folder afterwards.
bool makeStateFolders(const std::string& folder);

}  // namespace carrowick
