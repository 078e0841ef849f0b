// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "encoding/batchrun.h"
#include "encoding/runchecks.h"

namespace carrowick {

class ReadyWatch;
class ShutdownRequest;

// The batch run's services on Linux. No command interpreter reads the batch
// file: when it exists in the run folder, the encoder is started directly
// with the argument vector of its line, so no file name can change what runs.
// The encoder is the one in the chosen encoder folder, or with none chosen the
// bundled one beside Carrowick and then the first on PATH: never one that
// happens to lie among the recordings or in the current directory. Several
// encoders may run at once.
//
// Each encoder runs in a process group of its own, so that Stop ends what it
// started too, and is killed by the system when Carrowick dies. Its end is
// seen through a pidfd (or, on kernels without them, a look now and then)
// watched by `watch`, and told to the end listener from there.
//
// Each encoder's standard error goes through a pipe: it still reaches ours,
// line by line, and its last non-empty line becomes part of a failure's
// reason. Its standard input is /dev/null: nobody answers at night. Each is
// started with ZEMBREL_PROGRESS=1 in its environment: zembrel's progress
// lines ("progress: DONE/TOTAL") are told to the listener and not passed on,
// and its notes ("note: PATH: TEXT") become the notes of an encoded file.
class PosixBatchPlatform final : public BatchPlatform {
public:
    // Both are borrowed and must outlive this object. With no encoder folder
    // chosen, the encoder is looked up in `ownFolder` (by default the folder of
    // the running program, where the bundled encoder lives) and then on PATH.
    PosixBatchPlatform(ReadyWatch& watch, ShutdownRequest& shutdown);
    PosixBatchPlatform(ReadyWatch& watch, ShutdownRequest& shutdown, std::string ownFolder);
    // Ends the encoders still running and waits for them (a few seconds at most).
    ~PosixBatchPlatform() override;
    PosixBatchPlatform(const PosixBatchPlatform&) = delete;
    PosixBatchPlatform& operator=(const PosixBatchPlatform&) = delete;

    Result<std::string> enterRunFolder(const std::string& encoderFolder) override;
    Result<> makeFolders(const std::string& saveFolder, const std::string& tree) override;
    bool exists(const std::string& path) override;
    Started start(const EncoderCommand& command, const std::string& batchFile) override;
    // A run begins or ends: the encoder is looked up anew at its next start.
    void setEndListener(EncoderEndListener* listener) override {
        m_listener = listener;
        m_found = {};
    }
    void stopAll() override;
    void stopOne(RunId id) override;
    // The processor time of the encoder's process group and the bytes it has
    // written, from /proc alone: a dead network mount holds nothing up.
    std::optional<EncoderActivity> activity(RunId id) override;
    Result<> requestShutdown() override;

    // The encoders started and not yet ended.
    std::size_t running() const { return m_children.size(); }
    // Whether the encoders' own lines and a line naming each file that
    // failed go to standard error, as they do by default; the batch from a
    // terminal tells each outcome itself, on its own line.
    void setPassesLinesOn(bool passOn) { m_passOn = passOn; }

    // How long a stopped encoder may take to end before it is killed outright.
    static constexpr std::chrono::milliseconds kStopGrace{3000};

private:
    struct Child;
    // Passes on what the encoders wrote, reaps those that ended, kills those
    // overdue, and then tells the listener of each end.
    void look();
    void watchChildren();
    void readOutput(Child& child);
    void readExecReport(Child& child);
    bool hasEnded(Child& child);
    FileResult resultOf(const Child& child) const;

    ReadyWatch& m_watch;
    ShutdownRequest& m_shutdown;
    std::string m_ownFolder;
    std::string m_encoderFolder;  // as the last enterRunFolder() was told
    EncoderEndListener* m_listener = nullptr;
    bool m_passOn = true;
    RunId m_nextId = 1;
    std::vector<std::unique_ptr<Child>> m_children;
    // The encoder the last start found, and what it was looked up by.
    struct FoundProgram {
        std::string name;
        std::string folder;
        std::string searchPath;
        std::string program;
    } m_found;
    // What one look at /proc found for the encoders' groups, and when: the
    // watch asks for every running encoder within moments, and a look at
    // every process of the system for each of them would cost the window's
    // thread tens of milliseconds a second on a busy machine.
    std::map<pid_t, EncoderActivity> m_activities;
    std::chrono::steady_clock::time_point m_activitiesAt{};
};

// One process as /proc tells of it: its process group, the processor time
// it and its children that ended have used (in clock ticks), the bytes it has
// written. From the texts of /proc/PID/stat and /proc/PID/io; nothing when
// the first is not one.
struct ProcessLife {
    long long group = 0;
    std::uint64_t cpuTicks = 0;
    std::uint64_t written = 0;
};
std::optional<ProcessLife> processLife(const std::string& statText, const std::string& ioText);
// The sum of that over every process of `group`; nothing when none is left.
std::optional<EncoderActivity> groupActivity(pid_t group);
// The same for each of `groups` from one look at every process; a group with
// no process left is not in it.
std::map<pid_t, EncoderActivity> groupActivities(const std::vector<pid_t>& groups);

// The file system questions asked before a run, answered for real, with the
// same encoder search as PosixBatchPlatform.
class PosixRunProbe final : public RunProbe {
public:
    PosixRunProbe();
    explicit PosixRunProbe(std::string ownFolder);

    bool isFolder(const std::string& path) override;
    bool canWriteIn(const std::string& folder) override;
    std::string findEncoder(const std::string& encoderFolder) override;
    std::string ownFolder() override { return m_ownFolder; }
    bool isExecutable(const std::string& path) override;
    std::string sameFileKey(const std::string& path) override;

private:
    std::string m_ownFolder;
};

// Finds the encoder program `name`: with `chosenFolder` (the folder the user
// chose the encoder in) there and nowhere else; with none (empty), in
// `ownFolder` (Carrowick's own, when given) and then in each folder of
// `searchPath` (a PATH value, may be null). In each folder the name is tried
// bare and with .exe, .com, .bat, .cmd, letter case ignored. Only folders given
// by their full path are searched: a relative one (an empty PATH entry, ".")
// would be the current directory. Only regular executable files count.
// Returns the path to start, or empty.
std::string findProgram(const std::string& name, const std::string& chosenFolder,
                        const char* searchPath, const std::string& ownFolder = {});
// The same search, but any regular file counts: what the user most likely
// meant when findProgram() finds nothing executable. Empty when none.
std::string findProgramFile(const std::string& name, const std::string& chosenFolder,
                            const char* searchPath, const std::string& ownFolder = {});

// The folder a run with the encoder folder `encoderFolder` (empty: none chosen)
// writes its batch files into and runs its encoders in: `encoderFolder` when
// it is a full path and new files can be made in it, otherwise stateFolder()
// (empty without a home). Only looks; makes nothing.
std::string runFolderFor(const std::string& encoderFolder);

// The folder the running program is in, with a trailing "/"; empty when unknown.
std::string programFolder();

}  // namespace carrowick
