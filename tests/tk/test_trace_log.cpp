/*
 * Tests tk_log, the trace log that TK_TRACE writes to. The tests cover the level threshold,
 * emptying the file at construction, switching files, the size cap with its tail file, and tracing
 * when no log exists. SetUp gives each test a fresh folder from mkdtemp, and TearDown removes the
 * folder with everything in it, so no file passes from one test to the next. TK_TRACE is never
 * handed a log: it writes to whichever tk_log is alive at the time and does nothing when none is.
 * Every line ends in CRLF.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "tk/trace_log.h"

namespace {

namespace fs = std::filesystem;

class tk_log_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the trailing XXXXXX in place, so it needs the writable buffer that a
        // non-const std::string::data() gives.
        std::string pattern = (fs::temp_directory_path() / "tk_log_XXXXXX").string();
        // A fatal failure here stops the test before its body runs, so no test ever runs with an
        // empty folder_.
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    void TearDown() override { fs::remove_all(folder_); }

    std::string path(const char* name) const { return (folder_ / name).string(); }
    static std::string read(const std::string& file) {
        // Binary mode keeps the CRLF endings, so the expected text can be compared byte for byte.
        std::ifstream in(file, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    static void write(const std::string& file, const std::string& text) {
        std::ofstream(file, std::ios::binary) << text;
    }

    fs::path folder_;
};

TEST_F(tk_log_test, threshold_drops_lower_levels_before_arguments_are_evaluated) {
    tk_log log(path("t.log"), true, 2, false);
    int evaluated = 0;
    // Level 1 is below the threshold of 2 given at construction, so the macro skips the call and
    // ++evaluated never runs; the level 2 call then makes it 1, which gives "two 1".
    TK_TRACE(1, "one %d", ++evaluated);
    TK_TRACE(2, "two %d", ++evaluated);
    // The UTF-16 text passed through TK_W comes out in the file as UTF-8 bytes, as the expected
    // string shows.
    TK_TRACE(3, "three %s", TK_W(u"\u00e9\u20ac"));
    EXPECT_EQ(1, evaluated);
    EXPECT_EQ("two 1\r\nthree \xc3\xa9\xe2\x82\xac\r\n", read(path("t.log")));
}

TEST_F(tk_log_test, enabled_log_empties_its_file_at_construction) {
    // Content left by a previous run must be gone once an enabled log is constructed.
    write(path("t.log"), "old run\r\n");
    tk_log log(path("t.log"), true, 1, false);
    EXPECT_EQ("", read(path("t.log")));
}

TEST_F(tk_log_test, disabled_log_neither_empties_nor_writes) {
    write(path("t.log"), "old run\r\n");
    // With the enabled flag false, construction leaves the old text alone and a trace at level 3
    // adds nothing.
    tk_log log(path("t.log"), false, 1, false);
    TK_TRACE(3, "line");
    EXPECT_EQ("old run\r\n", read(path("t.log")));
}

TEST_F(tk_log_test, switched_file_is_appended_to_and_earlier_lines_stay) {
    write(path("second.log"), "kept\r\n");
    tk_log log(path("first.log"), true, 1, false);
    TK_TRACE(1, "before");
    // After the switch, new lines are appended to the second file without emptying it, unlike at
    // construction, and the first file keeps what it already had.
    log.set_file_name(path("second.log").c_str());
    TK_TRACE(1, "after");
    EXPECT_EQ("before\r\n", read(path("first.log")));
    EXPECT_EQ("kept\r\nafter\r\n", read(path("second.log")));
}

// Past the cap the file keeps the run's start and the tail its end, the tail starting over
// whenever it passes the cap in turn; a new run removes the tail an old one left.
TEST_F(tk_log_test, a_capped_trace_keeps_the_start_and_the_end_of_a_run) {
    // This stale tail from an earlier run must be removed when the log is constructed, before any
    // line is traced.
    write(path("t.log.last"), "old tail\r\n");
    tk_log log(path("t.log"), true, 1, false);
    EXPECT_FALSE(fs::exists(path("t.log.last")));
    log.set_cap(20);
    for (int line = 1; line <= 9; ++line) TK_TRACE(1, "line %d", line);
    // "line n\r\n" is 8 bytes: three lines pass 20.
    EXPECT_EQ("line 1\r\nline 2\r\nline 3\r\nTrace continues in " + path("t.log.last") + "\r\n",
              read(path("t.log")));
    EXPECT_EQ("line 7\r\nline 8\r\nline 9\r\n", read(path("t.log.last")));
}

TEST_F(tk_log_test, no_log_means_no_trace_and_null_name_is_internal_error) {
    int evaluated = 0;
    // No tk_log exists yet, so the arguments are not evaluated either.
    TK_TRACE(3, "%d", ++evaluated);
    EXPECT_EQ(0, evaluated);
    tk_log log(path("t.log"), true, 1, false);
    // A null file name is reported as a tk_mail_assertion rather than being accepted.
    EXPECT_THROW(log.set_file_name(nullptr), tk_mail_assertion);
}

}  // namespace
