// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <unistd.h>

#include <QObject>
#include <QTimer>
#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "base/error.h"
#include "encoding/batchrun.h"
#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/savefolders.h"
#include "platform/posix/statefolder.h"

namespace carrowick {

// Records what the run asks of the platform. Entering the folder is real, so
// the batch files land in the test's own encoder folder (with none chosen, or
// one that cannot be written, in Carrowick's state folder under the test's
// XDG_STATE_HOME); no encoder is ever started. From the event loop, the earliest started file ends,
// one at a time, with the outcome the test set for its WAV path (Encoded when none), or Stopped
// once stopAll() was called; with `holdEnds` none ends until endNext().
class RecordingBatchPlatform final : public BatchPlatform {
public:
    Result<std::string> enterRunFolder(const std::string& encoderFolder) override {
        folders.push_back(encoderFolder);
        std::string folder = runFolderFor(encoderFolder);
        if (folder != encoderFolder) makeStateFolders(folder);
        if (::chdir(folder.c_str()) != 0) return Failure("Cannot enter folder " + folder);
        return folder;
    }
    // The folders and the look at an MP3 are the real ones.
    Result<> makeFolders(const std::string& saveFolder, const std::string& tree) override {
        return makeFoldersBelow(saveFolder, tree);
    }
    bool exists(const std::string& path) override { return somethingAt(path); }
    Started start(const EncoderCommand& command, const std::string& batchFile) override {
        lines.push_back(command.line);
        batchFiles.push_back(batchFile);
        const std::string& wav = command.argv[command.argv.size() - 2];
        if (const auto it = startFailures.find(wav); it != startFailures.end()) {
            return Started{std::nullopt, FileResult{FileOutcome::Failed, it->second}};
        }
        m_running.push_back({m_nextId, wav, false});
        mostAtOnce = std::max(mostAtOnce, m_running.size());
        if (!holdEnds) QTimer::singleShot(0, &m_context, [this] { endNext(); });
        return Started{m_nextId++, {}};
    }
    void setEndListener(EncoderEndListener* listener) override { m_listener = listener; }
    // The earliest running file says how far it is, as zembrel's progress lines do.
    void progressOfFirst(double fraction) {
        if (!m_running.empty() && m_listener)
            m_listener->encoderProgress(m_running.front().id, fraction);
    }
    // Ends the earliest running file now.
    void endNext() {
        if (m_running.empty()) return;
        const Running done = m_running.front();
        m_running.erase(m_running.begin());
        FileResult result{FileOutcome::Stopped, {}};
        if (!done.stopped) {
            const auto it = outcomes.find(done.wav);
            result = it == outcomes.end() ? FileResult{FileOutcome::Encoded, {}} : it->second;
        }
        if (m_listener) m_listener->encoderEnded(done.id, result);
    }
    void stopAll() override {
        ++stops;
        for (Running& r : m_running) r.stopped = true;
        if (holdEnds)
            for (std::size_t i = 0; i < m_running.size(); ++i)
                QTimer::singleShot(0, &m_context, [this] { endNext(); });
    }
    void stopOne(RunId id) override {
        ++stops;
        for (Running& r : m_running)
            if (r.id == id) r.stopped = true;
        if (holdEnds) QTimer::singleShot(0, &m_context, [this] { endNext(); });
    }
    std::size_t running() const { return m_running.size(); }
    Result<> requestShutdown() override {
        ++shutdowns;
        return onShutdown ? onShutdown() : Result<>();
    }

    // Set by the test: outcomes by WAV path, files whose start fails, and
    // whether files end only when the test says so (or when stopped).
    std::map<std::string, FileResult> outcomes;
    std::map<std::string, std::string> startFailures;
    bool holdEnds = false;
    // The system's answer to the power-off, when the test sets one.
    std::function<Result<>()> onShutdown;

    std::vector<std::string> folders;
    std::vector<std::string> lines;
    std::vector<std::string> batchFiles;
    std::size_t mostAtOnce = 0;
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
    EncoderEndListener* m_listener = nullptr;
    // Ends queued to the event loop die with the platform.
    QObject m_context;
};

}  // namespace carrowick
