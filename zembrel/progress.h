// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstdint>

namespace carrowick::zembrel {

// Progress on stderr, in one of two forms. Terminal: one line rewritten in
// place ("12% 45.3x"), and nothing when stderr is not a terminal. Lines: for
// a calling program, "progress: DONE/TOTAL" in sample frames, one line a few
// times a second, the first at 0 and the last at the end.
class Progress final {
public:
    enum Form { Terminal, Lines };
    Progress(std::int64_t totalFrames, int sampleRate, Form form = Terminal);
    void update(std::int64_t framesDone);
    // Ends the terminal's line, so what follows starts on a fresh one; in
    // Lines form, the last line (DONE as the frames encoded) when not written yet.
    void finish();

private:
    void writeLine(std::int64_t framesDone);

    Form m_form;
    bool m_enabled;
    bool m_shown = false;
    std::int64_t m_total;
    std::int64_t m_lastDone = -1;
    std::int64_t m_latest = 0;
    int m_rate;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastShown;
};

}  // namespace carrowick::zembrel
