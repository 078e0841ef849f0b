// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "encoding/batchrun.h"

namespace carrowick {

// One encoding run, from its first file to its last, driven by events: it is
// started, each encoder's end arrives from the platform, the user may stop it.
// It never waits. For every file of the request in list order it writes the
// line into the batch file of a free slot in the run folder (the chosen encoder
// folder, or Carrowick's state folder) and starts the encoder, with up to
// `jobs` running at once. A file that fails does not stop the run. After Stop
// the running files are Stopped and the rest NotRun. A batch file that cannot
// be written fails its file, starts no later one, lets the running ones end,
// and ends the run with runError set.
//
// An encoder that shows no sign of life for kStallLimit (no progress line, no
// processor time used, its output not growing) is ended as Stop ends one, and
// its file fails with the reason kStallReason; the run goes on. Whoever
// drives the session calls watchStalls() now and then (every second or so).
//
// The session makes no power-off itself: its summary says whether the run asks
// for one (Power down as it is at the end, not stopped, no error), and whoever
// drives it decides when (the window after its countdown, runEncodeBatch at once).
class BatchSession final : public EncoderEndListener {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds kStallLimit{120};
    static constexpr const char* kStallReason = "no progress for 2 minutes";
    // How long an encoder says nothing before the window tells that the run
    // waits for it, in place of an estimate that would grow or freeze.
    static constexpr std::chrono::seconds kQuietShown{15};

    // Both are borrowed and must outlive the session; the settings are stored
    // already (storeRunSettings), and `stored` says where the encoder is looked for.
    BatchSession(BatchRequest request, StoredRunSettings stored, BatchPlatform& platform,
                 RunObserver& observer);
    // A session that has not ended stops its encoders and hears no more of them.
    ~BatchSession() override;
    BatchSession(const BatchSession&) = delete;
    BatchSession& operator=(const BatchSession&) = delete;

    // Tells the observer the run has started and starts the first files. A run
    // with nothing to start (no files, or none that could start) ends here.
    void start();
    // The user's Stop: no file starts any more and the running ones are ended;
    // the run ends when the last of them has. Nothing when it has ended.
    void stop();
    // The system ends the run (a signal, the machine going down, the end of
    // the session), saying what in `why`: the encoders are ended and the run
    // ends at once, its running files Stopped and the rest NotRun, with
    // summary().endedBy set, so that the rest is offered again. Nothing when
    // it has ended.
    void endBySystem(const std::string& why);
    // Looks at each running encoder's signs of life, and ends one that has
    // shown none for kStallLimit.
    void watchStalls();
    // A running file whose encoder has shown no sign of life for kQuietShown,
    // the one quiet longest; nothing when every one is heard from.
    std::optional<std::size_t> quietFile() const;
    // The clock the watch reads: tests give one of their own.
    void setClock(std::function<Clock::time_point()> now) { m_now = std::move(now); }
    // The Powerdown box changed during the run: its state at the end counts.
    void setPowerdown(bool powerdown) { m_powerdown = powerdown; }

    bool finished() const { return m_finished; }
    bool stopped() const { return m_stopped; }
    const BatchRequest& request() const { return m_request; }
    // Complete once finished(); meanwhile the results so far.
    const RunSummary& summary() const { return m_summary; }

    void encoderEnded(RunId id, const FileResult& result) override;
    void encoderProgress(RunId id, double fraction) override;

private:
    struct Running {
        RunId id;
        std::size_t index;
        std::size_t slot;
        Clock::time_point lastSign;  // its start, or its last sign of life
        std::optional<EncoderActivity> activity;
        bool stalled = false;  // ended by the watch
    };

    void fill();
    void startNext();
    // The MP3 file `index` is to write, its folders made; or the file's end
    // when it is not to run (skipped, or its folders cannot be made).
    std::optional<FileResult> chooseMp3(std::size_t index);
    void end(std::size_t index, FileResult result);
    void finish();
    // Asks the platform once to end what runs.
    void endRunning();
    // Ends the run now, its running files Stopped: the system is ending it.
    void abandon();

    const BatchRequest m_request;
    const std::string m_encoderFolder;
    BatchPlatform& m_platform;
    RunObserver& m_observer;
    std::vector<bool> m_slotBusy;
    // Each slot's batch file, made at its first file and rewritten for the next.
    std::vector<std::unique_ptr<RewrittenFile>> m_batchFiles;
    std::vector<Running> m_running;
    std::size_t m_next = 0;
    bool m_started = false;
    bool m_stopped = false;
    bool m_endAsked = false;
    bool m_finished = false;
    bool m_filling = false;
    bool m_powerdown = false;
    RunSummary m_summary;
    std::function<Clock::time_point()> m_now = [] { return Clock::now(); };
    // The MP3 each file was given, once its turn came.
    std::vector<std::string> m_mp3s;
    // Every MP3 given in this run: a file listed twice keeps both too.
    std::set<std::string> m_given;
};

}  // namespace carrowick
