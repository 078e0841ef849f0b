#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "encoding/batchrun.h"

namespace carrowick {

// Records what the run asks of the platform. Entering the folder is real, so
// go.bat lands in the test's own encoder folder; the encoder is never started.
class RecordingBatchPlatform final : public BatchPlatform {
public:
    bool setCurrentDirectory(const std::string& folder) override {
        folders.push_back(folder);
        return ::chdir(folder.c_str()) == 0;
    }
    void runGoBat(const EncoderCommand& command) override { lines.push_back(command.line); }
    void requestShutdown() override { ++shutdowns; }

    std::vector<std::string> folders;
    std::vector<std::string> lines;
    int shutdowns = 0;
};

}  // namespace carrowick
