#pragma once

#include <optional>
#include <string>
#include <vector>

#include "encoding/runreport.h"

namespace carrowick {

// The run report as a file, $XDG_STATE_HOME/Carrowick/last-run.log. It is
// replaced when a run starts (its header line), and each file's line is
// appended and flushed to disk the moment that file ends, so a power cut or
// the power-off loses nothing up to the last finished file. Files never
// started get their "not-run" line when the run ends.
//
// A report that cannot be written does not stop the run: Carrowick says so
// once on standard error, and note() says so in place of where the report is.
class RunReportFile final : public RunReport {
public:
    // With no path, the report is at defaultReportPath(), looked up at each run.
    explicit RunReportFile(std::string path = {});
    ~RunReportFile() override;
    RunReportFile(const RunReportFile&) = delete;
    RunReportFile& operator=(const RunReportFile&) = delete;

    void runStarted(const BatchRequest& request, const std::string& encoderFolder) override;
    void fileEnded(std::size_t index, const FileResult& result) override;
    void runEnded(const RunSummary& summary) override;

    std::string note() const override;
    std::optional<ReportedRun> lastRun() override;
    void markShown() override;

    // The file the report is (or would be) written to.
    std::string path() const;

private:
    void append(const std::string& lines);
    void fail(const char* what, int err);
    void closeFile();

    std::string m_fixedPath;
    std::string m_runPath;  // the file of the run under way or last run
    int m_fd = -1;
    BatchRequest m_request;
    std::vector<bool> m_written;
    std::string m_problem;
};

// $XDG_STATE_HOME/Carrowick/last-run.log, with ~/.local/state when
// XDG_STATE_HOME is unset, empty or relative; empty without a home.
std::string defaultReportPath();

// The local time now, as the report gives it: "2026-12-24 05:30:12 +0100".
std::string localTimeText();

}  // namespace carrowick
