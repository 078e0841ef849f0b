#include "settings/settingsrules.h"

#include <cstring>

#include "encoding/commandline.h"
#include "platform/paths.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

namespace carrowick {

namespace {

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoringAsciiCase(const std::string& a, const char* b) {
    if (a.size() != std::strlen(b)) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

}  // namespace

StartSettings readStartSettings(SettingsStore& store) {
    StartSettings s;
    store.open();
    try {
        s.encodepath = store.readString(settings::kEncodepath, settings::kMissing);
        s.loadpath = store.readString(settings::kLoadpath, settings::kMissing);
        s.savepath = store.readString(settings::kSavepath, settings::kMissing);
        s.bitrate = store.readString(settings::kBitrate, settings::kBitrateDefault);
    } catch (...) {
        store.close();
        throw;
    }
    store.close();
    s.apply = s.encodepath != settings::kMissing;
    return s;
}

void storeValue(SettingsStore& store, const std::string& name, const std::string& text) {
    store.open();
    try {
        store.writeString(name, text);
    } catch (...) {
        store.close();
        throw;
    }
    store.close();
}

std::optional<std::string> encoderFolderFromChoice(const std::string& chosenPath) {
    if (!equalsIgnoringAsciiCase(namePart(chosenPath), kEncoderFileName)) return std::nullopt;
    return chosenPath.substr(0, chosenPath.size() - std::strlen(kEncoderFileName));
}

std::string saveFolderFromChoice(const std::string& chosenPath) { return folderPart(chosenPath); }

}  // namespace carrowick
