// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>

namespace carrowick::testsupport {

// The size of a file in `folder` that process `pid` (any of this user's
// processes when 0) holds open, named or not, as the encoder's output is
// while it writes; 0 when there is none. Looks through /proc/<pid>/fd, so it
// sees an unnamed (O_TMPFILE) file that no folder listing shows.
std::uintmax_t openFileSizeIn(const std::string& folder, pid_t pid = 0);

}  // namespace carrowick::testsupport
