// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "base/result.h"

namespace carrowick {

// The preview player: one file open at a time. A call that fails says what
// could not be opened or played and why, or, for play and stop with nothing
// open, the player's own text for that.
class Player {
public:
    virtual ~Player() = default;

    // Opens `path`, closing whatever was open before; on failure nothing is open.
    virtual Result<> open(const std::string& path) = 0;
    // Starts playing the open file from the start and returns at once. A file
    // that has played to its end stays open. Fails when nothing is open.
    virtual Result<> play() = 0;
    // Stops playing; the file stays open. Fails when nothing is open.
    virtual Result<> stop() = 0;
    // Closes the open file; does nothing when none is open.
    virtual void close() = 0;
    // Whether the open file is playing: started, and neither stopped nor
    // played to its end. False when nothing is open.
    virtual bool playing() const = 0;
};

}  // namespace carrowick
