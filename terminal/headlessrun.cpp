// SPDX-License-Identifier: GPL-3.0-or-later
#include "terminal/headlessrun.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "base/error.h"
#include "base/oneline.h"
#include "base/paths.h"
#include "base/wavlength.h"
#include "encoding/batchrun.h"
#include "encoding/batchsession.h"
#include "encoding/runchecks.h"
#include "encoding/runprogress.h"
#include "encoding/runreport.h"
#include "encoding/sleepinhibitor.h"
#include "filelist/filelist.h"
#include "filelist/folderfiles.h"
#include "settings/settingsrules.h"
#include "settings/settingsstore.h"

namespace carrowick {

namespace {

// A folder given on the command line, with the separator the save folder and
// the encoder folder are kept with at its end.
std::string asFolder(std::string folder) {
    if (!folder.empty() && folder.back() != kPathSeparator) folder += kPathSeparator;
    return folder;
}

std::string filesText(std::size_t n) { return std::to_string(n) + (n == 1 ? " file" : " files"); }

// The line of a file's outcome: "encoded /in/a.wav", "failed /in/b.wav: <why>".
std::string outcomeLine(const std::string& wav, const FileResult& result) {
    std::string line = std::string(outcomeWord(result.outcome)) + " " + oneLine(wav);
    if (result.outcome == FileOutcome::Failed) line += ": " + oneLine(readableReason(result, wav));
    for (const std::string& note : result.notes) line += "; note: " + oneLine(note);
    return line;
}

// The WAV files among the names given, and each name left out with why.
// A WAV file found below a folder given keeps that folder as its root, whose
// tree it keeps below the save folder; one given on its own has none.
struct NamesLooked {
    std::vector<std::string> wav;    // the WAV files, in the order found
    std::vector<std::string> roots;  // one per WAV file
    std::vector<std::pair<std::string, std::string>> leftOut;
};

// The files of a run, each with the folder it came in through.
struct RunFiles {
    std::vector<std::string> wav;
    std::vector<std::string> roots;
};

// Each name as the window's list takes it: a WAV file as it is, a folder
// walked for the WAV files below it, anything else left out with why.
NamesLooked lookAt(const FileLooks& looks, const std::vector<std::string>& names) {
    NamesLooked looked;
    const std::atomic<bool> never{false};
    for (const std::string& name : names) {
        switch (looks.pathKind(name)) {
            case PathKind::Missing:
                looked.leftOut.emplace_back(name, "no such file");
                break;
            case PathKind::Folder: {
                const FolderFiles files = wavFilesBelow(looks, name, never);
                if (!files.unreadable.empty()) {
                    looked.leftOut.emplace_back(name, "cannot be read: " + files.unreadable);
                    break;
                }
                looked.wav.insert(looked.wav.end(), files.wav.begin(), files.wav.end());
                looked.roots.resize(looked.wav.size(), name);
                for (const auto& below : files.unreadableBelow)
                    looked.leftOut.emplace_back(below.folder, "cannot be read: " + below.reason);
                if (files.wav.empty() && files.unreadableBelow.empty())
                    looked.leftOut.emplace_back(name, "holds no WAV files");
                break;
            }
            case PathKind::Other:
                if (FileList::isWavPath(name)) {
                    looked.wav.push_back(name);
                    looked.roots.emplace_back();
                } else
                    looked.leftOut.emplace_back(name, "not a name ending in \".wav\"");
                break;
        }
    }
    return looked;
}

}  // namespace

struct HeadlessRun::Impl final : RunObserver {
    enum class Phase { Before, Running, Waiting, Countdown, Over };

    Impl(HeadlessServices services, EncodeArgs args)
        : s(std::move(services)), a(std::move(args)), observers({this, &s.report}) {}

    HeadlessServices s;
    EncodeArgs a;
    RunObservers observers;
    BatchRequest request;
    std::unique_ptr<AwakeHold> awake;
    std::unique_ptr<BatchSession> session;
    std::optional<RunProgress> progress;
    std::vector<std::size_t> running;
    std::size_t done = 0;
    Phase phase = Phase::Before;
    bool cutShort = false;
    bool lineShown = false;  // a progress line stands on the terminal
    int secondsLeft = 0;
    int status = kAllEncoded;
    RunSummary summary;

    // Calls `then` from the loop after `ms` milliseconds, unless this run is
    // gone by then: a timer may outlive it in a loop that goes on.
    void later(int ms, std::function<void()> then) {
        s.after(ms, [alive = std::weak_ptr<bool>(m_alive), then = std::move(then)] {
            if (alive.lock()) then();
        });
    }
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    void say(const std::string& line) {
        clearLine();
        std::fprintf(s.out, "%s\n", line.c_str());
        std::fflush(s.out);
    }
    void complain(const std::string& line) {
        clearLine();
        std::fprintf(s.err, "carrowick: %s\n", line.c_str());
        std::fflush(s.err);
    }
    void clearLine() {
        if (!lineShown) return;
        std::fputs("\r\033[K", s.out);
        lineShown = false;
    }
    // The one line redrawn in place, cut to the terminal's width.
    void drawLine(std::string line) {
        if (!s.terminal.redraws() || a.quiet) return;
        const std::size_t width = std::max<std::size_t>(s.terminal.width(), 20) - 1;
        if (line.size() > width) line = line.substr(0, width - 3) + "...";
        std::fprintf(s.out, "\r\033[K%s", line.c_str());
        std::fflush(s.out);
        lineShown = true;
    }

    std::optional<RunFiles> filesToEncode();
    std::optional<RunFiles> filesToResume();
    int start();
    void showProgress();
    void tick();
    void afterRun();
    void untilPowerOff();
    void countdown();
    void powerOff();
    void finish();
    void ended(const std::string& what);

    void fileStarted(std::size_t index, const std::string& /*wavPath*/) override {
        running.push_back(index);
        progress->fileStarted(index, RunProgress::Clock::now());
        showProgress();
    }
    void fileProgress(std::size_t index, double fraction) override {
        progress->fileProgress(index, fraction);
    }
    void fileEnded(std::size_t index, const FileResult& result) override {
        running.erase(std::remove(running.begin(), running.end(), index), running.end());
        progress->fileEnded(index, RunProgress::Clock::now());
        ++done;
        const std::string& wav = request.files[index];
        const bool tell =
            result.outcome == FileOutcome::Failed ||
            (!a.quiet && !s.terminal.redraws() && result.outcome != FileOutcome::NotRun);
        if (tell)
            say("[" + std::to_string(done) + "/" + std::to_string(request.files.size()) + "] " +
                outcomeLine(wav, result));
        showProgress();
    }
    void runEnded(const RunSummary& ended) override {
        summary = ended;
        // Left for the loop: the session is still inside its own call.
        later(0, [this] { afterRun(); });
    }
};

std::optional<RunFiles> HeadlessRun::Impl::filesToEncode() {
    std::vector<std::string> names = a.names;
    if (!a.filesFrom.empty()) {
        const Result<std::string> text = s.readNames(a.filesFrom);
        if (!text) {
            complain(text.error());
            return std::nullopt;
        }
        const std::vector<std::string> more = namesFromText(*text, a.nulSeparated, s.currentDir);
        names.insert(names.end(), more.begin(), more.end());
    }
    const NamesLooked looked = lookAt(s.looks, names);
    for (const auto& [name, why] : looked.leftOut)
        complain(oneLine(name) + ": " + why + ", left out");
    // The list's own rules: each file once, sorted as the window sorts it,
    // with the folder it came in through.
    FileList list;
    list.sortByCaption();
    for (std::size_t i = 0; i < looked.wav.size();) {
        std::size_t end = i;
        while (end < looked.wav.size() && looked.roots[end] == looked.roots[i]) ++end;
        const std::vector<std::string> batch(looked.wav.begin() + static_cast<std::ptrdiff_t>(i),
                                             looked.wav.begin() + static_cast<std::ptrdiff_t>(end));
        if (looked.roots[i].empty())
            list.addSelection(batch);
        else
            list.addFolderFiles(batch, looked.roots[i]);
        i = end;
    }
    RunFiles files;
    std::vector<std::size_t> rows(list.count());
    for (std::size_t i = 0; i < rows.size(); ++i) rows[i] = i;
    for (const std::size_t i : partOf(rows, a.part, a.parts)) {
        files.wav.push_back(list.caption(i));
        files.roots.push_back(list.root(i));
    }
    if (files.wav.empty()) {
        complain(a.parts > 1 && !list.empty() ? "part " + std::to_string(a.part) + "/" +
                                                    std::to_string(a.parts) + " holds no files"
                                              : std::string("no WAV files to encode"));
        return std::nullopt;
    }
    return files;
}

std::optional<RunFiles> HeadlessRun::Impl::filesToResume() {
    const std::optional<ReportedRun> last = s.report.lastRun();
    const std::optional<CutShortRun> cut = last ? cutShortRun(*last) : std::nullopt;
    if (!cut) {
        say("Nothing to resume: the last run was not cut short.");
        return RunFiles();
    }
    // The files still there, each with the folder it came in through, so
    // that it keeps its tree as in the run it belonged to.
    RunFiles files;
    for (std::size_t i = 0; i < cut->rest.size(); ++i) {
        if (!s.looks.isRegularFile(cut->rest[i])) continue;
        files.wav.push_back(cut->rest[i]);
        files.roots.push_back(i < cut->roots.size() ? cut->roots[i] : std::string());
    }
    if (files.wav.empty()) {
        say("Nothing to resume: none of the " + filesText(cut->rest.size()) +
            " the last run did not encode is there any more.");
        return RunFiles();
    }
    say("Resuming the last run, cut short after " + std::to_string(cut->ended) + " of " +
        filesText(cut->total) + ": " + filesText(files.wav.size()) + " to encode.");
    return files;
}

int HeadlessRun::Impl::start() {
    const bool resume = a.action == EncodeArgs::Action::Resume;
    std::optional<RunFiles> files = resume ? filesToResume() : filesToEncode();
    if (!files) return kNothingRan;
    if (files->wav.empty()) return kAllEncoded;

    std::string encoderFolder;
    try {
        const std::unique_ptr<SettingsStore> store = s.openStore();
        const StartSettings stored = readStartSettings(*store, s.processors);
        if (!stored.notice.empty()) complain(stored.notice);
        encoderFolder = chosenEncoderFolder(*store);
        request.saveFolder = stored.savepath.value_or(s.startFolder());
        request.options.bitrate = stored.bitrate;
        // The window's mode, so that a run without it encodes as the window would.
        request.options.mode = modeFromValue(stored.mode);
        request.options.quality = qualityFromValue(stored.quality);
        request.jobs = stored.jobs;
        request.existing = existingMp3FromText(stored.whenMp3There);
        request.keepFolders = stored.keepFolders;
    } catch (const std::exception& e) {
        complain(std::string("the settings cannot be read: ") + e.what());
        return kNothingRan;
    }
    if (a.encoderFolder) encoderFolder = asFolder(*a.encoderFolder);
    if (a.saveFolder) request.saveFolder = asFolder(*a.saveFolder);
    if (a.bitrate) request.options.bitrate = *a.bitrate;
    if (a.jobs) request.jobs = *a.jobs;
    if (a.mode) request.options.mode = modeFromValue(*a.mode);
    // A bitrate asked for is used: with a variable bitrate stored and no mode
    // given, it is the constant one (an average bitrate stored averages it).
    if (a.bitrate && !a.mode && request.options.mode == BitrateMode::Variable)
        request.options.mode = BitrateMode::Constant;
    if (a.quality) request.options.quality = *a.quality;
    if (a.existing) request.existing = existingMp3FromText(*a.existing);
    if (a.flat) request.keepFolders = false;
    EncoderOptions& o = request.options;
    o.copyright = a.copyright;
    o.high = a.high;
    o.original = a.original;
    o.downmix = a.downmix;
    o.crc = a.crc;
    o.musician = a.musician;
    o.at = a.at;
    o.normal = a.normal;
    o.ccitt = a.ccitt;
    request.powerdown = a.powerOff;
    request.files = std::move(files->wav);
    request.roots = std::move(files->roots);

    // The window's checks, with its words: nothing is run or written when
    // the run cannot succeed for any file.
    if (const Result<> may = checkRun(request, encoderFolder, s.probe); !may) {
        complain(oneLine(may.error()));
        return kNothingRan;
    }
    if (resume) s.report.markAnswered(true);

    awake = std::make_unique<AwakeHold>(s.awake,
                                        "Encoding " + filesText(request.files.size()) + " to MP3",
                                        [this](const Result<>& held) {
                                            if (!held) s.report.notKeptAwake(held.error());
                                        });
    request.notKeptAwake = awake->knownAtOnce();
    // The command line's settings are this run's own: the store is left as
    // the window left it.
    session = std::make_unique<BatchSession>(request, StoredRunSettings(encoderFolder, true),
                                             s.batch, observers);
    progress.emplace(std::vector<std::optional<double>>(request.files.size()),
                     RunProgress::Clock::now());
    phase = Phase::Running;
    if (!a.quiet)
        say("Encoding " + filesText(request.files.size()) + " into " + oneLine(request.saveFolder) +
            (request.jobs > 1 ? ", " + std::to_string(request.jobs) + " at once" : "") + ".");
    session->start();
    if (phase == Phase::Running) {
        // The lengths the progress is measured in, once the first files run.
        later(0, [this] {
            if (phase != Phase::Running) return;
            std::vector<std::optional<double>> seconds;
            for (const std::string& file : request.files) seconds.push_back(wavSeconds(file));
            progress->setLengths(seconds);
            showProgress();
        });
        later(1000, [this] { tick(); });
    }
    s.runLoop();
    return status;
}

void HeadlessRun::Impl::tick() {
    if (phase != Phase::Running) return;
    // An encoder that shows no sign of life is ended from here, its file
    // failed, and the run goes on.
    session->watchStalls();
    if (phase != Phase::Running) return;
    showProgress();
    later(1000, [this] { tick(); });
}

void HeadlessRun::Impl::showProgress() {
    if (phase != Phase::Running || !s.terminal.redraws() || a.quiet) return;
    const auto now = RunProgress::Clock::now();
    const int percent = percentOf(progress->fraction(now));
    std::string line = std::to_string(done) + "/" + std::to_string(request.files.size()) +
                       " done, " + std::to_string(percent) + "%";
    // An encoder that has said nothing for a while: no estimate that would
    // grow or freeze, but which file the run waits for.
    if (const auto quiet = session->quietFile())
        line += ", waiting for " + oneLine(namePart(request.files[*quiet]));
    else if (const auto left = progress->secondsLeft(now); left && percent < 100)
        line += ", " + timeLeftText(*left);
    if (!running.empty()) {
        line += ": ";
        for (std::size_t i = 0; i < running.size(); ++i)
            line += (i ? ", " : "") + oneLine(namePart(request.files[running[i]]));
    }
    drawLine(line);
}

void HeadlessRun::Impl::afterRun() {
    clearLine();
    if (cutShort) {
        status = kCutShort;
    } else if (!summary.runError.empty() ||
               summary.encoded() + summary.count(FileOutcome::Skipped) < summary.results.size()) {
        status = kSomeFailed;
    }
    if (summary.shutdownRequested && summary.runError.empty() && !cutShort) {
        untilPowerOff();
        return;
    }
    finish();
}

// While a run of another copy of the program is going, the power-off waits
// for it (the report says so); then the countdown. A run started elsewhere
// during the countdown is waited for in turn.
void HeadlessRun::Impl::untilPowerOff() {
    if (s.report.otherRunGoing()) {
        if (phase != Phase::Waiting) {
            phase = Phase::Waiting;
            s.report.powerOffWaiting();
            say(summaryLine(summary));
            say("Waiting for another Carrowick run to end before powering off. Ctrl+C keeps the "
                "computer on.");
            s.terminal.watchKeys([this] { ended("a key"); });
        }
        later(1000, [this] {
            if (phase == Phase::Waiting) untilPowerOff();
        });
        return;
    }
    if (phase == Phase::Waiting) s.report.powerOffWaited(false);
    if (phase != Phase::Waiting) say(summaryLine(summary));
    phase = Phase::Countdown;
    secondsLeft = kTerminalPowerOffSeconds;
    s.terminal.watchKeys([this] { ended("a key"); });
    if (!s.terminal.redraws())
        say("Powering off in " + std::to_string(secondsLeft) +
            " seconds; Ctrl+C keeps the computer on.");
    countdown();
}

void HeadlessRun::Impl::countdown() {
    if (phase != Phase::Countdown) return;
    if (secondsLeft <= 0) {
        if (s.report.otherRunGoing()) {
            untilPowerOff();
            return;
        }
        powerOff();
        return;
    }
    drawLine("Powering off in " + std::to_string(secondsLeft) +
             (secondsLeft == 1 ? " second" : " seconds") +
             "; press any key or Ctrl+C to keep the computer on.");
    later(1000, [this] {
        if (phase != Phase::Countdown) return;
        --secondsLeft;
        countdown();
    });
}

void HeadlessRun::Impl::powerOff() {
    s.terminal.unwatchKeys();
    clearLine();
    phase = Phase::Over;
    awake.reset();
    summary.powerOffFailure = s.batch.requestShutdown().error();
    if (summary.powerOffFailure.empty()) {
        // The summary waits for the next start, as after the window's night.
        say("Powering off.");
        s.quitLoop();
        return;
    }
    s.report.powerOffFailed(summary.powerOffFailure);
    complain("the computer could not be powered off, it stays on: " +
             oneLine(summary.powerOffFailure));
    finish();
}

void HeadlessRun::Impl::finish() {
    s.terminal.unwatchKeys();
    clearLine();
    phase = Phase::Over;
    awake.reset();
    if (!summary.runError.empty()) complain(oneLine(summary.runError));
    if (cutShort) {
        say("Cut short after " + std::to_string(summary.encoded()) + " of " +
            filesText(summary.results.size()) +
            " were encoded; carrowick --encode --resume encodes the rest. " + s.report.note());
    } else {
        say(summaryText(summary, request.files, s.report.note(), summary.results.size()));
    }
    // Told now: the window's next start does not tell it again; a run cut
    // short stays offered.
    if (!cutShort) s.report.markShown();
    s.quitLoop();
}

HeadlessRun::HeadlessRun(HeadlessServices services, EncodeArgs args)
    : m(std::make_unique<Impl>(std::move(services), std::move(args))) {}

HeadlessRun::~HeadlessRun() {
    if (m->session) m->s.batch.setEndListener(nullptr);
}

int HeadlessRun::run() { return m->start(); }

void HeadlessRun::Impl::ended(const std::string& what) {
    switch (phase) {
        case Phase::Running:
            if (cutShort) return;
            cutShort = true;
            say("Ended by " + what +
                ": the files being encoded are stopped, the rest is kept for "
                "--resume.");
            session->endBySystem(what);
            return;
        case Phase::Waiting:
            s.report.powerOffWaited(true);
            [[fallthrough]];
        case Phase::Countdown:
            clearLine();
            say("The power-off was cancelled; the computer stays on.");
            summary.shutdownRequested = false;
            finish();
            return;
        case Phase::Before:
        case Phase::Over:
            return;
    }
}

void HeadlessRun::ended(const std::string& what) { m->ended(what); }

int mergeReports(const std::vector<std::string>& paths,
                 const std::function<Result<std::string>(const std::string&)>& read, std::FILE* out,
                 std::FILE* err) {
    std::size_t encoded = 0, skipped = 0, failed = 0, other = 0, queued = 0;
    std::vector<std::string> lines;
    for (const std::string& path : paths) {
        const Result<std::string> text = read(path);
        if (!text) {
            std::fprintf(err, "carrowick: %s\n", text.error().c_str());
            return kNothingRan;
        }
        const std::optional<ReportedRun> run = parseReport(*text);
        if (!run) {
            std::fprintf(err, "carrowick: %s: not a Carrowick run report\n", oneLine(path).c_str());
            return kNothingRan;
        }
        std::fprintf(out, "report\t%s\tstarted %s\t%zu files\t%s\n", oneLine(path).c_str(),
                     run->startTime.c_str(), run->fileCount, run->ended ? "ended" : "cut short");
        queued += std::max(run->fileCount, run->files.size());
        for (std::size_t i = 0; i < run->files.size(); ++i) {
            const FileResult& result = run->summary.results[i];
            if (result.outcome == FileOutcome::Encoded)
                ++encoded;
            else if (result.outcome == FileOutcome::Skipped)
                ++skipped;
            else if (result.outcome == FileOutcome::Failed)
                ++failed;
            else
                ++other;
            lines.push_back(outcomeLine(run->files[i], result));
        }
    }
    std::sort(lines.begin(), lines.end(), [](const std::string& x, const std::string& y) {
        return x.substr(x.find(' ') + 1) < y.substr(y.find(' ') + 1);
    });
    for (const std::string& line : lines) std::fprintf(out, "%s\n", line.c_str());
    const std::size_t notReached = queued - std::min(queued, encoded + skipped + failed + other);
    std::fprintf(out, "%zu reports, %s: %zu encoded, %zu skipped, %zu failed, %zu not encoded\n",
                 paths.size(), filesText(queued).c_str(), encoded, skipped, failed,
                 other + notReached);
    return encoded + skipped == queued ? kAllEncoded : kSomeFailed;
}

}  // namespace carrowick
