// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <utility>
#include <vector>

#include "base/error.h"
#include "base/widetext.h"
#include "platform/win32/registrystore.h"
#include "settings/settingsrules.h"
#include "settings/settingsstore.h"
#include "tests/support/errorof.h"

using carrowick::RegistryStore;
using testerrors::errorOf;

namespace {

// Every test runs against a key of its own: HKEY_CURRENT_USER is redirected to
// a fresh key for the process, so the user's own values are never read or changed.
class RegistryStoreTest : public testing::Test {
protected:
    // The scratch key is made under the real HKEY_CURRENT_USER first, because after the redirect
    // the same call would resolve inside the scratch key itself. A failed assertion here skips the
    // test body, but TearDown still runs.
    void SetUp() override {
        // Process id and tick count together keep test processes running at the same time out of
        // each other's keys.
        m_scratchPath = L"Software\\CarrowickTest-" + std::to_wstring(GetCurrentProcessId()) +
                        L"-" + std::to_wstring(GetTickCount64());
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, m_scratchPath.c_str(), 0, nullptr, 0,
                                  KEY_ALL_ACCESS, nullptr, &m_scratch, nullptr),
                  ERROR_SUCCESS);
        // From here on, whatever this process opens under HKEY_CURRENT_USER lands below m_scratch,
        // so the store's writes can be inspected through that handle.
        ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, m_scratch), ERROR_SUCCESS);
    }

    // The redirect is undone first: m_scratchPath is relative to the real root and would not be
    // found through the redirected one. The handle may still be null when SetUp failed early.
    void TearDown() override {
        RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (m_scratch != nullptr) RegCloseKey(m_scratch);
        RegDeleteTreeW(HKEY_CURRENT_USER, m_scratchPath.c_str());
    }

    // The program's key inside the scratch key, opened directly; null when missing.
    HKEY programKey() {
        HKEY key = nullptr;
        // The result is not checked: on failure key stays null, which callers take as "no such
        // key". A handle that is returned belongs to the caller, who must close it.
        RegOpenKeyExW(m_scratch, L"SOFTWARE\\Carrowick", 0, KEY_ALL_ACCESS, &key);
        return key;
    }

    // Stores the bytes exactly as given, bypassing RegistryStore, so a test can plant types and
    // sizes the store would not write itself. The size is in bytes, and no terminator is added.
    void setRaw(const wchar_t* name, DWORD type, const void* data, DWORD size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(m_scratch, L"SOFTWARE\\Carrowick", 0, nullptr, 0, KEY_ALL_ACCESS,
                                  nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        EXPECT_EQ(RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    struct Raw {
        DWORD type = REG_NONE;
        std::vector<BYTE> data;
    };
    Raw getRaw(const wchar_t* name) {
        Raw raw;
        HKEY key = programKey();
        if (key == nullptr) return raw;
        DWORD size = 0;
        // The first query passes no buffer and only learns the size; the second fills the resized
        // vector. A missing key or value leaves the data empty.
        if (RegQueryValueExW(key, name, nullptr, &raw.type, nullptr, &size) == ERROR_SUCCESS) {
            raw.data.resize(size);
            RegQueryValueExW(key, name, nullptr, &raw.type, raw.data.data(), &size);
        }
        RegCloseKey(key);
        return raw;
    }

    // Covers only the characters the string counts, so a terminator appears only if it is part of
    // the text: L"128" gives 6 bytes, not 8.
    static std::vector<BYTE> bytesOf(const std::wstring& text) {
        const BYTE* p = reinterpret_cast<const BYTE*>(text.data());
        return std::vector<BYTE>(p, p + text.size() * sizeof(wchar_t));
    }

    std::wstring m_scratchPath;
    HKEY m_scratch = nullptr;
};

TEST_F(RegistryStoreTest, OpenMakesTheKeyWithNoValuesAndMissingValuesReadTheirDefault) {
    ASSERT_EQ(programKey(), nullptr);
    auto store = carrowick::makeSettingsStore();
    carrowick::OpenedStore opened(*store);
    HKEY key = programKey();
    ASSERT_NE(key, nullptr);
    // Starts at a value other than the expected one, so the zero below must come from the query.
    DWORD values = 99;
    ASSERT_EQ(RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values,
                               nullptr, nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_EQ(values, 0u);
    EXPECT_EQ(store->readString("Encodepath", "Error"), "Error");
    EXPECT_EQ(store->readString("Bitrate", "128"), "128");
}

TEST_F(RegistryStoreTest, WritesPlainStringsWithTheirTerminatorAndReadsThemBack) {
    // UTF-8 bytes of the same text as wideFolder. The "e" is written \x65 because a plain e after
    // \x9F would be read as another hex digit of that escape.
    const std::string folder = "C:\\Program Files\\Gr\xC3\xBC\xC3\x9F\x65 \xE2\x99\xAB\\";
    const std::wstring wideFolder = L"C:\\Program Files\\Gr\u00FC\u00DFe \u266B\\";
    RegistryStore store;
    store.open();
    store.writeString("Encodepath", folder);
    store.writeString("Bitrate", "128");
    store.writeString("Loadpath", "");
    store.close();

    // The text and one zero: the size counts it, as Windows asks.
    const Raw raw = getRaw(L"Encodepath");
    EXPECT_EQ(raw.type, static_cast<DWORD>(REG_SZ));
    // Copying size() + 1 characters from c_str() takes the terminating zero into the counted text,
    // so bytesOf includes it.
    EXPECT_EQ(raw.data, bytesOf(std::wstring(wideFolder.c_str(), wideFolder.size() + 1)));
    const Raw empty = getRaw(L"Loadpath");
    EXPECT_EQ(empty.type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(empty.data, std::vector<BYTE>(2, 0));

    // A second store object, so the texts must come from the registry and not from anything the
    // writer kept.
    RegistryStore reader;
    reader.open();
    EXPECT_EQ(reader.readString("Encodepath", "Error"), folder);
    EXPECT_EQ(reader.readString("Bitrate", "Error"), "128");
    EXPECT_EQ(reader.readString("Loadpath", "Error"), "");  // stored empty, not missing
    reader.close();

    // Another reader of the registry's own takes the same texts, whole.
    for (const auto& [name, text] :
         {std::pair{L"Encodepath", wideFolder}, {L"Bitrate", L"128"}, {L"Loadpath", L""}}) {
        wchar_t got[256];
        DWORD size = sizeof got;
        // RRF_RT_REG_SZ makes the call fail for any type but REG_SZ. The size it returns is in
        // bytes with the terminator: 8 for "128".
        ASSERT_EQ(RegGetValueW(m_scratch, L"SOFTWARE\\Carrowick", name, RRF_RT_REG_SZ, nullptr, got,
                               &size),
                  ERROR_SUCCESS);
        EXPECT_EQ(std::wstring(got), text);
        EXPECT_EQ(size, (text.size() + 1) * sizeof(wchar_t));
    }
}

TEST_F(RegistryStoreTest, ReadsStoredDataByItsTypeAndSize) {
    const std::wstring expand = L"%TEMP%\\out\\";
    const std::wstring terminated(L"abc\0", 4);
    const std::wstring embedded(L"ab\0cd", 5);
    const DWORD dword = 160;
    // Three bytes are one whole UTF-16 unit and half of another; the read below drops the stray
    // byte and gives "x".
    const BYTE odd[] = {'x', 0, 'y'};
    // Stored without a terminator: 11 characters, 22 bytes. The reader must therefore stop at the
    // stored size.
    setRaw(L"Expand", REG_EXPAND_SZ, expand.data(), DWORD(expand.size() * 2));
    setRaw(L"Terminated", REG_SZ, terminated.data(), DWORD(terminated.size() * 2));
    setRaw(L"Embedded", REG_SZ, embedded.data(), DWORD(embedded.size() * 2));
    setRaw(L"Odd", REG_SZ, odd, sizeof odd);
    setRaw(L"EmptyBinary", REG_BINARY, nullptr, 0);
    setRaw(L"Dword", REG_DWORD, &dword, sizeof dword);
    setRaw(L"Multi", REG_MULTI_SZ, L"a\0b\0", 8);

    RegistryStore store;
    store.open();
    EXPECT_EQ(store.readString("Expand", "-"), "%TEMP%\\out\\");  // never expanded
    EXPECT_EQ(store.readString("Terminated", "-"), "abc");
    // The text ends at the first zero, though five characters are stored.
    EXPECT_EQ(store.readString("Embedded", "-"), "ab");
    EXPECT_EQ(store.readString("Odd", "-"), "x");
    EXPECT_EQ(store.readString("EmptyBinary", "-"), "");  // empty data: empty text, any type
    EXPECT_EQ(errorOf([&] { store.readString("Dword", "-"); }), "Invalid data type for 'Dword'");
    EXPECT_EQ(errorOf([&] { store.readString("Multi", "-"); }), "Invalid data type for 'Multi'");
    store.close();
}

TEST_F(RegistryStoreTest, AWriteMakesTheKeyAgainWhenItWasRemovedMeanwhile) {
    RegistryStore store;
    store.open();
    // Deleted through m_scratch while the store is open, so any handle it holds now refers to a
    // removed key.
    ASSERT_EQ(RegDeleteTreeW(m_scratch, L"SOFTWARE"), ERROR_SUCCESS);
    store.writeString("Savepath", "D:\\mp3\\");
    store.close();
    // Seven characters and the literal's own zero make 8, or 16 bytes.
    EXPECT_EQ(getRaw(L"Savepath").data, bytesOf(std::wstring(L"D:\\mp3\\", 8)));
}

TEST_F(RegistryStoreTest, AKeyThatCannotBeMadeGivesDefaultsAndFailsWrites) {
    // The user's root replaced by a key that is gone: nothing can be made under it.
    HKEY gone = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(m_scratch, L"gone", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &gone, nullptr),
        ERROR_SUCCESS);
    // The open handle outlives the deletion, but the registry refuses further work through it.
    ASSERT_EQ(RegDeleteKeyW(m_scratch, L"gone"), ERROR_SUCCESS);
    // Replaces the redirect from SetUp; the reset in TearDown undoes this one as well.
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, gone), ERROR_SUCCESS);
    RegistryStore store;
    store.open();
    // open() reported nothing, and reading falls back to the default; the failure surfaces only at
    // the write.
    EXPECT_EQ(store.readString("Bitrate", "128"), "128");
    // The key, then the system's reason.
    const std::string created = errorOf([&] { store.writeString("Bitrate", "160"); });
    const std::string head = "Failed to create key HKEY_CURRENT_USER\\SOFTWARE\\Carrowick: ";
    // rfind with position 0 matches only at the start, making this a prefix test. The system's
    // reason varies between machines, so only its presence is checked.
    EXPECT_EQ(created.rfind(head, 0), 0u) << created;
    EXPECT_GT(created.size(), head.size()) << created;
    store.close();
    RegCloseKey(gone);
}

TEST_F(RegistryStoreTest, AReadTheRegistryRefusesIsAnError) {
    RegistryStore store;
    store.open();
    ASSERT_EQ(RegDeleteTreeW(m_scratch, L"SOFTWARE"), ERROR_SUCCESS);
    // The default stands in for a value that is missing, not for a query that fails: here the key
    // was open and then removed, so the read throws.
    const std::string refused = errorOf([&] { store.readString("Bitrate", "128"); });
    const std::string head =
        "Failed to get data for 'Bitrate': HKEY_CURRENT_USER\\SOFTWARE\\Carrowick: ";
    EXPECT_EQ(refused.rfind(head, 0), 0u) << refused;
    EXPECT_GT(refused.size(), head.size()) << refused;
    store.close();
}

// Not c:\\, which a standard user cannot write to: a folder of the user's own
// that exists, ending in a backslash, in which a file can be made.
TEST(RegistryStartFolder, IsAFolderTheUserCanWrite) {
    const std::string folder = carrowick::startFolder();
    ASSERT_FALSE(folder.empty());
    EXPECT_NE(folder, "c:\\");
    EXPECT_EQ(folder.back(), '\\');
    // The name is appended directly, which works only because the folder ends in a backslash.
    const std::wstring probe = carrowick::toWide(folder) + L"carrowick-start-folder-probe";
    // CREATE_NEW fails if the file exists, so success proves that a file can be made here. Closing
    // the handle deletes it again.
    const HANDLE h = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                 FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    EXPECT_NE(h, INVALID_HANDLE_VALUE) << folder;
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
}

}  // namespace
