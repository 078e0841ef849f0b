// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick::settings {

// The values kept between runs, and the text read when one is missing at start.
inline constexpr const char* kEncodepath = "Encodepath";
inline constexpr const char* kLoadpath = "Loadpath";
inline constexpr const char* kSavepath = "Savepath";
inline constexpr const char* kBitrate = "Bitrate";
// Files encoded at once, as decimal text.
inline constexpr const char* kJobs = "Jobs";
// The bitrate mode ("Constant", "Variable", "Average") and the quality level
// of a variable bitrate ("0" to "9").
inline constexpr const char* kMode = "Mode";
inline constexpr const char* kQuality = "Quality";

// Whether a folder added to the list keeps its tree below the save folder: "1" or "0".
inline constexpr const char* kKeepFolders = "KeepFolders";
// What a run does with an MP3 already there: "replace", "skip" or "keep both".
inline constexpr const char* kWhenMp3There = "WhenMp3There";

// Marks a value that is not stored.
inline constexpr const char* kMissing = "Error";
inline constexpr const char* kBitrateDefault = "128";
inline constexpr const char* kJobsDefault = "1";
inline constexpr const char* kModeDefault = "Constant";
inline constexpr const char* kQualityDefault = "2";
inline constexpr const char* kKeepFoldersDefault = "1";
inline constexpr const char* kWhenMp3ThereDefault = "replace";

}  // namespace carrowick::settings
