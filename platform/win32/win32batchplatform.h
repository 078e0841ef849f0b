#pragma once

#include <string>

#include "encoding/batchrun.h"

namespace carrowick {

// The batch run's services on Windows: "go.bat" is run by the command
// interpreter named by COMSPEC, and the wait blocks until it ends.
class Win32BatchPlatform final : public BatchPlatform {
public:
    bool setCurrentDirectory(const std::string& folder) override;
    void runGoBat(const EncoderCommand& command) override;
    void requestShutdown() override;
};

}  // namespace carrowick
