// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/runprogress.h"

#include <algorithm>
#include <cmath>

namespace carrowick {

namespace {

using Seconds = std::chrono::duration<double>;

// A file without a word from its encoder is never shown nearer its end than this.
constexpr double kMaxEstimate = 0.95;
// The speed of a run is worth telling only after this long.
constexpr double kMinElapsed = 0.5;

}  // namespace

RunProgress::RunProgress(std::vector<std::optional<double>> seconds, Clock::time_point start)
    : m_files(seconds.size()), m_start(start) {
    setLengths(seconds);
}

// Works out all weights anew. Lengths of 60 s, unknown and 120 s give weights of 60, 90 and 120, a
// total of 270.
void RunProgress::setLengths(const std::vector<std::optional<double>>& seconds) {
    double known = 0;
    std::size_t knownCount = 0;
    for (const auto& s : seconds) {
        // A length of zero or less counts as unknown. That keeps each weight above zero, which
        // doneWeight() needs when it divides by one.
        if (s && *s > 0) {
            known += *s;
            ++knownCount;
        }
    }
    // With no length known each file weighs 1, and progress falls back to the count of files.
    const double stand = knownCount > 0 ? known / static_cast<double>(knownCount) : 1.0;
    m_total = 0;
    for (std::size_t i = 0; i < seconds.size() && i < m_files.size(); ++i) {
        m_files[i].weight = seconds[i] && *seconds[i] > 0 ? *seconds[i] : stand;
        m_total += m_files[i].weight;
    }
    // Added up again because the weights of files that have already ended may just have changed;
    // the time they took has not.
    m_endedAudio = 0;
    for (const File& f : m_files)
        if (f.ended) m_endedAudio += f.weight;
}

void RunProgress::fileStarted(std::size_t index, Clock::time_point now) {
    if (index >= m_files.size()) return;
    File& f = m_files[index];
    // A repeated start sets a new start time but does not list the file twice, which would count
    // its progress twice.
    if (!f.started && !f.ended) m_running.push_back(index);
    f.started = now;
}

void RunProgress::fileProgress(std::size_t index, double fraction) {
    if (index < m_files.size()) m_files[index].said = std::clamp(fraction, 0.0, 1.0);
}

void RunProgress::fileEnded(std::size_t index, Clock::time_point now) {
    if (index >= m_files.size()) return;
    File& f = m_files[index];
    // A second end is ignored, so the file's weight and time are added once.
    if (f.ended) return;
    // A file that ends without having started is taken to start now and adds no time.
    if (!f.started) f.started = now;
    f.ended = now;
    m_running.erase(std::remove(m_running.begin(), m_running.end(), index), m_running.end());
    m_endedAudio += f.weight;
    m_endedTime += Seconds(now - *f.started).count();
}

double RunProgress::doneWeight(Clock::time_point now) const {
    // The speed of one encoder, audio seconds a second, from the files that ended.
    const double speed = m_endedTime > 0 ? m_endedAudio / m_endedTime : 0;
    double done = m_endedAudio;
    for (const std::size_t index : m_running) {
        const File& f = m_files[index];
        if (f.said) {
            done += f.weight * *f.said;
        } else if (speed > 0) {
            // At 30 audio seconds a second, a file of 120 s that has run for 2 s is taken as 2 *
            // 30 / 120 = 0.5 done and adds 60.
            const double estimate = Seconds(now - *f.started).count() * speed / f.weight;
            done += f.weight * std::clamp(estimate, 0.0, kMaxEstimate);
        }
    }
    return done;
}

double RunProgress::fraction(Clock::time_point now) const {
    if (m_total <= 0) return 0;
    return std::clamp(doneWeight(now) / m_total, 0.0, 1.0);
}

// Uses the time since the run began, so encoders working side by side are already in the speed: 90
// of 270 done after 10 s leaves 180 * 10 / 90 = 20 s.
std::optional<double> RunProgress::secondsLeft(Clock::time_point now) const {
    const double elapsed = Seconds(now - m_start).count();
    const double done = doneWeight(now);
    if (elapsed < kMinElapsed || done <= 0) return std::nullopt;
    return std::max(0.0, (m_total - done) * elapsed / done);
}

int percentOf(double fraction) {
    // The small addition makes up for binary rounding: 0.29 * 100 comes out just under 29 and
    // would be cut to 28.
    const int p = static_cast<int>(std::floor(std::clamp(fraction, 0.0, 1.0) * 100 + 1e-9));
    return fraction < 1.0 ? std::min(p, 99) : 100;
}

std::string timeLeftText(double seconds) {
    if (seconds < 60)
        return "about " + std::to_string(std::max(1L, std::lround(std::ceil(seconds)))) + " s left";
    // Rounded to whole minutes before the choice of form: 7500 s is 125 min and reads "about 2 h 5
    // min left".
    const long minutes = std::lround(seconds / 60);
    if (minutes < 90) return "about " + std::to_string(minutes) + " min left";
    return "about " + std::to_string(minutes / 60) + " h " + std::to_string(minutes % 60) +
           " min left";
}

}  // namespace carrowick
