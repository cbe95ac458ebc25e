// A connection lost in the middle of a table: the agent connects again, reports the table with
// the real cause, converts it once more from the start (overwrite and skip mode) or reports it
// failed with the rows it had appended (merge mode), and converts the tables after it. The MySQL
// session is killed from a second connection; the DB2 connection is lost by an injected
// communication error of the stand-in.
#include <mysql.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

const char k_tables[] =
    "SET SESSION max_recursive_iterations = 1000000;"
    "CREATE TABLE aaa (id INT PRIMARY KEY);"
    "INSERT INTO aaa VALUES (7);"
    "CREATE TABLE big (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
    "INSERT INTO big (v) WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL "
    "SELECT n + 1 FROM s WHERE n < 400000) SELECT n FROM s;"
    "CREATE TABLE later (id INT PRIMARY KEY, v VARCHAR(10));"
    "INSERT INTO later VALUES (1, 'a'), (2, 'b');";

struct lost_case {
    const char* name;
    const char* mode;
    bool recopied;  // overwrite and skip: converted once more; merge: failed
};

const lost_case k_modes[] = {
    {"overwrite", "--mode=0", true},
    {"skip", "--mode=2", true},
    {"merge", "--mode=1", false},
};

class reconnect_test : public migration_test {
protected:
    void SetUp() override {
        migration_test::SetUp();
        ASSERT_EQ("", mariadb_->load("qvx_reconnect", k_tables, database_));
    }

    std::vector<std::string> options(const char* mode) const {
        std::vector<std::string> args = mariadb_->options();
        for (const char* more : {"--dest=E2E", "--db2schema=app", "--loglevel=3"}) args.push_back(more);
        args.push_back("--src=" + database_);
        args.push_back(mode);
        return args;
    }

    // A fresh stand-in database, so that every case starts without the tables of the last; merge
    // mode appends to a table with an identity GENERATED ALWAYS, which the copy has to switch.
    void recreate_db2(const lost_case& c) {
        db2sim({"drop", "E2E"});
        outcome created = db2sim({"create", "E2E"});
        ASSERT_EQ(0, created.status) << created.err;
        if (!c.recopied)
            db2_sql("CREATE TABLE APP.\"big\" (\"id\" INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY "
                    "(START WITH 1, INCREMENT BY 7), \"v\" INTEGER)");
    }

    // Checks what every case shares: the lost table reported with its cause, then either
    // converted once more (all its rows) or failed with the rows it had appended, which are
    // those DB2 holds; the tables before and after it converted; the exit status.
    void expect_outcome(const lost_case& c, const outcome& result, const std::string& cause) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(result.timed_out);
        EXPECT_NE(std::string::npos, result.out.find("Error:\nbig: " + cause)) << result.out;
        EXPECT_EQ((rows{{"2"}}), db2_sql("SELECT COUNT(*) FROM APP.\"later\""));
        EXPECT_EQ((rows{{"1"}}), db2_sql("SELECT COUNT(*) FROM APP.\"aaa\""));
        const rows big = db2_sql("SELECT COUNT(*) FROM APP.\"big\"");
        ASSERT_EQ(1u, big.size());
        const std::string copied = big[0][0].value_or("");
        if (c.recopied) {
            EXPECT_EQ(0, result.status) << result.out << result.err;
            EXPECT_NE(std::string::npos, result.out.find("Converting table big once more from the start\n"
                                                         "Converting table big (400000 records)"))
                << result.out;
            EXPECT_EQ("400000", copied);
            EXPECT_NE(std::string::npos,
                      result.out.find("Summary: 3 tables converted, 0 skipped, 0 failed; 400003 records copied, 0 refused"))
                << result.out;
            // Each row once: the first attempt's rows went with the table.
            EXPECT_EQ((rows{{"400000"}}), db2_sql("SELECT MAX(\"id\") FROM APP.\"big\""));
        } else {
            EXPECT_EQ(1, result.status) << result.out << result.err;
            EXPECT_EQ(std::string::npos, result.out.find("once more from the start")) << result.out;
            // "Merge mode: <n> row(s) had been appended" (read by hand: GCC 12 warns inside
            // std::regex under the sanitizers).
            const std::string merge_mode = "Merge mode: ";
            const std::size_t at = result.out.find(merge_mode);
            ASSERT_NE(std::string::npos, at) << result.out;
            const std::size_t count_at = at + merge_mode.size();
            const std::size_t count_end = result.out.find_first_not_of("0123456789", count_at);
            ASSERT_NE(std::string::npos, count_end) << result.out;
            const std::string rest = result.out.substr(count_end, result.out.find('\n', count_end) - count_end);
            EXPECT_TRUE(rest.rfind(" row had been appended", 0) == 0 || rest.rfind(" rows had been appended", 0) == 0)
                << result.out;
            EXPECT_EQ(copied, result.out.substr(count_at, count_end - count_at));
            EXPECT_NE(std::string::npos,
                      result.out.find("Summary: 2 tables converted, 0 skipped, 1 failed; " +
                                      std::to_string(std::stoll(copied) + 3) + " records copied, 0 refused"))
                << result.out;
            // The identity is ALWAYS again and continues after the rows appended, as after a
            // normal end (where none was appended, where it started).
            EXPECT_EQ((rows{{"A"}}), db2_sql("SELECT GENERATED FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'APP' "
                                             "AND TABNAME = 'big' AND COLNAME = 'id'"));
            db2_sql("INSERT INTO APP.\"big\" (\"v\") VALUES (0)");
            EXPECT_EQ((rows{{copied == "0" ? std::string("1") : std::to_string(std::stoll(copied) + 7)}}),
                      db2_sql("SELECT \"id\" FROM APP.\"big\" WHERE \"v\" = 0"));
        }
    }

    std::string database_;
};

// The agent's session killed while it streams "big": a new session with a new snapshot, said so.
TEST_F(reconnect_test, a_killed_mysql_session_reconnects_and_the_run_goes_on) {
    for (const lost_case& c : k_modes) {
        recreate_db2(c);
        bool killed = false;
        const outcome result = run_program(QVXAGENT_PATH, options(c.mode), folder_, [&](pid_t) {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
            while (!killed && std::chrono::steady_clock::now() < deadline) {
                const rows streaming = mariadb_->query(
                    "SELECT ID FROM information_schema.PROCESSLIST WHERE DB = '" + database_ +
                    "' AND INFO LIKE 'SELECT %big%' AND INFO NOT LIKE '%COUNT%' AND INFO NOT LIKE '%LIMIT 0' AND ID <> CONNECTION_ID()");
                if (!streaming.empty()) {
                    // Some rows on their way first: the loss comes in the middle of the table.
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    killed = mariadb_->execute("KILL " + streaming[0][0].value_or("0")).empty();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        ASSERT_TRUE(killed) << c.name << "\n" << result.out;
        expect_outcome(c, result, "Lost connection to MySQL server during query");
        EXPECT_NE(std::string::npos, result.out.find("Warning: big: reconnected to the MySQL server; snapshot renewed"))
            << c.name << "\n" << result.out;
    }
}

// The DB2 connection lost while an insert array of "big" is sent (the second array of the run;
// the first is "aaa"'s single row): reconnected, the same outcome by mode.
TEST_F(reconnect_test, a_lost_db2_connection_reconnects_and_the_run_goes_on) {
    for (const lost_case& c : {k_modes[0], k_modes[2]}) {
        recreate_db2(c);
        const outcome result =
            run_child(QVXAGENT_PATH, options(c.mode), folder_,
                      {{"DB2SIM_HOME", (folder_ / "db2").string()},
                       {"QVX_DB2_CLI", QVX_TEST_DB2SIM_LIB},
                       {"DB2SIM_FAIL", "SQLExecute:3:-30081"}},
                      300);
        expect_outcome(c, result, "SQL30081N A communication error has been detected.");
        EXPECT_NE(std::string::npos, result.out.find("Reconnected to DB2 database E2E")) << c.name << "\n" << result.out;
        // Not a refused record: the array failed with the connection, not its rows.
        EXPECT_EQ(std::string::npos, result.out.find("record #")) << c.name << "\n" << result.out;
    }
}

}  // namespace
