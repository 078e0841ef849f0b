// SPDX-License-Identifier: GPL-3.0-or-later
#include "settings/settingsrules.h"

#include <cstring>
#include <thread>

#include "base/asciicase.h"
#include "base/encodernames.h"
#include "base/paths.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

namespace carrowick {

StartSettings readStartSettings(SettingsStore& store, std::size_t processors) {
    StartSettings s;
    std::string encodepath;
    std::string loadpath;
    std::string savepath;
    {
        const OpenedStore opened(store);
        encodepath = store.readString(settings::kEncodepath, settings::kMissing);
        loadpath = store.readString(settings::kLoadpath, settings::kMissing);
        savepath = store.readString(settings::kSavepath, settings::kMissing);
        s.bitrate = store.readString(settings::kBitrate, settings::kBitrateDefault);
        s.jobs =
            jobsFromText(store.readString(settings::kJobs, settings::kJobsDefault), processors);
        s.mode = store.readString(settings::kMode, settings::kModeDefault);
        s.quality = store.readString(settings::kQuality, settings::kQualityDefault);
        s.keepFolders =
            store.readString(settings::kKeepFolders, settings::kKeepFoldersDefault) != "0";
        s.whenMp3There = store.readString(settings::kWhenMp3There, settings::kWhenMp3ThereDefault);
        s.notice = store.takeNotice();
    }
    // A chosen encoder brings the others as read, "Error" for a missing one, as
    // always. Without one (the encoder is found anyway) each stored value still
    // counts, so the save folder and the rest come back at every start.
    const bool chosen = encodepath != settings::kMissing;
    if (chosen) s.encodepath = encodepath;
    if (chosen || loadpath != settings::kMissing) s.loadpath = loadpath;
    if (chosen || savepath != settings::kMissing) s.savepath = savepath;
    return s;
}

std::size_t jobsFromText(const std::string& text, std::size_t processors) {
    if (text.empty()) return 1;
    std::size_t n = 0;
    for (const char c : text) {
        if (c < '0' || c > '9') return 1;
        n = n * 10 + static_cast<std::size_t>(c - '0');
        // Past the machine already: no need to read on (and no overflow).
        if (n > processors) return 1;
    }
    return n == 0 ? 1 : n;
}

std::size_t processorCount() {
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : n;
}

void storeValue(SettingsStore& store, const std::string& name, const std::string& text) {
    const OpenedStore opened(store);
    store.writeString(name, text);
}

std::optional<std::string> encoderFolderFromChoice(const std::string& chosenPath) {
    if (!equalsIgnoringAsciiCase(namePart(chosenPath), kEncoderFileName)) return std::nullopt;
    return chosenPath.substr(0, chosenPath.size() - std::strlen(kEncoderFileName));
}

std::string saveFolderFromFolderChoice(const std::string& chosenFolder) {
    if (chosenFolder.empty() || chosenFolder.back() == kPathSeparator) return chosenFolder;
    return chosenFolder + kPathSeparator;
}

}  // namespace carrowick
