#include <gtest/gtest.h>

#include "base/error.h"
#include "encoding/batchrun.h"
#include "tests/encoding/batchtestsupport.h"

using batchtest::CwdGuard;
using batchtest::MemoryStore;
using batchtest::native;
using batchtest::readFile;
using batchtest::TempDir;
using carrowick::BatchRequest;
using carrowick::EncoderCommand;
namespace fs = std::filesystem;

namespace {

// Changes directory for real, so that the real batch-file writer puts go.bat
// where the run would; records each call and what go.bat held at each run.
class RecordingPlatform final : public carrowick::BatchPlatform {
public:
    explicit RecordingPlatform(std::vector<std::string>& log) : m_log(log) {}

    bool setCurrentDirectory(const std::string& folder) override {
        std::error_code ec;
        fs::current_path(folder, ec);
        const bool ok = !ec;
        m_log.push_back("cd " + folder + (ok ? "" : " failed"));
        return ok;
    }
    void runGoBat(const EncoderCommand& command) override {
        m_log.push_back("run " + command.line);
        goBatAtRun.push_back(readFile("go.bat"));
        cwdAtRun.push_back(fs::current_path());
    }
    void requestShutdown() override { m_log.push_back("shutdown"); }

    std::vector<std::string> goBatAtRun;
    std::vector<fs::path> cwdAtRun;

private:
    std::vector<std::string>& m_log;
};

class BatchRun : public testing::Test {
protected:
    // Each test starts in its own folder and leaves the process where it was.
    void SetUp() override { fs::current_path(m_tmp.path()); }

    TempDir m_tmp;
    CwdGuard m_cwd;  // declared after m_tmp: the cwd is put back before the folder goes
    std::vector<std::string> m_log;
    MemoryStore m_store{m_log};
    RecordingPlatform m_platform{m_log};
};

TEST_F(BatchRun, StoresSettingsThenWritesAndRunsGoBatForEachFileInOrder) {
    const std::string enc = m_tmp.folder("enc");
    m_store.values["Encodepath"] = enc;
    BatchRequest req;
    req.openDialogFileName = native("/home/ann/in/first.wav");
    req.files = {native("/home/ann/in/a.wav"), native("/home/ann/in/b.wav")};
    req.options.bitrate = "160";
    req.options.crc = true;
    req.saveFolder = native("/home/ann/out/");
    req.powerdown = true;

    std::vector<std::string> progress;
    carrowick::runEncodeBatch(
        req, m_store, m_platform, [&](std::size_t i, std::size_t n, const std::string& wav) {
            progress.push_back(std::to_string(i) + "/" + std::to_string(n) + " " + wav);
        });

    const std::string lineA =
        native(R"(call zembrel -c -b 160 "/home/ann/in/a.wav" "/home/ann/out/a.mp3")");
    const std::string lineB =
        native(R"(call zembrel -c -b 160 "/home/ann/in/b.wav" "/home/ann/out/b.mp3")");
    const std::vector<std::string> expected = {
        "open",
        "write Loadpath=" + native("/home/ann/in/"),
        "write Bitrate=160",
        "read Encodepath default " + native("/home/ann/in/"),
        "close",
        "cd " + enc,
        "run " + lineA,
        "cd " + enc,
        "run " + lineB,
        "shutdown",
    };
    EXPECT_EQ(m_log, expected);
    EXPECT_EQ(m_platform.goBatAtRun, (std::vector<std::string>{lineA + "\r\n", lineB + "\r\n"}));
    EXPECT_EQ(readFile(fs::path(enc) / "go.bat"), lineB + "\r\n");
    EXPECT_FALSE(fs::exists(m_tmp.path() / "go.bat"));
    EXPECT_EQ(progress, (std::vector<std::string>{"0/2 " + native("/home/ann/in/a.wav"),
                                                  "1/2 " + native("/home/ann/in/b.wav")}));
}

TEST_F(BatchRun, EmptyListStoresSettingsRunsNothingAndStillPowersDown) {
    BatchRequest req;  // files only ever dropped: no dialog file name
    req.options.bitrate = "abc";
    req.powerdown = true;

    carrowick::runEncodeBatch(req, m_store, m_platform);

    EXPECT_EQ(m_log, (std::vector<std::string>{"open", "write Loadpath=", "write Bitrate=abc",
                                               "read Encodepath default ", "close", "shutdown"}));
    EXPECT_EQ(m_store.values["Loadpath"], "");
    EXPECT_FALSE(fs::exists(m_tmp.path() / "go.bat"));
}

TEST_F(BatchRun, WithoutAnyEncoderFolderGoBatGoesIntoTheCurrentDirectory) {
    BatchRequest req;
    req.files = {native("/in/x.wav")};
    req.saveFolder = "Error";

    carrowick::runEncodeBatch(req, m_store, m_platform);

    const std::string line = native(R"(call zembrel -b 128 "/in/x.wav" "Errorx.mp3")");
    EXPECT_EQ(m_log, (std::vector<std::string>{"open", "write Loadpath=", "write Bitrate=128",
                                               "read Encodepath default ", "close", "cd  failed",
                                               "run " + line}));
    EXPECT_EQ(m_platform.cwdAtRun, (std::vector<fs::path>{m_tmp.path()}));
    EXPECT_EQ(readFile(m_tmp.path() / "go.bat"), line + "\r\n");
}

TEST_F(BatchRun, GoBatThatCannotBeWrittenStopsTheRunWithoutPowerDown) {
    const std::string enc = m_tmp.folder("enc");
    fs::create_directory(fs::path(enc) / "go.bat");  // refuses the write even for root
    m_store.values["Encodepath"] = enc;
    BatchRequest req;
    req.files = {"/in/a.wav", "/in/b.wav"};
    req.powerdown = true;

    try {
        carrowick::runEncodeBatch(req, m_store, m_platform);
        FAIL() << "no error";
    } catch (const carrowick::Error& e) {
        EXPECT_STREQ(e.what(), "Cannot create file go.bat");
    }
    EXPECT_EQ(m_log, (std::vector<std::string>{"open", "write Loadpath=", "write Bitrate=128",
                                               "read Encodepath default ", "close", "cd " + enc}));
}

TEST_F(BatchRun, FailingStoreIsClosedAndNothingRuns) {
    m_store.failWrites = true;
    BatchRequest req;
    req.files = {"/in/a.wav"};
    req.powerdown = true;

    EXPECT_THROW(carrowick::runEncodeBatch(req, m_store, m_platform), std::runtime_error);
    EXPECT_EQ(m_log, (std::vector<std::string>{"open", "write Loadpath=", "close"}));
}

TEST(BatchFile, ReplacesTheOldFileWithCrLfLines) {
    TempDir tmp;
    const fs::path file = tmp.path() / "go.bat";
    std::ofstream(file) << "an older and much longer batch line\n";
    carrowick::writeBatchFile(file.string(), {"call zembrel -b 64 \"a\" \"b\""});
    EXPECT_EQ(readFile(file), "call zembrel -b 64 \"a\" \"b\"\r\n");
}

TEST(BatchFile, FullDiskIsReportedNotHidden) {
    if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    EXPECT_THROW(carrowick::writeBatchFile("/dev/full", {std::string(100000, 'x')}),
                 carrowick::Error);
}

}  // namespace
