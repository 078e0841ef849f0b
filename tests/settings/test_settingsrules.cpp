#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "platform/posix/regfilestore.h"
#include "settings/settingsrules.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"
#include "tests/settings/storetestsupport.h"

using carrowick::readStartSettings;
using carrowick::StartSettings;
using carrowick::storeValue;
using storetest::readFile;
using storetest::StoreTest;
using storetest::writeFile;
namespace fs = std::filesystem;
namespace settings = carrowick::settings;

namespace {

StartSettings start() {
    auto store = carrowick::makeSettingsStore();
    return readStartSettings(*store);
}

void store(const char* name, const std::string& text) {
    auto s = carrowick::makeSettingsStore();
    storeValue(*s, name, text);
}

using StartUp = StoreTest;

TEST_F(StartUp, FirstStartAppliesNothingAndMakesTheEmptyKey) {
    const StartSettings s = start();
    EXPECT_FALSE(s.apply);
    EXPECT_EQ(s.encodepath, "Error");
    EXPECT_EQ(s.loadpath, "Error");
    EXPECT_EQ(s.savepath, "Error");
    EXPECT_EQ(s.bitrate, "128");
    EXPECT_EQ(readFile(storeFile()),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n\r\n");
}

TEST_F(StartUp, OnlyEncodepathStoredAppliesErrorForTheOthers) {
    store(settings::kEncodepath, "/opt/zembrel/");
    const StartSettings s = start();
    EXPECT_TRUE(s.apply);
    EXPECT_EQ(s.encodepath, "/opt/zembrel/");
    EXPECT_EQ(s.loadpath, "Error");
    EXPECT_EQ(s.savepath, "Error");
    EXPECT_EQ(s.bitrate, "128");
}

TEST_F(StartUp, StoredBitrateCountsOnlyWithAnEncoderFolder) {
    store(settings::kBitrate, "999");
    EXPECT_FALSE(start().apply);  // the window keeps its own 128

    store(settings::kEncodepath, "/opt/zembrel/");
    store(settings::kLoadpath, "");
    store(settings::kSavepath, "/mnt/mp3/");
    const StartSettings s = start();
    EXPECT_TRUE(s.apply);
    EXPECT_EQ(s.bitrate, "999");
    EXPECT_EQ(s.loadpath, "");  // stored empty is not missing
    EXPECT_EQ(s.savepath, "/mnt/mp3/");
}

TEST_F(StartUp, EncodepathStoredAsErrorCountsAsMissing) {
    store(settings::kEncodepath, "Error");
    store(settings::kSavepath, "/mnt/mp3/");
    EXPECT_FALSE(start().apply);
    store(settings::kEncodepath, "error");  // the comparison is exact
    EXPECT_TRUE(start().apply);
}

TEST_F(StartUp, ReadErrorsReachTheCaller) {
    writeFile(storeFile(),
              "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick]\r\n"
              "\"Savepath\"=dword:00000001\r\n");
    try {
        start();
        FAIL() << "no error";
    } catch (const carrowick::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Savepath'");
    }
}

TEST_F(StartUp, StoreValueFailureReachesTheCaller) {
    writeFile(m_root / "plainfile", "x");
    setenv("XDG_CONFIG_HOME", (m_root / "plainfile" / "config").c_str(), 1);
    try {
        store(settings::kSavepath, "/mnt/mp3/");
        FAIL() << "no error";
    } catch (const carrowick::Error& e) {
        EXPECT_STREQ(e.what(), "Failed to create key ");
    }
    EXPECT_FALSE(start().apply);  // reads give their defaults
}

TEST(FolderChoice, EncoderFileIsRecognisedByItsNameIgnoringCase) {
    const struct {
        const char* chosen;
        std::optional<std::string> folder;
    } cases[] = {
        {"/opt/Tools/ZEMBREL.EXE", "/opt/Tools/"},
        {"/x/zembrel.exe", "/x/"},
        {"/x/Zembrel.Exe", "/x/"},
        {"zembrel.exe", ""},
        {"/opt/Tools/zembrel.exe.bak", std::nullopt},
        {"/opt/Tools/my-zembrel.exe", std::nullopt},
        {"/opt/zembrel.exe/lame", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carrowick::encoderFolderFromChoice(c.chosen), c.folder) << c.chosen;
}

TEST(FolderChoice, SaveFolderIsThePathUpToItsLastSeparator) {
    const struct {
        const char* chosen;
        const char* folder;
    } cases[] = {
        {"/mnt/mp3/example.mp3", "/mnt/mp3/"},
        {"/example.mp3", "/"},
        {"/mnt/mp3/", "/mnt/mp3/"},
        {"example.mp3", ""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(carrowick::saveFolderFromChoice(c.chosen), c.folder) << c.chosen;
}

TEST(FolderChoice, StartFolderIsHomeWithOneTrailingSeparator) {
    const struct {
        const char* home;
        const char* folder;
    } cases[] = {{"/home/ann", "/home/ann/"}, {"/home/ann/", "/home/ann/"}, {"/", "/"}};
    for (const auto& c : cases) {
        setenv("HOME", c.home, 1);
        EXPECT_EQ(carrowick::startFolder(), c.folder) << c.home;
    }
}

}  // namespace
