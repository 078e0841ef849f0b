// SPDX-License-Identifier: GPL-3.0-or-later
#include "encoding/batchrun.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/error.h"
#include "base/paths.h"
#include "encoding/batchsession.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"

namespace carrowick {

// Carries a batch from request to summary and holds the small conversions it needs. runEncodeBatch
// saves the request's settings, hands what it read back to a BatchSession and alternates between
// waiting and the stall check until the session has finished. RunObservers passes each event on to
// its observers in list order, within the call, so a slow observer holds up the ones after it. The
// other functions turn settings and progress text into values and work out output paths and batch
// file names.
void RunObservers::runStarted(const BatchRequest& request, const std::string& encoderFolder) {
    for (RunObserver* o : m_observers) o->runStarted(request, encoderFolder);
}

void RunObservers::fileStarted(std::size_t index, const std::string& wavPath) {
    for (RunObserver* o : m_observers) o->fileStarted(index, wavPath);
}

void RunObservers::fileProgress(std::size_t index, double fraction) {
    for (RunObserver* o : m_observers) o->fileProgress(index, fraction);
}

void RunObservers::runEndingBySystem(const std::string& why) {
    for (RunObserver* o : m_observers) o->runEndingBySystem(why);
}

void RunObservers::fileEnded(std::size_t index, const FileResult& result) {
    for (RunObserver* o : m_observers) o->fileEnded(index, result);
}

void RunObservers::runEnded(const RunSummary& summary) {
    for (RunObserver* o : m_observers) o->runEnded(summary);
}

// Text that matches neither of the other two choices, empty text included, means Replace.
// Comparing with existingMp3Text keeps reading and writing in step.
ExistingMp3 existingMp3FromText(const std::string& text) {
    if (text == existingMp3Text(ExistingMp3::Skip)) return ExistingMp3::Skip;
    if (text == existingMp3Text(ExistingMp3::KeepBoth)) return ExistingMp3::KeepBoth;
    return ExistingMp3::Replace;
}

// These words are what storeRunSettings saves, so changing one makes a stored choice read back as
// Replace.
const char* existingMp3Text(ExistingMp3 existing) {
    switch (existing) {
        case ExistingMp3::Skip:
            return "skip";
        case ExistingMp3::KeepBoth:
            return "keep both";
        case ExistingMp3::Replace:
            break;
    }
    return "replace";
}

// files and roots are matched by index. A file without a root gets an empty tree, as when
// keepFolders is off.
std::string treeFor(const BatchRequest& request, std::size_t index) {
    if (!request.keepFolders || index >= request.roots.size() || index >= request.files.size())
        return {};
    return treeBelowSave(request.files[index], request.roots[index]);
}

// The save folder and tree are joined as plain text, with no separator added here. An index past
// the end gives an empty path.
std::string mp3PathFor(const BatchRequest& request, std::size_t index) {
    if (index >= request.files.size()) return {};
    return outputPath(request.files[index], request.saveFolder + treeFor(request, index));
}

// Reads a line such as "progress: 250/1000" as 0.25. Anything else gives nullopt, including
// negative numbers and text after the total.
std::optional<double> progressOf(const std::string& line) {
    static const std::string kPrefix = "progress: ";
    if (line.compare(0, kPrefix.size(), kPrefix) != 0) return std::nullopt;
    const char* p = line.c_str() + kPrefix.size();
    char* end = nullptr;
    const long long done = std::strtoll(p, &end, 10);
    // strtoll leaves end at p when it found no digits, so "progress: /10" is refused as well.
    if (end == p || *end != '/') return std::nullopt;
    p = end + 1;
    const long long total = std::strtoll(p, &end, 10);
    if (end == p || *end != '\0' || done < 0 || total < 0) return std::nullopt;
    // A total of 0 counts as complete and keeps the division below from having a zero divisor.
    if (total == 0) return 1.0;
    return std::min(1.0, static_cast<double>(done) / static_cast<double>(total));
}

// Slot 0 keeps the plain name and later slots count from 2: for a name like go.bat, slot 1 gives
// go-2.bat. The name must contain a dot, or substr throws.
std::string batchFileForSlot(std::size_t slot) {
    if (slot == 0) return kBatchFileName;
    const std::string name = kBatchFileName;
    const auto dot = name.rfind('.');
    return name.substr(0, dot) + "-" + std::to_string(slot + 1) + name.substr(dot);
}

std::string chosenEncoderFolder(SettingsStore& store) {
    const OpenedStore opened(store);
    return store.readString(settings::kEncodepath, std::string());
}

// Each line, the last included, ends in CR LF.
Result<> writeBatchFile(RewrittenFile& file, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    if (!file.write(text))
        return Failure("Cannot create file " + file.path() + ": " + std::strerror(errno));
    return {};
}

Result<> writeBatchFile(const std::string& path, const std::vector<std::string>& lines) {
    RewrittenFile file(path);
    return writeBatchFile(file, lines);
}

// Returns the encoder folder whether or not the settings could be saved. A job count of 0 is
// stored as 1, while the request itself stays as it was.
StoredRunSettings storeRunSettings(const BatchRequest& request, SettingsStore& store) {
    const std::string loadFolder = folderPart(request.openDialogFileName);
    const OpenedStore opened(store);
    // A store the user made read-only is only read: the run goes ahead without saving.
    const bool saved = !store.isReadOnly();
    if (saved) {
        // One replace of the store, so that the first file is not kept waiting for three.
        store.writeStrings(
            {{settings::kLoadpath, loadFolder},
             {settings::kBitrate, request.options.bitrate},
             {settings::kJobs, std::to_string(std::max<std::size_t>(1, request.jobs))},
             {settings::kMode, modeValue(request.options.mode)},
             {settings::kQuality, std::to_string(request.options.quality)},
             {settings::kKeepFolders, request.keepFolders ? "1" : "0"},
             {settings::kWhenMp3There, existingMp3Text(request.existing)}});
    }
    return StoredRunSettings(store.readString(settings::kEncodepath, std::string()), saved);
}

RunSummary runEncodeBatch(const BatchRequest& request, SettingsStore& store,
                          BatchPlatform& platform, RunObserver& observer,
                          const std::function<void()>& waitForEvents) {
    // The settings are stored while the arguments are evaluated, so this is done before the
    // session exists.
    BatchSession session(request, storeRunSettings(request, store), platform, observer);
    session.start();
    while (!session.finished()) {
        // This has to return from time to time even when no event comes, since stalls and the end
        // of the run are looked at only between waits.
        waitForEvents();
        session.watchStalls();
    }
    // Throwing here also means that a run with an error never gets as far as the power-off
    // request.
    if (!session.summary().runError.empty()) throw Error(session.summary().runError);
    RunSummary summary = session.summary();
    if (summary.shutdownRequested) summary.powerOffFailure = platform.requestShutdown().error();
    return summary;
}

}  // namespace carrowick
