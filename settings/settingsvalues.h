#pragma once

namespace carrowick::settings {

// The four values kept between runs, and the text read when one is missing at start.
inline constexpr const char* kEncodepath = "Encodepath";
inline constexpr const char* kLoadpath = "Loadpath";
inline constexpr const char* kSavepath = "Savepath";
inline constexpr const char* kBitrate = "Bitrate";

// Marks a value that is not stored.
inline constexpr const char* kMissing = "Error";
inline constexpr const char* kBitrateDefault = "128";

}  // namespace carrowick::settings
