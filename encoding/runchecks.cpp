// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/runchecks.h"

#include <algorithm>
#include <map>

#include "base/mp3tables.h"
#include "base/oneline.h"
#include "base/paths.h"

namespace carrowick {

namespace {

std::string bitrateList() {
    std::string text;
    for (int rate : allMp3Bitrates()) {
        if (!text.empty()) text += ", ";
        text += std::to_string(rate);
    }
    return text;
}

// A name or folder in the sentence, which a line break in it would split.
std::string quoted(const std::string& text) { return "\"" + oneLine(text) + "\""; }

bool isAbsolute(const std::string& path) {
#ifdef _WIN32
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.rfind("\\\\", 0) == 0;
#else
    return !path.empty() && path.front() == '/';
#endif
}

std::optional<std::string> saveFolderRefusal(const std::string& saveFolder, RunProbe& probe) {
    // The MP3 files land where the folder text, glued to their names, points:
    // "Error" or any other relative text would put them beside the encoder.
    const std::string target = folderPart(saveFolder + "x.mp3");
    if (!isAbsolute(target) || !probe.isFolder(target)) {
        return "The save folder " + quoted(saveFolder) +
               " does not exist. Choose one on the Settings page.";
    }
    if (!probe.canWriteIn(target)) {
        return "The save folder " + quoted(saveFolder) +
               " cannot be written to. Choose another one on the Settings page.";
    }
    return std::nullopt;
}

std::optional<std::string> encoderRefusal(const std::string& encoderFolder, RunProbe& probe) {
    // A relative folder would be looked for from wherever the program is: a
    // chosen folder is always a full path, so any other text counts as missing.
    if (!encoderFolder.empty() && (!isAbsolute(encoderFolder) || !probe.isFolder(encoderFolder))) {
        return "The encoder folder " + quoted(encoderFolder) +
               " does not exist. Choose the encoder on the Settings page.";
    }
    const std::string encoder = probe.findEncoder(encoderFolder);
    if (encoder.empty()) {
        const std::string own = probe.ownFolder();
        const std::string where =
            !encoderFolder.empty()
                ? quoted(encoderFolder)
                : "Carrowick's own folder" + (own.empty() ? "" : " " + quoted(own)) + " or on PATH";
        return std::string(kEncoderName) + " was not found in " + where +
               ". Choose the encoder on the Settings page.";
    }
    if (!probe.isExecutable(encoder)) {
        return encoder +
               " was found but is not executable. Make it executable or choose another encoder "
               "on the Settings page.";
    }
    return std::nullopt;
}

std::optional<std::string> sameMp3Refusal(const BatchRequest& request, RunProbe& probe) {
    // The same file listed twice is encoded twice into the same MP3, as it always
    // was; two different files would lose the first one's MP3. Both are told
    // apart as the file system does: "Take.mp3" is "take.mp3" where case does not count.
    struct First {
        std::string mp3;
        const std::string* wav;
    };
    std::map<std::string, First> byOutput;
    for (const std::string& wav : request.files) {
        const std::string mp3 = outputPath(wav, request.saveFolder);
        const auto [it, added] = byOutput.emplace(probe.sameFileKey(mp3), First{mp3, &wav});
        const std::string& first = *it->second.wav;
        if (!added && first != wav && probe.sameFileKey(first) != probe.sameFileKey(wav)) {
            return quoted(first) + " and " + quoted(wav) + " would both be saved as " +
                   quoted(it->second.mp3) + ". Remove one of them from the list.";
        }
    }
    return std::nullopt;
}

}  // namespace

bool isMp3BitrateText(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return isMp3Bitrate(std::stoi(text));
}

bool isAverageBitrateText(const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int kbps = std::stoi(text);
    return kbps >= 8 && kbps <= 320;
}

std::string unchosenEncoderCaption(RunProbe& probe) {
    const std::string encoder = probe.findEncoder(std::string());
    if (encoder.empty()) return "Unknown";
    const std::string own = probe.ownFolder();
    const bool bundled = !own.empty() && folderPart(encoder) == own;
    return std::string(kEncoderName) + (bundled ? ", bundled: " : ", on PATH: ") + encoder;
}

std::optional<std::string> refusalFor(const BatchRequest& request, const std::string& encoderFolder,
                                      RunProbe& probe) {
    if (request.files.empty()) return std::string("There are no files to encode.");
    if (auto refusal = saveFolderRefusal(request.saveFolder, probe)) return refusal;
    if (auto refusal = encoderRefusal(encoderFolder, probe)) return refusal;
    const EncoderOptions& o = request.options;
    if (o.mode == BitrateMode::Constant && !isMp3BitrateText(o.bitrate)) {
        return "The bitrate " + quoted(o.bitrate) + " is not an MP3 bitrate. Choose one of " +
               bitrateList() + " kBits.";
    }
    if (o.mode == BitrateMode::Average && !isAverageBitrateText(o.bitrate)) {
        return "The average bitrate " + quoted(o.bitrate) +
               " is not one the encoder takes. Choose a whole number from 8 to 320 kBits.";
    }
    return sameMp3Refusal(request, probe);
}

}  // namespace carrowick
