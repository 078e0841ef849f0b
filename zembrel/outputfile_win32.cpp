// SPDX-License-Identifier: GPL-3.0-or-later
// The output file's end on Windows: the temporary file is marked for deletion
// until it is committed, so the system removes it however the program ends
// (Ctrl+C, a closed console, TerminateProcess); there is nothing to catch.

#include "zembrel/outputfile.h"
#include "zembrel/pendingoutput.h"

namespace carrowick::zembrel {

PendingOutputChange::PendingOutputChange() = default;
PendingOutputChange::~PendingOutputChange() = default;
void PendingOutputChange::set(const char* /*path*/) {}

// Windows refuses at the rename what it cannot take, and never leaves a
// temporary file behind.
void checkTarget(const std::string& /*target*/) {}
void removeLeftovers(const std::string& /*target*/) {}

void removePendingOutput() {}
void installInterruptCleanup() {}

}  // namespace carrowick::zembrel
