// SHOW COLUMNS and SHOW INDEX rows as MySQL 8 and MariaDB send them, sorted for the copy without a
// server: defaults that DB2 can carry, those it cannot, and indexes it can build.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ole/date_time.h"
#include "sql/mysql_rules.h"
#include "sql/mysql_table.h"
#include "tk/text_utils.h"

namespace {

// Puts every warning into one UTF-8 text, one per line, so a failed expectation prints all the
// warnings the call produced.
std::string joined(const std::vector<std::u16string>& lines) {
    std::string text;
    for (const std::u16string& line : lines) text += tk_to_utf8(line) + "\n";
    return text;
}

// No warning when `expected` is empty, else exactly one that holds it.
void expect_warning(const char* expected, const std::vector<std::u16string>& warnings, const char* name) {
    // An empty expected text means the case wants no warning at all. For example, "" takes this
    // branch, while "the default uuid() is left out" goes on to the count and search below.
    if (*expected == '\0') {
        EXPECT_TRUE(warnings.empty()) << name << ": " << joined(warnings);
        return;
    }
    // The case needs exactly one warning, and the expected text only has to appear somewhere in
    // it. This lets a case quote just the phrase that tells it apart instead of the whole message.
    EXPECT_EQ(1u, warnings.size()) << name << ": " << joined(warnings);
    EXPECT_NE(std::string::npos, joined(warnings).find(expected)) << name << ": " << joined(warnings);
}

// Each case builds one column from its type fields and passes a SHOW COLUMNS row through
// sql_wants_exact_default and then sql_refine_column. It then checks the DB2 default text, the NOT
// NULL flag and the warning.
TEST(sql_schema_rows, defaults_become_db2_defaults_or_warnings) {
    // Every case gives the fields up to expected_warning. The fields after it have defaults, so
    // only the FLOAT, byte and typed cases fill them in, and they do so in order. A case that sets
    // type therefore also writes wants_exact and exact before it.
    struct default_case {
        const char* name;
        // The cases show what quoted changes. With quoted set, 'uuid()' is a text literal and a
        // bare uuid() is an expression. Without it, uuid() counts as an expression only when extra
        // says DEFAULT_GENERATED.
        bool quoted;   // information_schema of MariaDB 10.2.7+
        // std::nullopt is a column with no default at all, which is not the same as an empty
        // default text.
        std::optional<std::u16string> def_text;
        const char16_t* extra;
        VARTYPE vt;
        // Passed as the last argument of t_ftd; the date cases put one of the date kinds below
        // here.
        int32_t reserved;
        bool not_null;
        // Compared with to_wstring() of the refined def_value; u"" means the column is left
        // without a default.
        const char16_t* expected_default;
        // This can differ from not_null. For example, the zero-date cases start NOT NULL and
        // expect the flag to be cleared, without a warning.
        bool expected_not_null;
        const char* expected_warning;   // the one warning expected, "" for none
        bool wants_exact = false;       // its default is to be read with DEFAULT(c)
        std::optional<std::u16string> exact = std::nullopt;   // what DEFAULT(c) gave
        // type is the type text of the row, for the cases that need it (float(7,3), tinyblob,
        // blob), and size is the t_ftd size.
        const char16_t* type = u"";
        uint32_t size = 8;
    };
    // The same CURRENT_TIMESTAMP-style default maps differently by date kind. now() on a DATE
    // becomes CURRENT DATE, and curtime() on a TIME becomes CURRENT TIME. curdate() on a DATETIME
    // is left out with a warning.
    const int stamp = ole_date::kind_none;
    const int datetime = ole_date::kind_datetime;
    const int date = ole_date::kind_date;
    const int time = ole_date::kind_time;
    // For FLOAT columns, a printed 1234570 asks for the exact value, and DEFAULT(c) giving 1234567
    // makes that the default. With no exact value, 1234570 stays as printed and a warning says so.
    // "0" is taken as exact when no exact value is given, and float(7,3) is taken as printed
    // without asking. Bytes come out as 0x and upper-case hex, and a BLOB loses its default.
    const default_case cases[] = {
        {"MySQL 8 CURRENT_TIMESTAMP", false, u"CURRENT_TIMESTAMP", u"DEFAULT_GENERATED", VT_DATE, stamp,
         true, u"CURRENT TIMESTAMP", true, ""},
        {"MySQL 8 CURRENT_TIMESTAMP(6) refreshed on update", false, u"CURRENT_TIMESTAMP(6)",
         u"DEFAULT_GENERATED on update CURRENT_TIMESTAMP(6)", VT_DATE, datetime, true, u"CURRENT TIMESTAMP",
         true, ""},
        {"MySQL 8 expression", false, u"uuid()", u"DEFAULT_GENERATED", VT_BSTR, 0, false, u"", false,
         "column \"c\": the default uuid() is left out (DB2 takes no expression as a default)"},
        {"MySQL 8 expression on a NOT NULL number", false, u"(`a` + 1)", u"DEFAULT_GENERATED", VT_I4, 0,
         true, u"", true, "the default (`a` + 1) is left out"},
        {"MySQL 8 text literal that reads like a call", false, u"uuid()", u"", VT_BSTR, 0, false, u"uuid()",
         false, ""},
        {"MySQL 8 now() on a DATE", false, u"now()", u"DEFAULT_GENERATED", VT_DATE, date, false,
         u"CURRENT DATE", false, ""},
        {"MySQL 8 curdate() on a DATETIME is midnight", false, u"curdate()", u"DEFAULT_GENERATED", VT_DATE,
         datetime, false, u"", false, "the default curdate() is left out"},
        {"MySQL 8 curtime() on a TIME", false, u"(curtime())", u"DEFAULT_GENERATED", VT_DATE, time, false,
         u"CURRENT TIME", false, ""},
        {"MySQL 5.7 CURRENT_TIMESTAMP", false, u"CURRENT_TIMESTAMP", u"on update CURRENT_TIMESTAMP", VT_DATE,
         stamp, true, u"CURRENT TIMESTAMP", true, ""},
        {"zero DATETIME(6) default", false, u"0000-00-00 00:00:00.000000", u"", VT_DATE, datetime, true, u"",
         false, ""},
        {"zero DATE default", false, u"0000-00-00", u"", VT_DATE, date, true, u"", false, ""},
        {"NOT NULL BIT without default", false, std::nullopt, u"", VT_BOOL, 0, true, u"", true, ""},
        {"BIT default", false, u"b'1'", u"", VT_BOOL, 0, false, u"1", false, ""},
        {"text literal holding U+0000", false, std::u16string(u"a\0b", 3), u"", VT_BSTR, 0, false, u"", false,
         "the default is left out (it holds U+0000"},
        {"MariaDB current_timestamp(6)", true, u"current_timestamp(6)", u"on update current_timestamp(6)",
         VT_DATE, datetime, true, u"CURRENT TIMESTAMP", true, ""},
        {"MariaDB text literal 'uuid()'", true, u"'uuid()'", u"", VT_BSTR, 0, false, u"uuid()", false, ""},
        {"MariaDB expression uuid()", true, u"uuid()", u"", VT_BSTR, 0, false, u"", false,
         "the default uuid() is left out"},
        {"MariaDB escapes", true, u"'a\\'b\\\\c''d\\n'", u"", VT_BSTR, 0, false, u"a'b\\c'd\n", false, ""},
        {"MariaDB DEFAULT NULL", true, u"NULL", u"", VT_I4, 0, false, u"", false, ""},
        {"MariaDB number", true, u"-12.50", u"", VT_DECIMAL, 5 << 8 | 2, false, u"-12.50", false, ""},
        {"MariaDB quoted zero date", true, u"'0000-00-00 00:00:00.000000'", u"", VT_DATE, datetime, true, u"",
         false, ""},
        {"MariaDB NOT NULL BIT without default", true, std::nullopt, u"", VT_BOOL, 0, true, u"", true, ""},
        {"FLOAT read exactly", true, u"1234570", u"", VT_R4, 0, true, u"1234567", true, "", true, u"1234567"},
        {"FLOAT fraction read exactly", false, u"3.14159", u"", VT_R4, 0, false, u"3.1415927410125732", false, "",
         true, u"3.1415927410125732"},
        {"FLOAT known only as printed", true, u"1234570", u"", VT_R4, 0, true, u"1234570", true,
         "column \"c\": the FLOAT default is known only as MySQL prints it (1234570)", true},
        {"FLOAT zero is exact as printed", true, u"0", u"", VT_R4, 0, true, u"0", true, "", true},
        {"FLOAT expression is not evaluated", true, u"rand()", u"", VT_R4, 0, false, u"", false,
         "the default rand() is left out"},
        {"FLOAT(7,3) is a decimal as printed", true, u"1.500", u"", VT_R4, 0, false, u"1.500", false, "", false,
         std::nullopt, u"float(7,3)"},
        {"bytes read exactly", true, u"'\\0?'", u"", VT_BLOB, 0, false, u"0x00FF", false, "", true, u"00FF"},
        {"bytes not UTF-8 of a NOT NULL column in an empty table", true, u"'\\0?'", u"", VT_BLOB, 0, true, u"",
         true, "column \"c\": the default is left out (MySQL prints its bytes as text, which does not tell them)",
         true},
        {"BINARY padding of UTF-8 bytes", true, u"'a\\0\\0'", u"", VT_BLOB, 0, true, u"0x610000", true, "",
         true},
        {"MariaDB BLOB hex literal", true, u"0x00ff", u"", VT_BLOB, 0, false, u"0x00FF", false, "", false,
         std::nullopt, u"tinyblob", 255},
        {"MySQL 8 hex digits could be text", false, u"0x00FF", u"", VT_BLOB, 0, true, u"", true,
         "the default is left out (MySQL prints its bytes as text", true},
        {"BLOB default", true, u"0x00ff", u"", VT_BLOB, 0, false, u"", false,
         "column \"c\": the default is left out (DB2 gets the column as a BLOB, which takes no default)", false,
         std::nullopt, u"blob", 65535},
        {"MariaDB VIRTUAL column", true, u"NULL", u"VIRTUAL GENERATED", VT_I4, 0, false, u"", false,
         "column \"c\": the generation expression is left out (the column holds the values MySQL computed)"},
        {"MySQL 8 STORED column", false, std::nullopt, u"STORED GENERATED", VT_R4, 0, false, u"", false,
         "the generation expression is left out"},
        {"MySQL 8 expression is no generated column", false, u"now()", u"DEFAULT_GENERATED", VT_DATE, stamp, false,
         u"CURRENT TIMESTAMP", false, ""},
    };
    // The order follows a real caller. It first asks whether DEFAULT(c) is needed, before
    // exact_def is set, then stores what DEFAULT(c) gave and refines the column.
    for (const auto& c : cases) {
        // The column starts with an empty ole_variant default; sql_refine_column writes def_value
        // and may clear b_not_null.
        t_ftd column(c.size, u"c", c.vt, c.not_null, false, ole_variant(), c.reserved);
        std::vector<std::u16string> warnings;
        sql_column_row row{u"c", c.type, c.def_text, c.extra};
        EXPECT_EQ(c.wants_exact, sql_wants_exact_default(row, c.quoted, column)) << c.name;
        // This stays nullopt when DEFAULT(c) was not read, or when it gave nothing, as in "FLOAT
        // known only as printed".
        row.exact_def = c.exact;
        sql_refine_column(row, c.quoted, column, warnings);
        // Both sides are compared as UTF-8, so a failure prints readable text.
        EXPECT_EQ(tk_to_utf8(c.expected_default), tk_to_utf8(column.def_value.to_wstring())) << c.name;
        EXPECT_EQ(c.expected_not_null, column.b_not_null) << c.name;
        expect_warning(c.expected_warning, warnings, c.name);
    }
}

// Builds a five-column schema, passes SHOW INDEX rows to sql_collect_indexes, and checks which
// indexes come back, the order of their columns, and the single warning.
TEST(sql_schema_rows, indexes_db2_cannot_build_are_left_out_with_a_warning) {
    udb_schema schema;
    schema.add_field(std::make_unique<t_ftd>(11, u"id", VT_I4, true, false));
    // name, at 100, is short enough for a whole-column DB2 key, so a 10-character prefix index on
    // it is built over the whole column. title, at 300, is too long, so its prefix index is left
    // out.
    schema.add_field(std::make_unique<t_ftd>(100, u"name", VT_BSTR, false, false));    // VARCHAR(100)
    schema.add_field(std::make_unique<t_ftd>(300, u"title", VT_BSTR, false, false));   // VARCHAR(300)
    schema.add_field(std::make_unique<t_ftd>(65535, u"body", VT_BSTR, false, false));  // TEXT
    schema.add_field(std::make_unique<t_ftd>(16, u"data", VT_BLOB, false, false));     // VARBINARY(16)
    struct index_case {
        const char* name;
        // Each row gives the index name, whether it is unique, the column (nullopt for an
        // expression key part), the prefix length, and the index type.
        std::vector<sql_index_row> rows;
        std::vector<std::string> built;   // "name:column,column"
        const char* expected_warning;     // the one warning expected, "" for none
    };
    // The last three cases show more rules. Rows named "k2" and "K2" make one index, with "ID"
    // matched to the schema's "id". A column missing from the schema drops its index. A left-out
    // FULLTEXT index does not drop its neighbours. A unique prefix index is still built, but gets
    // a warning.
    const index_case cases[] = {
        {"functional key part (MySQL 8)", {{u"fx", false, std::nullopt, std::nullopt, u"BTREE"}}, {},
         "index \"fx\" is left out: one of its key parts is an expression, not a column"},
        {"functional part after a column",
         {{u"fx", true, u"name", std::nullopt, u"BTREE"}, {u"fx", true, std::nullopt, std::nullopt, u"BTREE"}},
         {}, "index \"fx\" is left out"},
        {"prefix whose whole column fits", {{u"kp", false, u"name", 10u, u"BTREE"}}, {"kp:name"}, ""},
        {"unique prefix", {{u"up", true, u"name", 10u, u"BTREE"}}, {"up:name"},
         "unique index \"up\" keeps whole values of \"name\" unique in DB2, not only their first 10 "
         "characters"},
        {"prefix whose whole column is too long", {{u"kt", false, u"title", 10u, u"BTREE"}}, {},
         "index \"kt\" is left out: it keys on the first 10 characters of \"title\", and the whole column is "
         "too long for a DB2 index key"},
        {"prefix of a TEXT", {{u"kb", false, u"body", 20u, u"BTREE"}}, {}, "index \"kb\" is left out"},
        {"prefix of bytes", {{u"kd", false, u"data", 4u, u"BTREE"}}, {"kd:data"}, ""},
        {"FULLTEXT", {{u"ft", false, u"body", std::nullopt, u"FULLTEXT"}}, {},
         "index \"ft\" is left out: DB2 has no FULLTEXT index"},
        {"SPATIAL", {{u"sp", false, u"data", 32u, u"SPATIAL"}}, {}, "DB2 has no SPATIAL index"},
        {"key column the result does not hold (MySQL 8 hidden primary key)",
         {{u"PRIMARY", true, u"my_row_id", std::nullopt, u"BTREE"}}, {},
         "index \"PRIMARY\" is left out: its key column \"my_row_id\" is not among the table's columns"},
        {"two parts in key order, HASH",
         {{u"k2", false, u"name", std::nullopt, u"HASH"}, {u"K2", false, u"ID", std::nullopt, u"HASH"}},
         {"k2:name,id"}, ""},
        {"an index left out keeps the others",
         {{u"PRIMARY", true, u"id", std::nullopt, u"BTREE"}, {u"ft", false, u"body", std::nullopt, u"FULLTEXT"},
          {u"kn", false, u"name", std::nullopt, u"BTREE"}},
         {"PRIMARY:id", "kn:name"}, "DB2 has no FULLTEXT index"},
    };
    // Each returned index is written as "name:column,column" and the list is compared in order.
    // The primary flag must be set exactly on the index named PRIMARY.
    for (const auto& c : cases) {
        std::vector<std::u16string> warnings;
        std::vector<std::string> built;
        for (const udb_index& index : sql_collect_indexes(c.rows, schema, warnings)) {
            std::string text = tk_to_utf8(index.name) + ":";
            // A comma goes only before the second and later columns, so "k2" with two parts reads
            // "k2:name,id".
            for (size_t field_idx = 0; field_idx < index.fields.size(); ++field_idx)
                text += (field_idx == 0 ? "" : ",") + tk_to_utf8(index.fields[field_idx]);
            built.push_back(text);
            EXPECT_EQ(index.name == u"PRIMARY", index.primary) << c.name;
        }
        EXPECT_EQ(c.built, built) << c.name;
        expect_warning(c.expected_warning, warnings, c.name);
    }
}

}  // namespace

// sql_enum_values gives a value list only for an enum(...) type text, in either letter case.
// Doubled apostrophes become one, and commas and parentheses inside the quotes stay. The empty
// value is kept. SET and any other type give nullopt.
TEST(sql_schema_rows, enum_value_lists_read_as_stored) {
    struct enum_case {
        const char* name;
        const char16_t* type;
        std::optional<std::vector<std::u16string>> values;
    };
    const enum_case cases[] = {
        {"plain", u"enum('a','b')", std::vector<std::u16string>{u"a", u"b"}},
        {"accents, commas, doubled apostrophe and parentheses", u"enum('été','a,b','it''s','(x)')",
         std::vector<std::u16string>{u"été", u"a,b", u"it's", u"(x)"}},
        {"the empty value", u"enum('','z')", std::vector<std::u16string>{u"", u"z"}},
        {"upper case", u"ENUM('X')", std::vector<std::u16string>{u"X"}},
        {"SET stays text", u"set('a','b')", std::nullopt},
        {"not an ENUM", u"varchar(10)", std::nullopt},
    };
    // Whole optionals are compared, so nullopt where an empty list is expected, or the other way
    // round, also fails.
    for (const enum_case& c : cases) EXPECT_EQ(c.values, sql_enum_values(c.type)) << c.name;
}
