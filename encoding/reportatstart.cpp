// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/reportatstart.h"

#include <set>
#include <utility>

#include "encoding/runreport.h"

namespace carrowick {

// Decides from the last run's report what a start tells the user: an offer to take up a run cut
// short, or a summary not yet shown. cutShortRun gathers the files still to be done, and
// resumeQuestion words the offer from that result and the number of those files still present.
// takeUnshownSummary reads the report itself and marks it shown once it has something to return.
std::optional<CutShortRun> cutShortRun(const ReportedRun& run) {
    if (run.shown || run.inUse) return std::nullopt;
    // Only the user's Stop, or a close they confirmed, ends a run for good.
    if (run.endedBy.empty() && (run.ended || run.summary.stopped)) return std::nullopt;
    // A report of an older version names only the files that ended.
    if (run.queued.size() != run.fileCount) return std::nullopt;
    CutShortRun cut;
    cut.total = run.fileCount;
    cut.failed = run.summary.failed();
    cut.endedBy = run.endedBy;
    cut.answers = run.answers;
    std::set<std::string> ended;
    for (std::size_t i = 0; i < run.files.size() && i < run.summary.results.size(); ++i) {
        const FileOutcome outcome = run.summary.results[i].outcome;
        // Stopped, skipped and not-run files stay out of the set and so go into the rest. Of
        // queued a, b and c, with a encoded and b stopped, ended is 1 and the rest is b and c.
        if (outcome == FileOutcome::Encoded || outcome == FileOutcome::Failed)
            ended.insert(run.files[i]);
    }
    cut.ended = ended.size();
    for (std::size_t i = 0; i < run.queued.size(); ++i) {
        if (ended.count(run.queued[i]) != 0) continue;
        cut.rest.push_back(run.queued[i]);
        // Added along with each entry of rest, so one index serves both lists.
        cut.roots.push_back(i < run.queuedRoots.size() ? run.queuedRoots[i] : std::string());
    }
    if (cut.rest.empty()) return std::nullopt;
    return cut;
}

std::string resumeQuestion(const CutShortRun& run, std::size_t present,
                           const std::string& reportNote) {
    std::string text = (run.endedBy.empty()
                            ? std::string("The last run was cut short after ")
                            : "The last run was ended by the system (" + run.endedBy + ") after ") +
                       std::to_string(run.ended) + " of " + plural(run.total, "file.", "files.");
    if (present == 1) {
        text += " Put the file that was not encoded back in the list?";
    } else {
        text += " Put the " + std::to_string(present) +
                " files that were not encoded back in the list?";
    }
    if (present < run.rest.size()) {
        // The test above keeps this unsigned subtraction from wrapping: with 28 files in the rest
        // and 26 present, 2 are gone.
        const std::size_t gone = run.rest.size() - present;
        text += "\n\n" + plural(gone, "file", "files") + " of the run " +
                (gone == 1 ? "is" : "are") + " no longer there.";
    }
    if (run.failed > 0) {
        text += "\n\n" + std::to_string(run.failed) + " of the " +
                plural(run.ended, "file", "files") + " it came to could not be encoded.";
        if (!reportNote.empty()) text += " " + reportNote;
    }
    return text;
}

std::optional<UnshownSummary> takeUnshownSummary(RunReport& report) {
    std::optional<ReportedRun> last = report.lastRun();
    if (!last || last->shown || last->inUse || last->summary.stopped) return std::nullopt;
    // Files a power cut kept from ending have no line; they count as not encoded.
    while (last->summary.results.size() < last->fileCount) {
        // Both lists grow together, since a file and its result share an index. Without this,
        // three encoded lines of a five-file run would pass the test below as complete.
        last->summary.results.push_back(FileResult{});
        last->files.emplace_back();
    }
    // Skipped files were done as asked: nothing to tell of them alone.
    if (last->summary.encoded() + last->summary.skipped() == last->summary.results.size())
        return std::nullopt;
    // Comes after the tests, so a run with nothing to tell is not marked here.
    report.markShown();
    return UnshownSummary{std::move(last->summary), std::move(last->files), report.note()};
}

}  // namespace carrowick
