// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/runreport.h"

#include <cstdio>
#include <utility>

#include "base/paths.h"

namespace carrowick {

// Owns `access`, which must not be null, as the destructor and nearly every method use it
// unchecked. An empty path means the default place, asked for at each use.
ReportFile::ReportFile(std::unique_ptr<ReportFileAccess> access, std::string path)
    : m_access(std::move(access)), m_fixedPath(std::move(path)) {}

ReportFile::~ReportFile() { m_access->close(); }

std::string ReportFile::pointerPath() const {
    return m_fixedPath.empty() ? m_access->defaultPath().valueOr(std::string()) : m_fixedPath;
}

std::string ReportFile::path() const { return m_runPath.empty() ? pointerPath() : m_runPath; }

void ReportFile::fail(const std::string& why) {
    // Only the first problem of a run is kept, and note() tells it.
    if (!m_problem.empty()) return;
    m_problem = "The run report could not be written to " + m_runPath + ": " + why + ".";
    // A write that failed may have left part of its line.
    m_markAfterCut = true;
    std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", m_runPath.c_str(),
                 why.c_str());
    // With the file closed, append() drops the later lines of this run. The run itself goes on
    // without a report.
    m_access->close();
}

namespace {

// The MP3 the run chose for the file, or the one the request names for a
// file it never came to.
std::string mp3Of(const BatchRequest& request, std::size_t index, const FileResult& result) {
    return result.mp3.empty() ? mp3PathFor(request, index) : result.mp3;
}

// "run-2026-12-24-053012" from the report's time "2026-12-24 05:30:12 +0100".
std::string runFileStem(const std::string& time) {
    // The first 19 characters are the date and the time, without the zone. Colons are dropped, as
    // Windows does not allow them in file names.
    std::string stem = "run-";
    for (std::size_t i = 0; i < time.size() && i < 19; ++i) {
        const char c = time[i];
        if (c >= '0' && c <= '9') {
            stem += c;
        } else if (c == ' ' || c == '-') {
            stem += '-';
        }
    }
    return stem;
}

// Bounds the search, so it ends with a reason even if each name is reported as taken.
constexpr int kRunFileTries = 1000;

}  // namespace

// The result ends in a separator, so createRunFile() can put the file's name straight after it.
std::string ReportFile::runsFolder(const std::string& pointer) {
    return joinPath(folderPart(pointer), "runs") + kPathSeparator;
}

// Makes this run's own file, locked, in the folder "runs" beside the report's
// name; its path lands in m_runPath, also when it could not be made.
Result<> ReportFile::createRunFile(const std::string& pointer) {
    const std::string folder = runsFolder(pointer);
    m_runPath = folder;
    if (const Result<> made = m_access->makeFolders(folder); !made) return made;
    // Two copies may start a run in the same second: the second takes the next name.
    const std::string stem = folder + runFileStem(m_access->localTime());
    for (int n = 1; n <= kRunFileTries; ++n) {
        m_runPath = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".log";
        const Result<ReportFileAccess::Creation> created = m_access->createLocked(m_runPath);
        if (!created) return created.failure();
        if (*created == ReportFileAccess::Creation::Made) return {};
    }
    return Failure("every name for it is taken");
}

void ReportFile::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    m_access->close();
    m_problem.clear();
    m_lockProblem.clear();
    m_request = request;
    m_written.assign(request.files.size(), false);
    m_runPath.clear();
    m_markPath.clear();
    std::string pointer = m_fixedPath;
    if (pointer.empty()) {
        Result<std::string> place = m_access->defaultPath();
        if (!place) {
            m_problem = "The run report could not be written: " + place.error() + ".";
            return;
        }
        pointer = std::move(place).value();
    }

    std::string lines =
        reportHeaderLine(m_access->localTime(), m_access->findEncoder(encoderFolder),
                         m_access->runFolder(encoderFolder), request) +
        "\n";
    for (std::size_t i = 0; i < request.files.size(); ++i)
        lines += reportQueuedLine(request.files[i],
                                  i < request.roots.size() ? request.roots[i] : std::string()) +
                 "\n";
    const Result<> created = createRunFile(pointer);
    // What is told of this run later goes into its own file, or nowhere.
    m_markPath = m_runPath;
    m_markAfterCut = false;
    if (!created) {
        fail(created.error());
        return;
    }
    if (!m_access->lockHeld()) {
        m_lockProblem = "The run report " + m_runPath +
                        " could not be locked: another copy of Carrowick started meanwhile "
                        "could take this run for one cut short.";
        std::fprintf(stderr, "carrowick: cannot lock the run report %s\n", m_runPath.c_str());
    }
    append(lines);
    if (!m_access->isOpen()) return;
    // Only a file with its header and its lock is named the last run.
    if (const Result<> pointed = m_access->pointAt(pointer, m_runPath); !pointed) {
        std::fprintf(stderr, "carrowick: cannot point %s at the run report %s: %s\n",
                     pointer.c_str(), m_runPath.c_str(), pointed.error().c_str());
    }
}

void ReportFile::append(const std::string& lines) {
    if (!m_access->isOpen()) return;
    if (const Result<> appended = m_access->append(lines); !appended) fail(appended.error());
}

void ReportFile::runEndingBySystem(const std::string& why) {
    append(reportEndedByLine(why) + "\n");
}

void ReportFile::fileEnded(std::size_t index, const FileResult& result) {
    if (index >= m_request.files.size()) return;
    const std::string& wav = m_request.files[index];
    m_written[index] = true;
    append(reportFileLine(wav, mp3Of(m_request, index, result), result) + "\n");
}

void ReportFile::runEnded(const RunSummary& summary) {
    std::string lines;
    for (std::size_t i = 0; i < m_request.files.size(); ++i) {
        if (m_written[i]) continue;
        const FileResult result = i < summary.results.size() ? summary.results[i] : FileResult{};
        const std::string& wav = m_request.files[i];
        lines += reportFileLine(wav, mp3Of(m_request, i, result), result) + "\n";
        m_written[i] = true;
    }
    lines += reportEndedLine(m_access->localTime()) + "\n";
    // Only a run that powers off leaves its summary for the next start: the
    // user sees any other one end (its box, its error, or the Stop they pressed).
    // A run the system ended leaves its rest for the next start.
    if (!summary.shutdownRequested && summary.endedBy.empty())
        lines += reportShownLine(m_access->localTime()) + "\n";
    append(lines);
    // Closing lets go of the lock: the run is over.
    if (!m_access->isOpen()) {
        m_access->close();
        return;
    }
    if (const Result<> done = m_access->finish(); !done && m_problem.empty()) {
        m_problem = "The last lines of the run report " + m_runPath +
                    " may not have reached the disk: " + done.error() + ".";
        std::fprintf(stderr, "carrowick: the run report %s did not reach the disk: %s\n",
                     m_runPath.c_str(), done.error().c_str());
    }
}

std::string ReportFile::note() const {
    if (!m_problem.empty()) return m_problem;
    return "The full report is in " + path() + ".";
}

std::string ReportFile::fileToOpen() const { return m_problem.empty() ? path() : std::string(); }

std::string ReportFile::problem() const {
    if (m_problem.empty()) return m_lockProblem;
    if (m_lockProblem.empty()) return m_problem;
    return m_problem + " " + m_lockProblem;
}

std::string ReportFile::whyNotWritable() {
    // A run under way of this object's is written: no look needed.
    if (m_access->isOpen()) return {};
    std::string pointer = m_fixedPath;
    if (pointer.empty()) {
        Result<std::string> place = m_access->defaultPath();
        if (!place) return place.error();
        pointer = std::move(place).value();
    }
    const std::string folder = runsFolder(pointer);
    if (const Result<> made = m_access->makeFolders(folder); !made) return made.error();
    if (const Result<> can = m_access->canCreateIn(folder); !can) return can.error();
    return {};
}

std::optional<ReportedRun> ReportFile::lastRun() {
    const ReportFileAccess::Read read = m_access->readWhole(pointerPath(), kReportReadLimit);
    if (read.tooLarge) {
        // No run writes that much: a damaged file, which read whole could
        // take all memory at every start.
        std::fprintf(stderr,
                     "carrowick: the run report %s is larger than %llu MiB, more than a run "
                     "writes; it is not read\n",
                     (read.file.empty() ? pointerPath() : read.file).c_str(),
                     static_cast<unsigned long long>(kReportReadLimit >> 20));
    }
    // Later marks go to the file that was really read, even if the pointer has moved on since.
    m_markPath = read.file.empty() ? pointerPath() : read.file;
    // Text that does not end in a newline was cut off within a line; appendLater() then starts a
    // new one.
    m_markAfterCut = !read.text.empty() && read.text.back() != '\n';
    std::optional<ReportedRun> run = parseReport(read.text);
    // Comes from the lock and not from the text: a run still going on looks just like one cut
    // short. cutShortRun() and takeUnshownSummary() leave such a run alone.
    if (run) run->inUse = read.locked;
    return run;
}

void ReportFile::markShown() { appendLater(reportShownLine(m_access->localTime()) + "\n"); }

void ReportFile::markAnswered(bool yes) {
    appendLater(reportAnsweredLine(m_access->localTime(), yes) + "\n");
}

void ReportFile::powerOffFailed(const std::string& reason) {
    appendLater(reportPowerOffFailedLine(reason) + "\n");
}

// Goes by the locks in the folder of runs, not by the pointer, which names only one run while
// several copies may be at work.
bool ReportFile::otherRunGoing() {
    const std::string pointer = pointerPath();
    if (pointer.empty()) return false;
    for (const std::string& file : m_access->lockedFiles(runsFolder(pointer))) {
        // This object's own run under way is not another.
        if (!(m_access->isOpen() && file == m_runPath)) return true;
    }
    return false;
}

void ReportFile::powerOffWaiting() {
    appendLater(reportPowerOffWaitingLine(m_access->localTime()) + "\n");
}

void ReportFile::powerOffWaited(bool cancelled) {
    appendLater(reportPowerOffWaitedLine(m_access->localTime(), cancelled) + "\n");
}

void ReportFile::notKeptAwake(const std::string& why) {
    appendLater(reportNotKeptAwakeLine(why) + "\n");
}

// Appends to the report read or written last: after a start, the run it read
// (the report's name may point at a newer one by now, that another copy has
// just started); after this object's run, that run's own file.
void ReportFile::appendLater(const std::string& line) {
    const std::string file = m_markPath.empty() ? pointerPath() : m_markPath;
    if (m_access->isOpen() && file == m_runPath) {
        append(line);
        return;
    }
    if (m_access->isOpen()) return;              // a run of this object is under way
    if (!m_access->openForAppend(file)) return;  // no report, nothing to mark
    // Glued to a cut-off line the mark would be lost, and the question come at every start.
    const Result<> appended = m_access->append(m_markAfterCut ? "\n" + line : line);
    if (appended) {
        m_markAfterCut = false;
    } else {
        std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", file.c_str(),
                     appended.error().c_str());
    }
    m_access->close();
}

}  // namespace carrowick
