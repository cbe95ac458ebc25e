// DB2 failing once, anywhere on the path that opens a table, learns its identity, switches it
// and prepares the INSERT: every such failure ends in a report (the table failed, with DB2's
// message), never in a crash, a lost identity or a failure counted as a success.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

class fault_test : public migration_test {
protected:
    // A fresh stand-in database with the merge target, then the agent with one injected fault.
    outcome run_with_fault(const std::string& database, const std::string& fault) {
        db2sim({"drop", "E2E"});
        outcome created = db2sim({"create", "E2E"});
        EXPECT_EQ(0, created.status) << created.err;
        db2_sql("CREATE TABLE APP.\"always_ids\" (\"id\" INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY "
                "(START WITH 1000, INCREMENT BY 7), \"v\" INTEGER)");
        std::vector<std::string> args = mariadb_->options();
        for (const char* more : {"--dest=E2E", "--db2schema=app", "--mode=1"}) args.push_back(more);
        args.push_back("--src=" + database);
        return run_child(QVXAGENT_PATH, args, folder_,
                         {{"DB2SIM_HOME", (folder_ / "db2").string()},
                          {"QVX_DB2_CLI", QVX_TEST_DB2SIM_LIB},
                          {"DB2SIM_FAIL", fault}},
                         120);
    }
    // IDENTITY and GENERATED of a table's "id" column, empty when the table is missing.
    rows identity_of(const std::string& table) {
        return db2_sql("SELECT IDENTITY, GENERATED FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'APP' AND TABNAME = '" +
                       table + "' AND COLNAME = 'id'");
    }
};

TEST_F(fault_test, each_call_on_the_table_path_failing_once_is_reported) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_faults",
                                 "CREATE TABLE new_ids (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
                                 "INSERT INTO new_ids VALUES (5, 1), (9, 2);"
                                 "CREATE TABLE always_ids (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
                                 "INSERT INTO always_ids VALUES (3, 1), (2000, 2);",
                                 database));
    // The CLI calls of opening a table, its catalog queries, the identity statements and the
    // INSERT's prepare. Each is failed at its first call, its second..., until a run no longer
    // reaches that call.
    const char* functions[] = {"SQLPrepareW", "SQLExecDirectW", "SQLColumnsW", "SQLFetch", "SQLGetData"};
    for (const char* function : functions) {
        for (int nth = 1;; ++nth) {
            const std::string fault = std::string(function) + ":" + std::to_string(nth) + ":-911";
            outcome result = run_with_fault(database, fault);
            ASSERT_FALSE(result.timed_out) << fault;
            ASSERT_NE(-1, result.status) << fault << ": the agent did not exit\n" << result.out << result.err;
            const bool clean = result.out.find("2 tables converted, 0 skipped, 0 failed; 4 records copied, 0 refused") !=
                                   std::string::npos &&
                               result.out.find("Error:") == std::string::npos;
            if (clean) {
                // The call was never reached: this run is the one without a fault.
                ASSERT_GT(nth, 1) << fault << ": the call is never made";
                break;
            }
            EXPECT_NE(std::string::npos, result.out.find("Error:\n")) << fault << ": no report\n" << result.out;
            // The identity is never dropped, whatever failed.
            for (const char* table : {"new_ids", "always_ids"}) {
                const rows identity = identity_of(table);
                if (!identity.empty()) {
                    EXPECT_EQ("Y", identity[0][0]) << fault << ": " << table;
                }
            }
            // A run that reports no failure copied everything and left the identities as they were.
            if (result.out.find("0 failed; 4 records copied, 0 refused") != std::string::npos) {
                EXPECT_EQ((rows{{"2"}}), db2_sql("SELECT COUNT(*) FROM APP.\"new_ids\"")) << fault;
                EXPECT_EQ((rows{{"2"}}), db2_sql("SELECT COUNT(*) FROM APP.\"always_ids\"")) << fault;
                EXPECT_EQ((rows{{"Y", "A"}}), identity_of("always_ids")) << fault << "\n" << result.out;
            }
        }
    }
    // After a clean run both identities continue after the copied values, each with its own step.
    db2_sql("INSERT INTO APP.\"new_ids\" (\"v\") VALUES (3)");
    db2_sql("INSERT INTO APP.\"always_ids\" (\"v\") VALUES (3)");
    EXPECT_EQ((rows{{"10"}}), db2_sql("SELECT \"id\" FROM APP.\"new_ids\" WHERE \"v\" = 3"));
    EXPECT_EQ((rows{{"2007"}}), db2_sql("SELECT \"id\" FROM APP.\"always_ids\" WHERE \"v\" = 3"));
    EXPECT_EQ((rows{{"Y", "A"}}), identity_of("always_ids"));
}

// The INSERT's prepare failing fails the table with DB2's message; it is not a refused record.
TEST_F(fault_test, a_failed_prepare_fails_the_table) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_prepare", "CREATE TABLE a (id INT AUTO_INCREMENT PRIMARY KEY, v INT);"
                                                "INSERT INTO a (v) VALUES (1), (2), (3);",
                                 database));
    outcome result = run_with_fault(database, "SQLPrepareW:1:-911");
    ASSERT_EQ(1, result.status) << "a failed table" << result.out << result.err;
    EXPECT_NE(std::string::npos, result.out.find("a: SQL0911N The current transaction has been rolled back")) << result.out;
    EXPECT_EQ(std::string::npos, result.out.find("record #")) << result.out;
    EXPECT_NE(std::string::npos, result.out.find("0 tables converted, 0 skipped, 1 failed; 0 records copied, 0 refused"))
        << result.out;
    EXPECT_EQ((rows{{"Y", "D"}}), identity_of("a"));
}

}  // namespace
