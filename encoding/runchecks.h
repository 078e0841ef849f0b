// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <optional>
#include <string>

#include "encoding/batchrun.h"

namespace carrowick {

// What the checks before a run ask about the file system. The platform answers
// for real; tests may fake it.
class RunProbe {
public:
    virtual ~RunProbe() = default;

    virtual bool isFolder(const std::string& path) = 0;
    // True when new files can be made in `folder`.
    virtual bool canWriteIn(const std::string& folder) = 0;
    // The encoder a run with the encoder folder `encoderFolder` would start
    // (empty: none chosen), by the same search as the platform's start: in
    // that folder alone, or with none chosen in Carrowick's own folder and then
    // on PATH. The file found, executable or not, or empty when there is none.
    virtual std::string findEncoder(const std::string& encoderFolder) = 0;
    // Carrowick's own folder, where the bundled encoder is; empty when unknown.
    virtual std::string ownFolder() = 0;
    virtual bool isExecutable(const std::string& path) = 0;
    // The same text for two paths exactly when the file system takes them for
    // the same file: the path itself where letter case counts, else the path in
    // one letter case (on Windows, and on folders the system says ignore it).
    virtual std::string sameFileKey(const std::string& path) = 0;
};

// True for the texts of the bitrates MP3 knows, 8 to 320 kbit/s in the
// standard tables, written as the encoder reads them (decimal digits).
bool isMp3BitrateText(const std::string& text);
// True for the texts of the averages the encoder takes, 8 to 320 kbit/s.
bool isAverageBitrateText(const std::string& text);

// Whether the run of `request` may go ahead; when it cannot succeed for any
// file, the one message to show. Looks in this order at: an empty list,
// the save folder (missing, not a folder, not writable), the encoder folder and
// the encoder, the bitrate, and two files that would be saved as one MP3 (by
// the file system's rule for letter case).
// `encoderFolder` is the one the user chose, empty when none was chosen.
// Reads and writes nothing itself.
Result<> checkRun(const BatchRequest& request, const std::string& encoderFolder, RunProbe& probe);

// What "File location" shows while no encoder folder is chosen: the encoder a
// run would start and where it was found, "zembrel, bundled: /usr/bin/zembrel"
// or "zembrel, on PATH: /home/ann/bin/zembrel", or "Unknown" when there is none.
std::string unchosenEncoderCaption(RunProbe& probe);

}  // namespace carrowick
