// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace carrowick {

class SettingsStore;

// The stored values as the window applies them at start. A value without a
// text is not applied: the window keeps its layout value for it.
struct StartSettings {
    // With an encoder folder stored, all three as read, a missing one as "Error".
    // Without it, the encoder folder is none, and the other two only when stored.
    std::optional<std::string> encodepath;
    std::optional<std::string> loadpath;
    std::optional<std::string> savepath;
    std::string bitrate;            // as stored, else "128", the window's own
    std::size_t jobs = 1;           // files at once
    std::string mode = "Constant";  // as stored, else "Constant"
    std::string quality = "2";      // as stored, else "2"
    bool keepFolders = true;
    std::string whenMp3There = "replace";  // as stored; the run reads it (existingMp3FromText)
    std::string notice;  // for the user once the values are applied; empty when none
};

// Opens the store, reads the four values in their fixed order with their
// defaults, then Jobs, Mode, Quality, KeepFolders and WhenMp3There, and closes it.
// KeepFolders is off only when it is "0". Jobs counts only as a number from 1 to
// `processors`, else it is 1. A store error ends it (after closing) before
// anything can be applied.
StartSettings readStartSettings(SettingsStore& store, std::size_t processors);

// The number of files at once that `text` holds: its decimal digits as a
// number from 1 to `processors`, or 1 for any other text.
std::size_t jobsFromText(const std::string& text, std::size_t processors);

// The processors of this machine, at least 1: the most files at once.
std::size_t processorCount();

// Opens the store, writes one value and closes it, also when the write fails.
void storeValue(SettingsStore& store, const std::string& name, const std::string& text);

// The encoder folder of a chosen file, when the file is the encoder (its name
// part is the encoder's file name, letter case ignored); none otherwise.
std::optional<std::string> encoderFolderFromChoice(const std::string& chosenPath);

// The save folder of a folder chosen in the folder dialog: the folder with the
// separator at its end (one added when missing), as folders are stored.
std::string saveFolderFromFolderChoice(const std::string& chosenFolder);

}  // namespace carrowick
