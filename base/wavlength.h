// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

namespace carrowick {

// How long a WAV file's audio plays, in seconds, from its header alone (the
// format's rate and frame size, the data chunk's length), for telling how far
// a run is. A length never recorded (0 or 0xFFFFFFFF) is what the file holds
// past the header. Nothing when the file cannot be read or is no WAV (RIFF,
// RIFX or RF64) with a format and a data chunk.
std::optional<double> wavSeconds(const std::string& path);

}  // namespace carrowick
