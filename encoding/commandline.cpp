// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/commandline.h"

#include "base/paths.h"

namespace carrowick {

namespace {

// Option pieces in the order the line gives them. Each piece is one or two
// arguments; the line writes each argument followed by a blank.
std::vector<std::vector<std::string>> optionPieces(const EncoderOptions& o) {
    std::vector<std::vector<std::string>> pieces;
    if (o.copyright) pieces.push_back({"-y"});
    if (o.high) pieces.push_back({"-z"});
    if (o.original) pieces.push_back({"-o"});
    if (o.downmix) pieces.push_back({"-dm"});
    if (o.crc) pieces.push_back({"-c"});
    if (o.musician) pieces.push_back({"-p", "1"});
    if (o.at) pieces.push_back({"-p", "2"});
    if (o.ccitt) pieces.push_back({"-e", "2"});
    if (o.normal) pieces.push_back({"-e", "1"});
    switch (o.mode) {
        case BitrateMode::Constant:
            pieces.push_back({"-b", o.bitrate});
            break;
        case BitrateMode::Variable:
            pieces.push_back({"-V", std::to_string(o.quality)});
            break;
        case BitrateMode::Average:
            pieces.push_back({"--abr", o.bitrate});
            break;
    }
    return pieces;
}

}  // namespace

std::string outputPath(const std::string& wavPath, const std::string& saveFolder) {
    const std::string name = namePart(wavPath);
    return saveFolder + name.substr(0, name.size() >= 4 ? name.size() - 4 : 0) + ".mp3";
}

namespace {

bool isSeparator(char c) {
#ifdef _WIN32
    // A walk on Windows may hand back either separator.
    return c == '\\' || c == '/';
#else
    return c == kPathSeparator;
#endif
}

}  // namespace

std::string treeBelowSave(const std::string& wavPath, const std::string& root) {
    std::size_t rootEnd = root.size();
    while (rootEnd > 0 && isSeparator(root[rootEnd - 1])) --rootEnd;
    if (rootEnd == 0 && root.empty()) return {};
    // The file must lie below the root: the root's text, then a separator.
    if (wavPath.size() <= rootEnd + 1 || wavPath.compare(0, rootEnd, root, 0, rootEnd) != 0 ||
        !isSeparator(wavPath[rootEnd])) {
        return {};
    }
    std::size_t nameStart = rootEnd;
    while (nameStart > 0 && !isSeparator(root[nameStart - 1])) --nameStart;
    std::string tree = root.substr(nameStart, rootEnd - nameStart);
#ifdef _WIN32
    // A drive's root ("D:") has no name of its own to keep.
    if (tree.size() == 2 && tree[1] == ':') tree.clear();
#endif
    if (!tree.empty()) tree += kPathSeparator;
    // Each folder between the root and the file, with the platform's separator.
    std::size_t from = rootEnd + 1;
    for (std::size_t at = from; at < wavPath.size(); ++at) {
        if (!isSeparator(wavPath[at])) continue;
        if (at > from) tree += wavPath.substr(from, at - from) + kPathSeparator;
        from = at + 1;
    }
    return tree;
}

std::string numberedMp3(const std::string& mp3Path, unsigned n) {
    const std::string stem = mp3Path.substr(0, mp3Path.size() >= 4 ? mp3Path.size() - 4 : 0);
    return stem + " (" + std::to_string(n) + ").mp3";
}

EncoderCommand buildCommand(const std::string& wavPath, const EncoderOptions& options,
                            const std::string& saveFolder) {
    return buildCommandTo(wavPath, options, outputPath(wavPath, saveFolder));
}

EncoderCommand buildCommandTo(const std::string& wavPath, const EncoderOptions& options,
                              const std::string& out) {
    EncoderCommand cmd;
    cmd.line = std::string("call ") + kEncoderName + " ";
    cmd.argv.push_back(kEncoderName);
    const auto pieces = optionPieces(options);
    for (std::size_t i = 0; i < pieces.size(); ++i) {
        for (std::size_t j = 0; j < pieces[i].size(); ++j) {
            cmd.argv.push_back(pieces[i][j]);
            cmd.line += pieces[i][j];
            // The bitrate, the last piece, is followed by the paths' own blank.
            const bool lastArgument = i + 1 == pieces.size() && j + 1 == pieces[i].size();
            if (!lastArgument) cmd.line += ' ';
        }
    }
    cmd.line += " \"" + wavPath + "\" \"" + out + "\"";
    cmd.argv.push_back(wavPath);
    cmd.argv.push_back(out);
    return cmd;
}

}  // namespace carrowick
