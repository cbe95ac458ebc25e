// Profiles given to qvxagent end to end: a profile that cannot be read ends the agent before
// anything is converted, the mode saved in a profile is the mode of the run, and a table the
// profile and a table-names file both name is one table of the run. The private MariaDB server
// must run (scripts/test starts it).
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

const char k_fixture[] = R"sql(
CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(20) NOT NULL);
INSERT INTO customers VALUES (1, 'Ann'), (2, 'Bob'), (3, 'Zoë');
CREATE TABLE `order-lines` (id INT PRIMARY KEY, qty INT);
INSERT INTO `order-lines` VALUES (1, 5), (2, 7);
)sql";

class profile_run_test : public migration_test {
protected:
    static void SetUpTestSuite() {
        migration_test::SetUpTestSuite();
        if (setup_failure_->empty())
            *setup_failure_ = mariadb_->load("qvx_profiles", k_fixture, database_);
    }

    // A complete profile for a run of the fixture into schema APP of E2E, with further lines of
    // "Generic settings" and the entries of "Selected Tables".
    void write_profile(const char* name, const std::string& generic,
                       const std::vector<std::string>& tables) const {
        std::string text =
            "[DB2 settings]\r\nschema=app\r\n\r\n[Generic settings]\r\nsrc=" + database_ +
            "\r\ndest=E2E\r\n" + generic + "\r\n[MySQL settings]\r\nhost=" + mariadb_->host() +
            "\r\nport=" + mariadb_->port() + "\r\nuser=" + mariadb_->user() +
            "\r\npassword=" + mariadb_->password() + "\r\n\r\n[Selected Tables]\r\n";
        for (const std::string& table : tables) text += table + "\r\n";
        write_text(folder_ / name, text);
    }

    std::set<std::string> db2_tables() const {
        std::set<std::string> names;
        for (const row& line : db2_sql("SELECT TABNAME FROM SYSCAT.TABLES WHERE TABSCHEMA = 'APP'"))
            names.insert(*line[0]);
        return names;
    }
    rows customers() const {
        return db2_sql("SELECT \"id\", \"name\" FROM APP.\"customers\" ORDER BY \"id\"");
    }

    static inline std::string database_;
};

// A profile that cannot be read is fatal, named with its line, even when the command line
// holds everything a run needs: nothing is converted.
TEST_F(profile_run_test, a_profile_that_cannot_be_read_ends_the_agent) {
    fs::create_directory(folder_ / "folder.qvx");
    write_text(folder_ / "early.qvx", "\r\nsrc=other\r\n[Generic settings]\r\nmode=2\r\n");
    write_text(folder_ / "latin1.qvx", "[Generic settings]\r\nmode=2\r\nsrc=caf\xE9\r\n");
    struct failure_case {
        const char* profile;
        std::string message;
    };
    const failure_case cases[] = {
        {"early.qvx",
         "Line 2 of profile \"early.qvx\" comes before the first section: the profile cannot be "
         "read."},
        {"latin1.qvx",
         "Line 3 of profile \"latin1.qvx\" is not UTF-8 text: the profile cannot be read."},
        {"folder.qvx",
         "Profile \"folder.qvx\" is a directory, not a file: the profile cannot be read."},
    };
    for (const auto& c : cases) {
        outcome result = migrate(database_, {std::string("--profile=") + c.profile});
        EXPECT_EQ(255, result.status) << c.profile;
        EXPECT_EQ("Error:\n" + c.message + "\n", result.out) << c.profile;
        EXPECT_EQ("", result.err) << c.profile;
        EXPECT_TRUE(db2_tables().empty()) << c.profile;
    }
}

// The mode saved in a profile (skip here) applies to a run from it; --mode= before or after the
// profile overrides it.
TEST_F(profile_run_test, the_mode_of_a_profile_applies_unless_mode_is_given) {
    write_profile("skip.qvx", "mode=2\r\n", {"customers"});
    ASSERT_EQ(0, agent({"--profile=skip.qvx"}).status);
    const rows source = {{"1", "Ann"}, {"2", "Bob"}, {"3", "Zoë"}};
    rows with_extra = source;
    with_extra.push_back({"99", "extra"});
    struct mode_case {
        std::vector<std::string> args;
        const char* summary;
        rows expected;
    };
    const mode_case cases[] = {
        {{"--profile=skip.qvx"}, "0 tables converted, 1 skipped", with_extra},
        {{"--mode=0", "--profile=skip.qvx"}, "1 tables converted, 0 skipped", source},
        {{"--profile=skip.qvx", "--mode=0"}, "1 tables converted, 0 skipped", source},
    };
    for (const auto& c : cases) {
        db2_sql("DELETE FROM APP.\"customers\" WHERE \"id\" = 99");
        db2_sql("INSERT INTO APP.\"customers\" VALUES (99, 'extra')");
        outcome result = agent(c.args);
        EXPECT_EQ(0, result.status) << c.args[0] << result.out;
        EXPECT_NE(std::string::npos, result.out.find(c.summary)) << c.args[0] << result.out;
        EXPECT_EQ(c.expected, customers()) << c.args[0];
    }
}

// A table the profile and the table-names file both name, or a profile given twice, is one table
// of the run: counted once, converted once, under one DB2 name.
TEST_F(profile_run_test, a_table_named_twice_is_converted_once) {
    write_profile("both.qvx", "", {"customers", "order-lines"});
    write_text(folder_ / "tables.txt", "order-lines\n");
    const std::vector<std::string> cases[] = {
        {"--profile=both.qvx", "--tab_file=tables.txt"},
        {"--tab_file=tables.txt", "--profile=both.qvx"},
        {"--profile=both.qvx", "--profile=both.qvx"},
    };
    for (const auto& args : cases) {
        outcome result = agent(args);
        const std::string name = args[0] + " " + args[1];
        EXPECT_EQ(0, result.status) << name << result.out << result.err;
        EXPECT_EQ(0u, result.out.find("Converting database " + database_ + " (2 tables)\n"))
            << name << result.out;
        EXPECT_NE(std::string::npos,
                  result.out.find("Summary: 2 tables converted, 0 skipped, 0 failed; 5 records "
                                  "copied, 0 refused\n"))
            << name << result.out;
        EXPECT_EQ((std::set<std::string>{"customers", "order_lines"}), db2_tables()) << name;
        EXPECT_EQ(3u, customers().size()) << name;
    }
}

}  // namespace
