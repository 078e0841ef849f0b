// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/runend.h"

#include <utility>

#include "app/boxes/messagebox.h"
#include "app/run/mainservices.h"
#include "app/run/windowrun.h"
#include "app/widgets/displaytext.h"
#include "encoding/batchrun.h"
#include "encoding/runreport.h"
#include "encoding/sleepinhibitor.h"

namespace carrowick {

namespace {

// The power-off's way before its request: while a run of another copy of the
// program is going, the wait for it (said in the report); then the countdown.
// A run started elsewhere during the countdown is waited for in turn: the
// power-off never cuts one short. PowerOff: ask for it now.
CountdownEnd untilPowerOff(QWidget& window, TMainServices& services, const QString& line) {
    RunReport& report = services.report;
    for (;;) {
        if (report.otherRunGoing()) {
            report.powerOffWaiting();
            const WaitEnd waited = services.messages.waitForOtherRuns(
                &window, line, [&report] { return report.otherRunGoing(); });
            if (waited == WaitEnd::Dismissed) return CountdownEnd::Dismissed;
            report.powerOffWaited(waited == WaitEnd::Cancel);
            if (waited == WaitEnd::Cancel) return CountdownEnd::Cancel;
        }
        const CountdownEnd end =
            services.messages.countdown(&window, line, kPowerOffCountdownSeconds);
        if (end != CountdownEnd::PowerOff || !report.otherRunGoing()) return end;
    }
}

}  // namespace

void endOfRun(QWidget& window, TMainServices& services, RunSummary summary,
              const std::vector<std::string>& files, std::unique_ptr<AwakeHold> awake) {
    if (summary.shutdownRequested && summary.runError.empty()) {
        const QString line = toDisplay(summaryLine(summary));
        const CountdownEnd end = untilPowerOff(window, services, line);
        // The program is ending (a SIGTERM): the summary waits for the next start.
        if (end == CountdownEnd::Dismissed) return;
        if (end == CountdownEnd::PowerOff) {
            // The report reached the disk wholly before the run's end was told.
            summary.powerOffFailure = services.batch.requestShutdown();
            if (summary.powerOffFailure.empty()) return;  // the summary waits for the next start
            services.report.powerOffFailed(summary.powerOffFailure);
        } else {
            summary.shutdownRequested = false;
        }
        // Told now, so the next start does not tell it again.
        services.report.markShown();
    }
    awake.reset();
    tellHowItEnded(window, services.messages, services.notifier, services.errors, services.report,
                   summary, files);
}

}  // namespace carrowick
