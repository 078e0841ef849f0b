#include "settings/settingsrules.h"

#include <cstring>

#include "base/asciicase.h"
#include "base/encodernames.h"
#include "base/paths.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

namespace carrowick {

StartSettings readStartSettings(SettingsStore& store) {
    StartSettings s;
    {
        const OpenedStore opened(store);
        s.encodepath = store.readString(settings::kEncodepath, settings::kMissing);
        s.loadpath = store.readString(settings::kLoadpath, settings::kMissing);
        s.savepath = store.readString(settings::kSavepath, settings::kMissing);
        s.bitrate = store.readString(settings::kBitrate, settings::kBitrateDefault);
        s.notice = store.takeNotice();
    }
    s.apply = s.encodepath != settings::kMissing;
    return s;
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
