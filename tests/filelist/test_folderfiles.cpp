// SPDX-License-Identifier: GPL-3.0-or-later
// The walk for WAV files below a folder, on the system's own looks at files:
// what it takes, in what order, and what it passes over.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <string>
#include <vector>

#include "base/paths.h"
#include "filelist/filelist.h"
#include "filelist/folderfiles.h"
#include "tests/encoding/batchtestsupport.h"
#ifdef _WIN32
#include "platform/win32/win32filelooks.h"
#else
#include <sys/stat.h>

#include "platform/posix/posixfilelooks.h"
#endif

using batchtest::TempDir;
using carrowick::FolderFiles;
using carrowick::PathKind;
namespace fs = std::filesystem;

namespace {

const carrowick::FileLooks& looks() { return *carrowick::systemFileLooks(); }

FolderFiles walk(const std::string& folder, bool abandoned = false) {
    const std::atomic<bool> stop{abandoned};
    return carrowick::wavFilesBelow(looks(), folder, stop);
}

void touch(const fs::path& file) {
    fs::create_directories(file.parent_path());
    std::ofstream(file) << "RIFF";
}

// A tree as recorders and users leave it: WAVs at every depth, in both
// letter cases, beside other files, and a folder whose name ends in ".wav".
TEST(FolderFiles, TakesEveryWavBelowInAnyLetterCaseInListOrder) {
    TempDir tmp;
    const std::string root = tmp.path().string();
    for (const char* name : {"b.wav", "a.wav", "C.WAV", "notes.txt", "a.wav.bak", "sub/d.wav",
                             "sub/deeper/e.Wav", "folder.wav/f.wav", "empty/.keep"})
        touch(tmp.path() / name);
    const auto at = [&](const std::string& name) {
        return carrowick::joinPath(root, batchtest::native(name));
    };
    const FolderFiles files = walk(root);
    EXPECT_EQ(files.wav,
              carrowick::inListOrder({at("a.wav"), at("b.wav"), at("C.WAV"), at("folder.wav/f.wav"),
                                      at("sub/d.wav"), at("sub/deeper/e.Wav")}));
    EXPECT_TRUE(files.missing.empty());
    EXPECT_EQ(files.unreadable, "");
    EXPECT_TRUE(files.unreadableBelow.empty());

    // Given up before it began, it reads nothing.
    EXPECT_TRUE(walk(root, true).wav.empty());
    // A folder that is not there says why, and brings nothing.
    const FolderFiles gone = walk(at("no such folder"));
    EXPECT_NE(gone.unreadable, "");
    EXPECT_TRUE(gone.wav.empty());
}

// What a name is, following links; a name holding a NUL byte names nothing,
// as the system would read another file up to it.
TEST(FolderFiles, TellsWhatANameIs) {
    TempDir tmp;
    touch(tmp.path() / "a.wav");
    const std::string file = (tmp.path() / "a.wav").string();
    const std::string folder = tmp.path().string();
    EXPECT_EQ(looks().pathKind(file), PathKind::Other);
    EXPECT_EQ(looks().pathKind(folder), PathKind::Folder);
    EXPECT_EQ(looks().pathKind(file + "x"), PathKind::Missing);
    EXPECT_EQ(looks().pathKind(folder + std::string("\0", 1)), PathKind::Missing);
    EXPECT_TRUE(looks().isRegularFile(file));
    EXPECT_FALSE(looks().isRegularFile(folder));
    EXPECT_FALSE(looks().isRegularFile(file + "x"));
    EXPECT_FALSE(looks().isRegularFile(file + std::string("\0", 1)));
}

#ifndef _WIN32
// Links to files count as files and dangling ones as missing; a link to a
// folder is neither walked nor named, so a tree linking back into itself ends.
// A FIFO is no regular file, though the walk takes it by its name.
TEST(FolderFiles, FollowsLinksToFilesAndNoLinkToAFolder) {
    TempDir tmp;
    const fs::path root = tmp.path();
    touch(root / "a.wav");
    fs::create_symlink(root / "a.wav", root / "link.wav");
    fs::create_symlink(root / "nowhere.wav", root / "gone.WAV");
    fs::create_directories(root / "sub");
    fs::create_directory_symlink(root, root / "sub/back");
    fs::create_directory_symlink(root / "sub", root / "folder.wav");
    ASSERT_EQ(mkfifo((root / "pipe.wav").c_str(), 0600), 0);
    const FolderFiles files = walk(root.string());
    EXPECT_EQ(files.wav,
              (std::vector<std::string>{(root / "a.wav").string(), (root / "link.wav").string(),
                                        (root / "pipe.wav").string()}));
    EXPECT_EQ(files.missing, (std::vector<std::string>{(root / "gone.WAV").string()}));
    EXPECT_TRUE(looks().isRegularFile((root / "link.wav").string()));
    EXPECT_FALSE(looks().isRegularFile((root / "pipe.wav").string()));
    EXPECT_EQ(looks().pathKind((root / "gone.WAV").string()), PathKind::Missing);
}
#endif

}  // namespace
