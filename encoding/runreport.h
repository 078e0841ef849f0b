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
//   run <tab> 2026-12-24 05:30:12 +0100 <tab> encoder /usr/bin/zembrel <tab> ...
//   encoded <tab> /home/ann/in/a.wav <tab> /home/ann/out/a.mp3
//   failed <tab> /home/ann/in/b.wav <tab> /home/ann/out/b.mp3 <tab> exit status 1: zembrel: ...
//   shown <tab> 2026-12-24 07:02:40 +0100

// The first line: when the run started, the encoder it uses (empty when none
// was found), the save folder, the bitrate, the encoder's flags as the batch
// line gives them, the number of files, and the power-off and files-at-once
// settings when they differ from the plain run.
std::string reportHeaderLine(const std::string& startTime, const std::string& encoder,
                             const BatchRequest& request);
// One file's line: its outcome word, WAV path, MP3 path and, when there is one, the reason.
std::string reportFileLine(const std::string& wavPath, const std::string& mp3Path,
                           const FileResult& result);
// The line noting that the summary of the run was shown to the user.
std::string reportShownLine(const std::string& time);

// A report read back.
struct ReportedRun {
    std::string startTime;
    std::size_t fileCount = 0;       // as the header announced them
    std::vector<std::string> files;  // WAV paths in the order their lines were written
    RunSummary summary;              // one result per line in `files`
    bool shown = false;              // its summary was shown to the user
    bool finished() const { return files.size() >= fileCount; }
};

// Reads a report's text; nothing when it does not start with a header line.
// Lines it does not know are skipped.
std::optional<ReportedRun> parseReport(const std::string& text);

// The end-of-run box's text. `files` are the WAV paths the results belong to;
// `reportNote` says where the full report is ("The full report is in ...").
// "All 20 files were encoded.", "3 of 20 files could not be encoded:" with up
// to ten "name: reason" lines and "and N more", or "Stopped after 2 of 20
// files.", each followed by the note when files failed.
std::string summaryText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote);
// The first line of summaryText(), for a desktop notification.
std::string summaryLine(const RunSummary& summary);

// The report of the runs, kept by the platform: it follows a run as an
// observer and writes each file's line the moment the file ends.
class RunReport : public RunObserver {
public:
    // Where the full report is, as one sentence for the summary box, also when
    // it could not be written.
    virtual std::string note() const = 0;
    // The last run's report as it stands; nothing when there is none.
    virtual std::optional<ReportedRun> lastRun() = 0;
    // Records in the report that its summary has been shown, so that it is shown once.
    virtual void markShown() = 0;
};

// The summary of the last run when it has files that failed (or that a power
// cut kept from ending) and it was never shown; marks it shown.
std::optional<std::string> takeUnshownSummary(RunReport& report);

}  // namespace carrowick
