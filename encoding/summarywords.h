// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "encoding/runoutcome.h"

namespace carrowick {

// The end-of-run box's text. `files` are the WAV paths the results belong to;
// `reportNote` says where the full report is ("The full report is in ...").
// "All 20 files were encoded." (or "All 20 files were encoded; 2 with a note:"
// and the notes, "name: note", up to ten), "3 of 20 files could not be encoded:" with up
// to ten "name: reason" lines and "and N more", or "Stopped after 2 of 20
// files.", each followed by the note when files failed; each name's line is one
// line, its control characters shown as pictures (oneLine); then the mode when
// it is not a constant bitrate ("Variable bitrate V2."); last, when a read-only
// store kept the run's settings from being saved, a sentence saying so.
// `namesShown` is how many failed files are named before "and N more" (fewer
// when the box would not fit on the screen).
inline constexpr std::size_t kListedFailures = 10;
std::string summaryText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown = kListedFailures);
// The first line of summaryText(), for a desktop notification.
std::string summaryLine(const RunSummary& summary);

// "1 file", "3 files": a count and its noun.
std::string plural(std::size_t n, const char* one, const char* many);

}  // namespace carrowick
