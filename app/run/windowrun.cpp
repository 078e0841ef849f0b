// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/windowrun.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <thread>
#include <utility>

#include "app/boxes/errorbox.h"
#include "app/boxes/messagebox.h"
#include "app/desktop/desktopnotifier.h"
#include "app/desktop/opener.h"
#include "app/list/filelistmodel.h"
#include "app/widgets/displaytext.h"
#include "base/error.h"
#include "base/paths.h"
#include "base/wavlength.h"
#include "encoding/runreport.h"

namespace carrowick {

namespace {

// A text for a button caption: an "&" shows as it is instead of marking a key.
QString asCaption(QString text) { return text.replace(QLatin1Char('&'), QStringLiteral("&&")); }

// The width a push button's style leaves for its caption.
int captionRoom(const QPushButton& button) {
    QStyleOptionButton option;
    option.initFrom(&button);
    const QSize around =
        button.style()->sizeFromContents(QStyle::CT_PushButton, &option, QSize(0, 0), &button);
    return button.width() - around.width();
}

// What the hold against sleep tells whoever lists it.
std::string holdReason(const BatchRequest& request) {
    const std::size_t n = request.files.size();
    return "Encoding " + std::to_string(n) + (n == 1 ? " WAV file" : " WAV files") + " to MP3";
}

BatchRequest notingAwake(BatchRequest request, const AwakeHold& awake) {
    request.notKeptAwake = awake.knownAtOnce();
    return request;
}

}  // namespace

WindowRun::WindowRun(QWidget& window, QPushButton& stopButton, FileListModel& list,
                     MessageBoxRunner& messages, BatchPlatform& platform, RunReport& report,
                     BatchRequest request, StoredRunSettings stored, SleepInhibitor* inhibitor,
                     QAbstractButton& powerdown, QWidget& powerdownCaption, RunMenuKept preview)
    : m_window(window),
      m_button(stopButton),
      m_list(list),
      m_messages(messages),
      m_policy(
          window, stopButton, [this] { askToClose(); }, {&powerdown, &powerdownCaption},
          std::move(preview)),
      m_observers({this, &report}),
      // An outcome that comes later goes into the report as a line of its own,
      // also after the run has ended: the report outlives the run.
      m_awake(std::make_unique<AwakeHold>(inhibitor, holdReason(request),
                                          [&report](const Result<>& held) {
                                              if (!held) report.notKeptAwake(held.error());
                                          })),
      m_session(notingAwake(std::move(request), *m_awake), std::move(stored), platform,
                m_observers) {
    connect(&powerdown, &QAbstractButton::toggled, this,
            [this](bool on) { m_session.setPowerdown(on); });
    setParent(&window);
    setObjectName(QStringLiteral("run"));
    m_tick.setInterval(1000);
    connect(&m_tick, &QTimer::timeout, this, [this] {
        // An encoder that shows no sign of life is ended from here.
        m_session.watchStalls();
        progressChanged();
    });
    m_redraw.setSingleShot(true);
    connect(&m_redraw, &QTimer::timeout, this, [this] { showProgress(); });
}

WindowRun::~WindowRun() {
    if (m_lengths) {
        const std::lock_guard<std::mutex> hold(m_lengths->lock);
        m_lengths->owner = nullptr;
        m_lengths->gone = true;
    }
    if (!m_title.isNull()) m_window.setWindowTitle(m_title);
}

void WindowRun::start() {
    if (m_rows.empty()) {
        m_list.clearMarks();
    } else {
        for (const std::size_t row : m_rows) m_list.clearMark(row);
    }
    m_progress.emplace(std::vector<std::optional<double>>(files().size()),
                       RunProgress::Clock::now());
    m_title = m_window.windowTitle();
    m_session.start();
    // Each file's length from its header, what the progress is measured in:
    // read off the window's thread (a WAV on a share that stopped answering
    // holds only that thread), and taken when they come.
    auto lengths = std::make_shared<Lengths>();
    lengths->owner = this;
    m_lengths = lengths;
    std::thread([lengths, files = files()] {
        std::vector<std::optional<double>> seconds;
        seconds.reserve(files.size());
        for (const std::string& file : files) {
            if (lengths->gone) return;
            seconds.push_back(wavSeconds(file));
        }
        const std::lock_guard<std::mutex> hold(lengths->lock);
        if (lengths->owner == nullptr) return;
        // Posted while the owner cannot go away; still queued when it does, it goes with it.
        QMetaObject::invokeMethod(
            lengths->owner,
            [owner = lengths->owner, seconds = std::move(seconds)] {
                owner->m_progress->setLengths(seconds);
                owner->progressChanged();
            },
            Qt::QueuedConnection);
    }).detach();
}

void WindowRun::stop() { m_session.stop(); }

void WindowRun::terminate(const std::string& why) {
    m_closeWanted = true;
    // Nobody may be there to answer: an open question counts as answered.
    m_messages.dismiss();
    m_session.endBySystem(why);
}

void WindowRun::askToClose() {
    // Asked already (the question is up), or going to close anyway.
    if (m_questionOpen || m_closeWanted) return;
    // The run has ended and the window is about to take its input back.
    if (m_session.finished()) {
        m_closeWanted = true;
        return;
    }
    // The run goes on while the question is open; it may even end meanwhile,
    // and is then told once the question is answered.
    m_questionOpen = true;
    m_messages.ask(&m_window, QString::fromLatin1(kCloseQuestion), [this](Answer answer) {
        m_questionOpen = false;
        if (answer == Answer::Yes) m_closeWanted = true;
        if (m_session.finished()) {
            emit ended();
        } else if (answer == Answer::Yes) {
            m_session.stop();
        }
    });
}

void WindowRun::fileStarted(std::size_t index, const std::string& /*wavPath*/) {
    m_running.push_back(index);
    m_progress->fileStarted(index, RunProgress::Clock::now());
    if (!m_tick.isActive()) m_tick.start();
    // Shown with the progress: a scroll for each of hundreds of files a second
    // would repaint the list as often.
    m_rowToShow = rowOf(index);
    progressChanged();
}

void WindowRun::fileProgress(std::size_t index, double fraction) {
    m_progress->fileProgress(index, fraction);
    m_list.setProgress(rowOf(index), fraction);
    progressChanged();
}

void WindowRun::fileEnded(std::size_t index, const FileResult& result) {
    m_running.erase(std::remove(m_running.begin(), m_running.end(), index), m_running.end());
    m_progress->fileEnded(index, RunProgress::Clock::now());
    ++m_done;
    m_list.setMark(rowOf(index), result);
    progressChanged();
}

void WindowRun::runEnded(const RunSummary& summary) {
    // The files never started get their mark too, also when the run ends on a
    // batch file it could not write.
    for (std::size_t i = 0; i < summary.results.size(); ++i)
        m_list.setMark(rowOf(i), summary.results[i]);
    // The countdown to the power-off keeps the machine awake still.
    if (!summary.shutdownRequested) m_awake.reset();
    m_tick.stop();
    m_redraw.stop();
    m_launcher.clear();
    if (!m_title.isNull()) m_window.setWindowTitle(m_title);
    if (!m_questionOpen) emit ended();
}

double WindowRun::fraction() const {
    return m_progress ? m_progress->fraction(RunProgress::Clock::now()) : 0.0;
}

std::optional<double> WindowRun::secondsLeft() const {
    if (!m_progress) return std::nullopt;
    return m_progress->secondsLeft(RunProgress::Clock::now());
}

QString WindowRun::howFar(bool withTimeLeft) const {
    const auto now = RunProgress::Clock::now();
    const int percent = percentOf(m_progress->fraction(now));
    QString text = QStringLiteral(", %1%").arg(percent);
    // An encoder that says nothing for a while: no estimate that grows or freezes.
    if (const auto quiet = m_session.quietFile(); quiet && withTimeLeft) {
        text += QStringLiteral(", waiting for ") + toShownLine(namePart(files()[*quiet]));
    } else if (const auto left = m_progress->secondsLeft(now);
               left && withTimeLeft && percent < 100)
        text += QStringLiteral(", ") + QString::fromStdString(timeLeftText(*left));
    return text;
}

void WindowRun::progressChanged() {
    if (m_redraw.isActive()) return;
    const auto since = RunProgress::Clock::now() - m_lastDrawn;
    if (since >= kRedrawEvery) {
        showProgress();
        return;
    }
    m_redraw.start(std::chrono::ceil<std::chrono::milliseconds>(kRedrawEvery - since));
}

void WindowRun::showProgress() {
    if (m_session.finished()) return;
    if (m_rowToShow) {
        m_lastDrawn = RunProgress::Clock::now();
        emit rowStarted(*m_rowToShow);
        m_rowToShow.reset();
    }
    const std::size_t count = files().size();
    const QFontMetrics metrics = m_button.fontMetrics();
    const int width = captionRoom(m_button);
    QString progress;
    if (m_running.size() == 1) {
        const std::size_t index = m_running.front();
        const QString head = QStringLiteral("%1 of %2: ").arg(index + 1).arg(count);
        const QString name = toShownLine(namePart(files()[index]));
        // A long name is shortened in its middle, so that "Stop" and how far
        // the run is stay in sight; on a narrow button the time left goes first.
        QString tail = howFar(true);
        const auto room = [&] {
            return width - metrics.horizontalAdvance(QStringLiteral("Stop  ()") + head + tail);
        };
        if (room() < metrics.horizontalAdvance(QStringLiteral("M…M"))) tail = howFar(false);
        progress = head + metrics.elidedText(name, Qt::ElideMiddle, std::max(0, room())) + tail;
    } else if (m_running.size() > 1) {
        progress = QStringLiteral("%1 done, %2 running, of %3")
                       .arg(m_done)
                       .arg(m_running.size())
                       .arg(count);
        const QString full = progress + howFar(true);
        progress = metrics.horizontalAdvance(QStringLiteral("Stop  ()") + full) <= width
                       ? full
                       : progress + howFar(false);
    } else {
        return;  // between two files: the last progress stands
    }
    m_lastDrawn = RunProgress::Clock::now();
    m_button.setText(QStringLiteral("Stop  (%1)").arg(asCaption(progress)));
    const double fraction = m_progress->fraction(RunProgress::Clock::now());
    m_window.setWindowTitle(QStringLiteral("%1% - %2").arg(percentOf(fraction)).arg(m_title));
    m_launcher.showProgress(fraction);
}

std::string refusedPowerOffText(const std::string& systemSaid) {
    if (systemSaid.empty()) return {};
    // "did not take", not "refused": the system may have refused, or not answered at all
    // (no system bus, no systemd-logind), and its own words below say which.
    return "The computer was not powered off: the system did not take Carrowick's request, so "
           "the computer stays on.\n\nThe system said: " +
           systemSaid + ".";
}

std::string runEndText(const RunSummary& summary, const std::vector<std::string>& files,
                       const RunReport& report, std::size_t namesShown) {
    // A report that went wrong is told whatever the outcome: where it is
    // would be no help, what went wrong with it is.
    const std::string problem = report.problem();
    std::string text =
        summaryText(summary, files, problem.empty() ? report.note() : std::string(), namesShown);
    if (!problem.empty()) text += "\n\n" + problem;
    return text;
}

void tellHowItEnded(QWidget& window, MessageBoxRunner& messages, DesktopNotifier& notifier,
                    ErrorPresenter& errors, const RunReport& report, const RunSummary& summary,
                    const std::vector<std::string>& files, std::function<void()> told,
                    const std::string& saveFolder) {
    bool showing = false;
    guarded(&window, errors, [&] {
        if (!summary.runError.empty()) throw Error(summary.runError);
        if (summary.shutdownRequested && summary.powerOffFailure.empty()) return;
        const auto shown = [](const std::string& text) { return toDisplay(text); };
        const std::string refused = refusedPowerOffText(summary.powerOffFailure);
        const std::string problem = report.problem();
        if (!window.isActiveWindow())
            notifier.notify(QStringLiteral("Carrowick"),
                            shown(refused.empty() ? summaryLine(summary) : refused));
        // A stopped run says how far it came ("Stopped after 2 of 20 files.").
        // Past what fits on the screen the names give way to "and N more".
        const MessageKind kind = summary.failed() > 0 || !refused.empty() || !problem.empty()
                                     ? MessageKind::Warning
                                     : MessageKind::Information;
        const auto textFor = [&](std::size_t names) {
            const std::string text = runEndText(summary, files, report, names);
            return shown(refused.empty() ? text : refused + "\n\n" + text);
        };
        const QString text = fittedText(messages, &window, kind, textFor, kListedFailures);
        showing = true;
        std::vector<MessageBoxRunner::Action> actions;
        // What the run made, a click away; a refusal of the desktop is told.
        const auto opener = [&window, &errors](std::string path) {
            return [&window, &errors, path = std::move(path)] {
                guarded(&window, errors, [&path] {
                    if (!openWithDesktop(path))
                        throw Error("Cannot open " + path + ": the desktop has no program for it");
                });
            };
        };
        if (!saveFolder.empty())
            actions.push_back({QStringLiteral("Open the MP3 &folder"), opener(saveFolder)});
        if (const std::string file = report.fileToOpen(); !saveFolder.empty() && !file.empty())
            actions.push_back({QStringLiteral("Open the &report"), opener(file)});
        messages.show(&window, kind, text, std::move(actions), told);
    });
    if (!showing && told) told();
}

}  // namespace carrowick
