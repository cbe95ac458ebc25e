// The conversion run against small in-memory databases: what the loop itself decides (modes,
// names, the per-record and per-entry handlers, closing the destination, counters, the summary).
// The real MySQL and DB2 sides are exercised end to end by the agent tests.
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

#include "common/console_progress.h"
#include "common/error_handler.h"
#include "common/error_messages.h"
#include "common/convertor.h"
#include "db2/db2_engine.h"
#include "sql/mysql_engine.h"
#include "tk/text_utils.h"
#include "udb/database.h"

namespace {

// One table of an in-memory server: integer columns, rows of integers, and the failures its
// destination record-sets should produce.
struct mem_table {
    std::vector<std::u16string> columns;
    std::vector<std::vector<int>> rows;
    size_t index_count = 0;
    // Appends (counted from 1) that throw at once, like a value DB2 cannot take.
    std::set<int> refuse_at_append;
    // Appends (counted from 1) that the DB2 side refuses when it sends the last array at close().
    std::set<int> refuse_at_close;
    bool close_fails = false;
    // An append (counted from 1) that fails the whole table, like a lost DB2 connection; with
    // level 1 the failure ends the run.
    int fail_at_append = 0;
    int fail_level = 0;
    // The count the source reports when it is not the number of rows (rows added or deleted
    // since it was taken, or a table too large to build).
    std::optional<int64_t> counted;
    int appended = 0;
    bool closed = false;
};

struct mem_server {
    std::map<std::u16string, mem_table> tables;
    // Tables created by the run whose append of that number (from 1) fails the table.
    std::map<std::u16string, int> fail_created_at_append;
    // SELECT text -> the table its rows come from.
    std::map<std::u16string, std::u16string> queries;
    // Tables whose DROP the server refuses.
    std::set<std::u16string> refuse_drop;
};

class mem_recordset : public udb_recordset {
public:
    mem_recordset(const std::u16string& name, mem_table& table, const std::u16string& query = {})
        : udb_recordset(name, query, true), table_(table) {
        for (const auto& column : table.columns)
            schema_.add_field(std::make_unique<t_ftd>(4, column, VT_I4, false, false));
        for (size_t index_idx = 0; index_idx < table.index_count; ++index_idx) {
            udb_index index;
            index.name = u"ix" + std::u16string(1, u'0' + index_idx);
            indexes_.append(index);
        }
        record_count_ = table.counted.value_or(static_cast<int64_t>(table.rows.size()));
    }

    void append_record(const udb_record& record) override {
        int number = ++table_.appended;
        if (table_.refuse_at_append.count(number)) throw db2_exception(SQL_ERROR, "value refused");
        if (number == table_.fail_at_append) throw tk_exception("destination lost", table_.fail_level);
        std::vector<int> row;
        // Texts (rows read from MariaDB) are kept as their length.
        for (const auto& field : record.get_fields())
            row.push_back(field->vartype() == VT_BSTR ? static_cast<int>(field->get_bstr()->size())
                                                      : field->to_long());
        table_.rows.push_back(row);
    }
    void reset() override { load(0); }
    bool is_eof() override { return position_ >= table_.rows.size(); }
    udb_record* get_item() override { return is_eof() ? nullptr : record_.get(); }
    void next() override { load(position_ + 1); }
    void close() override {
        table_.closed = true;
        for (int number : table_.refuse_at_close)
            db2_engine::get_instance().get_record_error_handler()(name_, number,
                                                                  db2_exception(SQL_ERROR, "late"));
        if (table_.close_fails) throw db2_exception(SQL_ERROR, "last array lost");
    }

private:
    void load(size_t position) {
        position_ = position;
        record_ = std::make_unique<udb_record>();
        if (is_eof()) return;
        for (size_t column_idx = 0; column_idx < table_.columns.size(); ++column_idx)
            record_->add_field(std::make_unique<udb_field>(
                table_.columns[column_idx], 4, ole_variant(table_.rows[position][column_idx])));
    }

    mem_table& table_;
    size_t position_ = 0;
    std::unique_ptr<udb_record> record_;
};

class mem_database : public udb_database {
public:
    mem_database(mem_server& server, bool case_sensitive)
        : udb_database(u"mem", 1, case_sensitive), server_(server) {
        for (const auto& table : server.tables) table_names_.push_back(table.first);
    }
    std::unique_ptr<udb_recordset> create_table(const std::u16string& name,
                                                const udb_schema& schema,
                                                const udb_indexes& indexes) override {
        mem_table& table = server_.tables[name];
        for (const t_ftd* field : schema.get_fields()) table.columns.push_back(field->name);
        if (server_.fail_created_at_append.count(name))
            table.fail_at_append = server_.fail_created_at_append.at(name);
        table.index_count = indexes.size();
        table_names_.push_back(name);
        return std::make_unique<mem_recordset>(name, table);
    }
    bool delete_tab(const std::u16string& name) override {
        if (server_.refuse_drop.count(name) != 0) {
            last_error_ = "SQL0911N  The current transaction has been rolled back (lock timeout).";
            return false;
        }
        server_.tables.erase(name);
        return udb_database::delete_tab(name);
    }
    std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int32_t) override {
        if (server_.tables.count(name) == 0) throw tk_exception("no such table", 0);
        return std::make_unique<mem_recordset>(name, server_.tables.at(name));
    }
    std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& text,
                                             int32_t) override {
        return std::make_unique<mem_recordset>(name, server_.tables.at(server_.queries.at(text)),
                                               text);
    }
    bool query(const std::u16string&) override { return true; }

private:
    mem_server& server_;
};

class test_convertor : public quorvex_convertor {
public:
    mem_server mysql;
    mem_server db2;
    bool console = true;
    // Read from the private MariaDB server (connected by the test) instead of `mysql`.
    bool real_source = false;

protected:
    bool is_console() const override { return console; }
    std::unique_ptr<udb_database> open_source_database() override {
        if (real_source) return quorvex_convertor::open_source_database();
        return std::make_unique<mem_database>(mysql, false);
    }
    std::unique_ptr<udb_database> open_destination_database() override {
        return std::make_unique<mem_database>(db2, true);
    }
};

mem_table table_of(std::vector<std::vector<int>> rows, size_t index_count = 0) {
    mem_table table;
    table.columns = {u"id", u"qty"};
    table.rows = std::move(rows);
    table.index_count = index_count;
    return table;
}

const std::vector<std::vector<int>> k_three_rows = {{1, 10}, {2, 20}, {3, 30}};

class conversion_run : public ::testing::Test {
protected:
    // Runs the conversion and returns what it printed on standard output.
    std::string run() {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        converter.run();
        err = testing::internal::GetCapturedStderr();
        return testing::internal::GetCapturedStdout();
    }

    error_handler handler{qvx_error_message_count, qvx_error_messages};
    test_convertor converter;
    std::string err;
};

TEST_F(conversion_run, modes_treat_an_existing_table_as_chosen) {
    struct mode_case {
        const char* name;
        int32_t mode;
        std::vector<std::vector<int>> existing;
        std::vector<std::u16string> existing_columns;
        std::vector<std::vector<int>> expected;
        std::string report;
        bool drop_refused = false;
    };
    const mode_case cases[] = {
        {"overwrite drops the old rows",
         quorvex_convertor::mode_overwrite,
         {{9, 90}},
         {u"id", u"qty"},
         k_three_rows,
         ""},
        {"skip leaves the table alone",
         quorvex_convertor::mode_skip,
         {{9, 90}},
         {u"id", u"qty"},
         {{9, 90}},
         ""},
        {"merge appends",
         quorvex_convertor::mode_merge,
         {{9, 90}},
         {u"id", u"qty"},
         {{9, 90}, {1, 10}, {2, 20}, {3, 30}},
         ""},
        {"merge refuses another structure",
         quorvex_convertor::mode_merge,
         {{9}},
         {u"id"},
         {{9}},
         "Error:\norders: The structure of data source does not conform to the destination "
         "table.\n"},
        {"overwrite that DB2 cannot drop leaves the table as it was",
         quorvex_convertor::mode_overwrite,
         {{9, 90}},
         {u"id", u"qty"},
         {{9, 90}},
         "Error:\norders: The existing table could not be dropped and is left as it was: SQL0911N  "
         "The current transaction has been rolled back (lock timeout).\n",
         true},
    };
    for (const auto& c : cases) {
        converter.mysql.tables = {{u"orders", table_of(k_three_rows)}};
        mem_table existing = table_of(c.existing);
        existing.columns = c.existing_columns;
        converter.db2.tables = {{u"orders", existing}};
        converter.db2.refuse_drop.clear();
        if (c.drop_refused) converter.db2.refuse_drop = {u"orders"};
        converter.set_run_mode(c.mode);
        converter.set_selected_tables({u"orders"});
        std::string out = run();
        EXPECT_EQ(c.expected, converter.db2.tables.at(u"orders").rows) << c.name;
        EXPECT_NE(std::string::npos, out.find(c.report)) << c.name << "\n" << out;
        converter.tables_and_queries().clear();
    }
}

// A record refused at once and one refused when the last array goes are both reported with the
// table and their number; the copy goes on, and the summary says what happened.
TEST_F(conversion_run, refused_records_are_reported_and_the_copy_goes_on) {
    mem_table source = table_of({{1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}});
    converter.mysql.tables = {{u"orders", source}};
    converter.db2.tables = {{u"orders", table_of({})}};
    converter.db2.tables[u"orders"].refuse_at_append = {2};
    converter.db2.tables[u"orders"].refuse_at_close = {5};
    converter.set_run_mode(quorvex_convertor::mode_merge);
    std::string out = run();

    EXPECT_EQ(
        "Converting database  (1 tables)\n"
        "Converting table orders (5 records)\n"
        "Error:\norders, record #2: value refused\n"
        "Error:\norders, record #5: late\n"
        "Summary: 1 tables converted, 0 skipped, 0 failed; 3 records copied, 2 refused\n",
        out);
    EXPECT_EQ(4u, converter.db2.tables.at(u"orders").rows.size());
    EXPECT_EQ(5, converter.db2.tables.at(u"orders").appended);
}

// A failure of one entry (here the last array, sent by close()) is reported with the entry's
// name and the next entry is converted; the counters end at 0 and the finished flag is set.
TEST_F(conversion_run, a_failed_entry_is_reported_and_the_run_goes_on) {
    converter.mysql.tables = {{u"a", table_of(k_three_rows)}, {u"b", table_of(k_three_rows)}};
    converter.db2.tables = {{u"a", table_of({})}};
    converter.db2.tables[u"a"].close_fails = true;
    converter.set_run_mode(quorvex_convertor::mode_merge);
    converter.set_selected_tables({u"a", u"b", u"gone"});
    std::string out = run();

    EXPECT_TRUE(converter.db2.tables.at(u"a").closed);
    EXPECT_NE(std::string::npos, out.find("Error:\na: last array lost\n")) << out;
    EXPECT_EQ(k_three_rows, converter.db2.tables.at(u"b").rows);
    EXPECT_TRUE(converter.db2.tables.at(u"b").closed);
    EXPECT_EQ("Table gone not exists\n", err);
    EXPECT_NE(std::string::npos,
              out.find("Summary: 1 tables converted, 0 skipped, 2 failed; 6 records copied, 0 "
                       "refused\n"))
        << out;
    EXPECT_EQ(0, converter.tables_done());
    EXPECT_EQ(0, converter.table_count());
    EXPECT_TRUE(converter.finished());
}

// A table that fails in the middle is closed (its rows so far sent, its identity put back); a
// failure that ends the run does so only after that, and the summary follows it.
TEST_F(conversion_run, a_failing_table_is_closed_before_anything_ends) {
    for (int level : {0, 1}) {
        converter.mysql.tables = {{u"a", table_of(k_three_rows)}, {u"b", table_of(k_three_rows)}};
        converter.db2.tables = {{u"a", table_of({})}};
        converter.db2.tables[u"a"].fail_at_append = 2;
        converter.db2.tables[u"a"].fail_level = level;
        converter.set_run_mode(quorvex_convertor::mode_merge);
        converter.set_selected_tables({u"a", u"b"});
        std::string out = run();
        EXPECT_TRUE(converter.db2.tables.at(u"a").closed) << level;
        EXPECT_NE(std::string::npos, out.find("Error:\n")) << out;
        EXPECT_EQ(level == 1, converter.last_summary().run_failed) << level;
        EXPECT_EQ(level == 0, converter.db2.tables.count(u"b") == 1) << "the run goes on only at level 0";
        EXPECT_NE(std::string::npos, out.find("Summary: ")) << out;
        converter.tables_and_queries().clear();
    }
}

// Names DB2 cannot take get generated ones, recorded in the destination's name map; names that
// differ only in letter case end in different tables; queries are converted but not counted as
// tables.
TEST_F(conversion_run, names_are_made_safe_and_kept_apart) {
    converter.mysql.tables = {{u"order-lines", table_of(k_three_rows)},
                              {u"Items", table_of({{1, 1}})},
                              {u"items", table_of({{2, 2}})},
                              {u"src", table_of({{7, 7}})}};
    converter.mysql.queries = {{u"SELECT 7", u"src"}};
    converter.tables_and_queries()[u"big-orders"] = u"SELECT 7";
    converter.set_selected_tables({u"order-lines", u"Items", u"items"});
    std::string out = run();

    std::map<std::u16string, std::vector<std::vector<int>>> created;
    for (const auto& [name, table] : converter.db2.tables) created[name] = table.rows;
    ASSERT_EQ(4u, created.size()) << out;
    EXPECT_EQ(k_three_rows, created[u"order_lines"]);
    EXPECT_EQ((std::vector<std::vector<int>>{{7, 7}}), created[u"big_orders"]);
    EXPECT_EQ((std::vector<std::vector<int>>{{1, 1}}), created[u"Items"]);
    created.erase(u"order_lines");
    created.erase(u"big_orders");
    created.erase(u"Items");
    // The second of the two gets a name of its own, not the first one's in another case.
    ASSERT_EQ(1u, created.size());
    EXPECT_NE(u"items", created.begin()->first);
    EXPECT_EQ((std::vector<std::vector<int>>{{2, 2}}), created.begin()->second);
    EXPECT_NE(std::string::npos, out.find("(3 tables)")) << out;
    EXPECT_NE(std::string::npos, out.find("4 tables converted")) << out;
}

// Definitions only and skip indexes: tables are created empty, without their indexes.
TEST_F(conversion_run, options_shape_what_is_created) {
    converter.mysql.tables = {{u"orders", table_of(k_three_rows, 2)}};
    converter.set_definitions_only(true);
    converter.set_skip_indexes(true);
    run();
    const mem_table& created = converter.db2.tables.at(u"orders");
    EXPECT_TRUE(created.rows.empty());
    EXPECT_EQ(0u, created.index_count);

    converter.set_definitions_only(false);
    converter.set_skip_indexes(false);
    run();
    EXPECT_EQ(k_three_rows, converter.db2.tables.at(u"orders").rows);
    EXPECT_EQ(2u, converter.db2.tables.at(u"orders").index_count);
}

// The wizard's converter converts nothing for an empty selection and prints nothing; a stop
// request ends the run quietly before the next record.
TEST_F(conversion_run, wizard_runs_print_nothing_and_stop_on_request) {
    converter.console = false;
    converter.mysql.tables = {{u"orders", table_of(k_three_rows)}};
    EXPECT_EQ("", run());
    EXPECT_TRUE(converter.db2.tables.empty());

    converter.set_selected_tables({u"orders"});
    converter.request_stop();
    EXPECT_EQ("", run());
    EXPECT_TRUE(converter.db2.tables.empty() || converter.db2.tables.at(u"orders").rows.empty());
    EXPECT_TRUE(converter.finished());
    converter.clear_stop_request();
}

// The line before the copy gives the count taken (64 bits wide); the copy reads until the rows
// end, so rows added or deleted since are copied as they are, and the summary counts them.
TEST_F(conversion_run, counts_are_64_bit_and_the_copy_reads_until_the_rows_end) {
    struct count_case {
        const char* name;
        int64_t counted;
        std::string line;
    };
    const count_case cases[] = {
        {"billions of rows", 5000000000LL, "Converting table t (5000000000 records)\n"},
        {"rows added since a count of none", 0, "Converting table t (0 records)\n"},
        {"rows deleted since the count", 10, "Converting table t (10 records)\n"},
    };
    for (const auto& c : cases) {
        converter.mysql.tables = {{u"t", table_of(k_three_rows)}};
        converter.mysql.tables[u"t"].counted = c.counted;
        converter.db2.tables.clear();
        converter.set_selected_tables({u"t"});
        const std::string out = run();
        EXPECT_NE(std::string::npos, out.find(c.line)) << c.name << "\n" << out;
        EXPECT_NE(std::string::npos, out.find("3 records copied")) << c.name << "\n" << out;
        EXPECT_EQ(k_three_rows, converter.db2.tables.at(u"t").rows) << c.name;
        converter.tables_and_queries().clear();
    }
}

namespace {
std::string env_or_fail(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr) ADD_FAILURE() << name << " is not set: start scripts/mariadb";
    return value == nullptr ? std::string() : std::string(value);
}

// What the server has sent to the converter's reading connection so far.
int64_t bytes_sent(quorvex_convertor& converter) {
    auto db = converter.get_sql_engine().open_db(u"information_schema", 1);
    auto status = db->query_records(u"SHOW SESSION STATUS LIKE 'Bytes_sent'");
    return std::stoll(tk_to_utf8(status->get_item()->at(1).to_wstring()));
}
}  // namespace

// A table failed in the middle of a 200 MB stream from MariaDB ends its query on the server:
// the reading connection receives little more than was copied, and the next table of the run,
// read on the same connection in the same snapshot, still converts.
TEST_F(conversion_run, a_table_failed_half_way_ends_its_query_and_the_next_converts) {
    converter.store_mysql_settings(env_or_fail("QVX_MYSQL_HOST"), env_or_fail("QVX_MYSQL_USER"),
                                   env_or_fail("QVX_MYSQL_PASSWORD"), env_or_fail("QVX_MYSQL_PORT"));
    ASSERT_NO_THROW(converter.connect_mysql_server());
    const std::string database = "qvx_t_run_" + std::to_string(::getpid());
    {
        auto admin = converter.get_sql_engine().open_db(u"information_schema", 1);
        admin->query(tk_u16("DROP DATABASE IF EXISTS " + database));
        ASSERT_TRUE(admin->query(tk_u16("CREATE DATABASE " + database)));
        auto db = converter.get_sql_engine().open_db(tk_u16(database), 1);
        ASSERT_TRUE(db->query(u"CREATE TABLE small (id INT PRIMARY KEY, qty INT)"));
        ASSERT_TRUE(db->query(u"INSERT INTO small VALUES (1, 10), (2, 20), (3, 30)"));
    }
    converter.real_source = true;
    converter.set_source_name(tk_u16(database));
    converter.tables_and_queries() = {
        {u"a_huge", u"SELECT seq AS id, REPEAT('x', 1000) AS pad FROM seq_1_to_200000"},
        {u"small", u""}};
    converter.db2.fail_created_at_append[u"a_huge"] = 1000;
    const int64_t before = bytes_sent(converter);
    const std::string out = run();
    const int64_t sent = bytes_sent(converter) - before;

    EXPECT_NE(std::string::npos, out.find("Error:\na_huge: destination lost\n")) << out;
    EXPECT_EQ(k_three_rows, converter.db2.tables.at(u"small").rows) << out;
    EXPECT_EQ(1, converter.last_summary().tables_converted);
    EXPECT_EQ(1, converter.last_summary().tables_failed);
    EXPECT_LT(sent, 200000LL * 1000 / 10) << sent << " bytes sent";
    converter.get_sql_engine().open_db(u"information_schema", 1)->query(
        tk_u16("DROP DATABASE IF EXISTS " + database));
}

TEST(conversion_summary, reads_as_one_line) {
    conversion_summary summary{5, 1, 2, 1234567, 3};
    EXPECT_EQ("Summary: 5 tables converted, 1 skipped, 2 failed; 1234567 records copied, 3 refused",
              quorvex_convertor::format_summary(summary));
}

TEST(console_progress, line_fits_the_terminal) {
    struct line_case {
        const char* name;
        const char* table;
        int64_t done, total;
        double seconds;
        size_t width;
        std::string line;
    };
    const line_case cases[] = {
        {"rate and time left", "orders", 1200, 5000, 3.0, 79,
         "orders: 1200 of 5000 records, 400 records/s, 0:10 left"},
        {"nothing done yet", "orders", 0, 5000, 0.5, 79, "orders: 0 of 5000 records"},
        {"hours left", "t", 3, 12000, 1.0, 79, "t: 3 of 12000 records, 3 records/s, 1:06:39 left"},
        {"all done", "t", 10, 10, 2.0, 79, "t: 10 of 10 records, 5 records/s"},
        {"long name cut", "caf\xC3\xA9_with_a_very_long_name", 1, 2, 0, 30,
         "caf\xC3\xA9_with_a...: 1 of 2 records"},
        {"narrow terminal", "orders", 1, 2, 0, 10, ": 1 of 2 r"},
        {"billions", "t", 3000000000LL, 5000000000LL, 1000.0, 79,
         "t: 3000000000 of 5000000000 records, 3000000 records/s, 11:07 left"},
        {"rows added since the count", "t", 5200, 5000, 2.0, 79, "t: 5200 records, 2600 records/s"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.line,
                  console_progress::format_line(c.table, c.done, c.total, c.seconds, c.width))
            << c.name;
}

}  // namespace
