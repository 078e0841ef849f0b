#include "encoding/batchrun.h"

#include <algorithm>
#include <fstream>

#include "base/error.h"
#include "base/paths.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

namespace carrowick {

namespace {

struct StoredRunSettings {
    std::string encoderFolder;
    bool saved = true;  // false: the store is read-only and was left as it is
};

// Stores the load folder, the bitrate and the files at once, and reads the
// encoder folder, in one opening of the store. A store the user made
// read-only is only read: the run goes ahead without saving them.
StoredRunSettings storeRunSettings(SettingsStore& store, const std::string& loadFolder,
                                   const std::string& bitrate, std::size_t jobs) {
    const OpenedStore opened(store);
    StoredRunSettings stored;
    stored.saved = !store.isReadOnly();
    if (stored.saved) {
        store.writeString(settings::kLoadpath, loadFolder);
        store.writeString(settings::kBitrate, bitrate);
        store.writeString(settings::kJobs, std::to_string(std::max<std::size_t>(1, jobs)));
    }
    stored.encoderFolder = store.readString(settings::kEncodepath, loadFolder);
    return stored;
}

// The files of one run and the encoders running for them.
class Run final {
public:
    Run(const BatchRequest& request, BatchPlatform& platform, RunObserver& observer,
        StoredRunSettings stored)
        : m_request(request),
          m_platform(platform),
          m_observer(observer),
          m_encoderFolder(std::move(stored.encoderFolder)),
          m_slotBusy(std::max<std::size_t>(1, request.jobs), false) {
        m_summary.results.resize(request.files.size());
        m_summary.settingsNotSaved = !stored.saved;
    }

    RunSummary go() {
        try {
            loop();
        } catch (...) {
            // Nothing may outlive the run unwatched: end what still runs, then let the error go on.
            m_platform.stopAll();
            while (!m_running.empty()) collectOne();
            throw;
        }
        m_summary.stopped = m_stopped;
        m_summary.shutdownRequested = m_request.powerdown && !m_stopped && !m_batchError;
        m_observer.runEnded(m_summary);
        if (m_batchError) throw *m_batchError;
        if (m_summary.shutdownRequested) m_platform.requestShutdown();
        return m_summary;
    }

private:
    struct Running {
        RunId id;
        std::size_t index;
        std::size_t slot;
    };

    void loop() {
        for (;;) {
            while (!m_stopped && !m_batchError && m_running.size() < m_slotBusy.size() &&
                   m_next < m_request.files.size()) {
                if (m_observer.stopRequested()) {
                    m_stopped = true;
                    break;
                }
                startNext();
            }
            if (m_running.empty()) return;
            collectOne();
            if (!m_stopped && m_observer.stopRequested()) m_stopped = true;
            // Whatever runs when Stop came is ended too; asking again is harmless.
            if (m_stopped && !m_running.empty()) m_platform.stopAll();
        }
    }

    void startNext() {
        const std::size_t slot = static_cast<std::size_t>(
            std::find(m_slotBusy.begin(), m_slotBusy.end(), false) - m_slotBusy.begin());
        const std::size_t index = m_next++;
        const std::string& wavPath = m_request.files[index];
        m_observer.fileStarted(index, wavPath);
        const EncoderCommand command =
            buildCommand(wavPath, m_request.options, m_request.saveFolder);
        // A folder that cannot be entered leaves the current one; the batch file goes there.
        m_platform.setCurrentDirectory(m_encoderFolder);
        const std::string batchFile = batchFileForSlot(slot);
        try {
            writeBatchFile(batchFile, {command.line});
        } catch (const Error& e) {
            m_batchError = e;
            end(index, FileResult{FileOutcome::Failed, e.what()});
            return;
        }
        BatchPlatform::Started started = m_platform.start(command, batchFile);
        if (!started.id) {
            started.failure.outcome = FileOutcome::Failed;
            end(index, started.failure);
            return;
        }
        m_running.push_back({*started.id, index, slot});
        m_slotBusy[slot] = true;
    }

    void collectOne() {
        auto [id, result] = m_platform.waitAny();
        const auto it = std::find_if(m_running.begin(), m_running.end(),
                                     [id = id](const Running& r) { return r.id == id; });
        if (it == m_running.end()) return;  // not one of ours: nothing to record
        const Running done = *it;
        m_running.erase(it);
        m_slotBusy[done.slot] = false;
        if (result.outcome == FileOutcome::Stopped) m_stopped = true;
        end(done.index, std::move(result));
    }

    void end(std::size_t index, FileResult result) {
        m_summary.results[index] = std::move(result);
        m_observer.fileEnded(index, m_summary.results[index]);
    }

    const BatchRequest& m_request;
    BatchPlatform& m_platform;
    RunObserver& m_observer;
    const std::string m_encoderFolder;
    std::vector<bool> m_slotBusy;
    std::vector<Running> m_running;
    std::size_t m_next = 0;
    bool m_stopped = false;
    std::optional<Error> m_batchError;
    RunSummary m_summary;
};

}  // namespace

void RunObservers::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    for (RunObserver* o : m_observers) o->runStarted(request, encoderFolder);
}

void RunObservers::fileStarted(std::size_t index, const std::string& wavPath) {
    for (RunObserver* o : m_observers) o->fileStarted(index, wavPath);
}

void RunObservers::fileEnded(std::size_t index, const FileResult& result) {
    for (RunObserver* o : m_observers) o->fileEnded(index, result);
}

void RunObservers::runEnded(const RunSummary& summary) {
    for (RunObserver* o : m_observers) o->runEnded(summary);
}

bool RunObservers::stopRequested() {
    bool stop = false;
    for (RunObserver* o : m_observers) stop = o->stopRequested() || stop;
    return stop;
}

std::string batchFileForSlot(std::size_t slot) {
    if (slot == 0) return kBatchFileName;
    const std::string name = kBatchFileName;
    const auto dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(slot + 1) + name.substr(dot);
}

std::string encoderFolderFor(const BatchRequest& request, SettingsStore& store) {
    const OpenedStore opened(store);
    return store.readString(settings::kEncodepath, folderPart(request.openDialogFileName));
}

void writeBatchFile(const std::string& fileName, const std::vector<std::string>& lines) {
    // Binary mode, so the line end is CR LF on every platform and nothing else.
    std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
    for (const std::string& line : lines) {
        if (!out) break;
        out << line << "\r\n";
    }
    // A full disk shows only when the buffer is flushed, so close before judging.
    out.close();
    if (!out) throw Error("Cannot create file " + fileName);
}

RunSummary runEncodeBatch(const BatchRequest& request, SettingsStore& store,
                          BatchPlatform& platform, RunObserver& observer) {
    const std::string loadFolder = folderPart(request.openDialogFileName);
    StoredRunSettings stored =
        storeRunSettings(store, loadFolder, request.options.bitrate, request.jobs);
    observer.runStarted(request, stored.encoderFolder);
    return Run(request, platform, observer, std::move(stored)).go();
}

RunSummary runEncodeBatch(const BatchRequest& request, SettingsStore& store,
                          BatchPlatform& platform) {
    RunObserver nobody;
    return runEncodeBatch(request, store, platform, nobody);
}

}  // namespace carrowick
