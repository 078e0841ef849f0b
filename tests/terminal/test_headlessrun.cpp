// SPDX-License-Identifier: GPL-3.0-or-later
// The batch without a window in this process, over a recording platform (no
// encoder starts, nothing is powered off) and a stand-in terminal: the
// power-off's countdown and how it ends, and what a terminal is shown. The
// event loop is real; its clock runs a hundred times fast, so the 60 s
// countdown takes 0.6 s.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QCoreApplication>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>

#include "platform/posix/posixbatchplatform.h"
#include "platform/posix/posixfilelooks.h"
#include "platform/posix/runreportfile.h"
#include "settings/settingsvalues.h"
#include "terminal/headlessrun.h"
#include "tests/doubles/recordingbatchplatform.h"
#include "tests/encoding/batchtestsupport.h"

namespace {

using batchtest::MemoryStore;
using batchtest::TempDir;
using carrowick::EncodeArgs;
using carrowick::HeadlessRun;

// Runs the batch to its end inside a real Qt event loop and checks its exit status, its output and
// whether the power-off was asked for. The fixture lays out a fake encoder and three tiny WAV
// files, and its run() hands HeadlessRun the recording platform, this terminal and two temporary
// files as output streams. Timers go through a hook that shortens them and then lets the test step
// in, which is how a key press or a signal arrives in mid-countdown. The tests then read the
// platform's counters and the captured text.
class StandInTerminal final : public carrowick::Terminal {
public:
    bool redraws() const override { return tty; }
    // A fixed width keeps the output independent of the terminal the tests are started from.
    std::size_t width() const override { return 60; }
    // Kept rather than called, so that a test presses a key by calling it.
    void watchKeys(std::function<void()> onKey) override { key = std::move(onKey); }
    void unwatchKeys() override { key = nullptr; }

    bool tty = false;
    // Empty while nobody watches the keys; the tests take a filled one as the sign that the
    // countdown has begun.
    std::function<void()> key;
};

// What was written to a stream, read back once the run has ended.
class Captured {
public:
    // The file is opened for both writing and reading, and it vanishes when closed.
    Captured() : m_file(std::tmpfile()) {}
    ~Captured() { std::fclose(m_file); }
    std::FILE* file() const { return m_file; }
    std::string text() const {
        // C asks for a flush or a repositioning between writing to a stream and reading from it.
        std::fflush(m_file);
        // Reading starts at the beginning and stops at the end of the file, so a later call gives
        // the whole text again and later output is still appended.
        std::rewind(m_file);
        std::string all;
        char buffer[4096];
        std::size_t got = 0;
        while ((got = std::fread(buffer, 1, sizeof buffer, m_file)) > 0) all.append(buffer, got);
        return all;
    }

private:
    std::FILE* m_file;
};

class HeadlessRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Points the XDG state folder into the temporary folder, away from the user's own.
        setenv("XDG_STATE_HOME", m_dir.folder("state").c_str(), 1);
        const std::string encoder = m_dir.folder("enc") + carrowick::kEncoderFileName;
        // An empty file with the executable bit is enough of an encoder here, since nothing starts
        // it.
        std::FILE* file = std::fopen(encoder.c_str(), "w");
        std::fclose(file);
        chmod(encoder.c_str(), 0755);
        m_store = std::make_shared<MemoryStore>(m_log);
        m_store->values[carrowick::settings::kEncodepath] = m_dir.folder("enc");
        for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
            // The name is appended without a separator, so folder() has to return a path that ends
            // in a slash.
            const std::string path = m_dir.folder("in") + name;
            std::FILE* wav = std::fopen(path.c_str(), "w");
            std::fputs("RIFF", wav);
            std::fclose(wav);
        }
    }

    EncodeArgs args(bool powerOff) {
        EncodeArgs a;
        // Names the folder, not the files: the run itself has to find the three WAVs in it.
        a.names = {m_dir.folder("in")};
        a.saveFolder = m_dir.folder("out");
        a.powerOff = powerOff;
        return a;
    }

    // Runs it to its end; `during` is called from the loop at each of its
    // timers, with the run, until it returns true.
    int run(EncodeArgs a, std::function<bool(HeadlessRun&)> during = {}) {
        auto store = m_store;
        carrowick::HeadlessServices services{
            [store] { return std::make_unique<SharedStore>(store); },
            [] { return std::string("/nonexistent/"); },
            platform,
            probe,
            report,
            terminal,
            out.file(),
            err.file(),
            looks,
            [](const std::string&) { return std::string(); },
            "/",
            4,
            nullptr,
            [] { QCoreApplication::exec(); },
            [] { QCoreApplication::quit(); },
            [this](int ms, std::function<void()> then) {
                // A 1000 ms timer fires after 10 ms; anything below 100 ms becomes 0 and fires as
                // soon as the loop is free. The context object ties pending timers to the fixture:
                // Qt drops them once it is destroyed.
                QTimer::singleShot(ms / 100, &m_context, [this, then = std::move(then)] {
                    // The run's own step comes first, so the hook sees the state that step left
                    // behind.
                    then();
                    // The hook is cleared after it has returned, not from within, because that
                    // would destroy the function while it is running.
                    if (m_during && m_run && m_during(*m_run)) m_during = nullptr;
                });
            }};
        HeadlessRun headless(std::move(services), std::move(a));
        // Set before run(), because the timers reach the run through this pointer while the loop
        // is turning.
        m_run = &headless;
        m_during = std::move(during);
        const int status = headless.run();
        m_run = nullptr;
        return status;
    }

    // The store each opening gets: one map for the whole test.
    class SharedStore final : public carrowick::SettingsStore {
    public:
        // Each wrapper can be destroyed by its owner while the values live on in the shared store.
        explicit SharedStore(std::shared_ptr<MemoryStore> store) : m_store(std::move(store)) {}
        void open() override { m_store->open(); }
        std::string readString(const std::string& name, const std::string& fallback) override {
            return m_store->readString(name, fallback);
        }
        void writeString(const std::string& name, const std::string& text) override {
            m_store->writeString(name, text);
        }
        void close() override { m_store->close(); }

    private:
        std::shared_ptr<MemoryStore> m_store;
    };

    // Declared first and so destroyed last, after the members that may use paths in it.
    TempDir m_dir;
    std::vector<std::string> m_log;
    std::shared_ptr<MemoryStore> m_store;
    carrowick::RecordingBatchPlatform platform;
    carrowick::PosixRunProbe probe;
    carrowick::RunReportFile report;
    carrowick::PosixFileLooks looks;
    StandInTerminal terminal;
    Captured out;
    Captured err;
    QObject m_context;
    HeadlessRun* m_run = nullptr;
    std::function<bool(HeadlessRun&)> m_during;
};

TEST_F(HeadlessRunTest, ThePowerOffComesAfterTheWholeCountdown) {
    EXPECT_EQ(run(args(true)), carrowick::kAllEncoded) << err.text();
    EXPECT_EQ(platform.shutdowns, 1);
    const std::string said = out.text();
    EXPECT_NE(said.find("Powering off in 60 seconds; Ctrl+C keeps the computer on."),
              std::string::npos)
        << said;
    // The full stop tells this line from the earlier "Powering off in 60 seconds", so finding it
    // shows that the countdown ran out.
    EXPECT_NE(said.find("Powering off.\n"), std::string::npos) << said;
    // Nothing is written to the store: the command line's settings are the run's own.
    for (const std::string& entry : m_log) EXPECT_EQ(entry.rfind("write", 0), std::string::npos);
}

TEST_F(HeadlessRunTest, AKeyOrASignalDuringTheCountdownKeepsTheComputerOn) {
    for (const bool byKey : {true, false}) {
        // The key is tried on a terminal that redraws, the signal on one that does not.
        terminal.tty = byKey;
        int ticks = 0;
        const int status = run(args(true), [&](HeadlessRun& headless) {
            // This holds for the signal too, so the keys must be watched even where redraws() is
            // false.
            if (!terminal.key) return false;  // the countdown has not begun
            // The first two timers seen in the countdown pass; the third cancels it, when it is
            // well under way.
            if (++ticks < 3) return false;
            if (byKey)
                terminal.key();
            else
                headless.ended("SIGINT");
            return true;
        });
        EXPECT_EQ(status, carrowick::kAllEncoded);
        EXPECT_EQ(platform.shutdowns, 0) << (byKey ? "key" : "signal");
        EXPECT_NE(out.text().find("The power-off was cancelled; the computer stays on."),
                  std::string::npos)
            << out.text();
        EXPECT_FALSE(terminal.key) << "the keys are still watched";
    }
}

TEST_F(HeadlessRunTest, ARefusedPowerOffIsToldAndTheComputerStaysOn) {
    platform.onShutdown = [] {
        return carrowick::Result<>(carrowick::Failure("Interactive authentication required."));
    };
    // The status speaks for the encoding alone: a refused power-off does not change it.
    EXPECT_EQ(run(args(true)), carrowick::kAllEncoded);
    EXPECT_NE(err.text().find("the computer could not be powered off, it stays on: Interactive "
                              "authentication required."),
              std::string::npos)
        << err.text();
    EXPECT_NE(out.text().find("All 3 files were encoded."), std::string::npos) << out.text();
}

TEST_F(HeadlessRunTest, NoPowerOffUnlessAskedAndAFailureIsItsOwnLineOnATerminal) {
    terminal.tty = true;
    // Keyed by the full path, which must equal the one the run builds from the folder it was
    // given.
    platform.outcomes[m_dir.folder("in") + "b.wav"] =
        carrowick::FileResult{carrowick::FileOutcome::Failed, "exit status 1: zembrel: bad"};
    EXPECT_EQ(run(args(false)), carrowick::kSomeFailed);
    EXPECT_EQ(platform.shutdowns, 0);
    // Carriage return and "erase to the end of the line" show the redrawing.
    const std::string said = out.text();
    // Redrawn in place, the failure on a line of its own, the rest not listed.
    EXPECT_NE(said.find("\r\033[K"), std::string::npos) << said;
    // The failed file is named with its path, while the next check makes sure that no encoded file
    // got a line.
    EXPECT_NE(said.find("failed " + m_dir.folder("in") + "b.wav: "), std::string::npos) << said;
    EXPECT_EQ(said.find("] encoded "), std::string::npos) << said;
    EXPECT_NE(said.find("1 of 3 files could not be encoded:"), std::string::npos) << said;
}

}  // namespace

int main(int argc, char** argv) {
    // Timers and the event loop need the application object, so it is made before the tests and
    // outlives them.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
