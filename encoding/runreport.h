// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The run report as a file: what a run writes into it and when, and what is
// read back. Its lines are in reportlines.h, the summary's words in
// summarywords.h, what a start makes of a report in reportatstart.h.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "encoding/batchrun.h"
#include "encoding/reportatstart.h"
#include "encoding/reportlines.h"
#include "encoding/runoutcome.h"
#include "encoding/summarywords.h"

namespace carrowick {

// The report of the runs, kept by the platform: it follows a run as an
// observer and writes each file's line the moment the file ends.
class RunReport : public RunObserver {
public:
    // Where the full report is, as one sentence for the summary box, also when
    // it could not be written.
    virtual std::string note() const = 0;
    // The report's file for a person to open, empty when there is none to
    // open (it could not be written).
    virtual std::string fileToOpen() const { return {}; }
    // What went wrong with the report of this object's run under way or last
    // run, as sentences for the summary and the countdown ("The run report
    // could not be written to ...: No space left on device."); empty when
    // nothing did.
    virtual std::string problem() const = 0;
    // Why the report of a run started now could not be written (its folder
    // cannot be made, or takes no new file), as a reason ("Read-only file
    // system"); empty when it can. Only looks: leaves nothing behind.
    virtual std::string whyNotWritable() = 0;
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
// calls that can fail say why in the system's words.
class ReportFileAccess {
public:
    virtual ~ReportFileAccess() = default;
    // Where the report is when not told, or why the system names no place
    // ("there is no home folder").
    virtual Result<std::string> defaultPath() const = 0;
    // The local time now, as the report gives it: "2026-12-24 05:30:12 +0100".
    virtual std::string localTime() const = 0;
    // The encoder a run with the encoder folder `encoderFolder` (empty: none
    // chosen) uses, by the platform's search; empty when there is none.
    virtual std::string findEncoder(const std::string& encoderFolder) = 0;
    // The folder that run writes its batch files into, as the platform's
    // enterRunFolder() chooses it; looks, makes nothing.
    virtual std::string runFolder(const std::string& encoderFolder) = 0;
    // Makes `folder` and the folders above it.
    virtual Result<> makeFolders(const std::string& folder) = 0;
    // Makes the new file `path` and opens it to append to it, in place of any
    // open before, with a lock on it that lasts until close(); makes nothing,
    // and says NameTaken, when there is a file of that name already.
    enum class Creation { Made, NameTaken };
    virtual Result<Creation> createLocked(const std::string& path) = 0;
    // Makes `pointer` name the file `target`, which lies in pointer's folder or
    // below it, in one step: a reader finds the old file or the new one.
    virtual Result<> pointAt(const std::string& pointer, const std::string& target) = 0;
    // Opens the existing file `path` to append to it, in place of any open before.
    virtual Result<> openForAppend(const std::string& path) = 0;
    virtual bool isOpen() const = 0;
    // Appends `bytes` to the open file and makes them reach the disk.
    virtual Result<> append(const std::string& bytes) = 0;
    virtual void close() = 0;
    // Closes as close() does, once the lines appended have reached the disk,
    // and tells when they did not.
    virtual Result<> finish() {
        close();
        return {};
    }
    // Whether the lock of the last createLocked() was had: where it was not,
    // another copy of the program could take the run for one cut short.
    virtual bool lockHeld() const { return true; }
    // Whether a new file can be made in `folder` (made already) now; makes
    // one and removes it again.
    virtual Result<> canCreateIn(const std::string& folder) = 0;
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
    void runEndingBySystem(const std::string& why) override;
    void fileEnded(std::size_t index, const FileResult& result) override;
    void runEnded(const RunSummary& summary) override;

    std::string note() const override;
    std::string fileToOpen() const override;
    std::string problem() const override;
    std::string whyNotWritable() override;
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
    Result<> createRunFile(const std::string& pointer);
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
    std::string m_lockProblem;
};

}  // namespace carrowick
