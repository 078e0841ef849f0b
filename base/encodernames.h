// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick {

// The encoder's name as the batch line calls it, without folder or extension.
inline constexpr const char* kEncoderName = "zembrel";
// The file the user must pick as the encoder, compared ignoring case.
inline constexpr const char* kEncoderFileName = "zembrel.exe";
// The batch file the run writes into the encoder folder for every file.
inline constexpr const char* kBatchFileName = "go.bat";
// With this set to "1" in its environment zembrel writes progress lines for its
// caller: through the environment and not an option, so that an encoder of
// another make, which would refuse an option it does not know, runs as it
// always did.
inline constexpr const char* kProgressVariable = "ZEMBREL_PROGRESS";

}  // namespace carrowick
