#pragma once

#include <optional>
#include <string>
#include <vector>

#include "encoding/runreport.h"

namespace carrowick {

// The run report as a file on Windows, %LOCALAPPDATA%\Carrowick\last-run.log:
// the Windows form of the Linux RunReportFile, with the same lines and the
// same promises. It is replaced when a run starts (its header line), and each
// file's line is appended and flushed to disk the moment that file ends, so a
// power cut or the power-off loses nothing up to the last finished file.
//
// A report that cannot be written does not stop the run: Carrowick says so
// once on standard error, and note() says so in place of where the report is.
class Win32RunReportFile final : public RunReport {
public:
    // With no path, the report is at defaultWin32ReportPath(), looked up at each run.
    explicit Win32RunReportFile(std::string path = {});
    ~Win32RunReportFile() override;
    Win32RunReportFile(const Win32RunReportFile&) = delete;
    Win32RunReportFile& operator=(const Win32RunReportFile&) = delete;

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
    void fail(const std::string& why);
    void closeFile();

    std::string m_fixedPath;
    std::string m_runPath;   // the file of the run under way or last run
    void* m_file = nullptr;  // the HANDLE the lines are appended through
    BatchRequest m_request;
    std::vector<bool> m_written;
    std::string m_problem;
};

// %LOCALAPPDATA%\Carrowick\last-run.log; empty when Windows names no such folder.
std::string defaultWin32ReportPath();

// The local time now, as the report gives it: "2026-12-24 05:30:12 +0100".
std::string win32LocalTimeText();

}  // namespace carrowick
