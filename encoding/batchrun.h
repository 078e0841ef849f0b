// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/encodernames.h"
#include "base/result.h"
#include "base/rewrittenfile.h"
#include "encoding/commandline.h"
#include "encoding/encoderoptions.h"
#include "encoding/runoutcome.h"

namespace carrowick {

class SettingsStore;

// One started encoder, as the platform knows it.
using RunId = std::uint64_t;

// What the system tells of a running encoder's life, for the watch on
// encoders that stall: the processor time it has used so far and the size of
// its output file (0 while there is none). Either growing is a sign of life.
struct EncoderActivity {
    std::chrono::milliseconds cpuTime{0};
    std::uint64_t outputBytes = 0;
    bool operator==(const EncoderActivity& o) const {
        return cpuTime == o.cpuTime && outputBytes == o.outputBytes;
    }
    bool operator!=(const EncoderActivity& o) const { return !(*this == o); }
};

// Hears of each started encoder's end.
class EncoderEndListener {
public:
    virtual ~EncoderEndListener() = default;
    // Encoder `id` has ended: Encoded when it exited 0 and the MP3 of its
    // command (the last argument) exists and is not empty, Stopped when it
    // was ended by stopAll(), Failed with the reason otherwise.
    virtual void encoderEnded(RunId id, const FileResult& result) = 0;
    // Encoder `id` said how far it is: `fraction` (0 to 1) of its file, from
    // zembrel's progress lines. An encoder that says nothing is never heard here.
    virtual void encoderProgress(RunId /*id*/, double /*fraction*/) {}
};

// One of zembrel's progress lines, "progress: DONE/TOTAL" (its line end and
// blanks around it off), as the fraction of the file done; nothing for any
// other line.
std::optional<double> progressOf(const std::string& line);

// What the batch run asks of the platform. Linux and Windows each provide one;
// tests provide recorders. Several encoders may run at once, each started for
// its own batch file; with one at a time the run is the classic one.
//
// Nothing here waits: the platform watches its encoders from the program's
// event loop (or a plain loop of a command-line driver) and tells the
// listener of each end from there, never from inside one of these calls.
class BatchPlatform {
public:
    virtual ~BatchPlatform() = default;

    // Readies the next start() of a run whose encoder folder is `encoderFolder`
    // (the folder the user chose the encoder in; empty when none was chosen).
    // That start looks for the encoder in `encoderFolder` alone, or, with none
    // chosen, in Carrowick's own folder (the bundled encoder) and then on PATH;
    // never in the folder the WAV files came from, nor in the current one.
    // Returns the run folder, which it makes the process's current directory:
    // the batch files are written there and the encoders run there. That is
    // `encoderFolder` when new files can be made in it, otherwise Carrowick's
    // own state folder (made when missing, private to the user), so that no
    // batch file lands among the user's files. Fails naming the folder and the
    // reason when there is no such folder to be had.
    virtual Result<std::string> enterRunFolder(const std::string& encoderFolder) = 0;

    // The encoder started for a file, or why it could not even be started
    // (no batch file, encoder not found, not executable, cannot start): then
    // `id` is empty and `failure` tells why.
    struct Started {
        std::optional<RunId> id;
        FileResult failure;
    };
    // Makes the folders `tree` (relative, each one followed by the separator:
    // "Trip/Day 1/") inside `saveFolder`, one level at a time, where they are
    // missing. Never through a link: a link, or a file, where a folder should
    // be is refused. Fails naming the folder and why ("Cannot save into
    // "/mnt/mp3/Trip": it is a link, not a folder").
    virtual Result<> makeFolders(const std::string& saveFolder, const std::string& tree) = 0;
    // Whether anything stands at `path`: a file, a folder, a link (also one to nothing).
    virtual bool exists(const std::string& path) = 0;
    // Starts the encoder of `command` for the batch file `batchFile` the run has
    // just written into the run folder ("go.bat" for the first slot), found
    // as the last enterRunFolder() said.
    virtual Started start(const EncoderCommand& command, const std::string& batchFile) = 0;
    // Who hears of the encoders' ends; null for nobody (they are still reaped).
    virtual void setEndListener(EncoderEndListener* listener) = 0;
    // Ends every running encoder and what it started; their ends come as
    // Stopped. Does nothing when nothing runs.
    virtual void stopAll() = 0;
    // Ends the one encoder `id` and what it started, as stopAll() does; its
    // end comes as Stopped. Nothing when it is not running.
    virtual void stopOne(RunId id) = 0;
    // How much processor time encoder `id` has used and how large its output
    // is now; nothing when the system cannot tell (then only its progress
    // lines are signs of life).
    virtual std::optional<EncoderActivity> activity(RunId /*id*/) { return std::nullopt; }
    // Asks the system to power off and waits (a bounded time) for its answer:
    // why not, when it did not take the request.
    virtual Result<> requestShutdown() = 0;
};

// What a run does when a file's MP3 is already there as its turn comes:
// replaces it, skips the file, or keeps both (the new one numbered " (2)"...).
enum class ExistingMp3 { Replace, Skip, KeepBoth };
// As the store keeps it: "replace", "skip", "keep both"; any other text is Replace.
ExistingMp3 existingMp3FromText(const std::string& text);
const char* existingMp3Text(ExistingMp3 existing);

// What the Encode button hands over: the window's state at the moment of the click.
struct BatchRequest {
    std::string openDialogFileName;  // OpenDialog1's file name (may be empty)
    std::vector<std::string> files;  // list captions in display order
    EncoderOptions options;          // bitrate text and the nine flags as they are now
    std::string saveFolder;          // caption of Label3
    bool powerdown = false;          // Powerdown box (its state at the end decides)
    std::size_t jobs = 1;            // files encoded at once; 0 counts as 1
    // Why nothing keeps the machine awake during the run; empty when something does.
    std::string notKeptAwake;
    // The folder each file came in through (one per file, empty for one added
    // on its own), or empty when none did.
    std::vector<std::string> roots;
    // A file that came in through a folder keeps its tree below the save folder.
    bool keepFolders = true;
    ExistingMp3 existing = ExistingMp3::Replace;
};

// The folders below the save folder file `index` of `request` is saved in
// ("Trip/Day 1/"): its tree when folders are kept, else nothing.
std::string treeFor(const BatchRequest& request, std::size_t index);
// The MP3 of file `index` by the request alone: the save folder, its tree, its name.
std::string mp3PathFor(const BatchRequest& request, std::size_t index);

// Those who follow a run: the window (progress, marks, Stop) and the report file.
class RunObserver {
public:
    virtual ~RunObserver() = default;

    // After the settings are stored, before the first file; `encoderFolder` is
    // the folder the user chose the encoder in, empty when none was chosen.
    virtual void runStarted(const BatchRequest& /*request*/, const std::string& /*encoderFolder*/) {
    }
    // Before file `index` of the request is started.
    virtual void fileStarted(std::size_t /*index*/, const std::string& /*wavPath*/) {}
    // The encoder of file `index` said how far it is, `fraction` (0 to 1) of
    // its file; only encoders that say so (zembrel) are heard.
    virtual void fileProgress(std::size_t /*index*/, double /*fraction*/) {}
    // The system is ending the run (`why`: "SIGTERM", "the computer is
    // shutting down"): told before the running files' ends, so that whoever
    // keeps a record has it first should the machine go down meanwhile.
    virtual void runEndingBySystem(const std::string& /*why*/) {}
    // The moment file `index` has ended, whatever the outcome.
    virtual void fileEnded(std::size_t /*index*/, const FileResult& /*result*/) {}
    // After the last file, also when the run ends on an error; files never
    // started are NotRun in `summary`. Before any power-off is asked for.
    virtual void runEnded(const RunSummary& /*summary*/) {}
};

// Passes every event on to several observers, in their order.
class RunObservers final : public RunObserver {
public:
    explicit RunObservers(std::vector<RunObserver*> observers)
        : m_observers(std::move(observers)) {}

    void runStarted(const BatchRequest& request, const std::string& encoderFolder) override;
    void fileStarted(std::size_t index, const std::string& wavPath) override;
    void fileProgress(std::size_t index, double fraction) override;
    void runEndingBySystem(const std::string& why) override;
    void fileEnded(std::size_t index, const FileResult& result) override;
    void runEnded(const RunSummary& summary) override;

private:
    std::vector<RunObserver*> m_observers;
};

// The batch file of a slot: "go.bat" for the first, "go-2.bat", "go-3.bat"...
// for the further ones.
std::string batchFileForSlot(std::size_t slot);

// The encoder folder the user chose: the stored Encodepath, or empty when none
// is stored (the folder the files came from never stands in for it). Only
// reads the store.
std::string chosenEncoderFolder(SettingsStore& store);

// What Encode stores before any file, and where its encoder is looked for.
struct StoredRunSettings {
    // From a folder alone: the settings were saved (what tests start from).
    StoredRunSettings(std::string folder = {}, bool wasSaved = true)  // NOLINT: implicit
        : encoderFolder(std::move(folder)), saved(wasSaved) {}
    std::string encoderFolder;  // as chosenEncoderFolder() gives it
    bool saved = true;          // false: the store is read-only and was left as it is
};

// Stores Loadpath, Bitrate, Jobs, Mode, Quality, KeepFolders and WhenMp3There
// (not into a store the user made read-only)
// and reads Encodepath, in one opening of the store: what Encode does before
// any file. Errors of the store propagate as they are.
StoredRunSettings storeRunSettings(const BatchRequest& request, SettingsStore& store);

// The whole run without a window: stores the settings, then drives a
// BatchSession to its end, calling `waitForEvents` (which lets the platform
// look at its encoders, blocking until something happened) while it runs;
// when the run asks for the power-off, requests it at once (no countdown) and
// keeps the answer in the summary's powerOffFailure.
// Throws carrowick::Error with the summary's runError when a batch file
// could not be written, after the run has ended.
RunSummary runEncodeBatch(const BatchRequest& request, SettingsStore& store,
                          BatchPlatform& platform, RunObserver& observer,
                          const std::function<void()>& waitForEvents);

// Writes `lines` to `path`, each followed by CR LF, as a new file put in the
// old one's place in one step: whatever stood at `path` (a file, or a link
// someone planted there) is replaced, never written through. Fails with
// "Cannot create file <path>: <reason>", and leaves `path` as it was.
Result<> writeBatchFile(const std::string& path, const std::vector<std::string>& lines);
// The same into `file`, which a run keeps for each of its slots: its first
// write puts a new file in place as above, later ones rewrite that file while
// its name leads to it alone (RewrittenFile).
Result<> writeBatchFile(RewrittenFile& file, const std::vector<std::string>& lines);

}  // namespace carrowick
