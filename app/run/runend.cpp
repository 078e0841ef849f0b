// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/run/runend.h"

#include <functional>
#include <memory>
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
// power-off never cuts one short. `then` hears how it ended; PowerOff: ask
// for it now.
void untilPowerOff(QWidget& window, TMainServices& services, const QString& line,
                   const std::function<void(CountdownEnd)>& then) {
    RunReport& report = services.report;
    const auto countdown = [&window, &services, line, then] {
        services.messages.countdown(
            &window, line, kPowerOffCountdownSeconds,
            [&window, &services, line, then](CountdownEnd end) {
                if (end == CountdownEnd::PowerOff && services.report.otherRunGoing())
                    untilPowerOff(window, services, line, then);
                else
                    then(end);
            });
    };
    if (!report.otherRunGoing()) {
        countdown();
        return;
    }
    report.powerOffWaiting();
    services.messages.waitForOtherRuns(
        &window, line, [&report] { return report.otherRunGoing(); },
        [&report, countdown, then](WaitEnd waited) {
            if (waited == WaitEnd::Dismissed) return then(CountdownEnd::Dismissed);
            report.powerOffWaited(waited == WaitEnd::Cancel);
            if (waited == WaitEnd::Cancel) return then(CountdownEnd::Cancel);
            countdown();
        });
}

}  // namespace

void endOfRun(QWidget& window, TMainServices& services, RunSummary summary,
              std::vector<std::string> files, std::unique_ptr<AwakeHold> awake,
              std::function<void()> done, const std::string& saveFolder) {
    if (!summary.shutdownRequested || !summary.runError.empty()) {
        awake.reset();
        tellHowItEnded(window, services.messages, services.notifier, services.errors,
                       services.report, summary, files, std::move(done), saveFolder);
        return;
    }
    // Held through the wait and the countdown, let go before the summary.
    auto held = std::make_shared<std::unique_ptr<AwakeHold>>(std::move(awake));
    // The countdown names the files that failed (as many as fit) and where
    // the report is, or what went wrong with it.
    const QString line = fittedText(
        services.messages, &window, MessageKind::Warning,
        [&](std::size_t names) {
            return toDisplay(runEndText(summary, files, services.report, names));
        },
        kListedFailures);
    untilPowerOff(window, services, line,
                  [&window, &services, summary, files = std::move(files), held,
                   done = std::move(done), saveFolder](CountdownEnd end) mutable {
                      if (end == CountdownEnd::PowerOff) {
                          // The report reached the disk wholly before the run's end was told.
                          summary.powerOffFailure = services.batch.requestShutdown().error();
                          if (summary.powerOffFailure.empty())
                              end =
                                  CountdownEnd::Dismissed;  // the summary waits for the next start
                          else
                              services.report.powerOffFailed(summary.powerOffFailure);
                      } else if (end == CountdownEnd::Cancel) {
                          summary.shutdownRequested = false;
                      }
                      // The program is ending (a SIGTERM), or the computer
                      // powers off: the summary waits for the next start.
                      if (end == CountdownEnd::Dismissed) {
                          held->reset();
                          if (done) done();
                          return;
                      }
                      // Told now, so the next start does not tell it again.
                      services.report.markShown();
                      held->reset();
                      tellHowItEnded(window, services.messages, services.notifier, services.errors,
                                     services.report, summary, files, std::move(done), saveFolder);
                  });
}

}  // namespace carrowick
