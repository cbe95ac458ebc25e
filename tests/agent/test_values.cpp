// Every value exact: a seeded random sweep of the MySQL column types through qvxagent into the
// stand-in, compared value by value with what MariaDB holds; TIMESTAMP instants on a server whose
// time zone has daylight saving; one consistent snapshot for the whole run. The tests change the
// server's global time zone and lock tables, so CTest runs them alone (RUN_SERIAL).
//
// QVX_SWEEP_SEED=<n> repeats a sweep; a failure prints the seed it ran with.
#include <mysql.h>

#include <cfloat>
#include <chrono>
#include <cinttypes>
#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

namespace fs = std::filesystem;
using namespace qvx_test;

// What a column holds, which decides how its values are made and compared.
enum class kind {
    // Only decimal, real, datetime and time are rewritten by db2_as_mysql before the comparison;
    // every other kind must match MySQL's text exactly as DB2 returns it, so integer, text and
    // binary columns depend on their read_as expression alone.
    integer,     // exact decimal text
    decimal,     // compared by value: trailing zeros of the fraction do not count
    real,        // FLOAT and DOUBLE: compared as the same double
    date,        // exact text
    datetime,    // DB2 TIMESTAMP text brought to MySQL's form with `fraction` digits
    time,        // DB2 TIME holds whole seconds: the fraction is dropped with a warning
    text,        // exact bytes
    binary,      // upper-case hexadecimal
};

// One entry per sweep column, kept in table order: the CREATE TABLE list, the MySQL select list
// and DB2's SELECT * all follow this order, so cell i+1 of a result row (after id) belongs to
// columns[i].
struct column_def {
    std::string name;
    std::string type;
    kind what;
    // Read only by db2_as_mysql for datetime, where it tells how many of DB2's six fraction digits
    // to keep; zero for every column that is not DATETIME, TIMESTAMP or TIME.
    int fraction = 0;  // DATETIME/TIMESTAMP/TIME digits
    // Makes one value as an SQL literal, or "NULL"; sets `refused` when no DB2 type can hold it.
    std::function<std::string(std::mt19937_64&, bool& refused)> make;
    // The value as MySQL reads it back (a select-list expression).
    std::string read_as;
};

// Two upper-case digits per byte, high nibble first, e.g. bytes 0x00 0xFF give "00FF"; the case
// matches MySQL's HEX(), which the binary columns are read through.
std::string hex(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// A text literal that carries any bytes, NUL included, as utf8mb4.
std::string text_literal(const std::string& utf8) {
    // An empty text gets a plain ''; any other goes as hex so quotes, backslashes and NUL need no
    // escaping, e.g. "a\0b" becomes _utf8mb4 X'610062'.
    return utf8.empty() ? std::string("''") : "_utf8mb4 X'" + hex(utf8) + "'";
}

// UTF-8: one byte below 0x80, two below 0x800, three below 0x10000, otherwise four; e.g. U+00E9
// gives C3 A9 and U+1F33B gives F0 9F 8C BB. Surrogate values are not rejected here, so callers
// must not pass them.
void append_utf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

// Inclusive at both ends; every draw in the sweep comes from the one seeded engine, so the same
// seed replays the same values in the same order.
int64_t uniform(std::mt19937_64& rng, int64_t low, int64_t high) {
    return std::uniform_int_distribution<int64_t>(low, high)(rng);
}

// A draw of 1..100 at or below `percent`: chance(rng, 100) is always true and chance(rng, 0)
// never.
bool chance(std::mt19937_64& rng, int percent) { return uniform(rng, 1, 100) <= percent; }

// Any code point: control characters and NUL, Latin-1, the rest of the BMP, supplementary
// planes; surrogates are no characters. `latin1` keeps to U+0000..U+00FF.
char32_t random_char(std::mt19937_64& rng, bool latin1) {
    if (latin1) {
        // MySQL's latin1 is Windows-1252: 0x80..0x9F hold € • and the like, not C1 controls.
        static const char32_t specials[] = {0x20AC, 0x2022, 0x0178, 0x0081, 0x009D};
        // pick runs 0..228 inclusive: 0..127 are ASCII, 128..223 map to U+00A0..U+00FF, and
        // 224..228 index the five specials, so each special is as likely as one ordinary
        // character.
        const int64_t pick = uniform(rng, 0, 128 + 96 + 4);
        if (pick < 128) return char32_t(pick);
        if (pick < 128 + 96) return char32_t(0xA0 + pick - 128);
        return specials[pick - 128 - 96];
    }
    // Six equally likely bands whatever their width, so control characters appear about as often
    // as the whole rest of the BMP.
    switch (uniform(rng, 0, 5)) {
    case 0: return char32_t(uniform(rng, 0, 0x1F));
    case 1: return char32_t(uniform(rng, 0x20, 0x7E));
    case 2: return char32_t(uniform(rng, 0x80, 0x7FF));
    case 3: {
        char32_t c = char32_t(uniform(rng, 0x800, 0xFFFF));
        // A draw inside D800..DFFF becomes U+E000, so the result is always a character append_utf8
        // can encode as valid UTF-8.
        return c >= 0xD800 && c <= 0xDFFF ? char32_t(0xE000) : c;
    }
    case 4: return char32_t(uniform(rng, 0x10000, 0x10FFFF));
    default: return char32_t(uniform(rng, 0x1F300, 0x1F64F));  // emoji
    }
}

std::string random_text(std::mt19937_64& rng, int max_chars, bool latin1) {
    // About one text in ten is empty; otherwise 1..max_chars characters, so the byte length can
    // reach four times max_chars.
    const int64_t length = chance(rng, 10) ? 0 : uniform(rng, 1, max_chars);
    std::string out;
    for (int64_t idx = 0; idx < length; ++idx) append_utf8(out, random_char(rng, latin1));
    return out;
}

// A value of `digits` decimal digits, the first not zero.
std::string random_digits(std::mt19937_64& rng, int digits) {
    std::string out;
    for (int idx = 0; idx < digits; ++idx)
        out += char('0' + uniform(rng, idx == 0 ? 1 : 0, 9));
    return out;
}

// DECIMAL(p,s): a window of significant digits somewhere in the p positions. Columns of more
// than 31 digits become DECFLOAT(34), which holds 34 significant digits: a value with more is
// refused (its last digit is made non-zero so that it really needs them all).
std::string random_decimal(std::mt19937_64& rng, int precision, int scale, bool& refused) {
    // limit is 34 for columns that become DECFLOAT(34) and the precision otherwise, so too_many
    // can only be true for precisions above 34 (DECIMAL(40,0) and DECIMAL(65,30) in the sweep).
    const int limit = precision > 31 ? 34 : precision;
    const bool too_many = precision > limit && chance(rng, 8);
    const int significant = too_many ? int(uniform(rng, limit + 1, precision))
                                     : int(uniform(rng, 1, std::min(limit, precision)));
    // Example for DECIMAL(10,2): significant 3 and lowest 2 put the window "482" at offset 10-2-3
    // = 5, giving "0000048200", which reads as 482.00.
    const int lowest = int(uniform(rng, 0, precision - significant));  // digit position from the right
    std::string digits(size_t(precision), '0');
    const std::string window = random_digits(rng, significant);
    digits.replace(size_t(precision - lowest - significant), size_t(significant), window);
    // Position precision-lowest-1 is the window's last digit.
    if (too_many && digits[size_t(precision - lowest - 1)] == '0') digits[size_t(precision - lowest - 1)] = '7';
    // Only ever set, never cleared, so one refusing column marks the whole row.
    refused = refused || too_many;
    std::string text = digits.substr(0, size_t(precision - scale));
    const size_t first = text.find_first_not_of('0');
    // Leading zeros of the integer part go; an all-zero integer part becomes "0", so
    // DECIMAL(31,31) values read as "0.xxx".
    text = first == std::string::npos ? "0" : text.substr(first);
    if (scale > 0) text += "." + digits.substr(size_t(precision - scale));
    // The window starts with a non-zero digit, so the value is never zero and the sign never
    // produces a negative zero.
    return (chance(rng, 50) ? "-" : "") + text;
}

// Gregorian rule: 2000 is a leap year, 1900 is not.
bool is_leap(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Pads 0..9 to two digits; larger numbers stay as they are, so an hour of 838 keeps three digits
// for long TIME values.
std::string two(int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The day is drawn within the month's length, so every date is valid, e.g. February of 1900 offers
// days 1..28.
std::string random_date(std::mt19937_64& rng, int first_year, int last_year) {
    const int year = int(uniform(rng, first_year, last_year));
    const int month = int(uniform(rng, 1, 12));
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const int last_day = days[month - 1] + (month == 2 && is_leap(year) ? 1 : 0);
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, int(uniform(rng, 1, last_day)));
    return text;
}

std::string random_fraction(std::mt19937_64& rng, int digits) {
    // No digits means no '.' at all, as MySQL prints a zero-fraction TIME, DATETIME or TIMESTAMP.
    if (digits == 0) return std::string();
    std::string out = ".";
    for (int idx = 0; idx < digits; ++idx) out += char('0' + uniform(rng, 0, 9));
    return out;
}

// The caller picks the hour range: 0..23 for times of day, 25..838 for TIME durations no DB2 TIME
// holds.
std::string random_clock(std::mt19937_64& rng, int hours_from, int hours_to, int fraction) {
    return two(uniform(rng, hours_from, hours_to)) + ":" + two(uniform(rng, 0, 59)) + ":" +
           two(uniform(rng, 0, 59)) + random_fraction(rng, fraction);
}

// No escaping: used only for dates and times, which hold no quotes.
std::string quoted(const std::string& text) { return "'" + text + "'"; }

// A JSON document with numbers, literals and strings of any characters (escaped as JSON wants).
std::string random_json(std::mt19937_64& rng) {
    // Random characters, including controls and supplementary planes, are placed inside a JSON
    // string value.
    std::string text = random_text(rng, 12, false);
    std::string escaped;
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            escaped += '\\';
            escaped += char(c);
        } else if (c < 0x20) {
            char code[8];
            std::snprintf(code, sizeof code, "\\u%04X", c);
            escaped += code;
        } else {
            escaped += char(c);
        }
    }
    // Numbers, nested array, null and both booleans sit beside the random string so every JSON
    // literal kind is copied.
    return "{\"k\": \"" + escaped + "\", \"n\": " + std::to_string(uniform(rng, -1000000, 1000000)) +
           ", \"a\": [1.5, null, true, false, []]}";
}

// Builds the sweep's columns in table order; each helper lambda appends to `columns`, and read_as
// is filled in last for columns that gave none.
std::vector<column_def> sweep_columns() {
    std::vector<column_def> columns;
    auto integer = [&](const std::string& name, const std::string& type, int64_t low, int64_t high) {
        columns.push_back({name, type, kind::integer, 0,
                           [low, high](std::mt19937_64& rng, bool&) {
                               // One value in ten is exactly the type's lowest or highest value.
                               if (chance(rng, 10)) return std::to_string(chance(rng, 50) ? low : high);
                               // Small and large magnitudes alike: a random count of bits.
                               const int bits = int(uniform(rng, 1, 63));
                               // A shift by 63 would overflow int64_t, so 63 bits uses INT64_MAX
                               // directly.
                               const int64_t span = bits == 63 ? INT64_MAX : (int64_t(1) << bits) - 1;
                               const int64_t from = std::max<int64_t>(low, -span), to = std::min<int64_t>(high, span);
                               // When the bit span misses the type's range the whole range is used
                               // instead, e.g. YEAR (1901..2155) with 5 bits gives from 1901 and
                               // to 31.
                               return std::to_string(from <= to ? uniform(rng, from, to) : uniform(rng, low, high));
                           },
                           ""});
    };
    integer("ti", "TINYINT", -128, 127);
    integer("tiu", "TINYINT UNSIGNED", 0, 255);
    integer("si", "SMALLINT", -32768, 32767);
    integer("siu", "SMALLINT UNSIGNED", 0, 65535);
    integer("mi", "MEDIUMINT", -8388608, 8388607);
    integer("miu", "MEDIUMINT UNSIGNED", 0, 16777215);
    integer("i", "INT", INT32_MIN, INT32_MAX);
    integer("iu", "INT UNSIGNED", 0, UINT32_MAX);
    integer("bi", "BIGINT", INT64_MIN, INT64_MAX);
    columns.push_back({"biu", "BIGINT UNSIGNED", kind::integer, 0,
                       [](std::mt19937_64& rng, bool&) {
                           if (chance(rng, 10)) return std::string(chance(rng, 50) ? "0" : "18446744073709551615");
                           // Shifting by 0..63 spreads magnitudes from the full 64 bits down to 0
                           // or 1.
                           return std::to_string(rng() >> uniform(rng, 0, 63));
                       },
                       ""});
    // Uses YEAR's range 1901..2155; the edge rows add the value 0.
    integer("y", "YEAR", 1901, 2155);
    columns.back().read_as = "`y` + 0";  // YEAR 0 prints as 0000
    for (int bits : {1, 8, 64})
        columns.push_back({"bit" + std::to_string(bits), "BIT(" + std::to_string(bits) + ")", kind::integer, 0,
                           [bits](std::mt19937_64& rng, bool&) {
                               // A shift by 64 is undefined for uint64_t, so BIT(64) takes all of
                               // rng() without a mask.
                               const uint64_t value = bits == 64 ? rng() : rng() & ((uint64_t(1) << bits) - 1);
                               return std::to_string(value);
                           },
                           "`bit" + std::to_string(bits) + "` + 0"});

    // Precisions up to 31 stay DECIMAL; 40 and 65 go above 31 and so become DECFLOAT(34).
    for (auto [precision, scale] : {std::pair{5, 0}, std::pair{10, 2}, std::pair{19, 4}, std::pair{31, 10},
                                    std::pair{31, 31}, std::pair{40, 0}, std::pair{65, 30}})
        columns.push_back({"d" + std::to_string(precision) + "_" + std::to_string(scale),
                           "DECIMAL(" + std::to_string(precision) + "," + std::to_string(scale) + ")",
                           kind::decimal, 0,
                           [precision = precision, scale = scale](std::mt19937_64& rng, bool& refused) {
                               return random_decimal(rng, precision, scale, refused);
                           },
                           ""});

    columns.push_back({"f", "FLOAT", kind::real, 0,
                       [](std::mt19937_64& rng, bool&) {
                           float value;
                           // Random bit patterns cover every exponent; infinities, NaN and
                           // subnormals are drawn again.
                           do {
                               const uint32_t bits = uint32_t(rng());
                               std::memcpy(&value, &bits, sizeof value);
                           } while (!std::isfinite(value) || (value != 0 && std::fabs(value) < FLT_MIN));
                           if (chance(rng, 5)) value = chance(rng, 50) ? FLT_MAX : -FLT_MIN;
                           char text[32];
                           // %.17g prints enough digits that reading the text back as a double
                           // yields the float's value exactly.
                           std::snprintf(text, sizeof text, "%.17g", double(value));
                           return std::string(text);
                       },
                       "`f` + 0e0"});
    columns.push_back({"db", "DOUBLE", kind::real, 0,
                       [](std::mt19937_64& rng, bool&) {
                           double value;
                           do {
                               const uint64_t bits = rng();
                               std::memcpy(&value, &bits, sizeof value);
                           } while (!std::isfinite(value) || (value != 0 && std::fabs(value) < DBL_MIN));
                           // One value in twenty is an extreme: the largest finite double or the
                           // negative of the smallest normal one.
                           if (chance(rng, 5)) value = chance(rng, 50) ? DBL_MAX : -DBL_MIN;
                           char text[40];
                           std::snprintf(text, sizeof text, "%.17g", value);
                           return std::string(text);
                       },
                       ""});

    columns.push_back({"dt", "DATE", kind::date, 0,
                       [](std::mt19937_64& rng, bool&) { return quoted(random_date(rng, 1000, 9999)); }, ""});
    // Each of 0, 3 and 6 fraction digits gets one DATETIME, one TIMESTAMP and one TIME column,
    // nine in all.
    for (int digits : {0, 3, 6}) {
        const std::string suffix = std::to_string(digits);
        columns.push_back({"dtm" + suffix, "DATETIME(" + suffix + ")", kind::datetime, digits,
                           [digits](std::mt19937_64& rng, bool&) {
                               return quoted(random_date(rng, 1000, 9999) + " " + random_clock(rng, 0, 23, digits));
                           },
                           ""});
        columns.push_back({"ts" + suffix, "TIMESTAMP(" + suffix + ") NULL", kind::datetime, digits,
                           [digits](std::mt19937_64& rng, bool&) {
                               // Years 1971..2037 keep the random values inside TIMESTAMP's range
                               // whatever the server's time zone.
                               return quoted(random_date(rng, 1971, 2037) + " " + random_clock(rng, 0, 23, digits));
                           },
                           ""});
        columns.push_back({"tm" + suffix, "TIME(" + suffix + ")", kind::time, digits,
                           [digits](std::mt19937_64& rng, bool& refused) {
                               // DB2's TIME ends at 24:00:00: longer or negative durations are refused.
                               if (chance(rng, 4)) {
                                   // About one TIME in twenty-five is a duration past 24 hours,
                                   // possibly negative, and marks its row refused.
                                   refused = true;
                                   return quoted((chance(rng, 50) ? "-" : "") +
                                                 random_clock(rng, 25, 838, digits));
                               }
                               return quoted(random_clock(rng, 0, 23, digits));
                           },
                           ""});
    }

    auto text = [&](const std::string& name, const std::string& type, int max_chars, bool latin1) {
        columns.push_back({name, type, kind::text, 0,
                           [max_chars, latin1](std::mt19937_64& rng, bool&) {
                               return text_literal(random_text(rng, max_chars, latin1));
                           },
                           ""});
    };
    text("c", "CHAR(20)", 20, false);
    text("vc", "VARCHAR(100)", 100, false);
    text("tx", "TEXT", 300, false);
    text("ltx", "LONGTEXT", 1000, false);
    // latin1 text keeps to characters latin1 can store, so it is compared byte for byte like the
    // utf8mb4 columns.
    text("l1", "VARCHAR(50) CHARACTER SET latin1", 50, true);
    text("u16", "VARCHAR(30) CHARACTER SET utf16", 30, false);
    // ucs2 holds any 16-bit unit, a lone surrogate too: no Unicode text holds that, so its record
    // is refused naming the column.
    columns.push_back({"u2", "VARCHAR(20) CHARACTER SET ucs2", kind::text, 0,
                       [](std::mt19937_64& rng, bool& refused) {
                           std::string units;
                           const int64_t length = uniform(rng, 0, 20);
                           for (int64_t idx = 0; idx < length; ++idx) {
                               char32_t unit = random_char(rng, false);
                               // ucs2 holds one 16-bit unit per character, so a supplementary draw
                               // becomes a BMP unit outside the surrogate range.
                               if (unit > 0xFFFF) unit = char32_t(uniform(rng, 0x800, 0xD7FF));
                               // About one unit in fifty is a surrogate; a lone one cannot become
                               // Unicode text, so the row is marked refused.
                               if (chance(rng, 2)) {
                                   unit = char32_t(uniform(rng, 0xD800, 0xDFFF));
                                   refused = true;
                               }
                               // Two bytes per unit, high byte first, e.g. U+00E9 gives 00E9.
                               units += char(unit >> 8);
                               units += char(unit & 0xFF);
                           }
                           return units.empty() ? std::string("''") : "X'" + hex(units) + "'";
                       },
                       ""});
    columns.push_back({"en", "ENUM('a','b','c d','é','🌻')", kind::text, 0,
                       [](std::mt19937_64& rng, bool&) {
                           static const char* values[] = {"'a'", "'b'", "'c d'", "'é'", "'🌻'"};
                           // Every ENUM member, including the non-ASCII ones, is given as its
                           // quoted text.
                           return std::string(values[uniform(rng, 0, 4)]);
                       },
                       ""});
    columns.push_back({"st", "SET('x','y','z z')", kind::text, 0,
                       [](std::mt19937_64& rng, bool&) { return std::to_string(uniform(rng, 0, 7)); }, ""});
    columns.push_back({"js", "JSON", kind::text, 0,
                       [](std::mt19937_64& rng, bool&) { return text_literal(random_json(rng)); }, ""});

    auto binary = [&](const std::string& name, const std::string& type, int max_bytes) {
        columns.push_back({name, type, kind::binary, 0,
                           [max_bytes](std::mt19937_64& rng, bool&) {
                               std::string bytes;
                               const int64_t length = uniform(rng, 0, max_bytes);
                               // Any byte value 0..255, NUL included; lengths run from 0 to
                               // max_bytes.
                               for (int64_t idx = 0; idx < length; ++idx) bytes += char(uniform(rng, 0, 255));
                               return "X'" + hex(bytes) + "'";
                           },
                           "HEX(`" + name + "`)"});
    };
    binary("bn", "BINARY(8)", 8);
    binary("vb", "VARBINARY(40)", 40);
    binary("bl", "BLOB", 2000);
    // Columns without a special read expression are read by their plain backquoted name.
    for (column_def& column : columns)
        if (column.read_as.empty()) column.read_as = "`" + column.name + "`";
    return columns;
}

// The edge rows: the same for every seed. Each is a map of column name to literal; columns left
// out are NULL.
std::vector<std::map<std::string, std::string>> edge_rows() {
    // The explicit length keeps the NUL; a plain C string would end at it.
    std::string nul_text = text_literal(std::string("a\0b", 3));
    std::string long_text;
    // 20000 characters cycling U+1F33B, U+1F23B and U+1F13B, four bytes each, so 80000 bytes of
    // LONGTEXT.
    for (int idx = 0; idx < 20000; ++idx) append_utf8(long_text, char32_t(0x1F33B - (idx % 3) * 0x100));
    // Edge rows take ids 1..4 in this order, ahead of the random rows.
    return {
        // Empty texts are empty, not NULL; a NUL inside a text keeps what follows it.
        {{"c", "''"}, {"vc", "''"}, {"tx", "''"}, {"ltx", "''"}, {"l1", "''"}, {"vb", "''"}, {"bl", "''"}},
        {{"c", nul_text}, {"vc", nul_text}, {"tx", nul_text}, {"ltx", nul_text}, {"l1", nul_text},
         {"js", "'\"a\\\\u0000b\"'"}},
        {{"f", "3.14159274"}, {"db", "3.141592653589793"}, {"tm6", "'01:53:44.088846'"},
         {"dtm6", "'9999-12-31 23:59:59.999999'"}, {"ts6", "'2038-01-19 03:14:07.999999'"},
         {"d65_30", "'-99999999999999999999999999999999.99'"}, {"ltx", text_literal(long_text)}},
        {{"f", "123456789"}, {"db", "-0.1"}, {"tm0", "'23:59:59'"}, {"tm3", "'00:00:00.001'"},
         {"dtm0", "'1000-01-01 00:00:00'"}, {"ts0", "'1970-01-01 00:00:01'"}, {"y", "0"},
         {"d31_31", "'0.9999999999999999999999999999999'"}, {"d40_0", "'-1234567890123456789012345678901234'"},
         {"bit64", "18446744073709551615"}, {"bit8", "5"}, {"biu", "18446744073709551615"}},
    };
}

// A DB2 or MySQL decimal text (an exponent allowed) as plain text without the fraction's
// trailing zeros: two texts of the same value give the same canonical text.
std::string canonical_decimal(const std::string& text) {
    bool negative = false;
    size_t pos = 0;
    // Only the first character may be a sign; a '-' is remembered and the digits are collected
    // without it.
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+')) negative = text[pos++] == '-';
    std::string digits;
    long exponent = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (c >= '0' && c <= '9') {
            digits += c;
            // Every digit after the point lowers the exponent, e.g. "12.3400" gives digits 123400
            // with exponent -4.
            if (point) --exponent;
        } else if (c == '.') {
            point = true;
        } else if (c == 'e' || c == 'E') {
            // An exponent adds to the one counted from the point, e.g. "1.5E+2" gives digits 15
            // with exponent -1+2 = 1.
            exponent += std::strtol(text.c_str() + pos + 1, nullptr, 10);
            break;
        } else {
            return "not a number: " + text;
        }
    }
    const size_t first = digits.find_first_not_of('0');
    // Zero in any form, "-0.000" included, becomes "0" without a sign.
    if (first == std::string::npos) return "0";
    digits.erase(0, first);
    // Trailing zeros are dropped only while they are fraction digits: "123400" with exponent -4
    // becomes "1234" with exponent -2, i.e. 12.34.
    while (exponent < 0 && digits.size() > 1 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    if (exponent < 0 && digits.back() == '0') {
        digits.pop_back();
        ++exponent;
    }
    std::string out;
    if (exponent >= 0) {
        out = digits + std::string(size_t(exponent), '0');
    } else {
        const long fraction = -exponent;
        // Pads with zeros so at least one digit stays before the point: "5" with exponent -2
        // becomes "005", then "0.05".
        if (long(digits.size()) <= fraction) digits.insert(0, size_t(fraction - long(digits.size()) + 1), '0');
        out = digits.substr(0, digits.size() - size_t(fraction)) + "." + digits.substr(digits.size() - size_t(fraction));
    }
    return (negative ? "-" : "") + out;
}

// The DB2 value brought to the form MySQL prints for the column, so that equal values compare
// equal as text.
cell db2_as_mysql(const column_def& column, const cell& value, const cell& mysql_value) {
    // A NULL on either side is returned as is, so NULL against a value stays unequal.
    if (!value || !mysql_value) return value;
    const std::string& text = *value;
    switch (column.what) {
    case kind::decimal:
        // On equal values MySQL's own text is returned so the caller's text comparison passes;
        // otherwise DB2's text stays, for the failure message.
        return canonical_decimal(text) == canonical_decimal(*mysql_value) ? mysql_value : value;
    case kind::real:
        return std::strtod(text.c_str(), nullptr) == std::strtod(mysql_value->c_str(), nullptr) ? mysql_value : value;
    case kind::datetime: {
        // yyyy-mm-dd-hh.mm.ss.ffffff: the digits beyond the column's must be zero.
        if (text.size() != 26 || text[10] != '-' || text[13] != '.' || text[16] != '.') return value;
        std::string out = text.substr(0, 10) + " " + text.substr(11, 2) + ":" + text.substr(14, 2) + ":" +
                          text.substr(17, 2);
        // Any non-zero digit beyond the column's fraction keeps DB2's text, so the comparison
        // fails.
        if (text.find_first_not_of('0', 20 + size_t(column.fraction)) != std::string::npos) return value;
        if (column.fraction > 0) out += "." + text.substr(20, size_t(column.fraction));
        return out;
    }
    case kind::time: {
        // The documented loss: DB2's TIME has no fraction, the MySQL value arrives cut to seconds.
        std::string out = text;
        for (char& c : out)
            if (c == '.') c = ':';
        // DB2's "01.53.44" becomes "01:53:44" and matches the first eight characters of MySQL's
        // "01:53:44.088846".
        return out == mysql_value->substr(0, 8) ? mysql_value : cell(out);
    }
    default: return value;
    }
}

class values_test : public migration_test {};

uint64_t sweep_seed() {
    const std::string chosen = env_or_empty("QVX_SWEEP_SEED");
    if (!chosen.empty()) return std::stoull(chosen);
    // Without QVX_SWEEP_SEED the seed is the clock's tick count, so each run differs unless a seed
    // is given.
    return uint64_t(std::chrono::system_clock::now().time_since_epoch().count());
}

TEST_F(values_test, a_random_sweep_of_every_type_arrives_exact_or_refused_by_column) {
    const uint64_t seed = sweep_seed();
    // The trace adds the seed to every failure, so QVX_SWEEP_SEED can replay the run.
    SCOPED_TRACE("QVX_SWEEP_SEED=" + std::to_string(seed));
    std::mt19937_64 rng(seed);
    const std::vector<column_def> columns = sweep_columns();

    std::string script = "CREATE TABLE sweep (id INT PRIMARY KEY";
    for (const column_def& column : columns) script += ", `" + column.name + "` " + column.type;
    script += ") ENGINE=InnoDB;\n";
    // Row id -> the column whose value DB2 cannot hold (the first in column order).
    std::map<int, std::string> refused_by;
    // Row ids 1..edges.size() take the edge rows; the 300 random rows follow.
    std::vector<std::map<std::string, std::string>> edges = edge_rows();
    const int random_rows = 300;
    const int total = int(edges.size()) + random_rows;
    for (int id = 1; id <= total; ++id) {
        std::string values = std::to_string(id);
        for (const column_def& column : columns) {
            std::string literal = "NULL";
            bool refused = false;
            if (id <= int(edges.size())) {
                auto found = edges[size_t(id - 1)].find(column.name);
                if (found != edges[size_t(id - 1)].end()) literal = found->second;
            } else if (!chance(rng, 8)) {
                literal = column.make(rng, refused);
            }
            // Only the first refusing column in column order is recorded, since the refusal must
            // name that one.
            if (refused && refused_by.count(id) == 0) refused_by[id] = column.name;
            values += ", " + literal;
        }
        script += "INSERT INTO sweep VALUES (" + values + ");\n";
    }
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_values_sweep", script, database));

    const outcome result = migrate(database);
    const int refused = int(refused_by.size());
    // Status 1 when any record is refused, 0 otherwise.
    EXPECT_EQ(refused > 0 ? 1 : 0, result.status) << "a refused record makes the run's status 1\n"
                                                  << result.out << result.err;
    EXPECT_NE(std::string::npos,
              result.out.find("Summary: 1 tables converted, 0 skipped, 0 failed; " +
                              std::to_string(total - refused) + " records copied, " +
                              std::to_string(refused) + " refused\n"))
        << result.out;
    std::string missing;
    // Each refused id must appear in the output with exactly the column recorded for it.
    for (const auto& [id, name] : refused_by)
        if (result.out.find("sweep, record #" + std::to_string(id) + ": Value of column \"" + name + "\"") ==
            std::string::npos)
            missing += " #" + std::to_string(id) + " (" + name + ")";
    // TIME(3) and TIME(6) lose their fractions in DB2, so each must bring a warning.
    for (const char* name : {"tm3", "tm6"})
        if (result.out.find(std::string("Warning: sweep: column \"") + name + "\"") == std::string::npos)
            missing += std::string(" the warning for ") + name;
    EXPECT_EQ("", missing) << "refusals or warnings missing from the output:\n" << result.out;

    // Both sides in id order; refused rows are absent from DB2.
    std::string list = "id";
    for (const column_def& column : columns) list += ", " + column.read_as;
    mysql_select_db(mariadb_->handle(), database.c_str());
    rows expected = mariadb_->query("SELECT " + list + " FROM sweep ORDER BY id");
    rows arrived = db2_sql("SELECT * FROM APP.\"sweep\" ORDER BY \"id\"");
    std::map<int, const row*> arrived_by_id;
    // DB2 rows indexed by id, so a refused id simply has no entry.
    for (const row& target : arrived) arrived_by_id[std::stoi(target[0].value_or("0"))] = &target;
    std::map<std::string, std::string> first_difference;
    std::string misplaced;
    for (const row& source : expected) {
        const int id = std::stoi(*source[0]);
        const auto found = arrived_by_id.find(id);
        if (refused_by.count(id) != 0 || found == arrived_by_id.end()) {
            // Refused by the sweep but present in DB2, or absent without being refused: either is
            // misplaced.
            if ((refused_by.count(id) != 0) != (found == arrived_by_id.end()))
                misplaced += " #" + std::to_string(id);
            continue;
        }
        const row& target = *found->second;
        ASSERT_EQ(source.size(), target.size());
        for (size_t column_idx = 0; column_idx < columns.size(); ++column_idx) {
            const column_def& column = columns[column_idx];
            // Index 0 holds id, so column i sits at i+1 on both sides.
            const cell& want = source[column_idx + 1];
            const cell got = db2_as_mysql(column, target[column_idx + 1], want);
            // One difference per column is kept so a bad conversion does not flood the output.
            if (want == got || first_difference.count(column.name) != 0) continue;
            first_difference[column.name] = column.type + " id " + std::to_string(id) + ": MySQL " +
                                             (want ? "'" + *want + "'" : "NULL") + ", DB2 " +
                                             (target[column_idx + 1] ? "'" + *target[column_idx + 1] + "'" : "NULL");
        }
    }
    EXPECT_EQ("", misplaced) << "records refused that should arrive, or arrived that should be refused";
    for (const auto& [name, text] : first_difference) ADD_FAILURE() << "column " << name << " (" << text << ")";
}

}  // namespace

namespace {

// Sets the test server's global time zone for one test and restores the one it had.
class global_time_zone {
public:
    // The old zone is read first; a NULL or empty reply leaves "SYSTEM". An empty failure_ means
    // the SET worked.
    global_time_zone(mariadb_fixture& server, const std::string& zone) : server_(server) {
        rows before = server.query("SELECT @@global.time_zone");
        if (!before.empty() && before[0][0]) previous_ = *before[0][0];
        failure_ = server.execute("SET GLOBAL time_zone = '" + zone + "'");
    }
    // Restores the old zone when the test's scope ends, including after a failed expectation.
    ~global_time_zone() { server_.execute("SET GLOBAL time_zone = '" + previous_ + "'"); }
    const std::string& failure() const { return failure_; }

private:
    mariadb_fixture& server_;
    std::string previous_ = "SYSTEM";
    std::string failure_;
};

// On a server in New York, 05:30 and 06:30 UTC on 2024-11-03 are both 01:30 by the clock.
TEST_F(values_test, timestamps_keep_their_instants_where_daylight_saving_ends) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_values_zone",
                                 "CREATE TABLE instants (id INT PRIMARY KEY, t TIMESTAMP NULL, UNIQUE KEY (t));"
                                 "INSERT INTO instants VALUES (1, '2024-11-03 05:30:00'), (2, '2024-11-03 06:30:00');"
                                 "CREATE TABLE wall (id INT PRIMARY KEY, t TIMESTAMP NULL);"
                                 "INSERT INTO wall SELECT * FROM instants;",
                                 database));
    // Set after the load, so it governs the migrations' reads.
    global_time_zone zone(*mariadb_, "America/New_York");
    ASSERT_EQ("", zone.failure()) << "scripts/mariadb start loads the server's time-zone tables";

    // By default TIMESTAMPs are read at +00:00, so both instants stay distinct and both tables
    // copy two rows each, four in all.
    outcome instants = migrate(database, {"--logfile=utc.log"});
    EXPECT_EQ(0, instants.status) << instants.out;
    EXPECT_NE(std::string::npos, instants.out.find("4 records copied, 0 refused")) << instants.out;
    EXPECT_EQ((rows{{"1", "2024-11-03-05.30.00.000000"}, {"2", "2024-11-03-06.30.00.000000"}}),
              db2_sql("SELECT * FROM APP.\"instants\" ORDER BY \"id\""));
    EXPECT_NE(std::string::npos, read_text(folder_ / "utc.log").find("TIMESTAMP columns are read in time zone +00:00"));

    // Wall-clock times, as the server shows them, when the user asks for them.
    outcome wall = migrate(database, {"--server_tz", "--logfile=server.log"});
    // The unique key of "instants" refuses the second 01:30, as the user chose.
    EXPECT_EQ(1, wall.status) << wall.out;
    EXPECT_NE(std::string::npos, wall.out.find("instants, record #2: ")) << wall.out;
    EXPECT_EQ((rows{{"1", "2024-11-03-01.30.00.000000"}, {"2", "2024-11-03-01.30.00.000000"}}),
              db2_sql("SELECT * FROM APP.\"wall\" ORDER BY \"id\""));
    EXPECT_NE(std::string::npos,
              read_text(folder_ / "server.log").find("TIMESTAMP columns are read in time zone America/New_York"));
}

// Rows another connection writes while the run goes on do not arrive: every table is read at the
// moment the run began. The writer holds the first table locked, so the run waits on it after
// its snapshot began; meanwhile a row goes into the later table.
TEST_F(values_test, one_snapshot_for_the_whole_run) {
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_values_snapshot",
                                 "CREATE TABLE a_first (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                 "INSERT INTO a_first VALUES (1), (2), (3);"
                                 "CREATE TABLE b_later (id INT PRIMARY KEY) ENGINE=InnoDB;"
                                 "INSERT INTO b_later VALUES (1), (2);"
                                 "CREATE TABLE c_myisam (id INT PRIMARY KEY) ENGINE=MyISAM;"
                                 "INSERT INTO c_myisam VALUES (1);",
                                 database));
    // A second connection holds write locks on both InnoDB tables, so the run blocks on a_first
    // after its snapshot began.
    mariadb_fixture writer;
    ASSERT_EQ("", writer.connect());
    ASSERT_EQ("", writer.execute("USE `" + database + "`"));
    ASSERT_EQ("", writer.execute("LOCK TABLES a_first WRITE, b_later WRITE"));

    outcome result;
    // The migration runs on its own thread, since it will wait on the lock this thread holds.
    std::thread run([&] { result = migrate(database); });
    bool waiting = false;
    // Polls for up to 600 × 100 ms = 60 s until the run waits for a metadata lock.
    for (int attempt = 0; attempt < 600 && !waiting; ++attempt) {
        rows waits = mariadb_->query(
            "SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE STATE = 'Waiting for table "
            "metadata lock' AND DB = '" + database + "'");
        waiting = !waits.empty() && waits[0][0] && *waits[0][0] != "0";
        if (!waiting) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The row is written after the run's snapshot began, so it must not reach DB2.
    EXPECT_EQ("", writer.execute("INSERT INTO b_later VALUES (3)"));
    EXPECT_EQ("", writer.execute("UNLOCK TABLES"));
    // Joined before any ASSERT can return, since destroying a joinable std::thread calls
    // std::terminate.
    run.join();
    ASSERT_TRUE(waiting) << "the run never waited for the locked table\n" << result.out;

    EXPECT_EQ(0, result.status) << result.out;
    EXPECT_EQ((rows{{"1"}, {"2"}}), db2_sql("SELECT * FROM APP.\"b_later\" ORDER BY \"id\""));
    EXPECT_EQ(3u, db2_sql("SELECT * FROM APP.\"a_first\"").size());
    // MyISAM has no transactions, so its table cannot be part of the snapshot and the run warns
    // about it.
    EXPECT_NE(std::string::npos,
              result.out.find("Warning: c_myisam: the MyISAM engine takes no part in the run's consistent snapshot"))
        << result.out;
}

}  // namespace
