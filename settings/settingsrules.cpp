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
    {
        const OpenedStore opened(store);
        s.encodepath = store.readString(settings::kEncodepath, settings::kMissing);
        s.loadpath = store.readString(settings::kLoadpath, settings::kMissing);
        s.savepath = store.readString(settings::kSavepath, settings::kMissing);
        s.bitrate = store.readString(settings::kBitrate, settings::kBitrateDefault);
        s.jobs =
            jobsFromText(store.readString(settings::kJobs, settings::kJobsDefault), processors);
        s.notice = store.takeNotice();
    }
    s.apply = s.encodepath != settings::kMissing;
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

std::string saveFolderFromChoice(const std::string& chosenPath) { return folderPart(chosenPath); }

}  // namespace carrowick
