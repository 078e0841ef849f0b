// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace carrowick {

class ErrorPresenter;
class FileLooks;
class MessageBoxRunner;
class RunReport;

// The files of a run's rest put back in the list, with their roots.
using PutBack = std::function<void(const std::vector<std::string>& files,
                                   const std::vector<std::string>& roots)>;

// What the start tells of the last run, once the window is up. A run cut
// short (a power cut, a crash, a kill) is offered once: "The last run was cut
// short after 12 of 40 files. Put the 28 files that were not encoded back in
// the list?"; Yes hands `putBack` those of its files that never ended and are
// still there, in the run's order, each with the folder it came in through
// (empty for one added on its own), so that it keeps its tree. Otherwise a run that powered off
// with failed files shows its summary once. Either way the report is marked, and a run another copy
// of the program still has going is left alone. `looks` tells which of its files are still there,
// off the window's thread (a file on a share that stopped answering holds up nothing); the question
// comes once it has, unless a run has begun meanwhile. The question answers later: `report`,
// `errors`, `messages` and `putBack`'s targets outlive `window`.
void tellOfLastRun(QWidget& window, RunReport& report, std::shared_ptr<const FileLooks> looks,
                   MessageBoxRunner& messages, ErrorPresenter& errors, const PutBack& putBack);

}  // namespace carrowick
