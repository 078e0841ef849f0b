// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "encoding/runoutcome.h"

class QWidget;

namespace carrowick {

class AwakeHold;
struct TMainServices;

// How long the countdown before the power-off lasts.
constexpr int kPowerOffCountdownSeconds = 60;

// What the window does once a run has ended. A run that asks for the power-off
// first waits while a run of another copy of the program is going (the box
// says so and can cancel the power-off; the report notes the wait), then
// shows the countdown; the machine is kept awake by `awake` all along. "Power
// off now" (or the time running out) asks for the power-off, unless another
// run has started meanwhile, which is waited for in turn; the report is
// complete on disk by then; a refusal is written to the report and told
// beside the summary. Cancel, of the wait or the countdown, gives the summary
// as for a run without Power down. A wait or countdown dismissed because the
// program is ending powers nothing off and tells nothing: the next start sums
// the run up. Any other run gets its summary (tellHowItEnded). Nothing waits
// for the boxes: `done` (may be empty) runs once the last of them has closed,
// or at once when there is none; `window` and `services` outlive them.
// The summary opens the save folder `saveFolder` and the report on a click.
void endOfRun(QWidget& window, TMainServices& services, RunSummary summary,
              std::vector<std::string> files, std::unique_ptr<AwakeHold> awake,
              std::function<void()> done, const std::string& saveFolder = {});

}  // namespace carrowick
