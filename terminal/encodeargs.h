// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace carrowick {

// What `carrowick --encode ...` asks for: the names to encode and what of the
// stored settings the command line changes. Read before anything is looked
// at; the names are made absolute, nothing else is checked here.
struct EncodeArgs {
    enum class Action { Encode, Resume, MergeReports, Help, Refuse };
    Action action = Action::Encode;
    // For Refuse: what was wrong, one line.
    std::string problem;

    // WAV files and folders, absolute, in the order given.
    std::vector<std::string> names;
    // --files-from: a file of names, one per line, or "-" for standard input;
    // empty when not given. With --null the names end in NUL bytes instead.
    std::string filesFrom;
    bool nulSeparated = false;

    // Each overrides the stored value for this run only.
    std::optional<std::string> saveFolder;
    std::optional<std::string> encoderFolder;
    std::optional<std::string> bitrate;
    std::optional<std::size_t> jobs;
    // --mode constant|variable|average and --quality 0-9.
    std::optional<std::string> mode;
    std::optional<int> quality;
    // --existing replace|skip|keep-both: what to do when an MP3 is already there.
    std::optional<std::string> existing;
    // --flat: every MP3 straight into the save folder, also for the files of folders.
    bool flat = false;

    // The encoder's flags, all off unless given.
    bool copyright = false;
    bool high = false;
    bool original = false;
    bool downmix = false;
    bool crc = false;
    bool musician = false;
    bool at = false;
    bool normal = false;
    bool ccitt = false;

    bool powerOff = false;
    bool quiet = false;

    // --part K/N: the K-th of every N files of the sorted list (1 <= K <= N).
    std::size_t part = 1;
    std::size_t parts = 1;

    // --merge-reports: the reports to show as one, absolute.
    std::vector<std::string> reports;
};

// Reads the arguments after "--encode". Relative names are taken from
// `currentDir`; "--" ends the options, so later arguments are all names.
EncodeArgs parseEncodeArgs(const std::vector<std::string>& args, const std::string& currentDir);

// The names of a --files-from text: one per line (a CR before the line end
// and empty lines dropped), or with `nulSeparated` each ending in a NUL; each
// made absolute from `currentDir`.
std::vector<std::string> namesFromText(const std::string& text, bool nulSeparated,
                                       const std::string& currentDir);

// The files of part `part` of `parts` of `sorted`: every parts-th one,
// starting at the part-th (1-based), in their order. All of them for 1/1.
template <typename T>
std::vector<T> partOf(const std::vector<T>& sorted, std::size_t part, std::size_t parts) {
    if (parts <= 1) return sorted;
    std::vector<T> mine;
    for (std::size_t i = part - 1; i < sorted.size(); i += parts) mine.push_back(sorted[i]);
    return mine;
}

// The help of --encode, for standard output.
extern const char* const kEncodeUsage;

}  // namespace carrowick
