// SPDX-License-Identifier: GPL-3.0-or-later
#include "zembrel/progress.h"

#include <unistd.h>

#include <cinttypes>
#include <cstdio>

namespace carrowick::zembrel {

namespace {
constexpr auto kMinInterval = std::chrono::milliseconds(100);
// Progress lines for a caller: fewer, a caller redraws at most this often anyway.
constexpr auto kLineInterval = std::chrono::milliseconds(250);
}  // namespace

Progress::Progress(std::int64_t totalFrames, int sampleRate, Form form)
    : m_form(form),
      m_enabled(form == Lines || isatty(STDERR_FILENO) == 1),
      m_total(totalFrames),
      m_rate(sampleRate),
      m_start(std::chrono::steady_clock::now()),
      m_lastShown(m_start - kLineInterval) {
    if (m_form == Lines) writeLine(0);
}

void Progress::writeLine(std::int64_t framesDone) {
    if (framesDone == m_lastDone) return;
    m_lastDone = framesDone;
    std::fprintf(stderr, "progress: %" PRId64 "/%" PRId64 "\n", framesDone, m_total);
    std::fflush(stderr);
}

void Progress::update(std::int64_t framesDone) {
    if (!m_enabled) return;
    m_latest = framesDone;
    const auto now = std::chrono::steady_clock::now();
    if (m_form == Lines) {
        if (now - m_lastShown < kLineInterval && framesDone < m_total) return;
        m_lastShown = now;
        writeLine(framesDone);
        return;
    }
    if (now - m_lastShown < kMinInterval && framesDone < m_total) return;
    m_lastShown = now;
    const double elapsed = std::chrono::duration<double>(now - m_start).count();
    const double audio = static_cast<double>(framesDone) / m_rate;
    const int percent = m_total > 0 ? static_cast<int>(framesDone * 100 / m_total) : 100;
    if (elapsed > 0) {
        std::fprintf(stderr, "\r%3d%% %.1fx ", percent, audio / elapsed);
    } else {
        std::fprintf(stderr, "\r%3d%% ", percent);
    }
    std::fflush(stderr);
    m_shown = true;
}

void Progress::finish() {
    if (m_form == Lines) {
        writeLine(m_latest);
        return;
    }
    if (m_shown) std::fputc('\n', stderr);
    m_shown = false;
}

}  // namespace carrowick::zembrel
