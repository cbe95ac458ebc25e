// Reading a MySQL database against the private server: the table list, column descriptors and
// defaults, indexes, every value kind, streamed paging and named queries. The suite's database
// is created once per test process and dropped at its end.
#include <gtest/gtest.h>
#include <mysql.h>

#include <set>
#include <vector>

#include "sql_fixture.h"
#include "sql/mysql_recordset.h"
#include "sql/mysql_table.h"

namespace {

// Run in order by SetUpTestSuite; the seq_1_to_N tables are the server's sequence engine. Row 2 of
// types sets only id so every other column is NULL, and row 3 holds zero bits and the zero
// datetime.
const char* const fixture_statements[] = {
    "CREATE TABLE types ("
    " id INT NOT NULL AUTO_INCREMENT PRIMARY KEY,"
    " t TINYINT, tu TINYINT UNSIGNED, s SMALLINT, su SMALLINT UNSIGNED, m MEDIUMINT,"
    " mu MEDIUMINT UNSIGNED, i INT, iu INT UNSIGNED, b BIGINT, bu BIGINT UNSIGNED,"
    " f FLOAT, f73 FLOAT(7,3), f70 FLOAT(7,0), d DOUBLE, dec102 DECIMAL(10,2),"
    " dec102u DECIMAL(10,2) UNSIGNED, dt DATE, tm TIME, dtm DATETIME, ts TIMESTAMP NULL DEFAULT NULL,"
    " y YEAR, bit1 BIT(1), bit16 BIT(16), c CHAR(20), vc VARCHAR(20), tt TINYTEXT, tx TEXT,"
    " bl BLOB, vb VARBINARY(10), e ENUM('red','green'), st SET('a','b'))",
    "INSERT INTO types VALUES (1, -5, 200, -300, 60000, -8000000, 16000000, -2000000000,"
    " 4000000000, -9000000000000000000, 18000000000000000000, 1.5, 12.375, 7, 2.25, -12.34,"
    " 99999999.99, '2024-02-29', '13:14:15', '2024-02-29 13:14:15', '2024-02-29 13:14:15',"
    " 2024, b'1', b'0000000000000001', 'abc', '', 'x\xF0\x9F\x98\x80y', CONCAT('A', CHAR(0), 'B'),"
    " x'00FF', 'k', 'green', 'a,b')",
    "INSERT INTO types (id) VALUES (2)",
    "INSERT INTO types (id, bit1, bit16, dtm) VALUES (3, b'0', b'0', '0000-00-00 00:00:00')",
    "CREATE VIEW v_types AS SELECT id, t FROM types",
    "CREATE TABLE defs (a INT NOT NULL, b INT DEFAULT 5, c VARCHAR(10) NOT NULL DEFAULT '',"
    " d VARCHAR(10) DEFAULT 'x''y', e DATETIME NOT NULL DEFAULT '0000-00-00 00:00:00',"
    " f DATE DEFAULT '2020-01-02', g BIT(1) DEFAULT b'0', h BIT(1) DEFAULT b'1',"
    " i DECIMAL(6,2) DEFAULT 1.50, j TEXT)",
    "CREATE TABLE keyed (a INT NOT NULL, b INT NOT NULL, c INT, d VARCHAR(10),"
    " PRIMARY KEY (b, a), UNIQUE KEY uq (d), KEY k_cd (c, d))",
    "CREATE TABLE parent (id INT PRIMARY KEY) ENGINE=InnoDB",
    "CREATE TABLE child (id INT PRIMARY KEY, parent_id INT,"
    " CONSTRAINT fk_parent FOREIGN KEY (parent_id) REFERENCES parent (id)) ENGINE=InnoDB",
    "CREATE TABLE big (id INT PRIMARY KEY, name VARCHAR(20))",
    "INSERT INTO big SELECT seq, CONCAT('row ', seq) FROM seq_1_to_600",
    "CREATE TABLE shrinking (id INT PRIMARY KEY)",
    "INSERT INTO shrinking VALUES (1), (2), (3), (4), (5)",
    "CREATE TABLE empty_t (id INT)",
    "CREATE TABLE bytes (b BINARY(4), vb VARBINARY(8), bl BLOB, tb TEXT COLLATE utf8mb4_bin,"
    " vcb VARCHAR(10) COLLATE utf8mb4_bin, j JSON)",
    "INSERT INTO bytes VALUES (x'00FF', x'C328FF00', x'FF', 'bin \xE2\x9C\x93', 'x', '[1]')",
    "CREATE TABLE odd_values (id INT PRIMARY KEY, t TIME, d DATE, dt DATETIME)",
    "INSERT INTO odd_values VALUES (1, '100:00:00', '2024-00-15', '2024-01-00 10:00:00'),"
    " (2, '-00:30:00', '0000-01-01', '0000-00-00 00:00:00'), (3, '24:00:00', '0001-01-01',"
    " '0049-03-04 05:06:07')",
    "CREATE TABLE `a``b` (id INT, `we``ird` VARCHAR(5))",
    "INSERT INTO `a``b` VALUES (1, 'one'), (2, 'two')",
    "CREATE TABLE growing (id INT PRIMARY KEY)",
    "INSERT INTO growing VALUES (1), (2), (3)",
    "CREATE TABLE snap (id INT PRIMARY KEY) ENGINE=InnoDB",
    "INSERT INTO snap VALUES (1), (2)",
    "CREATE TABLE blobs (id INT PRIMARY KEY, b MEDIUMBLOB)",
    "INSERT INTO blobs SELECT seq, REPEAT(CHAR(seq), 100000) FROM seq_1_to_10",
};

// 200,000 rows of 1,000 bytes each, made by the server as they are sent: 200 MB if read whole.
const char16_t k_huge_query[] = u"SELECT seq, REPEAT('x', 1000) AS pad FROM seq_1_to_200000";
// 200,000 rows times 1,000 bytes of padding is 200,000,000 bytes, not counting any protocol
// overhead per row.
const int64_t k_huge_bytes = 200000LL * 1000;

// One engine and one private database serve the whole suite through static members; each test
// opens its own db_ handle on that database in SetUp.
class sql_read_test : public ::testing::Test {
protected:
    // Errors are caught and stored instead of thrown, so a missing server makes every test fail
    // with the message in SetUp rather than leaving the tests unreported.
    static void SetUpTestSuite() {
        try {
            engine_ = new sql_engine;
            connect_to_test_server(*engine_);
            database_ = new private_database(*engine_, "read");
            auto db = engine_->open_db(database_->wname(), 1);
            for (const char* statement : fixture_statements)
                if (!db->query(tk_u16(statement))) throw std::runtime_error(statement);
        } catch (const std::exception& e) {
            setup_error_ = new std::string(e.what());
        }
    }
    static void TearDownTestSuite() {
        // The database is deleted first because its destructor uses the engine to drop it; the
        // pointers are then cleared so a later suite setup starts from null.
        delete database_;
        delete engine_;
        delete setup_error_;
        database_ = nullptr;
        engine_ = nullptr;
        setup_error_ = nullptr;
    }
    void SetUp() override {
        // FAIL returns from SetUp, so the test body does not run against a missing engine or
        // database.
        if (setup_error_ != nullptr) FAIL() << *setup_error_;
        db_ = engine_->open_db(database_->wname(), 1);
    }
    // Closes the per-test handle before the suite teardown deletes the engine.
    void TearDown() override { db_.reset(); }

    // Copies of every record of a reader, in reading order.
    static std::vector<std::vector<udb_field>> read_all(udb_recordset& reader) {
        std::vector<std::vector<udb_field>> rows;
        // Reset first, so each call reads a full pass from the first record; a null record is
        // recorded as a failure and ends the loop.
        for (reader.reset(); !reader.is_eof(); reader.next()) {
            const udb_record* record = reader.get_item();
            EXPECT_NE(nullptr, record);
            if (record == nullptr) break;
            std::vector<udb_field> row;
            // Each field is copied, so the rows stay valid after the reader moves on or is
            // destroyed.
            for (const auto& field : record->get_fields()) row.push_back(*field);
            rows.push_back(std::move(row));
        }
        return rows;
    }
    // What the server has sent to this connection so far.
    int64_t bytes_sent() {
        // Reads the value column of the Bytes_sent row; the status query's own reply is counted as
        // well, so callers only compare differences between two readings.
        auto status = db_->query_records(u"SHOW SESSION STATUS LIKE 'Bytes_sent'");
        return std::stoll(tk_to_utf8(status->get_item()->at(1).to_wstring()));
    }
    // Finds a column by its exact name; on a miss it records a failure and returns 0, so callers
    // still index a column that exists.
    static size_t column_of(const udb_recordset& reader, std::u16string_view name) {
        const udb_schema& schema = reader.get_schema();
        for (size_t column_idx = 0; column_idx < schema.size(); ++column_idx)
            if (schema[column_idx].name == name) return column_idx;
        ADD_FAILURE() << "no column " << tk_to_utf8(name);
        return 0;
    }

    static inline sql_engine* engine_ = nullptr;
    static inline private_database* database_ = nullptr;
    static inline std::string* setup_error_ = nullptr;
    std::unique_ptr<udb_database> db_;
};

}  // namespace

// Views are not listed, and lookups ignore case: TYPES finds the types table with its 3 rows.
TEST_F(sql_read_test, table_list_holds_base_tables_only) {
    const auto& names = db_->get_table_names();
    for (const char16_t* name : {u"types", u"defs", u"keyed", u"big", u"empty_t", u"a`b", u"child"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << tk_to_utf8(name);
    EXPECT_FALSE(db_->is_table_exist(u"v_types"));
    EXPECT_TRUE(db_->is_table_exist(u"TYPES"));
    EXPECT_EQ(3, db_->get_table(u"TYPES", 1)->get_record_count());
    // Asking for a view by name is stopped by the internal-error assertion instead of reading it
    // as a table.
    try {
        db_->get_table(u"v_types", 1);
        ADD_FAILURE() << "a view was read";
    } catch (const tk_mail_assertion& e) {
        EXPECT_EQ("Internal error: \ncode=" + tk_mail_assertion::encode_location("sql_db", 120), e.what());
    }
}

TEST_F(sql_read_test, column_descriptors_follow_the_mysql_types) {
    auto table = db_->get_table(u"types", 1);
    struct descriptor_case {
        const char16_t* column;
        VARTYPE vartype;
        int32_t reserved;
        int64_t size;   // -1: not checked
    };
    // reserved holds precision and scale for decimals, 0x0703 for FLOAT(7,3) and 0x0A02 for
    // DECIMAL(10,2), and tells DATE (2), TIME (3), DATETIME (1) and TIMESTAMP (0) apart;
    // FLOAT(7,0) with scale 0 stays VT_R4.
    const descriptor_case cases[] = {
        {u"t", VT_I1, 0, -1}, {u"tu", VT_UI1, 0, -1}, {u"s", VT_I2, 0, -1},
        {u"su", VT_UI2, 0, -1}, {u"m", VT_I4, 0, -1}, {u"mu", VT_I4, 0, -1},
        {u"i", VT_I4, 0, -1}, {u"iu", VT_UI4, 0, -1}, {u"b", VT_I8, 1, -1},
        {u"bu", VT_UI8, 2, -1}, {u"f", VT_R4, 0, -1}, {u"f73", VT_DECIMAL, 0x0703, -1},
        {u"f70", VT_R4, 0, -1}, {u"d", VT_R8, 0, -1}, {u"dec102", VT_DECIMAL, 0x0A02, -1},
        {u"dec102u", VT_DECIMAL, 0x0A02, -1}, {u"dt", VT_DATE, 2, -1}, {u"tm", VT_DATE, 3, -1},
        {u"dtm", VT_DATE, 1, -1}, {u"ts", VT_DATE, 0, -1}, {u"y", VT_UI2, 0, -1},
        {u"bit1", VT_BOOL, 0, -1}, {u"bit16", VT_I8, 0, -1},
        {u"c", VT_BSTR, 0, 80},    // CHAR keeps the byte length (4 bytes a character)
        {u"vc", VT_BSTR, 0, 20},   // VARCHAR counts characters
        {u"tt", VT_BSTR, 0, -1}, {u"tx", VT_BSTR, 0, -1}, {u"bl", VT_BLOB, 0, 65535},
        {u"vb", VT_BLOB, 0, 10}, {u"e", VT_BSTR, 0, -1}, {u"st", VT_BSTR, 0, -1},
    };
    for (const auto& c : cases) {
        const t_ftd& ftd = table->get_schema()[column_of(*table, c.column)];
        const std::string name = tk_to_utf8(c.column);
        EXPECT_EQ(c.vartype, ftd.vartype) << name;
        EXPECT_EQ(c.reserved, ftd.reserved) << name;
        if (c.size >= 0) {
            EXPECT_EQ(c.size, ftd.size) << name;
        }
        // All listed columns are nullable; only id, checked below, is NOT NULL and auto-increment.
        EXPECT_FALSE(ftd.b_not_null) << name;
    }
    const t_ftd& id = table->get_schema()[0];
    EXPECT_TRUE(id.b_not_null);
    EXPECT_TRUE(id.b_auto_increment);
}

TEST_F(sql_read_test, defaults_come_typed_and_zero_dates_become_nullable) {
    auto table = db_->get_table(u"defs", 1);
    struct default_case {
        const char16_t* column;
        bool not_null;
        VARTYPE def_type;
        std::u16string def_text;
    };
    // a and c are NOT NULL; e is declared NOT NULL too, but its zero-date default is dropped and
    // the column becomes nullable.
    const default_case cases[] = {
        {u"a", true, VT_EMPTY, u""},          // NOT NULL number without default
        {u"b", false, VT_I4, u"5"},
        {u"c", true, VT_BSTR, u""},           // NOT NULL text: an empty text
        {u"d", false, VT_BSTR, u"x'y"},
        {u"e", false, VT_EMPTY, u""},         // zero date: no default, NULL allowed
        {u"f", false, VT_BSTR, u"2020-01-02"},
        {u"g", false, VT_BOOL, u"0"},         // b'0' is false
        {u"h", false, VT_BOOL, u"1"},
        {u"i", false, VT_DECIMAL, u"1.50"},
        {u"j", false, VT_EMPTY, u""},
    };
    for (const auto& c : cases) {
        const t_ftd& ftd = table->get_schema()[column_of(*table, c.column)];
        const std::string name = tk_to_utf8(c.column);
        EXPECT_EQ(c.not_null, ftd.b_not_null) << name;
        EXPECT_EQ(c.def_type, ftd.def_value.vartype()) << name;
        EXPECT_EQ(c.def_text, ftd.def_value.to_wstring()) << name;
    }
}

TEST_F(sql_read_test, indexes_keep_key_order_and_foreign_keys_are_read) {
    auto keyed = db_->get_table(u"keyed", 1);
    const udb_indexes& indexes = keyed->get_indexes();
    // Exactly three indexes; the primary key keeps its declared order b, a rather than the table's
    // column order.
    ASSERT_EQ(3u, indexes.size());
    const udb_index& primary = indexes.get_index(u"PRIMARY");
    EXPECT_TRUE(primary.primary);
    EXPECT_TRUE(primary.unique);
    EXPECT_EQ((std::vector<std::u16string>{u"b", u"a"}), primary.fields);
    const udb_index& unique = indexes.get_index(u"uq");
    EXPECT_TRUE(unique.unique);
    EXPECT_FALSE(unique.primary);
    EXPECT_EQ((std::vector<std::u16string>{u"d"}), unique.fields);
    const udb_index& plain = indexes.get_index(u"k_cd");
    EXPECT_FALSE(plain.unique);
    EXPECT_FALSE(plain.primary);
    EXPECT_EQ((std::vector<std::u16string>{u"c", u"d"}), plain.fields);

    auto child = db_->get_table(u"child", 1);
    // is_acceptable_name is false because the foreign key's index name is already taken by an
    // index read from child.
    EXPECT_FALSE(child->get_indexes().is_acceptable_name(u"fk_parent"));   // its index is read
    ASSERT_EQ(1u, db_->get_relationships().size());                         // and the key itself
    const udb_relationship& key = db_->get_relationships()[0];
    EXPECT_EQ(u"fk_parent", key.name);
    EXPECT_EQ(u"child", key.table);
    EXPECT_EQ((std::vector<std::u16string>{u"parent_id"}), key.fields);
    EXPECT_EQ(u"parent", key.ref_table);
    EXPECT_EQ((std::vector<std::u16string>{u"id"}), key.ref_fields);
    // An empty ref_database means the referenced table is in the same database.
    EXPECT_EQ(u"", key.ref_database);
}

TEST_F(sql_read_test, values_arrive_typed) {
    auto table = db_->get_table(u"types", 1);
    // Rows come in id order, so row index 0 is id 1 and index 2 is id 3.
    const auto rows = read_all(*table);
    ASSERT_EQ(3u, rows.size());
    struct value_case {
        int row;
        const char16_t* column;
        VARTYPE vartype;
        std::u16string text;   // to_wstring()
    };
    // f is described as VT_R4 but its value arrives as VT_R8; the expected texts are what
    // to_wstring prints for each kind.
    const value_case cases[] = {
        {0, u"t", VT_I1, u"-5"}, {0, u"tu", VT_UI1, u"200"}, {0, u"s", VT_I2, u"-300"},
        {0, u"su", VT_UI2, u"60000"}, {0, u"m", VT_I4, u"-8000000"}, {0, u"mu", VT_I4, u"16000000"},
        {0, u"iu", VT_UI4, u"4000000000"}, {0, u"b", VT_I8, u"-9000000000000000000"},
        {0, u"bu", VT_UI8, u"18000000000000000000"}, {0, u"f", VT_R8, u"1.5"},  // FLOAT is read as DOUBLE
        {0, u"f73", VT_DECIMAL, u"12.375"},          // FLOAT(M,D) is a decimal, as shown
        {0, u"d", VT_R8, u"2.25"}, {0, u"dec102", VT_DECIMAL, u"-12.34"},
        {0, u"dec102u", VT_DECIMAL, u"99999999.99"}, {0, u"dt", VT_DATE, u"2024-02-29"},
        {0, u"tm", VT_DATE, u"0000-00-00 13:14:15"}, {0, u"dtm", VT_DATE, u"2024-02-29 13:14:15"},
        {0, u"ts", VT_DATE, u"2024-02-29 13:14:15"}, {0, u"y", VT_UI2, u"2024"},
        {0, u"bit1", VT_BOOL, u"1"},
        {0, u"bit16", VT_I8, u"1"},                  // BIT(16) is a number
        {0, u"c", VT_BSTR, u"abc"}, {0, u"vc", VT_BSTR, u""},
        {0, u"tt", VT_BSTR, u"x\U0001F600y"},         // 4-byte UTF-8 arrives whole
        {0, u"tx", VT_BSTR, std::u16string(u"A\0B", 3)},   // a zero byte does not end a text
        {0, u"bl", VT_BYTE_ARRAY, u"0x00FF"}, {0, u"vb", VT_BYTE_ARRAY, u"0x6B"},
        {0, u"e", VT_BSTR, u"green"}, {0, u"st", VT_BSTR, u"a,b"},
        {2, u"bit1", VT_BOOL, u"0"}, {2, u"bit16", VT_I8, u"0"},
        {2, u"dtm", VT_NULL, u""},                    // the zero date is no date
    };
    for (const auto& c : cases) {
        const udb_field& field = rows[c.row][column_of(*table, c.column)];
        const std::string name = tk_to_utf8(c.column) + " of row " + std::to_string(c.row + 1);
        EXPECT_EQ(c.vartype, field.vartype()) << name;
        EXPECT_EQ(c.text, field.to_wstring()) << name;
        EXPECT_EQ(c.column, field.name) << name;
    }
    const uint8_t* bytes = nullptr;
    const udb_field& blob = rows[0][column_of(*table, u"bl")];
    // get_bytes returns the byte count and sets the pointer to the data; for x'00FF' that is 2
    // bytes.
    ASSERT_EQ(2u, blob.get_bytes(bytes));
    EXPECT_EQ(2u, blob.size);   // the value's byte length
    EXPECT_EQ(0x00, bytes[0]);
    EXPECT_EQ(0xFF, bytes[1]);
    // Starts at 1 to skip id: in row 2 every other column was left NULL by its INSERT.
    for (size_t column_idx = 1; column_idx < rows[1].size(); ++column_idx)
        EXPECT_EQ(VT_NULL, rows[1][column_idx].vartype()) << "NULL in " << tk_to_utf8(rows[1][column_idx].name);
}

// Columns of the binary character set hold bytes, taken as they are (BINARY's zero padding
// included); a _bin collation (JSON is one) leaves a column text, BLOB or not.
TEST_F(sql_read_test, binary_character_set_decides_bytes_or_text) {
    auto table = db_->get_table(u"bytes", 1);
    const auto rows = read_all(*table);
    ASSERT_EQ(1u, rows.size());
    struct column_case {
        const char16_t* column;
        VARTYPE column_type;
        int64_t size;   // -1: not checked
        VARTYPE value_type;
        std::u16string text;
    };
    // BINARY(4) pads with zero bytes, so x'00FF' reads back as 0x00FF0000; the same binary text
    // held as VARBINARY stays bytes even where it is not valid UTF-8.
    const column_case cases[] = {
        {u"b", VT_BLOB, 4, VT_BYTE_ARRAY, u"0x00FF0000"},
        {u"vb", VT_BLOB, 8, VT_BYTE_ARRAY, u"0xC328FF00"},   // no UTF-8 text
        {u"bl", VT_BLOB, 65535, VT_BYTE_ARRAY, u"0xFF"},
        {u"tb", VT_BSTR, -1, VT_BSTR, u"bin \u2713"},
        {u"vcb", VT_BSTR, 10, VT_BSTR, u"x"},
        {u"j", VT_BSTR, -1, VT_BSTR, u"[1]"},
    };
    for (const auto& c : cases) {
        const size_t column_idx = column_of(*table, c.column);
        const t_ftd& ftd = table->get_schema()[column_idx];
        const std::string name = tk_to_utf8(c.column);
        EXPECT_EQ(c.column_type, ftd.vartype) << name;
        if (c.size >= 0) {
            EXPECT_EQ(c.size, ftd.size) << name;
        }
        EXPECT_EQ(c.value_type, rows[0][column_idx].vartype()) << name;
        EXPECT_EQ(c.text, rows[0][column_idx].to_wstring()) << name;
    }
}

// A value that is there but does not convert is an error value carrying the server's text, never
// an empty value that the destination would take for NULL or for its default. The zero date is
// NULL; years below 100 are the years written.
TEST_F(sql_read_test, values_that_do_not_convert_are_errors) {
    auto table = db_->get_table(u"odd_values", 1);
    const auto rows = read_all(*table);
    ASSERT_EQ(3u, rows.size());
    struct value_case {
        int row;
        const char16_t* column;
        VARTYPE vartype;
        std::u16string text;   // the error's source text, or to_wstring()
    };
    // A TIME of 100 hours, a negative TIME, a zero month or day and year 0000 each become errors;
    // 24:00:00 and year 1 convert, and the zero datetime is NULL.
    const value_case cases[] = {
        {0, u"t", VT_ERROR, u"100:00:00"}, {0, u"d", VT_ERROR, u"2024-00-15"},
        {0, u"dt", VT_ERROR, u"2024-01-00 10:00:00"},
        {1, u"t", VT_ERROR, u"-00:30:00"},   // not 00:30:00
        {1, u"d", VT_ERROR, u"0000-01-01"}, {1, u"dt", VT_NULL, u""},
        {2, u"t", VT_DATE, u"0000-00-00 24:00:00"}, {2, u"d", VT_DATE, u"0001-01-01"},
        {2, u"dt", VT_DATE, u"0049-03-04 05:06:07"},
    };
    for (const auto& c : cases) {
        const udb_field& field = rows[c.row][column_of(*table, c.column)];
        const std::string name = tk_to_utf8(c.column) + " of row " + std::to_string(c.row + 1);
        EXPECT_EQ(c.vartype, field.vartype()) << name;
        const std::u16string* source = field.get_error_text();
        EXPECT_EQ(c.text, source != nullptr ? *source : field.to_wstring()) << name;
    }
    // Year 1 stays year 1 rather than being moved into another century.
    EXPECT_EQ(1, rows[2][column_of(*table, u"d")].get_systemtime().wYear);
}

// Pages hold 256 rows: the first pass stops after 300 records and so needs pages of 256 and 256;
// the full second pass needs 256, 256 and 88, five store_to calls in all.
TEST_F(sql_read_test, a_table_is_one_stream_per_pass_in_pages_of_256) {
    auto table = db_->get_table(u"big", 1);
    ASSERT_EQ(600, table->get_record_count());
    captured_trace trace(1);
    for (int pass = 0; pass < 2; ++pass) {
        std::set<int32_t> ids;
        int32_t expected_id = 1;
        table->reset();
        for (int record_idx = 0; !table->is_eof(); ++record_idx, table->next()) {
            const int32_t id = table->get_item()->at(0).to_long();
            EXPECT_EQ(expected_id++, id);
            ids.insert(id);
            if (pass == 0 && record_idx == 299) break;   // the first pass stops half-way
        }
        EXPECT_EQ(pass == 0 ? 300u : 600u, ids.size());
    }
    // Each pass opens its own unlimited query, so the statement appears twice and no LIMIT is ever
    // sent.
    EXPECT_EQ(2u, trace.count("sql_limited_query::sql_limited_query(SELECT `id`, `name` FROM `big`)"));
    EXPECT_EQ(0u, trace.count("LIMIT"));
    EXPECT_EQ(2u + 3u, trace.count("sql_limited_query::store_to"));   // 2 pages, then 3
    // After a full pass the reader stays at its end with no current record.
    EXPECT_TRUE(table->is_eof());
    EXPECT_EQ(nullptr, table->get_item());
}

TEST_F(sql_read_test, the_connection_is_free_once_the_last_rows_are_in_memory) {
    {
        auto table = db_->get_table(u"big", 1);
        table->reset();
        // 520 next calls from the first record land on id 521; the first two pages hold ids 1 to
        // 512, so id 521 is in the third and last page (513 to 600), and the whole rest of the
        // result is already in memory.
        for (int record_idx = 0; record_idx < 520; ++record_idx) table->next();   // last page
        // Another query on the same connection succeeds only because the table's stream has fully
        // arrived.
        EXPECT_EQ(1, db_->query_records(u"SELECT 1")->get_record_count());
        EXPECT_EQ(521, table->get_item()->at(0).to_long());
    }
    {
        // The second table is released after one record, in the middle of its first page, and the
        // connection must still accept the next query.
        auto table = db_->get_table(u"big", 1);
        table->reset();
        table->next();
    }   // released in the middle of its stream
    EXPECT_EQ(1, db_->query_records(u"SELECT 1")->get_record_count());
}

TEST_F(sql_read_test, rows_gone_since_the_count_end_the_table_early) {
    auto table = db_->get_table(u"shrinking", 1);
    ASSERT_EQ(5, table->get_record_count());
    run_sql(*db_, "DELETE FROM shrinking WHERE id > 3");
    // The count of 5 was taken before the delete, but the pass ends where the stream ends, after 3
    // rows.
    EXPECT_EQ(3u, read_all(*table).size());
}

// A pass reads until the stream ends: rows added since the count arrive too (a table outside
// the run's snapshot), the count stays what it was.
TEST_F(sql_read_test, rows_added_since_the_count_are_read) {
    auto table = db_->get_table(u"growing", 1);
    ASSERT_EQ(3, table->get_record_count());
    run_sql(*db_, "INSERT INTO growing VALUES (4), (5)");
    const auto rows = read_all(*table);
    // The cleanup runs before the assertions, so a failing ASSERT, which returns early, still
    // leaves growing with its 3 rows.
    run_sql(*db_, "DELETE FROM growing WHERE id > 3");
    ASSERT_EQ(5u, rows.size());
    EXPECT_EQ(5, rows.back()[0].to_long());
    // The count read before the insert is kept; reading the rows does not update it.
    EXPECT_EQ(3, table->get_record_count());
}

namespace {
// Answers every COUNT(*) with 5,000,000,000, the way the server answers for a table that large.
class crafted_count_database : public sql_database {
public:
    using sql_database::sql_database;
    std::unique_ptr<udb_recordset> query_records(const std::u16string& statement) override {
        // rfind with position 0 only matches at the start, so only statements beginning with the
        // count prefix are replaced.
        if (statement.rfind(u"SELECT COUNT(*)", 0) == 0)
            return sql_database::query_records(u"SELECT 5000000000");
        return sql_database::query_records(statement);
    }
};
}  // namespace

TEST_F(sql_read_test, counts_are_64_bit) {
    // Built directly on the engine's connection handle, so the crafted count and the real rows
    // come from the same session.
    crafted_count_database db(database_->wname(), engine_->get_handle(), 1);
    auto table = db.get_table(u"big", 1);
    EXPECT_EQ(5000000000LL, table->get_record_count());
    // Reading stops when the stream ends, so 600 rows arrive despite the 5,000,000,000 count.
    EXPECT_EQ(600u, read_all(*table).size());   // the rows there are, not the count

    struct count_case {
        const char* name;
        ole_variant answer;
        int64_t count;
    };
    // count_of accepts 32- and 64-bit integers, signed or not, and decimal digit texts; a
    // non-numeric text, a negative value or NULL gives -1.
    const count_case cases[] = {
        {"BIGINT", ole_variant(int64_t{5000000000}), 5000000000LL},
        {"BIGINT UNSIGNED", ole_variant(uint64_t{5000000000}), 5000000000LL},
        {"INT", ole_variant(int32_t{600}), 600},
        {"digits", ole_variant(std::u16string(u"5000000000")), 5000000000LL},
        {"not a number", ole_variant(std::u16string(u"50x")), -1},
        {"negative", ole_variant(int64_t{-3}), -1},
        {"NULL", ole_variant(), -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.count, sql_recordset::count_of(c.answer)) << c.name;
}

// A stream left half-way, by a new pass or by releasing its reader, is ended on the server: the
// connection receives a few rows more, not the rest of the 200 MB, and stays in the run's
// snapshot (a row committed meanwhile elsewhere is not seen).
TEST_F(sql_read_test, an_abandoned_stream_ends_on_the_server_and_the_snapshot_stays) {
    // Inside the run the connection keeps one snapshot until end_run.
    engine_->begin_run(false);
    ASSERT_EQ(2, db_->get_table(u"snap", 1)->get_record_count());
    // Taken after the count query so only the abandoned stream's traffic is measured.
    const int64_t before = bytes_sent();
    {
        auto huge = db_->get_query(u"huge", k_huge_query, 1);
        for (int pass = 0; pass < 2; ++pass) {
            huge->reset();
            // 300 records per pass go past the first 256-row page; the second pass's reset
            // abandons the first stream, and leaving the block abandons the second.
            for (int record_idx = 0; record_idx < 300; ++record_idx) huge->next();
            ASSERT_FALSE(huge->is_eof());
        }
    }   // released in the middle of its second pass
    const int64_t sent = bytes_sent() - before;
    // Less than a tenth of the full result, i.e. under 20,000,000 bytes, may have been sent.
    EXPECT_LT(sent, k_huge_bytes / 10) << sent << " bytes sent";

    const server_settings server = server_from_env();
    // A separate raw client connection outside the engine inserts and commits row 3 while the run
    // is still open.
    MYSQL* other = mysql_init(nullptr);
    ASSERT_NE(nullptr, mysql_real_connect(other, server.host.c_str(), server.user.c_str(),
                                          server.password.c_str(), database_->name().c_str(),
                                          static_cast<unsigned>(server.port), nullptr, 0));
    EXPECT_EQ(0, mysql_query(other, "INSERT INTO snap VALUES (3)")) << mysql_error(other);
    mysql_close(other);
    // The engine's connection still sees only 2 rows, proving its snapshot survived the abandoned
    // streams.
    EXPECT_EQ(2u, read_all(*db_->get_table(u"snap", 1)).size());
    engine_->end_run();
    // After end_run the committed row is visible; the DELETE below returns snap to its 2 rows for
    // later tests.
    EXPECT_EQ(3u, read_all(*db_->get_table(u"snap", 1)).size());
    run_sql(*db_, "DELETE FROM snap WHERE id = 3");
}

// A page stops taking records once those in it hold the byte budget (one record at least), so
// rows of large values come a few at a time; every row arrives whole and in order.
TEST_F(sql_read_test, pages_hold_at_most_the_byte_budget) {
    struct budget_case {
        const char* name;
        size_t budget;
        size_t pages;   // store_to calls for the 10 rows of 100,000 bytes
    };
    // With 10 rows of 100,000 bytes, a 250,000-byte page is full after 3 rows (300,000 bytes) and
    // the last page holds one row under budget; with one byte every page is full after its single
    // row, so an eleventh call is needed to find the end.
    const budget_case cases[] = {
        {"default budget: one page", sql_recordset::default_page_bytes, 1},
        {"250,000 bytes: pages of 3, 3, 3 and 1", 250000, 4},
        {"one byte: a record a page, then the end", 1, 11},
    };
    for (const auto& c : cases) {
        auto table = db_->get_table(u"blobs", 1);
        // The budget is set on the concrete recordset before any reading, so every page of this
        // pass follows it.
        static_cast<sql_recordset&>(*table).set_page_byte_budget(c.budget);
        captured_trace trace(1);
        const auto rows = read_all(*table);
        EXPECT_EQ(c.pages, trace.count("sql_limited_query::store_to")) << c.name;
        ASSERT_EQ(10u, rows.size()) << c.name;
        for (size_t row_idx = 0; row_idx < rows.size(); ++row_idx) {
            const uint8_t* bytes = nullptr;
            ASSERT_EQ(100000u, rows[row_idx][1].get_bytes(bytes)) << c.name;
            // Row n was filled with CHAR(n), so its last byte must equal n, which checks both
            // wholeness and order.
            EXPECT_EQ(row_idx + 1, bytes[99999]) << c.name;
        }
    }
}

TEST_F(sql_read_test, empty_table_and_odd_names) {
    auto empty = db_->get_table(u"empty_t", 1);
    EXPECT_EQ(0, empty->get_record_count());
    empty->reset();
    // An empty table is at its end right after reset, with no current record.
    EXPECT_TRUE(empty->is_eof());
    EXPECT_EQ(nullptr, empty->get_item());

    // Table and column names holding a backtick are read correctly: the schema name keeps its
    // single backtick.
    auto odd = db_->get_table(u"a`b", 1);
    EXPECT_EQ(u"we`ird", odd->get_schema()[1].name);
    const auto rows = read_all(*odd);
    ASSERT_EQ(2u, rows.size());
    EXPECT_EQ(u"two", rows[1][1].to_wstring());
}

TEST_F(sql_read_test, named_query_counts_and_reads_its_rows) {
    // The count comes from the query itself (300 rows); descending order puts id 300 first and
    // "row 1" last.
    auto query = db_->get_query(u"q", u"SELECT id, name FROM big WHERE id <= 300 ORDER BY id DESC", 1);
    EXPECT_TRUE(query->is_query());
    EXPECT_EQ(300, query->get_record_count());
    ASSERT_EQ(2u, query->get_schema().size());
    EXPECT_EQ(VT_BSTR, query->get_schema()[1].vartype);
    const auto rows = read_all(*query);
    ASSERT_EQ(300u, rows.size());
    EXPECT_EQ(300, rows.front()[0].to_long());
    EXPECT_EQ(u"row 1", rows.back()[1].to_wstring());
}

// The text protocol prints a FLOAT with 6 significant digits: read as DOUBLE it keeps every bit,
// in a query as in a table.
TEST_F(sql_read_test, float_columns_of_queries_arrive_with_every_bit) {
    // CAST AS FLOAT yields a single-precision value; it equals the float literal widened to double
    // only if every bit arrived, not the 6-digit text.
    auto exact = db_->get_query(u"qf", u"SELECT id, CAST(3.14159274 AS FLOAT) AS f FROM types ORDER BY id", 1);
    const auto rows = read_all(*exact);
    ASSERT_EQ(3u, rows.size());
    EXPECT_EQ(double(3.14159274f), rows[0][1].to_double());
}

TEST_F(sql_read_test, failing_statements) {
    // query reports a syntax error as false, while query_records throws with error 1064 carried in
    // the code.
    EXPECT_FALSE(db_->query(u"SELEC nothing"));
    try {
        db_->query_records(u"SELEC nothing");
        ADD_FAILURE() << "no exception";
    } catch (const sql_exception& e) {
        EXPECT_EQ(0x400000 | 1064, e.code()) << e.what();
    }
    // A statement without a result set gives a null reader instead of an empty one.
    EXPECT_EQ(nullptr, db_->query_records(u"DO 1"));
    EXPECT_THROW(db_->get_query(u"bad", u"SELECT * FROM no_such_table", 1), sql_exception);
    // Appending a record to a table read from MySQL is stopped by the internal-error assertion.
    EXPECT_THROW(db_->get_table(u"big", 1)->append_record(udb_record()), tk_mail_assertion);
}
