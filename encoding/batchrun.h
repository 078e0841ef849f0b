#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "base/encodernames.h"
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
    // go.bat holds, for platforms that start the encoder themselves. A run that
    // cannot be started or that fails is not an error: the batch goes on.
    virtual void runGoBat(const EncoderCommand& command) = 0;
    // Asks the system to power off; the result is not examined.
    virtual void requestShutdown() = 0;
};

// What the Encode button hands over: the window's state at the moment of the click.
struct BatchRequest {
    std::string openDialogFileName;  // OpenDialog1's file name (may be empty)
    std::vector<std::string> files;  // list captions in display order
    EncoderOptions options;          // bitrate text and the nine flags as they are now
    std::string saveFolder;          // caption of Label3
    bool powerdown = false;          // Powerdown box
};

// Told before each file is run, so the window can show which file of how many.
using BatchProgress =
    std::function<void(std::size_t index, std::size_t count, const std::string& wavPath)>;

// Stores Loadpath and Bitrate, reads Encodepath (the load folder when missing),
// then writes and runs "go.bat" in the encoder folder for every file in turn,
// and with `powerdown` requests the power-off after the last one.
// Throws carrowick::Error "Cannot create file go.bat" when the batch file cannot
// be written; later files are then not run and no power-off is requested.
// Errors of the store propagate as they are.
void runEncodeBatch(const BatchRequest& request, SettingsStore& store, BatchPlatform& platform,
                    const BatchProgress& progress = {});

// Writes `lines` to `fileName`, each followed by CR LF, replacing the old file.
// Throws carrowick::Error "Cannot create file <fileName>" on any failure.
void writeBatchFile(const std::string& fileName, const std::vector<std::string>& lines);

}  // namespace carrowick
