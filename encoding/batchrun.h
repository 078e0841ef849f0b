#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "encoding/commandline.h"
#include "encoding/encoderoptions.h"

namespace carrowick {

class SettingsStore;

// What the batch run asks of the platform. Linux and Windows each provide one;
// tests provide recorders.
class BatchPlatform {
public:
    virtual ~BatchPlatform() = default;

    // Makes `folder` the process's current directory; false when it cannot.
    virtual bool setCurrentDirectory(const std::string& folder) = 0;
    // Runs "go.bat" of the current directory and waits for it to end. Does
    // nothing when there is no "go.bat" there. `command` is the line that
    // go.bat holds, for platforms that start the encoder themselves.
    virtual void runGoBat(const EncoderCommand& command) = 0;
    // Asks the system to power off; the result is not examined.
    virtual void requestShutdown() = 0;
};

}  // namespace carrowick
