// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/posix/runreportfile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "base/atomicfile.h"
#include "base/paths.h"
#include "base/regularfile.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/statefolder.h"

namespace carrowick {

namespace {

// Whether a run holds the file `fd` is open on: a shared lock that cannot be
// had means its exclusive one is held. A shared lock had stays until close.
bool lockedByRun(int fd) { return flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK; }

// Reads the report under a shared lock, so that a run that ends meanwhile is
// read whole; a run still going holds the exclusive lock.
ReportFileAccess::Read readReport(const std::string& path, std::uint64_t limit) {
    ReportFileAccess::Read read;
    // A FIFO or a device in its place would keep the start waiting or reading for ever.
    const RegularFile opened = openRegularFile(path);
    if (opened.fd < 0) return read;
    const int fd = opened.fd;
    read.locked = lockedByRun(fd);
    char buffer[16384];
    read.tooLarge = opened.size > limit;
    while (!read.tooLarge) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        read.text.append(buffer, static_cast<std::size_t>(n));
        read.tooLarge = read.text.size() > limit;  // it grew since
    }
    close(fd);
    if (read.tooLarge) read.text.clear();
    if (char* real = realpath(path.c_str(), nullptr)) {
        read.file = real;
        std::free(real);
    }
    return read;
}

// Whether a run holds `name` in the folder `dir` locked. The shared lock the
// look may take is let go at once; a run that makes its file meanwhile tries
// its own again. Links and
// anything but a regular file are no run's; nothing here waits for a FIFO.
bool heldByRun(int dir, const char* name) {
    const int fd = openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    const bool held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && lockedByRun(fd);
    ::close(fd);
    return held;
}

// The folder of the marks of the runs going, in the runs' folder: each run
// holds a mark of its own there, locked, for as long as it goes, so that a look
// for runs going costs the runs going and never the thousands of old reports
// beside them. A mark's name is its run file's.
std::string liveFolderOf(const std::string& runsFolder) { return runsFolder + "live/"; }

bool isMarkName(const std::string& name) {
    return name.size() >= 5 && name.front() != '.' && name.compare(name.size() - 4, 4, ".log") == 0;
}

// The runs of `folder` whose mark is held, by the paths of their run files.
std::vector<std::string> lockedIn(const std::string& folder) {
    std::vector<std::string> held;
    DIR* dir = opendir(liveFolderOf(folder).c_str());
    if (dir == nullptr) return held;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (isMarkName(name) && heldByRun(dirfd(dir), entry->d_name)) held.push_back(folder + name);
    }
    closedir(dir);
    return held;
}

// Removes the marks that no run holds: those of runs whose program was killed.
// A mark gets its name only once it is locked and loses it before its lock,
// so one seen unlocked is nobody's.
void sweepMarks(const std::string& liveFolder) {
    DIR* dir = opendir(liveFolder.c_str());
    if (dir == nullptr) return;
    while (const dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (!isMarkName(name)) continue;
        const int fd =
            openat(dirfd(dir), entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        struct stat st {};
        if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && flock(fd, LOCK_EX | LOCK_NB) == 0)
            unlinkat(dirfd(dir), entry->d_name, 0);
        ::close(fd);
    }
    closedir(dir);
}

// Puts the mark of the run whose file is `runFile` in place, locked before it
// has its name; its descriptor, or -1 where it cannot be had (a file system
// without locks: the run goes on unseen by other copies).
int markLive(const std::string& runFile, std::string& markPath) {
    const std::string folder = liveFolderOf(folderPart(runFile));
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return -1;
    sweepMarks(folder);
    const std::string name = namePart(runFile);
    const std::string temp = folder + "." + name + "-" + std::to_string(getpid());
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 2; ++tries) {
        fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Left by a killed program of the same pid: no run of ours has this name.
        if (fd < 0 && errno == EEXIST) unlink(temp.c_str());
    }
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) != 0 || rename(temp.c_str(), (folder + name).c_str()) != 0) {
        unlink(temp.c_str());
        ::close(fd);
        return -1;
    }
    markPath = folder + name;
    return fd;
}

// Takes the run's lock on its new file. Only a look of lockedIn() can hold
// the file for the moment, and only with a lock it lets go at once.
// Whether it was had (or the file system has no locks, which nothing can help).
bool lockRunFile(int fd) {
    for (int n = 0; n < 100; ++n) {
        if (flock(fd, LOCK_EX | LOCK_NB) == 0) return true;
        if (errno != EWOULDBLOCK) return true;
        usleep(1000);
    }
    return false;
}

// Makes `pointer` a symbolic link to `target` (relative to pointer's folder),
// replacing the one before by a rename.
Result<> pointLinkAt(const std::string& pointer, const std::string& target) {
    const std::string folder = folderPart(pointer);
    const std::string relative =
        target.compare(0, folder.size(), folder) == 0 ? target.substr(folder.size()) : target;
    std::string temp;
    for (int n = 0; n < 100; ++n) {
        temp = pointer + ".new-" + std::to_string(getpid()) + "-" + std::to_string(n);
        if (symlink(relative.c_str(), temp.c_str()) == 0) break;
        if (errno != EEXIST) return Failure(std::strerror(errno));
        temp.clear();
    }
    if (temp.empty()) return Failure(std::strerror(EEXIST));
    if (rename(temp.c_str(), pointer.c_str()) != 0) {
        const int error = errno;
        unlink(temp.c_str());
        return Failure(std::strerror(error));
    }
    // The new name reaches the disk, as the lines do.
    const int dir = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
    return {};
}

}  // namespace

std::string defaultReportPath() {
    const std::string folder = stateFolder();
    return folder.empty() ? std::string() : folder + "last-run.log";
}

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(text, n);
}

namespace {

// Flushes one open file to disk on a thread of its own, so that the window's
// thread (and the next encoder's start) never waits for the disk. A flush asked
// for while one runs is done once that one ends; close() waits for them all.
class Syncer final {
public:
    ~Syncer() {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        if (m_thread.joinable()) m_thread.join();
    }

    // Flushes `fd` soon; the error of an earlier flush, 0 when none.
    int flushSoon(int fd) {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_thread.joinable()) m_thread = std::thread([this] { run(); });
        // A flush under way looks for the next one as it ends: only an idle
        // thread needs waking.
        const bool idle = !m_wanted && !m_busy;
        m_fd = fd;
        m_wanted = true;
        const int error = std::exchange(m_error, 0);
        lock.unlock();
        if (idle) m_wake.notify_all();
        return error;
    }

    // Waits until every flush asked for is done; its error, 0 when none.
    int finish() {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_done.wait(lock, [this] { return !m_wanted && !m_busy; });
        return std::exchange(m_error, 0);
    }

private:
    void run() {
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_wanted || m_quit; });
            if (!m_wanted) return;
            const int fd = m_fd;
            m_wanted = false;
            m_busy = true;
            lock.unlock();
            const int failed = fdatasync(fd) == 0 ? 0 : errno;
            lock.lock();
            m_busy = false;
            if (failed != 0) m_error = failed;
            m_done.notify_all();
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::thread m_thread;
    int m_fd = -1;
    bool m_wanted = false;
    bool m_busy = false;
    bool m_quit = false;
    int m_error = 0;
};

class PosixReportAccess final : public ReportFileAccess {
public:
    ~PosixReportAccess() override { close(); }

    Result<std::string> defaultPath() const override {
        std::string path = defaultReportPath();
        if (path.empty()) return Failure("there is no home folder");
        return path;
    }
    std::string localTime() const override { return localTimeText(); }

    std::string findEncoder(const std::string& encoderFolder) override {
        return findProgram(kEncoderName, encoderFolder, std::getenv("PATH"), programFolder());
    }

    std::string runFolder(const std::string& encoderFolder) override {
        return runFolderFor(encoderFolder);
    }

    Result<> makeFolders(const std::string& folder) override {
        if (!makeStateFolders(folder)) return Failure(std::strerror(errno));
        return {};
    }

    Result<Creation> createLocked(const std::string& path) override {
        close();
        m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        if (m_fd < 0) {
            if (errno == EEXIST) return Creation::NameTaken;
            return Failure(std::strerror(errno));
        }
        // Held until close(): the run is going while its file is locked. Where
        // the file system has no locks the report is still written.
        m_lockHeld = lockRunFile(m_fd);
        m_liveFd = markLive(path, m_livePath);
        return Creation::Made;
    }

    Result<> pointAt(const std::string& pointer, const std::string& target) override {
        return pointLinkAt(pointer, target);
    }

    Result<> openForAppend(const std::string& path) override {
        close();
        m_fd = open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
        if (m_fd < 0) return Failure(std::strerror(errno));
        return {};
    }

    bool isOpen() const override { return m_fd >= 0; }

    // The lines are in the file at once, for anyone who reads it; they reach
    // the disk moments later, off this thread.
    Result<> append(const std::string& bytes) override {
        if (!writeAll(m_fd, bytes.data(), bytes.size())) return Failure(std::strerror(errno));
        if (const int failed = m_syncer.flushSoon(m_fd); failed != 0)
            return Failure(std::strerror(failed));
        return {};
    }

    // Waits for the lines to reach the disk first: the run's end (and the
    // power-off after it) comes only with the whole report on disk.
    Result<> finish() override {
        int failed = 0;
        if (m_fd >= 0) failed = m_syncer.finish();
        close();
        if (failed != 0) return Failure(std::strerror(failed));
        return {};
    }

    bool lockHeld() const override { return m_lockHeld; }

    // An unnamed file where the system has them, with room for a few lines
    // taken: a full disk says so here, not at the first line.
    Result<> canCreateIn(const std::string& folder) override {
        int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
        std::string named;
        if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
            named = folder + ".can-write-" + std::to_string(getpid());
            fd = open(named.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        }
        if (fd < 0) return Failure(std::strerror(errno));
        const int room = posix_fallocate(fd, 0, 4096);
        if (!named.empty()) unlink(named.c_str());
        ::close(fd);
        if (room == ENOSPC) return Failure(std::strerror(room));
        return {};
    }

    void close() override {
        // The mark goes before its lock: a look never finds it unlocked.
        if (m_liveFd >= 0) {
            unlink(m_livePath.c_str());
            ::close(m_liveFd);
            m_liveFd = -1;
        }
        if (m_fd < 0) return;
        if (const int failed = m_syncer.finish(); failed != 0)
            std::fprintf(stderr, "carrowick: the run report did not reach the disk: %s\n",
                         std::strerror(failed));
        ::close(m_fd);
        m_fd = -1;
    }

    Read readWhole(const std::string& path, std::uint64_t limit) override {
        return readReport(path, limit);
    }

    std::vector<std::string> lockedFiles(const std::string& folder) override {
        return lockedIn(folder);
    }

private:
    int m_fd = -1;
    bool m_lockHeld = true;
    int m_liveFd = -1;  // the run's mark among the runs going, while it goes
    std::string m_livePath;
    Syncer m_syncer;
};

}  // namespace

RunReportFile::RunReportFile(std::string path)
    : ReportFile(std::make_unique<PosixReportAccess>(), std::move(path)) {}

}  // namespace carrowick
