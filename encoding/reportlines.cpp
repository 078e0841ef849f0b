// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/reportlines.h"

#include <utility>

namespace carrowick {

namespace {

// Writes the lines of the run report and reads a whole report back into a ReportedRun. Each writer
// returns one record without its line end and passes free text through escaped, so a tab or line
// break in a path cannot split a record; fieldsOf undoes that on reading. parseReport needs the
// header first and then lets each further line it knows update the same run. Record words and
// field prefixes must agree between the writers and parseReport.
constexpr char kHex[] = "0123456789ABCDEF";
// A note of the encoder's in a file's line: a field of its own after the outcome's.
const std::string kNotePrefix = "note: ";
// Why nothing kept the machine awake, as a field of the header.
const std::string kNotKeptAwakeField = "not kept awake: ";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

// Needs a character that isHexDigit accepts; 'B' gives 66 - 65 + 10 = 11.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

// A literal "%41" would read back as "A", so its percent sign is escaped too, giving "%2541". The
// one in "100% sure" stays, as no two hexadecimal digits follow it.
std::string escaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // Where char is signed, a UTF-8 byte would be negative: it would count as a control
        // character and give kHex a negative index. As unsigned it passes through unchanged.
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

std::string unescaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '%' && i + 2 < field.size() && isHexDigit(field[i + 1]) &&
            isHexDigit(field[i + 2])) {
            out += static_cast<char>(hexValue(field[i + 1]) * 16 + hexValue(field[i + 2]));
            // Steps over both digits, so decoded text is not decoded again: "%2541" gives "%41",
            // not "A".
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
        // The limit is tested before multiplying, so n cannot pass 1000000009 and fits even a
        // 32-bit size_t.
        if (c < '0' || c > '9' || n > 100000000) return 0;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

// Gives at least one field, an empty one for an empty line, which lets parseReport read f[0]
// without a check.
std::vector<std::string> fieldsOf(const std::string& line) {
    std::vector<std::string> fields;
    std::string::size_type begin = 0;
    for (;;) {
        const auto tab = line.find('\t', begin);
        // Splitting comes before unescaping, so a %09 inside a field becomes a tab without
        // starting a new field. For the last field tab is npos, and substr cuts the huge length
        // down to what is left.
        fields.push_back(unescaped(line.substr(begin, tab - begin)));
        if (tab == std::string::npos) return fields;
        begin = tab + 1;
    }
}

// The encoder's flags as the batch line gives them, without the bitrate (or
// the quality of a variable one).
std::string flagsText(const EncoderOptions& options) {
    // Just the flags are taken from this command, so its paths do not matter. With musician alone
    // set, argv has 7 entries and the loop takes 1 and 2, giving "-p 1"; with no flags it has 5
    // and the loop takes none.
    const EncoderCommand command = buildCommand("x.wav", options, "");
    std::string flags;
    // argv: name, flags..., "-b" (or "-V", "--abr"), its value, in, out.
    for (std::size_t i = 1; i + 4 < command.argv.size(); ++i) {
        if (!flags.empty()) flags += ' ';
        flags += command.argv[i];
    }
    return flags.empty() ? "none" : flags;
}

std::optional<FileOutcome> outcomeOf(const std::string& word) {
    // Compares with the words reportFileLine writes. An outcome left out of this list would have
    // its lines skipped on reading.
    for (FileOutcome o : {FileOutcome::Encoded, FileOutcome::Failed, FileOutcome::Stopped,
                          FileOutcome::NotRun, FileOutcome::Skipped}) {
        if (word == outcomeWord(o)) return o;
    }
    return std::nullopt;
}

}  // namespace

std::string reportHeaderLine(const std::string& startTime, const std::string& encoder,
                             const std::string& runFolder, const BatchRequest& request) {
    std::string line = "run\t" + escaped(startTime);
    line += "\tencoder " + escaped(encoder.empty() ? "(none found)" : encoder);
    line += "\tbatch files " + escaped(runFolder.empty() ? "(no folder)" : runFolder);
    line += "\tsave " + escaped(request.saveFolder);
    // A constant bitrate is said as it always was; the other modes by name.
    const std::string mode = modeWords(request.options);
    line += "\t" + (mode.empty() ? "bitrate " + escaped(request.options.bitrate) : escaped(mode));
    line += "\tflags " + escaped(flagsText(request.options));
    line += "\tfiles " + std::to_string(request.files.size());
    if (request.jobs > 1) line += "\tat once " + std::to_string(request.jobs);
    if (request.powerdown) line += "\tpower down";
    if (!request.notKeptAwake.empty())
        line += "\t" + escaped(kNotKeptAwakeField + request.notKeptAwake);
    return line;
}

std::string reportFileLine(const std::string& wavPath, const std::string& mp3Path,
                           const FileResult& result) {
    std::string line = std::string(outcomeWord(result.outcome)) + "\t" + escaped(wavPath) + "\t" +
                       escaped(mp3Path);
    // The reason must come before the notes, because parseReport accepts one only while it has
    // read no note.
    if (!result.reason.empty()) line += "\t" + escaped(result.reason);
    for (const std::string& note : result.notes) line += "\t" + escaped(kNotePrefix + note);
    return line;
}

std::string reportQueuedLine(const std::string& wavPath, const std::string& root) {
    std::string line = "queued\t" + escaped(wavPath);
    if (!root.empty()) line += "\t" + escaped(root);
    return line;
}

std::string reportEndedLine(const std::string& time) { return "run ended\t" + escaped(time); }

std::string reportShownLine(const std::string& time) { return "shown\t" + escaped(time); }

std::string reportEndedByLine(const std::string& why) { return "ended by\t" + escaped(why); }

std::string reportPowerOffFailedLine(const std::string& reason) {
    return "poweroff failed\t" + escaped(reason);
}

std::string reportPowerOffWaitingLine(const std::string& time) {
    return "poweroff waiting\t" + escaped(time);
}

std::string reportPowerOffWaitedLine(const std::string& time, bool cancelled) {
    return (cancelled ? "poweroff wait cancelled\t" : "poweroff waited\t") + escaped(time);
}

std::string reportNotKeptAwakeLine(const std::string& why) {
    return "not kept awake\t" + escaped(why);
}

std::string reportAnsweredLine(const std::string& time, bool yes) {
    return "answered\t" + escaped(time) + (yes ? "\tyes" : "\tno");
}

std::optional<ReportedRun> parseReport(const std::string& text) {
    std::optional<ReportedRun> run;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        // The last line counts even without a line break; begin then lies past the end and the
        // loop stops.
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> f = fieldsOf(text.substr(begin, end - begin));
        begin = end + 1;

        if (!run) {
            if (f.size() < 2 || f[0] != "run") return std::nullopt;
            run.emplace();
            run->startTime = f[1];
            for (const std::string& field : f) {
                // The prefix must open the field, so "batch files ..." is not taken for the count,
                // while "files 40" gives 40.
                if (field.rfind("files ", 0) == 0) run->fileCount = countOf(field.substr(6));
                if (field.rfind(kNotKeptAwakeField, 0) == 0)
                    run->notKeptAwake = field.substr(kNotKeptAwakeField.size());
            }
            continue;
        }
        if (f[0] == "answered") {
            // A Yes is carried out only by the run that takes the rest up,
            // whose own report then comes after this one: until then the
            // rest stays offered, should the program die before Encode.
            ++run->answers;
            // An answer that is lacking or is not exactly "yes" counts as a No.
            if (f.size() < 3 || f[2] != "yes") run->shown = true;
        } else if (f[0] == "shown") {
            run->shown = true;
        } else if (f[0] == "ended by" && f.size() >= 2) {
            run->endedBy = f[1];
        } else if (f[0] == "run ended") {
            run->ended = true;
        } else if (f[0] == "not kept awake" && f.size() >= 2) {
            run->notKeptAwake = f[1];
        } else if (f[0] == "queued" && f.size() >= 2) {
            run->queued.push_back(f[1]);
            // Pushed even when the line names no folder, so queuedRoots keeps the same indexes as
            // queued.
            run->queuedRoots.push_back(f.size() >= 3 ? f[2] : std::string());
        } else if (const auto outcome = outcomeOf(f[0]); outcome && f.size() >= 3) {
            // Each outcome line adds one entry here and one to summary.results; cutShortRun pairs
            // the two by index.
            run->files.push_back(f[1]);
            FileResult result{*outcome};
            for (std::size_t i = 3; i < f.size(); ++i) {
                if (f[i].compare(0, kNotePrefix.size(), kNotePrefix) == 0) {
                    result.notes.push_back(f[i].substr(kNotePrefix.size()));
                } else if (result.reason.empty() && result.notes.empty()) {
                    // Just the first plain field ahead of the notes becomes the reason; further
                    // plain fields are dropped.
                    result.reason = f[i];
                }
            }
            run->summary.results.push_back(std::move(result));
            // No record of its own says that a run was stopped, so one stopped file is enough. A
            // run the system ended can have such lines too, which is why cutShortRun heeds this
            // flag only when endedBy is empty.
            if (*outcome == FileOutcome::Stopped) run->summary.stopped = true;
        }
    }
    return run;
}

}  // namespace carrowick
