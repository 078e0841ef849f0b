// SPDX-License-Identifier: GPL-3.0-or-later
// The registry editor's file format on its own, from bytes to bytes.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "settings/regedit4.h"

namespace regedit4 = carrowick::regedit4;
using regedit4::Entry;
using regedit4::RegFile;

namespace {

const std::string kKey = "HKEY_CURRENT_USER\\SOFTWARE\\Carrowick";
const std::string kKeyLine = "[" + kKey + "]";

// The text of `name` in our key, or "<none>" when the file sets no such value.
std::string valueIn(const RegFile& file, const std::string& name) {
    const regedit4::Lookup found = regedit4::lookUp(file, kKey, name);
    if (!found.value) return "<none>";
    return regedit4::stringData(file.entries[*found.value]);
}

std::vector<std::size_t> unreadableLines(const RegFile& file) {
    std::vector<std::size_t> out;
    for (const Entry& e : file.entries)
        if (e.kind == Entry::Kind::Unreadable) out.push_back(e.lineNumber);
    return out;
}

// UTF-16LE of a UTF-8 text made only of ASCII and the few characters used
// below, written out by hand so the test does not share the format's coder.
std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) {
        out += c;
        out += '\0';
    }
    return out;
}

// A line the format cannot read is kept, byte for byte, through a rewrite; it
// sets nothing, and the values around it read as usual.
TEST(Regedit4, UnreadableLinesAreKeptAndSetNothing) {
    struct Case {
        const char* what;
        std::string bad;  // the line(s), without the final line end
        std::vector<std::size_t> lines;
    } cases[] = {
        {"a Windows path typed with single backslashes", "\"Savepath\"=\"C:\\Mp3\\\"", {4}},
        {"unterminated string", "\"Savepath\"=\"/mnt/mp3/", {4}},
        {"not a hex byte", "\"Savepath\"=hex(1):2f,zz,00", {4}},
        {"a hex list cut at the end of the file", "\"Savepath\"=hex(1):2f,\\", {4}},
        {"a hex list broken by a blank line", "\"Savepath\"=hex(1):2f,\\\r\n\r\n  6d,00", {4, 6}},
        {"no equals sign", "\"Savepath\" \"/x/\"", {4}},
        {"a line of no kind", "Savepath=/x/", {4}},
        {"a bad value name", "\"Save\"path\"=\"/x/\"", {4}},
        {"a dword too long", "\"Savepath\"=dword:000000001", {4}},
        {"two bad lines", "\"Savepath\"=\"C:\\\"\r\njunk", {4, 5}},
    };
    for (const Case& c : cases) {
        const std::string text = "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n" + c.bad +
                                 "\r\n\"Bitrate\"=\"192\"\r\n\"Encodepath\"=\"/e/\"\r\n";
        std::optional<RegFile> file = regedit4::parse(text);
        ASSERT_TRUE(file) << c.what;
        EXPECT_EQ(unreadableLines(*file), c.lines) << c.what;
        EXPECT_EQ(valueIn(*file, "Savepath"), "<none>") << c.what;
        EXPECT_EQ(valueIn(*file, "Bitrate"), "192") << c.what;
        EXPECT_EQ(valueIn(*file, "Encodepath"), "/e/") << c.what;
        EXPECT_EQ(regedit4::serialized(*file), text) << c.what;

        regedit4::setValue(*file, kKey, "Savepath", "/mnt/mp3/");
        EXPECT_EQ(regedit4::serialized(*file),
                  "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n" + c.bad +
                      "\r\n\"Bitrate\"=\"192\"\r\n\"Encodepath\"=\"/e/\"\r\n"
                      "\"Savepath\"=\"/mnt/mp3/\"\r\n")
            << c.what;
    }
}

// Every line keeps its own line end through a rewrite, also one that is not
// the file's: a CR CR LF line (a file converted to Windows line ends twice)
// reads as it was and its value is replaced where it stands, and a last line
// without a line end gets one only when a line now follows it.
TEST(Regedit4, LineEndsAreKeptAsTheyStood) {
    struct Case {
        const char* what;
        std::string text;
        std::string savepath;  // what the file sets before the write
        std::string written;   // the file after Savepath is set to /new/
    } cases[] = {
        {"CR CR LF value line in an LF file",
         "REGEDIT4\n\n" + kKeyLine + "\n\"Bitrate\"=\"96\"\n\"Savepath\"=\"Error\"\r\r\n", "Error",
         "REGEDIT4\n\n" + kKeyLine + "\n\"Bitrate\"=\"96\"\n\"Savepath\"=\"/new/\"\n"},
        {"CR CR LF key line in a CRLF file",
         "REGEDIT4\r\n\r\n" + kKeyLine + "\r\r\n\"Savepath\"=\"old\"\r\n", "old",
         "REGEDIT4\r\n\r\n" + kKeyLine + "\r\r\n\"Savepath\"=\"/new/\"\r\n"},
        {"every line CR CR LF",
         "REGEDIT4\r\r\n\r\r\n" + kKeyLine +
             "\r\r\n\"Savepath\"=\"old\"\r\r\n\"Bitrate\"=\"96\"\r\r\n",
         "old",
         "REGEDIT4\r\r\n\r\r\n" + kKeyLine +
             "\r\r\n\"Savepath\"=\"/new/\"\r\n\"Bitrate\"=\"96\"\r\r\n"},
        {"CRLF lines in an LF file read and stay CRLF",
         "REGEDIT4\n\n" + kKeyLine + "\r\n\"Savepath\"=\"old\"\r\n\"Bitrate\"=\"96\"\r\n", "old",
         "REGEDIT4\n\n" + kKeyLine + "\r\n\"Savepath\"=\"/new/\"\n\"Bitrate\"=\"96\"\r\n"},
        {"no line end at the end of the file",
         "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n\"Bitrate\"=\"96\"", "<none>",
         "REGEDIT4\r\n\r\n" + kKeyLine + "\r\n\"Bitrate\"=\"96\"\r\n\"Savepath\"=\"/new/\"\r\n"},
        {"a comment last, without a line end", "REGEDIT4\n\n" + kKeyLine + "\n; end\r", "<none>",
         "REGEDIT4\n\n" + kKeyLine + "\n\"Savepath\"=\"/new/\"\n; end\r"},
    };
    for (const Case& c : cases) {
        std::optional<RegFile> file = regedit4::parse(c.text);
        ASSERT_TRUE(file) << c.what;
        EXPECT_EQ(valueIn(*file, "Savepath"), c.savepath) << c.what;
        EXPECT_EQ(regedit4::serialized(*file), c.text) << c.what;
        regedit4::setValue(*file, kKey, "Savepath", "/new/");
        const std::string written = regedit4::serialized(*file);
        EXPECT_EQ(written, c.written) << c.what;
        std::optional<RegFile> again = regedit4::parse(written);
        ASSERT_TRUE(again) << c.what;
        EXPECT_EQ(valueIn(*again, "Savepath"), "/new/") << c.what;
        EXPECT_EQ(regedit4::serialized(*again), written) << c.what;
    }
}

// A broken key line ends the key before it: what follows belongs to a key the
// file does not name, so it is not taken for ours.
TEST(Regedit4, BrokenKeyLineEndsTheKeyBeforeIt) {
    for (const std::string& broken : {std::string("[HKEY_CURRENT_USER\\SOFTWARE\\Other"),
                                      std::string("[]"), std::string("[x] trailing")}) {
        const std::string text = "REGEDIT4\n\n" + kKeyLine + "\n\"Bitrate\"=\"96\"\n" + broken +
                                 "\n\"Savepath\"=\"not ours\"\n";
        std::optional<RegFile> file = regedit4::parse(text);
        ASSERT_TRUE(file) << broken;
        EXPECT_EQ(unreadableLines(*file), std::vector<std::size_t>{5}) << broken;
        EXPECT_EQ(valueIn(*file, "Bitrate"), "96") << broken;
        EXPECT_EQ(valueIn(*file, "Savepath"), "<none>") << broken;
        regedit4::setValue(*file, kKey, "Savepath", "/s/");
        EXPECT_EQ(regedit4::serialized(*file), "REGEDIT4\n\n" + kKeyLine +
                                                   "\n\"Bitrate\"=\"96\"\n\"Savepath\"=\"/s/\"\n" +
                                                   broken + "\n\"Savepath\"=\"not ours\"\n")
            << broken;
    }
}

TEST(Regedit4, OnlyAFileWithoutTheHeaderIsRefused) {
    for (const std::string& text : {
             std::string("not a settings file\n"),
             std::string("REGEDIT5\r\n\r\n" + kKeyLine + "\r\n"),
             // The newer header belongs to the UTF-16 form.
             std::string("Windows Registry Editor Version 5.00\r\n"),
             "\xFF\xFE" + utf16le("REGEDIT4\r\n"),
             // UTF-16 cut in the middle of a unit, or big-endian.
             "\xFF\xFE" + utf16le("Windows Registry Editor Version 5.00\r\n") + "x",
             std::string("\xFE\xFF\0W\0i\0n", 8),
         })
        EXPECT_FALSE(regedit4::parse(text)) << text;
}

// The newer export: UTF-16LE with a byte order mark and its own header. It is
// read as text and written back in the same form, with its own line ends.
TEST(Regedit4, UnicodeExportIsReadAndWrittenBackInItsForm) {
    for (const std::string eol : {"\r\n", "\n"}) {
        // "/home/é/" with é (U+00E9), and a non-BMP character (U+1F3B5) as a
        // surrogate pair, in a value of another key.
        const std::string head =
            "\xFF\xFE" + utf16le("Windows Registry Editor Version 5.00" + eol + eol + kKeyLine +
                                 eol + "\"Savepath\"=\"/home/");
        const std::string text =
            head + std::string("\xE9\0", 2) + utf16le("/\"" + eol) +
            utf16le("[HKEY_CURRENT_USER\\SOFTWARE\\Other]" + eol + "\"N\"=\"") +
            std::string("\x3C\xD8\xB5\xDF", 4) +
            // A lone surrogate: not text, still kept.
            std::string("\x00\xDC", 2) + utf16le("\"" + eol);
        std::optional<RegFile> file = regedit4::parse(text);
        ASSERT_TRUE(file);
        EXPECT_EQ(file->form, regedit4::Form::Unicode);
        EXPECT_EQ(valueIn(*file, "Savepath"), "/home/\xC3\xA9/");
        EXPECT_EQ(regedit4::serialized(*file), text);

        regedit4::setValue(*file, kKey, "Bitrate", "192");
        const std::string added = utf16le("\"Bitrate\"=\"192\"" + eol);
        const std::size_t at = head.size() + 2 + utf16le("/\"" + eol).size();
        EXPECT_EQ(regedit4::serialized(*file), text.substr(0, at) + added + text.substr(at));

        // Bytes that are not UTF-8 text cannot be a quoted UTF-16 string; they
        // go in as a byte list and read back the same.
        regedit4::setValue(*file, kKey, "Savepath", "/mnt/caf\xE9/");
        const std::string written = regedit4::serialized(*file);
        EXPECT_NE(written.find(utf16le("\"Savepath\"=hex(1):2f,6d,6e,74,2f,63,61,66,e9,2f")),
                  std::string::npos);
        std::optional<RegFile> again = regedit4::parse(written);
        ASSERT_TRUE(again);
        EXPECT_EQ(valueIn(*again, "Savepath"), "/mnt/caf\xE9/");
        EXPECT_EQ(valueIn(*again, "Bitrate"), "192");
    }
}

// Reading a long hex list takes one pass over it. Read as it was before, a
// value this size took minutes, past any test's time limit.
TEST(Regedit4, LargeHexValueReadsAndWritesBack) {
    constexpr std::size_t kBytes = 4 << 20;
    std::string text = "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\Other]\r\n\"Blob\"=hex:";
    text.reserve(text.size() + kBytes * 3 + kBytes / 8);
    std::size_t column = 11;
    static const char* digits = "0123456789abcdef";
    for (std::size_t i = 0; i < kBytes; ++i) {
        text += digits[(i >> 4) & 0xF];
        text += digits[i & 0xF];
        if (i + 1 == kBytes) break;
        text += ',';
        column += 3;
        if (column >= 77) {
            text += "\\\r\n  ";
            column = 2;
        }
    }
    text += "\r\n\r\n" + kKeyLine + "\r\n\"Bitrate\"=\"64\"\r\n";
    std::optional<RegFile> file = regedit4::parse(text);
    ASSERT_TRUE(file);
    EXPECT_EQ(valueIn(*file, "Bitrate"), "64");
    const regedit4::Lookup blob =
        regedit4::lookUp(*file, "HKEY_CURRENT_USER\\SOFTWARE\\Other", "Blob");
    ASSERT_TRUE(blob.value);
    const std::string& data = file->entries[*blob.value].data;
    ASSERT_EQ(data.size(), kBytes);
    EXPECT_EQ(data[0x1234], '\x34');
    EXPECT_EQ(data[kBytes - 1], '\xFF');
    EXPECT_EQ(regedit4::serialized(*file), text);
}

}  // namespace
