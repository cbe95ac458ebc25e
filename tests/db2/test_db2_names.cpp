// Name rules, the type mapping and the DEFAULT literals: pure functions, no database.
#include <gtest/gtest.h>

#include "db2/db2_names.h"
#include "tk/text_utils.h"

namespace {

// Converts UTF-16 results to UTF-8 so they compare directly with the narrow expected strings.
std::string narrow(const std::u16string& text) { return tk_to_utf8(text); }

}  // namespace

TEST(db2_validator, safe_names) {
    struct name_case {
        const char* name;
        const char* source;
        const char* expected;
    };
    const std::string forty(40, 'x');
    const std::string thirty(30, 'y');
    const std::string twenty_nine(29, 'x');
    const name_case cases[] = {
        {"hyphen becomes underscore", "order-lines", "order_lines"},
        {"digit first gets an A", "2nd_table", "A2nd_table"},
        {"40 characters cut to 29", forty.c_str(), twenty_nine.c_str()},
        {"blank and dot replaced", "my table.v2", "my_table_v2"},
    };
    // Each case gets a fresh validator, so no state carries from one case to the next.
    for (const auto& c : cases) {
        db2_validator validator;
        EXPECT_EQ(c.expected, narrow(validator.get_safe_name(tk_u16(c.source)))) << c.name;
    }

    db2_validator validator;
    // 30 characters is the longest name accepted unchanged; 31 is refused.
    EXPECT_TRUE(validator.is_acceptable(tk_u16(thirty))) << "30 letters are acceptable unchanged";
    EXPECT_FALSE(validator.is_acceptable(tk_u16(thirty + "y")));
    EXPECT_TRUE(validator.is_acceptable(u"Größe_Ω#$")) << "letters of any script, '#' and '$'";
    EXPECT_FALSE(validator.is_acceptable(u"_lead"));
    EXPECT_FALSE(validator.is_acceptable(u""));

    // A restricted name is refused whatever its case, as "Orders" versus "ORDERS" shows.
    validator.add_restricted_name(u"Orders");
    EXPECT_FALSE(validator.is_acceptable(u"ORDERS")) << "restricted names compare without case";
    validator.add_existing_name(u"orders");
    // With "orders" existing, the clash is resolved by appending the five-digit counter, starting
    // at 00000.
    EXPECT_EQ("ORDERS00000", narrow(validator.get_safe_name(u"ORDERS")));

    // The 40-character name cut to 29 x's now clashes with this existing name. It is cut to 24 x's
    // so that the five-digit counter keeps it at 29 characters.
    validator.add_existing_name(tk_u16(std::string(29, 'x')));
    EXPECT_EQ(std::string(24, 'x') + "00000", narrow(validator.get_safe_name(tk_u16(forty))))
        << "a clash of the cut name goes to 24 characters and a number";
}

TEST(db2_validator, starting_names) {
    db2_tn_validator tables({u"a", u"b"}, {u"C"});
    // Existing names are the first list followed by the second, in their given order.
    EXPECT_EQ((std::vector<std::u16string>{u"a", u"b", u"C"}), tables.get_existing_names());
    udb_schema schema;
    schema.add_field(std::make_unique<t_ftd>(0, u"id", VT_I4, false, false));
    schema.add_field(std::make_unique<t_ftd>(0, u"name", VT_BSTR, false, false));
    db2_fn_validator fields(schema);
    // The field validator takes its existing names from the schema fields in the order they were
    // added.
    EXPECT_EQ((std::vector<std::u16string>{u"id", u"name"}), fields.get_existing_names());
}

// For VT_DATE, the reserved value picks the kind: 2 is DATE, 3 is TIME, and 1 or 0 is TIMESTAMP.
// For VT_DECIMAL it packs precision and scale, so (10 << 8) | 2 gives DECIMAL(10,2), and a
// precision above 31 or a zero value gives DECFLOAT(34). Text sizes are in characters: VARGRAPHIC
// doubles them, as 255 gives 510, and CLOB quadruples them, as 8169 gives 32676. Sizes of 0 or
// 0xFFFFFFFF mean no limit. The trailing blank after each VARGRAPHIC type is part of the expected
// text.
TEST(db2_type_mapping, type_texts) {
    struct type_case {
        VARTYPE vt;
        uint32_t size;
        int32_t reserved;
        const char* expected;
    };
    const type_case cases[] = {
        {VT_I2, 2, 0, "SMALLINT"},
        {VT_UI1, 1, 0, "SMALLINT"},
        {VT_I1, 1, 0, "SMALLINT"},  // TINYINT -128..127 does not fit CHAR(1)
        {VT_I4, 4, 0, "INTEGER"},
        {VT_UI2, 2, 0, "INTEGER"},
        {VT_INT, 4, 0, "INTEGER"},
        {VT_UI4, 4, 0, "BIGINT"},
        {VT_I8, 8, 0, "BIGINT"},
        {VT_UINT, 4, 0, "BIGINT"},
        {VT_UI8, 8, 2, "DECIMAL(20,0)"},  // 2^64 - 1 does not fit BIGINT
        {VT_R4, 4, 0, "FLOAT"},
        {VT_R8, 8, 0, "DOUBLE"},
        {VT_CY, 8, 0, "DECIMAL(19, 4)"},
        {VT_DATE, 10, 2, "DATE"},
        {VT_DATE, 8, 3, "TIME"},
        {VT_DATE, 19, 1, "TIMESTAMP"},
        {VT_DATE, 19, 0, "TIMESTAMP"},
        {VT_BSTR, 255, 0, "VARGRAPHIC(510) "},     // room for 255 characters outside the BMP
        {VT_BSTR, 8168, 0, "VARGRAPHIC(16336) "},  // the largest VARGRAPHIC
        {VT_BSTR, 8169, 0, "CLOB(32676)"},
        {VT_LPWSTR, 20, 0, "VARGRAPHIC(40) "},
        {VT_BSTR, 65535, 0, "CLOB(262140)"},                          // TEXT
        {VT_BSTR, 67108860, 0, "CLOB(268435440)"},                    // utf8mb4 MEDIUMTEXT
        {VT_BSTR, 0xFFFFFFFF, 0, "CLOB(2147483647) NOT LOGGED"},    // LONGTEXT
        {VT_BSTR, 0, 0, "CLOB(2147483647) NOT LOGGED"},             // no limit
        {VT_BOOL, 1, 0, "CHAR(1)"},
        {VT_DECIMAL, 12, (10 << 8) | 2, "DECIMAL(10,2)"},
        {VT_DECIMAL, 33, (31 << 8) | 2, "DECIMAL(31,2)"},
        {VT_DECIMAL, 42, (40 << 8) | 5, "DECFLOAT(34)"},
        {VT_DECIMAL, 0, 0, "DECFLOAT(34)"},  // DECIMAL(0,0) is refused by DB2
        {VT_BLOB, 255, 0, "VARCHAR(255) FOR BIT DATA"},
        {VT_BLOB, 32672, 0, "VARCHAR(32672) FOR BIT DATA"},
        {VT_BLOB, 65535, 0, "BLOB(65535)"},
        {VT_BLOB, 16777215, 0, "BLOB(16777215)"},
        {VT_BLOB, 0xFFFFFFFF, 0, "BLOB(2147483647) NOT LOGGED"},
        {VT_BLOB, 0, 0, "BLOB(2147483647) NOT LOGGED"},
    };
    for (const auto& c : cases) {
        // Constructor order is size, name, vartype, two flags, default value, then the reserved
        // value that the date and decimal cases rely on.
        const t_ftd column(c.size, u"c", c.vt, false, false, ole_variant(), c.reserved);
        EXPECT_EQ(c.expected, narrow(make_db2_type(column))) << "vt " << c.vt << " size " << c.size;
    }
    const t_ftd unmapped(0, u"c", VT_ARRAY, false, false);
    // A vartype with no mapping raises tk_mail_assertion instead of yielding a type text.
    EXPECT_THROW(make_db2_type(unmapped), tk_mail_assertion);
}

// An empty expected string means make_db2_def_val yields no DEFAULT clause for that column.
TEST(db2_type_mapping, default_literals) {
    struct default_case {
        const char* name;
        VARTYPE vt;
        uint32_t size;
        ole_variant def_value;
        int32_t reserved;
        const char* expected;
    };
    const default_case cases[] = {
        {"apostrophe doubled", VT_BSTR, 20, ole_variant(u"it's"), 0, "'it''s'"},
        {"text cut to its column", VT_BSTR, 5, ole_variant(u"abcdefgh"), 0, "'abcde'"},
        {"empty text default", VT_BSTR, 5, ole_variant(u""), 0, ""},
        {"integer 0", VT_I4, 4, ole_variant(0), 0, "0"},
        {"integer text 0", VT_I4, 4, ole_variant(u"0"), 0, "0"},
        {"leading zeros are no integer literal", VT_I4, 4, ole_variant(u"007"), 0, ""},
        {"exponent is no integer literal", VT_I2, 2, ole_variant(u"1e3"), 0, ""},
        {"exponent is a double literal", VT_R8, 8, ole_variant(u"1e3"), 0, "1e3"},
        {"double zero", VT_R8, 8, ole_variant(u"0.0"), 0, "0.0"},
        {"not a number", VT_R8, 8, ole_variant(u"12; DROP TABLE x"), 0, ""},
        {"decimal", VT_DECIMAL, 12, ole_variant(u"12.50"), (10 << 8) | 2, "12.50"},
        {"BIGINT gets no default", VT_I8, 8, ole_variant(5LL), 0, ""},
        {"BOOL true", VT_BOOL, 1, ole_variant(true), 0, "'1'"},
        {"BOOL false", VT_BOOL, 1, ole_variant(false), 0, "'0'"},
        {"MySQL BIT b'1'", VT_BOOL, 1, ole_variant(u"b'1'"), 0, "'1'"},
        {"MySQL BIT b'0'", VT_BOOL, 1, ole_variant(u"b'0'"), 0, "'0'"},
        {"date", VT_DATE, 10, ole_variant(u"2024-01-31"), 2, "'2024-01-31'"},
        {"time", VT_DATE, 8, ole_variant(u"12:34:56"), 3, "'12:34:56'"},
        {"timestamp at midnight keeps its time", VT_DATE, 19, ole_variant(u"2024-01-31 00:00:00"), 1,
         "'2024-01-31 00:00:00'"},
        {"timestamp", VT_DATE, 19, ole_variant(u"2024-01-31 12:00:05"), 0, "'2024-01-31 12:00:05'"},
        {"date of year 1", VT_DATE, 10, ole_variant(u"0001-01-01"), 2, "'0001-01-01'"},
        {"timestamp of year 49", VT_DATE, 19, ole_variant(u"0049-03-04 05:06:07"), 1, "'0049-03-04 05:06:07'"},
        {"no date", VT_DATE, 19, ole_variant(u"CURRENT_TIMESTAMP"), 0, ""},
        {"special register on a timestamp", VT_DATE, 26, ole_variant(u"CURRENT TIMESTAMP"), 1, "CURRENT TIMESTAMP"},
        {"special register on a date", VT_DATE, 10, ole_variant(u"CURRENT DATE"), 2, "CURRENT DATE"},
        {"special register on a time", VT_DATE, 8, ole_variant(u"CURRENT TIME"), 3, "CURRENT TIME"},
        {"CURRENT TIMESTAMP fits no date", VT_DATE, 10, ole_variant(u"CURRENT TIMESTAMP"), 2, ""},
        {"CURRENT DATE fits no timestamp", VT_DATE, 19, ole_variant(u"CURRENT DATE"), 0, ""},
        {"special register is text on a text column", VT_BSTR, 40, ole_variant(u"CURRENT TIMESTAMP"), 0,
         "'CURRENT TIMESTAMP'"},
        {"bytes as a hexadecimal constant", VT_BLOB, 4, ole_variant(std::vector<uint8_t>{0x00, 0xFF, 0x0A}), 0,
         "X'00FF0A'"},
        {"text is no byte default", VT_BLOB, 4, ole_variant(u"0x00FF"), 0, ""},
        {"GUID inside a text", VT_BSTR, 100,
         ole_variant(u"the guid is {6F9619FF-8B86-D011-B42D-00C04FC964FF} here"), 0,
         "'{6F9619FF-8B86-D011-B42D-00C04FC964FF}'"},
    };
    for (const auto& c : cases) {
        const t_ftd column(c.size, u"c", c.vt, false, false, c.def_value, c.reserved);
        // The function takes the column by pointer, so the null case is checked separately below.
        EXPECT_EQ(c.expected, narrow(make_db2_def_val(&column))) << c.name;
    }
    EXPECT_THROW(make_db2_def_val(nullptr), tk_mail_assertion);
}

TEST(db2_type_mapping, sql_literals) {
    // Unlike an empty text default, to_db2_str turns empty text into a quoted empty literal.
    EXPECT_EQ("''", narrow(to_db2_str(u"", VT_BSTR)));
    // Each apostrophe is doubled, so the two in a''b become four inside the quotes.
    EXPECT_EQ("'a''''b'", narrow(to_db2_str(u"a''b", VT_BSTR)));
    // Text that is not a date gives no literal on a date column, here with reserved 1 (timestamp).
    EXPECT_EQ("", narrow(to_db2_str(u"no date", VT_DATE, 1)));
    // A GUID whose text after the brace holds an apostrophe must still give a closed literal.
    EXPECT_EQ("'{6F9619FF-8B86-D011-B42D-00C04FC9''4FF}'",
              narrow(to_db2_str(u"the guid column holds {6F9619FF-8B86-D011-B42D-00C04FC9'4FF}", VT_BSTR)));
}
