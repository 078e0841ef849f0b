#include "encoding/runreport.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/atomicfile.h"
#include "base/paths.h"

namespace carrowick {

namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return c - 'a' + 10;
}

std::string escaped(const std::string& field) {
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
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
        if (c < '0' || c > '9' || n > 100000000) return 0;
        n = n * 10 + static_cast<std::size_t>(c - '0');
    }
    return n;
}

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
    const EncoderCommand command = buildCommand("x.wav", options, "");
    std::string flags;
    // argv: name, flags..., "-b", rate, in, out.
    for (std::size_t i = 1; i + 4 < command.argv.size(); ++i) {
        if (!flags.empty()) flags += ' ';
        flags += command.argv[i];
    }
    return flags.empty() ? "none" : flags;
}

std::optional<FileOutcome> outcomeOf(const std::string& word) {
    for (FileOutcome o :
         {FileOutcome::Encoded, FileOutcome::Failed, FileOutcome::Stopped, FileOutcome::NotRun}) {
        if (word == outcomeWord(o)) return o;
    }
    return std::nullopt;
}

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
        if (summary.stopped && r.outcome != FileOutcome::Failed) continue;
        if (i >= files.size() || files[i].empty()) {
            ++unnamed;
            continue;
        }
        if (listed == namesShown) continue;
        const std::string reason = r.reason.empty() ? outcomeWord(r.outcome) : r.reason;
        text += "\n" + namePart(files[i]) + ": " + reason;
        ++listed;
    }
    if (notEncoded > listed + unnamed)
        text += "\nand " + std::to_string(notEncoded - listed - unnamed) + " more";
    if (unnamed > 0) {
        text += "\nThe run was cut short; the report has no outcome for " +
                plural(unnamed, "file", "files") + ".";
    }
    return text;
}

}  // namespace

std::string reportHeaderLine(const std::string& startTime, const std::string& encoder,
                             const std::string& runFolder, const BatchRequest& request) {
    std::string line = "run\t" + escaped(startTime);
    line += "\tencoder " + escaped(encoder.empty() ? "(none found)" : encoder);
    line += "\tbatch files " + escaped(runFolder.empty() ? "(no folder)" : runFolder);
    line += "\tsave " + escaped(request.saveFolder);
    line += "\tbitrate " + escaped(request.options.bitrate);
    line += "\tflags " + escaped(flagsText(request.options));
    line += "\tfiles " + std::to_string(request.files.size());
    if (request.jobs > 1) line += "\tat once " + std::to_string(request.jobs);
    if (request.powerdown) line += "\tpower down";
    if (!request.notKeptAwake.empty()) line += "\tnot kept awake: " + escaped(request.notKeptAwake);
    return line;
}

std::string reportFileLine(const std::string& wavPath, const std::string& mp3Path,
                           const FileResult& result) {
    std::string line = std::string(outcomeWord(result.outcome)) + "\t" + escaped(wavPath) + "\t" +
                       escaped(mp3Path);
    if (!result.reason.empty()) line += "\t" + escaped(result.reason);
    return line;
}

std::string reportShownLine(const std::string& time) { return "shown\t" + escaped(time); }

std::string reportPowerOffFailedLine(const std::string& reason) {
    return "poweroff failed\t" + escaped(reason);
}

std::optional<ReportedRun> parseReport(const std::string& text) {
    std::optional<ReportedRun> run;
    std::string::size_type begin = 0;
    while (begin < text.size()) {
        auto end = text.find('\n', begin);
        if (end == std::string::npos) end = text.size();
        const std::vector<std::string> f = fieldsOf(text.substr(begin, end - begin));
        begin = end + 1;

        if (!run) {
            if (f.size() < 2 || f[0] != "run") return std::nullopt;
            run.emplace();
            run->startTime = f[1];
            for (const std::string& field : f) {
                if (field.rfind("files ", 0) == 0) run->fileCount = countOf(field.substr(6));
            }
            continue;
        }
        if (f[0] == "shown") {
            run->shown = true;
        } else if (const auto outcome = outcomeOf(f[0]); outcome && f.size() >= 3) {
            run->files.push_back(f[1]);
            run->summary.results.push_back(FileResult{*outcome, f.size() >= 4 ? f[3] : ""});
            if (*outcome == FileOutcome::Stopped) run->summary.stopped = true;
        }
    }
    return run;
}

std::string summaryLine(const RunSummary& summary) {
    const std::size_t total = summary.results.size();
    if (summary.stopped) {
        return "Stopped after " + std::to_string(summary.encoded() + summary.failed()) + " of " +
               plural(total, "file.", "files.");
    }
    const std::size_t notEncoded = total - summary.encoded();
    if (notEncoded == 0) {
        return total == 1 ? "The file was encoded."
                          : "All " + std::to_string(total) + " files were encoded.";
    }
    if (total == 1) return "The file could not be encoded.";
    return std::to_string(notEncoded) + " of " + plural(total, "file", "files") +
           " could not be encoded.";
}

namespace {

std::string outcomeText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown) {
    const std::size_t notEncoded =
        summary.stopped ? summary.failed() : summary.results.size() - summary.encoded();
    std::string text;
    if (summary.stopped) {
        text = summaryLine(summary);
        if (notEncoded == 0) return text;
        text += "\n\n";
    } else if (notEncoded == 0) {
        return summaryLine(summary);
    }
    text += failureList(summary, files, notEncoded, namesShown);
    if (!reportNote.empty()) text += "\n\n" + reportNote;
    return text;
}

}  // namespace

std::string summaryText(const RunSummary& summary, const std::vector<std::string>& files,
                        const std::string& reportNote, std::size_t namesShown) {
    std::string text = outcomeText(summary, files, reportNote, namesShown);
    if (summary.settingsNotSaved)
        text +=
            "\n\nThe load folder, bitrate and files at once were not saved: the settings "
            "file is read-only.";
    return text;
}

std::optional<std::string> takeUnshownSummary(RunReport& report) {
    std::optional<ReportedRun> last = report.lastRun();
    if (!last || last->shown || last->summary.stopped) return std::nullopt;
    // Files a power cut kept from ending have no line; they count as not encoded.
    while (last->summary.results.size() < last->fileCount) {
        last->summary.results.push_back(FileResult{});
        last->files.emplace_back();
    }
    if (last->summary.encoded() == last->summary.results.size()) return std::nullopt;
    report.markShown();
    return summaryText(last->summary, last->files, report.note());
}

ReportFile::ReportFile(std::unique_ptr<ReportFileAccess> access, std::string path)
    : m_access(std::move(access)), m_fixedPath(std::move(path)) {}

ReportFile::~ReportFile() { m_access->close(); }

std::string ReportFile::path() const {
    if (!m_runPath.empty()) return m_runPath;
    return m_fixedPath.empty() ? m_access->defaultPath() : m_fixedPath;
}

void ReportFile::fail(const std::string& why) {
    if (!m_problem.empty()) return;
    m_problem = "The run report could not be written to " + m_runPath + ": " + why + ".";
    std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", m_runPath.c_str(),
                 why.c_str());
    m_access->close();
}

void ReportFile::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    m_access->close();
    m_problem.clear();
    m_request = request;
    m_written.assign(request.files.size(), false);
    m_runPath = m_fixedPath.empty() ? m_access->defaultPath() : m_fixedPath;
    if (m_runPath.empty()) {
        m_problem = "The run report could not be written: " + m_access->noPlaceReason() + ".";
        return;
    }

    const std::string header =
        reportHeaderLine(m_access->localTime(), m_access->findEncoder(encoderFolder),
                         m_access->runFolder(encoderFolder), request) +
        "\n";
    std::string why = m_access->makeFolders(folderPart(m_runPath));
    if (!why.empty()) {
        fail(why);
        return;
    }
    // The old report goes in one step, so there is always a whole one on disk.
    AtomicFile file;
    if (!file.createUnique(m_runPath, ".last-run-") || !file.write(header.data(), header.size()) ||
        file.commit() != AtomicFile::Commit::Done) {
        fail(std::strerror(errno));
        return;
    }
    why = m_access->openForAppend(m_runPath);
    if (!why.empty()) fail(why);
}

void ReportFile::append(const std::string& lines) {
    if (!m_access->isOpen()) return;
    const std::string why = m_access->append(lines);
    if (!why.empty()) fail(why);
}

void ReportFile::fileEnded(std::size_t index, const FileResult& result) {
    if (index >= m_request.files.size()) return;
    const std::string& wav = m_request.files[index];
    m_written[index] = true;
    append(reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n");
}

void ReportFile::runEnded(const RunSummary& summary) {
    std::string lines;
    for (std::size_t i = 0; i < m_request.files.size(); ++i) {
        if (m_written[i]) continue;
        const FileResult result = i < summary.results.size() ? summary.results[i] : FileResult{};
        const std::string& wav = m_request.files[i];
        lines += reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n";
        m_written[i] = true;
    }
    // Only a run that powers off leaves its summary for the next start: the
    // user sees any other one end (its box, its error, or the Stop they pressed).
    if (!summary.shutdownRequested) lines += reportShownLine(m_access->localTime()) + "\n";
    if (!lines.empty()) append(lines);
    m_access->close();
}

std::string ReportFile::note() const {
    if (!m_problem.empty()) return m_problem;
    return "The full report is in " + path() + ".";
}

std::optional<ReportedRun> ReportFile::lastRun() {
    return parseReport(m_access->readWhole(path()));
}

void ReportFile::markShown() { appendLater(reportShownLine(m_access->localTime()) + "\n"); }

void ReportFile::powerOffFailed(const std::string& reason) {
    appendLater(reportPowerOffFailedLine(reason) + "\n");
}

void ReportFile::appendLater(const std::string& line) {
    if (m_access->isOpen()) {
        append(line);
        return;
    }
    const std::string file = path();
    if (!m_access->openForAppend(file).empty()) return;  // no report, nothing to mark
    const std::string why = m_access->append(line);
    if (!why.empty()) {
        std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", file.c_str(),
                     why.c_str());
    }
    m_access->close();
}

}  // namespace carrowick
