// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "base/error.h"
#include "settings/settingsrules.h"
#include "settings/settingsstore.h"
#include "settings/settingsvalues.h"
#include "tests/settings/storefixture.h"
#include "tests/support/nativepath.h"

using carrowick::readStartSettings;
using carrowick::StartSettings;
using carrowick::storeValue;
using testpaths::native;
namespace settings = carrowick::settings;

namespace {

// The start-up rule and the single writes over the platform's real store.
class StartUp : public testing::Test {
protected:
    // Opens the store anew on each call, so a value that store() wrote earlier has to come back
    // through the platform's store. `processors` is the upper limit for the stored number of jobs.
    StartSettings start(std::size_t processors = 4) {
        auto store = m_store.make();
        return readStartSettings(*store, processors);
    }

    void store(const char* name, const std::string& text) {
        auto s = m_store.make();
        storeValue(*s, name, text);
    }

    // The state that start() and store() share within one test. The framework builds a new fixture
    // for each test.
    storetest::PlatformStore m_store;
};

TEST_F(StartUp, FirstStartAppliesNothingAndMakesTheEmptyKey) {
    const StartSettings s = start();
    EXPECT_EQ(s.encodepath, std::nullopt);
    EXPECT_EQ(s.loadpath, std::nullopt);
    EXPECT_EQ(s.savepath, std::nullopt);
    EXPECT_EQ(s.bitrate, "128");
    EXPECT_EQ(s.jobs, 1u);
    // Checked after start(), because the key appears in the course of starting although no value
    // was written.
    EXPECT_TRUE(m_store.holdsEmptyKey());
}

TEST_F(StartUp, OnlyEncodepathStoredAppliesErrorForTheOthers) {
    store(settings::kEncodepath, native("/opt/zembrel/"));
    const StartSettings s = start();
    EXPECT_EQ(s.encodepath, native("/opt/zembrel/"));
    // Once an encoder folder is stored, a missing path comes back as the text "Error" and no
    // longer as nullopt. The bitrate keeps its ordinary default.
    EXPECT_EQ(s.loadpath, "Error");
    EXPECT_EQ(s.savepath, "Error");
    EXPECT_EQ(s.bitrate, "128");
}

// Without a chosen encoder (it is found anyway) each stored value still
// counts, and a missing one is left to the window.
TEST_F(StartUp, StoredValuesCountAlsoWithoutAnEncoderFolder) {
    store(settings::kBitrate, "999");
    EXPECT_EQ(start().bitrate, "999");
    EXPECT_EQ(start().savepath, std::nullopt);
    store(settings::kSavepath, native("/mnt/mp3/"));
    store(settings::kLoadpath, "");
    StartSettings s = start();
    EXPECT_EQ(s.encodepath, std::nullopt);
    EXPECT_EQ(s.savepath, native("/mnt/mp3/"));
    EXPECT_EQ(s.loadpath, "");  // stored empty is not missing
    EXPECT_EQ(s.bitrate, "999");

    // Adding the encoder folder must not disturb what is already stored: "Error" stands in for
    // missing paths only.
    store(settings::kEncodepath, native("/opt/zembrel/"));
    s = start();
    EXPECT_EQ(s.encodepath, native("/opt/zembrel/"));
    EXPECT_EQ(s.savepath, native("/mnt/mp3/"));
    EXPECT_EQ(s.bitrate, "999");
}

// The mode and quality come back as stored, whatever they hold (the window
// reads the texts); without them, a constant bitrate and V2.
TEST_F(StartUp, ModeAndQualityAsStoredElseConstantAndTwo) {
    EXPECT_EQ(start().mode, "Constant");
    EXPECT_EQ(start().quality, "2");
    store(settings::kMode, "Variable");
    store(settings::kQuality, "7");
    EXPECT_EQ(start().mode, "Variable");
    EXPECT_EQ(start().quality, "7");
}

// Files at once need no encoder folder: the encoder may be found on PATH.
TEST_F(StartUp, StoredJobsCountUpToTheProcessors) {
    store(settings::kJobs, "3");
    EXPECT_EQ(start(4).jobs, 3u);
    EXPECT_EQ(start(3).jobs, 3u);
    // Three jobs on two processors fall back to 1; they are not cut down to 2.
    EXPECT_EQ(start(2).jobs, 1u);  // a store copied from a larger machine
}

// Text that is not wholly digits, or whose number lies outside 1 to 8, gives 1. A leading zero is
// accepted, so "08" is 8. The longest entry is 2^64 + 5: arithmetic wrapping at 64 bits would make
// it 5, which is in range, so the expected 1 shows that overflow is caught.
TEST(FilesAtOnce, OnlyANumberFromOneToTheProcessorsCounts) {
    const struct {
        const char* text;
        std::size_t jobs;
    } cases[] = {
        {"1", 1},   {"8", 8},
        {"08", 8},  {"9", 1},
        {"0", 1},   {"", 1},
        {"-2", 1},  {"+2", 1},
        {" 2", 1},  {"2 ", 1},
        {"2.0", 1}, {"two", 1},
        {"0x4", 1}, {"18446744073709551621", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(carrowick::jobsFromText(c.text, 8), c.jobs) << c.text;
    EXPECT_EQ(carrowick::jobsFromText("2", 1), 1u);
    EXPECT_GE(carrowick::processorCount(), 1u);
}

TEST_F(StartUp, EncodepathStoredAsErrorCountsAsMissing) {
    store(settings::kEncodepath, "Error");
    EXPECT_EQ(start().encodepath, std::nullopt);
    // A stored "Error" counts as no encoder folder, so the other paths stay nullopt too. The
    // lower-case "error" below is taken as a folder, which turns the missing load path into
    // "Error".
    EXPECT_EQ(start().loadpath, std::nullopt);
    store(settings::kEncodepath, "error");  // the comparison is exact
    EXPECT_EQ(start().encodepath, "error");
    EXPECT_EQ(start().loadpath, "Error");
}

TEST_F(StartUp, ReadErrorsReachTheCaller) {
    // Puts a number where a text is expected. No encoder folder is stored here, so this also shows
    // that the save path is read without one.
    m_store.putNumber("Savepath");
    try {
        start();
        FAIL() << "no error";
    } catch (const carrowick::Error& e) {
        EXPECT_STREQ(e.what(), "Invalid data type for 'Savepath'");
    }
}

TEST_F(StartUp, StoreValueFailureReachesTheCaller) {
    // Must come before store(), whose attempt to create the key is what has to fail.
    m_store.breakKey();
    try {
        store(settings::kSavepath, native("/mnt/mp3/"));
        FAIL() << "no error";
    } catch (const carrowick::Error& e) {
        // The key, then where and why.
        const std::string text = e.what();
        const std::string head = "Failed to create key HKEY_CURRENT_USER\\SOFTWARE\\Carrowick: ";
        // rfind with position 0 can match only at the start, so this is a prefix test. The reason
        // after the prefix is merely required not to be empty.
        EXPECT_EQ(text.rfind(head, 0), 0u) << text;
        EXPECT_GT(text.size(), head.size()) << text;
    }
    EXPECT_EQ(start().savepath, std::nullopt);  // reads give their defaults
}

// Only the last path component is compared, and it has to match as a whole. An empty folder and
// nullopt differ: a bare "zembrel.exe" is the encoder with no folder before it, while nullopt
// means that the choice is not the encoder.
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
        EXPECT_EQ(carrowick::encoderFolderFromChoice(native(c.chosen)),
                  c.folder ? std::optional<std::string>(native(*c.folder)) : std::nullopt)
            << c.chosen;
}

TEST(FolderChoice, SaveFolderIsTheChosenFolderWithItsSeparator) {
    const struct {
        const char* chosen;
        const char* folder;
    } cases[] = {
        {"/mnt/mp3", "/mnt/mp3/"},
        {"/mnt/mp3/", "/mnt/mp3/"},
        {"/", "/"},
        {"", ""},
    };
    // A separator is added only where one is lacking, so "/" is not doubled. An empty choice stays
    // empty, since a separator added to it would name the root.
    for (const auto& c : cases) {
        EXPECT_EQ(carrowick::saveFolderFromFolderChoice(native(c.chosen)), native(c.folder))
            << c.chosen;
    }
}

}  // namespace
