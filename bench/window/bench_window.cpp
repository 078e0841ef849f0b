// SPDX-License-Identifier: GPL-3.0-or-later
// Many short files through the real program: `carrowick` itself (offscreen, or
// on the X display given with --display) encodes the files named on its
// command line with N at once, pressed by CARROWICK_BENCH_RUN=1, beside
// `xargs -P N` starting the same zembrel.exe with the same arguments. The two
// ways run one right after the other, the one first in one round second in the
// next. Prints each round, the median of the rounds' paired ratios of the
// window's run time over xargs' with their lowest and highest, and the CPU
// time the window's thread spent per file.
//
// The window's time runs from the press of Encode to the run's end (the
// program's start and its list filling are not in it); xargs' from its start
// to its end.
//
// Usage: bench_window CARROWICK ZEMBREL [--files N] [--seconds S] [--jobs N]
//                     [--rounds R] [--display :N]

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "bench/common/benchsupport.h"
#include "encoding/commandline.h"
#include "platform/posix/regfilestore.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"
#include "tests/support/audiofiles.h"

// Times the window and xargs over the same WAVs, round by round, and compares the two. main builds
// one temporary tree holding the WAVs, the window's settings and an out folder, then calls
// runWindow and runXargs in turn. Both empty that out folder first and count its MP3s afterwards,
// so the two must not overlap. Both start their program through runProgram, which returns only
// once it has ended. The window's figures come from the line it prints, read back from a file,
// while xargs is timed from here.
extern char** environ;

namespace fs = std::filesystem;
using benchsupport::Clock;
using benchsupport::median;
using benchsupport::secondsOf;

namespace {

// Exits from whatever depth it is called, so the helpers need no failure value for main to check.
[[noreturn]] void die(const std::string& message) {
    std::fprintf(stderr, "bench_window: %s\n", message.c_str());
    std::exit(1);
}

// Looks at the folder itself and not below it. An empty .mp3 is not counted, so an encoder that
// only created its output shows up as a missing file.
std::size_t countMp3s(const fs::path& folder) {
    std::size_t n = 0;
    for (const auto& e : fs::directory_iterator(folder))
        if (e.path().extension() == ".mp3" && e.file_size() > 0) ++n;
    return n;
}

// Works whether or not the folder exists. Without it the MP3s of the way run before would be
// counted for this one.
void emptyFolder(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
}

// A file that cannot be opened gives an empty string and no error, so callers find out when the
// text fails to match.
std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Keeps the first three fields, the averages over 1, 5 and 15 minutes, and drops the rest of the
// line.
std::string loadAverage() {
    const std::string text = readAll("/proc/loadavg");
    std::istringstream in(text);
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// Starts `argv` with `env` (or ours), standard input from /dev/null, standard
// output into `out` (or /dev/null), standard error to /dev/null; waits for it.
int runProgram(const std::vector<std::string>& argv, const std::vector<std::string>* env,
               const fs::path& out) {
    // The pointers lead into the caller's strings, which must stay unchanged until the spawn
    // below. The call wants a null pointer after the last one.
    std::vector<char*> cargv;
    for (const auto& a : argv) cargv.push_back(const_cast<char*>(a.c_str()));
    cargv.push_back(nullptr);
    std::vector<char*> cenv;
    // A null env leaves cenv empty and environ is passed instead. An env that is given replaces
    // the whole environment, so nothing of ours is added to it.
    if (env != nullptr) {
        for (const auto& e : *env) cenv.push_back(const_cast<char*>(e.c_str()));
        cenv.push_back(nullptr);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating matters because the same output file is used in each round: figures left from an
    // earlier run must not be read as this one's.
    posix_spawn_file_actions_addopen(&actions, 1, out.empty() ? "/dev/null" : out.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    // The p variant looks a bare name such as sh up in PATH. It returns an error number directly,
    // with 0 for success.
    if (posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(),
                     env != nullptr ? cenv.data() : environ) != 0)
        die("cannot start " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    waitpid(pid, &status, 0);
    // A program ended by a signal gives 128 plus the signal's number, as in a shell: signal 9
    // gives 137. Such an end can therefore not pass for success.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Both times are the program's own figures; encoded is counted in the out folder, independently of
// what the program says.
struct WindowRun {
    double seconds = 0;
    double threadSeconds = 0;
    std::size_t encoded = 0;
};

WindowRun runWindow(const std::string& carrowick, const std::vector<std::string>& wavs,
                    const std::vector<std::string>& env, const fs::path& base) {
    emptyFolder(base / "out");
    std::vector<std::string> argv = {carrowick, "--"};
    argv.insert(argv.end(), wavs.begin(), wavs.end());
    const fs::path said = base / "said.txt";
    const int status = runProgram(argv, &env, said);
    const std::string text = readAll(said);
    WindowRun run;
    std::size_t files = 0;
    // All three figures must be read, or the benchmark ends here. The file count in the line only
    // has to be there; the check against the wanted number uses the MP3s found.
    if (status != 0 ||
        std::sscanf(text.c_str(), "carrowick-bench: files %zu, run %lf s, window thread %lf s",
                    &files, &run.seconds, &run.threadSeconds) != 3)
        die("the window's run did not report (exit " + std::to_string(status) + "): " + text);
    run.encoded = countMp3s(base / "out");
    return run;
}

// Writes the arguments of all the commands into one file and lets xargs cut it into one encoder
// start per WAV. This needs each command to have the same number of arguments, as perFile keeps
// the last one's: with 6 each, 1,000 WAVs make 6,000 entries and 1,000 starts.
double runXargs(const std::string& encoder, const std::vector<std::string>& wavs,
                const fs::path& base, std::size_t jobs, std::size_t& encoded) {
    emptyFolder(base / "out");
    std::size_t perFile = 0;
    const fs::path argsFile = base / "args";
    {
        // The block ends the stream's life, so the file is flushed and closed before the shell
        // opens it.
        std::ofstream args(argsFile, std::ios::binary | std::ios::trunc);
        for (const std::string& wav : wavs) {
            const auto cmd = carrowick::buildCommand(wav, carrowick::EncoderOptions{},
                                                     (base / "out").string() + "/");
            // The program name is left out here and in the loop below, since xargs is given the
            // encoder itself.
            perFile = cmd.argv.size() - 1;
            // A zero byte after each argument keeps the spaces in the WAV names from splitting
            // them; xargs -0 reads it that way.
            for (std::size_t i = 1; i < cmd.argv.size(); ++i) args << cmd.argv[i] << '\0';
        }
    }
    // The encoder and the argument file reach the shell as $0 and $1 and not as part of the
    // script, so spaces in their paths do no harm. With exec, the status that comes back is that
    // of xargs.
    const std::vector<std::string> argv = {"sh", "-c",
                                           "exec xargs -0 -n " + std::to_string(perFile) + " -P " +
                                               std::to_string(jobs) + " \"$0\" < \"$1\"",
                                           encoder, argsFile.string()};
    const auto start = Clock::now();
    const int status = runProgram(argv, nullptr, {});
    const double seconds = secondsOf(Clock::now() - start);
    // xargs ends with a nonzero status when one of its commands fails, and the round then counts
    // as having encoded nothing.
    encoded = status == 0 ? countMp3s(base / "out") : 0;
    return seconds;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr,
                     "usage: %s CARROWICK ZEMBREL [--files N] [--seconds S] [--jobs N] "
                     "[--rounds R] [--display :N]\n",
                     argv[0]);
        return 2;
    }
    const std::string carrowick = fs::absolute(argv[1]).string();
    const std::string encoder = fs::absolute(argv[2]).string();
    std::size_t files = 1000, jobs = 15;
    int rounds = 3;
    double seconds = 0.1;
    std::string display;
    for (int i = 3; i + 1 < argc; i += 2) {
        const std::string opt = argv[i];
        const char* value = argv[i + 1];
        if (opt == "--files")
            files = static_cast<std::size_t>(std::atol(value));
        else if (opt == "--seconds")
            seconds = std::atof(value);
        else if (opt == "--jobs")
            jobs = static_cast<std::size_t>(std::atol(value));
        else if (opt == "--rounds")
            rounds = std::atoi(value);
        else if (opt == "--display")
            display = value;
        else
            die("unknown option " + opt);
    }
    // Text that is not a number is read as 0 by atol, atoi and atof, so it is refused here too.
    if (files < 1 || jobs < 1 || seconds <= 0 || rounds < 1) die("bad counts");

    std::string root = (fs::temp_directory_path() / "carrowick-bench-window-XXXXXX").string();
    // mkdtemp writes the final name over the X's in root, so base can only be taken from it
    // afterwards.
    if (mkdtemp(root.data()) == nullptr) die("cannot make a temporary folder");
    const fs::path base = root;
    for (const char* sub : {"home", "config", "state", "in", "out"})
        fs::create_directories(base / sub);
    // The window's settings: the encoder beside carrowick, the save folder, N at once.
    setenv("XDG_CONFIG_HOME", (base / "config").c_str(), 1);
    {
        auto store = carrowick::makeSettingsStore();
        store->open();
        // The slash at the end matches the folder given to buildCommand, which the comparison of
        // command lines further down relies on.
        store->writeString(carrowick::settings::kSavepath, (base / "out").string() + "/");
        store->writeString(carrowick::settings::kJobs, std::to_string(jobs));
        store->close();
    }
    // Compares the paths as text, without resolving links, so two spellings of one folder are
    // refused.
    if (fs::path(carrowick).parent_path() != fs::path(encoder).parent_path())
        die("the window finds its encoder beside it: give the zembrel.exe of its folder");

    std::vector<std::string> wavs;
    const auto made = Clock::now();
    for (std::size_t i = 0; i < files; ++i) {
        char name[32];
        // Numbers start at 1: the first file is "note 00001.wav".
        std::snprintf(name, sizeof name, "note %05zu.wav", i + 1);
        const std::string path = (base / "in" / name).string();
        carrowick::testsupport::writeWav(path, 2, 44100, seconds);
        wavs.push_back(path);
    }

    // A home of its own and no desktop services: nothing reaches the user's.
    std::vector<std::string> env = {
        "HOME=" + (base / "home").string(),
        "XDG_CONFIG_HOME=" + (base / "config").string(),
        "XDG_STATE_HOME=" + (base / "state").string(),
        "XDG_RUNTIME_DIR=" + (base / "home").string(),
        "DBUS_SYSTEM_BUS_ADDRESS=unix:path=" + (base / "no-bus").string(),
        "DBUS_SESSION_BUS_ADDRESS=unix:path=" + (base / "no-bus").string(),
        "CARROWICK_BENCH_RUN=1",
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"),
    };
    // Either the offscreen platform or a display is set, never both.
    env.push_back(display.empty() ? "QT_QPA_PLATFORM=offscreen" : "DISPLAY=" + display);

    std::printf(
        "carrowick: %s\nfiles: %zu of %g s (made in %.1f s), %zu at once, rounds: %d, "
        "%s\nload average before: %s\n",
        carrowick.c_str(), files, seconds, secondsOf(Clock::now() - made), jobs, rounds,
        display.empty() ? "offscreen" : ("display " + display).c_str(), loadAverage().c_str());
    // Shows the lines as they come even when the output goes to a pipe or a file.
    std::fflush(stdout);

    std::vector<double> window, xargs, ratios, perFile;
    bool allEncoded = true;
    bool checkedLine = false;
    for (int r = 0; r < rounds; ++r) {
        const bool windowFirst = r % 2 == 0;
        WindowRun w;
        double x = 0;
        for (int way = 0; way < 2; ++way) {
            // Round 0 has windowFirst true, so way 0 is the window and way 1 xargs; in round 1 the
            // test turns round and xargs goes first.
            if ((way == 0) == windowFirst) {
                w = runWindow(carrowick, wavs, env, base);
                if (w.encoded != files) allEncoded = false;
                std::printf("  round %d, window %.3f s (window thread %.3f s), %zu MP3s\n", r + 1,
                            w.seconds, w.threadSeconds, w.encoded);
                if (!checkedLine) {
                    // The batch file holds the window's last line: xargs must run the same one.
                    checkedLine = true;
                    // Done after the first window run, which comes before any xargs run, so a
                    // difference ends the benchmark early.
                    const std::string line = readAll(base / "state/Carrowick/go.bat");
                    bool same = false;
                    // With several encoders at once, which file's line was written last is not
                    // fixed, so a match with any WAV's line will do.
                    for (const std::string& wav : wavs)
                        same = same ||
                               line == carrowick::buildCommand(wav, carrowick::EncoderOptions{},
                                                               (base / "out").string() + "/")
                                               .line +
                                           "\r\n";
                    if (!same) die("the window's command line is not xargs': " + line);
                }
            } else {
                std::size_t encoded = 0;
                x = runXargs(encoder, wavs, base, jobs, encoded);
                if (encoded != files) allEncoded = false;
                std::printf("  round %d, xargs  %.3f s, %zu MP3s\n", r + 1, x, encoded);
            }
            std::fflush(stdout);
        }
        window.push_back(w.seconds);
        xargs.push_back(x);
        // Each ratio pairs two neighbouring runs, so a slow spell of the machine tends to weigh on
        // both: 12 s over 10 s gives 1.2.
        ratios.push_back(w.seconds / x);
        // Seconds for the whole run become milliseconds per file: 0.5 s over 1,000 files is 0.5
        // ms.
        perFile.push_back(w.threadSeconds / static_cast<double>(files) * 1000);
    }
    fs::remove_all(base);

    // At least one round has run, so both iterators point at a ratio.
    const auto [lowest, highest] = std::minmax_element(ratios.begin(), ratios.end());
    std::printf("load average after: %s\n\n", loadAverage().c_str());
    // The median ratio need not equal the ratio of the two medians. Window times 10, 12, 20 over
    // xargs times 5, 12, 10 have a median ratio of 2, while their medians give 1.2.
    std::printf(
        "window %.3f s, xargs -P %zu %.3f s (medians); window/xargs %.3f (%.3f-%.3f); "
        "window thread %.3f ms of CPU per file\n",
        median(window), jobs, median(xargs), median(ratios), *lowest, *highest, median(perFile));
    if (!allEncoded) {
        std::printf("NOT every file was encoded in every run: the figures do not count\n");
        return 1;
    }
    return 0;
}
