// The rules around the rows arrive in DB2: CHECK constraints (MariaDB's column-level ones too),
// ENUM value lists, ON UPDATE CURRENT_TIMESTAMP, comments; and none of them with --skip_rules.
#include <gtest/gtest.h>

#include "e2e_support.h"

#include <string>
#include <vector>

namespace {

using namespace qvx_test;

class rules_test : public migration_test {
protected:
    // Runs a statement DB2 must refuse; the stand-in's message.
    std::string refused(const std::string& statement) const {
        const outcome result = db2sim({"sql", "E2E", statement});
        EXPECT_NE(0, result.status) << statement;
        return result.out + result.err;
    }
};

// Two table-level checks and a column-level one; a table whose rows break its check (written
// with check_constraint_checks=0); a JSON_VALID check; an ENUM with accented values; two ON UPDATE
// columns, one nullable; French and Japanese comments, one longer than DB2 keeps.
std::string repeated(const std::string& text, int times) {
    std::string result;
    for (int count = 0; count < times; ++count) result += text;
    return result;
}

const std::string k_schema =
    "CREATE TABLE staff (id INT PRIMARY KEY, name VARCHAR(40) NOT NULL CHECK (char_length(name) >= 2),"
    " salary DECIMAL(9,2) NOT NULL, bonus DECIMAL(9,2),"
    " CONSTRAINT salary_positive CHECK (salary > 0),"
    " CONSTRAINT bonus_range CHECK (bonus BETWEEN 0 AND salary)) COMMENT 'Employés de la société';"
    "INSERT INTO staff VALUES (1, 'Ann', 1000, 100), (2, 'Bob', 2000, NULL);"
    "CREATE TABLE legacy (id INT PRIMARY KEY, qty INT, CONSTRAINT qty_positive CHECK (qty > 0));"
    "SET SESSION check_constraint_checks = 0;"
    "INSERT INTO legacy VALUES (1, 5), (2, -3);"
    "SET SESSION check_constraint_checks = 1;"
    "CREATE TABLE docs (id INT PRIMARY KEY, doc LONGTEXT NOT NULL COMMENT '" + repeated("日", 100) +
    "' CHECK (json_valid(doc)),"
    " mood ENUM('gaie', 'été', 'naïve') NOT NULL DEFAULT 'été' COMMENT 'humeur du jour');"
    "INSERT INTO docs VALUES (1, '{\"a\": 1}', 'naïve');"
    // Outside strict mode an invalid value is stored as '': the list keeps it.
    "SET SESSION sql_mode = ''; INSERT INTO docs VALUES (2, '[]', 'triste'); SET SESSION sql_mode = DEFAULT;"
    "CREATE TABLE stamps (id INT PRIMARY KEY, v INT COMMENT '値',"
    " changed TIMESTAMP NOT NULL DEFAULT CURRENT_TIMESTAMP ON UPDATE CURRENT_TIMESTAMP,"
    " touched DATETIME(3) NULL DEFAULT NULL ON UPDATE CURRENT_TIMESTAMP(3)) COMMENT '変更の記録';"
    "INSERT INTO stamps (id, v, changed) VALUES (1, 1, '2001-02-03 04:05:06');";

TEST_F(rules_test, checks_value_lists_on_update_and_comments_arrive) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_rules", k_schema, database));

    const outcome result = migrate(database);
    // Refused rules are warnings: every row arrived.
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(std::string::npos,
              result.out.find("Summary: 4 tables converted, 0 skipped, 0 failed; 7 records copied, 0 refused"))
        << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("Warning: legacy: check constraint \"qty_positive\" is not created: SQL0544N"))
        << result.out;
    EXPECT_NE(std::string::npos, result.out.find("Warning: docs: check constraint \"doc\" is not created: its "
                                                 "condition json_valid(`doc`) has no DB2 translation\n"))
        << result.out;
    EXPECT_EQ((rows{{"1", "5"}, {"2", "-3"}}), db2_sql("SELECT * FROM APP.\"legacy\" ORDER BY 1"));

    EXPECT_EQ((rows{{"docs", "mood_values", "\"mood\" IN ('gaie', 'été', 'naïve', '')"},
                    {"staff", "bonus_range", "\"bonus\" BETWEEN 0 AND \"salary\""},
                    {"staff", "name", "CHARACTER_LENGTH(\"name\", CODEUNITS32) >= 2"},
                    {"staff", "salary_positive", "\"salary\" > 0"}}),
              db2_sql("SELECT TABNAME, CONSTNAME, TEXT FROM SYSCAT.CHECKS WHERE TABSCHEMA = 'APP' "
                      "ORDER BY TABNAME, CONSTNAME"));
    EXPECT_NE(std::string::npos, refused("INSERT INTO APP.\"staff\" VALUES (3, 'Cy', -1, NULL)").find("SQL0545N"));
    EXPECT_NE(std::string::npos, refused("INSERT INTO APP.\"staff\" VALUES (3, 'C', 10, NULL)").find("SQL0545N"));
    EXPECT_NE(std::string::npos, refused("UPDATE APP.\"docs\" SET \"mood\" = 'triste'").find("SQL0545N"));
    EXPECT_NE(std::string::npos, refused("UPDATE APP.\"docs\" SET \"mood\" = 'Gaie'").find("SQL0545N"));
    // The LOB keeps NOT NULL.
    EXPECT_NE(std::string::npos, refused("UPDATE APP.\"docs\" SET \"doc\" = NULL").find("SQL0407N"));

    // Both ON UPDATE columns change with their row, the nullable one too.
    EXPECT_EQ((rows{{"stamps_changed_on_update", "B", "U", "R"}, {"stamps_touched_on_update", "B", "U", "R"}}),
              db2_sql("SELECT TRIGNAME, TRIGTIME, TRIGEVENT, GRANULARITY FROM SYSCAT.TRIGGERS WHERE "
                      "TABSCHEMA = 'APP' ORDER BY TRIGNAME"));
    db2_sql("UPDATE APP.\"stamps\" SET \"v\" = 2 WHERE \"id\" = 1");
    EXPECT_EQ((rows{{"1"}}), db2_sql("SELECT COUNT(*) FROM APP.\"stamps\" WHERE \"changed\" > '2020-01-01-00.00.00' "
                                     "AND \"touched\" > '2020-01-01-00.00.00'"));
    // A value the UPDATE gives the column itself stays, as in MySQL.
    db2_sql("UPDATE APP.\"stamps\" SET \"v\" = 3, \"touched\" = '1999-12-31-23.59.59' WHERE \"id\" = 1");
    EXPECT_EQ((rows{{"3", "1999-12-31-23.59.59.000000"}}), db2_sql("SELECT \"v\", \"touched\" FROM APP.\"stamps\""));

    EXPECT_EQ((rows{{"staff", "Employés de la société"}, {"stamps", "変更の記録"}}),
              db2_sql("SELECT TABNAME, REMARKS FROM SYSCAT.TABLES WHERE TABSCHEMA = 'APP' AND REMARKS IS NOT NULL "
                      "ORDER BY TABNAME"));
    // 254 bytes hold 84 of the 100 three-byte characters.
    EXPECT_NE(std::string::npos, result.out.find("Warning: docs: the comment of column \"doc\" is cut to its first "
                                                 "254 bytes (DB2 keeps no more)\n"))
        << result.out;
    EXPECT_EQ((rows{{"docs", "doc", repeated("日", 84)}, {"docs", "mood", "humeur du jour"}, {"stamps", "v", "値"}}),
              db2_sql("SELECT TABNAME, COLNAME, REMARKS FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'APP' AND "
                      "REMARKS IS NOT NULL ORDER BY TABNAME, COLNAME"));

    // Definitions only: the rules come with the empty tables, the legacy check too.
    ASSERT_EQ(0, migrate(database, {"--tab_def"}).status);
    EXPECT_EQ((rows{{"5"}}), db2_sql("SELECT COUNT(*) FROM SYSCAT.CHECKS WHERE TABSCHEMA = 'APP'"));

    // Left out: overwritten tables without any rule, and no word about them.
    const outcome skipped = migrate(database, {"--skip_rules"});
    EXPECT_EQ(0, skipped.status) << skipped.out << skipped.err;
    EXPECT_EQ(std::string::npos, skipped.out.find("Warning:")) << skipped.out;
    for (const char* catalog : {"SELECT COUNT(*) FROM SYSCAT.CHECKS WHERE TABSCHEMA = 'APP'",
                                "SELECT COUNT(*) FROM SYSCAT.TRIGGERS WHERE TABSCHEMA = 'APP'",
                                "SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABSCHEMA = 'APP' AND REMARKS IS NOT NULL",
                                "SELECT COUNT(*) FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'APP' AND REMARKS IS NOT NULL"})
        EXPECT_EQ((rows{{"0"}}), db2_sql(catalog)) << catalog;
    db2_sql("INSERT INTO APP.\"staff\" VALUES (3, 'Cy', -1, NULL)");
}

// MariaDB names a column-level check after its column and keeps foreign key names apart from
// check names; DB2 holds a table's checks, keys and foreign keys in one name space. Both arrive,
// the foreign key (created last) under a name of its own, and both are enforced.
TEST_F(rules_test, a_check_and_a_foreign_key_of_one_name_both_arrive) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_rule_names",
                                 "CREATE TABLE owners (id INT PRIMARY KEY);"
                                 "CREATE TABLE pets (id INT PRIMARY KEY, owner_id INT CHECK (owner_id > 0),"
                                 " CONSTRAINT owner_id FOREIGN KEY (owner_id) REFERENCES owners (id));"
                                 "INSERT INTO owners VALUES (1), (2);"
                                 "INSERT INTO pets VALUES (1, 1), (2, NULL);",
                                 database));
    const outcome result = migrate(database);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_EQ(std::string::npos, result.out.find("Warning:")) << result.out;
    EXPECT_EQ((rows{{"owner_id", "K"}, {"owner_id00000", "F"}}),
              db2_sql("SELECT CONSTNAME, TYPE FROM SYSCAT.TABCONST WHERE TABSCHEMA = 'APP' AND TABNAME = 'pets' "
                      "AND TYPE <> 'P' ORDER BY CONSTNAME"));
    EXPECT_NE(std::string::npos, refused("UPDATE APP.\"pets\" SET \"owner_id\" = 3").find("SQL0530N"));
    EXPECT_NE(std::string::npos, refused("UPDATE APP.\"pets\" SET \"owner_id\" = -1").find("SQL0545N"));
    EXPECT_NE(std::string::npos, refused("UPDATE APP.\"owners\" SET \"id\" = 3 WHERE \"id\" = 1").find("SQL0531N"));
    db2_sql("UPDATE APP.\"pets\" SET \"owner_id\" = 2");
    EXPECT_EQ((rows{{"2"}, {"2"}}), db2_sql("SELECT \"owner_id\" FROM APP.\"pets\""));
}

}  // namespace
