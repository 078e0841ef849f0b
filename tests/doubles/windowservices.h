// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "app/run/mainservices.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/posixfilelooks.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"
#include "tests/doubles/scriptedmessageboxes.h"

namespace carrowick {

// The real checks before a run and the real run report (at the test's
// XDG_STATE_HOME), shared by every test window.
inline PosixRunProbe& testRunProbe() {
    static PosixRunProbe probe;
    return probe;
}
inline RunReportFile& testRunReport() {
    static RunReportFile report;
    return report;
}

// What a test window is given: the stand-ins the test brings, with the real
// store (in the test's XDG_CONFIG_HOME), the platform's start folder, the real
// checks before a run, the real run report and the system's looks at files.
// A test that looks at the report across windows gives each test its own.
inline TMainServices windowServices(FileDialogRunner& dialogs, BatchPlatform& batch, Player& player,
                                    ErrorPresenter& errors, MessageBoxRunner& messages,
                                    DesktopNotifier& notifier,
                                    RunReport& report = testRunReport()) {
    return TMainServices{dialogs,          makeSettingsStore,
                         startFolder,      batch,
                         testRunProbe(),   report,
                         player,           errors,
                         messages,         notifier,
                         systemFileLooks()};
}

// For tests that look at no message box: they are recorded and dropped.
inline TMainServices windowServices(FileDialogRunner& dialogs, BatchPlatform& batch, Player& player,
                                    ErrorPresenter& errors) {
    static ScriptedMessageBoxRunner messages;
    static RecordingNotifier notifier;
    return windowServices(dialogs, batch, player, errors, messages, notifier);
}

}  // namespace carrowick
