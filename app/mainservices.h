#pragma once

#include <functional>
#include <memory>
#include <string>

namespace carrowick {

class BatchPlatform;
class ErrorPresenter;
class FileDialogRunner;
class Player;
class RunProbe;
class RunReport;
class SettingsStore;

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
};

}  // namespace carrowick
