// SPDX-License-Identifier: GPL-3.0-or-later
// The tags' text from a WAV file's bytes: the character sets recorders write,
// fields that are too long, unterminated or binary, and the title from the
// file's name. The whole path, from chunks to the MP3's tag, is tested by
// encoding (test_zembrel_encode).

#include <gtest/gtest.h>

#include <string>

#include "base/paths.h"
#include "zembrel/wavtags.h"

using namespace carrowick::zembrel;

namespace {

// One field as a WAV file may hold it and the UTF-8 text that must come out. An empty `expected`
// means the field is dropped, as for binary content, not that the call fails.
struct TextCase {
    const char* name;
    // A field with a NUL in it needs the constructor that takes a length, as in `std::string("Take
    // 1\0", 7)`: from a bare literal the string would end before the NUL and the row would test
    // nothing of it.
    std::string bytes;
    // Tells that the field was longer than what was read, so a broken character at its end comes
    // from the cut and does not count against UTF-8.
    bool cut;
    bool multiline;
    std::string expected;
};

class WavText : public testing::TestWithParam<TextCase> {};

// The size goes in beside the pointer, so NULs and whatever follows them reach `wavText`, which
// has to find the end of the text itself.
TEST_P(WavText, BecomesUtf8) {
    const TextCase& c = GetParam();
    EXPECT_EQ(wavText(reinterpret_cast<const unsigned char*>(c.bytes.data()), c.bytes.size(), c.cut,
                      c.multiline),
              c.expected);
}

const std::string kLong(3000, 'x');

// The rows fix an order of decisions. Text ends at the first NUL, so junk behind it cannot make a
// field binary. What is left is read as UTF-8 if all of it is valid, else byte by byte as
// Windows-1252: 0xFC alone is no UTF-8 and becomes U+00FC, the bytes C3 BC. A control character
// other than tab or line break, or a byte that Windows-1252 leaves undefined, empties the field.
INSTANTIATE_TEST_SUITE_P(
    Table, WavText,
    testing::Values(
        TextCase{"Ascii", std::string("Take 1\0", 7), false, false, "Take 1"},
        TextCase{"Unterminated", "Take 1", false, false, "Take 1"},
        TextCase{"GarbageAfterTheNul", std::string("Take\0\x01\xff junk", 11), false, false,
                 "Take"},
        TextCase{"Utf8",
                 "Gr\xc3\xbc\xc3\x9f"
                 "e \xd0\x9c\xd0\xb8\xd1\x80 \xe6\x97\xa5\xe6\x9c\xac",
                 false, false,
                 "Gr\xc3\xbc\xc3\x9f"
                 "e \xd0\x9c\xd0\xb8\xd1\x80 \xe6\x97\xa5\xe6\x9c\xac"},
        TextCase{"Utf8OutsideTheBmp", "\xf0\x9f\x8e\xb5", false, false, "\xf0\x9f\x8e\xb5"},
        TextCase{"Latin1",
                 "Gr\xfc\xdf"
                 "e",
                 false, false,
                 "Gr\xc3\xbc\xc3\x9f"
                 "e"},
        // One invalid sequence makes the whole field Latin-1, "Ã" and all.
        TextCase{"MixedIsLatin1", "\xc3\xbc \xfc", false, false, "\xc3\x83\xc2\xbc \xc3\xbc"},
        TextCase{"Windows1252Quotes",
                 "\x93"
                 "Dawn\x94 \x80"
                 "5",
                 false, false,
                 "\xe2\x80\x9c"
                 "Dawn\xe2\x80\x9d \xe2\x82\xac"
                 "5"},
        TextCase{"Utf8ByteOrderMark", "\xef\xbb\xbfTake", false, false, "Take"},
        TextCase{"Trimmed", "  Take 1 \t ", false, false, "Take 1"},
        TextCase{"LineBreaksInOneLine", "one\r\ntwo\nthree", false, false, "one two three"},
        TextCase{"LineBreaksKept", "one\r\ntwo\rthree\n", false, true, "one\ntwo\nthree"},
        TextCase{"Binary", "ab\x01\x02\x03", false, false, ""},
        TextCase{"DeleteIsBinary", "ab\x7f", false, false, ""},
        TextCase{"Cp1252GapIsBinary", "ab\x81", false, false, ""},
        TextCase{"Empty", std::string("\0\0\0\0", 4), false, false, ""},
        TextCase{"Overlong", kLong, true, false, std::string(kMaxTagText, 'x')},
        // A multi-byte character split where the field was cut is dropped, the
        // text stays UTF-8; split by a field's own end it is Latin-1.
        TextCase{"CutInsideACharacter", std::string(10, 'a') + "\xc3", true, false,
                 std::string(10, 'a')},
        TextCase{"EndsInsideACharacter", std::string(10, 'a') + "\xc3", false, false,
                 std::string(10, 'a') + "\xc3\x83"},
        // Latin-1 grows as UTF-8; the cut falls between two characters.
        TextCase{"Latin1CutAtACharacter", std::string(1000, '\xe9'), true, false,
                 [] {
                     std::string s;
                     // Each 0xE9 grows to two bytes, so 1000 of them make 2000, over the limit.
                     // The halving rounds down, so the expected text holds whole characters even
                     // if the limit were odd.
                     for (std::size_t i = 0; i < kMaxTagText / 2; ++i) s += "\xc3\xa9";
                     return s;
                 }()}),
    [](const testing::TestParamInfo<TextCase>& p) { return std::string(p.param.name); });

// A year is a group of exactly four digits, at the start or further on. The eight digits of
// "20240517" are one group and give nothing, and a two-digit year is not completed.
TEST(WavTags, YearOfADate) {
    EXPECT_EQ(yearOf("2024-05-17"), "2024");
    EXPECT_EQ(yearOf("2024"), "2024");
    EXPECT_EQ(yearOf("17.05.2024 10:30"), "2024");
    EXPECT_EQ(yearOf("2024:05:17"), "2024");
    EXPECT_EQ(yearOf("0000-00-00"), "") << "the unset date of some recorders";
    EXPECT_EQ(yearOf("17/05/24"), "");
    EXPECT_EQ(yearOf("20240517"), "");
    EXPECT_EQ(yearOf("spring"), "");
}

// The text comes back as it was written, leading zero included, or not at all: a number is not
// picked out of other words, and a slash needs digits on both sides.
TEST(WavTags, TrackNumbers) {
    EXPECT_EQ(trackOf("7"), "7");
    EXPECT_EQ(trackOf("07"), "07");
    EXPECT_EQ(trackOf("3/12"), "3/12");
    EXPECT_EQ(trackOf(""), "");
    EXPECT_EQ(trackOf("Track 3"), "");
    EXPECT_EQ(trackOf("3/"), "");
    EXPECT_EQ(trackOf("3 of 12"), "");
    EXPECT_EQ(trackOf("123456"), "");
}

TEST(WavTags, TitleFromThePath) {
    const std::string sep(1, carrowick::kPathSeparator);
    EXPECT_EQ(titleOfPath(sep + "rec" + sep + "Take 1.wav"), "Take 1");
    EXPECT_EQ(titleOfPath("Take 1.WAV"), "Take 1");
    // The ending is matched in either case but only as ".wav"; other endings stay in the title.
    EXPECT_EQ(titleOfPath("take.wave"), "take.wave");
    EXPECT_EQ(titleOfPath(".wav"), ".wav") << "a name that is only the ending keeps it";
    EXPECT_EQ(titleOfPath("Gr\xfc\xdf"
                          "e.wav"),
              "Gr\xc3\xbc\xc3\x9f"
              "e")
        << "a Latin-1 name";
    EXPECT_EQ(titleOfPath("one\ntwo.wav"), "one two");
    // Any bytes give a title: what neither UTF-8 nor Windows-1252 shows is U+FFFD.
    EXPECT_EQ(titleOfPath("bad\x81name.wav"), "bad\xef\xbf\xbdname");
    // Each undefined byte gets its own three-byte U+FFFD; a run of them is not merged into one.
    EXPECT_EQ(titleOfPath("\x8d\x8f\x90\x9d.wav"),
              "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
    // `wavText` drops a whole field for this same byte, while a title keeps the rest of the name.
    EXPECT_EQ(titleOfPath("del\x7f.wav"), "del\xef\xbf\xbd");
    EXPECT_EQ(titleOfPath("c1 \xc2\x85.wav"), "c1 \xef\xbf\xbd") << "a C1 control in UTF-8";
    // Without its ending this name would be blank after trimming, so the ending stays as the
    // title.
    EXPECT_EQ(titleOfPath("   .wav"), ".wav");
    // 3000 characters of three bytes are cut to the limit. One byte less than the limit is a
    // multiple of three, and the byte left over cannot hold another character.
    EXPECT_EQ(titleOfPath(std::string(3000, '\x81') + ".wav").size(), kMaxTagText - 1)
        << "cut at a character's boundary";
#ifdef _WIN32
    // Windows also takes the forward slash as a separator, and a drive's colon ends the folder
    // part even with no slash after it.
    EXPECT_EQ(titleOfPath("C:/rec/Take 2.wav"), "Take 2");
    EXPECT_EQ(titleOfPath("C:Take 3.wav"), "Take 3");
#endif
}

TEST(WavTags, Utf16AndLatin1Forms) {
    // The last character, U+1F3B5, lies past 0xFFFF and takes a surrogate pair: less 0x10000 it is
    // 0xF3B5, whose upper bits 0x3C give 0xD83C and whose low ten bits 0x3B5 give 0xDFB5.
    EXPECT_EQ(utf16Of("a\xc3\xbc\xe6\x97\xa5\xf0\x9f\x8e\xb5"),
              (std::u16string{u'a', 0xFC, 0x65E5, 0xD83C, 0xDFB5}));
    std::string latin1;
    EXPECT_TRUE(
        latin1Of("Gr\xc3\xbc\xc3\x9f"
                 "e",
                 latin1));
    EXPECT_EQ(latin1,
              "Gr\xfc\xdf"
              "e");
    // U+201C is above U+00FF, so it has no Latin-1 byte. Windows-1252 has one, 0x93, but this form
    // does not use it.
    EXPECT_FALSE(latin1Of("\xe2\x80\x9c", latin1));
}

}  // namespace
