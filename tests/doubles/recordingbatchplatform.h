#pragma once

#include <unistd.h>

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "encoding/batchrun.h"

namespace carrowick {

// Records what the run asks of the platform. Entering the folder is real, so
// the batch files land in the test's own encoder folder; no encoder is ever
// started. Each wait ends the earliest started file, with the outcome the test
// set for its WAV path (Encoded when none), or Stopped once stopAll() was called.
class RecordingBatchPlatform final : public BatchPlatform {
public:
    bool setCurrentDirectory(const std::string& folder) override {
        folders.push_back(folder);
        return ::chdir(folder.c_str()) == 0;
    }
    Started start(const EncoderCommand& command, const std::string& batchFile) override {
        lines.push_back(command.line);
        batchFiles.push_back(batchFile);
        const std::string& wav = command.argv[command.argv.size() - 2];
        if (const auto it = startFailures.find(wav); it != startFailures.end()) {
            return Started{std::nullopt, FileResult{FileOutcome::Failed, it->second}};
        }
        m_running.push_back({m_nextId, wav, false});
        mostAtOnce = std::max(mostAtOnce, m_running.size());
        return Started{m_nextId++, {}};
    }
    std::pair<RunId, FileResult> waitAny() override {
        ++waits;
        // What the window's event loop would do meanwhile: a test presses Stop here.
        if (duringWait) duringWait();
        const Running done = m_running.front();
        m_running.erase(m_running.begin());
        if (done.stopped) return {done.id, FileResult{FileOutcome::Stopped, {}}};
        const auto it = outcomes.find(done.wav);
        return {done.id, it == outcomes.end() ? FileResult{FileOutcome::Encoded, {}} : it->second};
    }
    void stopAll() override {
        ++stops;
        for (Running& r : m_running) r.stopped = true;
    }
    void requestShutdown() override { ++shutdowns; }

    // Set by the test: outcomes by WAV path, files whose start fails, and what
    // happens inside each wait.
    std::map<std::string, FileResult> outcomes;
    std::map<std::string, std::string> startFailures;
    std::function<void()> duringWait;

    std::vector<std::string> folders;
    std::vector<std::string> lines;
    std::vector<std::string> batchFiles;
    std::size_t mostAtOnce = 0;
    int waits = 0;
    int stops = 0;
    int shutdowns = 0;

private:
    struct Running {
        RunId id;
        std::string wav;
        bool stopped;
    };
    std::vector<Running> m_running;
    RunId m_nextId = 1;
};

}  // namespace carrowick
