// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/summarywords.h"

#include "base/oneline.h"
#include "base/paths.h"

namespace carrowick {

// Turns the counts and the results of a run's files into the text shown at its end. summaryLine()
// picks one sentence from the counts alone. summaryText() has outcomeText() build the body, where
// failureList() and withNotes() add lines for single files, and then puts the mode and the unsaved
// settings after it. Results and paths are matched by index, so `files` must stand in the order of
// `summary.results`. Nothing is kept between calls, and the summary is only read.
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

namespace {

// "3 of 20 files could not be encoded:" and the list of them.
std::string failureList(const RunSummary& summary, const std::vector<std::string>& files,
                        std::size_t notEncoded, std::size_t namesShown) {
    std::string text = summary.results.size() == 1
                           ? std::string("The file could not be encoded:")
                           : std::to_string(notEncoded) + " of " +
                                 plural(summary.results.size(), "file", "files") +
                                 " could not be encoded:";
    // Files of a run cut short that never got their line have no name here.
    std::size_t unnamed = 0;
    std::size_t listed = 0;
    for (std::size_t i = 0; i < summary.results.size(); ++i) {
        const FileResult& r = summary.results[i];
        if (r.outcome == FileOutcome::Encoded || r.outcome == FileOutcome::Skipped) continue;
        // For a stopped run `notEncoded` counts failures alone, so files it never finished are
        // passed over here too, and the heading agrees with the lines below it.
        if (summary.stopped && r.outcome != FileOutcome::Failed) continue;
        // This comes before the test for a full list, so that files without a name are still
        // counted once `namesShown` is reached; otherwise they would fall under "and N more".
        if (i >= files.size() || files[i].empty()) {
            ++unnamed;
            continue;
        }
        if (listed == namesShown) continue;
        const std::string readable = readableReason(r, files[i]);
        const std::string reason = readable.empty() ? outcomeWord(r.outcome) : readable;
        // One line per file, whatever its name holds.
        text += "\n" + oneLine(namePart(files[i]) + ": " + reason);
        ++listed;
    }
    // The comparison guards the unsigned subtraction. With 14 files not encoded, 2 of them unnamed
    // and ten names shown, `listed` ends at 10 and the line reads "and 2 more"; the unnamed two
    // get the sentence after it.
    if (notEncoded > listed + unnamed)
        text += "\nand " + std::to_string(notEncoded - listed - unnamed) + " more";
    if (unnamed > 0) {
        text += "\nThe run was cut short; the report has no outcome for " +
                plural(unnamed, "file", "files") + ".";
    }
    return text;
}

// "2 files were skipped: their MP3s are already there."
std::string skippedSentence(std::size_t skipped) {
    return skipped == 1
               ? std::string("1 file was skipped: its MP3 is already there.")
               : std::to_string(skipped) + " files were skipped: their MP3s are already there.";
}

}  // namespace

std::string summaryLine(const RunSummary& summary) {
    const std::size_t total = summary.results.size();
    const std::size_t skipped = summary.skipped();
    // A stop is told before anything else, since the files not reached would otherwise count as
    // not encoded. Skipped files count as dealt with: 5 encoded, 1 failed and 2 skipped of 20 give
    // "Stopped after 8 of 20 files."
    if (summary.stopped) {
        return "Stopped after " + std::to_string(summary.encoded() + summary.failed() + skipped) +
               " of " + plural(total, "file.", "files.");
    }
    // Whatever was neither encoded nor skipped counts here, not only outright failures.
    const std::size_t notEncoded = total - summary.encoded() - skipped;
    if (skipped > 0) {
        if (notEncoded > 0) {
            return std::to_string(notEncoded) + " of " + plural(total, "file", "files") +
                   " could not be encoded. " + skippedSentence(skipped);
        }
        if (skipped == total) {
            return total == 1 ? "The file was skipped: its MP3 is already there."
                              : "All " + std::to_string(total) +
                                    " files were skipped: their MP3s are already there.";
        }
        // Here `notEncoded` is 0 and `skipped` is below `total`, so both parts have something to
        // tell: 5 files with 2 skipped start with "3 files were encoded."
        return plural(summary.encoded(), "file was", "files were") + " encoded. " +
               skippedSentence(skipped);
    }
    if (notEncoded == 0) {
        const std::size_t noted = summary.withNotes();
        if (noted > 0) {
            return total == 1 ? "The file was encoded, with a note."
                              : "All " + std::to_string(total) + " files were encoded; " +
                                    std::to_string(noted) + " with a note.";
        }
        return total == 1 ? "The file was encoded."
                          : "All " + std::to_string(total) + " files were encoded.";
    }
    if (total == 1) return "The file could not be encoded.";
    return std::to_string(notEncoded) + " of " + plural(total, "file", "files") +
           " could not be encoded.";
}

namespace {

// "name: note" for each note of the files encoded, up to `namesShown` and "and N more".
std::string noteList(const RunSummary& summary, const std::vector<std::string>& files,
                     std::size_t namesShown) {
    std::string text;
    std::size_t listed = 0;
    std::size_t all = 0;
    for (std::size_t i = 0; i < summary.results.size(); ++i) {
        const FileResult& r = summary.results[i];
        if (r.outcome != FileOutcome::Encoded) continue;
        for (const std::string& note : r.notes) {
            // Counting goes on after the list is full, for "and N more". The limit is on notes,
            // not files: with a limit of ten, four files of three notes each give ten lines and
            // "and 2 more".
            ++all;
            if (listed == namesShown) continue;
            text += "\n" +
                    oneLine((i < files.size() ? namePart(files[i]) : std::string()) + ": " + note);
            ++listed;
        }
    }
    if (all > listed) text += "\nand " + std::to_string(all - listed) + " more";
    return text;
}

// The notes as the box tells them: after the line that all were encoded, or
// as a part of their own after the files that were not.
std::string withNotes(const RunSummary& summary, const std::vector<std::string>& files,
                      std::string text, bool allEncoded, std::size_t namesShown) {
    const std::size_t noted = summary.withNotes();
    if (noted == 0) return text;
    if (allEncoded) {
        // "All 5 files were encoded; 1 with a note." becomes its heading.
        if (!text.empty() && text.back() == '.') text.back() = ':';
        return text + noteList(summary, files, namesShown);
    }
    // The heading counts files while the list counts notes, so a single file with two notes has
    // two lines under "1 file was encoded with a note:".
    return text + "\n\n" + plural(noted, "file was", "files were") +
           " encoded with a note:" + noteList(summary, files, namesShown);
}

std::string outcomeText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown) {
    const std::size_t skipped = summary.skipped();
    const std::size_t notEncoded =
        summary.stopped ? summary.failed() : summary.results.size() - summary.encoded() - skipped;
    std::string text;
    if (summary.stopped) {
        text = summaryLine(summary);
        // Without a failure the text ends here or at the return below, and `reportNote` is left
        // out: it is added only when the box also lists files that were not encoded.
        if (notEncoded == 0) return withNotes(summary, files, text, false, namesShown);
        text += "\n\n";
    } else if (notEncoded == 0) {
        // With files skipped, the notes come as a part of their own.
        return withNotes(summary, files, summaryLine(summary), skipped == 0, namesShown);
    }
    text += failureList(summary, files, notEncoded, namesShown);
    text = withNotes(summary, files, text, false, namesShown);
    // After a stop the first line has already counted the skipped files, so they get no sentence
    // of their own.
    if (skipped > 0 && !summary.stopped) text += "\n\n" + skippedSentence(skipped);
    if (!reportNote.empty()) text += "\n\n" + reportNote;
    return text;
}

}  // namespace

std::string summaryText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown) {
    std::string text = outcomeText(summary, files, reportNote, namesShown);
    if (!summary.mode.empty()) {
        std::string mode = summary.mode;
        // Works only for a mode that starts with a lower-case ASCII letter: 'v' is 118, and 118 -
        // 97 + 65 is 86, 'V'. Another first character would be turned into a different one.
        mode[0] = static_cast<char>(mode[0] - 'a' + 'A');
        text += "\n\n" + mode + ".";
    }
    if (summary.settingsNotSaved)
        text +=
            "\n\nThe load folder, bitrate, mode and files at once were not saved: the settings "
            "file is read-only.";
    return text;
}

}  // namespace carrowick
