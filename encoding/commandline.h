// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

#include "base/encodernames.h"
#include "encoding/encoderoptions.h"

namespace carrowick {

// One file's encoder command, in the two forms the batch run needs: the line
// written to "go.bat" and the argument vector the encoder is started with.
// Both come from the same pieces, so they always name the same files and options.
struct EncoderCommand {
    std::string line;  // "call zembrel ... \"in.wav\" \"out.mp3\"", no line end
    // {"zembrel", options..., "-b", rate, in, out}; "-V", quality or "--abr", rate
    // in place of "-b", rate for a variable or an average bitrate.
    std::vector<std::string> argv;
};

// The output name is the save folder, glued to the WAV file's base name and ".mp3".
// The base name runs from after the last separator up to the last four
// characters of the path (the ".wav" the list guarantees). Nothing is escaped
// or checked, and no separator is added after the folder.
std::string outputPath(const std::string& wavPath, const std::string& saveFolder);

EncoderCommand buildCommand(const std::string& wavPath, const EncoderOptions& options,
                            const std::string& saveFolder);

}  // namespace carrowick
