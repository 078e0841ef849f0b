#include "encoding/runoutcome.h"

#include <algorithm>

namespace carrowick {

const char* outcomeWord(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Encoded:
            return "encoded";
        case FileOutcome::Failed:
            return "failed";
        case FileOutcome::Stopped:
            return "stopped";
        case FileOutcome::NotRun:
            break;
    }
    return "not-run";
}

std::size_t RunSummary::count(FileOutcome outcome) const {
    return static_cast<std::size_t>(
        std::count_if(results.begin(), results.end(),
                      [outcome](const FileResult& r) { return r.outcome == outcome; }));
}

std::size_t RunSummary::withNotes() const {
    return static_cast<std::size_t>(std::count_if(
        results.begin(), results.end(),
        [](const FileResult& r) { return r.outcome == FileOutcome::Encoded && !r.notes.empty(); }));
}

}  // namespace carrowick
