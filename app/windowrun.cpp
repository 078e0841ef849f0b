#include "app/windowrun.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <algorithm>
#include <utility>

#include "app/desktopnotifier.h"
#include "app/errorbox.h"
#include "app/filelistmodel.h"
#include "app/messagebox.h"
#include "base/error.h"
#include "base/paths.h"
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
    request.notKeptAwake = awake.problem();
    return request;
}

}  // namespace

WindowRun::WindowRun(QWidget& window, QPushButton& stopButton, FileListModel& list,
                     MessageBoxRunner& messages, BatchPlatform& platform, RunObserver& report,
                     BatchRequest request, StoredRunSettings stored, SleepInhibitor* inhibitor,
                     QAbstractButton& powerdown, QWidget& powerdownCaption)
    : m_window(window),
      m_button(stopButton),
      m_list(list),
      m_messages(messages),
      m_policy(window, stopButton, [this] { askToClose(); }, {&powerdown, &powerdownCaption}),
      m_observers({this, &report}),
      m_awake(std::make_unique<AwakeHold>(inhibitor, holdReason(request))),
      m_session(notingAwake(std::move(request), *m_awake), std::move(stored), platform,
                m_observers) {
    connect(&powerdown, &QAbstractButton::toggled, this,
            [this](bool on) { m_session.setPowerdown(on); });
}

WindowRun::~WindowRun() = default;

void WindowRun::start() {
    m_list.clearMarks();
    m_session.start();
}

void WindowRun::stop() { m_session.stop(); }

void WindowRun::terminate() {
    m_closeWanted = true;
    m_session.stop();
    // Nobody may be there to answer: the question counts as answered.
    if (m_asking) m_messages.dismiss();
    tellIfEnded();
}

void WindowRun::askToClose() {
    if (m_asking || m_closeWanted) return;
    m_asking = true;
    // The run goes on while the question is open; it may even end meanwhile.
    const bool yes = m_messages.ask(&m_window, QString::fromLatin1(kCloseQuestion));
    m_asking = false;
    if (yes) {
        m_closeWanted = true;
        m_session.stop();
    }
    tellIfEnded();
}

void WindowRun::tellIfEnded() {
    if (m_told || m_asking || !m_session.finished()) return;
    m_told = true;
    emit ended();
}

void WindowRun::fileStarted(std::size_t index, const std::string& /*wavPath*/) {
    m_running.push_back(index);
    showProgress();
}

void WindowRun::fileEnded(std::size_t index, const FileResult& result) {
    m_running.erase(std::remove(m_running.begin(), m_running.end(), index), m_running.end());
    ++m_done;
    m_list.setMark(index, result);
    showProgress();
}

void WindowRun::runEnded(const RunSummary& summary) {
    // The files never started get their mark too, also when the run ends on a
    // batch file it could not write.
    for (std::size_t row = 0; row < summary.results.size(); ++row)
        m_list.setMark(row, summary.results[row]);
    // The countdown to the power-off keeps the machine awake still.
    if (!summary.shutdownRequested) m_awake.reset();
    tellIfEnded();
}

void WindowRun::showProgress() {
    const std::size_t count = files().size();
    QString progress;
    if (m_running.size() == 1) {
        const std::size_t index = m_running.front();
        const QString head = QStringLiteral("%1 of %2: ").arg(index + 1).arg(count);
        // A long name is shortened in its middle, so that "Stop" and how far
        // the run is stay in sight.
        const QFontMetrics metrics = m_button.fontMetrics();
        const int room =
            captionRoom(m_button) - metrics.horizontalAdvance(QStringLiteral("Stop  ()") + head);
        progress = head + metrics.elidedText(FileListModel::toDisplay(namePart(files()[index])),
                                             Qt::ElideMiddle, std::max(0, room));
    } else if (m_running.size() > 1) {
        progress = QStringLiteral("%1 done, %2 running, of %3")
                       .arg(m_done)
                       .arg(m_running.size())
                       .arg(count);
    } else {
        return;  // between two files: the last progress stands
    }
    m_button.setText(QStringLiteral("Stop  (%1)").arg(asCaption(progress)));
}

void tellHowItEnded(QWidget& window, MessageBoxRunner& messages, DesktopNotifier& notifier,
                    ErrorPresenter& errors, const RunReport& report, const RunSummary& summary,
                    const std::vector<std::string>& files) {
    guarded(&window, errors, [&] {
        if (!summary.runError.empty()) throw Error(summary.runError);
        if (summary.shutdownRequested && summary.powerOffFailure.empty()) return;
        const auto shown = [](const std::string& text) { return FileListModel::toDisplay(text); };
        const std::string refused =
            summary.powerOffFailure.empty()
                ? std::string()
                : "The computer could not be powered off: " + summary.powerOffFailure + ".";
        if (!window.isActiveWindow())
            notifier.notify(QStringLiteral("Carrowick"),
                            shown(refused.empty() ? summaryLine(summary) : refused));
        // A stopped run says how far it came ("Stopped after 2 of 20 files.").
        // Past what fits on the screen the names give way to "and N more".
        const MessageKind kind = summary.failed() > 0 || !refused.empty()
                                     ? MessageKind::Warning
                                     : MessageKind::Information;
        const auto textFor = [&](std::size_t names) {
            const std::string text = summaryText(summary, files, report.note(), names);
            return shown(refused.empty() ? text : refused + "\n\n" + text);
        };
        messages.show(&window, kind, fittedText(messages, &window, kind, textFor, kListedFailures));
    });
}

}  // namespace carrowick
