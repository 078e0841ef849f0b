// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/batchsession.h"

#include <algorithm>
#include <utility>

#include "base/error.h"
#include "base/paths.h"

namespace carrowick {

// Runs a batch as a chain of events. start() calls fill(), which hands files to free slots through
// startNext(); each encoderEnded() frees its slot and calls fill() again, until nothing runs and
// finish() reports the summary. stop(), endBySystem() and a failed batch file only raise flags or
// texts that fill() reads, so one place decides whether another file starts. m_running, m_slotBusy
// and m_next carry the state between events, and every file's outcome passes through end().
BatchSession::BatchSession(BatchRequest request, StoredRunSettings stored, BatchPlatform& platform,
                           RunObserver& observer)
    : m_request(std::move(request)),
      m_encoderFolder(std::move(stored.encoderFolder)),
      m_platform(platform),
      m_observer(observer),
      m_slotBusy(std::max<std::size_t>(1, m_request.jobs), false),
      m_batchFiles(m_slotBusy.size()),
      m_powerdown(m_request.powerdown) {
    // One entry per file from the outset, so end() can store by index in whatever order encoders
    // finish, and files whose turn never comes keep the default entry.
    m_summary.results.resize(m_request.files.size());
    m_mp3s.resize(m_request.files.size());
    m_summary.settingsNotSaved = !stored.saved;
    m_summary.mode = modeWords(m_request.options);
}

BatchSession::~BatchSession() {
    if (!m_started || m_finished) return;
    // Nothing may outlive the run unwatched: what still runs is ended, and
    // its end is no longer ours to hear.
    m_platform.setEndListener(nullptr);
    if (!m_running.empty()) m_platform.stopAll();
}

void BatchSession::start() {
    if (m_started) return;
    m_started = true;
    m_platform.setEndListener(this);
    m_observer.runStarted(m_request, m_encoderFolder);
    // If the observer stopped the run from within runStarted(), the run has already finished and
    // fill() returns at its first check.
    fill();
}

void BatchSession::stop() {
    if (!m_started || m_finished) return;
    m_stopped = true;
    // Inside a start the filling loop sees the flag and ends what it started.
    if (m_filling) return;
    // With nothing running no encoder end will arrive to finish the run, so it must finish here.
    if (m_running.empty()) {
        finish();
    } else {
        endRunning();
    }
}

void BatchSession::endBySystem(const std::string& why) {
    if (!m_started || m_finished) return;
    // fill() tells a system end from a plain Stop by this text not being empty, so it is set
    // before the check for a start in progress.
    m_summary.endedBy = why;
    m_stopped = true;
    // Inside a start the filling loop sees the flag.
    if (m_filling) return;
    abandon();
}

void BatchSession::abandon() {
    // The machine may be going down: the run's lines are written now, not
    // once the encoders have answered their end.
    endRunning();
    m_platform.setEndListener(nullptr);
    m_observer.runEndingBySystem(m_summary.endedBy);
    std::vector<Running> running;
    // Emptied before the observer is told, so these files no longer count as running while their
    // ends are reported.
    running.swap(m_running);
    for (const Running& r : running) {
        m_slotBusy[r.slot] = false;
        end(r.index, FileResult{FileOutcome::Stopped});
    }
    finish();
}

void BatchSession::watchStalls() {
    if (!m_started || m_finished) return;
    const Clock::time_point now = m_now();
    // Gathered first and stopped after the loop, so no encoder is ended while m_running is being
    // walked.
    std::vector<RunId> overdue;
    for (Running& r : m_running) {
        if (r.stalled) continue;
        const std::optional<EncoderActivity> activity = m_platform.activity(r.id);
        // Say the first look, 1 s after the start, reads 50 ms of processor time: it is only
        // stored. A look at 2 s reading 60 ms moves lastSign to 2 s; if nothing changes after
        // that, the encoder is overdue from 122 s on.
        if (activity && activity != r.activity) {
            // The first look is where its signs are counted from, not one.
            if (r.activity) r.lastSign = now;
            r.activity = activity;
        }
        if (now - r.lastSign >= kStallLimit) {
            r.stalled = true;
            overdue.push_back(r.id);
        }
    }
    // Its end comes from the platform, later, as any Stop's does.
    for (const RunId id : overdue) m_platform.stopOne(id);
}

std::optional<std::size_t> BatchSession::quietFile() const {
    if (m_finished) return std::nullopt;
    const Clock::time_point now = m_now();
    const Running* quietest = nullptr;
    for (const Running& r : m_running) {
        if (now - r.lastSign < kQuietShown) continue;
        // With signs last seen 20 s and 40 s ago, the second is returned; on a tie the one started
        // earlier stays.
        if (!quietest || r.lastSign < quietest->lastSign) quietest = &r;
    }
    if (!quietest) return std::nullopt;
    return quietest->index;
}

void BatchSession::endRunning() {
    if (m_endAsked) return;
    m_endAsked = true;
    m_platform.stopAll();
}

void BatchSession::encoderEnded(RunId id, const FileResult& result) {
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [id](const Running& r) { return r.id == id; });
    if (it == m_running.end()) return;  // not one of ours: nothing to record
    const Running done = *it;
    m_running.erase(it);
    m_slotBusy[done.slot] = false;
    // The watch's own stopOne() comes back as Stopped, so this must precede the test below, which
    // would otherwise stop the whole run for one stalled file. Once the run is stopped, the
    // platform's result stands.
    if (done.stalled && !m_stopped) {
        end(done.index, FileResult{FileOutcome::Failed, kStallReason});
        fill();
        return;
    }
    // An encoder ended from outside the run counts as a Stop.
    if (result.outcome == FileOutcome::Stopped) m_stopped = true;
    end(done.index, result);
    fill();
}

void BatchSession::encoderProgress(RunId id, double fraction) {
    if (m_finished) return;
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [id](const Running& r) { return r.id == id; });
    if (it == m_running.end()) return;
    it->lastSign = m_now();
    m_observer.fileProgress(it->index, std::clamp(fraction, 0.0, 1.0));
}

void BatchSession::fill() {
    if (m_finished) return;
    m_filling = true;
    // With three files and two jobs, files 0 and 1 start and the loop ends; file 2 waits for an
    // encoderEnded(). A file that is skipped or cannot start never enters m_running, so the loop
    // goes straight on to the next.
    while (!m_stopped && m_summary.runError.empty() && m_running.size() < m_slotBusy.size() &&
           m_next < m_request.files.size()) {
        startNext();
    }
    m_filling = false;
    // Tested first because a system end finishes the run even while encoders are still running.
    // After a batch file error with encoders running no branch applies, and their ends bring the
    // run back here.
    if (!m_summary.endedBy.empty()) {
        abandon();
    } else if (m_running.empty()) {
        finish();
    } else if (m_stopped) {
        // Whatever runs when Stop came is ended too.
        endRunning();
    }
}

void BatchSession::startNext() {
    // A free slot is certain: fill() calls this only while fewer encoders run than there are
    // slots, and each holds one.
    const std::size_t slot = static_cast<std::size_t>(
        std::find(m_slotBusy.begin(), m_slotBusy.end(), false) - m_slotBusy.begin());
    const std::size_t index = m_next++;
    const std::string& wavPath = m_request.files[index];
    m_observer.fileStarted(index, wavPath);
    if (std::optional<FileResult> notRun = chooseMp3(index)) {
        end(index, std::move(*notRun));
        return;
    }
    const EncoderCommand command = buildCommandTo(wavPath, m_request.options, m_mp3s[index]);
    const std::string batchFile = batchFileForSlot(slot);
    // The chosen encoder folder, or Carrowick's own state folder; never
    // whatever folder the program happens to be in.
    const Result<std::string> runFolder = m_platform.enterRunFolder(m_encoderFolder);
    Result<> written = runFolder ? Result<>() : Result<>(runFolder.failure());
    if (runFolder) {
        const std::string path = joinPath(*runFolder, batchFile);
        std::unique_ptr<RewrittenFile>& file = m_batchFiles[slot];
        // The slot's file is kept while its path is unchanged; another run folder needs a new one.
        if (!file || file->path() != path) file = std::make_unique<RewrittenFile>(path);
        written = writeBatchFile(*file, {command.line});
    }
    if (!written) {
        // Setting runError stops fill() from starting more; an encoder that fails to start, below,
        // fails only its own file.
        m_summary.runError = written.error();
        end(index, FileResult{FileOutcome::Failed, written.error()});
        return;
    }
    BatchPlatform::Started started = m_platform.start(command, batchFile);
    if (!started.id) {
        started.failure.outcome = FileOutcome::Failed;
        end(index, started.failure);
        return;
    }
    m_running.push_back({*started.id, index, slot, m_now(), std::nullopt, false});
    m_slotBusy[slot] = true;
}

std::optional<FileResult> BatchSession::chooseMp3(std::size_t index) {
    // Enough for any folder a person fills; past it something is amiss.
    constexpr unsigned kMostNumbered = 9999;
    const std::string tree = treeFor(m_request, index);
    std::string& mp3 = m_mp3s[index];
    // Set before anything can fail, so end() can name the MP3 for skipped and failed files too.
    mp3 = outputPath(m_request.files[index], m_request.saveFolder + tree);
    if (!tree.empty()) {
        if (const Result<> made = m_platform.makeFolders(m_request.saveFolder, tree); !made)
            return FileResult{FileOutcome::Failed, made.error()};
    }
    const auto taken = [this](const std::string& path) {
        // An MP3 given to an encoder still running may not be on disk yet, so the names given in
        // this run count as well.
        return m_given.count(path) > 0 || m_platform.exists(path);
    };
    if (m_request.existing != ExistingMp3::Replace && taken(mp3)) {
        if (m_request.existing == ExistingMp3::Skip)
            return FileResult{FileOutcome::Skipped, kMp3AlreadyThere};
        std::string free;
        // If "song.mp3" and "song (2).mp3" are taken, n = 3 gives "song (3).mp3".
        for (unsigned n = 2; n <= kMostNumbered && free.empty(); ++n) {
            const std::string numbered = numberedMp3(mp3, n);
            if (!taken(numbered)) free = numbered;
        }
        if (free.empty()) {
            return FileResult{
                FileOutcome::Failed,
                "MP3s numbered up to (" + std::to_string(kMostNumbered) + ") are already there"};
        }
        mp3 = std::move(free);
    }
    m_given.insert(mp3);
    return std::nullopt;
}

void BatchSession::end(std::size_t index, FileResult result) {
    if (result.mp3.empty()) result.mp3 = m_mp3s[index];
    m_summary.results[index] = std::move(result);
    m_observer.fileEnded(index, m_summary.results[index]);
}

void BatchSession::finish() {
    m_finished = true;
    m_platform.setEndListener(nullptr);
    m_summary.stopped = m_stopped;
    // Failed or skipped files do not prevent the power-off; a Stop, including an encoder ended
    // from outside, or a batch file error does.
    m_summary.shutdownRequested = m_powerdown && !m_stopped && m_summary.runError.empty();
    m_observer.runEnded(m_summary);
}

}  // namespace carrowick
