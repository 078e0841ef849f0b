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

// Windows needs a separator after the colon: "C:\" and "C:/" pass, while "C:" and "C:take" hang on
// that drive's current folder and fail. Two leading backslashes, as in a network path, pass as
// well. Elsewhere the leading slash decides. Empty text is not absolute on either side.
bool isAbsolute(const std::string& path) {
#ifdef _WIN32
    return (path.size() >= 3 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) ||
           path.rfind("\\\\", 0) == 0;
#else
    return !path.empty() && path.front() == '/';
#endif
}

Result<> saveFolderCheck(const std::string& saveFolder, RunProbe& probe) {
    // The MP3 files land where the folder text, glued to their names, points:
    // "Error" or any other relative text would put them beside the encoder.
    const std::string target = folderPart(saveFolder + "x.mp3");
    // The probe is asked about the folder only when the text is absolute, so a relative one fails
    // without a look at the disk.
    if (!isAbsolute(target) || !probe.isFolder(target)) {
        return Failure("The save folder " + quoted(saveFolder) +
                       " does not exist. Choose one on the Settings page.");
    }
    // Asked after the folder is known to exist, so that a missing folder and a write-protected one
    // get different messages.
    if (!probe.canWriteIn(target)) {
        return Failure("The save folder " + quoted(saveFolder) +
                       " cannot be written to. Choose another one on the Settings page.");
    }
    return {};
}

// Stops at the first of three failures: a chosen folder that is missing, no encoder found by the
// search, and a file found that cannot be executed.
Result<> encoderCheck(const std::string& encoderFolder, RunProbe& probe) {
    // A relative folder would be looked for from wherever the program is: a
    // chosen folder is always a full path, so any other text counts as missing.
    if (!encoderFolder.empty() && (!isAbsolute(encoderFolder) || !probe.isFolder(encoderFolder))) {
        return Failure("The encoder folder " + quoted(encoderFolder) +
                       " does not exist. Choose the encoder on the Settings page.");
    }
    // Empty text goes through as it is and makes the probe search its default places; any other
    // text is by now an absolute folder that exists.
    const std::string encoder = probe.findEncoder(encoderFolder);
    if (encoder.empty()) {
        const std::string own = probe.ownFolder();
        // Names the places that were searched: the chosen folder alone, or else the program's
        // folder and PATH. When the program's folder is unknown, its quoted path is left out of
        // the sentence.
        const std::string where =
            !encoderFolder.empty()
                ? quoted(encoderFolder)
                : "Carrowick's own folder" + (own.empty() ? "" : " " + quoted(own)) + " or on PATH";
        return Failure(std::string(kEncoderName) + " was not found in " + where +
                       ". Choose the encoder on the Settings page.");
    }
    // The search also returns a file that lacks the right to run, so this is asked separately and
    // the message can name the file.
    if (!probe.isExecutable(encoder)) {
        return Failure(encoder +
                       " was found but is not executable. Make it executable or choose another "
                       "encoder on the Settings page.");
    }
    return {};
}

// Groups the request's files by the MP3 they would be saved as, then reports each group that holds
// two or more different files. Both comparisons use the probe's key, while the messages show the
// paths as they were given.
Result<> sameMp3Check(const BatchRequest& request, RunProbe& probe) {
    // The same file listed twice is encoded twice into the same MP3, as it always
    // was; two different files would lose the first one's MP3. Both are told
    // apart as the file system does: "Take.mp3" is "take.mp3" where case does not count.
    constexpr std::size_t kGroupsNamed = 20;
    struct Group {
        std::string mp3;
        std::vector<const std::string*> wavs;  // each file once
        std::vector<std::string> wavKeys;
    };
    // The vector keeps the groups in the order the list first names them, so the message follows
    // the list; the map only finds a group's index by its key.
    std::vector<Group> groups;
    std::map<std::string, std::size_t> byOutput;
    for (std::size_t i = 0; i < request.files.size(); ++i) {
        const std::string& wav = request.files[i];
        const std::string mp3 = mp3PathFor(request, i);
        // groups.size() is the index a new group is about to get. For a key already present,
        // emplace changes nothing and returns the older entry, so the push_back must follow
        // exactly when something was added.
        const auto [it, added] = byOutput.emplace(probe.sameFileKey(mp3), groups.size());
        if (added) groups.push_back({mp3, {}, {}});
        // Taken after the push_back, which may move the groups in memory, and used only within
        // this pass.
        Group& group = groups[it->second];
        std::string wavKey = probe.sameFileKey(wav);
        // A file listed twice stops here, so its group still holds one file and is not reported.
        if (std::find(group.wavKeys.begin(), group.wavKeys.end(), wavKey) != group.wavKeys.end())
            continue;
        group.wavKeys.push_back(std::move(wavKey));
        // Points into the request's own list, which outlives these groups, so no path is copied.
        group.wavs.push_back(&wav);
    }
    std::vector<std::string> lines;
    for (const Group& group : groups) {
        if (group.wavs.size() < 2) continue;
        std::string line;
        for (std::size_t i = 0; i < group.wavs.size(); ++i) {
            // For three files the second is preceded by a comma and the last by "and": at i = 1, i
            // + 1 is 2 and not 3; at i = 2 it is 3.
            if (i > 0) line += i + 1 == group.wavs.size() ? " and " : ", ";
            line += quoted(*group.wavs[i]);
        }
        line += group.wavs.size() == 2 ? " would both be saved as " : " would all be saved as ";
        lines.push_back(line + quoted(group.mp3));
    }
    if (lines.empty()) return {};
    if (lines.size() == 1 && lines.front().find(" would both ") != std::string::npos)
        return Failure(lines.front() + ". Remove one of them from the list.");
    std::string text = std::to_string(lines.size()) +
                       (lines.size() == 1 ? " MP3 would be" : " MP3s would be") +
                       " saved from more than one file. Keep one file of each in the list:";
    // Keeps the message to a readable length: with 25 groups the first 20 are written out and the
    // line after them says "and 5 more".
    for (std::size_t i = 0; i < lines.size() && i < kGroupsNamed; ++i)
        text += "\n" + lines[i] + ".";
    if (lines.size() > kGroupsNamed)
        text += "\nand " + std::to_string(lines.size() - kGroupsNamed) + " more";
    return Failure(text);
}

}  // namespace

// The length and digit tests come before std::stoi, which would throw on text without a number or
// on one too large for an int, and would accept a sign or leading spaces.
bool isMp3BitrateText(const std::string& text) {
    if (text.empty() || text.size() > 4 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    return isMp3Bitrate(std::stoi(text));
}

// Any whole number in the range will do, not just those in the MP3 table: "137" is accepted here
// and refused as a constant bitrate. "7" and "321" fail on the range.
bool isAverageBitrateText(const std::string& text) {
    if (text.empty() || text.size() > 3 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return false;
    }
    const int kbps = std::stoi(text);
    return kbps >= 8 && kbps <= 320;
}

// Searches with an empty folder, as encoderCheck does when none was chosen, so the caption names
// the encoder such a run would find.
std::string unchosenEncoderCaption(RunProbe& probe) {
    const std::string encoder = probe.findEncoder(std::string());
    if (encoder.empty()) return "Unknown";
    const std::string own = probe.ownFolder();
    // The two folders are compared as text, so ownFolder() has to spell its path the way
    // folderPart() does, a closing separator included. With the own folder unknown, the encoder is
    // described as found on PATH.
    const bool bundled = !own.empty() && folderPart(encoder) == own;
    return std::string(kEncoderName) + (bundled ? ", bundled: " : ", on PATH: ") + encoder;
}

// The first check that fails supplies the message and the later ones are not made. The bitrate
// text is looked at only in the constant and average modes; in another mode it has no say in the
// result.
Result<> checkRun(const BatchRequest& request, const std::string& encoderFolder, RunProbe& probe) {
    if (request.files.empty()) return Failure("There are no files to encode.");
    if (Result<> saveFolder = saveFolderCheck(request.saveFolder, probe); !saveFolder)
        return saveFolder;
    if (Result<> encoder = encoderCheck(encoderFolder, probe); !encoder) return encoder;
    const EncoderOptions& o = request.options;
    if (o.mode == BitrateMode::Constant && !isMp3BitrateText(o.bitrate)) {
        return Failure("The bitrate " + quoted(o.bitrate) +
                       " is not an MP3 bitrate. Choose one of " + bitrateList() + " kBits.");
    }
    if (o.mode == BitrateMode::Average && !isAverageBitrateText(o.bitrate)) {
        return Failure("The average bitrate " + quoted(o.bitrate) +
                       " is not one the encoder takes. Choose a whole number from 8 to 320 kBits.");
    }
    return sameMp3Check(request, probe);
}

}  // namespace carrowick
