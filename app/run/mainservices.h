// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/list/folderwalk.h"
#include "settings/settingsrules.h"

namespace carrowick {

class BatchPlatform;
class DesktopNotifier;
class ErrorPresenter;
class FileDialogRunner;
class MessageBoxRunner;
class Player;
class RunProbe;
class RunReport;
class SettingsStore;
class SleepInhibitor;

// What TMain is given from outside: the program's main passes the real
// services of the platform it runs on, tests their stand-ins. All are borrowed
// and outlive the window.
struct TMainServices {
    FileDialogRunner& dialogs;
    // Each handler that touches the settings opens its own store and drops it.
    std::function<std::unique_ptr<SettingsStore>()> openStore;
    // The save folder shown before anything is stored.
    std::function<std::string()> startFolder;
    BatchPlatform& batch;
    // Answers the checks made before a run starts.
    RunProbe& probe;
    // Follows every run and keeps its report.
    RunReport& report;
    Player& player;
    ErrorPresenter& errors;
    // The boxes that tell what a run did, why it cannot start and which files
    // were not added, and the question before closing during a run.
    MessageBoxRunner& messages;
    // A notice at the end of a run that ends while the user looks elsewhere.
    DesktopNotifier& notifier;
    // What the names given to the list are, the WAV files below a folder, and
    // whether a file of the last run is still there.
    std::shared_ptr<const FileLooks> looks;
    // The machine's processors: "Files at once" goes up to this many.
    std::size_t processors = processorCount();
    // Keeps the machine awake during a run; none: nothing does, and the
    // report says so.
    SleepInhibitor* awake = nullptr;
    // Stand-ins for what `looks` tells of a name given to the list and of the
    // WAV files below a folder, off the window's thread; empty: `looks` tells.
    FolderWalk::Looker lookAt = nullptr;
    FolderWalk::Walker walkFolder = nullptr;
};

}  // namespace carrowick
