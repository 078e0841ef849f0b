// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>

#include "encoding/runreport.h"

namespace carrowick {

// The run report as files on Windows: each run's own in
// %LOCALAPPDATA%\Carrowick\runs\, with a file "<name>.lock" beside it held
// open, unshared, while the run lasts, and last-run.log a hard link to the
// latest: the report file of the core, with the same lines and the same
// promises as on Linux, written with the calls of Windows.
class Win32RunReportFile final : public ReportFile {
public:
    // With no path, the report is at defaultWin32ReportPath(), looked up at each run.
    explicit Win32RunReportFile(std::string path = {});
};

// %LOCALAPPDATA%\Carrowick\last-run.log; empty when Windows names no such folder.
std::string defaultWin32ReportPath();

// The local time now, as the report gives it: "2026-12-24 05:30:12 +0100".
std::string win32LocalTimeText();

}  // namespace carrowick
