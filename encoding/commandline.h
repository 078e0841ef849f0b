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

// The folders below the save folder that keep the tree of a WAV file that came
// in through the folder `root`: root's own name, then the folders between it
// and the file, each followed by the separator ("Trip/Day 1/" for
// /rec/Trip/Day 1/Take 01.wav through /rec/Trip). Empty for a file added on
// its own (an empty root) or one that does not lie below its root.
std::string treeBelowSave(const std::string& wavPath, const std::string& root);

// The MP3 that "Keep both" writes beside an MP3 already there: " (n)" before
// ".mp3" ("/mp3/Take.mp3", 2 gives "/mp3/Take (2).mp3").
std::string numberedMp3(const std::string& mp3Path, unsigned n);

EncoderCommand buildCommand(const std::string& wavPath, const EncoderOptions& options,
                            const std::string& saveFolder);
// The same command, writing the MP3 `mp3Path` chosen by the run.
EncoderCommand buildCommandTo(const std::string& wavPath, const EncoderOptions& options,
                              const std::string& mp3Path);

}  // namespace carrowick
