#pragma once

#include <chrono>
#include <cstdint>

namespace carrowick::zembrel {

// The one-line progress on a terminal's stderr ("12% 45.3x"), rewritten in
// place; does nothing when stderr is not a terminal.
class Progress final {
public:
    Progress(std::int64_t totalFrames, int sampleRate);
    void update(std::int64_t framesDone);
    // Ends the line, so what follows starts on a fresh one.
    void finish();

private:
    bool m_enabled;
    bool m_shown = false;
    std::int64_t m_total;
    int m_rate;
    std::chrono::steady_clock::time_point m_start;
    std::chrono::steady_clock::time_point m_lastShown;
};

}  // namespace carrowick::zembrel
