// SPDX-License-Identifier: GPL-3.0-or-later
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string>
#include <vector>

#include "base/error.h"
#include "platform/posix/regfilestore.h"
#include "settings/settingsstore.h"
#include "tests/settings/storetestsupport.h"
#include "tests/support/errorof.h"
#include "tests/support/synclog.h"

using carrowick::RegFileStore;
using carrowick::testsupport::kSyncLogVariable;
using carrowick::testsupport::readSyncLog;
using storetest::readFile;
using storetest::StoreTest;
using storetest::writeFile;
using testerrors::errorOf;
namespace fs = std::filesystem;

namespace {

const std::string kKeyPath = "HKEY_CURRENT_USER\\SOFTWARE\\Carrowick";
const std::string kKeyLine = "[" + kKeyPath + "]";

std::string readValue(const std::string& name, const std::string& fallback = "Error") {
    auto store = carrowick::makeSettingsStore();
    store->open();
    std::string text = store->readString(name, fallback);
    store->close();
    return text;
}

void writeValue(const std::string& name, const std::string& text) {
    auto store = carrowick::makeSettingsStore();
    store->open();
    store->writeString(name, text);
    store->close();
}

std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> out;
    for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename());
    return out;
}

using StoreFile = StoreTest;

TEST_F(StoreFile, FirstOpenMakesTheFileAndTheKeyWithNoValues) {
    ASSERT_FALSE(fs::exists(storeFolder()));
    auto store = carrowick::makeSettingsStore();
    store->open();
    store->close();
    EXPECT_EQ(readFile(storeFile()), "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n\r\n");

    for (const char* name : {"Encodepath", "Loadpath", "Savepath"})
        EXPECT_EQ(readValue(name), "Error");
    EXPECT_EQ(readValue("Bitrate", "128"), "128");
    // Opening an existing key changes nothing.
    const auto before = fs::last_write_time(storeFile());
    readValue("Encodepath");
    EXPECT_EQ(fs::last_write_time(storeFile()), before);
}

TEST_F(StoreFile, PathFollowsXdgConfigHomeElseHomeConfig) {
    const std::string home = (m_root / "home").string();
    struct Case {
        const char* xdg;  // null: unset
        std::string expected;
    } cases[] = {
        {"/srv/cfg", "/srv/cfg/Carrowick/registry.reg"},
        {"", home + "/.config/Carrowick/registry.reg"},
        {nullptr, home + "/.config/Carrowick/registry.reg"},
        {"relative/cfg", home + "/.config/Carrowick/registry.reg"},
    };
    for (const Case& c : cases) {
        if (c.xdg)
            setenv("XDG_CONFIG_HOME", c.xdg, 1);
        else
            unsetenv("XDG_CONFIG_HOME");
        EXPECT_EQ(carrowick::defaultStorePath(), c.expected) << (c.xdg ? c.xdg : "(unset)");
    }
}

TEST_F(StoreFile, TextsRoundTripByteExact) {
    const std::vector<std::string> texts = {
        "/mnt/mp3/",
        "C:\\Tools\\",
        "\\\\server\\share\\",
        "say \"hi\" \\\"",
        "",
        "/home/ann/M\xc3\xbcsik/",
        "\xff\xfe raw bytes \x80",
        "first line\nsecond\r\nthird\\",
        "tab\there; [not a key] =\"",
    };
    for (const std::string& text : texts) {
        writeValue("Savepath", text);
        EXPECT_EQ(readValue("Savepath"), text) << text;
    }
    writeValue("Savepath", "C:\\Mp3 \"x\"\\");
    EXPECT_NE(readFile(storeFile()).find("\"Savepath\"=\"C:\\\\Mp3 \\\"x\\\"\\\\\"\r\n"),
              std::string::npos);
}

TEST_F(StoreFile, WritingReplacesTheValueAndKeepsTheOthers) {
    writeValue("Encodepath", "/opt/enc/");
    writeValue("Bitrate", "160");
    writeValue("Encodepath", "/opt/other/");
    EXPECT_EQ(readValue("Encodepath"), "/opt/other/");
    EXPECT_EQ(readValue("Bitrate"), "160");
    EXPECT_EQ(readFile(storeFile()), "REGEDIT4\r\n\r\n" + kKeyLine +
                                         "\r\n\"Encodepath\"=\"/opt/other/\"\r\n"
                                         "\"Bitrate\"=\"160\"\r\n\r\n");
}

// Values as a user or the registry editor writes them, and what a read gives.
TEST_F(StoreFile, ReadsHandWrittenValues) {
    struct Case {
        const char* what;
        std::string body;  // lines after the header
        std::string expected;
    } cases[] = {
        {"plain string", kKeyLine + "\n\"Encodepath\"=\"/opt/z/\"\n", "/opt/z/"},
        {"expandable, single bytes, unexpanded",
         kKeyLine + "\n\"Encodepath\"=hex(2):25,48,4f,4d,45,25,2f,00\n", "%HOME%/"},
        {"expandable, UTF-16LE as exported today",
         kKeyLine +
             "\n\"Encodepath\"=hex(2):25,00,48,00,4f,00,4d,00,45,00,25,00,2f,00,e9,00,00,00\n",
         "%HOME%/\xc3\xa9"},
        {"continued hex list", kKeyLine + "\n\"Encodepath\"=hex(2):2f,6d,\\\n  6e,74,\\\n  2f,00\n",
         "/mnt/"},
        {"cut at a zero byte", kKeyLine + "\n\"Encodepath\"=hex(1):61,62,00,63,64\n", "ab"},
        {"cut at a zero byte, expandable", kKeyLine + "\n\"Encodepath\"=hex(2):61,00,62\n", "a"},
        {"empty string", kKeyLine + "\n\"Encodepath\"=\"\"\n", ""},
        {"empty binary", kKeyLine + "\n\"Encodepath\"=hex:\n", ""},
        {"empty none", kKeyLine + "\n\"Encodepath\"=hex(0):\n", ""},
        {"empty dword type", kKeyLine + "\n\"Encodepath\"=hex(4):\n", ""},
        {"empty multi-string", kKeyLine + "\n\"Encodepath\"=hex(7):\n", ""},
        {"names and keys ignore case",
         "[HKEY_CURRENT_USER\\Software\\carrowick]\n\"encodePATH\"=\"x\"\n", "x"},
        {"the last assignment wins",
         kKeyLine + "\n\"Encodepath\"=\"old\"\n\n" + kKeyLine + "\n\"Encodepath\"=\"new\"\n",
         "new"},
        {"deleted value", kKeyLine + "\n\"Encodepath\"=\"x\"\n\"Encodepath\"=-\n", "Error"},
        {"deleted key", kKeyLine + "\n\"Encodepath\"=\"x\"\n[-HKEY_CURRENT_USER\\SOFTWARE]\n",
         "Error"},
        {"only in a subkey",
         "[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick\\Sub]\n\"Encodepath\"=\"x\"\n", "Error"},
        {"only in another program's key",
         "[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick2]\n\"Encodepath\"=\"x\"\n", "Error"},
    };
    for (const Case& c : cases) {
        writeFile(storeFile(), "REGEDIT4\n\n" + c.body);
        EXPECT_EQ(readValue("Encodepath"), c.expected) << c.what;
    }
}

TEST_F(StoreFile, OtherTypesWithDataAreRefused) {
    for (const char* data : {"dword:00000001", "hex:01", "hex(7):61,00,00", "hex(b):01,00"}) {
        writeFile(storeFile(),
                  "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n\"Encodepath\"=" + data + "\r\n");
        EXPECT_EQ(errorOf([] { readValue("Encodepath"); }), "Invalid data type for 'Encodepath'")
            << data;
        EXPECT_EQ(readValue("Loadpath"), "Error");  // the others still read
    }
}

// A file kept in the registry editor's style: only the one value changes, every
// other line (comments, other keys and values, unusual spacing) stays as it is.
TEST_F(StoreFile, KeepsWhatItDoesNotOwnWhenWriting) {
    const std::string before =
        "REGEDIT4\r\n"
        "\r\n"
        "; exported by hand\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
        "\"Savepath\"=\"not ours\"\r\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
        "  16,17\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Carrowick]\r\n"
        "\"Bitrate\"=\"192\"\r\n"
        "\"Odd\"=dword:0000002a\r\n"
        "@=\"default value\"\r\n"
        ";   a comment inside the key\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick\\Sub]\r\n"
        "\"Savepath\"=\"sub\"\r\n";
    writeFile(storeFile(), before);

    writeValue("Savepath", "/mnt/mp3/");
    writeValue("Bitrate", "320");
    const std::string expected =
        "REGEDIT4\r\n"
        "\r\n"
        "; exported by hand\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n"
        "\"Savepath\"=\"not ours\"\r\n"
        "\"Blob\"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\\\r\n"
        "  16,17\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Carrowick]\r\n"
        "\"Bitrate\"=\"320\"\r\n"
        "\"Odd\"=dword:0000002a\r\n"
        "@=\"default value\"\r\n"
        "\"Savepath\"=\"/mnt/mp3/\"\r\n"
        ";   a comment inside the key\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\SOFTWARE\\Carrowick\\Sub]\r\n"
        "\"Savepath\"=\"sub\"\r\n";
    EXPECT_EQ(readFile(storeFile()), expected);
    EXPECT_EQ(readValue("Savepath"), "/mnt/mp3/");
}

TEST_F(StoreFile, KeepsLineFeedEndsAndAddsTheKeyWhenMissing) {
    writeFile(storeFile(), "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"A\"=\"b\"\n");
    auto store = carrowick::makeSettingsStore();
    store->open();  // opening alone makes the key
    EXPECT_EQ(
        readFile(storeFile()),
        "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"A\"=\"b\"\n\n" + kKeyLine + "\n\n");
    store->writeString("Bitrate", "128");
    EXPECT_EQ(readFile(storeFile()),
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"A\"=\"b\"\n\n" + kKeyLine +
                  "\n\"Bitrate\"=\"128\"\n\n");
}

TEST_F(StoreFile, TextWithALineBreakIsWrittenAsWrappedBytes) {
    const std::string text = std::string(40, 'a') + "\n" + std::string(40, 'b');
    writeValue("Savepath", text);
    const std::string file = readFile(storeFile());
    EXPECT_NE(file.find("\"Savepath\"=hex(1):61,61,"), std::string::npos) << file;
    std::size_t start = 0;
    while (start < file.size()) {
        const std::size_t end = file.find("\r\n", start);
        EXPECT_LE(end - start, 80u) << file.substr(start, end - start);
        start = end + 2;
    }
    EXPECT_EQ(readValue("Savepath"), text);
}

// Running as root, modes refuse nothing; a folder, a FIFO or a device in the
// store's place does, at once (a FIFO that nobody writes would hold the start
// for ever, /dev/zero would be read until memory ran out), and the errors say
// which file and why. Whatever stands there is left as it is.
TEST_F(StoreFile, StorePathThatIsNoFileRefusesReadsAndWritesAndIsLeftInPlace) {
    const struct {
        const char* what;
        std::function<void(const fs::path&)> make;
        std::function<bool(const fs::path&)> stillThere;
    } cases[] = {
        {"a folder", [](const fs::path& p) { fs::create_directories(p); },
         [](const fs::path& p) { return fs::is_directory(p); }},
        {"a FIFO", [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         [](const fs::path& p) { return fs::is_fifo(fs::symlink_status(p)); }},
        {"a device",
         [](const fs::path& p) {
             fs::create_directories(p.parent_path());
             fs::create_symlink("/dev/zero", p);
         },
         [](const fs::path& p) { return fs::is_symlink(fs::symlink_status(p)); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(storeFile().parent_path());
        fs::create_directories(storeFile().parent_path());
        c.make(storeFile());
        auto store = carrowick::makeSettingsStore();
        EXPECT_NO_THROW(store->open());
        const std::string why =
            std::string("it is ") + c.what + ", not a regular file, and is left as it is";
        EXPECT_EQ(errorOf([&] { store->readString("Encodepath", "Error"); }),
                  "Failed to get data for 'Encodepath': " + storeFile().string() + ": " + why)
            << c.what;
        EXPECT_EQ(errorOf([&] { store->writeString("Savepath", "/x/"); }),
                  "Failed to create key " + kKeyPath + ": " + storeFile().string() + ": " + why)
            << c.what;
        EXPECT_FALSE(store->isReadOnly()) << c.what;
        store->close();
        EXPECT_TRUE(c.stillThere(storeFile())) << c.what;
        // Nothing made beside it either: no lock file beside /dev/zero.
        const fs::path target = fs::is_symlink(fs::symlink_status(storeFile()))
                                    ? fs::read_symlink(storeFile())
                                    : storeFile();
        EXPECT_FALSE(fs::exists(target.string() + ".lock")) << c.what;
    }
}

// No store grows past a megabyte: a larger file is told of and put aside, and
// the next read starts from empty settings.
TEST_F(StoreFile, AStoreLargerThanAnyRealOneIsPutAside) {
    std::string text = "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n\"Bitrate\"=\"96\"\r\n";
    text += std::string((std::size_t{1} << 20) + 1 - text.size(), ';');
    writeFile(storeFile(), text);
    auto store = carrowick::makeSettingsStore();
    const std::string error = errorOf([&] { store->readString("Bitrate", "128"); });
    EXPECT_EQ(error.rfind("The settings file is larger than 1 MiB, far more than settings take, "
                          "and was kept as " +
                              storeFile().string() + ".broken-",
                          0),
              0u)
        << error;
    EXPECT_EQ(store->readString("Bitrate", "128"), "128");
    EXPECT_FALSE(fs::exists(storeFile()));
}

TEST_F(StoreFile, FolderThatCannotBeMadeGivesDefaultsAndFailsWrites) {
    writeFile(m_root / "plainfile", "x");
    setenv("XDG_CONFIG_HOME", (m_root / "plainfile" / "config").c_str(), 1);
    auto store = carrowick::makeSettingsStore();
    EXPECT_NO_THROW(store->open());
    EXPECT_EQ(store->readString("Encodepath", "Error"), "Error");
    EXPECT_EQ(store->readString("Bitrate", "128"), "128");
    EXPECT_EQ(errorOf([&] { store->writeString("Savepath", "/x/"); }),
              "Failed to create key " + kKeyPath + ": " +
                  (m_root / "plainfile" / "config" / "Carrowick").string() + "/: Not a directory");
    store->close();
    EXPECT_EQ(readFile(m_root / "plainfile"), "x");
}

// Folders standing in for the lock file, or for the temporary file, refuse
// the write as root too; the old store stays as it was.
TEST_F(StoreFile, RefusedWriteFailsAndKeepsTheOldStore) {
    for (const bool blockLock : {true, false}) {
        writeValue("Savepath", "/old/");
        std::vector<fs::path> blockers;
        if (blockLock) {
            blockers.push_back(storeFolder() / "registry.reg.lock");
            fs::remove(blockers.back());
        } else {
            blockers.push_back(storeFolder() / "registry.reg.tmp");
        }
        for (const fs::path& p : blockers) fs::create_directories(p / "x");
        auto store = carrowick::makeSettingsStore();
        store->open();
        EXPECT_EQ(errorOf([&] { store->writeString("Savepath", "/new/"); }),
                  "Failed to set data for 'Savepath': " + blockers.back().string() +
                      (blockLock ? ": Is a directory" : ": File exists"))
            << blockLock;
        EXPECT_EQ(store->readString("Savepath", "Error"), "/old/");
        store->close();
        for (const fs::path& p : blockers) fs::remove_all(p);
    }
}

// A store kept as a symbolic link (by a dotfiles manager, say) is written
// through the link: the target gets the value and the lock, the link stays.
TEST_F(StoreFile, SymlinkedStoreIsWrittenThroughToItsTarget) {
    struct Case {
        const char* what;
        std::vector<std::pair<std::string, std::string>> links;  // link (under m_root), points to
        bool targetExists;
    } cases[] = {
        {"absolute", {{"config/Carrowick/registry.reg", "<root>/dotfiles/carrowick.reg"}}, true},
        {"relative, through a second link",
         {{"config/Carrowick/registry.reg", "../../dotfiles/middle.reg"},
          {"dotfiles/middle.reg", "carrowick.reg"}},
         true},
        {"dangling", {{"config/Carrowick/registry.reg", "../../dotfiles/carrowick.reg"}}, false},
    };
    for (const Case& c : cases) {
        fs::remove_all(m_root / "config");
        fs::remove_all(m_root / "dotfiles");
        fs::create_directories(storeFolder());
        fs::create_directories(m_root / "dotfiles");
        const fs::path target = m_root / "dotfiles" / "carrowick.reg";
        if (c.targetExists) writeFile(target, "REGEDIT4\r\n\r\n; mine\r\n");
        for (const auto& [link, to] : c.links) {
            std::string dest = to;
            if (dest.rfind("<root>", 0) == 0) dest = m_root.string() + dest.substr(6);
            fs::create_symlink(dest, m_root / link);
        }

        writeValue("Savepath", "/s/");
        EXPECT_TRUE(fs::is_symlink(storeFile())) << c.what;
        EXPECT_EQ(readFile(target),
                  std::string(c.targetExists ? "REGEDIT4\r\n\r\n; mine\r\n" : "REGEDIT4\r\n") +
                      "\r\n" + kKeyLine + "\r\n\"Savepath\"=\"/s/\"\r\n\r\n")
            << c.what;
        EXPECT_EQ(readValue("Savepath"), "/s/") << c.what;
        EXPECT_TRUE(fs::exists(m_root / "dotfiles" / "carrowick.reg.lock")) << c.what;
        EXPECT_EQ(filesIn(storeFolder()), std::vector<fs::path>{"registry.reg"}) << c.what;
    }
}

// A store the user made read-only is read but never written, moved or
// replaced, also by root; it says it is read-only, and a write fails with the
// store's write error.
TEST_F(StoreFile, ReadOnlyStoreIsNotWritten) {
    for (const std::string& content :
         {std::string(
              "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\n\"Savepath\"=\"theirs\"\n"),
          "REGEDIT4\n\n" + kKeyLine + "\n\"Savepath\"=\"/old/\"\n", std::string("not a store\n")}) {
        fs::remove_all(storeFolder());
        writeFile(storeFile(), content);
        fs::permissions(storeFile(), fs::perms(0444));
        auto store = carrowick::makeSettingsStore();
        store->open();  // would add the key
        EXPECT_TRUE(store->isReadOnly());
        EXPECT_EQ(errorOf([&] { store->writeString("Savepath", "/new/"); }),
                  "Failed to set data for 'Savepath': " + storeFile().string() +
                      ": the file is read-only");
        const bool broken = content.front() == 'n';
        EXPECT_EQ(errorOf([&] { store->readString("Bitrate", "128"); }),
                  broken ? "Failed to get data for 'Bitrate': " + storeFile().string() +
                               ": it is not a registry file, and it is read-only, so it is "
                               "left as it is"
                         : "<no error>");
        store->close();
        EXPECT_EQ(readFile(storeFile()), content);
        EXPECT_EQ(fs::status(storeFile()).permissions(), fs::perms(0444));
        auto files = filesIn(storeFolder());
        std::sort(files.begin(), files.end());
        EXPECT_EQ(files, (std::vector<fs::path>{"registry.reg", "registry.reg.lock"}));
    }
}

// A rewritten store keeps the permission bits of the file it replaces when the
// user owns it, never set-user-ID, set-group-ID or sticky; another user's
// file, and a missing one, give the usual mode of new files.
TEST_F(StoreFile, RewriteKeepsOnlyTheUsersOwnSafeMode) {
    const struct {
        const char* what;
        bool exists;
        uid_t owner;  // 0: this user
        mode_t before;
        mode_t after;
    } cases[] = {
        {"new file", false, 0, 0, 0644},
        {"own, private", true, 0, 0600, 0600},
        {"own, set-user-ID", true, 0, 04755, 0755},
        {"own, set-group-ID and sticky", true, 0, 03664, 0664},
        {"another user's, open to all", true, 65534, 0777, 0644},
    };
    const mode_t mask = umask(022);
    for (const auto& c : cases) {
        if (c.owner != 0 && geteuid() != 0) continue;  // only root can make another user's file
        fs::remove_all(storeFolder());
        if (c.exists) {
            writeFile(storeFile(), "REGEDIT4\r\n");
            ASSERT_EQ(chown(storeFile().c_str(), c.owner == 0 ? geteuid() : c.owner,
                            c.owner == 0 ? getegid() : c.owner),
                      0);
            ASSERT_EQ(chmod(storeFile().c_str(), c.before), 0);
        }
        writeValue("Savepath", "/s/");
        struct stat st {};
        ASSERT_EQ(stat(storeFile().c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, c.after) << c.what;
        EXPECT_EQ(st.st_uid, geteuid()) << c.what;
        EXPECT_EQ(readValue("Savepath"), "/s/") << c.what;
    }
    umask(mask);
}

// Writers killed in the middle of writing (here by the file size limit, which
// stops them in write(2)) leave at most one temporary file, and the next write
// takes it away.
TEST_F(StoreFile, KilledWritesLeaveNoTemporaryFilesBehind) {
    writeValue("Bitrate", "128");
    for (int i = 0; i < 5; ++i) {
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            const rlimit small{1024, 1024};
            setrlimit(RLIMIT_FSIZE, &small);
            writeValue("Savepath", std::string(8192, 'a'));
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    }
    std::size_t leftovers = 0;
    for (const fs::path& f : filesIn(storeFolder()))
        if (f.string().rfind("registry.reg.tmp", 0) == 0) ++leftovers;
    EXPECT_LE(leftovers, 1u);

    writeValue("Savepath", "/s/");
    auto files = filesIn(storeFolder());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{"registry.reg", "registry.reg.lock"}));
    EXPECT_EQ(readValue("Savepath"), "/s/");
    EXPECT_EQ(readValue("Bitrate"), "128");
}

// A write reaches the disk before it takes the store's name, and the folder
// after, so a power cut leaves the old store or the whole new one: the first
// open makes the file (linking it in), a write then links the new one under
// the temporary name and renames that over the store.
TEST_F(StoreFile, WritesFlushTheFileBeforeItsNameAndTheFolderAfter) {
    const std::vector<std::string> made = {"fsync file", "link registry.reg",
                                           "fsync folder Carrowick"};
    const std::vector<std::string> replaced = {"fsync file", "link registry.reg.tmp",
                                               "rename registry.reg", "fsync folder Carrowick"};
    const fs::path log = m_root / "sync.log";
    setenv(kSyncLogVariable, log.c_str(), 1);
    writeValue("Bitrate", "128");
    const std::vector<std::string> first = readSyncLog(log.string());
    fs::remove(log);
    writeValue("Savepath", "/s/");
    unsetenv(kSyncLogVariable);
    std::vector<std::string> expected = made;
    expected.insert(expected.end(), replaced.begin(), replaced.end());
    EXPECT_EQ(first, expected);
    EXPECT_EQ(readSyncLog(log.string()), replaced);
    EXPECT_EQ(readValue("Savepath"), "/s/");
}

// What Encode stores goes in with one replace of the file, so the first file
// of a run waits for one flush to disk, not three.
TEST_F(StoreFile, SeveralValuesAreWrittenInOneReplace) {
    writeValue("Encodepath", "/e/");
    const fs::path log = m_root / "sync.log";
    setenv(kSyncLogVariable, log.c_str(), 1);
    {
        auto store = carrowick::makeSettingsStore();
        const carrowick::OpenedStore opened(*store);
        store->writeStrings({{"Loadpath", "/in/"}, {"Bitrate", "160"}, {"Jobs", "2"}});
    }
    unsetenv(kSyncLogVariable);
    EXPECT_EQ(readSyncLog(log.string(), {"rename"}),
              std::vector<std::string>{"rename registry.reg"});
    EXPECT_EQ(readValue("Loadpath"), "/in/");
    EXPECT_EQ(readValue("Bitrate"), "160");
    EXPECT_EQ(readValue("Jobs"), "2");
    EXPECT_EQ(readValue("Encodepath"), "/e/");
}

// A child that takes the store's lock as another copy would and is then
// stopped, so it never lets go until it is killed.
class StoppedLockHolder {
public:
    explicit StoppedLockHolder(const fs::path& storeFile) {
        fs::create_directories(storeFile.parent_path());
        int ready[2];
        if (pipe(ready) != 0) return;
        m_pid = fork();
        if (m_pid == 0) {
            const int fd = ::open((storeFile.string() + ".lock").c_str(), O_RDWR | O_CREAT, 0666);
            struct flock whole {};
            whole.l_type = F_WRLCK;
            whole.l_whence = SEEK_SET;
            if (fd < 0 || fcntl(fd, F_OFD_SETLK, &whole) != 0) _exit(1);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            raise(SIGSTOP);
            _exit(0);
        }
        char c = 0;
        m_locked = m_pid > 0 && read(ready[0], &c, 1) == 1;
        close(ready[0]);
        close(ready[1]);
    }
    ~StoppedLockHolder() { release(); }
    bool locked() const { return m_locked; }
    void release() {
        if (m_pid <= 0) return;
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
    }

private:
    pid_t m_pid = -1;
    bool m_locked = false;
};

// A copy stopped while it holds the lock does not hold up the others for
// ever: a write waits its bounded time, then fails with the write error.
TEST_F(StoreFile, LockHeldByAStoppedCopyFailsTheWrite) {
    static_assert(RegFileStore::kLockWait >= std::chrono::seconds(1) &&
                  RegFileStore::kLockWait <= std::chrono::seconds(10));
    writeValue("Savepath", "/old/");
    StoppedLockHolder holder(storeFile());
    ASSERT_TRUE(holder.locked());

    RegFileStore store(storeFile().string(), std::chrono::milliseconds(200));
    store.open();
    EXPECT_EQ(errorOf([&] { store.writeString("Savepath", "/new/"); }),
              "Failed to set data for 'Savepath': " + storeFile().string() +
                  ".lock: another copy of Carrowick held the lock for more than 200 ms");
    EXPECT_EQ(store.readString("Savepath", "Error"), "/old/");  // reads need no lock

    holder.release();
    EXPECT_NO_THROW(store.writeString("Savepath", "/new/"));
    EXPECT_EQ(readValue("Savepath"), "/new/");
}

// Opening a store that lacks the key does not wait for the lock (the copy that
// holds it is writing, which adds the key), so a first write waits once.
TEST_F(StoreFile, OpeningWithoutTheKeyDoesNotWaitForTheLock) {
    StoppedLockHolder holder(storeFile());
    ASSERT_TRUE(holder.locked());
    RegFileStore store(storeFile().string(), std::chrono::seconds(30));
    const auto start = std::chrono::steady_clock::now();
    store.open();
    // Far below the wait, so only a wait can fail it.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(15));
    EXPECT_EQ(store.readString("Bitrate", "128"), "128");
    holder.release();
    store.writeString("Bitrate", "160");
    EXPECT_EQ(readValue("Bitrate"), "160");
}

// Many copies writing at once, each holding the lock for a moment: a waiter
// is queued in the kernel and gets the lock as soon as it is free, so none
// runs out of its wait, and no value is lost.
TEST_F(StoreFile, EightWritersAtOnceNeverGiveUp) {
    constexpr int kWriters = 8;
    constexpr int kWrites = 1000;
    writeValue("Bitrate", "128");
    std::vector<pid_t> writers;
    for (int w = 0; w < kWriters; ++w) {
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::string name = "Writer" + std::to_string(w);
            for (int i = 0; i < kWrites; ++i) {
                try {
                    writeValue(name, std::to_string(i));
                } catch (...) {
                    _exit(1);
                }
            }
            _exit(0);
        }
        writers.push_back(pid);
    }
    for (const pid_t pid : writers) {
        int status = -1;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;  // 1: gave up
    }
    for (int w = 0; w < kWriters; ++w)
        EXPECT_EQ(readValue("Writer" + std::to_string(w)), std::to_string(kWrites - 1));
    EXPECT_EQ(readValue("Bitrate"), "128");
}

TEST_F(StoreFile, BrokenFileIsKeptAsideAndReportedOnce) {
    // Files with no registry header: a bad line under a good header is skipped
    // instead (below).
    const std::string garbage[] = {
        "not a settings file\n",
        "Windows Registry Editor Version 5.00\r\n\r\n" + kKeyLine + "\r\n",
        std::string("\xFF\xFEW\0i\0n\0\n", 9),
    };
    for (const std::string& content : garbage) {
        for (const bool byWrite : {false, true}) {
            fs::remove_all(storeFolder());
            writeFile(storeFile(), content);
            auto store = carrowick::makeSettingsStore();
            store->open();
            EXPECT_EQ(readFile(storeFile()), content) << "open must not touch it";
            const std::string message = errorOf([&] {
                if (byWrite)
                    store->writeString("Savepath", "/x/");
                else
                    store->readString("Encodepath", "Error");
            });
            store->close();

            const std::string prefix = "The settings file could not be read and was kept as ";
            ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
            const std::string kept =
                message.substr(prefix.size(), message.find(';') - prefix.size());
            EXPECT_EQ(fs::path(kept).parent_path(), storeFolder());
            EXPECT_EQ(fs::path(kept).filename().string().rfind("registry.reg.broken-", 0), 0u);
            EXPECT_EQ(readFile(kept), content);
            EXPECT_NE(message.find("; starting with empty settings"), std::string::npos);

            // The next handler starts afresh without a message.
            EXPECT_EQ(readValue("Savepath"), "Error");
            writeValue("Savepath", "/y/");
            EXPECT_EQ(readValue("Savepath"), "/y/");
            EXPECT_EQ(readFile(kept), content);
        }
    }
}

// A NUL in a skipped line is shown, not left to end the quote in the box.
TEST_F(StoreFile, ANulInASkippedLineIsQuotedVisibly) {
    writeFile(storeFile(), "REGEDIT4\r\n\r\n" + kKeyLine + "\r\njunk" + std::string(1, '\0') +
                               "tail\r\n\"Bitrate\"=\"192\"\r\n");
    auto store = carrowick::makeSettingsStore();
    EXPECT_EQ(store->readString("Bitrate", "128"), "192");
    const std::string notice = store->takeNotice();
    EXPECT_EQ(notice.find('\0'), std::string::npos);
    EXPECT_NE(notice.find("\"junk\xE2\x90\x80tail\""), std::string::npos) << notice;
}

// A line a user got wrong by hand is kept as it is and sets nothing; the values
// around it read, the notice names it, and the file is not moved aside.
TEST_F(StoreFile, HandEditedBadLineIsSkippedKeptAndNamed) {
    const std::string before = "REGEDIT4\r\n\r\n" + kKeyLine +
                               "\r\n\"Encodepath\"=\"/e/\"\r\n\"Savepath\"=\"C:\\Mp3\\\"\r\n"
                               "\"Bitrate\"=\"192\"\r\n";
    writeFile(storeFile(), before);
    auto store = carrowick::makeSettingsStore();
    store->open();
    EXPECT_EQ(store->takeNotice(), "");
    EXPECT_EQ(store->readString("Encodepath", "Error"), "/e/");
    EXPECT_EQ(store->readString("Savepath", "Error"), "Error");
    EXPECT_EQ(store->readString("Bitrate", "128"), "192");
    const std::string notice = "Line 5 of the settings file " + storeFile().string() +
                               " could not be read and was skipped; it is kept as it stands: "
                               "\"\"Savepath\"=\"C:\\Mp3\\\"\"";
    EXPECT_EQ(store->takeNotice(), notice);
    EXPECT_EQ(store->takeNotice(), "");  // told once
    store->close();
    EXPECT_EQ(readFile(storeFile()), before);

    writeValue("Savepath", "/mnt/mp3/");
    EXPECT_EQ(readFile(storeFile()), before + "\"Savepath\"=\"/mnt/mp3/\"\r\n");
    EXPECT_EQ(readValue("Savepath"), "/mnt/mp3/");
    EXPECT_EQ(filesIn(storeFolder()).size(), 2u);  // the store and its lock, nothing aside
}

// A line ending in CR CR LF (a file converted to Windows line ends twice)
// reads as it was; a write replaces its value where it stands, and the value
// written reads back, at every start.
TEST_F(StoreFile, CrCrLfLineReadsAndTheWrittenValueReplacesIt) {
    struct Case {
        const char* name;
        const char* kept;  // the value's data on the kept line
        const char* written;
    } cases[] = {
        {"Savepath", "\"Error\"", "/mnt/mp3/"},
        {"Bitrate", "dword:0", "160"},
    };
    for (const Case& c : cases) {
        const std::string keptLine = "\"" + std::string(c.name) + "\"=" + c.kept + "\r\r\n";
        writeFile(storeFile(), "REGEDIT4\n\n" + kKeyLine + "\n\"Jobs\"=\"2\"\n" + keptLine);
        if (std::string(c.name) == "Savepath") {
            EXPECT_EQ(readValue(c.name), "Error");
        }
        for (int i = 0; i < 2; ++i) {
            writeValue(c.name, c.written);
            EXPECT_EQ(readValue(c.name), c.written) << c.name;
            writeValue("Jobs", std::to_string(3 + i));
        }
        EXPECT_EQ(readFile(storeFile()), "REGEDIT4\n\n" + kKeyLine + "\n\"Jobs\"=\"4\"\n\"" +
                                             c.name + "\"=\"" + c.written + "\"\n")
            << c.name;
    }
}

TEST_F(StoreFile, NoticeNamesSeveralSkippedLinesAndShortensLongOnes) {
    std::string body;
    for (int i = 0; i < 7; ++i) body += "junk " + std::string(i == 0 ? 200 : 1, 'x') + "\n";
    writeFile(storeFile(), "REGEDIT4\n\n" + kKeyLine + "\n" + body);
    auto store = carrowick::makeSettingsStore();
    EXPECT_EQ(store->readString("Savepath", "Error"), "Error");
    EXPECT_EQ(store->takeNotice(), "Lines 4, 5, 6, 7, 8 and 2 more of the settings file " +
                                       storeFile().string() +
                                       " could not be read and were skipped; they are kept as "
                                       "they stand. Line 4: \"junk " +
                                       std::string(75, 'x') + "...\"");
}

// The registry editor's newer export, UTF-16LE with a byte order mark, reads
// and stays in that form when a value is written.
TEST_F(StoreFile, UnicodeExportIsReadAndKeptInItsForm) {
    auto utf16 = [](const std::string& ascii) {
        std::string out;
        for (char c : ascii) out += std::string{c, '\0'};
        return out;
    };
    const std::string head = "\xFF\xFE" + utf16("Windows Registry Editor Version 5.00\r\n\r\n" +
                                                kKeyLine + "\r\n\"Bitrate\"=\"96\"\r\n");
    writeFile(storeFile(), head + utf16("\r\n"));
    EXPECT_EQ(readValue("Bitrate", "128"), "96");
    writeValue("Savepath", "/s/");
    EXPECT_EQ(readFile(storeFile()), head + utf16("\"Savepath\"=\"/s/\"\r\n\r\n"));
    EXPECT_EQ(readValue("Savepath"), "/s/");
}

TEST_F(StoreFile, SecondBrokenFileGetsItsOwnName) {
    std::vector<std::string> kept;
    for (const char* content : {"first\n", "second\n"}) {
        writeFile(storeFile(), content);
        const std::string message = errorOf([] { readValue("Encodepath"); });
        const std::string prefix = "The settings file could not be read and was kept as ";
        ASSERT_EQ(message.rfind(prefix, 0), 0u) << message;
        kept.push_back(message.substr(prefix.size(), message.find(';') - prefix.size()));
    }
    EXPECT_NE(kept[0], kept[1]);
    EXPECT_EQ(readFile(kept[0]), "first\n");
    EXPECT_EQ(readFile(kept[1]), "second\n");
}

TEST_F(StoreFile, EmptiedFileStartsAfresh) {
    writeFile(storeFile(), "");
    EXPECT_EQ(readValue("Encodepath"), "Error");
    writeValue("Encodepath", "/e/");
    EXPECT_EQ(readFile(storeFile()),
              "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n\"Encodepath\"=\"/e/\"\r\n\r\n");
}

TEST_F(StoreFile, AcceptsAByteOrderMarkBeforeTheHeader) {
    const std::string before =
        "\xEF\xBB\xBFREGEDIT4\r\n\r\n" + kKeyLine + "\r\n\"Bitrate\"=\"96\"\r\n";
    writeFile(storeFile(), before);
    EXPECT_EQ(readValue("Bitrate"), "96");
    writeValue("Savepath", "/s/");
    EXPECT_EQ(readFile(storeFile()), before + "\"Savepath\"=\"/s/\"\r\n");
}

// Two running copies writing at once, each a store object per write as the
// handlers do: neither loses a value, and a reader never sees a broken file.
TEST_F(StoreFile, TwoProcessesWritingAtOnceLoseNothing) {
    constexpr int kRounds = 200;
    writeValue("Bitrate", "128");
    auto writer = [](const char* first, const char* second, const char* tag) {
        // Only this process writes these two names, so after each write the
        // other one must still hold this process's previous value.
        for (int i = 0; i < kRounds; ++i) {
            const std::string text = std::string(tag) + std::to_string(i);
            try {
                writeValue(i % 2 == 0 ? first : second, text);
                if (i > 0 && readValue(i % 2 == 0 ? second : first) !=
                                 std::string(tag) + std::to_string(i - 1))
                    _exit(2);
            } catch (...) {
                _exit(1);
            }
        }
        _exit(0);
    };
    const pid_t a = fork();
    ASSERT_GE(a, 0);
    if (a == 0) writer("Encodepath", "Loadpath", "a");
    const pid_t b = fork();
    ASSERT_GE(b, 0);
    if (b == 0) writer("Savepath", "Bitrate", "b");

    int reads = 0;
    int doneCount = 0;
    int statusA = -1;
    int statusB = -1;
    while (doneCount < 2) {
        EXPECT_NO_THROW(readValue("Bitrate"));
        ++reads;
        if (statusA < 0 && waitpid(a, &statusA, WNOHANG) == a) ++doneCount;
        if (statusB < 0 && waitpid(b, &statusB, WNOHANG) == b) ++doneCount;
    }
    // 2: a value was lost, 1: a store call failed.
    ASSERT_TRUE(WIFEXITED(statusA)) << statusA;
    ASSERT_TRUE(WIFEXITED(statusB)) << statusB;
    EXPECT_EQ(WEXITSTATUS(statusA), 0);
    EXPECT_EQ(WEXITSTATUS(statusB), 0);
    EXPECT_GT(reads, 0);

    EXPECT_EQ(readValue("Encodepath"), "a198");
    EXPECT_EQ(readValue("Loadpath"), "a199");
    EXPECT_EQ(readValue("Savepath"), "b198");
    EXPECT_EQ(readValue("Bitrate"), "b199");
    // No kept-aside or temporary files: only the store and its lock file.
    auto files = filesIn(storeFolder());
    std::sort(files.begin(), files.end());
    EXPECT_EQ(files, (std::vector<fs::path>{"registry.reg", "registry.reg.lock"}));
}

TEST_F(StoreFile, ExplicitPathConstructorUsesThatFile) {
    const fs::path file = m_root / "elsewhere" / "my.reg";
    RegFileStore store(file.string());
    store.open();
    store.writeString("Bitrate", "64");
    EXPECT_EQ(store.readString("Bitrate", "128"), "64");
    store.close();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_FALSE(fs::exists(storeFile()));
}

TEST_F(StoreFile, StartFolderIsHomeWithOneTrailingSeparator) {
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
