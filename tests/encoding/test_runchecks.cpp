// SPDX-License-Identifier: GPL-3.0-or-later
// The checks before a run: one table of requests that cannot succeed, each
// with the one message the user gets, against a file system the test describes.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>
#include <map>
#include <set>

#include "encoding/runchecks.h"

using carrowick::BatchRequest;

namespace {

// Folders and files as the test describes them.
class FakeProbe final : public carrowick::RunProbe {
public:
    // Paths are compared as plain text, so "/out" is not found where "/out/" is listed. A row must
    // spell a folder just as the check will ask for it.
    bool isFolder(const std::string& path) override { return folders.count(path) > 0; }
    // Folders can be written to unless listed, whether or not they exist; a row for a missing
    // folder therefore needs no entry here.
    bool canWriteIn(const std::string& folder) override { return !readOnly.count(folder); }
    // The key is the chosen encoder folder, and the empty key stands for none chosen. An empty
    // answer means that no encoder was found.
    std::string findEncoder(const std::string& encoderFolder) override {
        const auto it = encoders.find(encoderFolder);
        return it == encoders.end() ? std::string() : it->second;
    }
    std::string ownFolder() override { return own; }
    bool isExecutable(const std::string& path) override { return !notExecutable.count(path); }
    // Two paths mean the same file when their keys are equal. With ignoresCase set, "/in/Take.wav"
    // and "/IN/take.wav" both give "/in/take.wav"; otherwise the path is its own key.
    std::string sameFileKey(const std::string& path) override {
        if (!ignoresCase) return path;
        std::string key = path;
        // The cast to unsigned char is needed because std::tolower is undefined for negative
        // values, which bytes beyond ASCII can have where char is signed.
        for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return key;
    }

    std::set<std::string> folders = {"/enc/", "/out/", "/in/"};
    std::set<std::string> readOnly;
    // The encoder under the empty key lies in the folder that own names, which makes it the
    // bundled one; the caption test below depends on the two matching.
    std::map<std::string, std::string> encoders = {{"/enc/", "/enc/zembrel.exe"},
                                                   {"", "/usr/bin/zembrel"}};
    std::set<std::string> notExecutable;
    std::string own = "/usr/bin/";
    bool ignoresCase = false;  // as on Windows
};

// A row of the table: one change to a request that would otherwise pass, and the message it must
// lead to.
struct Case {
    // Becomes part of the test's name, so it must be unique in the table and hold only characters
    // that GoogleTest accepts there, such as letters and digits.
    const char* name;
    // Gets the request, the encoder folder and the probe by reference and edits them in place
    // before the check runs.
    std::function<void(BatchRequest&, std::string& encoderFolder, FakeProbe&)> change;
    std::string message;  // empty: the run may go ahead
};

class Refusals : public testing::TestWithParam<Case> {};

// Starts from inputs that pass, as the GoesAhead row proves, so a refusal can be put down to the
// row's own change. Request and probe are made anew for each row, and nothing carries over.
TEST_P(Refusals, NameWhatWouldMakeEveryFileFail) {
    BatchRequest request;
    request.files = {"/in/a.wav", "/in/b.wav"};
    request.saveFolder = "/out/";
    request.options.bitrate = "128";
    std::string encoderFolder = "/enc/";
    FakeProbe probe;
    GetParam().change(request, encoderFolder, probe);

    // A run that may go ahead compares equal to the empty message, so one comparison serves both
    // kinds of row.
    EXPECT_EQ(carrowick::checkRun(request, encoderFolder, probe).error(), GetParam().message);
}

// Written out by hand rather than taken from the checks, so a change to the values offered there
// shows up in the three rows that quote it.
const std::string kBitrates =
    "8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 192, 224, 256, 320";

INSTANTIATE_TEST_SUITE_P(
    Table, Refusals,
    testing::Values(
        Case{"GoesAhead", [](BatchRequest&, std::string&, FakeProbe&) {}, ""},
        Case{"EmptyList", [](BatchRequest& r, std::string&, FakeProbe&) { r.files.clear(); },
             "There are no files to encode."},
        Case{"ErrorMarker",
             [](BatchRequest& r, std::string&, FakeProbe& p) {
                 r.saveFolder = "Error";
                 p.folders.insert("Error");  // even a folder of that name beside us does not count
             },
             "The save folder \"Error\" does not exist. Choose one on the Settings page."},
        Case{"SaveFolderGone",
             [](BatchRequest& r, std::string&, FakeProbe&) { r.saveFolder = "/media/usb/mp3/"; },
             "The save folder \"/media/usb/mp3/\" does not exist. Choose one on the Settings "
             "page."},
        Case{"SaveFolderIsAFile",
             [](BatchRequest& r, std::string&, FakeProbe&) { r.saveFolder = "/in/a.wav/"; },
             "The save folder \"/in/a.wav/\" does not exist. Choose one on the Settings page."},
        Case{"SaveFolderWithoutSeparatorSavesBesideIt",
             [](BatchRequest& r, std::string&, FakeProbe& p) {
                 // Only the part up to the last separator, "/out/", has to be a folder; the rest,
                 // "mp3", is put in front of each file name.
                 r.saveFolder = "/out/mp3";  // the MP3s are /out/mp3a.mp3 and /out/mp3b.mp3
                 p.folders.erase("/out/mp3/");
             },
             ""},
        Case{"SaveFolderReadOnly",
             [](BatchRequest&, std::string&, FakeProbe& p) { p.readOnly.insert("/out/"); },
             "The save folder \"/out/\" cannot be written to. Choose another one on the Settings "
             "page."},
        Case{"EncoderFolderGone",
             [](BatchRequest&, std::string& e, FakeProbe&) { e = "/media/old/enc/"; },
             "The encoder folder \"/media/old/enc/\" does not exist. Choose the encoder on the "
             "Settings page."},
        Case{"EncoderFolderNotAFullPath",
             [](BatchRequest&, std::string& e, FakeProbe& p) {
                 e = "enc/";
                 p.folders.insert("enc/");  // even a folder of that name beside us does not count
             },
             "The encoder folder \"enc/\" does not exist. Choose the encoder on the Settings "
             "page."},
        Case{"NoEncoderInTheChosenFolder",
             [](BatchRequest&, std::string&, FakeProbe& p) { p.encoders.erase("/enc/"); },
             "zembrel was not found in \"/enc/\". Choose the encoder on the Settings page."},
        Case{"NoneChosenTakesTheBundledOne",
             [](BatchRequest&, std::string& e, FakeProbe&) { e.clear(); }, ""},
        Case{"NoneChosenAndNoneBundledOrOnPath",
             [](BatchRequest&, std::string& e, FakeProbe& p) {
                 e.clear();
                 // Both steps are needed: clearing the folder alone falls back to the encoder
                 // under the empty key, as the row before shows.
                 p.encoders.erase("");
             },
             "zembrel was not found in Carrowick's own folder \"/usr/bin/\" or on PATH. Choose "
             "the encoder on the Settings page."},
        Case{"EncoderNotExecutable",
             [](BatchRequest&, std::string&, FakeProbe& p) {
                 // The encoder is still found in its folder, so the message names the full path of
                 // the file and not the folder.
                 p.notExecutable.insert("/enc/zembrel.exe");
             },
             "/enc/zembrel.exe was found but is not executable. Make it executable or choose "
             "another encoder on the Settings page."},
        Case{"BitrateTooHigh",
             [](BatchRequest& r, std::string&, FakeProbe&) { r.options.bitrate = "1600"; },
             "The bitrate \"1600\" is not an MP3 bitrate. Choose one of " + kBitrates + " kBits."},
        Case{"BitrateNotANumber",
             [](BatchRequest& r, std::string&, FakeProbe&) { r.options.bitrate = "abc"; },
             "The bitrate \"abc\" is not an MP3 bitrate. Choose one of " + kBitrates + " kBits."},
        Case{"BitrateEmpty",
             [](BatchRequest& r, std::string&, FakeProbe&) { r.options.bitrate = ""; },
             "The bitrate \"\" is not an MP3 bitrate. Choose one of " + kBitrates + " kBits."},
        Case{"BitrateOfTheLowerTables",
             [](BatchRequest& r, std::string&, FakeProbe&) { r.options.bitrate = "144"; }, ""},
        // An average takes any whole number the encoder does; a variable bitrate no bitrate.
        Case{"AverageOfAnyWholeNumber",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.options.mode = carrowick::BitrateMode::Average;
                 // 157 is missing from the table of bitrates and would be refused in the default
                 // mode.
                 r.options.bitrate = "157";
             },
             ""},
        Case{"AverageTooLow",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.options.mode = carrowick::BitrateMode::Average;
                 // One below the lowest average allowed, 8.
                 r.options.bitrate = "7";
             },
             "The average bitrate \"7\" is not one the encoder takes. Choose a whole number from "
             "8 to 320 kBits."},
        Case{"VariableLeavesTheBitrateAlone",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.options.mode = carrowick::BitrateMode::Variable;
                 // The same text is refused in the row BitrateNotANumber; here the mode keeps it
                 // from being looked at.
                 r.options.bitrate = "abc";
             },
             ""},
        Case{"TwoFilesOneMp3",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 // The two files that collide are not neighbours, so comparing each file with the
                 // next one would miss them.
                 r.files = {"/in/take.wav", "/in/b.wav", "/old/take.wav"};
             },
             "\"/in/take.wav\" and \"/old/take.wav\" would both be saved as \"/out/take.mp3\". "
             "Remove one of them from the list."},
        // Every collision at once, each MP3 with all its files, not one pair per Encode.
        Case{"EveryCollisionInOneBox",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 // "/a/take.wav" is listed twice but named once in the message, and "/in/b.wav"
                 // collides with nothing. The MP3s come in the order in which their first files
                 // stand in the list, with "all" for three files and "both" for two.
                 r.files = {"/a/take.wav", "/b/take.wav", "/in/b.wav",  "/c/take.wav",
                            "/a/x.wav",    "/b/x.wav",    "/a/take.wav"};
             },
             "2 MP3s would be saved from more than one file. Keep one file of each in the list:\n"
             "\"/a/take.wav\", \"/b/take.wav\" and \"/c/take.wav\" would all be saved as "
             "\"/out/take.mp3\".\n"
             "\"/a/x.wav\" and \"/b/x.wav\" would both be saved as \"/out/x.mp3\"."},
        // Files that came through folders keep their trees apart; without the
        // trees they collide; the same tree from two places still does.
        Case{"FoldersKeepRepeatedNamesApart",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.files = {"/rec/A/take.wav", "/rec/B/take.wav", "/rec/B/sub/take.wav"};
                 // Each root belongs to the file at the same index, and its last folder name is
                 // kept: the MP3s are "/out/A/take.mp3", "/out/B/take.mp3" and
                 // "/out/B/sub/take.mp3". A separator at the end of a root makes no difference.
                 r.roots = {"/rec/A", "/rec/B/", "/rec/B/"};
             },
             ""},
        Case{"FoldersNotKept",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.files = {"/rec/A/take.wav", "/rec/B/take.wav"};
                 r.roots = {"/rec/A", "/rec/B"};
                 // The roots stay set but no longer count, so both files fall to "/out/take.mp3".
                 r.keepFolders = false;
             },
             "\"/rec/A/take.wav\" and \"/rec/B/take.wav\" would both be saved as "
             "\"/out/take.mp3\". Remove one of them from the list."},
        Case{"TheSameTreeFromTwoPlaces",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.files = {"/x/Trip/take.wav", "/y/Trip/take.wav", "/in/take.wav"};
                 // The third file has an empty root and goes to "/out/take.mp3", apart from the
                 // other two, which share "/out/Trip/take.mp3".
                 r.roots = {"/x/Trip", "/y/Trip", ""};
             },
             "\"/x/Trip/take.wav\" and \"/y/Trip/take.wav\" would both be saved as "
             "\"/out/Trip/take.mp3\". Remove one of them from the list."},
        Case{"TwoFilesOneMp3NamedOnOneLine",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 // The line breaks in the names are shown as the symbol U+240A, so that a name
                 // cannot break the message into further lines.
                 r.files = {"/in/two\nlines.wav", "/old/two\nlines.wav"};
             },
             "\"/in/two\u240Alines.wav\" and \"/old/two\u240Alines.wav\" would both be saved as "
             "\"/out/two\u240Alines.mp3\". Remove one of them from the list."},
        Case{"TheSameFileTwiceIsEncodedTwice",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 // Both entries have the same file key, so this is one source listed twice and not
                 // two sources fighting over one MP3.
                 r.files = {"/in/a.wav", "/in/a.wav"};
             },
             ""},
        Case{"NamesInAnotherCaseWhereCaseCounts",
             [](BatchRequest& r, std::string&, FakeProbe&) {
                 r.files = {"/in/Take.wav", "/old/take.wav"};
             },
             ""},
        Case{"NamesInAnotherCaseWhereCaseDoesNotCount",
             [](BatchRequest& r, std::string&, FakeProbe& p) {
                 p.ignoresCase = true;
                 // The MP3 is named in the spelling of the first file, "Take", although the two
                 // names differ in case.
                 r.files = {"/in/Take.wav", "/in/b.wav", "/old/take.wav"};
             },
             "\"/in/Take.wav\" and \"/old/take.wav\" would both be saved as \"/out/Take.mp3\". "
             "Remove one of them from the list."},
        Case{"OneFileUnderTwoCasesWhereCaseDoesNotCount",
             [](BatchRequest& r, std::string&, FakeProbe& p) {
                 p.ignoresCase = true;
                 // Folder and name differ in case, but both paths give the same key, so this
                 // passes just as the same file listed twice does.
                 r.files = {"/in/Take.wav", "/IN/take.wav"};
             },
             ""}),
    [](const testing::TestParamInfo<Case>& row) { return std::string(row.param.name); });

TEST(Bitrates, AreTheTextsOfTheStandardTables) {
    // The text may carry one leading zero, as in "0128", while "00128" is refused below.
    for (const char* ok : {"8", "16", "32", "64", "128", "144", "160", "192", "256", "320", "0128"})
        EXPECT_TRUE(carrowick::isMp3BitrateText(ok)) << ok;
    // Besides numbers outside the tables, this holds texts such as " 128", "+128" and "128k",
    // which a lenient number parser like strtol would read as 128.
    for (const char* bad :
         {"", "0", "7", "9", "100", "1600", "abc", "128k", " 128", "+128", "-8", "00128", "330"})
        EXPECT_FALSE(carrowick::isMp3BitrateText(bad)) << bad;
}

// "File location" while no encoder folder is chosen names the encoder a run
// would start and where it was found.
TEST(EncoderCaption, NamesTheEncoderThatWouldRunAndWhereItIs) {
    FakeProbe probe;
    EXPECT_EQ(carrowick::unchosenEncoderCaption(probe), "zembrel, bundled: /usr/bin/zembrel");
    // The own folder stays "/usr/bin/", so an encoder found elsewhere must be captioned as coming
    // from PATH.
    probe.encoders[""] = "/home/ann/bin/zembrel";
    EXPECT_EQ(carrowick::unchosenEncoderCaption(probe), "zembrel, on PATH: /home/ann/bin/zembrel");
    probe.encoders.erase("");
    EXPECT_EQ(carrowick::unchosenEncoderCaption(probe), "Unknown");
}

}  // namespace
