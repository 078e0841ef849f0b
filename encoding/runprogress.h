// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace carrowick {

// How far a run is, by the audio it has to encode rather than by its count of
// files, and how long it still needs.
//
// Each file weighs its length (a file of unknown length weighs the mean of the
// known ones). A file that has ended counts whole. A running file counts by
// what its encoder says (zembrel's progress lines); an encoder that says
// nothing is estimated by the time it has run against its file's length, at
// the speed the files ended so far were encoded at (nothing before the first
// has ended), never past 95% before its end. The time left is the audio left
// at the speed of the run so far.
class RunProgress {
public:
    using Clock = std::chrono::steady_clock;

    // `seconds`: the length of each file of the run, in its order; nothing where unknown.
    RunProgress(std::vector<std::optional<double>> seconds, Clock::time_point start);
    // The lengths learnt later (the same count of files), in place of those given.
    void setLengths(const std::vector<std::optional<double>>& seconds);

    void fileStarted(std::size_t index, Clock::time_point now);
    // The encoder says `fraction` (0 to 1) of the file is done.
    void fileProgress(std::size_t index, double fraction);
    void fileEnded(std::size_t index, Clock::time_point now);

    // The part of the run's audio done, 0 to 1.
    double fraction(Clock::time_point now) const;
    // Seconds the run still needs; nothing while there is nothing to go by.
    std::optional<double> secondsLeft(Clock::time_point now) const;

private:
    struct File {
        double weight = 0;
        std::optional<Clock::time_point> started;
        std::optional<Clock::time_point> ended;
        std::optional<double> said;  // the encoder's own fraction
    };
    double doneWeight(Clock::time_point now) const;

    std::vector<File> m_files;
    Clock::time_point m_start;
    double m_total = 0;
    // Kept as files end, so that a look costs the running files, not the run's.
    double m_endedAudio = 0;             // the weight of the files that ended
    double m_endedTime = 0;              // the seconds they took, added up
    std::vector<std::size_t> m_running;  // started and not ended
};

// The run's percentage, rounded down: 100 only once all is done.
int percentOf(double fraction);
// "about 40 s left", "about 12 min left", "about 2 h 5 min left".
std::string timeLeftText(double seconds);

}  // namespace carrowick
