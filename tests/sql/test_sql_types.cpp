// Result columns the private MariaDB server cannot produce (MySQL 8's JSON type, newer servers'
// type codes), described by hand: column type and value from the description and the raw bytes.
#include <gtest/gtest.h>
#include <mysql.h>

#include <string>
#include <vector>

#include "sql/mysql_record.h"
#include "sql/mysql_types.h"
#include "tk/exceptions.h"
#include "tk/text_utils.h"

namespace {

constexpr unsigned utf8mb4_general_ci = 45;
constexpr unsigned long any_length = 4294967295UL;

MYSQL_FIELD describe(const char* name, enum_field_types type, unsigned flags, unsigned charset,
                     unsigned long length) {
    MYSQL_FIELD field{};
    field.name = const_cast<char*>(name);
    field.name_length = static_cast<unsigned>(std::char_traits<char>::length(name));
    field.type = type;
    field.flags = flags;
    field.charsetnr = charset;
    field.length = length;
    return field;
}

}  // namespace

// Spatial values and every other column of the binary character set are bytes, kept whole (zero
// bytes and no UTF-8 included); JSON is UTF-8 text whatever character set it is reported in (MySQL
// 8 reports a JSON column as binary) and whatever the locale (the tests run in the C locale).
TEST(sql_types, description_and_bytes_give_column_type_and_value) {
    const std::string wkb_point(
        "\x00\x00\x00\x00\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\xF0\x3F"
        "\x00\x00\x00\x00\x00\x00\x00\x40",
        25);
    const std::string json = "{\"k\": \"\xC3\xA9\xF0\x9F\x98\x80\", \"n\": [1, null]}";
    struct type_case {
        const char* name;
        MYSQL_FIELD field;
        std::string raw;
        VARTYPE column_type;
        VARTYPE value_type;
        std::u16string text;  // to_wstring() of the value (bytes as 0x and hex)
    };
    const type_case cases[] = {
        {"GEOMETRY is its SRID and WKB bytes",
         describe("g", MYSQL_TYPE_GEOMETRY, BLOB_FLAG | BINARY_FLAG, sql_binary_charset,
                  any_length),
         wkb_point, VT_BLOB, VT_BYTE_ARRAY,
         u"0x000000000101000000000000000000F03F0000000000000040"},
        {"GEOMETRY in another character set is bytes still",
         describe("g", MYSQL_TYPE_GEOMETRY, BLOB_FLAG, utf8mb4_general_ci, any_length),
         std::string("\xFF\x00", 2), VT_BLOB, VT_BYTE_ARRAY, u"0xFF00"},
        {"JSON column of MySQL 8 (binary character set)",
         describe("j", MYSQL_TYPE_JSON, BLOB_FLAG | BINARY_FLAG, sql_binary_charset, any_length),
         json, VT_BSTR, VT_BSTR, tk_u16(json)},
        {"JSON of an expression (session character set)",
         describe("j", MYSQL_TYPE_JSON, BLOB_FLAG, utf8mb4_general_ci, any_length), json, VT_BSTR,
         VT_BSTR, tk_u16(json)},
        {"ENUM of the binary character set",
         describe("e", MYSQL_TYPE_ENUM, ENUM_FLAG, sql_binary_charset, 2), "\xC3\x28", VT_BLOB,
         VT_BYTE_ARRAY, u"0xC328"},
        {"SET in UTF-8", describe("s", MYSQL_TYPE_SET, SET_FLAG, utf8mb4_general_ci, 40),
         "\xC3\xA9,b", VT_BSTR, VT_BSTR, u"\u00E9,b"},
        {"VARCHAR of the binary character set",
         describe("v", MYSQL_TYPE_VARCHAR, BINARY_FLAG, sql_binary_charset, 8),
         std::string("a\0b", 3), VT_BLOB, VT_BYTE_ARRAY, u"0x610062"},
        {"numbers are numbers in the binary character set",
         describe("i", MYSQL_TYPE_LONG, NUM_FLAG, sql_binary_charset, 11), "-42", VT_I4, VT_I4,
         u"-42"},
        {"dates are dates in the binary character set",
         describe("d", MYSQL_TYPE_DATE, BINARY_FLAG, sql_binary_charset, 10), "2024-02-29", VT_DATE,
         VT_DATE, u"2024-02-29"},
        {"NEWDATE is a date",
         describe("d", MYSQL_TYPE_NEWDATE, BINARY_FLAG, sql_binary_charset, 10), "0001-01-01",
         VT_DATE, VT_DATE, u"0001-01-01"},
    };
    for (const auto& c : cases) {
        const auto ftd = sql_make_ftd(c.field, 1);
        EXPECT_EQ(c.column_type, ftd->vartype) << c.name;
        EXPECT_EQ(static_cast<uint32_t>(c.field.length), ftd->size) << c.name;
        std::string raw = c.raw;
        char* row[] = {raw.data()};
        const unsigned long lengths[] = {static_cast<unsigned long>(raw.size())};
        const sql_record record(1, &c.field, lengths, row);
        const udb_field& value = record.at(0);
        EXPECT_EQ(c.value_type, value.vartype()) << c.name;
        EXPECT_EQ(c.text, value.to_wstring()) << c.name;
        EXPECT_EQ(raw.size(), value.size) << c.name;
        if (c.field.type == MYSQL_TYPE_JSON) {
            // The narrow path, should a caller take it, reads UTF-8 as well.
            EXPECT_EQ(c.text, sql_get_variant(raw.data(), lengths[0], c.field).to_wstring())
                << c.name;
        }
    }
}

// A type code this client does not know fails the table, naming the column and the code, before
// any value is read as a guess.
TEST(sql_types, unknown_type_codes_fail_the_table_naming_the_column) {
    struct unknown_case {
        const char* name;
        unsigned type;
    } cases[] = {
        {"MySQL 9 VECTOR", 242},
        {"MySQL 8 typed array", 20},
        {"binlog-only TIME2", MYSQL_TYPE_TIME2},
        {"MariaDB's compressed VARCHAR", 141},
    };
    for (const auto& c : cases) {
        const MYSQL_FIELD field = describe("sp\xC3\xA4t", static_cast<enum_field_types>(c.type), 0,
                                           sql_binary_charset, 16);
        try {
            sql_make_ftd(field, 3);
            ADD_FAILURE() << c.name << ": accepted";
        } catch (const tk_exception& e) {
            EXPECT_EQ(0, e.level()) << c.name;
            EXPECT_EQ(
                tk_to_ansi_lenient(u"Column \"sp\u00E4t\" has the MySQL type " +
                                   tk_u16(std::to_string(c.type)) + u", which cannot be converted"),
                e.what())
                << c.name;
        }
    }
}
