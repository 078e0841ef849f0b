// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <vector>

#include "encoding/batchrun.h"
#include "encoding/shutdownrequest.h"

// What the benchmarks share: the clock, the median of a few rounds and the
// real batch run on Linux with nothing powered off.
namespace benchsupport {

using Clock = std::chrono::steady_clock;

// The power-off request of a benchmark: nothing is powered off.
class NoShutdown final : public carrowick::ShutdownRequest {
public:
    carrowick::Result<> request() override { return {}; }
};

double secondsOf(Clock::duration d);
double millisecondsOf(Clock::duration d);

// The middle value, or the mean of the two middle ones for an even count;
// `values` must not be empty.
double median(std::vector<double> values);

// Sends standard output and error to /dev/null, so that the encoders' chatter
// costs every way measured the same; returns a descriptor of the standard
// output as it was, for the results.
int silenceOutput();

// Runs `request` through the real batch run (the settings store, the run
// report, the batch files, the encoder lookup, the spawns and the watch on
// their ends) on the Linux platform; a power-off it asks for is not made.
carrowick::RunSummary runRealBatch(const carrowick::BatchRequest& request);

}  // namespace benchsupport
