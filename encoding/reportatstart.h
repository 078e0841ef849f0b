// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What a start learns from the last run's report: a run cut short, whose
// rest it offers to put back in the list, and a summary never shown.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "encoding/reportlines.h"
#include "encoding/summarywords.h"

namespace carrowick {

class RunReport;

// A run cut short, as the next start offers to take it up again.
struct CutShortRun {
    std::size_t total = 0;           // files of the run
    std::size_t ended = 0;           // of them, those that ended
    std::size_t failed = 0;          // of those, the ones that failed
    std::vector<std::string> rest;   // the files that never ended, in the run's order
    std::vector<std::string> roots;  // the folder each of them came in through; empty: on its own
    std::string endedBy;             // what ended it when the system did; empty: unknown
    std::size_t answers = 0;         // its question's answers so far: a later one came first
};

// The rest of the last run when it was cut short (no closing line, or ended
// by the system; no run holding it, not answered yet, not stopped by the
// user) and it knows which files it never came to; nothing otherwise. The
// files it came to are those encoded or failed.
std::optional<CutShortRun> cutShortRun(const ReportedRun& run);

// The question after a run cut short, for the `present` files of its rest that
// are still there: "The last run was cut short after 12 of 40 files. Put the
// 28 files that were not encoded back in the list?" ("The last run was ended
// by the system (SIGTERM) after ..." when that is known), with the files that
// failed and where the report is when there are any.
std::string resumeQuestion(const CutShortRun& run, std::size_t present,
                           const std::string& reportNote);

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
