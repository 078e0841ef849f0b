#include "encoding/batchrun.h"

#include <fstream>

#include "base/error.h"
#include "base/paths.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

namespace carrowick {

namespace {

// Stores the load folder and bitrate and returns the encoder folder, in one
// opening of the store.
std::string storeRunSettings(SettingsStore& store, const std::string& loadFolder,
                             const std::string& bitrate) {
    const OpenedStore opened(store);
    store.writeString(settings::kLoadpath, loadFolder);
    store.writeString(settings::kBitrate, bitrate);
    return store.readString(settings::kEncodepath, loadFolder);
}

}  // namespace

void writeBatchFile(const std::string& fileName, const std::vector<std::string>& lines) {
    // Binary mode, so the line end is CR LF on every platform and nothing else.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        if (!out) break;
        out << line << "\r\n";
    }
    // A full disk shows only when the buffer is flushed, so close before judging.
    out.close();
    if (!out) throw Error("Cannot create file " + fileName);
}

void runEncodeBatch(const BatchRequest& request, SettingsStore& store, BatchPlatform& platform,
                    const BatchProgress& progress) {
    const std::string loadFolder = folderPart(request.openDialogFileName);
    const std::string encoderFolder = storeRunSettings(store, loadFolder, request.options.bitrate);

    std::vector<std::string> batchText;
    const std::size_t count = request.files.size();
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& wavPath = request.files[i];
        if (progress) progress(i, count, wavPath);
        const EncoderCommand command = buildCommand(wavPath, request.options, request.saveFolder);
        batchText.push_back(command.line);
        // A folder that cannot be entered leaves the current one; go.bat goes there.
        platform.setCurrentDirectory(encoderFolder);
        writeBatchFile(kBatchFileName, batchText);
        platform.runGoBat(command);
        batchText.clear();
    }

    if (request.powerdown) platform.requestShutdown();
}

}  // namespace carrowick
