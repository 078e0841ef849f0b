// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace carrowick::zembrel {

// The temporary MP3 file a fatal signal must remove before the program ends.
// While one of these lives the fatal signals wait, so their handler sees
// either no path or a whole one. On Windows the system removes the file itself
// (it is marked for deletion until commit), so nothing needs to wait there.
class PendingOutputChange final {
public:
    PendingOutputChange();
    ~PendingOutputChange();
    PendingOutputChange(const PendingOutputChange&) = delete;
    PendingOutputChange& operator=(const PendingOutputChange&) = delete;

    // The file the handler removes from now on; null or empty for none. The
    // text must outlive the registration.
    void set(const char* path);
};

}  // namespace carrowick::zembrel
