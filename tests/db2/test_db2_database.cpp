// Table creation, names, indexes and the destination schema, through the stand-in.
#include <algorithm>

#include "db2_fixture.h"

namespace {

// Builds a SYSTEMTIME from plain integers, narrowing each to 16 bits; only the date and time parts
// are set. Time-only values below pass year, month and day as 0, and date-only values pass a
// midnight time.
SYSTEMTIME make_time(int year, int month, int day, int hour, int minute, int second, int ms) {
    SYSTEMTIME st;
    st.wYear = uint16_t(year);
    st.wMonth = uint16_t(month);
    st.wDay = uint16_t(day);
    st.wHour = uint16_t(hour);
    st.wMinute = uint16_t(minute);
    st.wSecond = uint16_t(second);
    st.wMilliseconds = uint16_t(ms);
    return st;
}

// Parses the text straight into a VT_DECIMAL variant, so that c_dec's 29 integer digits and 2
// fraction digits are kept exactly rather than rounded through a double.
ole_variant decimal(const char* text) { return ole_variant::from_string(text, VT_DECIMAL); }

}  // namespace

// Every type code a neutral schema can carry goes into a new table and comes back equal.
TEST_F(db2_test, every_type_code_round_trips) {
    // The non-ASCII text goes into the size-0 text column, which create_table_statement shows
    // becomes a CLOB. The 70000 bytes follow the pattern i*7 mod 256, and since 7 and 256 share no
    // factor, the first 256 bytes already take every byte value.
    const std::u16string long_text(5000, u'ä');
    std::vector<uint8_t> blob_bytes(70000);
    for (size_t i = 0; i < blob_bytes.size(); ++i) blob_bytes[i] = uint8_t(i * 7);

    // Each case becomes one column: size and reserved go into the column descriptor, and value is
    // what the first row stores. For VT_DECIMAL, reserved packs (precision << 8) | scale, for
    // example (31 << 8) | 2 for 31 digits with 2 after the point. For VT_DATE, the case names pair
    // 2 with a date, 3 with a time and 1 with a timestamp.
    struct type_case {
        const char* name;
        VARTYPE vt;
        uint32_t size;
        int32_t reserved;
        ole_variant value;
    };
    const type_case cases[] = {
        {"c_i2", VT_I2, 2, 0, ole_variant(short(-123))},
        {"c_i4", VT_I4, 4, 0, ole_variant(2147483647)},
        {"c_r4", VT_R4, 4, 0, ole_variant(2.5f)},
        {"c_r8", VT_R8, 8, 0, ole_variant(1.25e300)},
        {"c_cy", VT_CY, 8, 0, ole_variant(CY{125000})},
        {"c_date", VT_DATE, 10, 2, ole_variant(make_time(2024, 1, 31, 0, 0, 0, 0))},
        {"c_time", VT_DATE, 8, 3, ole_variant(make_time(0, 0, 0, 12, 34, 56, 0))},
        {"c_ts", VT_DATE, 26, 1, ole_variant(make_time(2024, 1, 31, 12, 34, 56, 123), 456)},
        {"c_text", VT_BSTR, 20, 0, ole_variant(u"Grüße \U0001F600 it's")},
        {"c_bool", VT_BOOL, 1, 0, ole_variant(true)},
        {"c_dec", VT_DECIMAL, 33, (31 << 8) | 2, decimal("12345678901234567890123456789.12")},
        {"c_decfloat", VT_DECIMAL, 42, (40 << 8) | 5, decimal("1234.5")},
        {"c_i1", VT_I1, 1, 0, ole_variant(static_cast<signed char>(-100))},
        {"c_ui1", VT_UI1, 1, 0, ole_variant(static_cast<unsigned char>(255))},
        {"c_ui2", VT_UI2, 2, 0, ole_variant(static_cast<unsigned short>(65535))},
        {"c_ui4", VT_UI4, 4, 0, ole_variant(4294967295u)},
        {"c_i8", VT_I8, 8, 0, ole_variant(-9223372036854775807LL)},
        {"c_ui8", VT_UI8, 8, 2, ole_variant(18446744073709551615ULL)},
        {"c_int", VT_INT, 4, 0, ole_variant(42)},
        {"c_uint", VT_UINT, 4, 0, ole_variant(4000000000u)},
        {"c_wstr", VT_LPWSTR, 10, 0, ole_variant(u"wide")},
        {"c_clob", VT_BSTR, 0, 0, ole_variant(long_text)},
        {"c_bin", VT_BLOB, 16, 0, ole_variant(std::vector<uint8_t>{0, 255, 16})},
        {"c_blob", VT_BLOB, 0, 0, ole_variant(blob_bytes)},
    };
    // The schema, the row of values and the all-NULL row are built in step, one entry per case, so
    // column i of each row belongs to cases[i].
    udb_schema schema;
    std::vector<ole_variant> values;
    std::vector<ole_variant> nulls;
    for (const auto& c : cases) {
        schema.add_field(make_field(c.name, c.vt, c.size, false, false, ole_variant(), c.reserved));
        values.push_back(c.value);
        ole_variant null;
        null.set_null();
        nulls.push_back(null);
    }
    // The inner block lets the writing record-set go out of scope after close(), before a fresh
    // one reads the table back.
    db2_database db(u"qvx");
    {
        std::unique_ptr<udb_recordset> table = db.create_table(u"all_types", schema, udb_indexes());
        table->append_record(*make_record(values));
        table->append_record(*make_record(nulls));
        // close() sends the last array of rows, so the rows are only certain to be in the table
        // once it has returned.
        table->close();
    }
    std::unique_ptr<udb_recordset> table = db.get_table(u"all_types", 0);
    ASSERT_EQ(2, table->get_record_count());
    table->reset();
    ASSERT_FALSE(table->is_eof());
    const udb_record* record = table->get_item();
    ASSERT_EQ(std::size(cases), record->size());
    for (size_t i = 0; i < std::size(cases); ++i) {
        const type_case& c = cases[i];
        const udb_field& got = (*record)[i];
        // Doubles and currency are compared as doubles. Dates are compared as SYSTEMTIME plus
        // their separate microseconds, which is where c_ts's 456 lives. Everything else is
        // compared by its text.
        switch (c.vt) {
        case VT_R4:
        case VT_R8:
        case VT_CY:
            EXPECT_EQ(c.value.to_double(), got.to_double()) << c.name;
            break;
        case VT_DATE:
            EXPECT_EQ(c.value.get_systemtime(), got.get_systemtime()) << c.name;
            EXPECT_EQ(c.value.get_microseconds(), got.get_microseconds()) << c.name;
            break;
        case VT_DECIMAL:
            // The value read is turned into text and parsed back as a decimal. The check therefore
            // compares numbers, so "1234.5" still matches if it comes back written with extra
            // trailing zeros.
            EXPECT_EQ(*c.value.get_decimal(), *ole_variant::from_wstring(got.to_wstring(), VT_DECIMAL).get_decimal())
                << c.name << " read " << got.to_string();
            break;
        default:
            EXPECT_EQ(c.value.to_wstring(), got.to_wstring()) << c.name;
        }
    }
    table->next();
    ASSERT_FALSE(table->is_eof());
    record = table->get_item();
    // A NULL comes back as VT_EMPTY, the type that the fixture's select() prints as "<null>".
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(VT_EMPTY, (*record)[i].vartype()) << cases[i].name;
    table->next();
    EXPECT_TRUE(table->is_eof());
}

// The expected text shows the rules. Text of size n becomes VARGRAPHIC(2n), and size 0 becomes a
// NOT LOGGED CLOB. An auto-increment column becomes an identity column and loses its default of 5.
// A quote in a default is doubled, the bool default "b'1'" becomes '1', and "order-no" is renamed
// order_no. A primary-key column becomes NOT NULL even when its descriptor says nullable.
TEST_F(db2_test, create_table_statement) {
    udb_schema fields;
    fields.add_field(make_field("id", VT_I4, 4, false, true, ole_variant(5)));
    fields.add_field(make_field("name", VT_BSTR, 20, true, false, ole_variant(u"it's")));
    fields.add_field(make_field("body", VT_BSTR, 0, true, false, ole_variant(u"x")));
    fields.add_field(make_field("flag", VT_BOOL, 1, false, false, ole_variant(u"b'1'")));
    fields.add_field(make_field("order-no", VT_I4, 4));
    udb_indexes indexes;
    indexes.append(udb_index(u"PRIMARY", true, true, {u"order-no"}));
    db2_schema_initializer initializer(u"t", fields, indexes);
    EXPECT_EQ("CREATE TABLE \"t\" (\"id\" INTEGER NOT NULL GENERATED BY DEFAULT AS IDENTITY , "
              "\"name\" VARGRAPHIC(40)  DEFAULT 'it''s' NOT NULL, \"body\" CLOB(2147483647) NOT LOGGED NOT NULL, "
              "\"flag\" CHAR(1) DEFAULT '1', \"order_no\" INTEGER NOT NULL)",
              tk_to_utf8(initializer.make_create_text()));
    EXPECT_EQ(u"id", initializer.get_identity_column());
    EXPECT_EQ(u"order_no", initializer.get_validator().get_mapped_pairs().get_mapped_name(u"order-no", true));
    // The result is ignored. The catalog read right after it expects t's identity column, so the
    // table exists once this call has returned.
    initializer.get_init_str();
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"Y", u"D"}}),
              select("SELECT IDENTITY, GENERATED FROM SYSCAT.COLUMNS WHERE TABNAME = 't' AND COLNAME = 'id'"));
}

TEST_F(db2_test, create_and_drop_tables) {
    db2_database db(u"qvx");
    udb_schema fields;
    fields.add_field(make_field("order-id", VT_I4, 4));
    fields.add_field(make_field("2nd", VT_BSTR, 10));
    udb_indexes indexes;
    indexes.append(udb_index(u"PRIMARY", true, true, {u"order-id"}));
    // The index is given the original column name "order-id". The catalog check below expects the
    // mapped name, so index columns go through the same name map as the table's columns.
    db.create_table(u"orders", fields, indexes)->close();
    EXPECT_TRUE(db.is_table_exist(u"orders"));
    EXPECT_FALSE(db.is_table_exist(u"ORDERS")) << "DB2 names compare exactly";
    const t_names_map& columns = db.get_names_map().get_fn_maps().at(u"orders");
    EXPECT_EQ(u"order_id", columns.get_mapped_name(u"order-id", true));
    EXPECT_EQ(u"A2nd", columns.get_mapped_name(u"2nd", true));
    // SYSCAT.INDEXES lists key columns as one string, each column prefixed by its direction sign.
    EXPECT_EQ(u"+order_id", select_value("SELECT COLNAMES FROM SYSCAT.INDEXES WHERE TABNAME = 'orders'"));

    // A second create of an existing name, and a get_table of a missing one, both throw
    // tk_mail_assertion rather than db2_exception.
    EXPECT_THROW(db.create_table(u"orders", fields, udb_indexes()), tk_mail_assertion);
    EXPECT_THROW(db.get_table(u"nothing", 2), tk_mail_assertion);

    udb_schema refused;
    // Scale 9 with precision 5 is refused by DB2 itself. The failed create must leave no table
    // name behind in the database's list.
    refused.add_field(make_field("d", VT_DECIMAL, 10, false, false, ole_variant(), (5 << 8) | 9));
    EXPECT_THROW(db.create_table(u"bad", refused, udb_indexes()), db2_exception);
    EXPECT_FALSE(db.is_table_exist(u"bad"));

    EXPECT_TRUE(db.delete_tab(u"orders"));
    EXPECT_FALSE(db.is_table_exist(u"orders"));
    db.create_table(u"gone", fields, udb_indexes())->close();
    // The table is dropped behind the database object's back. The DROP inside delete_tab then
    // fails, returns false, and the name stays in the list.
    run("DROP TABLE \"gone\"");
    EXPECT_FALSE(db.delete_tab(u"gone")) << "a refused DROP keeps the name";
    EXPECT_TRUE(db.is_table_exist(u"gone"));
    // query() reports failure by its return value and does not throw: the second identical CREATE
    // returns false.
    EXPECT_TRUE(db.query(u"CREATE TABLE \"viaquery\" (X INTEGER)"));
    EXPECT_FALSE(db.query(u"CREATE TABLE \"viaquery\" (X INTEGER)"));
}

// Index selection and naming across tables, against the catalog.
TEST_F(db2_test, indexes_and_their_names) {
    // Another table already owns idx_zip00000. Index names are numbered from 00000, so idx_zip has
    // to move on to 00001.
    run("CREATE TABLE OTHER (Z INTEGER)");
    run("CREATE INDEX \"idx_zip00000\" ON OTHER (Z)");
    db2_database db(u"qvx");
    udb_schema fields;
    for (const char* name : {"id", "city", "a", "b", "zip"}) fields.add_field(make_field(name, VT_I4, 4));
    fields.add_field(make_field("notes", VT_BSTR, 0));
    udb_indexes indexes;
    indexes.append(udb_index(u"PRIMARY", true, true, {u"id"}));
    indexes.append(udb_index(u"uniq_id", true, false, {u"ID"}));        // covered by the primary key
    indexes.append(udb_index(u"idx_city", false, false, {u"city"}));
    indexes.append(udb_index(u"idx_ab", false, false, {u"a", u"b"}));
    indexes.append(udb_index(u"idx_a", false, false, {u"a"}));          // a prefix of idx_ab
    indexes.append(udb_index(u"idx_b_a", false, false, {u"b", u"a"}));  // not a prefix
    indexes.append(udb_index(u"idx_notes", false, false, {u"notes"}));  // a CLOB cannot be indexed
    indexes.append(udb_index(u"idx_zip", false, false, {u"zip"}));      // its numbered name is taken
    db.create_table(u"t1", fields, indexes)->close();
    // Kept are idx_ab, idx_b_a, idx_city and idx_zip, each with a numeric suffix. Left out are
    // idx_a (a prefix of idx_ab), idx_notes (a CLOB) and uniq_id, whose column differs from the
    // primary key's only in letter case.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"idx_ab00000", u"+a+b"},
                                                         {u"idx_b_a00000", u"+b+a"},
                                                         {u"idx_city00000", u"+city"},
                                                         {u"idx_zip00001", u"+zip"}}),
              select("SELECT INDNAME, COLNAMES FROM SYSCAT.INDEXES WHERE TABNAME = 't1' AND UNIQUERULE = 'D' "
                     "ORDER BY INDNAME"));
    // The primary key is the one index on t1 whose rule is not 'D'. uniq_id does not appear as a
    // separate unique index.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"+id"}}),
              select("SELECT COLNAMES FROM SYSCAT.INDEXES WHERE TABNAME = 't1' AND UNIQUERULE <> 'D'"));

    // The next table's primary key PRIMARY is numbered: index names are unique in the database.
    udb_schema columns;
    columns.add_field(make_field("id", VT_I4, 4));
    udb_indexes second;
    second.append(udb_index(u"PRIMARY", true, true, {u"id"}));
    // The initializer works out t2's index names on its own, with an empty names map, without
    // creating t2.
    db2_indexes_initializer next(u"t2", columns, second, t_names_map());
    ASSERT_EQ(1u, next.get_indexes().size());
    EXPECT_EQ(u"PRIMARY00000", next.get_indexes()[0].name);
}

// Unique keys keep MySQL's NULLs: a unique index over a nullable column leaves out all-NULL keys.
// An index DB2 refuses is left out with a warning and the table keeps its rows; a refused primary
// key fails the table and leaves nothing behind.
TEST_F(db2_test, unique_nulls_and_refused_indexes) {
    db2_database db(u"qvx");
    udb_schema fields;
    fields.add_field(make_field("id", VT_I4, 4, true));
    fields.add_field(make_field("email", VT_BSTR, 40));
    fields.add_field(make_field("code", VT_I4, 4, true));
    fields.add_field(make_field("body", VT_BSTR, 5000));  // VARGRAPHIC(10000): longer than any index key
    udb_indexes indexes;
    indexes.append(udb_index(u"PRIMARY", true, true, {u"id"}));
    indexes.append(udb_index(u"uq_email", true, false, {u"email"}));
    indexes.append(udb_index(u"uq_code", true, false, {u"code"}));
    indexes.append(udb_index(u"ix_body", false, false, {u"body"}));
    std::unique_ptr<udb_recordset> table = db.create_table(u"people", fields, indexes);
    // Key bytes here are 2 per character, plus 2 for the length, plus 1 if the column is nullable.
    // body is 5000 nullable characters, so 10000 + 2 + 1 = 20003. The NOT NULL key k below makes
    // 20002.
    EXPECT_EQ((std::vector<std::u16string>{u"index \"ix_body\" is left out: its key takes 20003 bytes, more than the "
                                           u"1024 an index key takes on DB2's 4 KB pages"}),
              table->get_warnings());
    // All three rows leave email NULL. The unique index on email must take three NULL keys without
    // a duplicate error.
    for (int id = 1; id <= 3; ++id)
        table->append_record(*make_record({ole_variant(id), ole_variant(), ole_variant(id), ole_variant(u"x")}));
    table->close();
    EXPECT_EQ(u"3", select_value("SELECT COUNT(*) FROM \"people\" WHERE \"email\" IS NULL"));
    // email is nullable, so its index has NULLKEYS 'N', which is what lets the three NULL rows in.
    // code and id are NOT NULL and keep 'Y'. ix_body is missing, as its warning said.
    EXPECT_EQ((std::vector<std::vector<std::u16string>>{{u"+code", u"U", u"Y"}, {u"+email", u"U", u"N"}, {u"+id", u"P", u"Y"}}),
              select("SELECT COLNAMES, UNIQUERULE, NULLKEYS FROM SYSCAT.INDEXES WHERE TABNAME = 'people' ORDER BY COLNAMES"));

    udb_schema long_key;
    long_key.add_field(make_field("k", VT_BSTR, 5000, true));
    udb_indexes primary;
    primary.append(udb_index(u"PRIMARY", true, true, {u"k"}));
    try {
        db.create_table(u"refused", long_key, primary);
        ADD_FAILURE() << "a refused primary key must fail the table";
    } catch (const db2_exception& e) {
        EXPECT_NE(std::string::npos, std::string(e.what()).find("The primary key \"PRIMARY\" cannot be created in DB2: "
                                                                "its key takes 20002 bytes")) << e.what();
    }
    EXPECT_FALSE(db.is_table_exist(u"refused"));
    // The catalog is checked directly as well, so no half-made table is left on the server, not
    // just missing from the database object's list.
    EXPECT_EQ(u"0", select_value("SELECT COUNT(*) FROM SYSCAT.TABLES WHERE TABNAME = 'refused'"));
}

// Each case: a database of that page size, a table with a text key column of `size` characters
// (VARGRAPHIC(2 x size)) under the index or primary key, and a small index beside it that is
// always kept. The engine counts the key as DB2 does and leaves out what the page cannot take.
TEST_F(db2_test, index_keys_follow_the_page_size_of_the_database) {
    struct key_case { int page_kb; uint32_t size; bool not_null; bool primary; const char* outcome; };
    // Key bytes are 2 x size + 2, plus 1 when nullable. The limit is a quarter of the page: 1024
    // on 4 KB and 8192 on 32 KB. So 256 NOT NULL on 4 KB gives 1026 and is left out, while 2047
    // NOT NULL on 32 KB gives 8190 and is kept.
    const key_case cases[] = {
        {4, 255, false, false, "kept"},            // 1,023 bytes
        {4, 256, true, false, "left out"},         // 1,026 bytes
        {4, 256, true, true, "table fails"},
        {8, 511, false, false, "kept"},            // 2,047 bytes
        {16, 1023, false, false, "kept"},          // 4,095 bytes
        {16, 1024, true, false, "left out"},       // 4,098 bytes
        {32, 2047, true, true, "kept"},            // 8,190 bytes
        {32, 2048, true, false, "left out"},       // 8,194 bytes
    };
    // alias_ has 7 characters, so one more letter still fits the 8-character limit on aliases.
    const std::string other = alias_ + "P";
    for (const key_case& c : cases) {
        const std::string name = std::to_string(c.page_kb) + " KB, " + std::to_string(c.size) +
                                 (c.primary ? " primary" : " index");
        // The database is dropped and created fresh for each case, so the table "t" of one case
        // never meets the next case.
        run_db2sim("drop " + other);
        ASSERT_EQ(0, run_db2sim("create " + other + " --pagesize " + std::to_string(c.page_kb) + " --user " +
                                test_user + " --password " + test_password));
        // The engine is reconnected before db2_database is made, so each case works in the
        // database of its own page size.
        engine_->connect(tk_u16(other), tk_u16(test_user), tk_u16(test_password));
        db2_database db(u"qvx");
        udb_schema fields;
        fields.add_field(make_field("k", VT_BSTR, c.size, c.not_null));
        fields.add_field(make_field("n", VT_I4, 4));
        udb_indexes indexes;
        // The primary flag sets both the unique and the primary argument. The non-primary case is
        // a plain, non-unique index.
        indexes.append(udb_index(c.primary ? u"PRIMARY" : u"ix_k", c.primary, c.primary, {u"k"}));
        indexes.append(udb_index(u"ix_n", false, false, {u"n"}));
        // Only the "table fails" case may reach the catch. A kept or left-out case that throws
        // fails the check in the handler.
        try {
            std::unique_ptr<udb_recordset> table = db.create_table(u"t", fields, indexes);
            table->close();
            const std::u16string count = select_value("SELECT COUNT(*) FROM SYSCAT.INDEXES WHERE TABNAME = 't'");
            if (std::string(c.outcome) == "kept") {
                EXPECT_TRUE(table->get_warnings().empty()) << name;
                EXPECT_EQ(u"2", count) << name;
            } else {
                EXPECT_EQ("left out", std::string(c.outcome)) << name;
                ASSERT_EQ(1u, table->get_warnings().size()) << name;
                EXPECT_EQ(0u, table->get_warnings()[0].find(u"index \"ix_k\" is left out: its key takes "))
                    << name << ": " << tk_to_utf8(table->get_warnings()[0]);
                EXPECT_EQ(u"1", count) << name;
            }
        } catch (const db2_exception& e) {
            EXPECT_EQ("table fails", std::string(c.outcome)) << name << ": " << e.what();
            EXPECT_FALSE(db.is_table_exist(u"t")) << name;
        }
    }
    // The engine goes back to the test's own database, so the extra database is not the connected
    // one when it is dropped.
    engine_->connect(tk_u16(alias_), tk_u16(test_user), tk_u16(test_password));
    run_db2sim("drop " + other);
}

// Ten VARGRAPHIC(510) columns make a row of 10,250 bytes: DB2 keeps it with extended row size
// (the default) and finds no table space for it without.
TEST_F(db2_test, a_wide_table_needs_extended_rows_on_small_pages) {
    const std::string other = alias_ + "X";
    // The extra database is made with extended row size on, then off. With it off, the create or
    // the append must throw and leave no table.
    for (const bool extended : {true, false}) {
        run_db2sim("drop " + other);
        ASSERT_EQ(0, run_db2sim("create " + other + " --extended-row-size " + (extended ? "on" : "off") +
                                " --user " + test_user + " --password " + test_password));
        engine_->connect(tk_u16(other), tk_u16(test_user), tk_u16(test_password));
        db2_database db(u"qvx");
        udb_schema fields;
        for (int column = 0; column < 10; ++column)
            fields.add_field(make_field(("c" + std::to_string(column)).c_str(), VT_BSTR, 255));
        const std::u16string wide(255, u'w');
        try {
            std::unique_ptr<udb_recordset> table = db.create_table(u"wide", fields, udb_indexes());
            table->append_record(*make_record(std::vector<ole_variant>(10, ole_variant(wide))));
            table->close();
            EXPECT_TRUE(extended) << "a 10,250-byte row on 4 KB pages without extended row size";
            // db2_database(u"qvx") works in the schema folded to upper case, hence "QVX" in the
            // query.
            EXPECT_EQ(u"255", select_value("SELECT LENGTH(\"c9\") FROM \"QVX\".\"wide\""));
        } catch (const db2_exception& e) {
            EXPECT_FALSE(extended) << e.what();
            // The error names the page size that a table space would need for the row.
            EXPECT_NE(std::string::npos, std::string(e.what()).find("page size of at least \"16384\"")) << e.what();
            EXPECT_FALSE(db.is_table_exist(u"wide"));
        }
    }
    engine_->connect(tk_u16(alias_), tk_u16(test_user), tk_u16(test_password));
    run_db2sim("drop " + other);
}

// Date and time defaults go to DB2 in one form and come back from its catalog in ISO form
// ('hh.mm.ss', 'yyyy-mm-dd-hh.mm.ss.ffffff'); the value read back is the value sent, so a merge
// fills a missing NOT NULL column with the right default.
TEST_F(db2_test, date_and_time_defaults_read_back_from_the_catalog) {
    struct default_case { const char* name; int32_t kind; ole_variant value; };
    // The kinds are the same as in the round-trip test: 2 date, 3 time, 1 timestamp. ts_ms also
    // carries milliseconds, which must survive the trip through the catalog's fractional seconds.
    const default_case cases[] = {
        {"d", 2, ole_variant(make_time(2024, 1, 31, 0, 0, 0, 0))},
        {"t", 3, ole_variant(make_time(0, 0, 0, 12, 34, 56, 0))},
        {"ts", 1, ole_variant(make_time(2024, 1, 31, 12, 34, 56, 0))},
        {"ts_ms", 1, ole_variant(make_time(2024, 1, 31, 23, 59, 58, 125))},
    };
    db2_database db(u"qvx");
    udb_schema fields;
    for (const default_case& c : cases)
        fields.add_field(make_field(c.name, VT_DATE, 26, true, false, c.value, c.kind));
    db.create_table(u"defaults", fields, udb_indexes())->close();
    std::unique_ptr<udb_recordset> table = db.get_table(u"defaults", 8);
    for (size_t column_idx = 0; column_idx < std::size(cases); ++column_idx) {
        // get_table returns the base type, so the cast reaches the column information that
        // db2_recordset reads from the catalog. default_text is the default as the catalog stores
        // it, before db2_default_value parses it.
        const std::u16string& stored =
            static_cast<db2_recordset&>(*table).get_column_info(column_idx).default_text;
        const ole_variant back = db2_default_value(&stored, VT_DATE);
        EXPECT_EQ(cases[column_idx].value.to_wstring(), back.to_wstring())
            << cases[column_idx].name << ": " << tk_to_utf8(stored);
    }
    table->close();
}

// The schema comes from the user: it is quoted, and the catalog is read in the schema that SET
// SCHEMA makes current (upper case).
TEST_F(db2_test, user_schema_names) {
    udb_schema fields;
    fields.add_field(make_field("x", VT_I4, 4));
    // One schema name is in mixed case and one contains a double quote. Each table is written and
    // closed inside the block, then read back through a second database object.
    for (const char16_t* schema : {u"mixedCase", u"we\"ird"}) {
        {
            db2_database db(schema);
            std::unique_ptr<udb_recordset> table = db.create_table(u"t", fields, udb_indexes());
            table->append_record(*make_record({ole_variant(7)}));
            table->close();
        }
        db2_database again(schema);
        EXPECT_EQ(std::vector<std::u16string>{u"t"}, again.get_table_names()) << tk_to_utf8(schema);
        std::unique_ptr<udb_recordset> table = again.get_table(u"t", 0);
        EXPECT_EQ(1, table->get_record_count()) << tk_to_utf8(schema);
    }
    // The schemas that SET SCHEMA produced are upper case, and the quote inside the name is
    // doubled when quoted.
    EXPECT_EQ(u"1", select_value("SELECT COUNT(*) FROM \"MIXEDCASE\".\"t\""));
    EXPECT_EQ(u"1", select_value("SELECT COUNT(*) FROM \"WE\"\"IRD\".\"t\""));
    const std::vector<std::u16string> schemas = engine_->get_contents();
    // The engine lists the schema exactly once, even after two database objects used it.
    EXPECT_EQ(1, std::count(schemas.begin(), schemas.end(), u"MIXEDCASE"));
}

// Schema and table names go to the catalog functions as names, not as search patterns.
// A schema that exists in mixed case is used as it is; a name that matches none is folded.
TEST_F(db2_test, a_mixed_case_schema_stays_as_chosen) {
    // The mixed-case schema is created directly with a quoted name, so it exists only in that
    // exact case.
    run("CREATE TABLE \"MixedCase\".\"kept\" (\"one\" INTEGER)");
    EXPECT_EQ(std::vector<std::u16string>{u"kept"}, db2_database(u"MixedCase").get_table_names());
    // The lower-case name matches no existing schema, is folded to MIXEDCASE, and finds no tables
    // there.
    EXPECT_TRUE(db2_database(u"mixedcase").get_table_names().empty()) << "folded to MIXEDCASE";
}

TEST_F(db2_test, catalog_names_are_not_patterns) {
    // As search patterns, the underscores in MY_S and a_b would also match MYXS and axb. The
    // checks below expect neither match.
    run("CREATE TABLE \"MY_S\".\"a_b\" (\"one\" INTEGER)");
    run("CREATE TABLE \"MY_S\".\"axb\" (\"two\" INTEGER, \"three\" INTEGER)");
    run("CREATE TABLE \"MYXS\".\"other\" (\"four\" INTEGER)");
    db2_database db(u"my_s");
    // Both tables of MY_S are listed, but no table of MYXS, so the schema name was not used as a
    // pattern.
    EXPECT_EQ((std::vector<std::u16string>{u"a_b", u"axb"}), db.get_table_names());
    std::unique_ptr<udb_recordset> table = db.get_table(u"a_b", 0);
    // Exactly one column means a_b was read as a name: used as a pattern it would also take axb's
    // two columns.
    ASSERT_EQ(1u, table->get_schema().size());
    EXPECT_EQ(u"one", table->get_schema()[0].name);
}
