#pragma once

#include <functional>
#include <memory>

namespace carrowick {

class BatchPlatform;
class FileDialogRunner;
class Player;
class SettingsStore;

// What TMain is given from outside: the program passes the real services,
// tests their stand-ins. A null entry means "the real one" for the dialogs and
// "not wired" for the others.
struct TMainServices {
    FileDialogRunner* dialogs = nullptr;
    std::function<std::unique_ptr<SettingsStore>()> storeFactory;
    BatchPlatform* batch = nullptr;
    Player* player = nullptr;
};

}  // namespace carrowick
