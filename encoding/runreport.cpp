// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/runreport.h"

#include <cstdio>
#include <set>
#include <utility>

#include "base/oneline.h"
#include "base/paths.h"

namespace carrowick {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";
// A note of the encoder's in a file's line: a field of its own after the outcome's.
const std::string kNotePrefix = "note: ";
// Why nothing kept the machine awake, as a field of the header.
const std::string kNotKeptAwakeField = "not kept awake: ";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Only for characters that isHexDigit() accepts: whatever is neither a digit nor upper case is
// taken as a lower-case letter.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// Keeps a field free of the tabs and newlines that divide the report: a tab becomes "%09", a
// newline "%0A". A percent sign is escaped only before two hex digits, where unescaped() would
// take it for a code: "50%20" is written "50%2520", while "100% x" stays as it is.
std::string escaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Unsigned, because as a negative char the bytes of a UTF-8 name would pass for control
        // characters and give a negative index into kHex.
        const auto c = static_cast<unsigned char>(field[i]);
        const bool literalPercentIsAmbiguous = c == '%' && i + 2 < field.size() &&
                                               isHexDigit(field[i + 1]) && isHexDigit(field[i + 2]);
        if (c < 0x20 || c == 0x7f || literalPercentIsAmbiguous) {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 0x0f];
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// Undoes escaped() in one pass. A decoded byte is not looked at again, so "%2520" gives "%20" and
// not a space. A percent sign without two hex digits after it stays as it stands.
std::string unescaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && isHexDigit(field[i + 1]) &&
            isHexDigit(field[i + 2])) {
            out += static_cast<char>(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
            i += 2;
        } else {
            out += field[i];
        }
    }
    return out;
}

// A count written by this program; a damaged one reads as 0.
std::size_t countOf(const std::string& digits) {
    std::size_t n = 0;
    for (char c : digits) {
        // The limit is tested before the multiplication, so n cannot grow much past 1000000000 and
        // fits even a 32-bit size_t.
        if (c < '0' || c > '9' || n > 100000000) return 0;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// Splits at the tabs first and unescapes each part afterwards, so a tab that belongs to a name
// does not divide it. Even an empty line gives one empty field, which is why parseReport() may
// read f[0] unchecked.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;) {
        const auto tab = line.find('\t', begin);
        fields.push_back(unescaped(line.substr(begin, tab - begin)));
        if (tab == std::string::npos) return fields;
        begin = tab + 1;
    }
}

// The encoder's flags as the batch line gives them, without the bitrate.
std::string flagsText(const EncoderOptions& options) {
    // The command is built only to read its flags, so the file name is a filler and is cut off
    // with the last four arguments. Of seven arguments, numbers 1 and 2 are flags; of five, none
    // is.
    const EncoderCommand command = buildCommand("x.wav", options, "");
    std::string flags;
    // argv: name, flags..., "-b", rate, in, out.
    for (std::size_t i = 1; i + 4 < command.argv.size(); ++i) {
        if (!flags.empty()) flags += ' ';
        flags += command.argv[i];
    }
    return flags.empty() ? "none" : flags;
}

// Compares with the words outcomeWord() gives, so reading follows whatever reportFileLine()
// writes. The first word of any other kind of line gives nothing.
std::optional<FileOutcome> outcomeOf(const std::string& word) {
    for (FileOutcome o :
         {FileOutcome::Encoded, FileOutcome::Failed, FileOutcome::Stopped, FileOutcome::NotRun}) {
        if (word == outcomeWord(o)) return o;
    }
    return std::nullopt;
}

// Zero takes the plural. The words may bring their own punctuation, as summaryLine() does with
// "file." and "files.".
std::string plural(std::size_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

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
        if (r.outcome == FileOutcome::Encoded) continue;
        // After a stop only failed files are listed. This has to match outcomeText(), which counts
        // notEncoded the same way; otherwise the "and N more" below would be wrong.
        if (summary.stopped && r.outcome != FileOutcome::Failed) continue;
        if (i >= files.size() || files[i].empty()) {
            ++unnamed;
            continue;
        }
        // Goes on instead of leaving the loop, since files without a name further down still have
        // to be counted.
        if (listed == namesShown) continue;
        const std::string readable = readableReason(r, files[i]);
        const std::string reason = readable.empty() ? outcomeWord(r.outcome) : readable;
        // One line per file, whatever its name holds.
        text += "\n" + oneLine(namePart(files[i]) + ": " + reason);
        ++listed;
    }
    // Files without a name are told in a sentence of their own and so are taken off here: of 12
    // not encoded, with 5 listed and 3 unnamed, "and 4 more" remain.
    if (notEncoded > listed + unnamed)
        text += "\nand " + std::to_string(notEncoded - listed - unnamed) + " more";
    if (unnamed > 0) {
        text += "\nThe run was cut short; the report has no outcome for " +
                plural(unnamed, "file", "files") + ".";
    }
    return text;
}

}  // namespace

// parseReport() needs "run" and the time as the first two fields; it finds the file count and the
// reason for not being kept awake by their prefixes, wherever they stand. The other fields are for
// a person reading the report.
std::string reportHeaderLine(const std::string& startTime, const std::string& encoder,
                             const std::string& runFolder, const BatchRequest& request) {
    std::string line = "run\t" + escaped(startTime);
    line += "\tencoder " + escaped(encoder.empty() ? "(none found)" : encoder);
    line += "\tbatch files " + escaped(runFolder.empty() ? "(no folder)" : runFolder);
    line += "\tsave " + escaped(request.saveFolder);
    line += "\tbitrate " + escaped(request.options.bitrate);
    line += "\tflags " + escaped(flagsText(request.options));
    // cutShortRun() compares this count with the queued lines and offers nothing when they differ.
    line += "\tfiles " + std::to_string(request.files.size());
    if (request.jobs > 1) line += "\tat once " + std::to_string(request.jobs);
    if (request.powerdown) line += "\tpower down";
    if (!request.notKeptAwake.empty())
        line += "\t" + escaped(kNotKeptAwakeField + request.notKeptAwake);
    return line;
}

// The order of the fields matters: parseReport() skips the two paths by position and accepts a
// reason only before the first note. An empty reason gets no field at all.
std::string reportFileLine(const std::string& wavPath, const std::string& mp3Path,
                           const FileResult& result) {
    std::string line = std::string(outcomeWord(result.outcome)) + "\t" + escaped(wavPath) + "\t" +
                       escaped(mp3Path);
    if (!result.reason.empty()) line += "\t" + escaped(result.reason);
    for (const std::string& note : result.notes) line += "\t" + escaped(kNotePrefix + note);
    return line;
}

// Written for each file at the start of the run. Taking away the files that have an outcome line
// leaves those cutShortRun() offers again.
std::string reportQueuedLine(const std::string& wavPath) { return "queued\t" + escaped(wavPath); }

std::string reportEndedLine(const std::string& time) { return "run ended\t" + escaped(time); }

std::string reportShownLine(const std::string& time) { return "shown\t" + escaped(time); }

// The lines about the power-off are a record for the reader; parseReport() knows none of their
// first words and passes over them.
std::string reportPowerOffFailedLine(const std::string& reason) {
    return "poweroff failed\t" + escaped(reason);
}

std::string reportPowerOffWaitingLine(const std::string& time) {
    return "poweroff waiting\t" + escaped(time);
}

std::string reportPowerOffWaitedLine(const std::string& time, bool cancelled) {
    return (cancelled ? "poweroff wait cancelled\t" : "poweroff waited\t") + escaped(time);
}

// The same fact as the header's field, for when it is learnt after the header was written.
// parseReport() puts both in one place, and the later one wins.
std::string reportNotKeptAwakeLine(const std::string& why) {
    return "not kept awake\t" + escaped(why);
}

// Either answer settles the matter: parseReport() treats the line like a "shown" line and does not
// look at the yes or no.
std::string reportAnsweredLine(const std::string& time, bool yes) {
    return "answered\t" + escaped(time) + (yes ? "\tyes" : "\tno");
}

// The first line must be a run header with its time, or there is no result; empty text gives none
// either. After it, lines that are unknown or have too few fields are skipped, so a damaged line
// does not cost the rest of the report.
std::optional<ReportedRun> parseReport(const std::string& text) {
    std::optional<ReportedRun> run;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        // A last line without its newline is read like the others; begin then lies past the end
        // and the loop stops.
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> f = fieldsOf(text.substr(begin, end - begin));
        begin = end + 1;

        if (!run) {
            if (f.size() < 2 || f[0] != "run") return std::nullopt;
            run.emplace();
            run->startTime = f[1];
            for (const std::string& field : f) {
                if (field.rfind("files ", 0) == 0) run->fileCount = countOf(field.substr(6));
                if (field.rfind(kNotKeptAwakeField, 0) == 0)
                    run->notKeptAwake = field.substr(kNotKeptAwakeField.size());
            }
            continue;
        }
        if (f[0] == "shown" || f[0] == "answered") {
            run->shown = true;
        } else if (f[0] == "run ended") {
            run->ended = true;
        } else if (f[0] == "not kept awake" && f.size() >= 2) {
            run->notKeptAwake = f[1];
        } else if (f[0] == "queued" && f.size() >= 2) {
            run->queued.push_back(f[1]);
        } else if (const auto outcome = outcomeOf(f[0]); outcome && f.size() >= 3) {
            // Path and result are added together, so files and summary.results share their
            // indexes. An outcome line with fewer than three fields does not get here, and its
            // file counts as having no outcome.
            run->files.push_back(f[1]);
            FileResult result{*outcome};
            // Fields 1 and 2 are the paths of the WAV and the MP3 file; reason and notes follow.
            for (std::size_t i = 3; i < f.size(); ++i) {
                if (f[i].compare(0, kNotePrefix.size(), kNotePrefix) == 0) {
                    result.notes.push_back(f[i].substr(kNotePrefix.size()));
                } else if (result.reason.empty() && result.notes.empty()) {
                    result.reason = f[i];
                }
            }
            run->summary.results.push_back(std::move(result));
            // No line says that the run was stopped; it is told by any file with that outcome.
            if (*outcome == FileOutcome::Stopped) run->summary.stopped = true;
        }
    }
    return run;
}

// After a stop, the files that came to an end are counted, failed ones included: 5 encoded and 1
// failed of 20 give "Stopped after 6 of 20 files." Otherwise each file not encoded counts as a
// failure, even one that was never run.
std::string summaryLine(const RunSummary& summary) {
    const std::size_t total = summary.results.size();
    if (summary.stopped) {
        return "Stopped after " + std::to_string(summary.encoded() + summary.failed()) + " of " +
               plural(total, "file.", "files.");
    }
    const std::size_t notEncoded = total - summary.encoded();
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
    // The limit is on notes, not on files: a file with two notes takes two lines. The loop runs to
    // the end so that `all` is complete; 3 notes with a limit of 2 end in "and 1 more".
    std::string text;
    std::size_t listed = 0;
    std::size_t all = 0;
    for (std::size_t i = 0; i < summary.results.size(); ++i) {
        const FileResult& r = summary.results[i];
        if (r.outcome != FileOutcome::Encoded) continue;
        for (const std::string& note : r.notes) {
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
    // Here the text already tells of a stop or of failures, so the notes get a heading with their
    // own count.
    return text + "\n\n" + plural(noted, "file was", "files were") +
           " encoded with a note:" + noteList(summary, files, namesShown);
}

// Puts the message together from up to four parts: the stop, the failures, the notes and where the
// report is. The last is added only when some file counts as not encoded; the two early returns
// leave it out.
std::string outcomeText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown) {
    // After a stop the files not reached are no failures, so only failed() counts; otherwise it is
    // all that were not encoded.
    const std::size_t notEncoded =
        summary.stopped ? summary.failed() : summary.results.size() - summary.encoded();
    std::string text;
    if (summary.stopped) {
        text = summaryLine(summary);
        if (notEncoded == 0) return withNotes(summary, files, text, false, namesShown);
        text += "\n\n";
    } else if (notEncoded == 0) {
        return withNotes(summary, files, summaryLine(summary), true, namesShown);
    }
    // The text is either empty here or holds the sentence about the stop and a blank line.
    text += failureList(summary, files, notEncoded, namesShown);
    text = withNotes(summary, files, text, false, namesShown);
    if (!reportNote.empty()) text += "\n\n" + reportNote;
    return text;
}

}  // namespace

std::string summaryText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown) {
    // The sentence on the settings is added here, outside outcomeText(), so that it follows each
    // of its returns.
    std::string text = outcomeText(summary, files, reportNote, namesShown);
    if (summary.settingsNotSaved)
        text +=
            "\n\nThe load folder, bitrate and files at once were not saved: the settings "
            "file is read-only.";
    return text;
}

std::optional<CutShortRun> cutShortRun(const ReportedRun& run) {
    // A lock still held means the run is going on in some copy of the program, not cut short. A
    // stopped run, or one already shown or answered, needs no question.
    if (run.ended || run.shown || run.inUse || run.summary.stopped) return std::nullopt;
    // A report of an older version names only the files that ended.
    if (run.queued.size() != run.fileCount) return std::nullopt;
    CutShortRun cut;
    cut.total = run.fileCount;
    cut.ended = run.files.size();
    cut.failed = run.summary.failed();
    // Files are matched by path: with 20 queued and 12 that have an outcome line, 8 remain. A path
    // queued twice counts as ended in both places once it has one line. The queue's order is kept.
    const std::set<std::string> ended(run.files.begin(), run.files.end());
    for (const std::string& file : run.queued) {
        if (ended.count(file) == 0) cut.rest.push_back(file);
    }
    // The run may have been cut off after its last file but before its closing line; then there is
    // nothing to put back.
    if (cut.rest.empty()) return std::nullopt;
    return cut;
}

// `present` is how many of run.rest can still be put back. With 12 of 20 ended, 8 in the rest and
// 7 present, the text offers 7 files and adds that 1 file of the run is no longer there. Failed
// files had their outcome and are not offered, only mentioned with the report note.
std::string resumeQuestion(const CutShortRun& run, std::size_t present,
                           const std::string& reportNote) {
    std::string text = "The last run was cut short after " + std::to_string(run.ended) + " of " +
                       plural(run.total, "file.", "files.");
    if (present == 1) {
        text += " Put the file that was not encoded back in the list?";
    } else {
        text += " Put the " + std::to_string(present) +
                " files that were not encoded back in the list?";
    }
    if (present < run.rest.size()) {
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
    // Has to come before markShown(): in ReportFile, reading the last run also settles which file
    // the mark goes to.
    std::optional<ReportedRun> last = report.lastRun();
    if (!last || last->shown || last->inUse || last->summary.stopped) return std::nullopt;
    // Files a power cut kept from ending have no line; they count as not encoded.
    while (last->summary.results.size() < last->fileCount) {
        last->summary.results.push_back(FileResult{});
        last->files.emplace_back();
    }
    // When all were encoded there is nothing to tell, and the report is left without a mark.
    if (last->summary.encoded() == last->summary.results.size()) return std::nullopt;
    // Marked before the summary is handed over, so a later start does not tell it again.
    report.markShown();
    return UnshownSummary{std::move(last->summary), std::move(last->files), report.note()};
}

// Owns `access`, which must not be null, as the destructor and nearly every method use it
// unchecked. An empty path means the default place, asked for at each use.
ReportFile::ReportFile(std::unique_ptr<ReportFileAccess> access, std::string path)
    : m_access(std::move(access)), m_fixedPath(std::move(path)) {}

ReportFile::~ReportFile() { m_access->close(); }

// The name through which the last run is found; the run's lines go to a file of their own. It can
// be empty when there is no place for a report, which runStarted() and otherRunGoing() check.
std::string ReportFile::pointerPath() const {
    return m_fixedPath.empty() ? m_access->defaultPath() : m_fixedPath;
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
// name; its path lands in m_runPath, and the reason it could not be made is returned.
std::string ReportFile::createRunFile(const std::string& pointer) {
    const std::string folder = runsFolder(pointer);
    // Set to the folder first, so that fail() names the folder if it cannot be made.
    m_runPath = folder;
    std::string why = m_access->makeFolders(folder);
    if (!why.empty()) return why;
    // Two copies may start a run in the same second: the second takes the next name.
    const std::string stem = folder + runFileStem(m_access->localTime());
    for (int n = 1; n <= kRunFileTries; ++n) {
        m_runPath = stem + (n == 1 ? std::string() : "-" + std::to_string(n)) + ".log";
        bool exists = false;
        why = m_access->createLocked(m_runPath, exists);
        // Only a taken name leads to the next try. Any other result ends the search: an empty
        // `why` is success, and an error such as a full disk would not go away with another name.
        if (!exists) return why;
    }
    return "every name for it is taken";
}

// Clears what an earlier run left, then writes the header and all queued lines before the first
// file can end. A run cut short at any later point thus still has its full list of files on disk.
void ReportFile::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    m_access->close();
    m_problem.clear();
    m_request = request;
    // Remembers which files have their outcome line, so that runEnded() adds only the missing
    // ones.
    m_written.assign(request.files.size(), false);
    m_runPath.clear();
    m_markPath.clear();
    const std::string pointer = pointerPath();
    if (pointer.empty()) {
        m_problem = "The run report could not be written: " + m_access->noPlaceReason() + ".";
        // The request is already stored, so the later calls of this run work as usual; their lines
        // go nowhere because no file is open.
        return;
    }

    std::string lines =
        reportHeaderLine(m_access->localTime(), m_access->findEncoder(encoderFolder),
                         m_access->runFolder(encoderFolder), request) +
        "\n";
    for (const std::string& wav : request.files) lines += reportQueuedLine(wav) + "\n";
    const std::string why = createRunFile(pointer);
    // What is told of this run later goes into its own file, or nowhere.
    m_markPath = m_runPath;
    m_markAfterCut = false;
    if (!why.empty()) {
        fail(why);
        return;
    }
    append(lines);
    // append() closes the file when writing fails. The pointer then keeps naming the earlier run.
    if (!m_access->isOpen()) return;
    // Only a file with its header and its lock is named the last run.
    const std::string pointWhy = m_access->pointAt(pointer, m_runPath);
    // This does not go through fail(): the run's own file is sound and goes on taking lines, so
    // only standard error hears of it.
    if (!pointWhy.empty()) {
        std::fprintf(stderr, "carrowick: cannot point %s at the run report %s: %s\n",
                     pointer.c_str(), m_runPath.c_str(), pointWhy.c_str());
    }
}

// Does nothing when no file is open, so callers need not ask whether the report still works.
void ReportFile::append(const std::string& lines) {
    if (!m_access->isOpen()) return;
    const std::string why = m_access->append(lines);
    if (!why.empty()) fail(why);
}

void ReportFile::fileEnded(std::size_t index, const FileResult& result) {
    if (index >= m_request.files.size()) return;
    const std::string& wav = m_request.files[index];
    // Set whether or not the line can be written; runEnded() does not try it again.
    m_written[index] = true;
    append(reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n");
}

void ReportFile::runEnded(const RunSummary& summary) {
    std::string lines;
    for (std::size_t i = 0; i < m_request.files.size(); ++i) {
        if (m_written[i]) continue;
        // A summary with fewer results than files leaves the rest as not run, so each file of the
        // request has an outcome by the end.
        const FileResult result = i < summary.results.size() ? summary.results[i] : FileResult{};
        const std::string& wav = m_request.files[i];
        lines += reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n";
        m_written[i] = true;
    }
    lines += reportEndedLine(m_access->localTime()) + "\n";
    // Only a run that powers off leaves its summary for the next start: the
    // user sees any other one end (its box, its error, or the Stop they pressed).
    if (!summary.shutdownRequested) lines += reportShownLine(m_access->localTime()) + "\n";
    // The missing outcomes and the closing lines go out in one write, while the file is still open
    // and locked.
    append(lines);
    // Closing lets go of the lock: the run is over.
    m_access->close();
}

std::string ReportFile::note() const {
    if (!m_problem.empty()) return m_problem;
    return "The full report is in " + path() + ".";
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
    // m_markPath is set by lastRun() and runStarted(); before either, the mark goes to the file
    // the pointer names.
    const std::string file = m_markPath.empty() ? pointerPath() : m_markPath;
    if (m_access->isOpen() && file == m_runPath) {
        // The run's file is still open, so the line goes through append(), and a failure becomes
        // the run's problem that note() tells.
        append(line);
        return;
    }
    if (m_access->isOpen()) return;                      // a run of this object is under way
    if (!m_access->openForAppend(file).empty()) return;  // no report, nothing to mark
    // Glued to a cut-off line the mark would be lost, and the question come at every start.
    const std::string why = m_access->append(m_markAfterCut ? "\n" + line : line);
    // The new line ends in a newline, so the next mark can follow directly. After a failed write
    // the flag stays as it was.
    if (why.empty()) m_markAfterCut = false;
    if (!why.empty()) {
        std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", file.c_str(),
                     why.c_str());
    }
    // The file is opened for this one line and closed again, so that no mark keeps a finished
    // report open.
    m_access->close();
}

}  // namespace carrowick
