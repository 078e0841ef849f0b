// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "app/list/folderfiles.h"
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
    // The machine's processors: "Files at once" goes up to this many.
    std::size_t processors = processorCount();
    // Keeps the machine awake during a run; none: nothing does, and the
    // report says so.
    SleepInhibitor* awake = nullptr;
    // Tell what a name given to the list is, and look for the WAV files below
    // a folder given to it, off the window's thread.
    FolderWalk::Looker lookAt = pathKind;
    FolderWalk::Walker walkFolder = wavFilesBelow;
};

}  // namespace carrowick
