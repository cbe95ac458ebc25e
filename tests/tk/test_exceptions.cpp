/*
 * Tests the tk_exception family. Internal-error messages end with a location code, and
 * tk_single_instance misuse raises them. An empty message reads "Unknown exception", and
 * tk_exception_ex takes errno and its text.
 */
#include <cerrno>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tk/exceptions.h"
#include "tk/single_instance.h"

namespace {

// The smallest type built on tk_single_instance, so each case below breaks one of its registration
// rules.
struct lonely : tk_single_instance<lonely> {};

// Runs raise and expects a tk_exception of level 2 and code 0. The "(nothing raised)" text makes a
// missing throw fail the message comparison.
std::string message_of(void (*raise)()) {
    try {
        raise();
    } catch (const tk_exception& e) {
        EXPECT_EQ(2, e.level());
        EXPECT_EQ(0, e.code());
        return e.what();
    }
    return "(nothing raised)";
}

// As the test name says, the code after "code=" is the hex of the source name, a backslash and the
// line, here for "tk_singl" and 59.
TEST(tk_errco, assertion_location_is_hex_of_source_backslash_line) {
    EXPECT_STREQ("Internal error: \ncode=746b5f73696e676c5c3539",
                 tk_mail_assertion("tk_singl", 59).what());
}

TEST(tk_errco, single_instance_violations_name_their_line) {
    struct violation {
        const char* name;
        void (*raise)();
        const char* location;  // tk_singl\NN
    };
    const violation cases[] = {
        {"access without instance", [] { lonely::get_instance(); }, "746b5f73696e676c5c3539"},
        {"pointer without instance", [] { lonely::instance_ptr(); }, "746b5f73696e676c5c3636"},
        {"second instance", [] { lonely first, second; }, "746b5f73696e676c5c3335"},
    };
    // Each violation expects its own location code, so each is raised on a different line.
    for (const auto& c : cases)
        EXPECT_EQ(std::string("Internal error: \ncode=") + c.location, message_of(c.raise))
            << c.name;
    // The failed second construction left the first registration cleared with its owner.
    EXPECT_FALSE(lonely::has_instance());
}

TEST(tk_errco, empty_message_reads_unknown_exception) {
    EXPECT_STREQ("Unknown exception", tk_exception(std::string(), 1).what());
    EXPECT_STREQ("Unknown exception", tk_exception(0).what());
}

TEST(tk_errco, system_error_carries_number_and_text) {
    // errno is set before construction because tk_exception_ex takes its code and message suffix
    // from errno at that point.
    errno = EACCES;
    tk_exception_ex e("Cannot open: ", 0);
    EXPECT_EQ(EACCES, e.code());
    EXPECT_EQ(0, e.level());
    EXPECT_EQ(std::string("Cannot open: ") + std::strerror(EACCES), e.what());
}

}  // namespace
