// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <set>

#include "base/error.h"
#include "encoding/batchrun.h"
#include "encoding/batchsession.h"
#include "tests/encoding/batchtestsupport.h"

using batchtest::CwdGuard;
using batchtest::MemoryStore;
using batchtest::native;
using batchtest::readFile;
using batchtest::TempDir;
using carrowick::BatchRequest;
using carrowick::EncoderCommand;
using carrowick::ExistingMp3;
using carrowick::existingMp3Text;
using carrowick::FileOutcome;
using carrowick::FileResult;
using carrowick::RunId;
namespace fs = std::filesystem;

namespace {

// Changes directory for real, into the chosen encoder folder or, with none
// chosen, the test's stand-in for Carrowick's state folder, so that the real
// batch-file writer puts the batch files where the run would; logs each call
// with what the batch file held.
// endNext() is the event a real platform delivers from its loop: the running
// file the test names (the earliest by default) ends with the outcome set for
// its WAV path, Encoded when none, Stopped when stopAll() came first.
class RecordingPlatform final : public carrowick::BatchPlatform {
public:
    explicit RecordingPlatform(std::vector<std::string>& log) : m_log(log) {}

    carrowick::Result<std::string> enterRunFolder(const std::string& encoderFolder) override {
        const std::string folder = encoderFolder.empty() ? stateFolder : encoderFolder;
        std::error_code ec;
        fs::current_path(folder, ec);
        m_log.push_back("cd " + folder + (ec ? " failed" : ""));
        if (ec) return carrowick::Failure("Cannot enter folder " + folder + ": " + ec.message());
        return folder;
    }
    carrowick::Result<> makeFolders(const std::string& saveFolder,
                                    const std::string& tree) override {
        m_log.push_back("folders " + saveFolder + tree);
        const auto it = folderFailures.find(tree);
        if (it == folderFailures.end()) return {};
        return carrowick::Failure(it->second);
    }
    bool exists(const std::string& path) override { return present.count(path) > 0; }
    Started start(const EncoderCommand& command, const std::string& batchFile) override {
        const std::string wav = command.argv[command.argv.size() - 2];
        m_log.push_back("start " + batchFile + " " + wav);
        mp3s.push_back(command.argv.back());
        batchText.push_back(readFile(batchFile));
        cwdAtStart.push_back(fs::current_path());
        if (const auto it = startFailures.find(wav); it != startFailures.end()) {
            return Started{std::nullopt, FileResult{FileOutcome::Failed, it->second}};
        }
        running.push_back({m_nextId, wav});
        return Started{m_nextId++, {}};
    }
    void setEndListener(carrowick::EncoderEndListener* l) override { listener = l; }
    // Ends the running file `wav` (the earliest when empty, or the next of
    // endOrder), with `forced` as its outcome when given.
    void endNext(const std::string& wav = {}, std::optional<FileResult> forced = {}) {
        ASSERT_FALSE(running.empty()) << "nothing runs";
        runningAtEnd.push_back(running.size());
        std::string wanted = wav;
        if (wanted.empty() && !endOrder.empty()) {
            wanted = endOrder.front();
            endOrder.pop_front();
        }
        std::size_t pick = 0;
        for (std::size_t i = 0; i < running.size(); ++i)
            if (running[i].second == wanted) pick = i;
        const auto [id, name] = running[pick];
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(pick));
        FileResult result;
        if (forced) {
            result = *forced;
        } else if (stopped.count(id)) {
            result.outcome = FileOutcome::Stopped;
        } else if (const auto it = outcomes.find(name); it != outcomes.end()) {
            result = it->second;
        } else {
            result.outcome = FileOutcome::Encoded;
        }
        m_log.push_back("end " + name + " " + carrowick::outcomeWord(result.outcome));
        if (listener) listener->encoderEnded(id, result);
    }
    void stopAll() override {
        m_log.push_back("stop all");
        for (const auto& r : running) stopped.insert(r.first);
    }
    void stopOne(RunId id) override {
        m_log.push_back("stop " + std::to_string(id));
        stopped.insert(id);
    }
    std::optional<carrowick::EncoderActivity> activity(RunId id) override {
        const auto it = activities.find(id);
        if (it == activities.end()) return std::nullopt;
        return it->second;
    }
    std::map<RunId, carrowick::EncoderActivity> activities;  // what the system tells, by encoder
    carrowick::Result<> requestShutdown() override {
        m_log.push_back("shutdown");
        if (shutdownAnswer.empty()) return {};
        return carrowick::Failure(shutdownAnswer);
    }
    std::string shutdownAnswer;  // the system's refusal; empty: the power-off was taken

    std::map<std::string, FileResult> outcomes;
    std::map<std::string, std::string> startFailures;
    std::map<std::string, std::string> folderFailures;  // by tree: why it cannot be made
    std::set<std::string> present;                      // what exists, to the run's look
    std::vector<std::string> mp3s;                      // each started encoder's MP3
    std::deque<std::string> endOrder;                   // WAV paths in the order they end
    std::vector<std::size_t> runningAtEnd;
    carrowick::EncoderEndListener* listener = nullptr;
    std::vector<std::pair<RunId, std::string>> running;
    std::set<RunId> stopped;
    std::vector<std::string> batchText;
    std::vector<fs::path> cwdAtStart;
    std::string stateFolder;

private:
    std::vector<std::string>& m_log;
    RunId m_nextId = 1;
};

// Logs what the run tells its observers, and asks for Stop when told to.
class LoggingObserver final : public carrowick::RunObserver {
public:
    explicit LoggingObserver(std::vector<std::string>& log) : m_log(log) {}

    void runStarted(const BatchRequest& request, const std::string& encoderFolder) override {
        m_log.push_back("run started " + std::to_string(request.files.size()) + " in " +
                        encoderFolder);
    }
    void fileStarted(std::size_t index, const std::string& wavPath) override {
        m_log.push_back("file " + std::to_string(index) + " " + wavPath);
    }
    void runEndingBySystem(const std::string& why) override { m_log.push_back("ending by " + why); }
    void fileEnded(std::size_t index, const FileResult& result) override {
        m_log.push_back("ended " + std::to_string(index) + " " +
                        carrowick::outcomeWord(result.outcome) +
                        (result.reason.empty() ? "" : " " + result.reason));
    }
    void runEnded(const carrowick::RunSummary& summary) override {
        m_log.push_back("run ended " + std::to_string(summary.encoded()) + " encoded");
        ended = summary;
    }

    std::optional<carrowick::RunSummary> ended;

private:
    std::vector<std::string>& m_log;
};

std::vector<FileOutcome> outcomesOf(const carrowick::RunSummary& s) {
    std::vector<FileOutcome> out;
    for (const FileResult& r : s.results) out.push_back(r.outcome);
    return out;
}

class BatchRun : public testing::Test {
protected:
    // Each test starts in its own folder and leaves the process where it was.
    void SetUp() override {
        fs::current_path(m_tmp.path());
        m_enc = m_tmp.folder("enc");
        m_store.values["Encodepath"] = m_enc;
        m_platform.stateFolder = m_tmp.folder("state");
    }

    // The whole run, each wait for events ending the next file.
    carrowick::RunSummary run(const BatchRequest& req) {
        return carrowick::runEncodeBatch(req, m_store, m_platform, m_observer,
                                         [this] { m_platform.endNext(); });
    }

    BatchRequest request(std::vector<std::string> files, bool powerdown = false) const {
        BatchRequest req;
        req.files = std::move(files);
        req.saveFolder = "/out/";
        req.powerdown = powerdown;
        return req;
    }

    TempDir m_tmp;
    CwdGuard m_cwd;  // declared after m_tmp: the cwd is put back before the folder goes
    std::vector<std::string> m_log;
    MemoryStore m_store{m_log};
    RecordingPlatform m_platform{m_log};
    LoggingObserver m_observer{m_log};
    std::string m_enc;
};

TEST_F(BatchRun, OneAtATimeStoresSettingsThenWritesGoBatAndRunsEachFileInOrder) {
    BatchRequest req = request({native("/home/ann/in/a.wav"), native("/home/ann/in/b.wav")}, true);
    req.openDialogFileName = native("/home/ann/in/first.wav");
    req.options.bitrate = "160";
    req.options.crc = true;
    req.saveFolder = native("/home/ann/out/");

    const auto summary = run(req);

    const std::string lineA =
        native(R"(call zembrel -c -b 160 "/home/ann/in/a.wav" "/home/ann/out/a.mp3")");
    const std::string lineB =
        native(R"(call zembrel -c -b 160 "/home/ann/in/b.wav" "/home/ann/out/b.mp3")");
    const std::vector<std::string> expected = {
        "open",
        "write Loadpath=" + native("/home/ann/in/"),
        "write Bitrate=160",
        "write Jobs=1",
        "write Mode=Constant",
        "write Quality=2",
        "write KeepFolders=1",
        "write WhenMp3There=replace",
        "read Encodepath default ",
        "close",
        "run started 2 in " + m_enc,
        "file 0 " + native("/home/ann/in/a.wav"),
        "cd " + m_enc,
        "start go.bat " + native("/home/ann/in/a.wav"),
        "end " + native("/home/ann/in/a.wav") + " encoded",
        "ended 0 encoded",
        "file 1 " + native("/home/ann/in/b.wav"),
        "cd " + m_enc,
        "start go.bat " + native("/home/ann/in/b.wav"),
        "end " + native("/home/ann/in/b.wav") + " encoded",
        "ended 1 encoded",
        "run ended 2 encoded",
        "shutdown",
    };
    EXPECT_EQ(m_log, expected);
    EXPECT_EQ(m_platform.batchText, (std::vector<std::string>{lineA + "\r\n", lineB + "\r\n"}));
    EXPECT_EQ(readFile(fs::path(m_enc) / "go.bat"), lineB + "\r\n");
    EXPECT_FALSE(fs::exists(m_tmp.path() / "go.bat"));
    EXPECT_EQ(outcomesOf(summary),
              (std::vector<FileOutcome>{FileOutcome::Encoded, FileOutcome::Encoded}));
    EXPECT_TRUE(summary.shutdownRequested);
    EXPECT_FALSE(summary.stopped);
}

// Whether an MP3 is there is looked at just before each file's encoder would
// start, after the folders of its tree are made: an MP3 that an earlier file
// of the same run writes counts as there too.
TEST_F(BatchRun, AnMp3AlreadyThereIsReplacedSkippedOrKeptBesideTheNewOne) {
    struct Case {
        ExistingMp3 existing;
        std::vector<FileOutcome> outcomes;
        std::vector<std::string> mp3s;  // of the encoders started
    };
    const std::vector<Case> cases = {
        {ExistingMp3::Replace,
         {FileOutcome::Encoded, FileOutcome::Encoded, FileOutcome::Encoded},
         {"/out/a.mp3", "/out/b.mp3", "/out/b.mp3"}},
        {ExistingMp3::Skip,
         {FileOutcome::Skipped, FileOutcome::Encoded, FileOutcome::Skipped},
         {"/out/b.mp3"}},
        {ExistingMp3::KeepBoth,
         {FileOutcome::Encoded, FileOutcome::Encoded, FileOutcome::Encoded},
         {"/out/a (3).mp3", "/out/b.mp3", "/out/b (2).mp3"}},
    };
    for (const Case& c : cases) {
        m_log.clear();
        m_platform.mp3s.clear();
        m_platform.present = {native("/out/a.mp3"), native("/out/a (2).mp3")};
        // b.wav listed twice: its second turn finds the MP3 of its first.
        BatchRequest req = request({native("/in/a.wav"), native("/in/b.wav"), native("/in/b.wav")});
        req.saveFolder = native("/out/");
        req.existing = c.existing;
        const auto summary = run(req);
        std::vector<std::string> mp3s;
        for (const std::string& mp3 : c.mp3s) mp3s.push_back(native(mp3));
        EXPECT_EQ(outcomesOf(summary), c.outcomes) << existingMp3Text(c.existing);
        EXPECT_EQ(m_platform.mp3s, mp3s) << existingMp3Text(c.existing);
        if (c.existing == ExistingMp3::Skip) {
            EXPECT_EQ(summary.results[0].reason, "an MP3 is already there");
            EXPECT_EQ(summary.results[0].mp3, native("/out/a.mp3"));
        }
        if (c.existing == ExistingMp3::KeepBoth) {
            EXPECT_EQ(summary.results[0].mp3, native("/out/a (3).mp3"));
        }
    }
}

// A file that came through a folder goes into its tree below the save folder,
// made first; a tree that cannot be made fails that file alone.
TEST_F(BatchRun, FilesOfAnAddedFolderKeepTheirTreeAndABlockedTreeFailsOnlyItsFile) {
    BatchRequest req = request({native("/rec/Trip/Day 1/take.wav"), native("/rec/Trip/take.wav"),
                                native("/rec/Blocked/take.wav"), native("/in/own.wav")});
    req.roots = {native("/rec/Trip"), native("/rec/Trip"), native("/rec/Blocked"), ""};
    req.saveFolder = native("/out/");
    const std::string blocked = native("Blocked/");
    m_platform.folderFailures[blocked] =
        "Cannot save into \"/out/Blocked\": it is a link, not a folder";
    const auto summary = run(req);
    EXPECT_EQ(m_platform.mp3s,
              (std::vector<std::string>{native("/out/Trip/Day 1/take.mp3"),
                                        native("/out/Trip/take.mp3"), native("/out/own.mp3")}));
    EXPECT_EQ(outcomesOf(summary),
              (std::vector<FileOutcome>{FileOutcome::Encoded, FileOutcome::Encoded,
                                        FileOutcome::Failed, FileOutcome::Encoded}));
    EXPECT_EQ(summary.results[2].reason, m_platform.folderFailures[blocked]);
    const auto made = std::count_if(m_log.begin(), m_log.end(), [](const std::string& line) {
        return line.rfind("folders ", 0) == 0;
    });
    EXPECT_EQ(made, 3);  // one look for each file with a tree, none for the one without

    // Without the trees, every file goes straight into the save folder.
    m_platform.mp3s.clear();
    req.files = {native("/rec/Trip/Day 1/take.wav"), native("/in/own.wav")};
    req.roots = {native("/rec/Trip"), ""};
    req.keepFolders = false;
    run(req);
    EXPECT_EQ(m_platform.mp3s,
              (std::vector<std::string>{native("/out/take.mp3"), native("/out/own.mp3")}));
}

TEST_F(BatchRun, EveryFileGetsItsOwnOutcomeAndFailuresDoNotStopTheRunOrThePowerOff) {
    m_platform.outcomes["/in/b.wav"] = {FileOutcome::Failed, "exit status 1: zembrel: broken"};
    m_platform.startFailures["/in/c.wav"] = "zembrel was not found in /enc or on PATH";

    const auto summary = run(request({"/in/a.wav", "/in/b.wav", "/in/c.wav", "/in/d.wav"}, true));

    EXPECT_EQ(outcomesOf(summary),
              (std::vector<FileOutcome>{FileOutcome::Encoded, FileOutcome::Failed,
                                        FileOutcome::Failed, FileOutcome::Encoded}));
    EXPECT_EQ(summary.results[1].reason, "exit status 1: zembrel: broken");
    EXPECT_EQ(summary.results[2].reason, "zembrel was not found in /enc or on PATH");
    EXPECT_EQ(summary.encoded(), 2u);
    EXPECT_EQ(summary.failed(), 2u);
    EXPECT_NE(std::find(m_log.begin(), m_log.end(),
                        "ended 2 failed zembrel was not found in /enc or on PATH"),
              m_log.end());
    // The power-off comes after the last file and after the observers heard the end.
    ASSERT_GE(m_log.size(), 2u);
    EXPECT_EQ(m_log[m_log.size() - 2], "run ended 2 encoded");
    EXPECT_EQ(m_log.back(), "shutdown");
    EXPECT_TRUE(summary.shutdownRequested);
}

TEST_F(BatchRun, SeveralAtOnceStartInListOrderEachInTheBatchFileOfAFreeSlot) {
    BatchRequest req =
        request({"/in/1.wav", "/in/2.wav", "/in/3.wav", "/in/4.wav", "/in/5.wav"}, true);
    req.jobs = 3;
    // The second file ends first, then the first, and so on.
    m_platform.endOrder = {"/in/2.wav", "/in/1.wav", "/in/4.wav", "/in/3.wav", "/in/5.wav"};

    const auto summary = run(req);

    std::vector<std::string> platformCalls;
    for (const std::string& l : m_log)
        if (l.rfind("start ", 0) == 0 || l.rfind("end ", 0) == 0 || l == "shutdown")
            platformCalls.push_back(l);
    const std::vector<std::string> expected = {
        "start go.bat /in/1.wav",
        "start go-2.bat /in/2.wav",
        "start go-3.bat /in/3.wav",
        "end /in/2.wav encoded",
        "start go-2.bat /in/4.wav",
        "end /in/1.wav encoded",
        "start go.bat /in/5.wav",
        "end /in/4.wav encoded",
        "end /in/3.wav encoded",
        "end /in/5.wav encoded",
        "shutdown",
    };
    EXPECT_EQ(platformCalls, expected);
    EXPECT_EQ(m_platform.runningAtEnd, (std::vector<std::size_t>{3, 3, 3, 2, 1}));
    EXPECT_EQ(summary.encoded(), 5u);
    EXPECT_EQ(m_store.values["Jobs"], "3");
    for (const char* name : {"go.bat", "go-2.bat", "go-3.bat"})
        EXPECT_TRUE(fs::exists(fs::path(m_enc) / name)) << name;
    // The slot's batch file holds the line of the last file it ran.
    EXPECT_EQ(readFile(fs::path(m_enc) / "go-2.bat"),
              carrowick::buildCommand(req.files[3], req.options, req.saveFolder).line + "\r\n");
}

TEST_F(BatchRun, EmptyListStoresSettingsRunsNothingAndStillPowersDown) {
    BatchRequest req;  // files only ever dropped: no dialog file name
    req.options.bitrate = "abc";
    req.powerdown = true;
    m_store.values.clear();

    run(req);

    EXPECT_EQ(m_log, (std::vector<std::string>{
                         "open", "write Loadpath=", "write Bitrate=abc", "write Jobs=1",
                         "write Mode=Constant", "write Quality=2", "write KeepFolders=1",
                         "write WhenMp3There=replace", "read Encodepath default ", "close",
                         "run started 0 in ", "run ended 0 encoded", "shutdown"}));
    EXPECT_EQ(m_store.values["Loadpath"], "");
    EXPECT_FALSE(fs::exists(m_tmp.path() / "go.bat"));
}

TEST_F(BatchRun, WithoutAChosenEncoderFolderGoBatGoesIntoTheStateFolderNotAmongTheFiles) {
    m_store.values.clear();
    const std::string wav = native("/in/x.wav");
    BatchRequest req = request({wav});
    req.openDialogFileName = native("/in/x.wav");
    req.saveFolder = native("/out/");

    run(req);

    const std::string state = m_platform.stateFolder;
    EXPECT_EQ(m_log,
              (std::vector<std::string>{
                  "open", "write Loadpath=" + native("/in/"), "write Bitrate=128", "write Jobs=1",
                  "write Mode=Constant", "write Quality=2", "write KeepFolders=1",
                  "write WhenMp3There=replace", "read Encodepath default ", "close",
                  "run started 1 in ", "file 0 " + wav, "cd " + state, "start go.bat " + wav,
                  "end " + wav + " encoded", "ended 0 encoded", "run ended 1 encoded"}));
    EXPECT_EQ(m_platform.cwdAtStart, (std::vector<fs::path>{m_tmp.path() / "state"}));
    EXPECT_EQ(readFile(fs::path(state) / "go.bat"),
              native(R"(call zembrel -b 128 "/in/x.wav" "/out/x.mp3")") + "\r\n");
    EXPECT_FALSE(fs::exists(m_tmp.path() / "go.bat"));
}

TEST_F(BatchRun, GoBatThatCannotBeWrittenStopsTheRunWithoutPowerDown) {
    fs::create_directory(fs::path(m_enc) / "go.bat");  // refuses the write even for root
    const std::string why = "Cannot create file " + m_enc + "go.bat: ";
    std::string error;
    try {
        run(request({"/in/a.wav", "/in/b.wav"}, true));
        FAIL() << "no error";
    } catch (const carrowick::Error& e) {
        error = e.what();
    }
    // The whole path and the system's reason.
    EXPECT_EQ(error.rfind(why, 0), 0u) << error;
    EXPECT_GT(error.size(), why.size()) << error;
    EXPECT_TRUE(fs::is_directory(fs::path(m_enc) / "go.bat"));
    EXPECT_EQ(m_log, (std::vector<std::string>{
                         "open", "write Loadpath=", "write Bitrate=128", "write Jobs=1",
                         "write Mode=Constant", "write Quality=2", "write KeepFolders=1",
                         "write WhenMp3There=replace", "read Encodepath default ", "close",
                         "run started 2 in " + m_enc, "file 0 /in/a.wav", "cd " + m_enc,
                         "ended 0 failed " + error, "run ended 0 encoded"}));
    ASSERT_TRUE(m_observer.ended);
    EXPECT_EQ(outcomesOf(*m_observer.ended),
              (std::vector<FileOutcome>{FileOutcome::Failed, FileOutcome::NotRun}));
}

TEST_F(BatchRun, BatchFileOfAFurtherSlotThatCannotBeWrittenLetsTheRunningFilesEnd) {
    fs::create_directory(fs::path(m_enc) / "go-2.bat");
    BatchRequest req = request({"/in/a.wav", "/in/b.wav", "/in/c.wav"}, true);
    req.jobs = 2;
    EXPECT_THROW(run(req), carrowick::Error);
    ASSERT_TRUE(m_observer.ended);
    EXPECT_EQ(
        outcomesOf(*m_observer.ended),
        (std::vector<FileOutcome>{FileOutcome::Encoded, FileOutcome::Failed, FileOutcome::NotRun}));
    EXPECT_EQ(
        m_observer.ended->results[1].reason.rfind("Cannot create file " + m_enc + "go-2.bat: ", 0),
        0u);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "shutdown"), 0);
}

TEST_F(BatchRun, FailingStoreIsClosedAndNothingRuns) {
    m_store.failWrites = true;
    EXPECT_THROW(run(request({"/in/a.wav"}, true)), std::runtime_error);
    EXPECT_EQ(m_log, (std::vector<std::string>{"open", "write Loadpath=", "close"}));
}

// The session as its events come, one row per order of events: "end x" ends
// file x the way the platform would tell it (Stopped once Stop ended it),
// "end x encoded" or "end x stopped" ends it so whatever came before (it was
// done when Stop came; it was ended from outside), "stop" is the user's Stop.
struct EventCase {
    const char* name;
    std::size_t jobs;
    std::vector<std::string> events;
    std::vector<FileOutcome> outcomes;  // of the files a, b, c
    bool stopped;
    int stopAlls;                    // how often the platform was asked to end what runs
    std::vector<std::string> calls;  // the starts, ends, stops and the end of the run
};

class SessionEvents : public BatchRun, public testing::WithParamInterface<EventCase> {};

TEST_P(SessionEvents, EndInTheOrderTheyCome) {
    const EventCase& row = GetParam();
    BatchRequest req = request({"a", "b", "c"}, true);
    req.jobs = row.jobs;
    carrowick::BatchSession session(req, m_enc, m_platform, m_observer);
    session.start();
    for (const std::string& event : row.events) {
        ASSERT_FALSE(session.finished()) << "before " << event;
        if (event == "stop") {
            session.stop();
        } else if (event.size() == 5) {
            m_platform.endNext(event.substr(4));
        } else {
            const std::string word = event.substr(6);
            const FileOutcome outcome = word == "encoded"   ? FileOutcome::Encoded
                                        : word == "stopped" ? FileOutcome::Stopped
                                                            : FileOutcome::Failed;
            m_platform.endNext(event.substr(4, 1), FileResult{outcome, {}});
        }
    }
    ASSERT_TRUE(session.finished());
    EXPECT_TRUE(m_platform.running.empty());
    EXPECT_EQ(outcomesOf(session.summary()), row.outcomes);
    EXPECT_EQ(session.summary().stopped, row.stopped);
    EXPECT_EQ(session.summary().shutdownRequested, !row.stopped);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "stop all"), row.stopAlls);
    std::vector<std::string> calls;
    for (const std::string& l : m_log)
        if (l.rfind("start ", 0) == 0 || l.rfind("end ", 0) == 0 || l.rfind("run ended", 0) == 0 ||
            l == "shutdown")
            calls.push_back(l);
    EXPECT_EQ(calls, row.calls);
    // Nothing after the end: a late Stop changes nothing and asks for nothing.
    session.stop();
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "stop all"), row.stopAlls);
    EXPECT_EQ(std::count_if(m_log.begin(), m_log.end(),
                            [](const std::string& l) { return l.rfind("run ended", 0) == 0; }),
              1);
}

const FileOutcome kE = FileOutcome::Encoded;
const FileOutcome kS = FileOutcome::Stopped;
const FileOutcome kN = FileOutcome::NotRun;
const FileOutcome kF = FileOutcome::Failed;

INSTANTIATE_TEST_SUITE_P(
    Orders, SessionEvents,
    testing::Values(
        EventCase{"OneAtATime",
                  1,
                  {"end a", "end b", "end c"},
                  {kE, kE, kE},
                  false,
                  0,
                  {"start go.bat a", "end a encoded", "start go.bat b", "end b encoded",
                   "start go.bat c", "end c encoded", "run ended 3 encoded"}},
        EventCase{"SeveralAtOnceEndingOutOfOrder",
                  2,
                  {"end b", "end c", "end a"},
                  {kE, kE, kE},
                  false,
                  0,
                  {"start go.bat a", "start go-2.bat b", "end b encoded", "start go-2.bat c",
                   "end c encoded", "end a encoded", "run ended 3 encoded"}},
        EventCase{"StopWhileOneRuns",
                  1,
                  {"end a", "stop", "end b"},
                  {kE, kS, kN},
                  true,
                  1,
                  {"start go.bat a", "end a encoded", "start go.bat b", "end b stopped",
                   "run ended 1 encoded"}},
        EventCase{"StopWhileTwoRun",
                  2,
                  {"stop", "end b", "end a"},
                  {kS, kS, kN},
                  true,
                  1,
                  {"start go.bat a", "start go-2.bat b", "end b stopped", "end a stopped",
                   "run ended 0 encoded"}},
        // One had finished as Stop came: it counts as encoded, and the run is still stopped.
        EventCase{"AnEncoderEndsWhileStopIsPending",
                  2,
                  {"stop", "end a encoded", "end b"},
                  {kE, kS, kN},
                  true,
                  1,
                  {"start go.bat a", "start go-2.bat b", "end a encoded", "end b stopped",
                   "run ended 1 encoded"}},
        // An encoder ended from outside the run stops it as Stop does.
        EventCase{"AnEncoderEndedFromOutside",
                  1,
                  {"end a", "end b stopped"},
                  {kE, kS, kN},
                  true,
                  0,
                  {"start go.bat a", "end a encoded", "start go.bat b", "end b stopped",
                   "run ended 1 encoded"}}),
    [](const testing::TestParamInfo<EventCase>& row) { return std::string(row.param.name); });

TEST_F(BatchRun, StopBeforeAnythingCouldRunEndsTheRunAtOnce) {
    // Every file fails to start: the run ends inside start(), before a Stop could come.
    m_platform.startFailures["a"] = "zembrel was not found";
    carrowick::BatchSession session(request({"a"}, true), m_enc, m_platform, m_observer);
    session.start();
    EXPECT_TRUE(session.finished());
    EXPECT_TRUE(session.summary().shutdownRequested);

    // Stopped while its one file was being started: nothing more starts, and
    // what did start is ended.
    m_log.clear();
    struct StopAtFirstFile final : carrowick::RunObserver {
        carrowick::BatchSession* session = nullptr;
        void fileStarted(std::size_t, const std::string&) override { session->stop(); }
    } stopper;
    carrowick::BatchSession stopped(request({"a", "b"}, true), m_enc, m_platform, stopper);
    stopper.session = &stopped;
    m_platform.startFailures.clear();
    stopped.start();
    EXPECT_FALSE(stopped.finished());
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "stop all"), 1);
    m_platform.endNext();
    ASSERT_TRUE(stopped.finished());
    EXPECT_EQ(outcomesOf(stopped.summary()), (std::vector<FileOutcome>{kS, kN}));
    EXPECT_FALSE(stopped.summary().shutdownRequested);
}

// The session asks for no power-off itself; Power down as it is at the end
// decides whether the run asks for one, whatever it was at the start.
TEST_F(BatchRun, PowerDownAtTheEndDecidesAndTheSessionLeavesThePowerOffToItsDriver) {
    for (const bool atStart : {false, true}) {
        m_log.clear();
        carrowick::BatchSession session(request({"a", "b"}, atStart), m_enc, m_platform,
                                        m_observer);
        session.start();
        m_platform.endNext("a");
        session.setPowerdown(!atStart);
        m_platform.endNext("b");
        ASSERT_TRUE(session.finished());
        EXPECT_EQ(session.summary().shutdownRequested, !atStart) << atStart;
        EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "shutdown"), 0);
    }
}

// The plain driver asks at once and keeps the system's answer.
TEST_F(BatchRun, ARefusedPowerOffIsKeptInTheSummary) {
    m_platform.shutdownAnswer = "Access denied";
    const auto refused = run(request({"/in/a.wav"}, true));
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "shutdown"), 1);
    EXPECT_EQ(refused.powerOffFailure, "Access denied");
    m_platform.shutdownAnswer.clear();
    EXPECT_EQ(run(request({"/in/a.wav"}, true)).powerOffFailure, "");
}

// A SIGTERM or the machine going down: the run ends there and then, without
// waiting for the encoders' ends (the machine may be gone before they come),
// told as the system's end before any file's line, and asks for no power-off.
TEST_F(BatchRun, TheSystemEndsTheRunAtOnceWithItsRunningFilesStopped) {
    m_platform.endOrder = {"a"};
    BatchRequest req = request({"a", "b", "c", "d"}, true);
    req.jobs = 2;
    carrowick::BatchSession session(req, m_enc, m_platform, m_observer);
    session.start();
    m_platform.endNext();  // a ends; b and c run
    m_log.clear();
    session.endBySystem("SIGTERM");
    ASSERT_TRUE(session.finished());
    EXPECT_EQ(m_log, (std::vector<std::string>{"stop all", "ending by SIGTERM", "ended 1 stopped",
                                               "ended 2 stopped", "run ended 1 encoded"}));
    EXPECT_EQ(outcomesOf(session.summary()), (std::vector<FileOutcome>{kE, kS, kS, kN}));
    EXPECT_EQ(session.summary().endedBy, "SIGTERM");
    EXPECT_FALSE(session.summary().shutdownRequested);
    EXPECT_EQ(m_platform.listener, nullptr);
    // The encoders' late ends are nobody's to hear; a second end changes nothing.
    session.endBySystem("SIGHUP");
    EXPECT_EQ(session.summary().endedBy, "SIGTERM");
}

// An encoder is alive while it says how far it is, uses processor time or
// writes; with none of these for two minutes it is ended alone and its file
// fails, the run going on with the next file.
TEST_F(BatchRun, AnEncoderWithNoSignOfLifeForTwoMinutesIsEndedAndItsFileFails) {
    using namespace std::chrono_literals;
    // Unknown: the system tells nothing, so only progress lines would count.
    enum class Sign { None, Unknown, Progress, CpuTime, Output };
    for (const Sign sign :
         {Sign::None, Sign::Unknown, Sign::Progress, Sign::CpuTime, Sign::Output}) {
        const bool stalls = sign == Sign::None || sign == Sign::Unknown;
        m_log.clear();
        auto now = carrowick::BatchSession::Clock::time_point{};
        carrowick::BatchSession session(request({"a", "b"}), m_enc, m_platform, m_observer);
        session.setClock([&now] { return now; });
        session.start();
        const RunId id = m_platform.running.front().first;
        carrowick::EncoderActivity activity;
        m_platform.activities.clear();
        for (int second = 1; second <= 200; ++second) {
            now += 1s;
            if (sign == Sign::Progress) session.encoderProgress(id, second / 1000.0);
            if (sign == Sign::CpuTime) activity.cpuTime += 10ms;
            if (sign == Sign::Output) activity.outputBytes += 417;
            if (sign != Sign::Unknown) m_platform.activities[id] = activity;
            session.watchStalls();
            EXPECT_EQ(session.quietFile().has_value(), stalls && second >= 15)
                << static_cast<int>(sign) << " at " << second;
            if (std::count(m_log.begin(), m_log.end(), "stop " + std::to_string(id)) > 0) {
                EXPECT_EQ(second, 120) << static_cast<int>(sign);
                break;
            }
        }
        EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "stop " + std::to_string(id)),
                  stalls ? 1 : 0)
            << static_cast<int>(sign);
        EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "stop all"), 0);
        if (!stalls) {
            session.stop();
            m_platform.endNext();
            continue;
        }
        m_platform.endNext();  // its end comes as a Stop's does
        EXPECT_EQ(session.summary().results[0].outcome, FileOutcome::Failed);
        EXPECT_EQ(session.summary().results[0].reason, "no progress for 2 minutes");
        ASSERT_FALSE(session.finished());
        m_platform.endNext();  // the next file was started, and ends
        ASSERT_TRUE(session.finished());
        EXPECT_EQ(outcomesOf(session.summary()), (std::vector<FileOutcome>{kF, kE}));
        EXPECT_FALSE(session.summary().stopped);
    }
}

TEST_F(BatchRun, ASessionGoneBeforeItsEndEndsItsEncodersAndHearsNoMore) {
    {
        carrowick::BatchSession session(request({"a", "b"}, true), m_enc, m_platform, m_observer);
        session.start();
        EXPECT_EQ(m_platform.listener, &session);
    }
    EXPECT_EQ(m_platform.listener, nullptr);
    EXPECT_EQ(std::count(m_log.begin(), m_log.end(), "stop all"), 1);
    EXPECT_FALSE(m_observer.ended);
}

TEST(BatchFile, SlotsAreGoBatThenNumberedFromTwo) {
    EXPECT_EQ(carrowick::batchFileForSlot(0), "go.bat");
    EXPECT_EQ(carrowick::batchFileForSlot(1), "go-2.bat");
    EXPECT_EQ(carrowick::batchFileForSlot(14), "go-15.bat");
}

TEST(BatchFile, ReplacesTheOldFileWithCrLfLines) {
    TempDir tmp;
    const fs::path file = tmp.path() / "go.bat";
    std::ofstream(file) << "an older and much longer batch line\n";
    ASSERT_TRUE(carrowick::writeBatchFile(file.string(), {"call zembrel -b 64 \"a\" \"b\""}));
    EXPECT_EQ(readFile(file), "call zembrel -b 64 \"a\" \"b\"\r\n");
}

TEST(BatchFile, AFolderThatCannotHoldItIsReportedWithTheReasonAndLeavesNothing) {
    TempDir tmp;
    const std::string file = (tmp.path() / "gone" / "go.bat").string();
    const carrowick::Result<> written = carrowick::writeBatchFile(file, {"call zembrel"});
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error().rfind("Cannot create file " + file + ": ", 0), 0u) << written.error();
    EXPECT_TRUE(fs::is_empty(tmp.path()));
}

#ifndef _WIN32
// A link someone planted in the batch file's place is replaced; what it points
// to is never written, whether it exists or not.
TEST(BatchFile, APlantedLinkIsReplacedAndItsTargetLeftAlone) {
    TempDir tmp;
    const fs::path victim = tmp.path() / "victim";
    std::ofstream(victim) << "precious\n";
    fs::create_symlink(victim, tmp.path() / "go.bat");
    fs::create_symlink(tmp.path() / "nothing-yet", tmp.path() / "go-2.bat");

    ASSERT_TRUE(carrowick::writeBatchFile((tmp.path() / "go.bat").string(), {"call zembrel 1"}));
    ASSERT_TRUE(carrowick::writeBatchFile((tmp.path() / "go-2.bat").string(), {"call zembrel 2"}));

    EXPECT_EQ(readFile(victim), "precious\n");
    EXPECT_FALSE(fs::exists(tmp.path() / "nothing-yet"));
    EXPECT_FALSE(fs::is_symlink(tmp.path() / "go.bat"));
    EXPECT_FALSE(fs::is_symlink(tmp.path() / "go-2.bat"));
    EXPECT_EQ(readFile(tmp.path() / "go.bat"), "call zembrel 1\r\n");
    EXPECT_EQ(readFile(tmp.path() / "go-2.bat"), "call zembrel 2\r\n");
}

// A slot's batch file is rewritten in place from its second file on while its
// name leads to that file alone. Whatever happened to the name meanwhile (a
// link planted, a second name given, the file removed) gets a new file, and
// nothing but the batch file is ever written.
struct NameBetweenWrites {
    const char* name;
    void (*meanwhile)(const fs::path& file, const fs::path& folder);
    bool sameFile;
};

class BatchFileRewritten : public testing::TestWithParam<NameBetweenWrites> {};

// Whether `path` names the file open as `fd`.
bool namesFile(const fs::path& path, int fd) {
    struct stat named {};
    struct stat open {};
    return ::lstat(path.c_str(), &named) == 0 && ::fstat(fd, &open) == 0 &&
           named.st_ino == open.st_ino && named.st_dev == open.st_dev;
}

TEST_P(BatchFileRewritten, OnlyWhileItsNameLeadsToItAlone) {
    TempDir tmp;
    const fs::path file = tmp.path() / "go.bat";
    std::ofstream(tmp.path() / "victim") << "precious\n";
    carrowick::RewrittenFile slot(file.string());
    ASSERT_TRUE(carrowick::writeBatchFile(slot, {"call zembrel 1 and a longer line"}));
    // Held open, so that a new file cannot get the first one's number.
    const int first = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(first, 0);
    GetParam().meanwhile(file, tmp.path());
    ASSERT_TRUE(carrowick::writeBatchFile(slot, {"call zembrel 2"}));
    const bool same = namesFile(file, first);
    ::close(first);

    EXPECT_FALSE(fs::is_symlink(file));
    EXPECT_EQ(readFile(file), "call zembrel 2\r\n");
    EXPECT_EQ(same, GetParam().sameFile);
    EXPECT_EQ(readFile(tmp.path() / "victim"), "precious\n");
    if (fs::exists(tmp.path() / "second name")) {
        EXPECT_EQ(readFile(tmp.path() / "second name"), "call zembrel 1 and a longer line\r\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Names, BatchFileRewritten,
    testing::Values(NameBetweenWrites{"Untouched", [](const fs::path&, const fs::path&) {}, true},
                    NameBetweenWrites{"ALinkPlanted",
                                      [](const fs::path& file, const fs::path& folder) {
                                          fs::remove(file);
                                          fs::create_symlink(folder / "victim", file);
                                      },
                                      false},
                    NameBetweenWrites{"ASecondName",
                                      [](const fs::path& file, const fs::path& folder) {
                                          fs::create_hard_link(file, folder / "second name");
                                      },
                                      false},
                    NameBetweenWrites{
                        "Removed", [](const fs::path& file, const fs::path&) { fs::remove(file); },
                        false}),
    [](const testing::TestParamInfo<NameBetweenWrites>& row) {
        return std::string(row.param.name);
    });
#endif

}  // namespace

namespace {

// zembrel's progress lines as both platforms read them; anything else is no progress.
TEST(ProgressOf, ReadsOnlyWholeProgressLines) {
    const std::vector<std::pair<std::string, std::optional<double>>> cases = {
        {"progress: 0/4", 0.0},
        {"progress: 1/4", 0.25},
        {"progress: 4/4", 1.0},
        {"progress: 5/4", 1.0},  // never past the end
        {"progress: 0/0", 1.0},  // an empty file is done
        {"progress: 1/4 of it", std::nullopt},
        {"progress: -1/4", std::nullopt},
        {"progress: /4", std::nullopt},
        {"progress: 1/", std::nullopt},
        {"progress:1/4", std::nullopt},
        {"note: progress: 1/4", std::nullopt},
        {"zembrel: C:\\progress: 1/4.wav: cannot read", std::nullopt},
    };
    for (const auto& [line, fraction] : cases)
        EXPECT_EQ(carrowick::progressOf(line), fraction) << line;
}

}  // namespace
