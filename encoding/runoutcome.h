// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace carrowick {

// How one file of a run ended. Skipped: "Skip the file" found its MP3 already there.
enum class FileOutcome { NotRun, Encoded, Failed, Stopped, Skipped };

// The reason of a skipped file.
inline constexpr const char* kMp3AlreadyThere = "an MP3 is already there";

// The outcome's word in the run report: "not-run", "encoded", "failed",
// "stopped", "skipped".
const char* outcomeWord(FileOutcome outcome);

struct FileResult {
    FileResult(FileOutcome how = FileOutcome::NotRun, std::string why = {},  // NOLINT: implicit
               std::vector<std::string> changes = {})
        : outcome(how), reason(std::move(why)), notes(std::move(changes)) {}

    FileOutcome outcome = FileOutcome::NotRun;
    // Why a file failed, in words a user can act on, for example
    // "exit status 1: zembrel: take.wav: truncated WAV file (...)"; empty otherwise.
    std::string reason;
    // What the encoder changed of what was asked, one text per note, for
    // example "192 kbit/s is not possible at 8000 Hz; encoding at 32000 Hz"
    // (zembrel's "note:" lines, without the path the row shows).
    std::vector<std::string> notes;
    // A failed file's encoder's own last words on standard error, as written
    // (the reason ends with them); empty when it said nothing.
    std::string said;
    // The MP3 the run chose for the file just before its encoder would start
    // (below the save folder's tree, numbered by "Keep both"); empty when the
    // run never came to it.
    std::string mp3;
};

// A failed file's reason as a person reads it beside the file's name: the
// encoder's own words without the program's name and the file's path
// ("truncated WAV file (7584044 bytes of audio data missing)"), or the whole
// reason when the encoder said nothing (then the exit status is all there is).
std::string readableReason(const FileResult& result, const std::string& wavPath);

// What a run did: one result per file of the request, in the request's order.
struct RunSummary {
    std::vector<FileResult> results;
    bool stopped = false;  // the user pressed Stop, or the system ended the run
    // What ended the run when the system did, not the user: "SIGTERM", "the
    // computer is shutting down", "the session ended". Its files in progress
    // are Stopped and the rest NotRun, as after Stop, but the next start
    // offers them again as the rest of a run cut short. Empty otherwise.
    std::string endedBy;
    // The run asks for the power-off: Power down was ticked when it ended, and
    // it was neither stopped nor ended on an error. Already true when the
    // observers hear of the run's end; the power-off itself comes after.
    bool shutdownRequested = false;
    // Why the power-off asked for was refused; empty when it was not asked
    // for or was taken.
    std::string powerOffFailure;
    // Why the run ended before its last file although nobody stopped it (a
    // batch file that cannot be written: "Cannot create file
    // /home/ann/.local/state/Carrowick/go.bat: No space left on device");
    // empty when it went to its end.
    std::string runError;
    // The store is read-only, so the run's settings (load folder, bitrate,
    // files at once) were not saved.
    bool settingsNotSaved = false;
    // The run's mode when it is not a constant bitrate ("variable bitrate
    // V2"), for the summary; empty otherwise.
    std::string mode;

    std::size_t count(FileOutcome outcome) const;
    std::size_t encoded() const { return count(FileOutcome::Encoded); }
    std::size_t failed() const { return count(FileOutcome::Failed); }
    std::size_t skipped() const { return count(FileOutcome::Skipped); }
    // The files encoded with a note.
    std::size_t withNotes() const;
};

}  // namespace carrowick
