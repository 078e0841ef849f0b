// SPDX-License-Identifier: GPL-3.0-or-later
#include "bench/common/benchsupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/readywatch.h"
#include "platform/posix/regfilestore.h"
#include "platform/posix/runreportfile.h"

namespace benchsupport {

double secondsOf(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

double millisecondsOf(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

int silenceOutput() {
    std::fflush(stdout);
    const int results = dup(1);
    const int devnull = open("/dev/null", O_WRONLY);
    dup2(devnull, 1);
    dup2(devnull, 2);
    close(devnull);
    return results;
}

carrowick::RunSummary runRealBatch(const carrowick::BatchRequest& request) {
    carrowick::PollWatch watch;
    NoShutdown shutdown;
    carrowick::PosixBatchPlatform platform(watch, shutdown);
    auto store = carrowick::makeSettingsStore();
    // The run report follows the run as it does in the window.
    carrowick::RunReportFile report;
    return carrowick::runEncodeBatch(request, *store, platform, report,
                                     [&watch] { watch.waitOnce(); });
}

}  // namespace benchsupport
