#include "platform/posix/runreportfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "base/atomicfile.h"
#include "base/paths.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/regfilestore.h"

namespace carrowick {

namespace {

// Makes `folder` and the folders above it, private to the user as state folders are.
bool makeFolders(const std::string& folder) {
    std::string::size_type pos = 1;
    while (pos <= folder.size()) {
        const auto slash = folder.find('/', pos);
        const std::string part = folder.substr(0, slash);
        if (!part.empty() && mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
        if (slash == std::string::npos) break;
        pos = slash + 1;
    }
    struct stat st {};
    return stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string readWhole(const std::string& path) {
    std::string text;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    return text;
}

}  // namespace

std::string defaultReportPath() {
    std::string base;
    const char* xdg = std::getenv("XDG_STATE_HOME");
    if (xdg != nullptr && xdg[0] == '/') {
        base = xdg;
    } else {
        const std::string home = homeFolder();
        if (home.empty()) return std::string();
        base = home + "/.local/state";
    }
    return base + "/Carrowick/last-run.log";
}

std::string localTimeText() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[64];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S %z", &local);
    return std::string(text, n);
}

RunReportFile::RunReportFile(std::string path) : m_fixedPath(std::move(path)) {}

RunReportFile::~RunReportFile() { closeFile(); }

std::string RunReportFile::path() const {
    if (!m_runPath.empty()) return m_runPath;
    return m_fixedPath.empty() ? defaultReportPath() : m_fixedPath;
}

void RunReportFile::closeFile() {
    if (m_fd >= 0) close(m_fd);
    m_fd = -1;
}

void RunReportFile::fail(const char* what, int err) {
    if (!m_problem.empty()) return;
    m_problem = std::string("The run report could not be ") + what + " " + m_runPath + ": " +
                std::strerror(err) + ".";
    std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", m_runPath.c_str(),
                 std::strerror(err));
    closeFile();
}

void RunReportFile::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    closeFile();
    m_problem.clear();
    m_request = request;
    m_written.assign(request.files.size(), false);
    m_runPath = m_fixedPath.empty() ? defaultReportPath() : m_fixedPath;
    if (m_runPath.empty()) {
        m_problem = "The run report could not be written: there is no home folder.";
        return;
    }

    const std::string folder = encoderFolder.empty() ? std::string(".") : encoderFolder;
    std::string encoder = findProgram(kEncoderName, folder, std::getenv("PATH"), programFolder());
    const std::string header = reportHeaderLine(localTimeText(), encoder, request) + "\n";
    // The old report goes in one step, so there is always a whole one on disk.
    AtomicFile file;
    if (!makeFolders(folderPart(m_runPath)) || !file.createUnique(m_runPath, ".last-run-") ||
        !file.write(header.data(), header.size()) || file.commit() != AtomicFile::Commit::Done) {
        fail("written to", errno);
        return;
    }
    m_fd = open(m_runPath.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (m_fd < 0) fail("written to", errno);
}

void RunReportFile::append(const std::string& lines) {
    if (m_fd < 0) return;
    if (!writeAll(m_fd, lines.data(), lines.size()) || fsync(m_fd) != 0) fail("written to", errno);
}

void RunReportFile::fileEnded(std::size_t index, const FileResult& result) {
    if (index >= m_request.files.size()) return;
    const std::string& wav = m_request.files[index];
    m_written[index] = true;
    append(reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n");
}

void RunReportFile::runEnded(const RunSummary& summary) {
    std::string lines;
    for (std::size_t i = 0; i < m_request.files.size(); ++i) {
        if (m_written[i]) continue;
        const FileResult result = i < summary.results.size() ? summary.results[i] : FileResult{};
        const std::string& wav = m_request.files[i];
        lines += reportFileLine(wav, outputPath(wav, m_request.saveFolder), result) + "\n";
        m_written[i] = true;
    }
    if (!lines.empty()) append(lines);
    closeFile();
}

std::string RunReportFile::note() const {
    if (!m_problem.empty()) return m_problem;
    return "The full report is in " + path() + ".";
}

std::optional<ReportedRun> RunReportFile::lastRun() { return parseReport(readWhole(path())); }

void RunReportFile::markShown() {
    const std::string line = reportShownLine(localTimeText()) + "\n";
    if (m_fd >= 0) {
        append(line);
        return;
    }
    const std::string file = path();
    const int fd = open(file.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    if (fd < 0) return;  // no report, nothing to mark
    if (!writeAll(fd, line.data(), line.size()) || fsync(fd) != 0) {
        std::fprintf(stderr, "carrowick: cannot write the run report %s: %s\n", file.c_str(),
                     std::strerror(errno));
    }
    close(fd);
}

}  // namespace carrowick
