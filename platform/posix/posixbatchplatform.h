#pragma once

#include <string>

#include "encoding/batchrun.h"

namespace carrowick {

class ChildWaiter;
class ShutdownRequest;

// The batch run's services on Linux. No command interpreter reads "go.bat":
// when it exists in the current directory, the encoder is started directly
// with the argument vector of its line, so no file name can change what runs.
class PosixBatchPlatform final : public BatchPlatform {
public:
    // Both are borrowed and must outlive this object.
    PosixBatchPlatform(ChildWaiter& waiter, ShutdownRequest& shutdown);
    PosixBatchPlatform(const PosixBatchPlatform&) = delete;
    PosixBatchPlatform& operator=(const PosixBatchPlatform&) = delete;

    bool setCurrentDirectory(const std::string& folder) override;
    void runGoBat(const EncoderCommand& command) override;
    void requestShutdown() override;

private:
    ChildWaiter& m_waiter;
    ShutdownRequest& m_shutdown;
};

// Finds the program `name` as a command interpreter would: in `currentDir`
// first, then in each folder of `searchPath` (a PATH value, may be null), trying
// the name bare and with .exe, .com, .bat, .cmd, letter case ignored. Only
// regular executable files count. Returns the path to start, or empty.
std::string findProgram(const std::string& name, const std::string& currentDir,
                        const char* searchPath);

}  // namespace carrowick
