// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>
#include <QTimer>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/desktop/launcherentry.h"
#include "app/run/runinputpolicy.h"
#include "encoding/batchrun.h"
#include "encoding/batchsession.h"
#include "encoding/runprogress.h"
#include "encoding/sleepinhibitor.h"
#include "encoding/summarywords.h"

class QAbstractButton;
class QPushButton;
class QWidget;

namespace carrowick {

class DesktopNotifier;
class ErrorPresenter;
class FileListModel;
class MessageBoxRunner;
class RunReport;

// A run as the window follows it, for as long as it lasts: the Stop caption
// with the progress (the files, the part of the run's audio done and the time
// left), the same percentage in the window's title and on the taskbar entry,
// each row's mark as its file ends, the user's Stop, and closing. The list cannot change meanwhile,
// so a file's index is its row. The run itself goes on in the event loop whatever the window does,
// also while the question before closing is open.
class WindowRun final : public QObject, public RunObserver {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(WindowRun)
public:
    static constexpr const char* kCloseQuestion = "Stop encoding and close Carrowick?";
    // The progress is drawn at most this often: a run of many short files
    // changes it hundreds of times a second, and each drawing costs the
    // window's thread more than the file itself.
    static constexpr std::chrono::milliseconds kRedrawEvery{250};

    // Takes the window's input for the run, all but the Powerdown box and its
    // caption, whose state at the end counts; `report` hears of it too. The
    // machine is kept awake through `inhibitor` (none: it is not) until the
    // run ends, or while the power-off waits when it asks for one; the run
    // does not wait for its answer, and `report` hears when nothing keeps the
    // machine awake, in the run's header when that is known at once. The
    // settings are stored already; start() starts it. It is a child of
    // `window` (as "run") while it lasts. `preview` is the list's menu kept
    // for the Stop of a preview that plays.
    WindowRun(QWidget& window, QPushButton& stopButton, FileListModel& list,
              MessageBoxRunner& messages, BatchPlatform& platform, RunReport& report,
              BatchRequest request, StoredRunSettings stored, SleepInhibitor* inhibitor,
              QAbstractButton& powerdown, QWidget& powerdownCaption, RunMenuKept preview = {});
    ~WindowRun() override;

    void start();
    // The list's row of each file of the request, for a run of some rows only
    // (the failed ones again): their marks alone are taken and given. Without
    // it, file n is row n and every mark goes. Before start().
    void setRows(std::vector<std::size_t> rows) { m_rows = std::move(rows); }
    // The Stop button and Esc: the running encoders end at once, no file starts after them.
    void stop();
    // The system ends the run (a signal, the machine going down, the session's
    // end; `why` says which): the run ends at once, its rest to be offered at
    // the next start, and the window closes, without asking.
    void terminate(const std::string& why);

    // Whether input that reached a handler from `source` may act: only Stop does.
    bool lets(const QObject* source) const { return m_policy.lets(source); }
    // The window is to close now that the run has ended.
    bool closeWanted() const { return m_closeWanted; }
    const RunSummary& summary() const { return m_session.summary(); }
    const std::vector<std::string>& files() const { return m_session.request().files; }
    const std::string& saveFolder() const { return m_session.request().saveFolder; }
    // The hold that keeps the machine awake, still held when the run asks for
    // the power-off (its countdown needs it), or nothing.
    std::unique_ptr<AwakeHold> takeAwake() { return std::move(m_awake); }
    // How far the run is, as the caption shows it: the part of its audio done
    // (0 to 1), and the seconds it still needs (nothing while unknown).
    double fraction() const;
    std::optional<double> secondsLeft() const;

    void fileStarted(std::size_t index, const std::string& wavPath) override;
    void fileProgress(std::size_t index, double fraction) override;
    void fileEnded(std::size_t index, const FileResult& result) override;
    void runEnded(const RunSummary& summary) override;

signals:
    // The run has ended and no question is open, once. Connect it queued: the
    // receiver may then delete this.
    void ended();
    // The file of list row `row` has started encoding: the list keeps it in
    // view. Told with the progress's drawing, for the row started last.
    void rowStarted(std::size_t row);

private:
    void askToClose();
    // Something the progress shows has changed: shown now, or at the next
    // redraw when the last was less than kRedrawEvery ago.
    void progressChanged();
    void showProgress();
    // ", 42%, about 12 min left" (without the time while it is not known).
    QString howFar(bool withTimeLeft) const;

    // The lengths of the run's files, read on a thread of their own: who is to
    // hear them, and whether nobody is any more.
    struct Lengths {
        std::mutex lock;
        WindowRun* owner = nullptr;
        std::atomic<bool> gone{false};
    };
    std::shared_ptr<Lengths> m_lengths;

    QWidget& m_window;
    QPushButton& m_button;
    FileListModel& m_list;
    MessageBoxRunner& m_messages;
    RunInputPolicy m_policy;
    RunObservers m_observers;
    std::unique_ptr<AwakeHold> m_awake;
    BatchSession m_session;
    std::optional<RunProgress> m_progress;
    QTimer m_tick;    // the estimate moves on while an encoder says nothing
    QTimer m_redraw;  // a change waits for it when the last redraw was moments ago
    RunProgress::Clock::time_point m_lastDrawn{};
    std::optional<std::size_t> m_rowToShow;  // the row started last, not yet scrolled to
    LauncherEntry m_launcher;
    QString m_title;  // the window's own title, given back at the end
    std::vector<std::size_t> m_running;
    std::vector<std::size_t> m_rows;
    std::size_t rowOf(std::size_t index) const {
        return index < m_rows.size() ? m_rows[index] : index;
    }
    std::size_t m_done = 0;
    // The question before closing is up: the run's end waits for its answer.
    bool m_questionOpen = false;
    bool m_closeWanted = false;
};

// The summary of a run as its box and the countdown before the power-off
// tell it: summaryText() with where the report is, and what went wrong with
// the report (it could not be written, did not reach the disk, was not
// locked) whatever the outcome.
std::string runEndText(const RunSummary& summary, const std::vector<std::string>& files,
                       const RunReport& report, std::size_t namesShown = kListedFailures);
// A refused power-off in a user's words, the system's own text below; empty
// when it was not refused.
std::string refusedPowerOffText(const std::string& systemSaid);

// Says how a run went once it has ended: the error that ended it, or the
// summary box (and a desktop notice when the window is not the active one),
// led by the refused power-off's reason when there is one; nothing for a run
// that powers off, which the next start sums up. `told` (may be empty) runs
// once the summary box has closed, or at once when there is none. With a
// `saveFolder`, the box has "Open the MP3 folder" beside OK, and "Open the
// report" when the report can be opened: each hands it to the desktop.
void tellHowItEnded(QWidget& window, MessageBoxRunner& messages, DesktopNotifier& notifier,
                    ErrorPresenter& errors, const RunReport& report, const RunSummary& summary,
                    const std::vector<std::string>& files, std::function<void()> told = {},
                    const std::string& saveFolder = {});

}  // namespace carrowick
