// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdio>

namespace carrowick {

class TMain;

// The environment variable that lets a benchmark time a run through the real
// window: with it set to 1, Encode is pressed once the files named at start
// are in the list (the stored settings, the power-off unchecked as at every
// start), and when the run has ended the program quits instead of showing
// its summary.
inline constexpr const char* kBenchRunVariable = "CARROWICK_BENCH_RUN";

// Whether `value` (the variable's, may be null) asks for such a run.
bool benchRunWanted(const char* value);

// Presses `window`'s Encode as said above and, as the run ends, writes one
// line on `out`: "carrowick-bench: files N, run S s, window thread S s",
// the run's wall time from the press to its end and the CPU time the
// window's thread spent meanwhile; the program then quits with 0. A run that
// did not start writes "carrowick-bench: no run" and quits with 1.
void pressEncodeForBenchmark(TMain& window, std::FILE* out);

}  // namespace carrowick
