// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick {

// The encoder's name as the batch line calls it, without folder or extension.
inline constexpr const char* kEncoderName = "zembrel";
// The file the user must pick as the encoder, compared ignoring case.
inline constexpr const char* kEncoderFileName = "zembrel.exe";
// The batch file the run writes into the encoder folder for every file.
inline constexpr const char* kBatchFileName = "go.bat";

}  // namespace carrowick
