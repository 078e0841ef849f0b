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
    explicit CollateLocale(const char* name) {
        m_old = std::setlocale(LC_COLLATE, nullptr);
        m_ok = std::setlocale(LC_COLLATE, name) != nullptr;
    }
    ~CollateLocale() { std::setlocale(LC_COLLATE, m_old.c_str()); }
    bool ok() const { return m_ok; }

private:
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

TEST_P(ExtensionRule, OnlyExactlyWavAfterTheLastDotOfTheWholePath) {
    EXPECT_EQ(FileList::isWavPath(GetParam().path), GetParam().accepted) << GetParam().path;
}

INSTANTIATE_TEST_SUITE_P(
    Paths, ExtensionRule,
    testing::Values(ExtensionCase{"/home/ann/Track 01.wav", true},
                    ExtensionCase{"/home/ann/a.WAV", false},  // byte for byte
                    ExtensionCase{"/home/ann/a.Wav", false},
                    ExtensionCase{"/home/ann/my.music/file", false},  // extension holds a "/"
                    ExtensionCase{"/home/ann/my.music/file.wav", true},
                    ExtensionCase{"/home/ann/nodot", false},  // whole path is the extension
                    ExtensionCase{"wav", true},               // ... and may be "wav" itself
                    ExtensionCase{"/home/ann/a.wav.bak", false},
                    ExtensionCase{"/home/ann/.wav", true}, ExtensionCase{"/home/ann/a.", false},
                    ExtensionCase{"/home/ann/a.wav ", false}, ExtensionCase{"", false}));

TEST(FileListAdd, AcceptedFilesAppendInDialogOrderDuplicatesIncluded) {
    FileList list;
    EXPECT_EQ(list.addSelection({"/m/b.wav", "/m/x.mp3", "/m/a.wav", "/m/b.wav", "/m/c.WAV"}), 3u);
    EXPECT_EQ(listed(list), (std::vector<std::string>{"/m/b.wav", "/m/a.wav", "/m/b.wav"}));
    EXPECT_EQ(list.addSelection({"/m/only.WAV"}), 0u);
    list.append("/m/dropped.wav");
    EXPECT_EQ(list.count(), 4u);
    EXPECT_EQ(list.caption(3), "/m/dropped.wav");
}

TEST(FileListDelete, RemovesEverySelectedRowIncludingRuns) {
    struct Case {
        const char* name;
        std::vector<std::size_t> rows;
        std::vector<std::string> left;
    };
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
        for (const char* caption : {"0", "1", "2", "3", "4", "5"}) list.append(caption);
        list.removeRows(c.rows);
        EXPECT_EQ(listed(list), c.left) << c.name;
    }
    FileList empty;
    empty.removeRows({});
    EXPECT_TRUE(empty.empty());
}

TEST(FileListSort, SortedModeStaysAndLaterAdditionsLandInPlace) {
    CollateLocale c("C");
    ASSERT_TRUE(c.ok());
    FileList list;
    list.addSelection({"/m/c.wav", "/m/a.wav", "/m/B.wav"});
    EXPECT_FALSE(list.isSorted());
    list.sortByCaption();
    EXPECT_TRUE(list.isSorted());
    EXPECT_EQ(listed(list), (std::vector<std::string>{"/m/B.wav", "/m/a.wav", "/m/c.wav"}));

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

TEST(FileListSort, MergedBatchesMatchSortingEverything) {
    CollateLocale c("C.UTF-8");
    if (!c.ok()) GTEST_SKIP() << "C.UTF-8 locale is not installed";
    std::mt19937 random(7);
    const auto name = [&random] {
        std::string s = "/m/";
        for (int i = 0; i < 4; ++i) s += static_cast<char>('a' + random() % 5);
        return s + ".wav";
    };
    FileList list;
    std::vector<std::string> all;
    for (int i = 0; i < 300; ++i) all.push_back(name());
    list.addSelection(all);
    list.sortByCaption();
    for (int batch = 0; batch < 5; ++batch) {
        std::vector<std::string> more;
        for (int i = 0; i < 200; ++i) more.push_back(name());
        list.addSelection(more);
        all.insert(all.end(), more.begin(), more.end());
    }
    std::stable_sort(all.begin(), all.end(), carrowick::CollateLess());
    EXPECT_EQ(listed(list), all);
}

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

TEST(EncodeRuleTable, EveryMomentThatChangesTheButton) {
    using Step = std::function<void(EncodeRule&)>;
    const Step add = [](EncodeRule& r) { r.onAddConfirmed(); };
    const Step deleteToEmpty = [](EncodeRule& r) { r.onDelete(true); };
    const Step deleteLeavingItems = [](EncodeRule& r) { r.onDelete(false); };
    const Step clear = [](EncodeRule& r) { r.onClear(); };
    const Step drop = [](EncodeRule& r) { r.onDropAppended(); };
    const Step encoderWithItems = [](EncodeRule& r) { r.onEncoderAccepted(true); };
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
        EncodeRule rule;
        for (const auto& step : c.steps) step(rule);
        EXPECT_EQ(rule.enabled(), c.enabled) << c.name;
    }
}
