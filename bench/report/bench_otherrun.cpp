// SPDX-License-Identifier: GPL-3.0-or-later
// The power-off's look for another copy's run, asked once a second while it
// waits: RunReport::otherRunGoing() with 0, 1,000 and 50,000 old reports in
// the runs' folder and one run of another report going, beside a look at
// every old report's lock (open and try each one, as the look did before the
// runs going kept their marks apart). Prints the median time of one look.
//
// Usage: bench_otherrun [rounds]

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/common/benchsupport.h"
#include "platform/posix/runreportfile.h"

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::median;
using benchsupport::millisecondsOf;

namespace {

// Every old report's lock tried, as a look over the reports themselves does.
bool anyReportLocked(const std::string& runs) {
    bool any = false;
    DIR* dir = opendir(runs.c_str());
    if (dir == nullptr) return false;
    while (const dirent* e = readdir(dir)) {
        const std::string name = e->d_name;
        if (name.size() < 5 || name.compare(name.size() - 4, 4, ".log") != 0) continue;
        const int fd = openat(dirfd(dir), e->d_name, O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0) continue;
        if (flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK) any = true;
        close(fd);
    }
    closedir(dir);
    return any;
}

template <typename Look>
double medianMs(int rounds, Look look) {
    std::vector<double> times;
    for (int r = 0; r < rounds; ++r) {
        const auto start = Clock::now();
        if (!look()) {
            std::fprintf(stderr, "bench_otherrun: the run going was not seen\n");
            std::exit(1);
        }
        times.push_back(millisecondsOf(Clock::now() - start));
    }
    return median(times);
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 21;
    std::string root = (fs::temp_directory_path() / "carrowick-bench-otherrun-XXXXXX").string();
    if (mkdtemp(root.data()) == nullptr) return 1;
    std::printf("%-12s %16s %22s %8s\n", "old reports", "look (ms)", "every report (ms)", "ratio");
    for (const int old : {0, 1000, 50000}) {
        const fs::path state = fs::path(root) / std::to_string(old);
        setenv("XDG_STATE_HOME", state.c_str(), 1);
        const fs::path runs = state / "Carrowick" / "runs";
        fs::create_directories(runs);
        for (int i = 0; i < old; ++i) {
            char name[64];
            std::snprintf(name, sizeof name, "run-2026-01-01-%06d.log", i);
            std::ofstream(runs / name) << "run\t2026-01-01 00:00:00 +0000\n";
        }
        carrowick::RunReportFile going;
        carrowick::BatchRequest request;
        request.files = {"/in/a.wav"};
        going.runStarted(request, "");
        carrowick::RunReportFile waiting;
        const double look = medianMs(rounds, [&] { return waiting.otherRunGoing(); });
        const double every = medianMs(rounds, [&] { return anyReportLocked(runs.string() + "/"); });
        std::printf("%-12d %16.4f %22.4f %8.1f\n", old, look, every, every / look);
    }
    fs::remove_all(root);
    return 0;
}
