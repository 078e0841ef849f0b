// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/runoutcome.h"

#include <algorithm>

#include "base/encodernames.h"
#include "base/oneline.h"

namespace carrowick {

const char* outcomeWord(FileOutcome outcome) {
    switch (outcome) {
        case FileOutcome::Encoded:
            return "encoded";
        case FileOutcome::Failed:
            return "failed";
        case FileOutcome::Stopped:
            return "stopped";
        case FileOutcome::Skipped:
            return "skipped";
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

std::string readableReason(const FileResult& result, const std::string& wavPath) {
    if (result.outcome != FileOutcome::Failed || result.said.empty()) return result.reason;
    std::string text = result.said;
    const auto dropPrefix = [&text](const std::string& prefix) {
        if (prefix.size() > 2 && text.size() > prefix.size() &&
            text.compare(0, prefix.size(), prefix) == 0) {
            text.erase(0, prefix.size());
            return true;
        }
        return false;
    };
    dropPrefix(std::string(kEncoderName) + ": ");
    // zembrel names a file with its control characters shown, as the window does.
    if (!wavPath.empty() && !dropPrefix(wavPath + ": ")) dropPrefix(oneLine(wavPath) + ": ");
    return text;
}

std::size_t RunSummary::withNotes() const {
    return static_cast<std::size_t>(std::count_if(
        results.begin(), results.end(),
        [](const FileResult& r) { return r.outcome == FileOutcome::Encoded && !r.notes.empty(); }));
}

}  // namespace carrowick
