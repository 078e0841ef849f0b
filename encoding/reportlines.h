// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "encoding/batchrun.h"
#include "encoding/runoutcome.h"

namespace carrowick {

// The run report: plain text, one line per record, fields separated by tabs so
// that a user can read it and grep it. A control character inside a field (a
// tab or line break in a file name) is written as %HH, and so is a "%" that is
// followed by two hexadecimal digits, so every field reads back as it was.
//
//   run <tab> 2026-12-24 05:30:12 +0100 <tab> encoder /usr/bin/zembrel <tab>
//       batch files /home/ann/.local/state/Carrowick/ <tab> save /mnt/mp3/ <tab> ...
//   queued <tab> /home/ann/in/a.wav          (every file of the run, in its order)
//   queued <tab> /home/ann/in/b.wav <tab> /home/ann/in   (one that came in through a folder)
//   encoded <tab> /home/ann/in/a.wav <tab> /home/ann/out/a.mp3
//   encoded <tab> /home/ann/in/s.wav <tab> /home/ann/out/s.mp3 <tab> note: 192 kbit/s is ...
//   failed <tab> /home/ann/in/b.wav <tab> /home/ann/out/b.mp3 <tab> exit status 1: zembrel: ...
//   run ended <tab> 2026-12-24 06:12:40 +0100
//   poweroff failed <tab> Access denied
//   shown <tab> 2026-12-24 07:02:40 +0100
//
// A run that is to power off while a run of another copy of the program is
// still going waits for it, and says so after its closing line:
// "poweroff waiting <tab> <time>" when the wait begins, then "poweroff waited
// <tab> <time>" once no other run is going (the countdown follows) or
// "poweroff wait cancelled <tab> <time>" when the user cancelled the power-off
// meanwhile. Reading a report skips these lines, as it skips "poweroff failed".
//
// Why nothing kept the machine awake during the run is a field of the header
// ("not kept awake: <why>") when that is known as the run starts; when the
// answer comes later it is a line of its own, "not kept awake <tab> <why>",
// wherever the run is by then, also after its closing line. Reading a report
// takes either; an older version skips the line.
//
// A run cut short (a power cut, a crash, SIGKILL) has no "run ended" line; the
// start that offers its rest adds "answered <tab> <time> <tab> yes" (or "no").
// Only a No settles it: after a Yes the rest is offered again at the next
// start until a run has taken it up (and the report's name points at that one).
// A run the system ended (a signal, the machine going down) is cut short too:
// "ended by <tab> SIGTERM" comes before its stopped files' lines, and its
// closing line does not keep its rest from being offered.

// The first line: when the run started, the encoder it uses (empty when none
// was found), the folder its batch files go into and its encoders run in, the
// save folder, the bitrate ("bitrate 160"; "variable bitrate V2" or "average
// bitrate 160" in the other modes), the encoder's flags as the batch line gives them,
// the number of files, the power-off and files-at-once settings when they
// differ from the plain run, and why the machine was not kept awake when
// nothing kept it so.
std::string reportHeaderLine(const std::string& startTime, const std::string& encoder,
                             const std::string& runFolder, const BatchRequest& request);
// One file's line: its outcome word, WAV path, MP3 path, when there is one the
// reason, and a field "note: <text>" for each of the encoder's notes.
std::string reportFileLine(const std::string& wavPath, const std::string& mp3Path,
                           const FileResult& result);
// The line naming a file of the run before it starts, so that a run cut short
// knows what it never came to.
// A file that came in through a folder names it after a tab, so that the rest
// of a run cut short keeps its tree below the save folder; older readers take
// the first field only.
std::string reportQueuedLine(const std::string& wavPath, const std::string& root = {});
// The closing line of a run that ended, by its end, Stop or closing.
std::string reportEndedLine(const std::string& time);
// The line noting that the summary of the run was shown to the user.
std::string reportShownLine(const std::string& time);
// The line noting that the power-off after the run was refused, and why.
std::string reportPowerOffFailedLine(const std::string& reason);
// The lines noting that the power-off waited for another copy's run: when the
// wait began, and when it ended, by the other runs' end or by the user's Cancel.
std::string reportPowerOffWaitingLine(const std::string& time);
std::string reportPowerOffWaitedLine(const std::string& time, bool cancelled);
// The line noting why nothing kept the machine awake, when that was not known
// as the run's header was written.
std::string reportNotKeptAwakeLine(const std::string& why);
// The line noting what ended the run when the system did.
std::string reportEndedByLine(const std::string& why);
// The line noting that the question after a run cut short was answered.
std::string reportAnsweredLine(const std::string& time, bool yes);

// A report read back.
struct ReportedRun {
    std::string startTime;
    std::size_t fileCount = 0;             // as the header announced them
    std::vector<std::string> files;        // WAV paths in the order their lines were written
    RunSummary summary;                    // one result per line in `files`
    std::vector<std::string> queued;       // every file of the run, in its order
    std::vector<std::string> queuedRoots;  // the folder each came in through; empty: on its own
    bool ended = false;                    // it has its closing line
    bool shown = false;                    // its summary was shown, or its question answered No
    std::size_t answers = 0;               // how often its question was answered, Yes or No
    bool inUse = false;                    // a run holds it still (another copy of the program)
    std::string notKeptAwake;              // why nothing kept the machine awake; empty: it was
    std::string endedBy;                   // what ended it when the system did; empty: nothing
    bool finished() const { return files.size() >= fileCount; }
};

// Reads a report's text; nothing when it does not start with a header line.
// Lines it does not know are skipped.
std::optional<ReportedRun> parseReport(const std::string& text);

}  // namespace carrowick
