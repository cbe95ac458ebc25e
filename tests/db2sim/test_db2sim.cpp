// The stand-in seen from a CLI application: every call goes through cli_library into
// libdb2sim.so. Each test gets a fresh DB2SIM_HOME with one database, TESTDB.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "db2/cli_library.h"
#include "database.h"
#include "tk/exceptions.h"

namespace {

// Turns UTF-8 test text into the UTF-16 that the W-suffixed CLI calls take, using db2sim's own
// converter.
std::u16string w(const std::string& s) {
    std::u16string out;
    db2sim::utf8_to_utf16(s, out);
    return out;
}
// The reverse of w: reads SQLWCHAR results and diagnostics back as UTF-8 for comparisons and
// failure messages.
std::string n(const std::u16string& s) {
    std::string out;
    db2sim::utf16_to_utf8(s, out);
    return out;
}
// Integer attribute values travel in the SQLPOINTER argument of SQLSetEnvAttr and SQLSetStmtAttrW,
// so the number itself is cast into a pointer rather than pointed to.
SQLPOINTER attr(SQLULEN v) { return reinterpret_cast<SQLPOINTER>(v); }

// Fields of one diagnostic record: SQLSTATE, native code (the negative SQLCODE the tests compare)
// and message text; all stay empty or zero when no record could be read.
struct diag {
    std::string state;
    int native = 0;
    std::string message;
};

// Each test gets its own temporary DB2SIM_HOME holding TESTDB, an ODBC 3 environment, a connection
// as tester and one statement handle that the helpers below share.
class db2sim_test : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the six X characters in place, so the pattern must be a writable array,
        // not a string literal.
        char pattern[] = "/tmp/db2sim_test_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        home_ = pattern;
        // The home is set before the database is created and the library loaded, so both see it;
        // the variables unset below could otherwise be left set by an earlier test in the same
        // process.
        setenv("DB2SIM_HOME", home_.c_str(), 1);
        unsetenv("DB2SIM_FAIL");
        unsetenv("DB2SIM_LATENCY_US");
        unsetenv("DB2SIM_DISCARD");
        db2sim::database::create("TESTDB", "", "");
        // Loads the library from the path the build supplies as QVX_TEST_DB2SIM_LIB; every CLI
        // call below goes through the function pointers of cli_.
        cli_ = std::make_unique<cli_library>(QVX_TEST_DB2SIM_LIB);
        ASSERT_EQ(SQL_SUCCESS, env_.allocate(*cli_, SQL_NULL_HANDLE));
        // The ODBC version has to be set on the environment before a connection is allocated from
        // it; the SQLSTATEs checked later, such as 42S02, are the ODBC 3 ones.
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetEnvAttr(env_.get(), SQL_ATTR_ODBC_VERSION, attr(3), 0));
        ASSERT_EQ(SQL_SUCCESS, dbc_.allocate(*cli_, env_.get()));
        ASSERT_EQ(SQL_SUCCESS, connect("TESTDB", "tester", ""));
        ASSERT_EQ(SQL_SUCCESS, stmt_.allocate(*cli_, dbc_.get()));
    }
    // Handles are freed child first (statement, connection, environment), and all of them before
    // the library that holds their free functions is unloaded; the home folder goes last.
    void TearDown() override {
        stmt_.reset();
        dbc_.reset();
        env_.reset();
        cli_.reset();
        std::filesystem::remove_all(home_);
    }

    // SQL_NTS marks each string as null-terminated; the u16string locals live until the call
    // returns.
    SQLRETURN connect(const std::string& alias, const std::string& user, const std::string& password) {
        std::u16string a = w(alias), u = w(user), p = w(password);
        return cli_->SQLConnectW(dbc_.get(), a.data(), SQL_NTS, u.data(), SQL_NTS, p.data(), SQL_NTS);
    }
    // Closes the shared statement's cursor first, so a query that was not read to its end does not
    // make this execution fail with an invalid cursor state.
    SQLRETURN exec(const std::string& sql) {
        cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        std::u16string text = w(sql);
        return cli_->SQLExecDirectW(stmt_.get(), text.data(), SQL_NTS);
    }
    // ASSERT inside a helper returns only from the helper, not from the calling test, but the
    // failure is still recorded with the first diagnostic's message.
    void ok(const std::string& sql) {
        ASSERT_EQ(SQL_SUCCESS, exec(sql)) << sql << ": " << last(SQL_HANDLE_STMT, stmt_.get()).message;
    }
    // Reads record `record` (1-based) of a handle: 5 SQLSTATE characters plus terminator and up to
    // 1,024 message characters. Only SQL_SUCCESS fills d, so a cut message (SQL_SUCCESS_WITH_INFO)
    // or a missing record (SQL_NO_DATA) returns empty fields.
    diag last(SQLSMALLINT type, SQLHANDLE handle, SQLSMALLINT record = 1) {
        SQLWCHAR state[6] = {}, message[1025] = {};
        SQLINTEGER native = 0;
        SQLSMALLINT length = 0;
        diag d;
        if (cli_->SQLGetDiagRecW(type, handle, record, state, &native, message, 1025, &length) == SQL_SUCCESS)
            d = {n(state), native, n(message)};
        return d;
    }
    diag stmt_diag() { return last(SQL_HANDLE_STMT, stmt_.get()); }
    // Creates the database with these settings and moves the connection to it.
    void use_database(const std::string& alias, const db2sim::database_settings& settings) {
        // stmt_ is freed before SQLDisconnect, so its wrapper releases the statement while its
        // connection is still open.
        db2sim::database::create(alias, "", "", settings);
        stmt_.reset();
        cli_->SQLDisconnect(dbc_.get());
        ASSERT_EQ(SQL_SUCCESS, connect(alias, "tester", ""));
        ASSERT_EQ(SQL_SUCCESS, stmt_.allocate(*cli_, dbc_.get()));
    }
    // Runs a query and returns every cell as text ("<null>" for NULL).
    std::vector<std::vector<std::string>> rows(const std::string& sql) {
        // Each cell is converted by the driver as SQL_C_WCHAR, so numbers and datetimes come back
        // in DB2's display form, for example a DECIMAL as 12.34.
        std::vector<std::vector<std::string>> out;
        // A failed query records a failure but still returns an empty table, so the caller's own
        // comparison runs and shows what was expected.
        if (exec(sql) != SQL_SUCCESS) {
            ADD_FAILURE() << sql << ": " << stmt_diag().message;
            return out;
        }
        SQLSMALLINT columns = 0;
        cli_->SQLNumResultCols(stmt_.get(), &columns);
        // Fetching stops at the first result other than SQL_SUCCESS: SQL_NO_DATA at the end, or
        // any error.
        while (cli_->SQLFetch(stmt_.get()) == SQL_SUCCESS) {
            std::vector<std::string> row;
            for (SQLUSMALLINT col = 1; col <= columns; ++col) {
                SQLWCHAR buffer[2048];
                SQLLEN ind = 0;
                // The buffer length is in bytes (2,048 units × 2), as SQLGetData expects for
                // SQL_C_WCHAR.
                cli_->SQLGetData(stmt_.get(), col, SQL_C_WCHAR, buffer, sizeof buffer, &ind);
                // The indicator, not the buffer, tells a NULL from an empty string; the CSV and
                // catalog checks rely on that difference.
                row.push_back(ind == SQL_NULL_DATA ? "<null>" : n(buffer));
            }
            out.push_back(row);
        }
        // Closes the cursor, so the shared statement is ready for the next exec even if the caller
        // does no more.
        cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        return out;
    }
    std::string scalar(const std::string& sql) {
        auto r = rows(sql);
        return r.empty() || r[0].empty() ? "<none>" : r[0][0];
    }

    std::string home_;
    // cli_ owns the loaded library; the three handle wrappers are declared after it, so even
    // without TearDown they would be destroyed first, statement before connection before
    // environment.
    std::unique_ptr<cli_library> cli_;
    cli_environment env_;
    cli_connection dbc_;
    cli_statement stmt_;
};

// ---------------------------------------------------------------------------------------------
// The binding

TEST(cli_binding, missing_library_or_function_throws_level_1_naming_it) {
    // A library that cannot be opened and one that opens but lacks SQLAllocHandle both throw a
    // level-1 tk_exception whose text names the missing library or function.
    try {
        cli_library lib("/nonexistent/libdb2o.so");
        FAIL() << "loaded a missing library";
    } catch (const tk_exception& e) {
        EXPECT_EQ(1, e.level());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("/nonexistent/libdb2o.so")) << e.what();
    }
    try {
        cli_library lib("libsqlite3.so.0");  // a real library without CLI functions
        FAIL() << "accepted a library without SQLAllocHandle";
    } catch (const tk_exception& e) {
        EXPECT_EQ(1, e.level());
        EXPECT_NE(std::string::npos, std::string(e.what()).find("SQLAllocHandle")) << e.what();
    }
}

TEST(cli_binding, unixodbc_driver_manager_loads_without_lob_locator_calls) {
    // unixODBC's driver manager exports the standard calls but not the DB2 locator calls, so
    // cli_library leaves those two pointers null instead of refusing to load; libdb2sim.so
    // provides both.
    cli_library lib("libodbc.so.2");
    EXPECT_NE(nullptr, lib.SQLConnectW);
    EXPECT_NE(nullptr, lib.SQLBindParameter);
    EXPECT_EQ(nullptr, lib.SQLGetLength) << "unixODBC offers no LOB locators";
    EXPECT_EQ(nullptr, lib.SQLGetSubString);
    cli_library sim(QVX_TEST_DB2SIM_LIB);
    EXPECT_NE(nullptr, sim.SQLGetLength);
    EXPECT_NE(nullptr, sim.SQLGetSubString);
}

TEST(cli_binding, default_path_follows_the_environment) {
    // QVX_DB2_CLI overrides the library path; once it is unset again the bare libdb2o.so is the
    // default, and later tests see no override.
    setenv("QVX_DB2_CLI", "/x/libcli.so", 1);
    EXPECT_EQ("/x/libcli.so", cli_library::default_path());
    unsetenv("QVX_DB2_CLI");
    EXPECT_EQ("libdb2o.so", cli_library::default_path());
}

TEST_F(db2sim_test, handle_wrappers_move_and_free_once) {
    // Moving leaves the source empty (false) and the target holding the handle, so the reset below
    // frees it exactly once.
    cli_statement moved = std::move(stmt_);
    EXPECT_FALSE(stmt_);
    ASSERT_TRUE(moved);
    // The raw value is kept only to show that the library refuses it after the free.
    SQLHANDLE raw = moved.get();
    moved.reset();
    // a freed handle is refused, not dereferenced
    std::u16string text = w("SELECT 1 FROM SYSIBM.SYSDUMMY1");
    EXPECT_EQ(SQL_INVALID_HANDLE, cli_->SQLExecDirectW(raw, text.data(), SQL_NTS));
    // a connection wrapper disconnects before it frees
    dbc_.reset();
    // An environment can be freed only with no connection left on it, so success here shows the
    // connection handle is gone as well.
    EXPECT_EQ(SQL_SUCCESS, cli_->SQLFreeHandle(SQL_HANDLE_ENV, env_.get())) << "connection still attached";
    // env_ is emptied by hand because its handle is already freed; TearDown's reset must not free
    // it a second time.
    env_ = cli_environment();
}

// ---------------------------------------------------------------------------------------------
// Connections and diagnostics

TEST_F(db2sim_test, connection_failures_report_db2_codes) {
    // LOCKED accepts only alice with password secret; STOPPED exists but is marked stopped, so it
    // has to refuse connections with its own code.
    db2sim::database::create("LOCKED", "alice", "secret");
    db2sim::database::create("STOPPED", "", "");
    db2sim::database::set_stopped("STOPPED", true);
    struct connect_case { const char* name; const char* alias; const char* user; const char* password; int sqlcode; const char* state; };
    // The alias ../etc is refused like an unknown one, so an alias cannot name a folder outside
    // DB2SIM_HOME.
    const connect_case cases[] = {
        {"unknown alias", "NOSUCH", "u", "p", -1013, "42705"},
        {"alias outside the home folder", "../etc", "u", "p", -1013, "42705"},
        {"wrong password", "LOCKED", "alice", "wrong", -30082, "08001"},
        {"wrong user", "LOCKED", "bob", "secret", -30082, "08001"},
        {"stopped database", "STOPPED", "u", "p", -1032, "57019"},
    };
    // A second connection on the same environment takes the failures, so the fixture's connected
    // dbc_ is left untouched.
    cli_connection other;
    ASSERT_EQ(SQL_SUCCESS, other.allocate(*cli_, env_.get()));
    for (const auto& c : cases) {
        std::u16string a = w(c.alias), u = w(c.user), p = w(c.password);
        EXPECT_EQ(SQL_ERROR, cli_->SQLConnectW(other.get(), a.data(), SQL_NTS, u.data(), SQL_NTS, p.data(), SQL_NTS)) << c.name;
        // Each failure is checked through the connection's own diagnostics: the SQLCODE as native
        // code and the SQLSTATE inside the message text.
        diag d = last(SQL_HANDLE_DBC, other.get());
        EXPECT_EQ(c.sqlcode, d.native) << c.name;
        EXPECT_NE(std::string::npos, d.message.find("SQLSTATE=" + std::string(c.state))) << c.name << ": " << d.message;
    }
    // The user given in upper case still connects to a database made for alice, while a wrong
    // password or a different user fails above.
    std::u16string a = w("LOCKED"), u = w("ALICE"), p = w("secret");
    EXPECT_EQ(SQL_SUCCESS, cli_->SQLConnectW(other.get(), a.data(), SQL_NTS, u.data(), SQL_NTS, p.data(), SQL_NTS));
}

TEST_F(db2sim_test, diagnostic_layout_is_db2s) {
    // The message follows DB2's layout: the bracketed prefixes, SQL0204N with two spaces after it,
    // the unknown name qualified by the current schema, which is the connected user TESTER, and
    // SQLSTATE at the end.
    EXPECT_EQ(SQL_ERROR, exec("SELECT * FROM NOSUCH"));
    diag d = stmt_diag();
    EXPECT_EQ("[db2sim][CLI Driver] SQL0204N  \"TESTER.NOSUCH\" is an undefined name.  SQLSTATE=42704", d.message);
    EXPECT_EQ(-204, d.native);
    EXPECT_EQ("42S02", d.state);  // what DB2 CLI hands an ODBC 3 application
    SQLWCHAR state[6], message[1025];
    SQLINTEGER native;
    SQLSMALLINT length;
    // One failing statement leaves exactly one record, so record 2 answers SQL_NO_DATA.
    EXPECT_EQ(SQL_NO_DATA, cli_->SQLGetDiagRecW(SQL_HANDLE_STMT, stmt_.get(), 2, state, &native, message, 1025, &length));
}

TEST_F(db2sim_test, fault_injection_fails_the_nth_call) {
    // The value names a function, the call number to fail and the SQLCODE to report: the second
    // SQLExecDirectW fails with -911.
    setenv("DB2SIM_FAIL", "SQLExecDirectW:2:-911", 1);
    cli_environment env;
    ASSERT_EQ(SQL_SUCCESS, env.allocate(*cli_, SQL_NULL_HANDLE));  // counting starts here
    // First SQLExecDirectW counted from the new environment, so it succeeds; the INSERT after it
    // is the second and fails, and later calls run normally, so only the row with 2 is stored.
    ok("CREATE TABLE f (a INT)");
    EXPECT_EQ(SQL_ERROR, exec("INSERT INTO f VALUES (1)"));
    EXPECT_EQ(-911, stmt_diag().native);
    EXPECT_NE(std::string::npos, stmt_diag().message.find("SQL0911N")) << stmt_diag().message;
    ok("INSERT INTO f VALUES (2)");
    EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM f"));
    // Unset here as well as in SetUp, so the rest of this test process does not fail calls.
    unsetenv("DB2SIM_FAIL");
}

// ---------------------------------------------------------------------------------------------
// Statements

TEST_F(db2sim_test, invalid_statements_are_refused_with_db2_codes) {
    // One column per kind of check below: a SMALLINT, short character and graphic columns, a DATE
    // and a TIME, a NOT NULL column with default 0 and an ALWAYS identity.
    ok("CREATE TABLE base (id INTEGER NOT NULL PRIMARY KEY, s SMALLINT, v VARCHAR(3), g VARGRAPHIC(2), "
       "d DATE, t TIME, n INT NOT NULL WITH DEFAULT 0, k INT GENERATED ALWAYS AS IDENTITY)");
    // The row takes every default: n is 0, which is why adding CHECK (n > 0) later fails on
    // existing data, and id 1 makes the later INSERT of id 1 a duplicate.
    ok("INSERT INTO base (id) VALUES (1)");
    // This named check lets later cases test a duplicate constraint name and rows that break it
    // (100 and 250 are neither below 100 nor in the list).
    ok("ALTER TABLE base ADD CONSTRAINT s_small CHECK (s < 100 OR s IN (200, 300))");
    struct bad_case { const char* sql; int sqlcode; const char* state; };
    const bad_case cases[] = {
        {"CREATE TABLE x (a VARCHAR(32673))", -604, "42611"},
        {"CREATE TABLE x (a CHAR(256))", -604, "42611"},
        {"CREATE TABLE x (a GRAPHIC(128))", -604, "42611"},
        {"CREATE TABLE x (a VARGRAPHIC(16337))", -604, "42611"},
        {"CREATE TABLE x (a DECIMAL(32,2))", -604, "42611"},
        {"CREATE TABLE x (a CLOB(1025M))", -355, "42993"},
        {"CREATE TABLE x (a INT GENERATED AS IDENTITY)", -104, "42601"},
        {"CREATE TABLE x (a VARCHAR(5) GENERATED ALWAYS AS IDENTITY)", -846, "42815"},
        {"CREATE TABLE x (a INT GENERATED ALWAYS AS IDENTITY, b INT GENERATED BY DEFAULT AS IDENTITY)", -372, "428C1"},
        {"CREATE TABLE x (a INT, PRIMARY KEY (a))", -542, "42831"},
        {"CREATE TABLE x (a INT DEFAULT 'abc')", -574, "42894"},
        {"CREATE TABLE base (a INT)", -601, "42710"},
        {"CREATE TABLE x (\"A123456789A123456789A123456789A123456789A123456789A123456789A123456789A123456789A123456789A123456789A123456789A123456789A123456789\" INT)", -107, "42622"},
        {"ALTER TABLE base ADD PRIMARY KEY (s)", -542, "42831"},
        {"ALTER TABLE base ALTER COLUMN k SET GENERATED AS IDENTITY (START WITH 5)", -104, "42601"},
        {"UPDATE base SET k = 1", -798, "428C9"},
        {"INSERT INTO nosuch VALUES (1)", -204, "42704"},
        {"INSERT INTO base (id, v) VALUES (2, 'abcd')", -433, "22001"},
        {"INSERT INTO base (id, g) VALUES (2, 'abc')", -433, "22001"},
        {"INSERT INTO base (id, s) VALUES (2, 32768)", -413, "22003"},
        {"INSERT INTO base (id, v) VALUES (NULL, 'a')", -407, "23502"},
        {"INSERT INTO base (id, d) VALUES (2, '2021-02-30')", -181, "22008"},
        {"INSERT INTO base (id, d) VALUES (2, 'yesterday')", -180, "22007"},
        {"INSERT INTO base (id, t) VALUES (2, '24:00:01')", -181, "22008"},
        {"INSERT INTO base (id, k) VALUES (2, 7)", -798, "428C9"},
        {"INSERT INTO base (id) VALUES (1)", -803, "23505"},
        {"INSERT INTO base (id, s) VALUES (2)", -117, "42802"},
        {"SELECT nope FROM base", -206, "42703"},
        {"SELECT id, COUNT(*) FROM base", -122, "42803"},
        {"SELECT SUBSTR(v, 1) FROM base", -440, "42884"},
        // Check constraints, triggers, comments.
        {"ALTER TABLE base ADD CONSTRAINT s_small CHECK (s < 5)", -601, "42710"},
        {"ALTER TABLE base ADD CHECK (d < CURRENT DATE)", -548, "42621"},
        {"ALTER TABLE base ADD CHECK (nope > 0)", -206, "42703"},
        {"ALTER TABLE base ADD CHECK (s + 1)", -104, "42601"},
        {"ALTER TABLE base ADD CHECK (CHARACTER_LENGTH(v) > 0)", -440, "42884"},
        {"ALTER TABLE base ADD CONSTRAINT n_positive CHECK (n > 0)", -544, "23512"},
        {"INSERT INTO base (id, s) VALUES (2, 100)", -545, "23513"},
        {"UPDATE base SET s = 250", -545, "23513"},
        {"UPDATE base SET id = NULL", -407, "23502"},
        {"CREATE TRIGGER tr NO CASCADE BEFORE UPDATE ON nosuch REFERENCING NEW AS N FOR EACH ROW SET N.s = 1", -204, "42704"},
        {"CREATE TRIGGER tr NO CASCADE BEFORE UPDATE ON base REFERENCING NEW AS N FOR EACH ROW SET N.nope = 1", -205, "42703"},
        {"CREATE TRIGGER tr NO CASCADE BEFORE UPDATE ON base REFERENCING NEW AS N FOR EACH ROW SET N.s = 'x'", -408, "42821"},
        {"CREATE TRIGGER tr AFTER INSERT ON base FOR EACH ROW SET s = 1", -104, "42601"},
        {"CREATE TRIGGER tr NO CASCADE BEFORE UPDATE ON base REFERENCING NEW AS N FOR EACH ROW WHEN (s > 1) SET N.s = 1", -206, "42703"},
        {"CREATE TRIGGER tr NO CASCADE BEFORE UPDATE ON base REFERENCING NEW AS N FOR EACH ROW WHEN (O.s > 1) SET N.s = 1", -206, "42703"},
        {"COMMENT ON TABLE nosuch IS 'x'", -204, "42704"},
        {"COMMENT ON COLUMN base.nope IS 'x'", -205, "42703"},
    };
    // A table comment of 255 characters is too long and gets -107, the same code as the over-long
    // column name among the cases.
    const std::string long_comment = "COMMENT ON TABLE base IS '" + std::string(255, 'x') + "'";
    EXPECT_EQ(SQL_ERROR, exec(long_comment.c_str()));
    EXPECT_EQ(-107, stmt_diag().native);
    // Every case must fail with its exact SQLCODE and carry its SQLSTATE in the message; cases run
    // in order on one table, so each relies on the refusals before it having changed nothing.
    for (const auto& c : cases) {
        EXPECT_EQ(SQL_ERROR, exec(c.sql)) << c.sql;
        diag d = stmt_diag();
        EXPECT_EQ(c.sqlcode, d.native) << c.sql << ": " << d.message;
        EXPECT_NE(std::string::npos, d.message.find("SQLSTATE=" + std::string(c.state))) << c.sql << ": " << d.message;
    }
    EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM base")) << "a refused statement changed the table";
}

TEST_F(db2sim_test, values_are_stored_as_db2_stores_them) {
    // Each column shows one storage rule: CHAR pads with blanks, VARCHAR keeps trailing blanks
    // that fit, DECIMAL cuts extra fraction digits, TIMESTAMP keeps six fraction digits and
    // TIMESTAMP(0) none, and the identity starts at 10.
    ok("CREATE TABLE v (c CHAR(4), vc VARCHAR(10), dec DECIMAL(7,2), r REAL, ts TIMESTAMP, ts0 TIMESTAMP(0), "
       "d DATE, tm TIME, b CHAR(3) FOR BIT DATA, id INT NOT NULL GENERATED BY DEFAULT AS IDENTITY (START WITH 10))");
    // The texts use several accepted input forms: a space between date and time, the dotted DB2
    // form, a month/day/year date and a dotted time; all read back in one form.
    ok("INSERT INTO v (c, vc, dec, r, ts, ts0, d, tm, b) VALUES ('ab', 'x  ', 12.349, 1.5, "
       "'2021-03-04 05:06:07.1234567', '2021-03-04-05.06.07.9', '03/04/2021', '05.06.07', X'01')");
    // An explicit id is allowed because the identity is BY DEFAULT; the 13-character text fits
    // VARCHAR(10) only because the three characters cut are blanks.
    ok("INSERT INTO v (vc, id) VALUES ('0123456789   ', 3)");  // only blanks are cut
    // ORDER BY id DESC puts the generated 10 first and the explicit 3 second.
    auto r = rows("SELECT c, LENGTH(c), vc, dec, r, ts, ts0, d, tm, HEX(b), id FROM v ORDER BY id DESC");
    ASSERT_EQ(2u, r.size());
    // Traced: 'ab' becomes 'ab  ' of length 4, 12.349 becomes 12.34 (cut, not rounded), seven
    // fraction digits become six, the .9 of TIMESTAMP(0) is dropped, and X'01' in CHAR(3) FOR BIT
    // DATA is padded with blanks to 01 20 20.
    EXPECT_EQ((std::vector<std::string>{"ab  ", "4", "x  ", "12.34", "1.5", "2021-03-04-05.06.07.123456",
                                        "2021-03-04-05.06.07", "2021-03-04", "05:06:07", "012020", "10"}), r[0]);
    EXPECT_EQ("0123456789", r[1][2]);
    EXPECT_EQ("3", r[1][10]);
    // The date literal matches the stored date, vc = 'x' matches the stored 'x  ' because trailing
    // blanks do not count in the comparison, and 12.34 > 12.
    EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM v WHERE d = '2021-03-04' AND vc = 'x' AND dec > 12"));
    // Row two has a NULL c and row one has r = 1.5, so each row counts once.
    EXPECT_EQ("2", scalar("SELECT COUNT(*) FROM v WHERE c IS NULL OR r = 1.5"));
    EXPECT_EQ("<none>", scalar("SELECT id FROM v WHERE id > 100"));
    // ORDER BY 1 sorts on the first select column, so the smaller id, 3, comes first.
    EXPECT_EQ("3", scalar("SELECT id FROM v ORDER BY 1 FETCH FIRST 1 ROW ONLY"));
}

TEST_F(db2sim_test, number_texts_reach_exact_columns_without_a_double) {
    // Exact columns of five kinds; each case stores one row under its own id and reads that one
    // cell back.
    ok("CREATE TABLE num (id INT NOT NULL, df DECFLOAT(34), df16 DECFLOAT(16), dec DECIMAL(31,5), "
       "small DECIMAL(7,2), big BIGINT)");
    // Every text comes as SQL_C_WCHAR, as the engine sends DECIMAL and DECFLOAT values.
    struct number_case { const char* name; const char* column; const char* text; const char* stored; int sqlcode; };
    // Rounding is half to even at the last digit kept. In the even-tie row the 34th digit is 4 and
    // the rest is 5000000, so it stays 4; in the odd-tie row it is 3 with the same tail, so it
    // becomes 4. DECFLOAT(16) keeps 1234567890123456 for the same reason: 6 is even and the tail
    // is exactly .5.
    const number_case cases[] = {
        {"41 digits into DECFLOAT(34), no tie", "DF", "75643189630.912842844732699740576069694204",
         "75643189630.91284284473269974057607", 0},
        {"41 digits, tie after an even digit stays", "DF", "12345678901.234567890123456789012345000000",
         "12345678901.23456789012345678901234", 0},
        {"41 digits, tie after an odd digit goes up", "DF", "12345678901.234567890123456789012335000000",
         "12345678901.23456789012345678901234", 0},
        {"34 digits stay exact", "DF", "1234567890.123456789012345678901234", "1234567890.123456789012345678901234", 0},
        {"40-digit integer keeps 34 digits", "DF", "1234567890123456789012345678901234567890",
         "1.234567890123456789012345678901235E+39", 0},
        {"rounding carries into a new digit", "DF", "9999999999999999999999999999999999999999",
         "1.000000000000000000000000000000000E+40", 0},
        {"exponent text into DECFLOAT", "DF", "-2.5E-8", "-2.5E-8", 0},
        {"largest DECFLOAT(34) exponent", "DF", "1E+6144", "1.000000000000000000000000000000000E+6144", 0},
        {"beyond DECFLOAT(34)'s range", "DF", "1E+6145", nullptr, -413},
        {"DECFLOAT(16) rounds at 16 digits", "DF16", "1234567890123456.5", "1234567890123456", 0},
        {"beyond DECFLOAT(16)'s range", "DF16", "1E+385", nullptr, -413},
        {"exponent text into DECIMAL", "DEC", "1.23456789E3", "1234.56789", 0},
        {"negative exponent text into DECIMAL is cut", "DEC", "-9.87654321E-2", "-0.09876", 0},
        {"45 digits within DECIMAL's scale are cut", "DEC", "0.12345678901234567890123456789012345678901234",
         "0.12345", 0},
        {"45-digit integer part overflows DECIMAL", "DEC", "123456789012345678901234567890123456789012345", nullptr, -413},
        {"DECIMAL keeps what a double rounds", "DEC", "9007199254740993.99999", "9007199254740993.99999", 0},
        {"whole part beyond p-s overflows", "SMALL", "100000", nullptr, -413},
        {"fraction beyond the scale is cut", "SMALL", "99999.999", "99999.99", 0},
        {"BIGINT keeps what a double rounds", "BIG", "9007199254740993", "9007199254740993", 0},
        {"BIGINT cuts the fraction", "BIG", "9223372036854775807.99999", "9223372036854775807", 0},
        {"BIGINT overflow from a long text", "BIG", "9223372036854775808.0000000000000000000001", nullptr, -413},
    };
    // Ids count cases 1, 2, … including refused ones, so each stored value is read back by its
    // case's number.
    int id = 0;
    for (const auto& c : cases) {
        ++id;
        std::u16string sql = w(std::string("INSERT INTO num (id, ") + c.column + ") VALUES (?, ?)");
        std::u16string text = w(c.text);
        SQLINTEGER row_id = id;
        SQLLEN id_ind = 4, text_ind = SQL_NTS;
        // Closing and resetting clear the previous case's cursor and bound parameters before the
        // next prepare.
        cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        cli_->SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLPrepareW(stmt_.get(), sql.data(), SQL_NTS)) << c.name;
        cli_->SQLBindParameter(stmt_.get(), 1, SQL_PARAM_INPUT, SQL_C_LONG, SQL_INTEGER, 0, 0, &row_id, 4, &id_ind);
        // The number goes as UTF-16 text with a declared size of 64, so it reaches the column as
        // digits and never passes through a double; the buffer length counts bytes with the
        // terminator.
        cli_->SQLBindParameter(stmt_.get(), 2, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 64, 0, text.data(),
                               static_cast<SQLLEN>((text.size() + 1) * 2), &text_ind);
        SQLRETURN rc = cli_->SQLExecute(stmt_.get());
        // A refused case must fail with its SQLCODE; its id stays unused.
        if (c.sqlcode != 0) {
            EXPECT_EQ(SQL_ERROR, rc) << c.name;
            EXPECT_EQ(c.sqlcode, stmt_diag().native) << c.name << ": " << stmt_diag().message;
            continue;
        }
        ASSERT_EQ(SQL_SUCCESS, rc) << c.name << ": " << stmt_diag().message;
        // Worked cut: -9.87654321E-2 is -0.0987654321, and DECIMAL(31,5) keeps five fraction
        // digits without rounding, -0.09876; DECIMAL(7,2) allows 7 - 2 = 5 whole digits, so 100000
        // overflows while 99999.999 becomes 99999.99.
        EXPECT_EQ(c.stored, scalar(std::string("SELECT ") + c.column + " FROM num WHERE id = " + std::to_string(id)))
            << c.name;
    }

    // Comparisons of exact numbers are exact, whatever the digit counts and exponents.
    struct compare_case { const char* where; const char* count; };
    // 9007199254740993 is 2^53 + 1, which a double cannot hold, so equality with ...992 would
    // match if either side went through a double. Three DECFLOAT rows (about 1.2E+39, 1E+40 and
    // 1E+6144) exceed the BIGINT maximum, which gives the count of 3.
    const compare_case comparisons[] = {
        {"big = '9007199254740993'", "1"},
        {"big = 9007199254740992", "0"},
        {"dec = '9007199254740993.999990000000000000000000000001'", "0"},
        {"dec > '9007199254740993.999989999999999999999999999999'", "1"},
        {"df = 1234567890.123456789012345678901234", "1"},
        {"df > 1234567890 AND df < '1234567890.1234567890123456789012340000001'", "1"},
        {"df > 9223372036854775807", "3"},
    };
    for (const auto& c : comparisons)
        EXPECT_EQ(c.count, scalar(std::string("SELECT COUNT(*) FROM num WHERE ") + c.where)) << c.where;

    // An exact column fetched into a 64-bit integer keeps its whole part.
    ok("SELECT dec FROM num WHERE dec > 9007199254740993");
    SQLBIGINT whole = 0;
    SQLLEN ind = 0;
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLFetch(stmt_.get()));
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLGetData(stmt_.get(), 1, SQL_C_SBIGINT, &whole, sizeof whole, &ind));
    // Fetched as SQL_C_SBIGINT the fraction is dropped, leaving the whole part exactly, not a
    // neighbour a double would give.
    EXPECT_EQ(9007199254740993, whole);
}

TEST_F(db2sim_test, keys_indexes_and_identity_switching) {
    ok("CREATE TABLE k (id INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY, a INT NOT NULL, b VARCHAR(5))");
    // The primary key on a gets a system-named index, which the catalog query below finds under
    // UNIQUERULE P.
    ok("ALTER TABLE k ADD CONSTRAINT pk_k PRIMARY KEY (a)");
    ok("CREATE UNIQUE INDEX ix_b ON k (b)");
    // An index name already in use is refused even on a different column.
    EXPECT_EQ(SQL_ERROR, exec("CREATE INDEX ix_b ON k (a)"));
    EXPECT_EQ(-601, stmt_diag().native);
    // The first NULL in b is accepted; a second one is a duplicate, since this unique index has no
    // EXCLUDE NULL KEYS and treats NULLs as equal.
    ok("INSERT INTO k (a, b) VALUES (1, NULL)");
    EXPECT_EQ(SQL_ERROR, exec("INSERT INTO k (a, b) VALUES (2, NULL)")) << "a unique index allows one NULL in DB2";
    EXPECT_EQ(-803, stmt_diag().native);
    // the engine's copy sequence: drop the identity, copy explicit values, restart after the largest
    ok("ALTER TABLE k ALTER COLUMN id DROP IDENTITY");
    ok("INSERT INTO k (id, a, b) VALUES (41, 3, 'x')");
    // START WITH 42 is one past the largest explicit id, so the next generated value cannot
    // collide with a copied row.
    ok("ALTER TABLE k ALTER COLUMN id SET GENERATED BY DEFAULT AS IDENTITY (START WITH 42)");
    ok("INSERT INTO k (a, b) VALUES (4, 'y')");
    EXPECT_EQ("42", scalar("SELECT id FROM k WHERE a = 4"));
    // MAX(id) is now the generated 42, so the expression gives 43.
    EXPECT_EQ("43", scalar("SELECT MAX(id) + 1 FROM k"));
    // Sorting on UNIQUERULE puts P before U: the primary key's index, whose generated name is not
    // compared, then IX_B.
    auto ix = rows("SELECT INDNAME, COLNAMES, UNIQUERULE FROM SYSCAT.INDEXES ORDER BY UNIQUERULE");
    ASSERT_EQ(2u, ix.size());
    // COLNAMES lists the key columns, each prefixed by + for ascending order.
    EXPECT_EQ("+A", ix[0][1]);
    EXPECT_EQ("P", ix[0][2]);
    EXPECT_EQ((std::vector<std::string>{"IX_B", "+B", "U"}), ix[1]);
    auto col = rows("SELECT IDENTITY, GENERATED, NULLS FROM SYSCAT.COLUMNS WHERE COLNAME = 'ID'");
    // After SET GENERATED BY DEFAULT the column is still an identity (Y), GENERATED reads D, and
    // it stays NOT NULL (N).
    EXPECT_EQ((std::vector<std::string>{"Y", "D", "N"}), col.at(0));
}

// Foreign keys as DB2 has them: what a key may refer to, the rows it is checked against when it is
// added, and the inserts and deletes it governs afterwards. Statements run in order; 0 is success.
TEST_F(db2sim_test, foreign_keys_are_checked_when_added_and_enforce_inserts_and_deletes) {
    ok("CREATE TABLE p (id INT NOT NULL, PRIMARY KEY (id))");
    ok("CREATE TABLE q (a INT NOT NULL, b VARCHAR(5) NOT NULL, u INT)");
    // q offers a unique constraint on (a, b) but only a unique index on u; the second case shows
    // that only a constraint can be referred to.
    ok("ALTER TABLE q ADD CONSTRAINT uq_ab UNIQUE (a, b)");
    ok("CREATE UNIQUE INDEX ix_u ON q (u)");
    ok("CREATE TABLE np (id INT NOT NULL)");
    ok("INSERT INTO p VALUES (1), (2)");
    ok("INSERT INTO q VALUES (10, 'x', 1), (20, 'y', 2), (30, 'z', 3)");
    ok("CREATE TABLE c (id INT NOT NULL, pid INT, a INT, b VARCHAR(5), b9 VARCHAR(9), up INT, nn INT NOT NULL,"
       " PRIMARY KEY (id))");
    // Row 2's pid 9 has no parent in p, so adding f1 fails on existing data until that row is
    // deleted further down.
    ok("INSERT INTO c VALUES (1, 1, 10, 'x', 'x', 1, 1), (2, 9, NULL, NULL, NULL, NULL, 1)");
    struct statement_case {
        const char* statement;
        int sqlcode;
    };
    const statement_case cases[] = {
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (pid) REFERENCES p (id)", -667},  // row 2 has no parent
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (up) REFERENCES q (u)", -573},    // a unique index only
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (b9, a) REFERENCES q (b, a)", -538},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (a) REFERENCES q (a, b)", -538},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (a, b) REFERENCES p (id)", -538},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (nn) REFERENCES p ON DELETE SET NULL", -629},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (nn) REFERENCES np", -539},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (nn) REFERENCES p ON UPDATE CASCADE", -104},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (up) REFERENCES c ON DELETE SET NULL", -633},  // self: CASCADE or NO ACTION
        {"DELETE FROM c WHERE id = 2", 0},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (pid) REFERENCES p (id) ON DELETE CASCADE", 0},
        {"ALTER TABLE c ADD CONSTRAINT f1 FOREIGN KEY (nn) REFERENCES p", -601},
        {"ALTER TABLE c ADD CONSTRAINT f5 FOREIGN KEY (nn) REFERENCES p", -633},  // a second path, another rule
        {"ALTER TABLE p ADD CONSTRAINT g1 FOREIGN KEY (id) REFERENCES c ON DELETE CASCADE", -634},  // a cycle
        {"ALTER TABLE c ADD CONSTRAINT f2 FOREIGN KEY (b, a) REFERENCES q (b, a) ON DELETE SET NULL", 0},
        {"ALTER TABLE c ADD CONSTRAINT f3 FOREIGN KEY (up) REFERENCES c (id)", 0},
        {"INSERT INTO c VALUES (3, 4, NULL, NULL, NULL, NULL, 1)", -530},
        {"INSERT INTO c VALUES (3, 2, 20, 'x', NULL, NULL, 1)", -530},           // (x, 20) is no key of q
        {"INSERT INTO c VALUES (3, 2, 20, 'y', NULL, 3, 1)", 0},                 // its own parent
        {"INSERT INTO c VALUES (4, NULL, 30, NULL, NULL, 1, 1)", 0},             // a NULL part: not checked
        {"DELETE FROM c WHERE id = 1", -532},                                    // row 4 refers to it
        {"DELETE FROM c WHERE id = 4", 0},
        {"DELETE FROM p WHERE id = 2", 0},  // row 3 goes (CASCADE) though it is its own parent
        {"DELETE FROM p WHERE id = 1", 0},  // row 1 goes too
        {"INSERT INTO c VALUES (5, NULL, 30, 'z', NULL, NULL, 1)", 0},
        {"ALTER TABLE c ADD CONSTRAINT kept CHECK (a IS NOT NULL OR nn = 2)", 0},
        {"DELETE FROM q WHERE u = 3", -543},  // SET NULL would break the check
        {"UPDATE c SET nn = 2 WHERE id = 5", 0},
        {"DELETE FROM q WHERE u = 3", 0},   // row 5 keeps no part of f2 (SET NULL)
        {"INSERT INTO p VALUES (4)", 0},
        {"CREATE TABLE d (pid INT)", 0},
        {"ALTER TABLE d ADD CONSTRAINT f4 FOREIGN KEY (pid) REFERENCES p ON DELETE RESTRICT", 0},
        {"INSERT INTO d VALUES (4)", 0},
        {"DELETE FROM p WHERE id = 4", -532},
        // One name space for the constraints of a table: keys, foreign keys and checks.
        {"ALTER TABLE c ADD CONSTRAINT f1 CHECK (nn > 0)", -601},
        {"ALTER TABLE c ADD CONSTRAINT k1 CHECK (nn > 0)", 0},
        {"ALTER TABLE c ADD CONSTRAINT k1 FOREIGN KEY (nn) REFERENCES p", -601},
        {"ALTER TABLE q ADD CONSTRAINT uq_ab FOREIGN KEY (u) REFERENCES p", -601},
        // UPDATE: a child's new key needs a parent once the statement is done; a parent key with
        // dependents stays (NO ACTION: at the end of the statement, RESTRICT: at once).
        {"UPDATE c SET pid = 9", -530},
        {"UPDATE c SET pid = 4", 0},
        {"UPDATE p SET id = 5", -531},                 // c and d depend on it
        {"UPDATE c SET a = 20, b = 'x'", -530},
        {"UPDATE c SET a = 20, b = 'y'", 0},
        {"UPDATE q SET b = 'w' WHERE u = 2", -531},    // the unique key c refers to
        {"UPDATE q SET u = 7 WHERE u = 2", 0},         // no key refers to u
        {"UPDATE q SET a = 10, b = 'x' WHERE u = 7", -803},
        {"UPDATE q SET u = 1 WHERE u = 7", -803},
        {"UPDATE c SET up = 6", -530},
        {"UPDATE c SET up = 5", 0},                    // its own parent
        {"UPDATE c SET id = 6", -531},                 // it would lose that parent
        {"UPDATE c SET id = 6, up = 6", 0},            // and finds it again by the statement's end
        {"UPDATE c SET nn = 0", -545},
        {"CREATE TABLE r (id INT NOT NULL PRIMARY KEY, v VARCHAR(2))", 0},
        {"INSERT INTO r VALUES (1, 'a'), (2, 'b')", 0},
        {"CREATE TABLE rc (rid INT)", 0},
        {"ALTER TABLE rc ADD CONSTRAINT f6 FOREIGN KEY (rid) REFERENCES r ON UPDATE RESTRICT", 0},
        {"INSERT INTO rc VALUES (1)", 0},
        {"UPDATE r SET id = 3 WHERE id = 1", -531},
        {"UPDATE r SET id = 3 WHERE id = 2", 0},
        {"UPDATE r SET v = 'abc'", -433},
        {"UPDATE r SET v = 'ab'", 0},                  // not a key column: dependents do not matter
    };
    // Cases run in order, each on the state the earlier ones left; success needs only SQL_SUCCESS,
    // a refusal also its exact SQLCODE.
    for (const statement_case& c : cases) {
        const SQLRETURN done = exec(c.statement);
        EXPECT_EQ(c.sqlcode == 0 ? SQL_SUCCESS : SQL_ERROR, done) << c.statement << ": " << stmt_diag().message;
        if (c.sqlcode != 0) {
            EXPECT_EQ(c.sqlcode, stmt_diag().native) << c.statement;
        }
    }
    using table = std::vector<std::vector<std::string>>;
    // Only one row of c survives: rows 1 and 3 went with their parents in p, 4 was deleted, and 5
    // was moved to id 6, pointing to p 4, to q's (20, 'y') and to itself.
    EXPECT_EQ((table{{"6", "4", "20", "y", "6"}}), rows("SELECT id, pid, a, b, up FROM c"));
    // Row 1 of r kept id 1 because rc refers to it ON UPDATE RESTRICT; row 2 became 3, and both
    // took 'ab' after 'abc' was refused for length.
    EXPECT_EQ((table{{"1", "ab"}, {"3", "ab"}}), rows("SELECT id, v FROM r ORDER BY id"));
    // TYPE is F for the foreign keys and K for the checks; the primary key (P) is counted apart,
    // and UQ_AB on q is a unique constraint (U).
    EXPECT_EQ((table{{"F1", "F"}, {"F2", "F"}, {"F3", "F"}, {"K1", "K"}, {"KEPT", "K"}}),
              rows("SELECT CONSTNAME, TYPE FROM SYSCAT.TABCONST WHERE TABNAME = 'C' AND TYPE <> 'P' ORDER BY CONSTNAME"));
    EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM SYSCAT.TABCONST WHERE TABNAME = 'C' AND TYPE = 'P'"));
    EXPECT_EQ("U", scalar("SELECT TYPE FROM SYSCAT.TABCONST WHERE CONSTNAME = 'UQ_AB'"));
    // Rule letters as these rows show them: CASCADE C, SET NULL N, RESTRICT R, NO ACTION A;
    // COLCOUNT counts the key's columns.
    EXPECT_EQ((table{{"F1", "C", "P", "1", "C", "A"},
                     {"F2", "C", "Q", "2", "N", "A"},
                     {"F3", "C", "C", "1", "A", "A"},
                     {"F4", "D", "P", "1", "R", "A"},
                     {"F6", "RC", "R", "1", "A", "R"}}),
              rows("SELECT CONSTNAME, TABNAME, REFTABNAME, COLCOUNT, DELETERULE, UPDATERULE FROM SYSCAT.REFERENCES "
                   "ORDER BY CONSTNAME"));
    // F2 names the unique constraint it refers to, since q has no primary key.
    EXPECT_EQ("UQ_AB", scalar("SELECT REFKEYNAME FROM SYSCAT.REFERENCES WHERE CONSTNAME = 'F2'"));
    // Key columns come back in the order the foreign key listed them, b then a, not in table
    // order.
    EXPECT_EQ((table{{"B"}, {"A"}}), rows("SELECT COLNAME FROM SYSCAT.KEYCOLUSE WHERE CONSTNAME = 'F2' ORDER BY COLSEQ"));
    // Dropping the parent drops the keys that refer to it.
    ok("DROP TABLE p");
    // F1 (c to p) and F4 (d to p) are gone; F2, F3 and F6 refer to other tables.
    EXPECT_EQ((table{{"F2"}, {"F3"}, {"F6"}}), rows("SELECT CONSTNAME FROM SYSCAT.REFERENCES ORDER BY CONSTNAME"));
    // With F4 gone, d accepts a pid that no row of p has.
    ok("INSERT INTO d VALUES (99)");
}

// A unique index leaves out a key whose parts are all NULL only with EXCLUDE NULL KEYS; every other
// key, a partly NULL one too, stays unique with NULLs equal. Each case runs twice: rows inserted
// under the index, and the index created over the rows.
TEST_F(db2sim_test, unique_indexes_exclude_null_keys_only_when_asked) {
    struct null_key_case {
        const char* name;
        const char* clause;
        std::vector<const char*> rows;  // (a, b); only the last may be refused
        int sqlcode;                    // of the last row under the index
    };
    const null_key_case cases[] = {
        {"all-NULL keys left out repeat", " EXCLUDE NULL KEYS", {"(NULL, NULL)", "(NULL, NULL)", "(NULL, NULL)"}, 0},
        {"a partly NULL key left in stays unique", " EXCLUDE NULL KEYS", {"(NULL, NULL)", "(1, NULL)", "(1, NULL)"}, -803},
        {"a whole key stays unique", " EXCLUDE NULL KEYS", {"(1, 2)", "(1, 2)"}, -803},
        {"all-NULL keys kept are equal", "", {"(NULL, NULL)", "(NULL, NULL)"}, -803},
        {"a partly NULL key kept is equal", "", {"(NULL, 2)", "(NULL, 2)"}, -803},
    };
    // Tables are numbered per case: N<k> gets its index before its rows, O<k> after them.
    int table = 0;
    for (const null_key_case& c : cases) {
        const std::string under = "N" + std::to_string(++table);
        ok("CREATE TABLE " + under + " (a INT, b INT)");
        ok("CREATE UNIQUE INDEX ix_" + under + " ON " + under + " (a, b)" + c.clause);
        // Every row but the last must go in; only the last one tells the cases apart.
        for (size_t row = 0; row + 1 < c.rows.size(); ++row) ok("INSERT INTO " + under + " VALUES " + c.rows[row]);
        const SQLRETURN last = exec("INSERT INTO " + under + " VALUES " + c.rows.back());
        EXPECT_EQ(c.sqlcode == 0 ? SQL_SUCCESS : SQL_ERROR, last) << c.name;
        if (c.sqlcode != 0) {
            EXPECT_EQ(c.sqlcode, stmt_diag().native) << c.name;
        }
        // NULLKEYS reads N when the clause excluded null keys and Y otherwise; a non-empty clause
        // string marks the former.
        EXPECT_EQ(*c.clause != 0 ? "N" : "Y",
                  scalar("SELECT NULLKEYS FROM SYSCAT.INDEXES WHERE INDNAME = 'IX_" + under + "'"))
            << c.name;

        const std::string over = "O" + std::to_string(table);
        ok("CREATE TABLE " + over + " (a INT, b INT)");
        for (const char* row : c.rows) ok("INSERT INTO " + over + " VALUES " + row);
        // Building the index over rows that already repeat a key fails with -603, not with the
        // insert's -803.
        const SQLRETURN created = exec("CREATE UNIQUE INDEX ix_" + over + " ON " + over + " (a, b)" + c.clause);
        EXPECT_EQ(c.sqlcode == 0 ? SQL_SUCCESS : SQL_ERROR, created) << c.name << " (index over the rows)";
        if (c.sqlcode != 0) {
            EXPECT_EQ(-603, stmt_diag().native) << c.name << " (index over the rows)";
        }
    }
    // Only the full EXCLUDE NULL KEYS is accepted; the shorter form is a syntax error.
    EXPECT_EQ(SQL_ERROR, exec("CREATE UNIQUE INDEX ix_bad ON N1 (a) EXCLUDE NULLS"));
    EXPECT_EQ(-104, stmt_diag().native);
}

// A key longer than a quarter of the largest index page (32 KB) is refused whatever the index.
TEST_F(db2sim_test, index_keys_longer_than_any_page_takes_are_refused) {
    // The settings are page size then extended rows, as the call sites pass them; on 32 KB pages a
    // key may take 8,192 bytes.
    use_database("PAGE32K", {32768, true});
    // VARGRAPHIC(4095) takes 2 bytes per character, 8,190; n is NOT NULL while m is nullable and
    // so needs one byte more.
    ok("CREATE TABLE w (n VARGRAPHIC(4095) NOT NULL, m VARGRAPHIC(4095), i INT NOT NULL)");
    ok("CREATE INDEX ix_n ON w (n)");  // 8,190 bytes and 2 of length: 8,192
    EXPECT_EQ(SQL_ERROR, exec("CREATE UNIQUE INDEX ix_m ON w (m)")) << "one byte more for the NULL indicator";
    EXPECT_EQ(-614, stmt_diag().native);
    EXPECT_EQ("54008", stmt_diag().state);
    // A primary key over n and the 4-byte i exceeds the same limit; it must leave no index behind,
    // so only ix_n remains in the catalog.
    EXPECT_EQ(SQL_ERROR, exec("ALTER TABLE w ADD PRIMARY KEY (n, i)"));
    EXPECT_EQ(-614, stmt_diag().native);
    EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM SYSCAT.INDEXES WHERE TABNAME = 'W'"));
}

TEST_F(db2sim_test, identity_values_span_the_whole_column_type) {
    // Each case builds table i (id, v), inserts rows giving only v, and reads the generated ids;
    // a refused case stops at its last statement.
    struct identity_case {
        const char* name;
        std::vector<std::string> ddl;
        int refused;                         // SQLCODE of the last statement, 0 when it succeeds
        std::vector<std::string> generated;  // in insert order
        bool exhausted;                      // one more insert is SQL0359N
    };
    // Limits follow the column type: DECIMAL(20,0) takes 18446744073709551613, above the 64-bit
    // unsigned maximum, but not the 21-digit 10^20; RESTART 32768 is one past SMALLINT's maximum;
    // INCREMENT BY 2147483648 is refused even on a BIGINT column.
    const identity_case cases[] = {
        {"DECIMAL(20,0) started past 64 bits",
         {"CREATE TABLE i (id DECIMAL(20,0) NOT NULL, v INT)",
          "ALTER TABLE i ALTER COLUMN id SET GENERATED BY DEFAULT AS IDENTITY (START WITH 18446744073709551613)"},
         0, {"18446744073709551613", "18446744073709551614"}, false},
        {"START WITH beyond DECIMAL(20,0)",
         {"CREATE TABLE i (id DECIMAL(20,0) GENERATED ALWAYS AS IDENTITY (START WITH 100000000000000000000), v INT)"},
         -846, {}, false},
        {"SET GENERATED with a START WITH beyond DECIMAL(20,0)",
         {"CREATE TABLE i (id DECIMAL(20,0) NOT NULL, v INT)",
          "ALTER TABLE i ALTER COLUMN id SET GENERATED ALWAYS AS IDENTITY (START WITH -100000000000000000000)"},
         -846, {}, false},
        {"START WITH of 40 digits",
         {"CREATE TABLE i (id DECIMAL(31,0) GENERATED ALWAYS AS IDENTITY "
          "(START WITH 1000000000000000000000000000000000000000), v INT)"},
         -846, {}, false},
        {"RESTART WITH on DECIMAL(31,0) runs to its last value",
         {"CREATE TABLE i (id DECIMAL(31,0) GENERATED BY DEFAULT AS IDENTITY, v INT)",
          "ALTER TABLE i ALTER COLUMN id RESTART WITH 9999999999999999999999999999998"},
         0, {"9999999999999999999999999999998", "9999999999999999999999999999999"}, true},
        {"RESTART WITH beyond SMALLINT",
         {"CREATE TABLE i (id SMALLINT GENERATED ALWAYS AS IDENTITY, v INT)",
          "ALTER TABLE i ALTER COLUMN id RESTART WITH 32768"},
         -846, {}, false},
        {"BIGINT at its maximum, then exhausted",
         {"CREATE TABLE i (id BIGINT GENERATED ALWAYS AS IDENTITY (START WITH 9223372036854775806), v INT)"},
         0, {"9223372036854775806", "9223372036854775807"}, true},
        {"descending INTEGER to its minimum, then exhausted",
         {"CREATE TABLE i (id INT GENERATED ALWAYS AS IDENTITY (START WITH -2147483647, INCREMENT BY -1), v INT)"},
         0, {"-2147483647", "-2147483648"}, true},
        {"INCREMENT BY beyond SMALLINT",
         {"CREATE TABLE i (id SMALLINT GENERATED ALWAYS AS IDENTITY (INCREMENT BY 40000), v INT)"}, -846, {}, false},
        {"INCREMENT BY beyond a large integer",
         {"CREATE TABLE i (id BIGINT GENERATED ALWAYS AS IDENTITY (INCREMENT BY 2147483648), v INT)"}, -405, {}, false},
        {"START WITH with fraction digits",
         {"CREATE TABLE i (id DECIMAL(10,0) GENERATED ALWAYS AS IDENTITY (START WITH 1.5), v INT)"}, -336, {}, false},
    };
    for (const auto& c : cases) {
        // Drops the previous case's table; the result is not checked because the first case finds
        // none.
        exec("DROP TABLE i");
        // All statements but the last must succeed; the last is the one that succeeds or is
        // refused.
        for (std::size_t k = 0; k + 1 < c.ddl.size(); ++k) ok(c.ddl[k]);
        if (c.refused != 0) {
            EXPECT_EQ(SQL_ERROR, exec(c.ddl.back())) << c.name;
            EXPECT_EQ(c.refused, stmt_diag().native) << c.name << ": " << stmt_diag().message;
            continue;
        }
        ok(c.ddl.back());
        // v numbers the inserts 0, 1, … so ORDER BY v below lists the ids in the order they were
        // generated.
        for (std::size_t v = 0; v < c.generated.size(); ++v) ok("INSERT INTO i (v) VALUES (" + std::to_string(v) + ")");
        if (c.exhausted) {
            EXPECT_EQ(SQL_ERROR, exec("INSERT INTO i (v) VALUES (99)")) << c.name;
            diag d = stmt_diag();
            EXPECT_EQ(-359, d.native) << c.name << ": " << d.message;
            EXPECT_EQ("23522", d.state) << c.name;
        }
        std::vector<std::vector<std::string>> expected;
        for (const std::string& id : c.generated) expected.push_back({id});
        EXPECT_EQ(expected, rows("SELECT id FROM i ORDER BY v")) << c.name;
    }
}

// A sort larger than its memory goes out in sorted runs and is merged: the same rows in the same
// order (equal keys keep their order, NULLs last, descending keys, FETCH FIRST) as in memory.
TEST_F(db2sim_test, a_sort_beyond_its_memory_merges_runs_in_the_same_order) {
    ok("CREATE TABLE big (id INT NOT NULL, k VARGRAPHIC(10), d DECIMAL(9,2), b VARCHAR(8) FOR BIT DATA)");
    // 600 rows in six INSERTs of 100: k is NULL for every seventh id and otherwise one of two
    // prefixes of different byte lengths plus id % 11, d repeats every 13 ids and b takes two byte
    // strings, so every sort key has many ties.
    for (int first = 0; first < 600; first += 100) {
        std::string insert = "INSERT INTO big VALUES ";
        for (int id = first; id < first + 100; ++id)
            insert += (id == first ? "" : ", ") + std::string("(") + std::to_string(id) + ", " +
                      (id % 7 == 0 ? std::string("NULL") : "'" + std::string(id % 3 == 0 ? "É" : "a") +
                                                               std::to_string(id % 11) + "'") +
                      ", " + std::to_string(id % 13) + ".5, X'" + (id % 2 == 0 ? "00FF" : "41") + "')";
        ok(insert);
    }
    // Each query has equal keys that only the input order separates, so identical results show the
    // merge keeps that order; the last also stops after 250 rows.
    const char* const queries[] = {
        "SELECT id, k FROM big ORDER BY k, d",
        "SELECT id, d FROM big ORDER BY d DESC, HEX(k)",
        "SELECT id, HEX(b) FROM big ORDER BY HEX(b), id DESC FETCH FIRST 250 ROWS ONLY",
    };
    for (const char* query : queries) {
        // Without DB2SIM_SORT_MEMORY the sort stays in memory; the small value 2000 then forces
        // runs to be written and merged.
        unsetenv("DB2SIM_SORT_MEMORY");
        const auto in_memory = rows(query);
        setenv("DB2SIM_SORT_MEMORY", "2000", 1);
        // The two results must match row for row, including which of the equal keys comes first.
        EXPECT_EQ(in_memory, rows(query)) << query;
        // Guards against both runs failing alike and comparing two empty tables.
        EXPECT_FALSE(in_memory.empty()) << query;
    }
    unsetenv("DB2SIM_SORT_MEMORY");
}

TEST_F(db2sim_test, schemas_fold_and_qualify_names) {
    // Unquoted names fold to upper case and go to the user's schema TESTER; the quoted "Mixed"
    // keeps its case.
    ok("CREATE TABLE lower_t (a INT)");
    ok("CREATE TABLE \"Mixed\" (a INT)");
    // After this, unqualified names resolve in OTHER, so lower_t then means OTHER.LOWER_T, which
    // has only column b.
    ok("SET SCHEMA = other");
    ok("CREATE TABLE lower_t (b INT)");
    // Qualified names reach TESTER's tables whatever the current schema is.
    EXPECT_EQ("0", scalar("SELECT COUNT(*) FROM TESTER.LOWER_T"));
    EXPECT_EQ("0", scalar("SELECT count(*) FROM \"TESTER\".\"Mixed\""));
    EXPECT_EQ(SQL_ERROR, exec("SELECT a FROM lower_t")) << "OTHER.LOWER_T has no column A";
    // The quoted-string form of SET CURRENT SCHEMA switches back.
    ok("SET CURRENT SCHEMA 'TESTER'");
    EXPECT_EQ("0", scalar("SELECT COUNT(a) FROM lower_t"));
}

// ---------------------------------------------------------------------------------------------
// Parameter arrays, as the engine sends them: column-wise, data at execution for large objects

class array_insert : public db2sim_test {
protected:
    // Size of every bound array; send lowers SQL_ATTR_PARAMSET_SIZE for shorter batches without
    // binding again.
    static constexpr int rows_per_array = 100;
    void SetUp() override {
        db2sim_test::SetUp();
        ok("CREATE TABLE arr (id INTEGER NOT NULL PRIMARY KEY, name VARGRAPHIC(10), amount DECIMAL(9,2), "
           "ts TIMESTAMP, d DATE, note CLOB(1M), pic BLOB(1M))");
        // The INSERT is prepared once here and reused by every send.
        prepare();
    }
    // Prepares the INSERT on stmt_ and binds the arrays.
    void prepare() {
        // Quoted upper-case names match what the unquoted CREATE TABLE folded them to.
        std::u16string text = w("INSERT INTO \"ARR\"(\"ID\", \"NAME\", \"AMOUNT\", \"TS\", \"D\", \"NOTE\", \"PIC\") VALUES (?, ?, ?, ?, ?, ?, ?)");
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLPrepareW(stmt_.get(), text.data(), SQL_NTS));
        // Bind type 0 means column-wise binding: each parameter's buffer is an array with one
        // element per row, and the driver writes one status per row into status_.
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAMSET_SIZE, attr(rows_per_array), 0));
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAM_BIND_TYPE, attr(0), 0));
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAM_STATUS_PTR, status_, 0));
        auto bind = [&](SQLUSMALLINT n, SQLSMALLINT c, SQLSMALLINT s, SQLULEN size, SQLSMALLINT digits, void* data,
                        SQLLEN len, SQLLEN* ind) {
            ASSERT_EQ(SQL_SUCCESS,
                      cli_->SQLBindParameter(stmt_.get(), n, SQL_PARAM_INPUT, c, s, size, digits, data, len, ind));
        };
        // The buffer length of each array element gives the stride between rows, for example 11
        // units for names and 24 for amounts.
        bind(1, SQL_C_LONG, SQL_INTEGER, 10, 0, ids_, 4, id_ind_);
        bind(2, SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, names_, sizeof names_[0], name_ind_);
        // The amount goes as text described as DECIMAL(9,2), so it is read as digits.
        bind(3, SQL_C_WCHAR, SQL_DECIMAL, 9, 2, amounts_, sizeof amounts_[0], amount_ind_);
        // Both datetimes bind 16-byte timestamp structures with 26 characters and 6 fraction
        // digits; the DATE column receives one whose time is midnight.
        bind(4, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, stamps_, 16, ts_ind_);
        bind(5, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, dates_, 16, date_ind_);
        // Each large object binds one SQLINTEGER cell per row; with data at execution the driver
        // hands a row's cell address back from SQLParamData to say which value it wants.
        bind(6, SQL_C_WCHAR, SQL_CLOB, 1048576, 0, note_cells_, 4, note_ind_);
        bind(7, SQL_C_BINARY, SQL_BLOB, 1048576, 0, pic_cells_, 4, pic_ind_);
    }

    // Fills row `row` of the array with record number `id`; every seventh record has NULLs.
    void fill(int row, int id) {
        // 4 is the byte length of an SQLINTEGER.
        ids_[row] = id;
        id_ind_[row] = 4;
        std::u16string name = w("n\u00e9" + std::to_string(id));
        // Copies the terminator too; names are n, é and up to three digits, well inside the
        // 11-unit cell.
        std::memcpy(names_[row], name.c_str(), (name.size() + 1) * 2);
        // Ids divisible by 7 get a NULL name, date and picture; their note is still sent at
        // execution.
        name_ind_[row] = id % 7 == 0 ? SQL_NULL_DATA : SQL_NTS;
        std::u16string amount = w(std::to_string(id) + ".25");
        std::memcpy(amounts_[row], amount.c_str(), (amount.size() + 1) * 2);
        amount_ind_[row] = SQL_NTS;
        // The fraction is in nanoseconds: 123456000 reads back as .123456.
        stamps_[row] = {2021, 3, 4, 5, 6, 7, 123456000};
        ts_ind_[row] = 16;
        dates_[row] = {2021, 12, 31, 0, 0, 0, 0};
        date_ind_[row] = id % 7 == 0 ? SQL_NULL_DATA : 16;
        notes_[row] = w("note " + std::to_string(id));
        // The note is sent at execution without a length; the picture uses SQL_LEN_DATA_AT_EXEC
        // with its byte length.
        note_ind_[row] = SQL_DATA_AT_EXEC;
        // Two bytes 00 and 01, then the id's digits, so each picture is binary and tells its row.
        pics_[row] = std::string("\x00\x01", 2) + std::to_string(id);
        pic_ind_[row] = id % 7 == 0 ? SQL_NULL_DATA : SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(pics_[row].size()));
    }

    // Executes `count` rows and answers the large objects in the order they are asked for.
    SQLRETURN send(int count) {
        // Only the first count rows of the arrays are sent.
        cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAMSET_SIZE, attr(static_cast<SQLULEN>(count)), 0);
        SQLRETURN rc = cli_->SQLExecute(stmt_.get());
        int asked = 0;
        // SQLExecute answers SQL_NEED_DATA while values at execution are outstanding; each
        // SQLParamData then names the next value and the loop answers it with SQLPutData.
        while (rc == SQL_NEED_DATA) {
            SQLPOINTER token = nullptr;
            // The SQLParamData after the last value returns the result of the whole execution,
            // which becomes send's result.
            rc = cli_->SQLParamData(stmt_.get(), &token);
            if (rc != SQL_NEED_DATA) break;
            // row-major: note then picture of each row that sends them
            int row = 0, seen = 0;
            // Finds the row of the request numbered asked: in row order, each row asks for its
            // note, then its picture unless that is NULL. Where row k holds id k + 1, rows 0 to 5
            // ask twice and row 6 (id 7) once, so asked 12 is row 6's note.
            for (row = 0; row < count; ++row) {
                int per_row = pic_ind_[row] == SQL_NULL_DATA ? 1 : 2;
                if (asked < seen + per_row) break;
                seen += per_row;
            }
            // asked - seen is 0 for a row's first request, the note, and 1 for its picture; the
            // token must be that row's cell address.
            if (asked - seen == 0) {
                EXPECT_EQ(static_cast<void*>(&note_cells_[row]), token);
                cli_->SQLPutData(stmt_.get(), notes_[row].data(), SQL_NTS);
            } else {
                EXPECT_EQ(static_cast<void*>(&pic_cells_[row]), token);
                cli_->SQLPutData(stmt_.get(), pics_[row].data(), static_cast<SQLLEN>(pics_[row].size()));
            }
            ++asked;
        }
        return rc;
    }

    // The arrays are fixture members, so the addresses bound in prepare stay valid for every later
    // execution.
    SQLINTEGER ids_[rows_per_array];
    SQLWCHAR names_[rows_per_array][11];
    SQLWCHAR amounts_[rows_per_array][24];
    SQL_TIMESTAMP_STRUCT stamps_[rows_per_array];
    SQL_TIMESTAMP_STRUCT dates_[rows_per_array];
    SQLINTEGER note_cells_[rows_per_array];
    SQLINTEGER pic_cells_[rows_per_array];
    SQLLEN id_ind_[rows_per_array], name_ind_[rows_per_array], amount_ind_[rows_per_array], ts_ind_[rows_per_array],
        date_ind_[rows_per_array], note_ind_[rows_per_array], pic_ind_[rows_per_array];
    // Values sent at execution; only SQLPutData reads them, and they are kept here so their
    // buffers outlive the call.
    std::u16string notes_[rows_per_array];
    std::string pics_[rows_per_array];
    // The driver writes one SQL_PARAM_* status per row after each execution.
    SQLUSMALLINT status_[rows_per_array];
};

TEST_F(array_insert, two_hundred_fifty_rows_in_arrays_of_100_100_and_50) {
    int id = 1;
    // Three executions reuse the same arrays: ids 1 to 100, 101 to 200 and 201 to 250.
    for (int count : {100, 100, 50}) {
        for (int row = 0; row < count; ++row) fill(row, id++);
        ASSERT_EQ(SQL_SUCCESS, send(count)) << stmt_diag().message;
        for (int row = 0; row < count; ++row) EXPECT_EQ(SQL_PARAM_SUCCESS, status_[row]);
    }
    EXPECT_EQ("250", scalar("SELECT COUNT(*) FROM arr"));
    // Multiples of 7 up to 250 number 35 (7 × 35 = 245), the rows with NULL name, picture and
    // date.
    EXPECT_EQ("35", scalar("SELECT COUNT(*) FROM arr WHERE name IS NULL AND pic IS NULL AND d IS NULL"));
    auto r = rows("SELECT name, amount, ts, d, note, HEX(pic) FROM arr WHERE id = 250");
    ASSERT_EQ(1u, r.size());
    // Row 250 reads back its amount text, the bound timestamp with six fraction digits, and the
    // picture 00 01 followed by the digit characters 2, 5 and 0 in hex.
    EXPECT_EQ((std::vector<std::string>{"n\u00e9250", "250.25", "2021-03-04-05.06.07.123456", "2021-12-31",
                                        "note 250", "0001323530"}), r[0]);
}

TEST_F(array_insert, a_failing_row_undoes_its_whole_array) {
    for (int row = 0; row < 100; ++row) fill(row, row + 1);
    // Row 60 gets id 10, the id of row 9, so the duplicate falls inside one array.
    ids_[60] = 10;  // duplicate of row 9
    EXPECT_EQ(SQL_ERROR, send(100));
    EXPECT_EQ(-803, stmt_diag().native);
    // Without SQL_ATTR_PARAMOPT_ATOMIC set, the array acts as a whole: the failing row is an
    // error, every other row unused, and nothing is stored.
    EXPECT_EQ(SQL_PARAM_ERROR, status_[60]);
    EXPECT_EQ(SQL_PARAM_UNUSED, status_[0]);
    EXPECT_EQ(SQL_PARAM_UNUSED, status_[99]);
    EXPECT_EQ("0", scalar("SELECT COUNT(*) FROM arr"));
}

TEST_F(array_insert, not_atomic_arrays_keep_the_good_rows) {
    // SQL_ATOMIC_NO lets each row succeed or fail alone; the execution then returns
    // SQL_SUCCESS_WITH_INFO with one diagnostic per failed row, in row order.
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAMOPT_ATOMIC, attr(SQL_ATOMIC_NO), 0));
    for (int row = 0; row < 100; ++row) fill(row, row + 1);
    ids_[60] = 10;
    std::u16string too_long = w("abcdefghijk");
    std::memcpy(names_[70], too_long.c_str(), 22);  // 11 characters, no terminator inside the cell
    // An explicit byte length of 22 is 11 characters, one more than VARGRAPHIC(10) holds.
    name_ind_[70] = 22;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, send(100));
    EXPECT_EQ(SQL_PARAM_ERROR, status_[60]);
    EXPECT_EQ(SQL_PARAM_ERROR, status_[70]);
    EXPECT_EQ(SQL_PARAM_SUCCESS, status_[61]);
    EXPECT_EQ(-803, stmt_diag().native);
    EXPECT_EQ(-302, last(SQL_HANDLE_STMT, stmt_.get(), 2).native);
    // 100 rows less the duplicate and the over-long name.
    EXPECT_EQ("98", scalar("SELECT COUNT(*) FROM arr"));
}

// A surrogate without its partner is no character: refused for its row (in a short text or in a
// large object sent in parts), where a whole pair is stored as its one character.
TEST_F(array_insert, unpaired_surrogates_are_refused_for_their_row) {
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAMOPT_ATOMIC, attr(SQL_ATOMIC_NO), 0));
    for (int row = 0; row < 8; ++row) fill(row, row + 1);
    // Row 2 has a high surrogate between two letters, row 3 a lone low surrogate, and row 4 a
    // whole pair for U+1F600.
    const std::u16string names[] = {u"a\xD800" u"b", std::u16string(1, char16_t(0xDC00)), u"\U0001F600"};
    for (int k = 0; k < 3; ++k) std::memcpy(names_[2 + k], names[k].c_str(), (names[k].size() + 1) * 2);
    // Row 6's note ends in a lone high surrogate and arrives in a piece through SQLPutData.
    notes_[6] = u"note \xDBFF";
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, send(8));
    const SQLUSMALLINT expected[] = {SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_ERROR,
                                     SQL_PARAM_SUCCESS, SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_SUCCESS};
    for (int row = 0; row < 8; ++row) EXPECT_EQ(expected[row], status_[row]) << row;
    const diag first = last(SQL_HANDLE_STMT, stmt_.get(), 1);
    // The first record belongs to row 2 and names its first invalid code unit.
    EXPECT_EQ(-330, first.native);
    EXPECT_EQ("22021", first.state);
    EXPECT_NE(std::string::npos, first.message.find("Character code point = \"D800\"")) << first.message;
    // Rows 0, 1, 4, 5 and 7 are stored.
    EXPECT_EQ("5", scalar("SELECT COUNT(*) FROM arr"));
    // The pair in row 4 (id 5) is stored as one character and reads back as its four UTF-8 bytes.
    EXPECT_EQ("\xF0\x9F\x98\x80", scalar("SELECT name FROM arr WHERE id = 5"));
}

TEST_F(array_insert, a_discarding_database_checks_every_row_and_stores_none) {
    // DB2SIM_DISCARD takes effect when the connection is made, so the statement is freed and the
    // connection made again; unsetting it afterwards does not change this connection.
    setenv("DB2SIM_DISCARD", "1", 1);
    stmt_.reset();
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLDisconnect(dbc_.get()));
    ASSERT_EQ(SQL_SUCCESS, connect("TESTDB", "tester", ""));
    unsetenv("DB2SIM_DISCARD");
    ASSERT_EQ(SQL_SUCCESS, stmt_.allocate(*cli_, dbc_.get()));
    // The new statement needs the INSERT prepared and bound again.
    prepare();
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_PARAMOPT_ATOMIC, attr(SQL_ATOMIC_NO), 0));
    for (int row = 0; row < 100; ++row) fill(row, row + 1);
    // A clean array succeeds, yet nothing is stored, as the final count shows.
    ASSERT_EQ(SQL_SUCCESS, send(100)) << stmt_diag().message;
    // The rows of a discarded array are still checked one by one: too long, NULL into NOT NULL,
    // a date that does not exist.
    std::u16string too_long = w("abcdefghijk");
    std::memcpy(names_[70], too_long.c_str(), 22);
    name_ind_[70] = 22;
    // Row 80's id is NULL though the column is NOT NULL, and row 91's date names a day its month
    // does not have.
    id_ind_[80] = SQL_NULL_DATA;
    dates_[91] = {2021, 2, 30, 0, 0, 0, 0};
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, send(100));
    EXPECT_EQ(SQL_PARAM_ERROR, status_[70]);
    EXPECT_EQ(SQL_PARAM_ERROR, status_[80]);
    EXPECT_EQ(SQL_PARAM_ERROR, status_[91]);
    EXPECT_EQ(SQL_PARAM_SUCCESS, status_[71]);
    // Diagnostics follow row order: 70 too long, 80 NULL, 91 invalid date.
    EXPECT_EQ(-302, last(SQL_HANDLE_STMT, stmt_.get(), 1).native);
    EXPECT_EQ(-407, last(SQL_HANDLE_STMT, stmt_.get(), 2).native);
    EXPECT_EQ("22008", last(SQL_HANDLE_STMT, stmt_.get(), 3).state);
    EXPECT_EQ("0", scalar("SELECT COUNT(*) FROM arr"));
}

TEST_F(db2sim_test, latency_is_waited_by_each_call_that_travels) {
    ok("CREATE TABLE lat (a INT)");
    // 20,000 µs is 20 ms per call that reaches the database; the setting takes effect for an
    // environment allocated afterwards and stays after unsetenv.
    setenv("DB2SIM_LATENCY_US", "20000", 1);
    cli_environment env;
    ASSERT_EQ(SQL_SUCCESS, env.allocate(*cli_, SQL_NULL_HANDLE));  // read here
    unsetenv("DB2SIM_LATENCY_US");
    const auto start = std::chrono::steady_clock::now();
    for (int k = 0; k < 5; ++k) ok("INSERT INTO lat VALUES (1)");
    const auto waited = std::chrono::steady_clock::now() - start;
    // Never shorter than five round trips, however busy the machine is.
    EXPECT_GE(waited, std::chrono::milliseconds(100));
    EXPECT_EQ("5", scalar("SELECT COUNT(*) FROM lat"));
}

TEST_F(array_insert, a_length_beyond_the_cell_is_refused_not_read) {
    for (int row = 0; row < 1; ++row) fill(row, row + 1);
    name_ind_[0] = 4096;  // far past the 22-byte cell
    // The declared length is checked against the cell before any byte is read, and the execution
    // fails with HY090.
    EXPECT_EQ(SQL_ERROR, send(1));
    EXPECT_NE(std::string::npos, stmt_diag().message.find("SQLSTATE=HY090")) << stmt_diag().message;
}

// ---------------------------------------------------------------------------------------------
// Catalog functions

TEST_F(db2sim_test, sqltables_lists_tables_or_schemas) {
    ok("CREATE TABLE t1 (a INT)");
    ok("CREATE TABLE other.t2 (a INT)");
    // Runs SQLTablesW with schema % and the given catalog and table arguments, binding TABLE_SCHEM
    // and TABLE_NAME (columns 2 and 3) and returning "schema.table" per row.
    auto fetch_schemas = [&](SQLWCHAR* cat, SQLSMALLINT cat_len, SQLWCHAR* table, SQLSMALLINT table_len) {
        cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        std::u16string schema = w("%");
        EXPECT_EQ(SQL_SUCCESS, cli_->SQLTablesW(stmt_.get(), cat, cat_len, schema.data(), SQL_NTS, table, table_len, nullptr, 0));
        SQLSMALLINT columns = 0;
        cli_->SQLNumResultCols(stmt_.get(), &columns);
        EXPECT_EQ(5, columns);
        std::vector<std::string> out;
        SQLWCHAR schem[129], name[129];
        SQLLEN schem_ind, name_ind;
        cli_->SQLBindCol(stmt_.get(), 2, SQL_C_WCHAR, schem, sizeof schem, &schem_ind);
        cli_->SQLBindCol(stmt_.get(), 3, SQL_C_WCHAR, name, sizeof name, &name_ind);
        while (cli_->SQLFetch(stmt_.get()) == SQL_SUCCESS)
            out.push_back(n(schem) + "." + (name_ind == SQL_NULL_DATA ? "<null>" : n(name)));
        // Unbinding stops later fetches from writing into the lambda's locals, which end with the
        // call.
        cli_->SQLFreeStmt(stmt_.get(), SQL_UNBIND);
        return out;
    };
    std::u16string empty;
    // An empty catalog and table with schema % is ODBC's request for the list of schemas: one row
    // per schema with a NULL table name.
    auto schemas = fetch_schemas(empty.data(), 0, empty.data(), 0);
    EXPECT_EQ((std::vector<std::string>{"NULLID.<null>", "OTHER.<null>", "SYSCAT.<null>", "SYSFUN.<null>",
                                        "SYSIBM.<null>", "SYSIBMADM.<null>", "SYSPROC.<null>", "SYSSTAT.<null>",
                                        "SYSTOOLS.<null>", "TESTER.<null>"}),
              schemas);
    // Null catalog and table arguments match everything, so tables are listed.
    auto tables = fetch_schemas(nullptr, 0, nullptr, 0);
    ASSERT_GE(tables.size(), 2u);
    EXPECT_EQ("OTHER.T2", tables[0]);  // ordered by type, schema, name: tables first
    EXPECT_EQ("TESTER.T1", tables[1]);
    cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    std::u16string schema = w("TESTER"), pattern = w("%"), type = w("TABLE");
    // With schema TESTER and type TABLE only t1 is listed.
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLTablesW(stmt_.get(), nullptr, 0, schema.data(), SQL_NTS, pattern.data(), SQL_NTS, type.data(), SQL_NTS));
    int count = 0;
    while (cli_->SQLFetch(stmt_.get()) == SQL_SUCCESS) ++count;
    EXPECT_EQ(1, count);
}

TEST_F(db2sim_test, sqlcolumns_answers_the_eighteen_columns) {
    // One column per DB2 type, some with defaults, to check the fields of each SQLColumns row.
    ok("CREATE TABLE c (vg VARGRAPHIC(20) DEFAULT 'it''s', dec DECIMAL(10,2) NOT NULL DEFAULT 0, ts TIMESTAMP, "
       "d DATE DEFAULT CURRENT DATE, bl BLOB(2K), vb VARCHAR(8) FOR BIT DATA, x XML, df DECFLOAT(34), cl CLOB, "
       "dbc DBCLOB(100), g GRAPHIC(3), t TIME, n INT DEFAULT NULL)");
    ok("COMMENT ON COLUMN c.dec IS 'prix unitaire, 単価'");
    std::u16string schema = w("TESTER"), table = w("C"), column = w("%");
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLColumnsW(stmt_.get(), nullptr, 0, schema.data(), SQL_NTS, table.data(), SQL_NTS, column.data(), SQL_NTS));
    SQLSMALLINT columns = 0;
    cli_->SQLNumResultCols(stmt_.get(), &columns);
    // ODBC defines eighteen result columns for SQLColumns.
    EXPECT_EQ(18, columns);
    struct expected { const char* name; int data_type; const char* buffer_length; const char* column_def; const char* datetime_sub; };
    // BUFFER_LENGTH counts bytes: VARGRAPHIC(20) is 40, DBCLOB(100) 200, GRAPHIC(3) 6, and
    // DECIMAL(10,2) 12, the precision plus 2. DATETIME_SUB is 1 for a date, 2 for a time and 3 for
    // a timestamp, and a string default keeps its quotes.
    const expected want[] = {
        {"VG", -96, "40", "'it''s'", "<null>"}, {"DEC", 3, "12", "0", "<null>"}, {"TS", 93, "16", "<null>", "3"},
        {"D", 91, "6", "CURRENT DATE", "1"}, {"BL", -98, "2048", "<null>", "<null>"}, {"VB", -3, "8", "<null>", "<null>"},
        {"X", -370, "0", "<null>", "<null>"}, {"DF", -360, "16", "<null>", "<null>"}, {"CL", -99, "1048576", "<null>", "<null>"},
        {"DBC", -350, "200", "<null>", "<null>"}, {"G", -95, "6", "<null>", "<null>"}, {"T", 92, "6", "<null>", "2"},
        {"N", 4, "4", "NULL", "<null>"},
    };
    std::vector<std::vector<std::string>> got;
    while (cli_->SQLFetch(stmt_.get()) == SQL_SUCCESS) {
        std::vector<std::string> row;
        for (SQLUSMALLINT col = 1; col <= 18; ++col) {
            SQLWCHAR buffer[300];
            SQLLEN ind;
            cli_->SQLGetData(stmt_.get(), col, SQL_C_WCHAR, buffer, sizeof buffer, &ind);
            row.push_back(ind == SQL_NULL_DATA ? "<null>" : n(buffer));
        }
        got.push_back(row);
    }
    ASSERT_EQ(std::size(want), got.size());
    for (std::size_t idx = 0; idx < got.size(); ++idx) {
        const auto& row = got[idx];
        // Indexes are 0-based: 3 is COLUMN_NAME, 4 DATA_TYPE, 7 BUFFER_LENGTH, 12 COLUMN_DEF, 14
        // SQL_DATETIME_SUB and 16 ORDINAL_POSITION.
        EXPECT_EQ(want[idx].name, row[3]);
        EXPECT_EQ(std::to_string(want[idx].data_type), row[4]) << want[idx].name;
        EXPECT_EQ(want[idx].buffer_length, row[7]) << want[idx].name;
        EXPECT_EQ(want[idx].column_def, row[12]) << want[idx].name;
        EXPECT_EQ(want[idx].datetime_sub, row[14]) << want[idx].name;
        EXPECT_EQ(std::to_string(idx + 1), row[16]) << want[idx].name;
    }
    EXPECT_EQ("0", got[1][10]);  // NULLABLE of the NOT NULL column
    EXPECT_EQ("NO", got[1][17]);
    EXPECT_EQ("prix unitaire, 単価", got[1][11]);  // REMARKS
    // A column without a comment has NULL remarks, not an empty text.
    EXPECT_EQ("<null>", got[0][11]);
}

// ---------------------------------------------------------------------------------------------
// Cursors

TEST_F(db2sim_test, row_array_fetch_describe_and_locators) {
    ok("CREATE TABLE r (id INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY, amount DECIMAL(10,2), "
       "note CLOB(1K), pic BLOB(1K), wide DBCLOB(100), doc XML)");
    // 250 rows, each with a decimal ending in .5, a note with an accented character and its
    // number, a two-byte BLOB, a DBCLOB and an XML document.
    for (int idx = 0; idx < 250; ++idx)
        ok("INSERT INTO r (amount, note, pic, wide, doc) VALUES (" + std::to_string(idx) + ".5, 'note \u00e9" +
           std::to_string(idx) + "', X'CAFE', G'\u00fcber', '<a>" + std::to_string(idx) + "</a>')");
    // The XML goes through XML2CLOB, so column 6 is described as a CLOB.
    ok("SELECT id, amount, note, pic, wide, XML2CLOB(doc) FROM r");
    SQLSMALLINT columns = 0;
    cli_->SQLNumResultCols(stmt_.get(), &columns);
    ASSERT_EQ(6, columns);
    SQLWCHAR name[258];
    SQLSMALLINT name_len, type, digits, nullable;
    SQLULEN size;
    ASSERT_EQ(SQL_SUCCESS, cli_->SQLDescribeColW(stmt_.get(), 2, name, 258, &name_len, &type, &size, &digits, &nullable));
    EXPECT_EQ("AMOUNT", n(name));
    EXPECT_EQ(SQL_DECIMAL, type);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(2, digits);
    SQLLEN auto_unique = -1, precision = -1, scale = -1;
    cli_->SQLColAttributeW(stmt_.get(), 1, SQL_DESC_AUTO_UNIQUE_VALUE, nullptr, 0, nullptr, &auto_unique);
    cli_->SQLColAttributeW(stmt_.get(), 2, SQL_DESC_PRECISION, nullptr, 0, nullptr, &precision);
    cli_->SQLColAttributeW(stmt_.get(), 2, SQL_DESC_SCALE, nullptr, 0, nullptr, &scale);
    EXPECT_EQ(0, auto_unique) << "DB2 answers SQL_FALSE even for an identity column";
    EXPECT_EQ(10, precision);
    EXPECT_EQ(2, scale);
    cli_->SQLDescribeColW(stmt_.get(), 6, name, 258, &name_len, &type, &size, &digits, &nullable);
    EXPECT_EQ(SQL_CLOB, type);

    constexpr int array = 100;
    SQLINTEGER ids[array], notes[array], pics[array], wides[array], docs[array];
    SQLWCHAR amounts[array][32];
    SQLLEN id_ind[array], amount_ind[array], note_ind[array], pic_ind[array], wide_ind[array], doc_ind[array];
    SQLULEN fetched = 0;
    // Column-wise fetch of up to 100 rows per SQLFetch; fetched receives the number of rows each
    // call filled.
    cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_ROW_ARRAY_SIZE, attr(array), 0);
    cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_ROW_BIND_TYPE, attr(0), 0);
    cli_->SQLSetStmtAttrW(stmt_.get(), SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    cli_->SQLBindCol(stmt_.get(), 1, SQL_C_LONG, ids, 4, id_ind);
    cli_->SQLBindCol(stmt_.get(), 2, SQL_C_WCHAR, amounts, sizeof amounts[0], amount_ind);
    // Large objects are bound as locators: each cell receives a 4-byte handle, which is read
    // through SQLGetLength and SQLGetSubString on other statements while stmt_ keeps its cursor
    // open.
    cli_->SQLBindCol(stmt_.get(), 3, SQL_C_CLOB_LOCATOR, notes, 0, note_ind);
    cli_->SQLBindCol(stmt_.get(), 4, SQL_C_BLOB_LOCATOR, pics, 0, pic_ind);
    cli_->SQLBindCol(stmt_.get(), 5, SQL_C_DBCLOB_LOCATOR, wides, 0, wide_ind);
    cli_->SQLBindCol(stmt_.get(), 6, SQL_C_CLOB_LOCATOR, docs, 0, doc_ind);
    cli_statement length_stmt, piece_stmt;
    ASSERT_EQ(SQL_SUCCESS, length_stmt.allocate(*cli_, dbc_.get()));
    ASSERT_EQ(SQL_SUCCESS, piece_stmt.allocate(*cli_, dbc_.get()));
    // Asks for the length, then takes the whole value from position 1; the buffer holds length + 1
    // two-byte units, enough for a terminated text. Binary results use the byte count got; text is
    // read up to its terminator.
    auto read_lob = [&](SQLSMALLINT loc_type, SQLINTEGER loc, SQLSMALLINT target) {
        SQLINTEGER length = 0, ind = 0;
        EXPECT_EQ(SQL_SUCCESS, cli_->SQLGetLength(length_stmt.get(), loc_type, loc, &length, &ind));
        std::vector<char> buffer((static_cast<std::size_t>(length) + 1) * 2);
        SQLINTEGER got = 0;
        EXPECT_EQ(SQL_SUCCESS, cli_->SQLGetSubString(piece_stmt.get(), loc_type, loc, 1, static_cast<SQLUINTEGER>(length), target,
                                                     buffer.data(), static_cast<SQLINTEGER>(buffer.size()), &got, &ind));
        return target == SQL_C_BINARY ? std::string(buffer.data(), static_cast<std::size_t>(got))
                                      : n(reinterpret_cast<SQLWCHAR*>(buffer.data()));
    };
    std::vector<SQLULEN> sizes;
    SQLRETURN rc;
    while ((rc = cli_->SQLFetch(stmt_.get())) == SQL_SUCCESS) {
        sizes.push_back(fetched);
        // The third fetch holds the last 50 rows; the identity started at 1, so its last row has
        // id 250 and the values of insert number 249.
        if (sizes.size() == 3) {
            int last = static_cast<int>(fetched) - 1;
            EXPECT_EQ(250, ids[last]);
            EXPECT_EQ("249.50", n(amounts[last]));
            EXPECT_EQ("note \u00e9249", read_lob(SQL_C_CLOB_LOCATOR, notes[last], SQL_C_WCHAR));
            EXPECT_EQ("\xCA\xFE", read_lob(SQL_C_BLOB_LOCATOR, pics[last], SQL_C_BINARY));
            EXPECT_EQ("\u00fcber", read_lob(SQL_C_DBCLOB_LOCATOR, wides[last], SQL_C_WCHAR));
            EXPECT_EQ("<a>249</a>", read_lob(SQL_C_CLOB_LOCATOR, docs[last], SQL_C_WCHAR));
            // notes[0] of this batch is the 201st row, so every cell of the batch holds a live
            // locator, not only the last.
            EXPECT_EQ("note \u00e9200", read_lob(SQL_C_CLOB_LOCATOR, notes[0], SQL_C_WCHAR));
        }
    }
    EXPECT_EQ(SQL_NO_DATA, rc);
    // 250 rows come as 100, 100 and 50, and the fourth fetch answers SQL_NO_DATA.
    EXPECT_EQ((std::vector<SQLULEN>{100, 100, 50}), sizes);
    SQLINTEGER length, ind;
    cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
    EXPECT_EQ(SQL_ERROR, cli_->SQLGetLength(length_stmt.get(), SQL_C_CLOB_LOCATOR, notes[0], &length, &ind))
        << "locators end with their cursor";
}

TEST_F(db2sim_test, single_fetch_of_count_and_null_into_bound_cells) {
    ok("CREATE TABLE e (id INT)");
    // COUNT(*) over an empty table is one row holding 0, not an empty result.
    ok("SELECT count(*) FROM e");
    SQLINTEGER count = -1;
    SQLLEN ind = 0;
    cli_->SQLBindCol(stmt_.get(), 1, SQL_C_LONG, &count, 4, &ind);
    EXPECT_EQ(SQL_SUCCESS, cli_->SQLFetch(stmt_.get()));
    EXPECT_EQ(0, count);
    EXPECT_EQ(SQL_NO_DATA, cli_->SQLFetch(stmt_.get()));
    cli_->SQLFreeStmt(stmt_.get(), SQL_UNBIND);
    // MAX over no rows is one row holding NULL, which shows only in the indicator.
    ok("SELECT MAX(id) + 1 FROM e");
    cli_->SQLBindCol(stmt_.get(), 1, SQL_C_LONG, &count, 4, &ind);
    EXPECT_EQ(SQL_SUCCESS, cli_->SQLFetch(stmt_.get()));
    EXPECT_EQ(SQL_NULL_DATA, ind);
}

// ---------------------------------------------------------------------------------------------
// The db2sim program

struct tool_result {
    int status;
    std::string out, err;
};

// Runs the db2sim program through the shell with stderr sent to a file; stdout is read from the
// pipe until it ends. status is the exit code, or -1 when the program did not exit normally.
tool_result run_tool(const std::string& arguments) {
    // The process id keeps the file name apart from that of another test process running at the
    // same time.
    std::string err_file = std::filesystem::temp_directory_path() / ("db2sim_err_" + std::to_string(getpid()));
    std::string command = std::string(QVX_TEST_DB2SIM_TOOL) + " " + arguments + " 2>" + err_file;
    tool_result r{};
    FILE* pipe = popen(command.c_str(), "r");
    char buffer[4096];
    std::size_t got;
    while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0) r.out.append(buffer, got);
    int status = pclose(pipe);
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    FILE* err = std::fopen(err_file.c_str(), "r");
    while (err != nullptr && (got = fread(buffer, 1, sizeof buffer, err)) > 0) r.err.append(buffer, got);
    if (err != nullptr) std::fclose(err);
    std::remove(err_file.c_str());
    return r;
}

TEST_F(db2sim_test, db2sim_program_reports_a_duplicate_key_and_prints_results) {
    EXPECT_EQ(0, run_tool("create DEMO").status);
    // Creating an existing database fails with exit status 4, as the duplicate key and the stopped
    // database do below.
    EXPECT_EQ(4, run_tool("create DEMO").status);
    EXPECT_EQ(0, run_tool("sql DEMO \"CREATE TABLE t (id INT NOT NULL PRIMARY KEY, s VARCHAR(10), b VARCHAR(2) FOR BIT DATA, ts TIMESTAMP)\"").status);
    // The shell turns \" into a quote, so the stored text is a,"b.
    tool_result first = run_tool("sql DEMO \"INSERT INTO t VALUES (1, 'a,\\\"b', X'0AFF', '2021-03-04-05.06.07.123456')\"");
    EXPECT_EQ(0, first.status) << first.err;
    EXPECT_EQ("DB20000I  The SQL command completed successfully.\n", first.out);
    tool_result again = run_tool("sql DEMO \"INSERT INTO t VALUES (1, '', NULL, NULL)\"");
    EXPECT_EQ(4, again.status);
    EXPECT_NE(std::string::npos, again.err.find("SQL0803N")) << again.err;
    EXPECT_NE(std::string::npos, again.err.find("SQLSTATE=23505")) << again.err;
    EXPECT_EQ(0, run_tool("sql DEMO \"INSERT INTO t VALUES (2, '', NULL, NULL)\"").status);
    tool_result csv = run_tool("sql DEMO --csv \"SELECT * FROM t ORDER BY id\"");
    // CSV rows end in CR LF: a text with a comma or quote is quoted with its quotes doubled, an
    // empty text is "", a NULL is nothing, and bit data is written in hex.
    EXPECT_EQ("ID,S,B,TS\r\n1,\"a,\"\"b\",0AFF,2021-03-04-05.06.07.123456\r\n2,\"\",,\r\n", csv.out);
    tool_result table = run_tool("sql DEMO \"SELECT id FROM t\"");
    // The table form writes the header underlined to the column's width, right-aligns the numbers,
    // and ends with a count line.
    EXPECT_EQ("ID\n--\n 1\n 2\n\n  2 record(s) selected.\n", table.out);
    // stop marks the database stopped, so the next connection fails with SQL1032N until start.
    EXPECT_EQ(0, run_tool("stop DEMO").status);
    tool_result stopped = run_tool("sql DEMO \"SELECT id FROM t\"");
    EXPECT_EQ(4, stopped.status);
    EXPECT_NE(std::string::npos, stopped.err.find("SQL1032N")) << stopped.err;
    EXPECT_EQ(0, run_tool("start DEMO").status);
    EXPECT_EQ(0, run_tool("drop DEMO").status);
}

// ---------------------------------------------------------------------------------------------
// Page sizes, catalog forms, reserved schemas

// "CREATE TABLE k<n> (c <column>)" then an index on c: a key may take a quarter of the page,
// counted as the column's length, 2 for a varying length and 1 for a nullable column.
TEST_F(db2sim_test, index_keys_fit_a_quarter_of_the_database_page) {
    // A key counts the column's length, plus 2 for a varying length and 1 when nullable, against a
    // quarter of the page. On 4 KB pages that is 1,024: VARGRAPHIC(511) NOT NULL is 1,022 + 2 =
    // 1,024 and fits, nullable it is 1,025; CHAR(255) and VARCHAR(767), both nullable, are 256 +
    // 770 = 1,026.
    struct key_case { int page; const char* column; bool fits; };
    const key_case cases[] = {
        {4096, "VARGRAPHIC(511) NOT NULL", true},  {4096, "VARGRAPHIC(511)", false},
        {4096, "VARCHAR(1022) NOT NULL", true},    {4096, "CHAR(255), d VARCHAR(767)", false},
        {8192, "VARGRAPHIC(1023) NOT NULL", true}, {8192, "VARGRAPHIC(1023)", false},
        {16384, "VARGRAPHIC(2047) NOT NULL", true}, {16384, "VARGRAPHIC(2047)", false},
        {32768, "VARGRAPHIC(4095) NOT NULL", true}, {32768, "VARGRAPHIC(4095)", false},
    };
    int database_page = 0;
    for (const auto& c : cases) {
        // A database with the case's page size is made only when the page changes, named P plus
        // the size in KB, such as P4K.
        if (c.page != database_page) use_database("P" + std::to_string(c.page / 1024) + "K", {c.page, true});
        database_page = c.page;
        // The one two-column case is recognised by its ", d" and indexed on both columns.
        const bool two = std::string(c.column).find(", d") != std::string::npos;
        ok(std::string("CREATE TABLE k (c ") + c.column + ")");
        const std::string index = two ? "CREATE INDEX ik ON k (c, d)" : "CREATE INDEX ik ON k (c)";
        const std::string key = std::string(c.column) + " on " + std::to_string(c.page) + "-byte pages";
        if (c.fits) {
            EXPECT_EQ(SQL_SUCCESS, exec(index)) << key << ": " << stmt_diag().message;
            // Dropped so the next case can reuse the index name.
            ok("DROP INDEX ik");
        } else {
            EXPECT_EQ(SQL_ERROR, exec(index)) << key;
            EXPECT_EQ(-614, stmt_diag().native) << key;
            EXPECT_EQ("54008", stmt_diag().state) << key;
        }
        ok("DROP TABLE k");
    }
}

// Row length and column count per page size, with and without extended row size.
TEST_F(db2sim_test, rows_and_columns_fit_the_page_or_extend_it) {
    // Builds a list c0, c1, … of count columns, all of one type.
    auto columns = [](int count, const char* type) {
        std::string list;
        for (int idx = 0; idx < count; ++idx) list += (idx ? ", c" : "c") + std::to_string(idx) + " " + type;
        return list;
    };
    struct row_case { const char* name; int page; bool extended; std::string columns; int sqlcode; };
    // Each case creates one table in a database of its own page size and extended-row setting; the
    // case names give the row lengths and column counts the limits are judged on.
    const row_case cases[] = {
        {"IBM's example, 5,010 bytes", 4096, false, "c1 INTEGER, c2 VARCHAR(5000)", -286},
        {"IBM's example with extended rows", 4096, true, "c1 INTEGER, c2 VARCHAR(5000)", 0},
        {"4,005 bytes", 4096, false, "c1 INTEGER NOT NULL, c2 VARCHAR(3997) NOT NULL", 0},
        {"4,006 bytes", 4096, false, "c1 INTEGER NOT NULL, c2 VARCHAR(3998) NOT NULL", -286},
        {"IBM's example on 8 KB pages", 8192, false, "c1 INTEGER, c2 VARCHAR(5000)", 0},
        {"8,102 bytes", 8192, false, "c1 INTEGER NOT NULL, c2 VARGRAPHIC(4047) NOT NULL", -286},
        {"no varying column to move out", 4096, true, columns(16, "CHAR(255) NOT NULL"), -286},
        {"LOB descriptors, 13 x 313 bytes", 4096, true, columns(13, "BLOB(2G) NOT LOGGED"), -286},
        {"past 1,048,319 bytes", 32768, true, columns(33, "VARCHAR(32672) NOT NULL"), -670},
        {"500 columns", 4096, true, columns(500, "INTEGER"), 0},
        {"501 columns on 4 KB pages", 4096, true, columns(501, "INTEGER"), -680},
        {"501 columns on 8 KB pages", 8192, true, columns(501, "INTEGER"), 0},
        {"1,013 columns", 32768, true, columns(1013, "SMALLINT"), -680},
    };
    int made = 0;
    for (const auto& c : cases) {
        // A new alias per case, R0, R1, …, so no case sees another's table or settings.
        use_database("R" + std::to_string(made++), {c.page, c.extended});
        const SQLRETURN rc = exec("CREATE TABLE r (" + c.columns + ")");
        if (c.sqlcode == 0) {
            EXPECT_EQ(SQL_SUCCESS, rc) << c.name << ": " << stmt_diag().message;
        } else {
            EXPECT_EQ(SQL_ERROR, rc) << c.name;
            EXPECT_EQ(c.sqlcode, stmt_diag().native) << c.name << ": " << stmt_diag().message;
        }
    }
}

TEST_F(db2sim_test, lobs_of_2g_and_reserved_schemas) {
    ok("CREATE TABLE base (a INT)");
    struct ddl_case { const char* sql; int sqlcode; const char* state; };
    // 2G, 2048M and 2097152K are the same size and are accepted NOT LOGGED; logged, 2G is refused
    // as CLOB(1025M) is elsewhere, and 3G is too large either way. "SYSmine" is refused while
    // "SySx" passes, so only an upper-case SYS prefix is reserved.
    const ddl_case cases[] = {
        {"CREATE TABLE l1 (a CLOB(2G) NOT LOGGED, b BLOB(2048M) NOT LOGGED, c BLOB(2097152K) NOT LOGGED)", 0, ""},
        {"CREATE TABLE l2 (a CLOB(2G))", -355, "42993"},
        {"CREATE TABLE l3 (a BLOB(3G) NOT LOGGED)", -604, "42611"},
        {"CREATE TABLE SYSIBM.t (a INT)", -553, "42939"},
        {"CREATE TABLE \"SYSmine\".t (a INT)", -553, "42939"},
        {"CREATE INDEX SYSTOOLS.ix ON base (a)", -553, "42939"},
        {"CREATE TABLE \"SySx\".t (a INT)", 0, ""},
    };
    for (const auto& c : cases) {
        const SQLRETURN rc = exec(c.sql);
        if (c.sqlcode == 0) {
            EXPECT_EQ(SQL_SUCCESS, rc) << c.sql << ": " << stmt_diag().message;
            continue;
        }
        EXPECT_EQ(SQL_ERROR, rc) << c.sql;
        EXPECT_EQ(c.sqlcode, stmt_diag().native) << c.sql << ": " << stmt_diag().message;
        // The SQLSTATE field is compared exactly here, not searched for in the message.
        EXPECT_EQ(c.state, stmt_diag().state) << c.sql;
    }
    // 2G is 2,147,483,648 bytes; the catalog records 2,147,483,647, one less.
    EXPECT_EQ("2147483647", scalar("SELECT LENGTH FROM SYSCAT.COLUMNS WHERE TABNAME = 'L1' AND COLNAME = 'A'"));
}

// A date or time default reads back in ISO form, in SYSCAT.COLUMNS and in SQLColumns alike.
TEST_F(db2sim_test, date_and_time_defaults_read_back_in_iso_form) {
    struct default_case { const char* type; const char* given; const char* stored; };
    // TIME defaults read back in dotted form whatever separator was given, TIMESTAMP defaults gain
    // the fraction digits of their precision, and a VARCHAR keeps its text as written.
    const default_case cases[] = {
        {"DATE", "'2021-03-04'", "'2021-03-04'"},
        {"TIME", "'05:06:07'", "'05.06.07'"},
        {"TIME", "'05.06.07'", "'05.06.07'"},
        {"TIMESTAMP", "'2021-03-04 05:06:07'", "'2021-03-04-05.06.07.000000'"},
        {"TIMESTAMP(0)", "'2021-03-04-05.06.07'", "'2021-03-04-05.06.07'"},
        {"TIMESTAMP(3)", "'2021-03-04 05:06:07.5'", "'2021-03-04-05.06.07.500'"},
        {"TIMESTAMP", "CURRENT TIMESTAMP", "CURRENT TIMESTAMP"},
        {"VARCHAR(20)", "'05:06:07'", "'05:06:07'"},
    };
    int table_idx = 0;
    for (const auto& c : cases) {
        const std::string table = "D" + std::to_string(table_idx++);
        ok("CREATE TABLE " + table + " (c " + c.type + " DEFAULT " + c.given + ")");
        EXPECT_EQ(c.stored, scalar("SELECT DEFAULT FROM SYSCAT.COLUMNS WHERE TABNAME = '" + table + "'")) << c.type << " " << c.given;
        cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        std::u16string schema = w("TESTER"), name = w(table);
        // The same default read through SQLColumns must match what the catalog holds.
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLColumnsW(stmt_.get(), nullptr, 0, schema.data(), SQL_NTS, name.data(), SQL_NTS, nullptr, 0));
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLFetch(stmt_.get()));
        SQLWCHAR buffer[300];
        SQLLEN ind = 0;
        // Column 13 of the SQLColumns result is COLUMN_DEF.
        cli_->SQLGetData(stmt_.get(), 13, SQL_C_WCHAR, buffer, sizeof buffer, &ind);
        EXPECT_EQ(c.stored, n(buffer)) << "SQLColumns, " << c.type << " " << c.given;
        // Inserting DEFAULT must succeed with the default as stored.
        ok("INSERT INTO " + table + " VALUES (DEFAULT)");
    }
}

// A diagnostic longer than the caller's buffer is cut and says so.
TEST_F(db2sim_test, a_cut_diagnostic_answers_success_with_info) {
    EXPECT_EQ(SQL_ERROR, exec("INSERT INTO nosuch VALUES (1)"));
    // A 16-unit buffer holds 15 characters plus the terminator.
    SQLWCHAR state[6] = {}, message[16] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQL_SUCCESS_WITH_INFO, cli_->SQLGetDiagRecW(SQL_HANDLE_STMT, stmt_.get(), 1, state, &native, message, 16, &length));
    EXPECT_EQ(15u, n(message).size());
    // length reports the full message length, which is more than what fitted.
    EXPECT_GT(length, 15);
    EXPECT_EQ(-204, native);
}

}  // namespace

// What a copy into an identity table relies on: SYSCAT.COLIDENTATTRIBUTES describes the identity,
// ALWAYS switches to BY DEFAULT and back without losing START or INCREMENT, and RESTART moves
// only the next value.
TEST_F(db2sim_test, identity_attributes_survive_a_switch_and_a_restart) {
    ok("CREATE TABLE g (id INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY (START WITH 10, INCREMENT BY 5), v INT)");
    ok("CREATE TABLE down (id BIGINT GENERATED BY DEFAULT AS IDENTITY (START WITH -1, INCREMENT BY -1), v INT)");
    const std::string attributes =
        "SELECT TABNAME, START, INCREMENT, MINVALUE, MAXVALUE, CYCLE, NEXTCACHEFIRSTVALUE FROM SYSCAT.COLIDENTATTRIBUTES "
        "WHERE COLNAME = 'ID' ORDER BY TABNAME";
    // A descending identity without bounds runs from its start toward the BIGINT minimum, so its
    // MAXVALUE is the start, -1; the ascending INTEGER one runs from 10 to the INTEGER maximum.
    EXPECT_EQ((std::vector<std::vector<std::string>>{{"DOWN", "-1", "-1", "-9223372036854775808", "-1", "N", "-1"},
                                                     {"G", "10", "5", "10", "2147483647", "N", "10"}}),
              rows(attributes));
    // ALWAYS refuses an explicit id.
    EXPECT_EQ(SQL_ERROR, exec("INSERT INTO g (id, v) VALUES (3, 0)"));
    EXPECT_EQ(-798, stmt_diag().native);
    ok("ALTER TABLE g ALTER COLUMN id SET GENERATED BY DEFAULT");
    ok("INSERT INTO g (id, v) VALUES (3, 1), (40, 2)");
    // MAX(id) is 40, and adding the increment of 5 gives 45, the value the restart below sets.
    EXPECT_EQ("45", scalar("SELECT MAX(id) + 5 FROM g"));
    ok("ALTER TABLE g ALTER COLUMN id RESTART WITH 45");
    // Switching back keeps START 10 and INCREMENT 5; only the next value has moved.
    ok("ALTER TABLE g ALTER COLUMN id SET GENERATED ALWAYS");
    ok("INSERT INTO g (v) VALUES (3)");
    EXPECT_EQ("45", scalar("SELECT id FROM g WHERE v = 3"));
    EXPECT_EQ((std::vector<std::string>{"Y", "A"}),
              rows("SELECT IDENTITY, GENERATED FROM SYSCAT.COLUMNS WHERE TABNAME = 'G' AND COLNAME = 'ID'")[0]);
    // After 45 is generated, NEXTCACHEFIRSTVALUE reads 50, the next value at an increment of 5.
    EXPECT_EQ((std::vector<std::string>{"G", "10", "5", "10", "2147483647", "N", "50"}), rows(attributes)[1]);
    // Not an identity: nothing to switch or restart (SQL0372N).
    EXPECT_EQ(SQL_ERROR, exec("ALTER TABLE g ALTER COLUMN v SET GENERATED ALWAYS"));
    EXPECT_EQ(-372, stmt_diag().native);
}

// ---------------------------------------------------------------------------------------------
// Parameters are held to the type, length, precision and scale they were bound with

TEST_F(db2sim_test, parameters_are_checked_against_their_description) {
    ok("CREATE TABLE pt (d DATE, t TIME, ts TIMESTAMP, g VARGRAPHIC(10), n DECIMAL(5,2), f DECFLOAT(16))");
    // A leap day, which has to be accepted as a real date.
    const SQL_DATE_STRUCT day{2024, 2, 29};
    // 24:00:00 is accepted as a TIME value.
    const SQL_TIME_STRUCT end_of_day{24, 0, 0};
    const SQL_TIMESTAMP_STRUCT stamp{2024, 2, 29, 10, 11, 12, 123456000};
    const SQL_TIMESTAMP_STRUCT midnight{2024, 2, 29, 0, 0, 0, 0};
    // Year, month and day are all 0, yet the structure carries a time of day.
    const SQL_TIMESTAMP_STRUCT year_zero_clock{0, 0, 0, 10, 11, 12, 0};
    // Nine fraction digits where the binding allows six.
    const SQL_TIMESTAMP_STRUCT nanoseconds{2024, 2, 29, 10, 11, 12, 123456789};
    struct bind_case {
        const char* name;
        const char* column;
        SQLSMALLINT c_type, sql_type;
        SQLULEN size;
        SQLSMALLINT digits;
        const void* data;
        SQLLEN length;      // SQL_NTS for texts
        const char* state;  // nullptr: stored; else the SQLSTATE of the bind or the execution
    };
    // cut has three fraction digits for a scale of 2, whole has four digits before the point where
    // DECIMAL(5,2) allows three, and seventeen holds more digits than DECFLOAT(16) keeps.
    const std::u16string three = w("abc"), eleven = w("abcdefghijk"), amount = w("123.45"), cut = w("1.234"),
                         whole = w("1234"), seventeen = w("1.234567890123456789");
    const bind_case cases[] = {
        {"a date as a date", "d", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &day, 6, nullptr},
        {"a time as a time, 24:00:00", "t", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 0, &end_of_day, 6, nullptr},
        {"a timestamp as a timestamp", "ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &stamp, 16, nullptr},
        {"a midnight timestamp as a date", "d", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 10, 0, &midnight, 16, nullptr},
        {"a time of day bound as a date", "d", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_DATE, 10, 0, &stamp, 16, "22008"},
        {"a fraction bound as a time", "t", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIME, 8, 0, &stamp, 16, "22008"},
        {"a clock in a timestamp of year 0", "t", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &year_zero_clock,
         16, "22008"},
        {"nanoseconds bound with 6 digits", "ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &nanoseconds, 16,
         "22008"},
        {"a date structure as a time", "t", SQL_C_TYPE_DATE, SQL_TYPE_TIME, 8, 0, &day, 6, "07006"},
        {"a time structure as a date", "d", SQL_C_TYPE_TIME, SQL_TYPE_DATE, 10, 0, &end_of_day, 6, "07006"},
        {"a date structure as a number", "n", SQL_C_TYPE_DATE, SQL_DECIMAL, 5, 2, &day, 6, "07006"},
        {"a fraction for TIME", "t", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 8, 3, &end_of_day, 6, "HY104"},
        {"13 timestamp fraction digits", "ts", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 33, 13, &stamp, 16, "HY104"},
        {"variable-length text", "g", SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, three.c_str(), SQL_NTS, nullptr},
        {"text longer than its description", "g", SQL_C_WCHAR, SQL_WVARCHAR, 10, 0, eleven.c_str(), SQL_NTS, "22001"},
        {"VARGRAPHIC beyond 16,336", "g", SQL_C_WCHAR, SQL_WVARCHAR, 16337, 0, three.c_str(), SQL_NTS, "HY104"},
        {"VARCHAR beyond 32,672", "g", SQL_C_WCHAR, SQL_VARCHAR, 32673, 0, three.c_str(), SQL_NTS, "HY104"},
        {"a text of length 0", "g", SQL_C_WCHAR, SQL_WVARCHAR, 0, 0, three.c_str(), SQL_NTS, "HY104"},
        {"an unknown SQL type", "g", SQL_C_WCHAR, 1234, 10, 0, three.c_str(), SQL_NTS, "HY004"},
        {"a decimal as DECIMAL(5,2)", "n", SQL_C_WCHAR, SQL_DECIMAL, 5, 2, amount.c_str(), SQL_NTS, nullptr},
        {"a fraction digit beyond the scale", "n", SQL_C_WCHAR, SQL_DECIMAL, 5, 2, cut.c_str(), SQL_NTS, "22003"},
        {"a whole digit beyond the precision", "n", SQL_C_WCHAR, SQL_DECIMAL, 5, 2, whole.c_str(), SQL_NTS, "22003"},
        {"DECIMAL(32)", "n", SQL_C_WCHAR, SQL_DECIMAL, 32, 2, amount.c_str(), SQL_NTS, "HY104"},
        {"a scale above the precision", "n", SQL_C_WCHAR, SQL_DECIMAL, 5, 6, amount.c_str(), SQL_NTS, "HY104"},
        {"DECFLOAT(16)", "f", SQL_C_WCHAR, SQL_DECFLOAT, 16, 0, amount.c_str(), SQL_NTS, nullptr},
        {"DECFLOAT(80)", "f", SQL_C_WCHAR, SQL_DECFLOAT, 80, 0, amount.c_str(), SQL_NTS, "HY104"},
        {"DECFLOAT rounds what it cannot hold", "f", SQL_C_WCHAR, SQL_DECFLOAT, 34, 0, seventeen.c_str(), SQL_NTS,
         nullptr},
    };
    for (const auto& c : cases) {
        cli_->SQLFreeStmt(stmt_.get(), SQL_CLOSE);
        cli_->SQLFreeStmt(stmt_.get(), SQL_RESET_PARAMS);
        // Each case starts from an empty table, so the count tells whether its row was stored.
        ok("DELETE FROM pt");
        std::u16string text = w(std::string("INSERT INTO pt (") + c.column + ") VALUES (?)");
        ASSERT_EQ(SQL_SUCCESS, cli_->SQLPrepareW(stmt_.get(), text.data(), SQL_NTS)) << c.name;
        SQLLEN indicator = c.length;
        SQLRETURN rc = cli_->SQLBindParameter(stmt_.get(), 1, SQL_PARAM_INPUT, c.c_type, c.sql_type, c.size, c.digits,
                                              const_cast<void*>(c.data), c.c_type == SQL_C_WCHAR ? 64 : 0, &indicator);
        // A refused bind skips the execution; the SQLSTATE is read from the statement either way.
        if (rc == SQL_SUCCESS) rc = cli_->SQLExecute(stmt_.get());
        if (c.state == nullptr) {
            EXPECT_EQ(SQL_SUCCESS, rc) << c.name << ": " << stmt_diag().message;
            EXPECT_EQ("1", scalar("SELECT COUNT(*) FROM pt")) << c.name;
        } else {
            EXPECT_EQ(SQL_ERROR, rc) << c.name;
            EXPECT_EQ(c.state, stmt_diag().state) << c.name << ": " << stmt_diag().message;
            EXPECT_EQ("0", scalar("SELECT COUNT(*) FROM pt")) << c.name;
        }
    }
    // Only the last case's row remains: 1.234567890123456789 cut to 16 digits is
    // 1.234567890123456, and the next digit, 7, rounds it up to ...457.
    EXPECT_EQ("1.234567890123457", scalar("SELECT f FROM pt")) << "the last case rounded to 16 digits";
}
