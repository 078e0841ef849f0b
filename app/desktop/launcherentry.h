// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick {

// The program's entry in the taskbar or dock, with a progress bar where the
// desktop shows one: the com.canonical.Unity.LauncherEntry signal that KDE
// Plasma's task manager and the GNOME docks read, naming the menu entry
// (application://<app id>.desktop). A signal asks for no answer, so a
// desktop that does not listen, or no session bus, costs nothing.
class LauncherEntry final {
public:
    // Shows `fraction` (0 to 1) on the entry; sent only when the shown
    // percentage changes.
    void showProgress(double fraction);
    // Takes the progress away, when the run ends.
    void clear();
    ~LauncherEntry() { clear(); }

private:
    int m_shownPercent = -1;  // -1: nothing shown
};

}  // namespace carrowick
