/*
 * Tests of error_handler, which prints a tk_exception to standard output. When the exception's
 * code has an entry in the message map, the mapped text replaces the exception's own text. A
 * context set beforehand, either a table or a table and record, prefixes the message. Called as
 * handle(e, 0), the handler prints and returns; called as handle(e, 1) with a level-1 exception,
 * it ends the process with status 255 and prints nothing when silent. load_err_map adds codes
 * without replacing ones already mapped.
 */
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "common/error_handler.h"
#include "common/error_messages.h"

namespace {

constexpr int k_access_denied = 0x400000 + 1045;
constexpr int k_key_too_long = 0x400000 + 1071;

// Captures what a level-0 call prints, so each case can compare the exact text, line breaks
// included.
std::string report(error_handler& handler, const tk_exception& e) {
    testing::internal::CaptureStdout();
    handler.handle(e, 0);
    return testing::internal::GetCapturedStdout();
}

TEST(error_handler, level_0_prints_one_line_with_context_and_returns) {
    error_handler handler(qvx_error_message_count, qvx_error_messages);
    struct report_case {
        const char* name;
        tk_exception error;
        std::u16string table;
        int record;  // 0: table context only
        std::string printed;
    };
    // Line breaks in an unmapped message become blanks, as in a then b, and an empty message
    // prints Unknown exception. A mapped code's text is used as stored, trailing blank included.
    const report_case cases[] = {
        {"friendly text replaces the message", tk_exception("raw", k_access_denied, 0), u"", 0,
         "Error:\nAccess denied. Verify the user name and password are correct, and you have "
         "the necessary privileges to connect to the target MySQL server.\n"},
        {"own text without a map entry", tk_exception("a\nb", 7, 0), u"", 0, "Error:\na b\n"},
        {"empty text", tk_exception(std::string(), 0), u"", 0, "Error:\nUnknown exception\n"},
        {"table context", tk_exception("x", 0), u"orders", 0, "Error:\norders: x\n"},
        {"record context", tk_exception("raw", k_key_too_long, 0), u"orders", 5,
         "Error:\norders, record #5: Primary key in the original database is too long. Restart "
         "the program with \"Skip converting indexes\" checkbox selected in order to resolve the "
         "conflict. \n"},
    };
    for (const auto& c : cases) {
        // A record of 0 selects table-only context. set_context replaces the previous case's
        // context, so an empty table clears it.
        if (c.record > 0)
            handler.set_context(c.table, c.record);
        else
            handler.set_context(c.table);
        EXPECT_EQ(c.printed, report(handler, c.error)) << c.name;
    }
    // Silent mode suppresses level-0 output entirely.
    handler.set_silent(true);
    EXPECT_EQ("", report(handler, tk_exception("quiet", 0)));
}

TEST(error_handler, levels_1_and_2_end_the_process) {
    auto run = [](bool silent, const tk_exception& e) {
        error_handler handler(qvx_error_message_count, qvx_error_messages);
        handler.set_silent(silent);
        dup2(STDERR_FILENO, STDOUT_FILENO);  // the death test sees standard error only
        handler.handle(e, 1);
        // If handle returned instead of ending the process, this exit with status 0 would fail the
        // expected status of 255.
        std::exit(0);
    };
    EXPECT_EXIT(run(false, tk_exception("stop", 1)), testing::ExitedWithCode(255), "Error:\nstop");
    EXPECT_EXIT(run(true, tk_exception("stop", 1)), testing::ExitedWithCode(255), "^$");
    // An internal assertion prints its fixed report naming file and line even when the handler is
    // silent.
    EXPECT_EXIT(run(true, tk_mail_assertion("tk_log", 82)), testing::ExitedWithCode(255),
                "^Internal error at tk_log:82 \\(code=746b5f6c6f675c3832\\); please report it "
                "with debug.log\n$");
}

TEST(error_handler, first_message_for_a_code_stays_and_null_table_is_internal_error) {
    // k_access_denied already has a message from qvx_error_messages, so the extra entry "other" is
    // ignored, while the new code 42 is added.
    const tk_error_pair extra[] = {{k_access_denied, "other"}, {42, "answer"}};
    error_handler handler(qvx_error_message_count, qvx_error_messages);
    handler.load_err_map(2, extra);
    EXPECT_EQ("Error:\nanswer\n", report(handler, tk_exception("x", 42, 0)));
    EXPECT_EQ(0u, report(handler, tk_exception("x", k_access_denied, 0)).find("Error:\nAccess denied."));
    // A null message table is rejected as an internal error, not skipped.
    EXPECT_THROW(handler.load_err_map(0, nullptr), tk_mail_assertion);
}

}  // namespace
