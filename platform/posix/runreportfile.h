// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "encoding/runreport.h"

namespace carrowick {

// The run report as files: each run's own in $XDG_STATE_HOME/Carrowick/runs/,
// locked with flock() while the run lasts, and last-run.log beside that folder
// a symbolic link to the latest: the report file of the core, written with the
// system calls of Linux.
class RunReportFile final : public ReportFile {
public:
    // With no path, the report is at defaultReportPath(), looked up at each run.
    explicit RunReportFile(std::string path = {});
};

// $XDG_STATE_HOME/Carrowick/last-run.log, with ~/.local/state when
// XDG_STATE_HOME is unset, empty or relative; empty without a home.
std::string defaultReportPath();

// The local time now, as the report gives it: "2026-12-24 05:30:12 +0100".
std::string localTimeText();

}  // namespace carrowick
