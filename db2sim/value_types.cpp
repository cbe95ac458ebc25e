// Types of the stand-in: the classes of column types, their ODBC codes and names, and the
// sizes and text a column definition reports.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common_types.h"

namespace db2sim {

// ---------------------------------------------------------------------------------------------
// Types

bool is_numeric(col_type t) {
    // Lists the seven numeric classes; every other class, including the date and time ones,
    // returns false.
    switch (t) {
        case col_type::smallint: case col_type::integer: case col_type::bigint: case col_type::real:
        case col_type::dbl: case col_type::decimal: case col_type::decfloat: return true;
        default: return false;
    }
}
// decimal and decfloat are numeric but are not counted here, so only the three integer classes
// qualify.
bool is_exact_integer(col_type t) {
    return t == col_type::smallint || t == col_type::integer || t == col_type::bigint;
}
bool is_character(col_type t) {
    // xml counts as character data here and also as a LOB in is_lob, so both can be true for it.
    switch (t) {
        case col_type::chr: case col_type::varchar: case col_type::graphic: case col_type::vargraphic:
        case col_type::clob: case col_type::dbclob: case col_type::xml: return true;
        default: return false;
    }
}
bool is_binary(col_type t) {
    // Byte-string classes; the type-name functions below render binary and varbinary as CHAR and
    // VARCHAR forms.
    return t == col_type::binary || t == col_type::varbinary || t == col_type::blob;
}
bool is_lob(col_type t) {
    return t == col_type::clob || t == col_type::dbclob || t == col_type::blob || t == col_type::xml;
}
bool is_datetime(col_type t) {
    return t == col_type::date || t == col_type::time || t == col_type::timestamp;
}

std::int16_t odbc_type(col_type t) {
    // Each enumerator maps to one fixed code; the trailing return gives 0 only for a value outside
    // these cases.
    switch (t) {
        case col_type::smallint: return 5;
        case col_type::integer: return 4;
        case col_type::bigint: return -5;
        case col_type::real: return 7;
        case col_type::dbl: return 8;
        case col_type::decimal: return 3;
        case col_type::decfloat: return -360;
        case col_type::chr: return 1;
        case col_type::varchar: return 12;
        case col_type::binary: return -2;
        case col_type::varbinary: return -3;
        case col_type::graphic: return -95;
        case col_type::vargraphic: return -96;
        case col_type::clob: return -99;
        case col_type::dbclob: return -350;
        case col_type::blob: return -98;
        case col_type::xml: return -370;
        case col_type::date: return 91;
        case col_type::time: return 92;
        case col_type::timestamp: return 93;
    }
    return 0;
}

const char* cli_type_name(col_type t) {
    // Differs from syscat_type_name only for chr, binary and varbinary: chr gives CHAR here but
    // CHARACTER there, and the two bit-data classes get their FOR BIT DATA forms instead of
    // sharing the character names.
    switch (t) {
        case col_type::binary: return "CHAR () FOR BIT DATA";
        case col_type::varbinary: return "VARCHAR () FOR BIT DATA";
        case col_type::chr: return "CHAR";
        default: return syscat_type_name(t);
    }
}

const char* syscat_type_name(col_type t) {
    // binary shares CHARACTER with chr and varbinary shares VARCHAR with varchar, so the name
    // alone cannot tell bytes from text.
    switch (t) {
        case col_type::smallint: return "SMALLINT";
        case col_type::integer: return "INTEGER";
        case col_type::bigint: return "BIGINT";
        case col_type::real: return "REAL";
        case col_type::dbl: return "DOUBLE";
        case col_type::decimal: return "DECIMAL";
        case col_type::decfloat: return "DECFLOAT";
        case col_type::chr: return "CHARACTER";
        case col_type::binary: return "CHARACTER";
        case col_type::varchar: return "VARCHAR";
        case col_type::varbinary: return "VARCHAR";
        case col_type::graphic: return "GRAPHIC";
        case col_type::vargraphic: return "VARGRAPHIC";
        case col_type::clob: return "CLOB";
        case col_type::dbclob: return "DBCLOB";
        case col_type::blob: return "BLOB";
        case col_type::xml: return "XML";
        case col_type::date: return "DATE";
        case col_type::time: return "TIME";
        case col_type::timestamp: return "TIMESTAMP";
    }
    return "";
}

std::int64_t column_size(const column_def& c) {
    switch (c.type) {
        case col_type::smallint: return 5;
        case col_type::integer: return 10;
        case col_type::bigint: return 19;
        case col_type::real: return 24;
        case col_type::dbl: return 53;
        case col_type::date: return 10;
        case col_type::time: return 8;
        // The timestamp size is its text length: 19 without fractional digits, otherwise 20 plus
        // the scale for the dot and the digits, so scale 6 gives 26.
        case col_type::timestamp: return c.scale == 0 ? 19 : 20 + c.scale;
        case col_type::xml: return 0;
        // The remaining classes, decimal and the string and LOB ones, report the declared length.
        default: return c.length;
    }
}

// IBM's CLI length table ("Data type length", Db2 11.5 CLI guide).
std::int64_t buffer_length(const column_def& c) {
    switch (c.type) {
        case col_type::smallint: return 2;
        case col_type::integer: return 4;
        case col_type::bigint: return 8;
        case col_type::real: return 4;
        case col_type::dbl: return 8;
        // Example: DECIMAL(10,2) gives 12.
        case col_type::decimal: return c.length + 2;
        // Only a length of 16 gives 8 bytes; any other length gives 16.
        case col_type::decfloat: return c.length == 16 ? 8 : 16;
        // Double-byte classes take two bytes per character, so GRAPHIC(10) gives 20.
        case col_type::graphic: case col_type::vargraphic: case col_type::dbclob: return 2 * c.length;
        case col_type::date: return 6;
        case col_type::time: return 6;
        case col_type::timestamp: return 16;
        case col_type::xml: return 0;
        default: return c.length;
    }
}

std::string type_text(const column_def& c) {
    // with builds NAME(n); for example, with("CHAR", 5) gives CHAR(5).
    auto with = [&](const char* name, std::int64_t n) { return std::string(name) + "(" + std::to_string(n) + ")"; };
    switch (c.type) {
        // Decimal carries both values, so length 10 and scale 2 give DECIMAL(10,2).
        case col_type::decimal: return "DECIMAL(" + std::to_string(c.length) + "," + std::to_string(c.scale) + ")";
        case col_type::decfloat: return with("DECFLOAT", c.length);
        case col_type::chr: return with("CHAR", c.length);
        case col_type::varchar: return with("VARCHAR", c.length);
        case col_type::binary: return with("CHAR", c.length) + " FOR BIT DATA";
        case col_type::varbinary: return with("VARCHAR", c.length) + " FOR BIT DATA";
        case col_type::graphic: return with("GRAPHIC", c.length);
        case col_type::vargraphic: return with("VARGRAPHIC", c.length);
        case col_type::clob: return with("CLOB", c.length);
        case col_type::dbclob: return with("DBCLOB", c.length);
        case col_type::blob: return with("BLOB", c.length);
        // Timestamp uses the scale, not the length: scale 6 gives TIMESTAMP(6).
        case col_type::timestamp: return with("TIMESTAMP", c.scale);
        // Classes with no size in their text, such as INTEGER, DATE and XML, use the catalog name.
        default: return syscat_type_name(c.type);
    }
}

}  // namespace db2sim
