// The same WAV files through the Linux zembrel and through the Windows one
// (cross-built into build-win/ by make test-windows) under wine64 give the same
// MP3 bytes. Skipped when Wine or the Windows build is not there, unless
// CARROWICK_REQUIRE_WINE is set (make test-windows sets it).

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/audiofiles.h"

namespace fs = std::filesystem;
using carrowick::testsupport::WavFormat;
using carrowick::testsupport::writeWav;

extern char** environ;

namespace {

std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Runs `argv` with `extraEnv` added; its exit status, or -1 when it did not exit.
int run(const std::vector<std::string>& argv, const std::vector<std::string>& extraEnv = {}) {
    std::vector<std::string> env(extraEnv);
    for (char** e = environ; *e != nullptr; ++e) env.push_back(*e);
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, args[0], nullptr, nullptr, args.data(), envp.data()) != 0) return -1;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// A Linux path as Windows programs under Wine see it: on drive Z:, the root.
std::string wineName(const fs::path& p) {
    std::string name = "Z:" + fs::absolute(p).string();
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string findWine() {
    for (const char* candidate : {"/usr/lib/wine/wine64", "/usr/bin/wine64"}) {
        if (access(candidate, X_OK) == 0) return candidate;
    }
    return {};
}

class BothEncoders : public testing::Test {
protected:
    void SetUp() override {
        m_wine = findWine();
        const bool required = std::getenv("CARROWICK_REQUIRE_WINE") != nullptr;
        if (m_wine.empty() || !fs::exists(WINDOWS_ZEMBREL)) {
            if (required) FAIL() << "wine64 or " << WINDOWS_ZEMBREL << " is missing";
            GTEST_SKIP() << "no wine64 or no Windows build (make test-windows makes one)";
        }
        m_dir = fs::temp_directory_path() /
                ("carrowick-both-" + std::to_string(getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
    }
    void TearDown() override {
        std::error_code ec;
        if (!m_dir.empty()) fs::remove_all(m_dir, ec);
    }

    // Encodes `wav` with `options` through both; the two MP3 files' bytes.
    std::pair<std::string, std::string> encodeBoth(const fs::path& wav,
                                                   const std::vector<std::string>& options,
                                                   const std::string& name) {
        const fs::path linuxMp3 = m_dir / (name + "-linux.mp3");
        const fs::path windowsMp3 = m_dir / (name + "-windows.mp3");
        std::vector<std::string> linuxArgs{ZEMBREL_PATH};
        std::vector<std::string> windowsArgs{m_wine, WINDOWS_ZEMBREL};
        for (const std::string& o : options) {
            linuxArgs.push_back(o);
            windowsArgs.push_back(o);
        }
        linuxArgs.insert(linuxArgs.end(), {wav.string(), linuxMp3.string()});
        windowsArgs.insert(windowsArgs.end(), {wineName(wav), wineName(windowsMp3)});
        EXPECT_EQ(run(linuxArgs), 0);
        EXPECT_EQ(run(windowsArgs, {"WINEPREFIX=" WINDOWS_WINEPREFIX, "WINEDEBUG=-all"}), 0);
        return {readFile(linuxMp3), readFile(windowsMp3)};
    }

    std::string m_wine;
    fs::path m_dir;
};

TEST_F(BothEncoders, GiveTheSameMp3ForEveryOptionSet) {
    const fs::path stereo = m_dir / "stereo 44k.wav";
    const fs::path mono = m_dir / "mono 22k.wav";
    const fs::path wide = m_dir / "stereo 48k float.wav";
    writeWav(stereo.string(), 2, 44100, 1.5);
    writeWav(mono.string(), 1, 22050, 1.0);
    writeWav(wide.string(), 2, 48000, 1.0, WavFormat::Float, true);

    const struct {
        const char* name;
        const fs::path* wav;
        std::vector<std::string> options;
    } cases[] = {
        {"defaults", &stereo, {}},
        {"flags", &stereo, {"-y", "-o", "-c", "-e", "1", "-b", "192"}},
        {"musician_mono", &stereo, {"-dm", "-p", "1", "-b", "64"}},
        {"att_low_rate", &mono, {"-p", "2", "-e", "2", "-b", "32"}},
        {"float_priority", &wide, {"-z", "-b", "320"}},
    };
    for (const auto& c : cases) {
        const auto [linuxMp3, windowsMp3] = encodeBoth(*c.wav, c.options, c.name);
        EXPECT_GT(linuxMp3.size(), 1000u) << c.name;
        EXPECT_TRUE(linuxMp3 == windowsMp3)
            << c.name << ": the MP3 files differ (" << linuxMp3.size() << " and "
            << windowsMp3.size() << " bytes)";
    }
}

}  // namespace
