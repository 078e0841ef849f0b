// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
//   queued <tab> /home/ann/in/b.wav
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

// The first line: when the run started, the encoder it uses (empty when none
// was found), the folder its batch files go into and its encoders run in, the
// save folder, the bitrate, the encoder's flags as the batch line gives them,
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
std::string reportQueuedLine(const std::string& wavPath);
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
// The line noting that the question after a run cut short was answered.
std::string reportAnsweredLine(const std::string& time, bool yes);

// A report read back.
struct ReportedRun {
    std::string startTime;
    std::size_t fileCount = 0;        // as the header announced them
    std::vector<std::string> files;   // WAV paths in the order their lines were written
    RunSummary summary;               // one result per line in `files`
    std::vector<std::string> queued;  // every file of the run, in its order
    bool ended = false;               // it has its closing line
    bool shown = false;               // its summary was shown, or its question answered
    bool inUse = false;               // a run holds it still (another copy of the program)
    std::string notKeptAwake;         // why nothing kept the machine awake; empty: it was
    bool finished() const { return files.size() >= fileCount; }
};

// A run cut short, as the next start offers to take it up again.
struct CutShortRun {
    std::size_t total = 0;          // files of the run
    std::size_t ended = 0;          // of them, those that ended
    std::size_t failed = 0;         // of those, the ones that failed
    std::vector<std::string> rest;  // the files that never ended, in the run's order
};

// The rest of the last run when it was cut short (no closing line, no run
// holding it, not answered yet, not stopped by the user) and it knows which
// files it never came to; nothing otherwise.
std::optional<CutShortRun> cutShortRun(const ReportedRun& run);

// The question after a run cut short, for the `present` files of its rest that
// are still there: "The last run was cut short after 12 of 40 files. Put the
// 28 files that were not encoded back in the list?", with the files that
// failed and where the report is when there are any.
std::string resumeQuestion(const CutShortRun& run, std::size_t present,
                           const std::string& reportNote);

// Reads a report's text; nothing when it does not start with a header line.
// Lines it does not know are skipped.
std::optional<ReportedRun> parseReport(const std::string& text);

// The end-of-run box's text. `files` are the WAV paths the results belong to;
// `reportNote` says where the full report is ("The full report is in ...").
// "All 20 files were encoded." (or "All 20 files were encoded; 2 with a note:"
// and the notes, "name: note", up to ten), "3 of 20 files could not be encoded:" with up
// to ten "name: reason" lines and "and N more", or "Stopped after 2 of 20
// files.", each followed by the note when files failed; each name's line is one
// line, its control characters shown as pictures (oneLine); last, when a read-only
// store kept the run's settings from being saved, a sentence saying so.
// `namesShown` is how many failed files are named before "and N more" (fewer
// when the box would not fit on the screen).
inline constexpr std::size_t kListedFailures = 10;
std::string summaryText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown = kListedFailures);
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
    // Records in the report that the power-off after the run was refused.
    virtual void powerOffFailed(const std::string& reason) = 0;
    // Records in the report read last that the question about its rest was answered.
    virtual void markAnswered(bool yes) = 0;
    // Whether a run other than this object's own is going now: one of another
    // copy of the program, whose lock on its report is held. A run whose
    // program was killed holds nothing and does not count.
    virtual bool otherRunGoing() = 0;
    // Records in the report that the power-off after the run waits for
    // another run to end, and then that the wait ended (`cancelled` by the user).
    virtual void powerOffWaiting() = 0;
    virtual void powerOffWaited(bool cancelled) = 0;
    // Records in the report of this object's run under way or last run why
    // nothing kept the machine awake, once that is known after its start.
    virtual void notKeptAwake(const std::string& why) = 0;
};

// What the report file needs of the system, given by each platform: where it
// is, the time, the encoder, its folder made, a run's own file made and held
// locked while the run lasts, the report's name pointed at it, lines appended
// and flushed to disk through one open file, and the whole file read back. The
// calls that can fail give the system's reason, and nothing when they worked.
class ReportFileAccess {
public:
    virtual ~ReportFileAccess() = default;
    // Where the report is when not told; empty when the system names no place,
    // and noPlaceReason() says why ("there is no home folder").
    virtual std::string defaultPath() const = 0;
    virtual std::string noPlaceReason() const = 0;
    // The local time now, as the report gives it: "2026-12-24 05:30:12 +0100".
    virtual std::string localTime() const = 0;
    // The encoder a run with the encoder folder `encoderFolder` (empty: none
    // chosen) uses, by the platform's search; empty when there is none.
    virtual std::string findEncoder(const std::string& encoderFolder) = 0;
    // The folder that run writes its batch files into, as the platform's
    // enterRunFolder() chooses it; looks, makes nothing.
    virtual std::string runFolder(const std::string& encoderFolder) = 0;
    // Makes `folder` and the folders above it.
    virtual std::string makeFolders(const std::string& folder) = 0;
    // Makes the new file `path` and opens it to append to it, in place of any
    // open before, with a lock on it that lasts until close(). Sets `exists`,
    // and makes nothing, when there is a file of that name already.
    virtual std::string createLocked(const std::string& path, bool& exists) = 0;
    // Makes `pointer` name the file `target`, which lies in pointer's folder or
    // below it, in one step: a reader finds the old file or the new one.
    virtual std::string pointAt(const std::string& pointer, const std::string& target) = 0;
    // Opens the existing file `path` to append to it, in place of any open before.
    virtual std::string openForAppend(const std::string& path) = 0;
    virtual bool isOpen() const = 0;
    // Appends `bytes` to the open file and makes them reach the disk.
    virtual std::string append(const std::string& bytes) = 0;
    virtual void close() = 0;
    // The file's whole text (empty when it cannot be read or is no regular
    // file), whether a lock of createLocked() is on it, and the file it is
    // when `path` only names it. A file of more than `limit` bytes is not
    // read: its text is empty and `tooLarge` is set.
    struct Read {
        std::string text;
        bool locked = false;
        std::string file;
        bool tooLarge = false;
    };
    virtual Read readWhole(const std::string& path, std::uint64_t limit) = 0;
    // The files in `folder` (which ends in a separator) that a run holds
    // locked through createLocked() now, in this process or another, by their
    // paths in `folder`; looking takes no lock a run could then not take.
    virtual std::vector<std::string> lockedFiles(const std::string& folder) = 0;
};

// The most of a report read back at a start: 64 MiB, over 200,000 files
// whose paths are 100 characters long (about 320 bytes a file).
constexpr std::uint64_t kReportReadLimit = std::uint64_t{64} << 20;

// The run report as files, the same on every platform. Each run has a file of
// its own in the folder "runs" beside the report's name, made when it starts
// (its header and the files it is to encode), and the report's name is then
// pointed at it: the name always gives the latest run, and a run of another
// copy of the program beside it writes into its own file and loses nothing.
// The file is locked while its run lasts, so that another copy never reads a
// run still going as cut short. Each file's line is appended the moment that
// file ends; the platform flushes it to disk soon after, and wholly before the
// run's end is told, so the power-off loses nothing. Files never started get
// their "not-run" line when the run ends, then the closing line; a run that
// does not power off is marked shown then: only one that powers off leaves its
// summary for the next start, and one cut short its rest.
//
// A report that cannot be written does not stop the run: Carrowick says so
// once on standard error, and note() says so in place of where the report is.
class ReportFile : public RunReport {
public:
    // With no path, the report is at access's defaultPath(), looked up at each
    // run; either way that name points at the latest run's own file.
    ReportFile(std::unique_ptr<ReportFileAccess> access, std::string path);
    ~ReportFile() override;
    ReportFile(const ReportFile&) = delete;
    ReportFile& operator=(const ReportFile&) = delete;

    void runStarted(const BatchRequest& request, const std::string& encoderFolder) override;
    void fileEnded(std::size_t index, const FileResult& result) override;
    void runEnded(const RunSummary& summary) override;

    std::string note() const override;
    std::optional<ReportedRun> lastRun() override;
    void markShown() override;
    void powerOffFailed(const std::string& reason) override;
    void markAnswered(bool yes) override;
    bool otherRunGoing() override;
    void powerOffWaiting() override;
    void powerOffWaited(bool cancelled) override;
    void notKeptAwake(const std::string& why) override;

    // The file of this object's run under way or last run; the report's name
    // before it ran.
    std::string path() const;
    // The report's name, which points at the latest run's file.
    std::string pointerPath() const;

private:
    // The folder of the runs' own files, beside the report's name `pointer`.
    static std::string runsFolder(const std::string& pointer);
    void append(const std::string& lines);
    // Appends to the last run's report also after the run has closed it.
    void fail(const std::string& why);
    std::string createRunFile(const std::string& pointer);
    void appendLater(const std::string& line);

    std::unique_ptr<ReportFileAccess> m_access;
    std::string m_fixedPath;
    std::string m_runPath;   // the file of the run under way or last run
    std::string m_markPath;  // the file lastRun() read or this object's run wrote
    // The file at m_markPath may end inside a line: a mark starts a line of its own.
    bool m_markAfterCut = false;
    BatchRequest m_request;
    std::vector<bool> m_written;
    std::string m_problem;
};

// The summary of a run as the report keeps it, for the box at the next start.
struct UnshownSummary {
    RunSummary summary;
    std::vector<std::string> files;
    std::string reportNote;
    // As summaryText() gives it; fewer names when the box would not fit.
    std::string text(std::size_t namesShown = kListedFailures) const {
        return summaryText(summary, files, reportNote, namesShown);
    }
};

// The summary of the last run when it has files that failed (or that a power
// cut kept from ending) and it was never shown; marks it shown. Nothing while
// a run (of another copy) still holds it.
std::optional<UnshownSummary> takeUnshownSummary(RunReport& report);

}  // namespace carrowick
