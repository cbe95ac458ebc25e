/*
 * Tests the text helpers in several groups: blank trimming, the line-by-line file reader and how
 * it opens files, and UTF-8 conversion checked byte for byte against ICU. It also checks the
 * conversion errors and the escaped display form. A fixture compiles a Latin-1 locale into a
 * temporary folder and switches the process to it, so the narrow conversions, upper-casing and
 * question-mark substitution are tested against a charset that is not UTF-8.
 */
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ustring.h>

#include "tk/exceptions.h"
#include "tk/text_utils.h"

namespace {

namespace fs = std::filesystem;

// Only spaces are trimmed; a tab at either end stays. The narrow and UTF-16 overloads must agree
// on every case.
TEST(tk_utils, trims_remove_blanks_only) {
    struct trim_case {
        const char* name;
        const char* text;
        const char* left;
        const char* right;
        const char* both;
    };
    const trim_case cases[] = {
        {"blanks around", "  a b  ", "a b  ", "  a b", "a b"},
        {"blanks only", "   ", "", "", ""},
        {"tab stays", "\ta \t", "\ta \t", "\ta \t", "\ta \t"},
        {"empty", "", "", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.left, tk_trim_left(std::string(c.text))) << c.name;
        EXPECT_EQ(c.right, tk_trim_right(std::string(c.text))) << c.name;
        EXPECT_EQ(c.both, tk_trim(std::string(c.text))) << c.name;
        EXPECT_EQ(tk_u16(c.left), tk_trim_left(tk_u16(c.text))) << c.name;
        EXPECT_EQ(tk_u16(c.right), tk_trim_right(tk_u16(c.text))) << c.name;
        EXPECT_EQ(tk_u16(c.both), tk_trim(tk_u16(c.text))) << c.name;
    }
}

// Lines come back whole across the reader's 64 KiB reads, up to the limit and not a byte more;
// only a regular file opens.
TEST(tk_utils, line_file_reads_whole_lines_up_to_the_limit) {
    // The process id in the file name keeps test runs on the same machine from sharing one file.
    const fs::path file = fs::temp_directory_path() / ("tk_lines_" + std::to_string(getpid()));
    using result = tk_line_file::read_result;
    // The outcome of one next() call: its result, the line size without the line feed, and whether
    // a line feed ended the line.
    struct line { result read; size_t size; bool line_feed; };
    // The first line plus its feed is 65531 bytes, so the 21-byte second line ends at byte 65552,
    // past the first 65536-byte read.
    const std::string straddling = std::string(65530, 'a') + "\n" + std::string(20, 'b') + "\n";
    struct line_case {
        const char* name;
        std::string text;
        size_t limit;
        std::vector<line> lines;  // then `end`, unless the last read ended the reading
    };
    // In these cases, "ab\r\n" gives 3 bytes because the CR stays and the LF does not. With a
    // limit of 3, "abcd" is too_long. An empty file gives end on the first call.
    const line_case cases[] = {
        {"CR LF kept, last line without feed", "ab\r\n\nc", 5,
         {{result::line, 3, true}, {result::line, 0, true}, {result::line, 1, false}}},
        {"line at the limit, then one past it", "abc\nabcd\n", 3,
         {{result::line, 3, true}, {result::too_long, 0, false}}},
        {"line across two reads", straddling, 65530,
         {{result::line, 65530, true}, {result::line, 20, true}}},
        {"endless line stops at the limit", std::string(200000, 'x'), 70000,
         {{result::too_long, 0, false}}},
        {"empty file", "", 1, {}},
    };
    for (const auto& c : cases) {
        // The file is rewritten for each case, and the temporary stream is closed at the end of
        // the statement, before the reader opens it.
        std::ofstream(file, std::ios::binary) << c.text;
        tk_line_file reader;
        ASSERT_EQ(tk_line_file::open_result::opened, reader.open(file.string())) << c.name;
        std::string text;
        for (const line& expected : c.lines) {
            ASSERT_EQ(expected.read, reader.next(text, c.limit)) << c.name;
            // Size and feed describe only a line that was read. After too_long the case stops, and
            // end must follow.
            if (expected.read != result::line) break;
            EXPECT_EQ(expected.size, text.size()) << c.name;
            EXPECT_EQ(expected.line_feed, reader.ended_by_line_feed()) << c.name;
        }
        EXPECT_EQ(result::end, reader.next(text, c.limit)) << c.name;
    }
    // Once the file is removed, the same path gives the missing result below.
    fs::remove(file);

    tk_line_file reader;
    EXPECT_EQ(tk_line_file::open_result::missing, reader.open(file.string()));
    EXPECT_EQ(ENOENT, reader.error_number());
    EXPECT_EQ(tk_line_file::open_result::directory,
              reader.open(fs::temp_directory_path().string()));
    // /dev/null exists but is not a regular file, so it does not open.
    EXPECT_EQ(tk_line_file::open_result::not_regular, reader.open("/dev/null"));
    // This path opens as a regular file, but the test expects the first read to fail with EIO.
    ASSERT_EQ(tk_line_file::open_result::opened, reader.open("/proc/self/mem"));
    std::string text;
    EXPECT_EQ(result::failed, reader.next(text, 10));
    EXPECT_EQ(EIO, reader.error_number());
}

TEST(tk_utils, utf8_round_trip_keeps_every_character) {
    // U+1F600 takes a surrogate pair in UTF-16 and four bytes in UTF-8, so the round trip also
    // covers characters outside the BMP.
    const std::u16string text = u"a\u00e9\u20ac\U0001F600";
    EXPECT_EQ("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80", tk_to_utf8(text));
    EXPECT_EQ(text, tk_from_utf8(tk_to_utf8(text)));
}

namespace {

// ICU's reading of the same bytes: the text, or nothing when ICU finds it ill-formed.
std::optional<std::u16string> icu_from_utf8(std::string_view bytes) {
    // UTF-16 never needs more code units than UTF-8 has bytes, so bytes.size() units are always
    // enough room.
    std::u16string out(bytes.size(), u'\0');
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), static_cast<int32_t>(out.size()), &length,
                  bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    if (U_FAILURE(status)) return std::nullopt;
    out.resize(static_cast<size_t>(length));
    return out;
}

void expect_read_as_icu_reads(std::string_view bytes) {
    const std::optional<std::u16string> expected = icu_from_utf8(bytes);
    std::optional<std::u16string> actual;
    try {
        // A tk_exception leaves actual empty, so a thrown error counts as the same result as ICU's
        // failure.
        actual = tk_from_utf8(bytes);
    } catch (const tk_exception&) {
    }
    if (expected != actual) ADD_FAILURE() << "bytes " << tk_bytes_to_hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

}  // namespace

// Every lead byte with every first trail byte and a choice of the bytes around the limits of
// the later ones, whole, cut short and between ASCII; then random mixtures.
TEST(tk_utils, utf8_reads_exactly_the_texts_icu_reads) {
    // Bytes at the edges of the continuation range and of its sub-ranges, plus ASCII and bytes
    // that never continue a sequence.
    const std::vector<unsigned char> later = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F, 0xA0, 0xBF, 0xC0, 0xC2, 0xFF};
    const std::vector<unsigned char> continuation = {0x80};
    for (unsigned lead = 0; lead < 256; ++lead) {
        // Only the longer sequences look at the second and third bytes after the lead.
        const auto& seconds = lead >= 0xE0 ? later : continuation;
        const auto& thirds = lead >= 0xF0 && lead <= 0xF4 ? later : continuation;
        for (unsigned first = 0; first < 256; ++first) {
            for (unsigned char second : seconds) {
                for (unsigned char third : thirds) {
                    const char sequence[] = {char(lead), char(first), char(second), char(third)};
                    const std::string_view bytes(sequence, sizeof sequence);
                    expect_read_as_icu_reads(bytes);
                    // The shorter forms are checked once for each lead, first and second byte, on
                    // the pass where third is 0x80. They are the two-byte cut, and the first three
                    // bytes placed between ASCII letters.
                    if (third == 0x80) {
                        expect_read_as_icu_reads(bytes.substr(0, 2));
                        expect_read_as_icu_reads("a" + std::string(bytes.substr(0, 3)) + "z");
                    }
                }
            }
        }
    }
    // A fixed seed makes the random texts the same on every run, so a failure can be repeated.
    std::mt19937 random(20240115);
    // Whole sequences of each length at range edges, a lone continuation byte, cut-short
    // sequences, a zero byte and an ASCII run.
    const std::string pieces[] = {"a", "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80", "\xed\x9f\xbf", "\xef\xbf\xbf",
                                  "\xf4\x8f\xbf\xbf", "\x80", "\xc3", "\xe2\x82", "\xf0\x9f\x98", std::string(1, '\0'), "abcdefghij"};
    for (int text_idx = 0; text_idx < 20000; ++text_idx) {
        std::string text;
        // Each text has between 0 and 11 pieces.
        const size_t count = random() % 12;
        for (size_t piece_idx = 0; piece_idx < count; ++piece_idx) text += pieces[random() % std::size(pieces)];
        expect_read_as_icu_reads(text);
    }
}

// Each bad input must raise tk_exception_ex of level 0, and its message must start with the prefix
// and go on past it.
TEST(tk_utils, invalid_text_raises_level_0_conversion_error) {
    struct bad_case {
        const char* name;
        void (*convert)();
        const char* prefix;
    };
    const bad_case cases[] = {
        {"truncated UTF-8 sequence", [] { tk_from_utf8("ab\xc3"); },
         "Cannot convert to UNICODE string: "},
        {"byte that never starts UTF-8", [] { tk_from_utf8("\xff"); },
         "Cannot convert to UNICODE string: "},
        {"lone surrogate", [] { tk_to_utf8(std::u16string(1, char16_t(0xD800))); },
         "Cannot convert to UTF8 string: "},
    };
    for (const auto& c : cases) {
        try {
            c.convert();
            ADD_FAILURE() << c.name << ": nothing raised";
        } catch (const tk_exception_ex& e) {
            EXPECT_EQ(0, e.level()) << c.name;
            // rfind at position 0 finds the prefix only at the start, so this works as a
            // starts-with check.
            EXPECT_EQ(0, std::string(e.what()).rfind(c.prefix, 0)) << c.name << ": " << e.what();
            EXPECT_GT(std::string(e.what()).size(), std::string(c.prefix).size()) << c.name;
        }
    }
}

// Text that is no UTF-8 is shown in messages with its stray bytes escaped and the rest decoded.
TEST(tk_utils, escaped_form_shows_every_byte_that_is_no_utf8) {
    const struct {
        const char* bytes;
        const char16_t* shown;
        bool valid;
    } cases[] = {
        {"plain \xC3\xA9t\xC3\xA9", u"plain \u00E9t\u00E9", true},
        {"\xED\xA0\x80", u"\\xED\\xA0\\x80", false},              // a surrogate's three bytes
        {"ab\xC3", u"ab\\xC3", false},                                  // cut short
        {"\xFF\xF0\x9F\x98\x80!", u"\\xFF\U0001F600!", false},     // stray byte, then an emoji
        {"", u"", true},
    };
    for (const auto& c : cases) {
        // The escaped form is produced for valid and invalid text alike. Each stray byte is shown
        // as \x and two upper-case hex digits, and the valid text between stray bytes is still
        // decoded.
        EXPECT_EQ(c.shown, tk_from_utf8_escaped(c.bytes)) << c.bytes;
        std::u16string wide;
        EXPECT_EQ(c.valid, tk_utf8_to_wide(c.bytes, wide)) << c.bytes;
    }
}

// Runs the test under a Latin-1 locale compiled into a private folder (LOCPATH), so the locale
// charset differs from UTF-8.
class tk_latin1_locale : public ::testing::Test {
protected:
    // Builds the locale once for the whole suite. If localedef fails, the suite fails with a hint
    // about which package provides it.
    static void SetUpTestSuite() {
        std::string pattern = (fs::temp_directory_path() / "tk_locale_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
        std::string command = "localedef -i en_US -f ISO-8859-1 '" + folder_ +
                              "/en_US.ISO-8859-1' >/dev/null 2>&1";
        ASSERT_EQ(0, std::system(command.c_str())) << "localedef failed (package locales)";
    }
    static void TearDownTestSuite() { fs::remove_all(folder_); }
    // LOCPATH must be set before setlocale, or the private folder's locale is not found.
    void SetUp() override {
        setenv("LOCPATH", folder_.c_str(), 1);
        ASSERT_NE(nullptr, std::setlocale(LC_ALL, "en_US.ISO-8859-1"));
    }
    // Restores the C locale and unsets LOCPATH, so tests that run afterwards see the locale they
    // expect.
    void TearDown() override {
        std::setlocale(LC_ALL, "C");
        unsetenv("LOCPATH");
    }
    static inline std::string folder_;
};

TEST_F(tk_latin1_locale, characters_outside_the_charset_become_question_marks) {
    // é and ü exist in Latin-1 and come out as their single bytes; € and 中 do not and become '?'.
    EXPECT_EQ("caf\xe9 ? \xfc?", tk_to_ansi(u"caf\u00e9 \u20ac \u00fc\u4e2d"));
    std::string narrow;
    // The call returns true even though € was replaced; it returns false only for a null input.
    EXPECT_TRUE(tk_wide_to_ansi(u"\u20ac\u00e9", narrow));
    EXPECT_EQ("?\xe9", narrow);
    EXPECT_FALSE(tk_wide_to_ansi(nullptr, narrow));
}

TEST_F(tk_latin1_locale, narrow_text_is_read_in_the_locale_charset) {
    EXPECT_EQ(u"caf\u00e9", tk_from_ansi("caf\xe9"));
    // UTF-8 bytes are two Latin-1 characters each here.
    EXPECT_EQ(u"caf\u00c3\u00a9", tk_from_ansi("caf\xc3\xa9"));
    std::u16string wide;
    EXPECT_FALSE(tk_ansi_to_wide(nullptr, wide));
}

TEST_F(tk_latin1_locale, to_upper_follows_the_locale) {
    std::u16string schema = u"my\u00e9schema";
    // to_upper changes the string in place and also returns the same text; in Latin-1, é becomes
    // É.
    EXPECT_EQ(u"MY\u00c9SCHEMA", tk_wstring::to_upper(schema));
    EXPECT_EQ(u"MY\u00c9SCHEMA", schema);
}

}  // namespace
