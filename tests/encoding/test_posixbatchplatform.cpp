#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "encoding/batchrun.h"
#include "encoding/shutdownrequest.h"
#include "platform/posix/childwaiter.h"
#include "platform/posix/posixbatchplatform.h"
#include "tests/encoding/batchtestsupport.h"

using batchtest::CwdGuard;
using batchtest::EncoderStart;
using batchtest::EnvGuard;
using batchtest::readStarts;
using batchtest::ShutdownRecorder;
using batchtest::TempDir;
using carrowick::buildCommand;
using carrowick::EncoderOptions;
namespace fs = std::filesystem;

namespace {

// An encoder folder holding go.bat, the fake encoder under a chosen name, and a
// PATH that leads nowhere useful unless a test says so.
class PosixRun : public testing::Test {
protected:
    void SetUp() override {
        m_enc = m_tmp.path() / "enc";
        fs::create_directories(m_enc);
        fs::create_directories(m_tmp.path() / "empty-bin");
        setenv("PATH", (m_tmp.path() / "empty-bin").c_str(), 1);
        setenv("FAKE_ZEMBREL_LOG", (m_tmp.path() / "starts.log").c_str(), 1);
        unsetenv("FAKE_ZEMBREL_EXIT");
        unsetenv("FAKE_ZEMBREL_WAIT_FILE");
        fs::current_path(m_enc);
        std::ofstream("go.bat") << "call zembrel\r\n";
    }

    void installEncoder(const fs::path& folder, const std::string& name) {
        fs::create_directories(folder);
        fs::copy_file(FAKE_ZEMBREL, folder / name, fs::copy_options::overwrite_existing);
    }

    std::vector<EncoderStart> starts() const { return readStarts(m_tmp.path() / "starts.log"); }

    carrowick::EncoderCommand command(const std::string& wav = "/in/a.wav") const {
        return buildCommand(wav, EncoderOptions{}, "/out/");
    }

    TempDir m_tmp;
    CwdGuard m_cwd;
    EnvGuard m_path{"PATH"}, m_log{"FAKE_ZEMBREL_LOG"}, m_exit{"FAKE_ZEMBREL_EXIT"},
        m_wait{"FAKE_ZEMBREL_WAIT_FILE"};
    fs::path m_enc;
    carrowick::BlockingChildWaiter m_waiter;
    ShutdownRecorder m_shutdown;
    carrowick::PosixBatchPlatform m_platform{m_waiter, m_shutdown};
};

class FoundInEncoderFolder : public PosixRun, public testing::WithParamInterface<const char*> {};

TEST_P(FoundInEncoderFolder, StartsItThereWithTheLinesArguments) {
    installEncoder(m_enc, GetParam());
    const auto cmd = command();
    m_platform.runGoBat(cmd);

    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cwd, m_enc.string());
    EXPECT_EQ(s[0].argv, cmd.argv);
}

INSTANTIATE_TEST_SUITE_P(Names, FoundInEncoderFolder,
                         testing::Values("zembrel", "zembrel.exe", "ZEMBREL.EXE", "Zembrel.Com",
                                         "zembrel.bat", "ZEMBREL.cmd"));

TEST_F(PosixRun, SearchesPathWhenTheFolderHasNoUsableEncoder) {
    // Neither a folder nor a file without execute permission counts as the encoder.
    fs::create_directory(m_enc / "zembrel");
    std::ofstream(m_enc / "zembrel.exe") << "not a program";
    fs::permissions(m_enc / "zembrel.exe", fs::perms::owner_read | fs::perms::owner_write);
    const fs::path bin = m_tmp.path() / "bin";
    installEncoder(bin, "Zembrel.exe");
    setenv("PATH", ((m_tmp.path() / "empty-bin").string() + "::" + bin.string()).c_str(), 1);

    m_platform.runGoBat(command());

    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].cwd, m_enc.string());
    EXPECT_EQ(carrowick::findProgram("zembrel", ".", getenv("PATH")),
              (bin / "Zembrel.exe").string());
}

TEST_F(PosixRun, PrefersTheEarlierEndingAndTheExactSpelling) {
    installEncoder(m_enc, "ZEMBREL.COM");
    installEncoder(m_enc, "zembrel.exe");
    installEncoder(m_enc, "ZEMBREL.EXE");
    EXPECT_EQ(carrowick::findProgram("zembrel", ".", nullptr), "./zembrel.exe");
}

TEST_F(PosixRun, MissingEncoderSaysSoInOneLineAndTheRunGoesOn) {
    testing::internal::CaptureStderr();
    m_platform.runGoBat(command());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_EQ(err.back(), '\n');
    EXPECT_NE(err.find("zembrel"), std::string::npos);
    EXPECT_NE(err.find(m_enc.string()), std::string::npos);

    installEncoder(m_enc, "zembrel");
    m_platform.runGoBat(command());
    EXPECT_EQ(starts().size(), 1u);
}

TEST_F(PosixRun, EncoderThatCannotBeStartedSaysSoAndTheRunGoesOn) {
    // Executable by its mode, yet no program the system can start.
    std::ofstream(m_enc / "zembrel") << "garbage, no interpreter line\n";
    fs::permissions(m_enc / "zembrel", fs::perms::owner_all);
    testing::internal::CaptureStderr();
    m_platform.runGoBat(command());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
    EXPECT_NE(err.find("./zembrel"), std::string::npos) << err;
    EXPECT_TRUE(starts().empty());
}

TEST_F(PosixRun, NothingStartsWithoutGoBat) {
    installEncoder(m_enc, "zembrel");
    fs::remove(m_enc / "go.bat");
    m_platform.runGoBat(command());
    EXPECT_TRUE(starts().empty());
}

TEST_F(PosixRun, EncoderInheritsNoDescriptorsOfOurs) {
    installEncoder(m_enc, "zembrel");
    const int leaky = open("/dev/null", O_RDONLY);  // deliberately without O_CLOEXEC
    ASSERT_GE(leaky, 0);
    m_platform.runGoBat(command());
    close(leaky);
    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    EXPECT_EQ(s[0].inheritedFds, "");
}

// The whole run, with the real platform: hostile names reach the encoder whole,
// and a failing encoder does not stop the batch.
class PosixBatch : public PosixRun {
protected:
    std::vector<std::string> m_storeLog;
    batchtest::MemoryStore m_store{m_storeLog};
};

TEST_F(PosixBatch, FileNamesAreNeverReadByAShell) {
    installEncoder(m_enc, "zembrel");
    const std::string in = m_tmp.folder("in");
    const std::string hostile = in + "a \"b\" $(touch pwned); `touch pwned2` & 'c' ;x.wav";
    const std::string save = m_tmp.folder("out $(touch pwned3)");
    m_store.values["Encodepath"] = m_enc.string() + "/";
    carrowick::BatchRequest req;
    req.files = {hostile};
    req.saveFolder = save;

    carrowick::runEncodeBatch(req, m_store, m_platform);

    const auto s = starts();
    ASSERT_EQ(s.size(), 1u);
    ASSERT_GE(s[0].argv.size(), 2u);
    EXPECT_EQ(s[0].argv[s[0].argv.size() - 2], hostile);
    EXPECT_EQ(s[0].argv.back(), save + "a \"b\" $(touch pwned); `touch pwned2` & 'c' ;x.mp3");
    for (const auto& e : fs::recursive_directory_iterator(m_tmp.path())) {
        EXPECT_EQ(e.path().filename().string().rfind("pwned", 0), std::string::npos) << e.path();
    }
}

TEST_F(PosixBatch, FailingEncoderDoesNotStopTheRun) {
    installEncoder(m_enc, "zembrel");
    setenv("FAKE_ZEMBREL_EXIT", "1", 1);
    m_store.values["Encodepath"] = m_enc.string() + "/";
    carrowick::BatchRequest req;
    req.files = {"/in/a.wav", "/in/b.wav"};
    req.powerdown = true;

    carrowick::runEncodeBatch(req, m_store, m_platform);

    const auto s = starts();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].argv.back(), "b.mp3");
    EXPECT_EQ(m_shutdown.count, 1);
}

}  // namespace
