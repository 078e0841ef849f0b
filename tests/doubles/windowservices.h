#pragma once

#include "app/mainservices.h"
#include "platform/posix/regfilestore.h"

namespace carrowick {

// What a test window is given: the stand-ins the test brings, with the real
// store (in the test's XDG_CONFIG_HOME) and the platform's start folder.
inline TMainServices windowServices(FileDialogRunner& dialogs, BatchPlatform& batch, Player& player,
                                    ErrorPresenter& errors) {
    return TMainServices{dialogs, makeSettingsStore, startFolder, batch, player, errors};
}

}  // namespace carrowick
