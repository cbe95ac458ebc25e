// Real MySQL and MariaDB schemas through qvxagent into the stand-in (see e2e_support.h).
#include <gtest/gtest.h>

#include "e2e_support.h"

#include <string>
#include <vector>

namespace {

using namespace qvx_test;

// A fixture that adds only a counting helper; loading, migrating and querying come from
// migration_test.
class source_schemas_test : public migration_test {
protected:
    // Counts matches by restarting the search one character after the start of each match, so
    // overlapping matches are counted: "aa" occurs twice in "aaa".
    static size_t occurrences(const std::string& text, const std::string& part) {
        size_t found = 0;
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++found;
        return found;
    }
};

// INVISIBLE columns (one of them indexed), a prefix index, a FULLTEXT index, CURRENT_TIMESTAMP(6)
// and expression defaults, a DATETIME(6) zero default, ON UPDATE, a NOT NULL BIT without default:
// every table converts, every value arrives, what DB2 cannot hold is named once.
TEST_F(source_schemas_test, invisible_columns_indexes_and_defaults_of_mariadb) {
    std::string database;
    // load fills database with the name it created, and an empty return is required before
    // anything else runs.
    ASSERT_EQ("", mariadb_->load("qvx_schemas_mariadb",
                                 "CREATE TABLE people (id INT PRIMARY KEY, secret VARCHAR(20) INVISIBLE,"
                                 " code INT NOT NULL DEFAULT 7 INVISIBLE, name VARCHAR(100) NOT NULL, bio TEXT,"
                                 " KEY k_secret (secret), UNIQUE KEY u_name (name(10)), FULLTEXT KEY ft_bio (bio));"
                                 "INSERT INTO people (id, secret, code, name, bio) VALUES"
                                 " (1, 'hidden one', 11, 'Ann', 'likes tea'), (2, NULL, 12, 'Bob', NULL);"
                                 "CREATE TABLE stamps (id INT PRIMARY KEY,"
                                 " created DATETIME(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6),"
                                 " changed TIMESTAMP(6) NOT NULL DEFAULT CURRENT_TIMESTAMP(6)"
                                 "  ON UPDATE CURRENT_TIMESTAMP(6),"
                                 " day DATE DEFAULT curdate(),"
                                 " zero DATETIME(6) NOT NULL DEFAULT '0000-00-00 00:00:00.000000',"
                                 " token VARCHAR(36) DEFAULT uuid(), twice INT DEFAULT (1 + 1),"
                                 " flag BIT(1) NOT NULL, note VARCHAR(20) DEFAULT 'uuid()');"
                                 "INSERT INTO stamps VALUES (1, '2021-03-04 05:06:07.123456',"
                                 " '2021-03-04 05:06:07.654321', '2021-03-04', '0000-00-00 00:00:00', 'abc', 3,"
                                 " b'1', 'n');",
                                 database));

    const outcome result = migrate(database);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    // Three records: the two rows of people plus the one of stamps.
    EXPECT_NE(std::string::npos,
              result.out.find("Summary: 2 tables converted, 0 skipped, 0 failed; 3 records copied, 0 refused"))
        << result.out;
    // Each message ends with its newline, so a match must run to the end of that line and a longer
    // message would not count.
    const char* const warnings[] = {
        "Warning: people: unique index \"u_name\" keeps whole values of \"name\" unique in DB2, not only "
        "their first 10 characters\n",
        "Warning: people: index \"ft_bio\" is left out: DB2 has no FULLTEXT index\n",
        "Warning: stamps: column \"token\": the default uuid() is left out (DB2 takes no expression as a "
        "default)\n",
        "Warning: stamps: column \"twice\": the default (1 + 1) is left out (DB2 takes no expression as a "
        "default)\n",
    };
    for (const char* warning : warnings) EXPECT_EQ(1u, occurrences(result.out, warning)) << warning << result.out;
    // The total number of warnings equals the four listed, so nothing else is warned about: not
    // the invisible columns, not the zero default, and not note's 'uuid()', which is a quoted
    // string rather than an expression.
    EXPECT_EQ(std::size(warnings), occurrences(result.out, "Warning:")) << result.out;
    // ON UPDATE keeps working through a trigger.
    EXPECT_EQ((rows{{"stamps_changed_on_update"}}),
              db2_sql("SELECT TRIGNAME FROM SYSCAT.TRIGGERS WHERE TABSCHEMA = 'APP' AND TABNAME = 'stamps'"));

    // The invisible columns arrive with their values, and the index on one of them.
    EXPECT_EQ(mariadb_->select(database, "people"),
              db2_sql("SELECT \"id\", \"secret\", \"code\", \"name\", \"bio\" FROM APP.\"people\" ORDER BY \"id\""));
    // One index per column, sorted: the primary key on id, u_name on the whole of name, and
    // k_secret on the invisible secret; ft_bio has no row.
    EXPECT_EQ((rows{{"+id"}, {"+name"}, {"+secret"}}),
              db2_sql("SELECT COLNAMES FROM SYSCAT.INDEXES WHERE TABSCHEMA = 'APP' AND TABNAME = 'people' "
                      "ORDER BY COLNAMES"));
    // The all-zero DATETIME arrives as NULL, and b'1' arrives as "1".
    EXPECT_EQ((rows{{"1", "2021-03-04-05.06.07.123456", "2021-03-04-05.06.07.654321", "2021-03-04", std::nullopt,
                     "abc", "3", "1", "n"}}),
              db2_sql("SELECT * FROM APP.\"stamps\""));

    // The defaults DB2 holds: rows that leave the columns out get them.
    db2_sql("INSERT INTO APP.\"people\" (\"id\", \"name\") VALUES (3, 'Cy')");
    // The INVISIBLE column's default of 7 still applies in DB2.
    EXPECT_EQ((rows{{"7"}}), db2_sql("SELECT \"code\" FROM APP.\"people\" WHERE \"id\" = 3"));
    // flag is given because it is NOT NULL without a default; all other columns are left to their
    // defaults.
    db2_sql("INSERT INTO APP.\"stamps\" (\"id\", \"flag\") VALUES (2, '0')");
    const rows added = db2_sql("SELECT \"created\", \"changed\", \"day\", \"zero\", \"token\", \"twice\", \"note\""
                               " FROM APP.\"stamps\" WHERE \"id\" = 2");
    ASSERT_EQ(1u, added.size());
    // Seven columns, in the order selected: created, changed and day, then zero, token, twice and
    // note.
    ASSERT_EQ(7u, added[0].size());
    // Today's date is taken from DB2 itself, so the comparison uses the same clock that filled the
    // defaults.
    const rows now = db2_sql("SELECT CURRENT DATE FROM SYSIBM.SYSDUMMY1");
    ASSERT_EQ(1u, now.size());
    const std::string today = now[0][0].value_or("?");
    // The first 10 characters of a DB2 timestamp such as "2021-03-04-05.06.07.123456" are its date
    // "2021-03-04", so created and changed are compared as dates; a NULL turns into "NULL" and
    // fails.
    for (size_t column_idx : {0, 1, 2})
        EXPECT_EQ(today, added[0][column_idx].value_or("NULL").substr(0, 10)) << "column " << column_idx;
    // zero, token and twice come back NULL because their defaults were not carried over, while
    // note keeps the literal text 'uuid()' as its default.
    EXPECT_EQ((row{std::nullopt, std::nullopt, std::nullopt, "uuid()"}),
              row(added[0].begin() + 3, added[0].end()));
    // The BIT column has no default: DB2 refuses a row without it, as MariaDB in strict mode.
    const outcome no_flag = db2sim({"sql", "E2E", "INSERT INTO APP.\"stamps\" (\"id\") VALUES (3)"});
    // db2sim reports the refusal through a nonzero status, and its SQL0407N code appears on the
    // error stream.
    EXPECT_NE(0, no_flag.status);
    EXPECT_NE(std::string::npos, no_flag.err.find("SQL0407N")) << no_flag.err << no_flag.out;
}

// Views, triggers, routines, sequences and events stay in MySQL: each is named in a warning (the
// database's once before its tables, a table's triggers with the table); the tables convert.
TEST_F(source_schemas_test, what_stays_in_mysql_is_named) {
    std::string database;
    // One table alongside two views, two triggers on that table, a procedure, a function, a
    // sequence and an event, none of which DB2 receives.
    ASSERT_EQ("", mariadb_->load("qvx_schemas_objects",
                                 "CREATE TABLE orders (id INT PRIMARY KEY, qty INT, touched INT);"
                                 "INSERT INTO orders VALUES (1, 2, 0);"
                                 "CREATE VIEW big_orders AS SELECT id FROM orders WHERE qty > 1;"
                                 "CREATE VIEW all_orders AS SELECT id FROM orders;"
                                 "CREATE TRIGGER no_negative BEFORE INSERT ON orders FOR EACH ROW SET NEW.qty = ABS(NEW.qty);"
                                 "CREATE TRIGGER count_touch BEFORE UPDATE ON orders FOR EACH ROW SET NEW.touched = OLD.touched + 1;"
                                 "CREATE PROCEDURE purge_empty() DELETE FROM orders WHERE qty = 0;"
                                 "CREATE FUNCTION twice(x INT) RETURNS INT RETURN x * 2;"
                                 "CREATE SEQUENCE invoice_numbers;"
                                 "CREATE EVENT nightly ON SCHEDULE EVERY 1 DAY DO DELETE FROM orders WHERE qty = 0;",
                                 database));
    const outcome result = migrate(database);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    // The expected block is the database line, then the database-level warnings by kind (event,
    // function, procedure, sequence, view) with names in alphabetical order, then the table line
    // and its triggers sorted by name.
    const std::string expected =
        "Converting database " + database + " (1 tables)\n"
        "Warning: " + database + ": 1 event not converted (DB2 has no scheduled events): nightly\n"
        "Warning: " + database + ": 1 function not converted (DB2 does not run MySQL routines): twice\n"
        "Warning: " + database + ": 1 procedure not converted (DB2 does not run MySQL routines): purge_empty\n"
        "Warning: " + database + ": 1 sequence not converted (the run creates no sequences; their next values "
        "stay in MySQL): invoice_numbers\n"
        "Warning: " + database + ": 2 views not converted (the run creates no views; a view's rows can be copied "
        "as a named query): all_orders, big_orders\n"
        "Converting table orders (1 records)\n"
        "Warning: orders: trigger count_touch (BEFORE UPDATE) is not converted: DB2 does not run a MySQL "
        "trigger's body\n"
        "Warning: orders: trigger no_negative (BEFORE INSERT) is not converted: DB2 does not run a MySQL "
        "trigger's body\n";
    // A match at position 0 means the output begins with exactly this block, in this order, with
    // nothing printed before it.
    EXPECT_EQ(0u, result.out.find(expected)) << result.out;
    // The row arrives as stored in MySQL: touched is still 0 because no trigger ran during the
    // copy.
    EXPECT_EQ((rows{{"1", "2", "0"}}), db2_sql("SELECT * FROM APP.\"orders\""));
}

}  // namespace
