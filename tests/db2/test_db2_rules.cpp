// CHECK conditions as MySQL 8 and MariaDB print them in information_schema, translated into DB2.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db2/db2_rules.h"
#include "tk/text_utils.h"

namespace {

// One row of the table below: name labels a failure, mysql is the text handed to
// db2_translate_check, and db2 is the exact DB2 text expected back.
struct translation_case {
    const char* name;
    const char16_t* mysql;
    const char16_t* db2;   // nullptr: no translation, the check is left out with a warning
};

// MySQL 8 rows: backtick-quoted names, _utf8mb4 introducers, everything in parentheses.
// MariaDB rows: the text as written, with backticks.
const translation_case cases[] = {
    {"MySQL 8 comparison", u"(`salary` > 0)", u"(\"salary\" > 0)"},
    {"MySQL 8 renamed column", u"(`order-no` >= 1)", u"(\"ORDER_NO\" >= 1)"},
    {"MySQL 8 string literal with introducer", u"(`status` <> _utf8mb4'closed')", u"(\"status\" <> 'closed')"},
    {"MySQL 8 IN list with accents and an apostrophe",
     u"(`kind` in (_utf8mb4'caf\u00e9',_utf8mb4'it\\'s',_utf8mb4'x''y'))",
     u"(\"kind\" IN ('caf\u00e9', 'it''s', 'x''y'))"},
    {"MySQL 8 BETWEEN and AND", u"((`age` between 18 and 65) and (`age` <> 30))",
     u"((\"age\" BETWEEN 18 AND 65) AND (\"age\" <> 30))"},
    {"MySQL 8 NOT and IS NULL", u"(not((`ended` is null)))", u"(NOT ((\"ended\" IS NULL)))"},
    {"MySQL 8 IS NOT NULL OR", u"((`a` is not null) or (`b` is not null))",
     u"((\"a\" IS NOT NULL) OR (\"b\" IS NOT NULL))"},
    {"MySQL 8 LIKE", u"(`code` like _utf8mb4'A%')", u"(\"code\" LIKE 'A%')"},
    {"MySQL 8 NOT LIKE", u"(not((`code` like _utf8mb4'X_')))", u"(NOT ((\"code\" LIKE 'X_')))"},
    {"MySQL 8 arithmetic", u"((`price` * 2) - `discount` >= -1.5e2)", u"((\"price\" * 2) - \"discount\" >= -1.5e2)"},
    {"MySQL 8 char_length counts characters", u"(char_length(`name`) > 2)",
     u"(CHARACTER_LENGTH(\"name\", CODEUNITS32) > 2)"},
    {"MySQL 8 length counts UTF-8 bytes", u"(length(`name`) <= 10)", u"(OCTET_LENGTH(VARCHAR(\"name\")) <= 10)"},
    {"MySQL 8 upper and lower", u"((upper(`c`) = `c`) and (lcase(`d`) = `d`))",
     u"((UPPER(\"c\") = \"c\") AND (LOWER(\"d\") = \"d\"))"},
    {"ifnull becomes COALESCE", u"(ifnull(`a`,0) + abs(`b`) < mod(`c`,7))",
     u"(COALESCE(\"a\", 0) + ABS(\"b\") < MOD(\"c\", 7))"},
    {"!= and && of older texts", u"`a` != 1 && `b` = TRUE", u"\"a\" <> 1 AND \"b\" = 1"},
    {"MariaDB table-level check", u"`low` < `high`", u"\"low\" < \"high\""},
    {"MariaDB column-level check with plain literal", u"`grade` in ('A','B','\u00c9')",
     u"\"grade\" IN ('A', 'B', '\u00c9')"},
    {"MariaDB backslash escapes", u"`t` <> 'a\\nb'", u"\"t\" <> 'a\nb'"},
    {"backtick inside a name", u"`we``ird` > 0", u"\"we`ird\" > 0"},
    {"JSON_VALID has no DB2 form", u"json_valid(`doc`)", nullptr},
    {"a MySQL-only function", u"(regexp_like(`code`,_utf8mb4'^[A-Z]+$'))", nullptr},
    {"REGEXP operator", u"`code` regexp '^a'", nullptr},
    {"null-safe equality", u"(`a` <=> `b`)", nullptr},
    {"modulo operator", u"((`a` % 2) = 0)", nullptr},
    {"|| is OR or concatenation by mode", u"`a` = 1 || `b` = 2", nullptr},
    {"hexadecimal literal", u"`b` <> 0x00", nullptr},
    {"LIKE escape with backslash", u"`c` like 'a\\%'", nullptr},
    {"special register", u"(`d` > curdate())", nullptr},
    {"a bare word", u"`d` > CURRENT_DATE", nullptr},
    {"unbalanced parentheses", u"((`a` > 0)", nullptr},
    {"unterminated literal", u"`a` = 'x", nullptr},
};

// All cases share one namer, so only the row whose column is order-no shows a renamed column;
// every other column keeps its name and is only requoted.
TEST(db2_rules, check_conditions_translate_or_are_refused) {
    // Maps a source column name to its DB2 name; the translation quotes whatever comes back, which
    // is how `order-no` becomes "ORDER_NO".
    const db2_column_namer namer = [](const std::u16string& column) {
        return column == u"order-no" ? std::u16string(u"ORDER_NO") : column;
    };
    for (const translation_case& c : cases) {
        const std::optional<std::u16string> translated = db2_translate_check(c.mysql, namer);
        // A refused case must give no value; if one comes back anyway, value_or prints it in the
        // failure message.
        if (c.db2 == nullptr) {
            EXPECT_FALSE(translated.has_value()) << c.name << ": " << tk_to_utf8(translated.value_or(u""));
        } else {
            // ASSERT, not EXPECT, because the next line dereferences the optional; a failure here
            // also ends the loop for the cases after it.
            ASSERT_TRUE(translated.has_value()) << c.name;
            // Both sides go through tk_to_utf8, so a mismatch prints readable text.
            EXPECT_EQ(tk_to_utf8(c.db2), tk_to_utf8(*translated)) << c.name;
        }
    }
}

TEST(db2_rules, comments_are_cut_on_character_boundaries) {
    // 254 bytes: 84 three-byte characters take 252, the next one does not fit.
    const std::u16string japanese(100, u'\u65e5');
    // U+65E5 takes three bytes in UTF-8: 84 × 3 = 252 fits in 254, and an 85th would need 255, so
    // 84 characters are kept and two bytes stay unused.
    EXPECT_EQ(std::u16string(84, u'\u65e5'), db2_cut_utf8(japanese, 254));
    EXPECT_EQ(u"caf\u00e9", db2_cut_utf8(u"caf\u00e9", 5));
    EXPECT_EQ(u"caf", db2_cut_utf8(u"caf\u00e9", 4));
    // A character outside the BMP (four bytes) is kept or dropped whole.
    EXPECT_EQ(u"a", db2_cut_utf8(u"a\U0001F600", 4));
    EXPECT_EQ(u"a\U0001F600", db2_cut_utf8(u"a\U0001F600", 5));
}

}  // namespace
