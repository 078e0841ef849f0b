// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/collate.h"
#include "filelist/filelist.h"

using carrowick::EncodeRule;
using carrowick::FileList;

namespace {

// Sets LC_COLLATE for one test and puts the old one back.
class CollateLocale {
public:
    // Order matters: the first call, with a null name, only asks for the current locale, and it
    // must come before the second call changes it. A name the system doesn't know makes setlocale
    // return null and change nothing, so ok() is then false and the tests run under the old locale
    // unless they check it.
    explicit CollateLocale(const char* name) {
        m_old = std::setlocale(LC_COLLATE, nullptr);
        m_ok = std::setlocale(LC_COLLATE, name) != nullptr;
    }
    // The locale belongs to the whole process. ASSERT and GTEST_SKIP leave a test by returning, so
    // the destructor still runs and later tests in the same process get the old collation back.
    ~CollateLocale() { std::setlocale(LC_COLLATE, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
    // A copy of the text, not the pointer setlocale gave: a later setlocale call may overwrite
    // that storage.
    std::string m_old;
    bool m_ok = false;
};

std::vector<std::string> listed(const FileList& list) { return list.items(); }

}  // namespace

struct ExtensionCase {
    const char* path;
    bool accepted;
};

class ExtensionRule : public testing::TestWithParam<ExtensionCase> {};

TEST_P(ExtensionRule, WavInAnyLetterCaseAfterTheLastDotOfTheWholePath) {
    // Nothing needs to stand before the dot, so "/home/ann/.wav" passes, while a trailing space
    // counts as part of the extension and makes "a.wav " fail.
    EXPECT_EQ(FileList::isWavPath(GetParam().path), GetParam().accepted) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExtensionRule,
    testing::Values(
        ExtensionCase{"/home/ann/Track 01.wav", true},
        ExtensionCase{"/rec/ZOOM0001.WAV", true},  // what recorders write
        ExtensionCase{"/home/ann/a.Wav", true}, ExtensionCase{"/home/ann/a.WAVE", false},
        ExtensionCase{"WAV", true},                       // the whole path is the extension
        ExtensionCase{"/home/ann/my.music/file", false},  // extension holds a "/"
        ExtensionCase{"/home/ann/my.music/file.wav", true}, ExtensionCase{"/home/ann/nodot", false},
        ExtensionCase{"/home/ann/a.wav.bak", false}, ExtensionCase{"/home/ann/.wav", true},
        ExtensionCase{"/home/ann/a.", false}, ExtensionCase{"/home/ann/a.wav ", false},
        ExtensionCase{"/home/ann/a.w\xc3\xa4v", false}, ExtensionCase{"", false}));

// Folders that brought nothing come last, one line each, after the names.
TEST(LeftOutNotice, NamesFoldersThatBroughtNothingAfterTheFiles) {
    // The second argument of folderNotice picks the wording: a reason gives "Cannot read ...", an
    // empty one means the folder could be read but held no WAV files. A blank line parts the files
    // from the folders.
    EXPECT_EQ(carrowick::leftOutNotice({"/m/gone.wav"},
                                       {carrowick::folderNotice("/m/locked", "Permission denied"),
                                        carrowick::folderNotice("/m/empty", "")}),
              "1 file was not added: it does not exist:\n/m/gone.wav\n\n"
              "Cannot read /m/locked: Permission denied\n/m/empty holds no WAV files");
    // Twelve notices against a limit of ten: /m/0 to /m/9 are listed and the last two are only
    // counted.
    std::vector<std::string> many;
    for (int i = 0; i < 12; ++i)
        many.push_back(carrowick::folderNotice("/m/" + std::to_string(i), ""));
    const std::string text = carrowick::leftOutNotice({}, many);
    // With no missing files the text starts straight at the first folder, without a heading or
    // blank line. Finding the text at position 0 with rfind is a prefix check.
    EXPECT_EQ(text.rfind("/m/0 holds no WAV files\n", 0), 0u) << text;
    EXPECT_NE(text.find("\n/m/9 holds no WAV files\nand 2 more folders"), std::string::npos)
        << text;
    EXPECT_EQ(text.find("/m/10"), std::string::npos) << text;
}

TEST(FileListAdd, AcceptedFilesAppendInDialogOrderDuplicatesIncluded) {
    FileList list;
    // The return value counts the paths accepted from this call: five go in, the .mp3 is refused,
    // and both copies of b.wav count, which gives 4.
    EXPECT_EQ(list.addSelection({"/m/b.wav", "/m/x.mp3", "/m/a.wav", "/m/b.wav", "/m/c.WAV"}), 4u);
    EXPECT_EQ(listed(list),
              (std::vector<std::string>{"/m/b.wav", "/m/a.wav", "/m/b.wav", "/m/c.WAV"}));
    EXPECT_EQ(list.addSelection({"/m/only.mp3"}), 0u);
    list.append("/m/dropped.wav");
    EXPECT_EQ(list.count(), 5u);
    EXPECT_EQ(list.caption(4), "/m/dropped.wav");
}

TEST(FileListDelete, RemovesEverySelectedRowIncludingRuns) {
    struct Case {
        const char* name;
        std::vector<std::size_t> rows;
        std::vector<std::string> left;
    };
    // Row numbers refer to the list as it was before the call. Taking {1, 2, 3} out one by one
    // from the front, with the rows moving up each time, would remove "1", "3" and "5" instead. A
    // row past the end must not spoil the valid ones beside it: {4, 9} still removes "4".
    const std::vector<Case> cases = {
        {"none", {}, {"0", "1", "2", "3", "4", "5"}},
        {"three adjacent", {1, 2, 3}, {"0", "4", "5"}},
        {"first and last", {0, 5}, {"1", "2", "3", "4"}},
        {"every second", {0, 2, 4}, {"1", "3", "5"}},
        {"all", {0, 1, 2, 3, 4, 5}, {}},
        {"past the end ignored", {4, 9}, {"0", "1", "2", "3", "5"}},
    };
    for (const auto& c : cases) {
        FileList list;
        // append does not filter by extension, so bare digits can serve as rows here.
        for (const char* caption : {"0", "1", "2", "3", "4", "5"}) list.append(caption);
        list.removeRows(c.rows);
        EXPECT_EQ(listed(list), c.left) << c.name;
    }
    FileList empty;
    empty.removeRows({});
    EXPECT_TRUE(empty.empty());
}

TEST(FileListSort, SortedModeStaysAndLaterAdditionsLandInPlace) {
    // In the C locale the order is that of the bytes, capitals before small letters, so the
    // expected lists below are the same on every machine.
    CollateLocale c("C");
    ASSERT_TRUE(c.ok());
    FileList list;
    list.addSelection({"/m/c.wav", "/m/a.wav", "/m/B.wav"});
    EXPECT_FALSE(list.isSorted());
    list.sortByCaption();
    EXPECT_TRUE(list.isSorted());
    EXPECT_EQ(listed(list), (std::vector<std::string>{"/m/B.wav", "/m/a.wav", "/m/c.wav"}));

    // The batch is itself out of order, and its names belong at the front, in the middle and at
    // the end of the list.
    list.addSelection({"/m/d.wav", "/m/b.wav", "/m/0.wav"});
    list.append("/m/bb.wav");
    EXPECT_EQ(listed(list),
              (std::vector<std::string>{"/m/0.wav", "/m/B.wav", "/m/a.wav", "/m/b.wav", "/m/bb.wav",
                                        "/m/c.wav", "/m/d.wav"}));
    list.sortByCaption();  // a second click changes nothing
    list.clear();          // nor does clearing leave sorted mode
    list.addSelection({"/m/z.wav", "/m/y.wav"});
    EXPECT_EQ(listed(list), (std::vector<std::string>{"/m/y.wav", "/m/z.wav"}));
}

// Sorting once, then merging batches, single drops and removals, gives what
// one stable sort under strcoll of everything left gives, in insertion order,
// in the plain and in a real locale.
class MergedBatches : public testing::TestWithParam<const char*> {};

TEST_P(MergedBatches, MatchSortingEverythingLeft) {
    CollateLocale c(GetParam());
    if (!c.ok()) GTEST_SKIP() << GetParam() << " locale is not installed";
    // A fixed seed gives the same names and rows on every run, so a failure can be repeated.
    std::mt19937 random(7);
    // Few short parts, so equal captions are common; bytes that are not UTF-8
    // collate equal to each other in a real locale, so distinct captions tie.
    const std::vector<std::string> parts = {"a", "A", "b",        "-",    " ",
                                            "e", "E", "\xc3\xa9", "\xfe", "\xff"};
    const auto name = [&] {
        std::string s = "/m/";
        for (int i = 0; i < 3; ++i) s += parts[random() % parts.size()];
        return s + ".wav";
    };
    // seq tells apart entries with the same caption. With tied captions in the order X, Y, X,
    // removing the first X leaves Y, X but removing the last leaves X, Y, so erasing by caption
    // could take the wrong one.
    struct Entry {
        std::string caption;
        int seq;
    };
    std::vector<Entry> added;  // in the order they were added
    // Sorts a fresh copy at each call, so `added` keeps its insertion order, which the stable sort
    // needs to settle ties.
    const auto reference = [&added] {
        std::vector<Entry> sorted = added;
        std::stable_sort(sorted.begin(), sorted.end(), [](const Entry& a, const Entry& b) {
            return carrowick::collate(a.caption, b.caption) < 0;
        });
        return sorted;
    };
    const auto captionsOf = [](const std::vector<Entry>& entries) {
        std::vector<std::string> out;
        for (const Entry& e : entries) out.push_back(e.caption);
        return out;
    };
    int seq = 0;
    // Also records each name in `added`, so batches must reach the list in the order they are made
    // here, and before reference() is called.
    const auto batchOf = [&](int n) {
        std::vector<std::string> batch;
        for (int i = 0; i < n; ++i) {
            batch.push_back(name());
            added.push_back({batch.back(), seq++});
        }
        return batch;
    };

    FileList list;
    list.addSelection(batchOf(300));
    list.sortByCaption();
    ASSERT_EQ(listed(list), captionsOf(reference()));
    for (int round = 0; round < 5; ++round) {
        list.addSelection(batchOf(200));
        list.append(batchOf(1).front());
        // Remove three rows of the shown order, from the reference too.
        const std::vector<std::size_t> rows = {0, 7, 8 + random() % 300};
        // Taken once, before anything is erased, because the rows count positions in this order.
        // They are distinct and in range: the third lies between 8 and 307, and the list holds at
        // least 501 entries in the first round and grows by 198 in each round.
        const std::vector<Entry> shown = reference();
        for (const std::size_t row : rows)
            added.erase(std::find_if(added.begin(), added.end(),
                                     [&](const Entry& e) { return e.seq == shown[row].seq; }));
        list.removeRows(rows);
        // Stops at the first mismatch, since each round builds on the list the last one left.
        ASSERT_EQ(listed(list), captionsOf(reference())) << "round " << round;
    }
}

INSTANTIATE_TEST_SUITE_P(Locales, MergedBatches, testing::Values("C", "C.UTF-8", "en_US.UTF-8"));

TEST(FileListSort, FollowsTheLocaleNotTheBytes) {
    CollateLocale c("en_US.UTF-8");
    if (!c.ok()) GTEST_SKIP() << "en_US.UTF-8 locale is not installed on this machine";
    FileList list;
    list.addSelection({"/m/cherry.wav", "/m/Banana.wav", "/m/apple.wav"});
    list.sortByCaption();
    // Byte order would put "Banana" first.
    EXPECT_EQ(listed(list),
              (std::vector<std::string>{"/m/apple.wav", "/m/Banana.wav", "/m/cherry.wav"}));
}

// The keys must give exactly strcoll's order, also for the names where a real
// locale departs from byte order: case, accents, punctuation that only counts
// at a later level, digits, ligatures, and bytes that are not UTF-8.
TEST(CollationKeys, OrderPairsExactlyAsStrcollDoes) {
    CollateLocale c("en_US.UTF-8");
    if (!c.ok()) GTEST_SKIP() << "en_US.UTF-8 locale is not installed on this machine";
    const std::vector<std::vector<std::string>> groups = {
        {"", "a", "A", "a", "b", "B", "ab", "aB", "Ab"},  // case, and a duplicate
        {"a b", "a-b", "a_b", "a.b", "ab.wav", "Ab.wav", "-", "--", "_", ".", " "},
        {"a\tb", "x\x01y"},  // control characters
        {"cafe", "Cafe", "caf\xc3\xa9", "Caf\xc3\xa9", "caf\xc3\xa8", "caf\xc3\xab", "caff"},
        {"caf\xe9", "caf\xe9\xe9", "\xff\xfe", "\xfe\xff"},  // not UTF-8; the last two tie
        {"r\xc3\xa9sum\xc3\xa9", "resume", "Resume", "na\xc3\xafve", "naive"},
        {"track2", "track10", "Track 2", "track 02", "track02"},
        {"\xc3\x9f", "ss", "SS", "\xc3\xa6", "ae", "\xc3\x85", "\xc3\x98", "o"},
        {"\xef\xac\x81", "fi", "Z\xc3\xbcrich", "zurich", "\xe6\x97\xa5\xe6\x9c\xac"},
        {"/m/a.wav", "/m/A.wav", "/m/.wav", "/m/ a.wav", "/m/a .wav", "/m/a/b.wav", "/m/a-b.wav",
         "/ma.wav"},
    };
    // The groups are only for reading; flattened, names from different groups are compared with
    // each other too.
    std::vector<std::string> names;
    for (const auto& group : groups) names.insert(names.end(), group.begin(), group.end());
    // Only the sign of a comparison has a meaning, not its size: 5 becomes 1, -3 becomes -1 and 0
    // stays 0.
    const auto sign = [](int v) { return (v > 0) - (v < 0); };
    std::vector<std::string> keys;
    for (const std::string& n : names) keys.push_back(carrowick::collationKey(n));
    // Takes both orders of each pair and each name against itself, so names that tie under strcoll
    // must have keys that are exactly equal.
    for (std::size_t i = 0; i < names.size(); ++i)
        for (std::size_t j = 0; j < names.size(); ++j)
            EXPECT_EQ(sign(keys[i].compare(keys[j])), sign(carrowick::collate(names[i], names[j])))
                << testing::PrintToString(names[i]) << " vs " << testing::PrintToString(names[j]);

    // The same names through the list itself: those that tie must stay in the order they were
    // appended, hence the stable sort for the expected result.
    FileList list;
    for (const std::string& n : names) list.append(n);
    list.sortByCaption();
    std::vector<std::string> expected = names;
    std::stable_sort(expected.begin(), expected.end(), carrowick::CollateLess());
    EXPECT_EQ(listed(list), expected);
}

// The rule holds no list; the flags passed to it say whether a delete emptied the list, or whether
// there were items when the encoder was accepted.
TEST(EncodeRuleTable, EveryMomentThatChangesTheButton) {
    using Step = std::function<void(EncodeRule&)>;
    const Step add = [](EncodeRule& r) { r.onAddConfirmed(); };
    const Step deleteToEmpty = [](EncodeRule& r) { r.onDelete(true); };
    const Step deleteLeavingItems = [](EncodeRule& r) { r.onDelete(false); };
    const Step clear = [](EncodeRule& r) { r.onClear(); };
    const Step drop = [](EncodeRule& r) { r.onDropAppended(); };
    const Step encoderWithItems = [](EncodeRule& r) { r.onEncoderAccepted(true); };
    // Leaves the state as it was, which takes two cases to show: one starts disabled, the other
    // enabled by an add. Either alone would also pass if the call set a fixed value.
    const Step encoderOnEmpty = [](EncodeRule& r) { r.onEncoderAccepted(false); };
    struct Case {
        const char* name;
        std::vector<Step> steps;
        bool enabled;
    };
    const std::vector<Case> cases = {
        {"start", {}, false},
        {"confirmed add", {add}, true},
        {"delete leaving items keeps enabled", {add, deleteLeavingItems}, true},
        {"delete leaving items keeps disabled", {deleteLeavingItems}, false},
        {"delete to empty", {add, deleteToEmpty}, false},
        {"clear", {add, clear}, false},
        {"drop", {drop}, true},
        {"encoder with items", {encoderWithItems}, true},
        {"encoder on empty list keeps disabled", {encoderOnEmpty}, false},
        {"encoder on empty list keeps enabled", {add, encoderOnEmpty}, true},
    };
    for (const auto& c : cases) {
        // A new rule for each case, so no state carries over; "start" runs no steps and so checks
        // the initial value.
        EncodeRule rule;
        for (const auto& step : c.steps) step(rule);
        EXPECT_EQ(rule.enabled(), c.enabled) << c.name;
    }
}
