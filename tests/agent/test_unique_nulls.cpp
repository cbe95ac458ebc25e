// Real MySQL and MariaDB schemas through qvxagent into the stand-in (see e2e_support.h).
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

class unique_nulls_test : public migration_test {};

// MySQL lets rows whose unique key holds NULL repeat. In DB2 those keys are left out of the index
// when all their parts are NULL; a key only partly NULL still counts, so its repeat is refused
// with a message. An index whose key DB2's page cannot take (MariaDB keys a long text by a hash of
// it, DB2 by the text) is left out with a warning and the table keeps its rows.
TEST_F(unique_nulls_test, null_keys_repeat_and_refused_indexes_cost_no_rows) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_unique_nulls",
                                 "CREATE TABLE members (id INT PRIMARY KEY, email VARCHAR(100) NULL UNIQUE,"
                                 " first VARCHAR(20) NULL, last VARCHAR(20) NULL, UNIQUE KEY full_name (first, last));"
                                 "INSERT INTO members VALUES (1, NULL, NULL, NULL), (2, NULL, NULL, NULL),"
                                 " (3, 'a@example.org', NULL, NULL), (4, NULL, 'Ann', 'Lee'), (5, NULL, 'Bob', 'Lee');"
                                 "CREATE TABLE pairs (id INT PRIMARY KEY, a INT NULL, b INT NULL, UNIQUE KEY ab (a, b));"
                                 "INSERT INTO pairs VALUES (1, NULL, 7), (2, NULL, 7), (3, NULL, NULL), (4, NULL, NULL);"
                                 "CREATE TABLE notes (id INT PRIMARY KEY, title VARCHAR(5000), UNIQUE KEY title_unique (title));"
                                 "INSERT INTO notes VALUES (1, 'first'), (2, 'second'), (3, NULL), (4, NULL);",
                                 database));
    outcome result = migrate(database);
    EXPECT_EQ(1, result.status) << "the refused record" << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("Summary: 3 tables converted, 0 skipped, 0 failed; 12 records copied, 1 refused"))
        << result.out;

    EXPECT_EQ((rows{{"1", std::nullopt, std::nullopt, std::nullopt},
                    {"2", std::nullopt, std::nullopt, std::nullopt},
                    {"3", "a@example.org", std::nullopt, std::nullopt},
                    {"4", std::nullopt, "Ann", "Lee"},
                    {"5", std::nullopt, "Bob", "Lee"}}),
              db2_sql("SELECT * FROM APP.\"members\" ORDER BY \"id\""));
    EXPECT_EQ((rows{{"1"}, {"3"}, {"4"}}), db2_sql("SELECT \"id\" FROM APP.\"pairs\" ORDER BY \"id\""));
    EXPECT_NE(std::string::npos, result.out.find("pairs, record #")) << result.out;

    EXPECT_EQ((rows{{"1", "first"}, {"2", "second"}, {"3", std::nullopt}, {"4", std::nullopt}}),
              db2_sql("SELECT * FROM APP.\"notes\" ORDER BY \"id\""));
    EXPECT_NE(std::string::npos,
              result.out.find("Warning: notes: index \"title_unique\" is left out: its key takes 20003 bytes, more "
                              "than the 1024 an index key takes on DB2's 4 KB pages"))
        << result.out;
    EXPECT_EQ((rows{{"P"}}), db2_sql("SELECT UNIQUERULE FROM SYSCAT.INDEXES WHERE TABNAME = 'notes'"));
}

}  // namespace
