// Appending in parameter arrays and reading back, through the stand-in.
#include <algorithm>
#include <cstring>

#include "db2_fixture.h"

namespace {

// Builds a variant marked null, used where a column must receive NULL rather than an empty value.
ole_variant null_value() {
    ole_variant value;
    value.set_null();
    return value;
}

// Builds a variant from a SYSTEMTIME that carries only hour, minute and second. The tests pass it
// to TIME columns, including values past the end of the day such as 25:00:00 that the column must
// refuse.
ole_variant clock_value(uint16_t hour, uint16_t minute, uint16_t second) {
    SYSTEMTIME st;
    st.wHour = hour;
    st.wMinute = minute;
    st.wSecond = second;
    return ole_variant(st);
}

// Builds a variant from a SYSTEMTIME that carries only year, month and day. The tests pass
// impossible dates such as month 0 or 29 February 2023 through it.
ole_variant date_value(uint16_t year, uint16_t month, uint16_t day) {
    SYSTEMTIME st;
    st.wYear = year;
    st.wMonth = month;
    st.wDay = day;
    return ole_variant(st);
}

// One call of the engine's record error handler as the fixture records it: the table name, the
// record number the handler received and the exception's text. Tests check all three after the
// append or close that reported the refusal.
struct refused_record {
    std::u16string table;
    int32_t number;
    std::string message;
};

}  // namespace

// Fixture for the append tests. Each test gets a fresh database object on the base fixture's
// engine, and each refusal reported through the handler is collected in refused_ rather than
// thrown.
class db2_append_test : public db2_test {
protected:
    void SetUp() override {
        // The base SetUp runs first, since the lines below use engine_.
        db2_test::SetUp();
        // The handler captures this, so it fills refused_ for as long as the fixture lives. A test
        // that wants refusals thrown sets the handler to nullptr.
        engine_->set_record_error_handler([this](const std::u16string& table, int32_t number, const db2_exception& e) {
            refused_.push_back({table, number, e.what()});
        });
        // Arrays of 100 rows, which the tests below count with.
        engine_->set_array_rows(100);
        // Built after the engine is configured, so the database object starts from the settings
        // above.
        db_ = std::make_unique<db2_database>(u"qvx");
    }
    void TearDown() override {
        // Released before the base TearDown runs.
        db_.reset();
        db2_test::TearDown();
    }
    // Opens a table made by SQL for appending (the merge path).
    std::unique_ptr<udb_recordset> open_sql_table(const char* create, const char16_t* name, int32_t mode = 8) {
        // The CREATE runs first, then db_ is rebuilt, and the table is opened from the new
        // database object. The mode defaults to 8; tests that only read pass 0.
        run(create);
        db_ = std::make_unique<db2_database>(u"qvx");
        return db_->get_table(name, mode);
    }
    std::u16string count(const char* table) {
        // The table name goes inside double quotes, so it is matched exactly as written.
        // select_value returns the count as text, which is why tests compare it with strings such
        // as u"250".
        return select_value(("SELECT COUNT(*) FROM \"" + std::string(table) + "\"").c_str());
    }
    // A new engine whose stand-in fails as `fault` says (DB2SIM_FAIL, counted from its connect),
    // appending in arrays of `rows`, in the background or not; refused records start over.
    void restart_with_fault(const char* fault, int rows, bool background) {
        // db_ and engine_ are released in that order before a new engine is built.
        db_.reset();
        engine_.reset();
        // The variable is set only around construction and connect and removed right after, so a
        // later engine in the same process starts without it.
        setenv("DB2SIM_FAIL", fault, 1);
        engine_ = std::make_unique<db2_engine>();
        engine_->connect(tk_u16(alias_), tk_u16(test_user), tk_u16(test_password));
        unsetenv("DB2SIM_FAIL");
        // Refusals from before the restart are dropped. The handler, array size and background
        // mode are set again on the new engine, because the old engine's settings went with the
        // reset.
        refused_.clear();
        engine_->set_record_error_handler([this](const std::u16string& table, int32_t number, const db2_exception& e) {
            refused_.push_back({table, number, e.what()});
        });
        engine_->set_array_rows(rows);
        engine_->set_send_in_background(background);
        db_ = std::make_unique<db2_database>(u"qvx");
    }

    // Rebuilt by SetUp, open_sql_table and restart_with_fault.
    std::unique_ptr<db2_database> db_;
    // Filled by the handler in the order the refusals are reported; tests that loop over cases
    // clear it for each case.
    std::vector<refused_record> refused_;
};

TEST_F(db2_append_test, arrays_of_one_hundred_rows) {
    udb_schema fields;
    fields.add_field(make_field("n", VT_I4, 4));
    fields.add_field(make_field("s", VT_BSTR, 10));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"t", fields, udb_indexes());
    // With arrays of 100 rows, nothing reaches the table until the 100th append fills the first
    // array. After 99 appends the count is 0, after 100 it is 100 and after 249 it is 200. The
    // last 50 rows stay in the array until close.
    for (int n = 1; n <= 250; ++n) {
        table->append_record(*make_record({ole_variant(n), ole_variant(tk_u16("v" + std::to_string(n)))}));
        if (n == 99) {
            EXPECT_EQ(u"0", count("t"));
        } else if (n == 100) {
            EXPECT_EQ(u"100", count("t")) << "a full array is sent at once";
        } else if (n == 249) {
            EXPECT_EQ(u"200", count("t"));
        }
    }
    EXPECT_EQ(u"200", count("t"));
    table->close();
    EXPECT_EQ(u"250", count("t")) << "close sends the last 50";

    // Mode 0 opens the table for reading. The loop expects the 250 rows back in append order, with
    // their numbers and texts.
    std::unique_ptr<udb_recordset> reader = db_->get_table(u"t", 0);
    EXPECT_EQ(250, reader->get_record_count());
    int expected = 1;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record* record = reader->get_item();
        EXPECT_EQ(expected, (*record)[0].to_long());
        EXPECT_EQ(tk_u16("v" + std::to_string(expected)), (*record)[1].to_wstring());
        ++expected;
    }
    // expected starts at 1 and grows by one per row, so 251 means exactly 250 rows were read.
    EXPECT_EQ(251, expected) << "fetched in arrays of 100, 100 and 50";
    EXPECT_TRUE(refused_.empty());
}

TEST_F(db2_append_test, identity_continues_after_the_largest_value) {
    udb_schema fields;
    fields.add_field(make_field("id", VT_I4, 4, false, true));
    fields.add_field(make_field("s", VT_BSTR, 3));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"ids", fields, udb_indexes());
    // 41 explicit ids are appended. After close, an insert without an id must get 42, one past the
    // largest appended value.
    for (int id = 1; id <= 41; ++id) table->append_record(*make_record({ole_variant(id), ole_variant(u"x")}));
    table->close();
    run("INSERT INTO \"ids\" (\"s\") VALUES ('new')");
    EXPECT_EQ(u"42", select_value("SELECT \"id\" FROM \"ids\" WHERE \"s\" = 'new'"));
    run("INSERT INTO \"ids\" (\"id\", \"s\") VALUES (100, 'own')");  // BY DEFAULT takes an id of its own

    // An append that stored nothing leaves an empty table whose identity starts at 1.
    std::unique_ptr<udb_recordset> empty = db_->create_table(u"empty_ids", fields, udb_indexes());
    // "too long" exceeds the text field of width 3, so append_record throws and the table gets no
    // row.
    EXPECT_THROW(empty->append_record(*make_record({ole_variant(1), ole_variant(u"too long")})), db2_exception);
    empty->close();
    run("INSERT INTO \"empty_ids\" (\"s\") VALUES ('new')");
    // With no stored row, close leaves the identity at its start of 1.
    EXPECT_EQ(u"1", select_value("SELECT \"id\" FROM \"empty_ids\""));
}

// Identity columns are known from the catalog and keep their identity during the copy (a run
// ended half-way leaves them); afterwards the next value follows the copied ones in the identity's
// own direction and step, and GENERATED ALWAYS is back.
TEST_F(db2_append_test, identities_survive_the_copy_and_continue_after_it) {
    // Each case gives the CREATE for the column, the ids appended over the identity, the GENERATED
    // letter expected in the catalog after close, and the id that an insert without one must get.
    struct identity_case {
        const char* name;
        const char* create;
        std::vector<int> ids;
        const char16_t* generated;
        const char16_t* next;
    };
    // Worked values: ALWAYS starting at 100 by 10, with 5 and 250 appended, continues at 260. BY
    // DEFAULT with 7 and 3 continues at 8, after the largest. Descending by -1 with -4 and -2
    // continues at -5, past the smallest.
    const identity_case cases[] = {
        {"ALWAYS with its own start and step",
         "CREATE TABLE \"t\" (\"id\" INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY (START WITH 100, INCREMENT BY 10), "
         "\"v\" INTEGER)", {5, 250}, u"A", u"260"},
        {"BY DEFAULT", "CREATE TABLE \"t\" (\"id\" INTEGER NOT NULL GENERATED BY DEFAULT AS IDENTITY, \"v\" INTEGER)",
         {7, 3}, u"D", u"8"},
        {"descending", "CREATE TABLE \"t\" (\"id\" BIGINT NOT NULL GENERATED ALWAYS AS IDENTITY (START WITH -1, "
         "INCREMENT BY -1), \"v\" INTEGER)", {-4, -2}, u"A", u"-5"},
    };
    for (const auto& c : cases) {
        std::unique_ptr<udb_recordset> table = open_sql_table(c.create, u"t");
        // The column is recognised as auto-increment from the catalog, though the table was made
        // by SQL rather than by create_table.
        EXPECT_TRUE(table->get_schema()[0].b_auto_increment) << c.name;
        for (int id : c.ids) table->append_record(*make_record({ole_variant(id), ole_variant(1)}));
        // While the record set is still open after its appends, the catalog shows IDENTITY 'Y' and
        // GENERATED 'D'. That is how explicit ids go into a GENERATED ALWAYS column.
        EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Y", u"D"}}),
                  select("SELECT IDENTITY, GENERATED FROM SYSCAT.COLUMNS WHERE TABNAME = 't' AND COLNAME = 'id'"))
            << c.name << ": in the middle of the copy";
        // close ends the copy, and table.reset releases the record set before the catalog is read
        // again. GENERATED must then be back to the case's own letter.
        table->close();
        table.reset();
        EXPECT_EQ(c.generated, select_value("SELECT GENERATED FROM SYSCAT.COLUMNS WHERE TABNAME = 't' AND COLNAME = 'id'"))
            << c.name;
        run("INSERT INTO \"t\" (\"v\") VALUES (99)");
        EXPECT_EQ(c.next, select_value("SELECT \"id\" FROM \"t\" WHERE \"v\" = 99")) << c.name;
        EXPECT_TRUE(refused_.empty()) << c.name;
        // Dropped so the next case can create "t" again.
        run("DROP TABLE \"t\"");
    }
}

// A record set opened in mode_append and closed without a single append must leave the table empty
// and its GENERATED ALWAYS unchanged.
TEST_F(db2_append_test, released_without_appends_touches_nothing) {
    std::unique_ptr<udb_recordset> table = open_sql_table(
        "CREATE TABLE \"keep\" (\"id\" INTEGER NOT NULL GENERATED ALWAYS AS IDENTITY, \"s\" INTEGER)", u"keep",
        db2_recordset::mode_append);
    table->close();
    table.reset();
    EXPECT_EQ(u"0", count("keep"));
    EXPECT_EQ(u"A", select_value("SELECT GENERATED FROM SYSCAT.COLUMNS WHERE TABNAME = 'keep' AND COLNAME = 'id'"));
}

TEST_F(db2_append_test, nulls_defaults_and_empty_texts) {
    std::unique_ptr<udb_recordset> table = open_sql_table(
        "CREATE TABLE \"d\" (\"def\" INTEGER NOT NULL DEFAULT 7, \"nul\" INTEGER DEFAULT 5, \"c\" CLOB(1M), "
        "\"g\" VARGRAPHIC(10), \"t\" VARGRAPHIC(10) NOT NULL DEFAULT 'it''s')",
        u"d");
    // Values by column: NULL for def, NULL for nul, empty text for the CLOB, empty text for the
    // VARGRAPHIC, and NULL for t.
    table->append_record(*make_record({null_value(), null_value(), ole_variant(u""), ole_variant(u""), null_value()}));
    table->close();
    // def gets its default 7 because it is NOT NULL. nul stays NULL despite DEFAULT 5 because it
    // is nullable. t gets it's, with the doubled quote of the SQL literal undone.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"7", u"<null>", u"", u"", u"it's"}}),
              select("SELECT \"def\", \"nul\", \"c\", \"g\", \"t\" FROM \"d\""))
        << "NULL for NOT NULL takes the catalog default, empty texts stay empty in a CLOB and a VARGRAPHIC";
}

// A value the column cannot hold is refused for its record, naming the column and the value; it
// is never stored as NULL or as the column's default, and the next records go on.
TEST_F(db2_append_test, values_the_column_cannot_hold_are_refused) {
    std::unique_ptr<udb_recordset> table = open_sql_table(
        "CREATE TABLE \"v\" (\"id\" INTEGER NOT NULL, \"t\" TIME NOT NULL DEFAULT '00:00:00', "
        "\"d\" DATE DEFAULT '2020-01-01', \"n\" INTEGER DEFAULT 5)",
        u"v");
    // Each case sets the TIME, DATE and INTEGER cells and gives the text its refusal message must
    // contain. For the impossible dates only the message's start is checked.
    struct refusal_case {
        const char* name;
        ole_variant t, d, n;
        const char* message;
    };
    const refusal_case cases[] = {
        {"source value that did not convert", ole_variant::make_error(u"100:00:00"), null_value(), null_value(),
         "Value of column \"t\" cannot be stored: '100:00:00'."},
        {"hour beyond the day", clock_value(30, 0, 0), null_value(), null_value(),
         "Value of column \"t\" cannot be stored: '30:00:00'."},
        {"something after 24:00:00", clock_value(24, 0, 1), null_value(), null_value(),
         "Value of column \"t\" cannot be stored: '24:00:01'."},
        {"month 0", clock_value(1, 0, 0), date_value(2024, 0, 15), null_value(), "Value of column \"d\""},
        {"day beyond the month", clock_value(1, 0, 0), date_value(2023, 2, 29), null_value(), "Value of column \"d\""},
        {"text that is no date", clock_value(1, 0, 0), ole_variant(u"yesterday"), null_value(),
         "Value of column \"d\" cannot be stored: 'yesterday'."},
        {"error in a number column", clock_value(1, 0, 0), null_value(), ole_variant::make_error(u"12abc"),
         "Value of column \"n\" cannot be stored: '12abc'."},
    };
    // Ids count up across the cases, so each case appends a distinct id; a refused record still
    // uses up its id.
    int id = 0;
    for (const auto& c : cases) {
        try {
            // Each of these appends must throw. The catch accepts any message that contains the
            // expected text, and an append that goes through is reported as a failure.
            table->append_record(*make_record({ole_variant(++id), c.t, c.d, c.n}));
            ADD_FAILURE() << c.name << ": stored";
        } catch (const db2_exception& e) {
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.message)) << c.name << ": " << e.what();
        }
    }
    // 24:00:00 is accepted where 24:00:01 and 30:00:00 were refused. After seven refused cases
    // this is record 8, the only row the select may return.
    table->append_record(*make_record({ole_variant(++id), clock_value(24, 0, 0), null_value(), null_value()}));
    table->close();
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{tk_u16(std::to_string(id)), u"0000-00-00 24:00:00", u"<null>", u"<null>"}}),
              select("SELECT \"id\", \"t\", \"d\", \"n\" FROM \"v\""))
        << "only the last record arrives; NULL stays NULL in nullable columns with a default";
}

TEST_F(db2_append_test, merge_numbers_and_unsigned_maxima) {
    std::unique_ptr<udb_recordset> table = open_sql_table(
        "CREATE TABLE \"m\" (\"r\" REAL, \"ui4\" BIGINT, \"ui8\" DECIMAL(20,0), \"big\" BIGINT, \"i\" INTEGER)", u"m");
    // Each value sits at the edge of its column: 16777216 in REAL, the largest 32-bit unsigned in
    // BIGINT, the largest 64-bit unsigned in DECIMAL(20,0), the largest signed 64-bit in BIGINT,
    // and a 64-bit negative in INTEGER.
    table->append_record(*make_record({ole_variant(16777216), ole_variant(4294967295u),
                                       ole_variant(18446744073709551615ULL), ole_variant(9223372036854775807ULL),
                                       ole_variant(static_cast<long long>(-5))}));
    // Values the column cannot hold are refused for their record, never wrapped or cut.
    EXPECT_THROW(table->append_record(*make_record({ole_variant(1), ole_variant(1u), ole_variant(1ULL),
                                                    ole_variant(9223372036854775808ULL), ole_variant(1)})),
                 db2_exception);
    // The append before this one puts 9223372036854775808, one above the BIGINT maximum, into
    // "big". This one puts 4294967296, one above what 32 bits hold, into the INTEGER column. Both
    // must be refused rather than wrapped.
    EXPECT_THROW(table->append_record(*make_record({ole_variant(1), ole_variant(1u), ole_variant(1ULL),
                                                    ole_variant(1ULL), ole_variant(4294967296LL)})),
                 db2_exception);
    table->close();
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{
                  {u"4294967295", u"18446744073709551615", u"9223372036854775807", u"-5"}}),
              select("SELECT \"ui4\", \"ui8\", \"big\", \"i\" FROM \"m\""));
    // REAL is compared in SQL rather than as text. 16777216 is 2 to the 24th, which single
    // precision holds exactly.
    EXPECT_EQ(u"1", select_value("SELECT COUNT(*) FROM \"m\" WHERE \"r\" = 16777216"));
}

TEST_F(db2_append_test, timestamps_keep_microseconds) {
    udb_schema fields;
    // The last argument, 1, is the value the reader later finds in reserved.
    fields.add_field(make_field("ts", VT_DATE, 26, false, false, ole_variant(), 1));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"ts", fields, udb_indexes());
    SYSTEMTIME st;
    st.wYear = 2021;
    st.wMonth = 3;
    st.wDay = 4;
    st.wHour = 5;
    st.wMinute = 6;
    st.wSecond = 7;
    st.wMilliseconds = 123;
    // The second constructor argument adds 456 microseconds to the 123 milliseconds, so the stored
    // TIMESTAMP must be .123456.
    table->append_record(*make_record({ole_variant(st, 456)}));
    table->close();
    EXPECT_EQ(u"1", select_value("SELECT COUNT(*) FROM \"ts\" WHERE \"ts\" = '2021-03-04-05.06.07.123456'"));
    std::unique_ptr<udb_recordset> reader = db_->get_table(u"ts", 0);
    EXPECT_EQ(1, reader->get_schema()[0].reserved) << "a TIMESTAMP keeps the date kind";
    reader->reset();
    // The value read back splits again into the SYSTEMTIME with its milliseconds and the separate
    // microsecond part.
    EXPECT_EQ(st, reader->get_item()->at(0).get_systemtime());
    EXPECT_EQ(456, reader->get_item()->at(0).get_microseconds());
}

TEST_F(db2_append_test, large_objects) {
    udb_schema fields;
    fields.add_field(make_field("text", VT_BSTR, 0xFFFFFFFF));
    fields.add_field(make_field("bytes", VT_BLOB, 16777215));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"lobs", fields, udb_indexes());
    // 2 Mi characters with one euro sign at position 12345, so a character beyond ASCII is checked
    // far into the value.
    std::u16string text(2 * 1024 * 1024, u'x');
    text[12345] = u'€';
    std::vector<uint8_t> bytes(1600 * 1024);
    // Byte i holds i mod 251, a pattern that repeats every 251 bytes, so a chunk stored at the
    // wrong offset fails the memcmp below.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i % 251);
    table->append_record(*make_record({ole_variant(text), ole_variant(bytes)}));
    // A short record after the long one checks that the next row still reads correctly.
    table->append_record(*make_record({ole_variant(u"short"), ole_variant(std::vector<uint8_t>{1, 2})}));
    table->close();
    std::unique_ptr<udb_recordset> reader = db_->get_table(u"lobs", 0);
    reader->reset();
    const udb_record* record = reader->get_item();
    // EXPECT_TRUE with == prints only the expression on failure, not the two multi-megabyte
    // strings.
    EXPECT_TRUE(text == (*record)[0].to_wstring());
    const uint8_t* data = nullptr;
    // get_bytes sets data and returns the length. The ASSERT stops the test before memcmp could
    // read past a shorter buffer.
    ASSERT_EQ(bytes.size(), (*record)[1].get_bytes(data));
    EXPECT_EQ(0, std::memcmp(bytes.data(), data, bytes.size()));
    reader->next();
    EXPECT_EQ(u"short", reader->get_item()->at(0).to_wstring());
}

// Rows of large objects go as soon as the array holds the budget's bytes, not a hundred at a time.
TEST_F(db2_append_test, large_objects_fill_an_array_up_to_a_byte_budget) {
    udb_schema fields;
    fields.add_field(make_field("n", VT_I4, 4));
    fields.add_field(make_field("bytes", VT_BLOB, 16777215));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"big", fields, udb_indexes());
    // set_lob_budget exists only on db2_recordset, so the record set is cast. The ASSERT stops the
    // test if create_table returned another kind.
    auto* writer = dynamic_cast<db2_recordset*>(table.get());
    ASSERT_NE(nullptr, writer);
    writer->set_lob_budget(250 * 1024);
    const std::vector<uint8_t> bytes(100 * 1024, 7);
    for (int n = 1; n <= 5; ++n) {
        table->append_record(*make_record({ole_variant(n), ole_variant(bytes)}));
        // With a 250 KiB budget and 100 KiB a row, the array goes after row 3, when it holds 300
        // KiB. n / 3 * 3 gives the expected counts 0, 0, 3, 3, 3, and close sends rows 4 and 5.
        EXPECT_EQ(tk_u16(std::to_string(n / 3 * 3)), count("big")) << "after row " << n;
    }
    table->close();
    EXPECT_EQ(u"5", count("big"));
}

// Small large objects travel inside the array, a longer one as data at execution, side by side in
// one table; empty values stay empty, NULLs NULL, and a refused row in between costs only itself.
TEST_F(db2_append_test, large_objects_small_and_long_in_one_array) {
    udb_schema fields;
    fields.add_field(make_field("id", VT_I4, 4, true));
    fields.add_field(make_field("text", VT_BSTR, 0xFFFFFFFF));
    fields.add_field(make_field("bytes", VT_BLOB, 16777215));
    udb_indexes indexes;
    // The primary key on id makes the fourth row, which repeats id 1, a refused duplicate.
    indexes.append(udb_index(u"PRIMARY", true, true, {u"id"}));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"mix", fields, indexes);
    const std::vector<uint8_t> long_bytes(40 * 1024, 9);
    struct row {
        int id;
        ole_variant text, bytes;
    };
    // Row 1 mixes an accented letter and a character beyond the BMP with three bytes. Row 2 is
    // empty, row 3 is NULL, and row 4 repeats id 1. Row 5 holds 20,000 characters and 40 KiB.
    const std::vector<row> rows = {
        {1, ole_variant(u"caf\u00e9 \U0001F600"), ole_variant(std::vector<uint8_t>{0, 1, 2})},
        {2, ole_variant(u""), ole_variant(std::vector<uint8_t>{})},
        {3, null_value(), null_value()},
        {1, ole_variant(u"duplicate"), ole_variant(std::vector<uint8_t>{7})},
        {4, ole_variant(std::u16string(20000, u'y')), ole_variant(long_bytes)},
    };
    for (const row& r : rows) table->append_record(*make_record({ole_variant(r.id), r.text, r.bytes}));
    table->close();
    // Only the duplicate is refused, reported as record 4, its place in the append order.
    ASSERT_EQ(1u, refused_.size());
    EXPECT_EQ(4, refused_[0].number);
    std::unique_ptr<udb_recordset> reader = db_->get_table(u"mix", 0);
    int seen = 0;
    for (reader->reset(); !reader->is_eof(); reader->next(), ++seen) {
        const udb_record& record = *reader->get_item();
        const int id = record[0].to_long();
        // Rows are matched by id, not by read order. Ids 1 to 3 map to the first three rows and id
        // 4 to the fifth, since the fourth row was refused.
        const row& expected = rows[size_t(id == 4 ? 4 : id - 1)];
        // Empty and NULL are checked together through is_empty_or_null, so this line alone does
        // not tell them apart.
        EXPECT_EQ(expected.text.is_empty_or_null(), record[1].is_empty_or_null()) << id;
        if (!expected.text.is_empty_or_null()) {
            EXPECT_TRUE(expected.text.to_wstring() == record[1].to_wstring()) << id;
        }
        const uint8_t* want = nullptr;
        const uint8_t* got = nullptr;
        if (expected.bytes.is_empty_or_null()) {
            EXPECT_TRUE(record[2].is_empty_or_null()) << id;
        } else {
            const size_t length = expected.bytes.get_bytes(want);
            ASSERT_EQ(length, record[2].get_bytes(got)) << id;
            EXPECT_TRUE(length == 0 || std::memcmp(want, got, length) == 0) << id;
        }
    }
    // Four rows stored out of five appended.
    EXPECT_EQ(4, seen);
}

// The engine's array size counts, as far as the cells of the rows fit 64 MiB and the small large
// objects that travel inside the array fit its 8 MiB block.
TEST_F(db2_append_test, array_size_from_the_engine_within_the_cell_budget) {
    struct array_case {
        int wanted;
        int wide_columns;  // VARGRAPHIC(16000): 32,002 bytes a cell
        int sent;          // rows of the first array
        // blob_bytes defaults to 0, so a case without it adds no BLOB column.
        size_t blob_bytes = 0;
    };
    // Worked numbers: wanted 7 and 1 go as asked. With eight wide columns a row counts 8 × (32,002
    // + 8) + 4 + 8 = 256,092 bytes, and 64 MiB / 256,092 gives 262 rows instead of 5000. With a
    // 20,000-byte BLOB, 8 MiB / 20,000 gives 419 rows instead of 1000.
    const array_case cases[] = {{7, 0, 7},
                                {1, 0, 1},
                                {5000, 8, int((size_t(64) << 20) / (8 * (32002 + 8) + 4 + 8))},
                                {1000, 0, int((size_t(8) << 20) / 20000), 20000}};
    // Each case gets its own table, a1 to a4.
    int table_number = 0;
    for (const array_case& c : cases) {
        engine_->set_array_rows(c.wanted);
        udb_schema fields;
        fields.add_field(make_field("n", VT_I4, 4));
        for (int k = 0; k < c.wide_columns; ++k) fields.add_field(make_field(("w" + std::to_string(k)).c_str(), VT_BSTR, 8000));
        if (c.blob_bytes != 0) fields.add_field(make_field("b", VT_BLOB, 16777215));
        const std::string name = "a" + std::to_string(++table_number);
        std::unique_ptr<udb_recordset> table = db_->create_table(tk_u16(name), fields, udb_indexes());
        // Every text cell holds only "w", yet the wide case still stops at 262 rows. The row count
        // comes from the declared column sizes, not from what the cells hold.
        std::vector<ole_variant> values(size_t(1 + c.wide_columns), ole_variant(u"w"));
        if (c.blob_bytes != 0) values.push_back(ole_variant(std::vector<uint8_t>(c.blob_bytes, 5)));
        for (int n = 1; n <= c.sent; ++n) {
            values[0] = ole_variant(n);
            table->append_record(*make_record(values));
            // One row short of the computed size, nothing may be stored yet. With wanted 1 this
            // check never runs, since n starts at 1.
            if (n == c.sent - 1) {
                EXPECT_EQ(u"0", count(name.c_str())) << c.wanted;
            }
        }
        // Right after the last row of the computed size, the whole first array is stored.
        EXPECT_EQ(tk_u16(std::to_string(c.sent)), count(name.c_str())) << c.wanted;
        table->close();
    }
}

TEST_F(db2_append_test, refused_rows_are_reported_and_the_rest_stored) {
    udb_schema fields;
    fields.add_field(make_field("id", VT_I4, 4, true));
    udb_indexes indexes;
    indexes.append(udb_index(u"PRIMARY", true, true, {u"id"}));
    std::unique_ptr<udb_recordset> table = db_->create_table(u"k", fields, indexes);
    // Record 50 carries id 10, already taken by record 10 in the same array of 100. The duplicate
    // is reported when the first array goes, at append 100.
    for (int n = 1; n <= 110; ++n) table->append_record(*make_record({ole_variant(n == 50 ? 10 : n)}));
    // Checked after the 110 appends but before close, while the second array's ten rows are still
    // held.
    ASSERT_EQ(1u, refused_.size());
    EXPECT_EQ(u"k", refused_[0].table);
    EXPECT_EQ(50, refused_[0].number) << "the record's own number, not that of the record being appended";
    EXPECT_NE(std::string::npos, refused_[0].message.find("duplicate")) << refused_[0].message;
    table->close();
    // 110 appended, one refused.
    EXPECT_EQ(u"109", count("k"));
    EXPECT_EQ(u"0", select_value("SELECT COUNT(*) FROM \"k\" WHERE \"id\" = 50"));

    // A value longer than its cell is refused by append_record itself, never cut.
    udb_schema texts;
    texts.add_field(make_field("s", VT_BSTR, 2));
    std::unique_ptr<udb_recordset> short_texts = db_->create_table(u"s", texts, udb_indexes());
    // Two characters beyond the BMP, four UTF-16 units, are accepted in a field of width 2. Five
    // ASCII letters are refused at once, before they enter an array.
    short_texts->append_record(*make_record({ole_variant(u"\U0001F600\U0001F600")}));
    EXPECT_THROW(short_texts->append_record(*make_record({ole_variant(u"abcde")})), db2_exception);
    short_texts->append_record(*make_record({ole_variant(u"ok")}));
    short_texts->close();
    // Only the emoji row and "ok" arrive.
    EXPECT_EQ(u"2", count("s"));
}

TEST_F(db2_append_test, refused_rows_without_a_handler) {
    // With no handler, a refusal cannot be reported for its record, so close has to throw.
    engine_->set_record_error_handler(nullptr);
    std::unique_ptr<udb_recordset> table = open_sql_table("CREATE TABLE \"u\" (\"id\" INTEGER NOT NULL PRIMARY KEY)", u"u");
    // Record 3 carries id 1 again, a duplicate of record 1. The five rows fit in one array, so the
    // refusal comes out when close sends it.
    for (int n = 1; n <= 5; ++n) table->append_record(*make_record({ole_variant(n == 3 ? 1 : n)}));
    try {
        table->close();
        ADD_FAILURE() << "a refused row must not pass silently";
    } catch (const db2_exception& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("record #3")) << e.what();
    }
    // The other four rows are stored despite the exception.
    EXPECT_EQ(u"4", count("u"));
}

// Arrays sent in the background while the next one fills: a refused record is reported with its
// own number once the array after its own is full (or at close), the others are stored; arrays
// below min_background_rows are sent at once, their refused records reported by the append that
// fills them. A record set released without close() still sends what it holds.
TEST_F(db2_append_test, background_arrays_report_refused_records_by_their_own_numbers) {
    engine_->set_send_in_background(true);
    struct background_case {
        int rows;
        bool close;
    };
    // The cases sit around this threshold: 1 row, 7 rows, exactly the threshold, and 56 above it.
    // Two cases end with close and two with release.
    const int background = db2_recordset::min_background_rows;
    const background_case cases[] = {{1, true}, {7, false}, {background, true}, {background + 56, false}};
    // These records carry id 1 again, so all four are refused as duplicates of record 1, which
    // leaves 496 rows.
    const std::vector<int32_t> duplicates = {5, 150, 249, 499};
    for (const background_case& c : cases) {
        SCOPED_TRACE("arrays of " + std::to_string(c.rows));
        refused_.clear();
        engine_->set_array_rows(c.rows);
        const std::string name = "b" + std::to_string(c.rows);
        udb_schema fields;
        fields.add_field(make_field("id", VT_I4, 4, true));
        udb_indexes indexes;
        indexes.append(udb_index(u"PRIMARY", true, true, {u"id"}));
        std::unique_ptr<udb_recordset> table = db_->create_table(tk_u16(name), fields, indexes);
        // Record 5 travels in array (5 + rows - 1) / rows, reported when it or the next is full.
        const int array_of_5 = (5 + c.rows - 1) / c.rows;
        // Worked example: with arrays of the threshold plus 56, record 5 is in array 1 and
        // reported at append 2 × rows, when the second array is full. With 7 rows, if that is
        // below the threshold, it is reported at append 7.
        const int reported_at = (c.rows < background ? array_of_5 : array_of_5 + 1) * c.rows;
        for (int n = 1; n <= 500; ++n) {
            const bool duplicate = std::find(duplicates.begin(), duplicates.end(), n) != duplicates.end();
            table->append_record(*make_record({ole_variant(duplicate ? 1 : n)}));
            // One append earlier nothing may be reported, which ties the report to exactly that
            // append.
            if (n == reported_at - 1) {
                EXPECT_TRUE(refused_.empty());
            }
            if (n == reported_at) {
                ASSERT_FALSE(refused_.empty());
                EXPECT_EQ(5, refused_[0].number);
            }
        }
        // Half the cases release the record set without close. The release must still send the
        // rows it holds and report their refusals.
        if (c.close)
            table->close();
        else
            table.reset();
        std::vector<int32_t> numbers;
        for (const refused_record& r : refused_) {
            numbers.push_back(r.number);
            EXPECT_NE(std::string::npos, r.message.find("duplicate")) << r.message;
        }
        // All four refusals arrive in append order, with the records' own numbers, however the
        // record set ended.
        EXPECT_EQ(duplicates, numbers);
        EXPECT_EQ(u"496", count(name.c_str()));
    }
}

// The connection lost while an array travels: the failure comes out of the append that waits for
// that array or out of close(), as the lost connection it is and never as refused records; the
// engine tells of it from then on, not before.
TEST_F(db2_append_test, background_array_lost_with_the_connection) {
    struct lost_case {
        const char* fault;
        int appends;
        int failing_append;  // 0: close() fails
        const char16_t* stored;
    };
    // Arrays of 200 rows, sent in the background.
    static_assert(db2_recordset::min_background_rows <= 200);
    // Traced with arrays of 200. When the first execute is lost after 300 appends, close fails and
    // nothing is stored. After 500 appends, the append of record 400, which fills the second array
    // and waits for the first, fails instead. When the second execute is lost, the first 200 rows
    // stay stored and close fails.
    const lost_case cases[] = {{"SQLExecute:1:-30081", 300, 0, u"0"},
                               {"SQLExecute:1:-30081", 500, 400, u"0"},
                               {"SQLExecute:2:-30081", 500, 0, u"200"}};
    int table_number = 0;
    for (const lost_case& c : cases) {
        SCOPED_TRACE(std::string(c.fault) + ", " + std::to_string(c.appends) + " records");
        // Each case starts a fresh engine, so the fault counts from that engine's own connect.
        restart_with_fault(c.fault, 200, true);
        udb_schema fields;
        fields.add_field(make_field("id", VT_I4, 4));
        const std::string name = "l" + std::to_string(++table_number);
        std::unique_ptr<udb_recordset> table = db_->create_table(tk_u16(name), fields, udb_indexes());
        for (int n = 1; n <= c.appends; ++n) {
            if (n != c.failing_append) {
                table->append_record(*make_record({ole_variant(n)}));
                continue;
            }
            // The loss must not be known before the append that waits for the lost array.
            EXPECT_FALSE(engine_->connection_lost()) << "before the append that waits for the array";
            try {
                table->append_record(*make_record({ole_variant(n)}));
                ADD_FAILURE() << "the lost array must fail an append";
            } catch (const db2_exception& e) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find("SQL30081N")) << e.what();
            }
            // The loop stops after the failing append; close is still called below.
            break;
        }
        if (c.failing_append == 0) {
            EXPECT_FALSE(engine_->connection_lost()) << "before close() waits for the array";
        }
        try {
            table->close();
            ADD_FAILURE() << "close() must fail without the connection";
        } catch (const db2_exception& e) {
            // When an append has already failed, close only has to throw. Its message is checked
            // only where close is the first to fail.
            if (c.failing_append == 0) {
                EXPECT_NE(std::string::npos, std::string(e.what()).find("SQL30081N")) << e.what();
            }
        }
        EXPECT_TRUE(engine_->connection_lost());
        // A lost connection must not turn into refused records.
        EXPECT_TRUE(refused_.empty());
        table.reset();
        // The engine reconnects before the rows are counted.
        engine_->reconnect();
        EXPECT_EQ(c.stored, count(name.c_str()));
    }
}

// DB2 refusing a whole array while the connection stays (a deadlock here): its rows go again one
// by one, so that DB2 names the failure of each; here every one is stored, in either mode, and no
// record is refused or lost.
TEST_F(db2_append_test, an_array_refused_as_a_whole_is_sent_again_row_by_row) {
    for (const bool background : {false, true}) {
        SCOPED_TRACE(background ? "in the background" : "on the caller's thread");
        // In background mode the arrays have the smallest size that still goes in the background;
        // otherwise they hold 10 rows.
        const int rows = background ? db2_recordset::min_background_rows : 10;
        // The fault hits the second execute, that is, the second array, which must then go again
        // row by row.
        restart_with_fault("SQLExecute:2:-911", rows, background);
        udb_schema fields;
        fields.add_field(make_field("id", VT_I4, 4));
        const std::string name = background ? "whole_bg" : "whole";
        std::unique_ptr<udb_recordset> table = db_->create_table(tk_u16(name), fields, udb_indexes());
        // Three full arrays and five more rows, so the refused array sits among normal ones and a
        // partial array is left for close.
        for (int n = 1; n <= 3 * rows + 5; ++n) ASSERT_NO_THROW(table->append_record(*make_record({ole_variant(n)}))) << n;
        table->close();
        EXPECT_FALSE(engine_->connection_lost());
        EXPECT_TRUE(refused_.empty());
        EXPECT_EQ(tk_u16(std::to_string(3 * rows + 5)), count(name.c_str()));
        // Worked example: on the caller's thread last is 35, so the sum must be 630. A row stored
        // twice or lost changes it.
        const int last = 3 * rows + 5;  // each record once: 1 + 2 + ... + last
        EXPECT_EQ(tk_u16(std::to_string(last * (last + 1) / 2)),
                  select_value(("SELECT SUM(\"id\") FROM \"" + name + "\"").c_str()));
    }
}

TEST_F(db2_append_test, reading_describes_columns) {
    std::unique_ptr<udb_recordset> table = open_sql_table(
        "CREATE TABLE \"r\" (\"d\" DECIMAL(10,2), \"t\" VARGRAPHIC(10) DEFAULT 'it''s', \"x\" XML, "
        "\"g\" DBCLOB(1K))",
        u"r", 0);
    run("INSERT INTO \"r\" VALUES (12.5, NULL, '<a>ä</a>', 'wide ö')");
    table = db_->get_table(u"r", 0);
    const udb_schema& schema = table->get_schema();
    // Precision and scale are packed as precision × 256 + scale, so DECIMAL(10,2) gives 2562.
    EXPECT_EQ(10 * 256 + 2, schema[0].reserved);
    EXPECT_EQ(VT_DECIMAL, schema[0].vartype);
    EXPECT_EQ(VT_BSTR, schema[1].vartype);
    // default_text holds the catalog's SQL literal, and db2_default_value turns 'it''s' into it's.
    EXPECT_EQ(u"it's", db2_default_value(&static_cast<db2_recordset&>(*table).get_column_info(1).default_text, VT_BSTR)
                           .to_wstring());
    table->reset();
    const udb_record* record = table->get_item();
    EXPECT_EQ(u"12.50", (*record)[0].to_wstring());
    // The inserted NULL reads back as VT_EMPTY, not as a null variant.
    EXPECT_EQ(VT_EMPTY, (*record)[1].vartype()) << "NULL reads as an empty value";
    EXPECT_EQ(u"<a>ä</a>", (*record)[2].to_wstring()) << "XML is read through XML2CLOB";
    EXPECT_EQ(u"wide ö", (*record)[3].to_wstring());
    table->next();
    EXPECT_TRUE(table->is_eof());
}

// Dates, times, texts and decimals are sent as DB2 describes their columns (DATE, TIME, variable
// length text, DECIMAL(p,s), DECFLOAT(16)): each value arrives as it was, or is refused with the
// engine's message when the column cannot hold it.
TEST_F(db2_append_test, values_travel_as_their_columns_describe_them) {
    std::unique_ptr<udb_recordset> table = open_sql_table(
        "CREATE TABLE \"p\" (\"id\" INTEGER NOT NULL, \"d\" DATE, \"t\" TIME, \"g\" VARGRAPHIC(3), "
        "\"v\" VARCHAR(20000), \"n\" DECIMAL(5,2), \"f\" DECFLOAT(16))",
        u"p");
    // Value-initialized, so only the time fields and the 500 ms are set.
    SYSTEMTIME with_fraction{};
    with_fraction.wHour = 10;
    with_fraction.wMinute = 11;
    with_fraction.wSecond = 12;
    with_fraction.wMilliseconds = 500;
    const std::u16string beyond_vargraphic(17000, u'x');
    // Decimals are built from their text as VT_DECIMAL, so 1.500 and 1.505 arrive with the digits
    // as written.
    auto number = [](const char16_t* text) { return ole_variant::from_wstring(text, VT_DECIMAL); };
    struct value_case {
        const char* name;
        int column;  // 1 d, 2 t, 3 g, 4 v, 5 n, 6 f
        ole_variant value;
        const char* stored;   // a condition on the stored row, or nullptr when refused
        const char* refused;  // the engine's message
    };
    // Each case has either a stored condition or a refusal message. The leap day, 24:00:00 and a
    // 17,000-character VARCHAR must pass. 25:00:00, 1.505 in DECIMAL(5,2) and seventeen digits in
    // DECFLOAT(16) must be refused by append_record itself.
    const value_case cases[] = {
        {"a leap day", 1, date_value(2024, 2, 29), "\"d\" = '2024-02-29'", nullptr},
        {"the end of the day", 2, clock_value(24, 0, 0), "\"t\" = '24:00:00'", nullptr},
        {"a fraction of a second is dropped", 2, ole_variant(with_fraction), "\"t\" = '10:11:12'", nullptr},
        {"a time beyond the day", 2, clock_value(25, 0, 0), nullptr, "Value of column \"t\" cannot be stored: '25:00:00'."},
        {"three units, one of them a pair", 3, ole_variant(std::u16string(u"\U0001F600a")),
         "\"g\" = '\U0001F600a'", nullptr},
        {"a text longer than VARGRAPHIC takes", 4, ole_variant(beyond_vargraphic), "LENGTH(\"v\") = 17000", nullptr},
        {"a decimal", 5, number(u"-123.45"), "\"n\" = -123.45", nullptr},
        {"zeros beyond the scale", 5, number(u"1.500"), "\"n\" = 1.5", nullptr},
        {"a digit beyond the scale", 5, number(u"1.505"), nullptr,
         "cannot be stored: '1.505' has more digits than DECIMAL(5,2) holds."},
        {"sixteen digits", 6, number(u"1234567890.123456"), "\"f\" = 1234567890.123456", nullptr},
        {"seventeen digits", 6, number(u"1234567890.1234567"), nullptr,
         "cannot be stored: '1234567890.1234567' has more digits than DECFLOAT(16) holds."},
    };
    int id = 0;
    for (const auto& c : cases) {
        // Every other column is NULL, so each case tests one column in a row of its own.
        std::vector<ole_variant> values(7, null_value());
        values[0] = ole_variant(++id);
        values[size_t(c.column)] = c.value;
        try {
            table->append_record(*make_record(values));
            // A case meant to be refused fails here if the append goes through.
            EXPECT_NE(nullptr, c.stored) << c.name << ": stored";
        } catch (const db2_exception& e) {
            ASSERT_NE(nullptr, c.refused) << c.name << ": " << e.what();
            EXPECT_NE(std::string::npos, std::string(e.what()).find(c.refused)) << c.name << ": " << e.what();
        }
    }
    table->close();
    // gtest evaluates the streamed message only when the expectation fails, so front() is reached
    // only when refused_ holds something.
    EXPECT_TRUE(refused_.empty()) << refused_.front().message;
    // The ids are counted again in the same order as in the append loop, so each condition is
    // checked against its own row.
    id = 0;
    for (const auto& c : cases) {
        ++id;
        if (c.stored == nullptr) continue;
        EXPECT_EQ(u"1", select_value(("SELECT COUNT(*) FROM \"p\" WHERE \"id\" = " + std::to_string(id) + " AND " +
                                      c.stored).c_str()))
            << c.name;
    }
}
