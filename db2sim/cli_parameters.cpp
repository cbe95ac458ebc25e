// The exported CLI functions of libdb2sim.so, parameters: SQLBindParameter checks a parameter's
// description as DB2 CLI does, and convert_param turns the application's buffer into the value DB2
// receives, held to the SQL type, length, precision and scale it was bound with.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>

#include "cli_internal.h"

using namespace db2sim;
using namespace db2sim::cli;

namespace {

bool supported_param_type(SQLSMALLINT c_type) {
    std::size_t size;
    if (c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY) return true;
    return fixed_size(c_type, size) && c_type != SQL_C_BLOB_LOCATOR && c_type != SQL_C_CLOB_LOCATOR &&
           c_type != SQL_C_DBCLOB_LOCATOR;
}

// How DB2 CLI takes a parameter's description (IBM's SQLBindParameter page, DB2 11.5): an SQL type
// it knows (HY004), a C type that converts to it (07006; the C date, time and timestamp
// structures only to their own SQL type, a timestamp, or text) and a length, precision or scale
// within DB2's limits for that type (HY104: DECIMAL precision 1 to 31 and scale 0 to the
// precision, DECFLOAT 16 or 34, timestamp fractions 0 to 12, no fraction for TIME; a length from 1
// to the longest column of that type, VARGRAPHIC 16,336 characters, VARCHAR 32,672 bytes, ...).
std::optional<sim_error> check_param_type(SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN size, SQLSMALLINT digits) {
    const sim_error bad_size = cli_error("CLI0104E", "HY104", "Invalid precision or scale value.");
    const bool c_date = c_type == SQL_C_TYPE_DATE;
    const bool c_time = c_type == SQL_C_TYPE_TIME;
    const bool c_datetime = c_date || c_time || c_type == SQL_C_TYPE_TIMESTAMP;
    const bool c_text = c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR;
    SQLULEN longest = 0;
    switch (sql_type) {
        case SQL_CHAR: longest = 255; break;
        case SQL_VARCHAR: longest = 32672; break;
        case SQL_LONGVARCHAR: longest = 32700; break;
        case SQL_WCHAR: case SQL_GRAPHIC: longest = 127; break;
        case SQL_WVARCHAR: case SQL_VARGRAPHIC: longest = 16336; break;
        case SQL_WLONGVARCHAR: case SQL_LONGVARGRAPHIC: longest = 16350; break;
        case SQL_CLOB: longest = 2147483647; break;
        case SQL_DBCLOB: longest = 1073741823; break;
        case SQL_BINARY: longest = 255; break;
        case SQL_VARBINARY: longest = 32672; break;
        case SQL_LONGVARBINARY: longest = 32700; break;
        case SQL_BLOB: longest = 2147483647; break;
        case SQL_XML: return std::nullopt;
        case SQL_DECIMAL: case SQL_NUMERIC:
            if (c_datetime) return restricted_type();
            if (size < 1 || size > 31 || digits < 0 || static_cast<SQLULEN>(digits) > size) return bad_size;
            return std::nullopt;
        case SQL_DECFLOAT:
            if (c_datetime) return restricted_type();
            if (size != 16 && size != 34) return bad_size;
            return std::nullopt;
        case SQL_SMALLINT: case SQL_INTEGER: case SQL_BIGINT: case SQL_REAL: case SQL_FLOAT: case SQL_DOUBLE:
        case SQL_TINYINT: case SQL_BIT:
            if (c_datetime) return restricted_type();
            return std::nullopt;
        case SQL_TYPE_DATE:
            if (!c_text && !c_date && c_type != SQL_C_TYPE_TIMESTAMP) return restricted_type();
            return std::nullopt;
        case SQL_TYPE_TIME:
            if (!c_text && !c_time && c_type != SQL_C_TYPE_TIMESTAMP) return restricted_type();
            if (digits != 0) return bad_size;
            return std::nullopt;
        case SQL_TYPE_TIMESTAMP:
            if (!c_text && !c_date && c_type != SQL_C_TYPE_TIMESTAMP) return restricted_type();
            if (digits < 0 || digits > 12) return bad_size;
            return std::nullopt;
        default:
            return cli_error("CLI0164E", "HY004", "Invalid SQL data type.");
    }
    const bool binary = sql_type == SQL_BINARY || sql_type == SQL_VARBINARY || sql_type == SQL_LONGVARBINARY ||
                        sql_type == SQL_BLOB;
    if (binary && c_datetime) return restricted_type();
    if (size < 1 || size > longest) return bad_size;
    return std::nullopt;
}

// ---------------------------------------------------------------------------------------------
// Parameters: application buffers to values

sim_error datetime_range() {
    return sql_error(-181, "22008", "The string representation of a datetime value is out of range.");
}
sim_error datetime_overflow() { return cli_error("CLI0114E", "22008", "Datetime field overflow."); }
sim_error host_value_range(const char* sqlstate) {
    return sql_error(-302, sqlstate,
                     "The value of a host variable in the EXECUTE or OPEN statement is out of range for its "
                     "corresponding use.");
}

sim_error unpaired_surrogate(std::u16string_view text, std::size_t param) {
    char point[8] = "";
    for (std::size_t at = 0; at < text.size(); ++at) {
        const char16_t c = text[at];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && at + 1 < text.size() && text[at + 1] >= 0xDC00 && text[at + 1] <= 0xDFFF) {
            ++at;
        } else if (high || (c >= 0xDC00 && c <= 0xDFFF)) {
            std::snprintf(point, sizeof point, "%04X", static_cast<unsigned>(c));
            break;
        }
    }
    return sql_error(-330, "22021",
                     std::string("A string cannot be used, because it cannot be processed. Reason code = \"12\". "
                                 "Character code point = \"") + point + "\". Host variable position = \"" +
                         std::to_string(param + 1) + "\".");
}

int timestamp_digits(const column_def* target) {
    return target != nullptr && target->type == col_type::timestamp ? target->scale : 6;
}

// Digits of |unscaled| (0 has none).
int digit_count(__int128 unscaled) {
    int count = 0;
    for (; unscaled != 0; unscaled /= 10) ++count;
    return count;
}

// The value of the application's C buffer, converted as the SQL type it was bound with asks.
void convert_c_value(const stmt_handle* s, std::size_t row, std::size_t idx, const column_def* target, value& v) {
    const param_binding& b = s->params[idx];
    const char* data = nullptr;
    std::size_t length = 0;
    const pending_value* late = nullptr;
    for (const pending_value& p : s->pending)
        if (p.row == row && p.param == idx) { late = &p; break; }
    std::size_t stride = stride_of(b.c_type, b.buffer_length);
    if (late != nullptr) {
        if (late->is_null) { v.set_null(); return; }
        data = late->data.data();
        length = late->data.size();
    } else {
        SQLLEN ind = b.indicator != nullptr ? b.indicator[row] : SQL_NTS;
        if (ind == SQL_NULL_DATA) { v.set_null(); return; }
        data = static_cast<const char*>(b.data) + row * stride;
        if (b.data == nullptr) throw cli_error("CLI0124E", "HY009", "Invalid argument value.");
        if (b.c_type == SQL_C_WCHAR || b.c_type == SQL_C_CHAR || b.c_type == SQL_C_BINARY) {
            if (ind == SQL_NTS) {
                if (b.c_type == SQL_C_BINARY) throw bad_length();
                std::size_t unit = b.c_type == SQL_C_WCHAR ? 2 : 1;
                std::size_t limit = b.buffer_length > 0 ? static_cast<std::size_t>(b.buffer_length) / unit : SIZE_MAX;
                std::size_t n = 0;
                if (unit == 2) {
                    const auto* w = reinterpret_cast<const SQLWCHAR*>(data);
                    while (n < limit && w[n] != 0) ++n;
                } else {
                    while (n < limit && data[n] != 0) ++n;
                }
                length = n * unit;
            } else if (ind < 0 || (b.buffer_length > 0 && ind > b.buffer_length)) {
                // a length past the application's cell would read someone else's memory
                throw bad_length();
            } else {
                length = static_cast<std::size_t>(ind);
            }
        }
    }
    auto read = [&](auto sample) {
        decltype(sample) x;
        std::memcpy(&x, data, sizeof x);
        return x;
    };
    switch (b.c_type) {
        case SQL_C_WCHAR: {
            std::u16string_view wide(reinterpret_cast<const char16_t*>(data), length / 2);
            v.k = value::kind::text;
            // DB2 holds graphic strings as UTF-16 code units, but whether it takes an unpaired
            // surrogate is not documented: refused rather than stored changed.
            if (!utf16_to_utf8(wide, v.text)) throw unpaired_surrogate(wide, idx);
            return;
        }
        case SQL_C_CHAR:
            v.set_text(std::string_view(data, length));
            return;
        case SQL_C_BINARY:
            v.set_bytes(std::string_view(data, length));
            return;
        case SQL_C_LONG: case SQL_C_SLONG: v.set_int(read(std::int32_t{})); return;
        case SQL_C_ULONG: v.set_int(read(std::uint32_t{})); return;
        case SQL_C_SHORT: case SQL_C_SSHORT: v.set_int(read(std::int16_t{})); return;
        case SQL_C_USHORT: v.set_int(read(std::uint16_t{})); return;
        case SQL_C_TINYINT: case SQL_C_STINYINT: v.set_int(read(std::int8_t{})); return;
        case SQL_C_UTINYINT: v.set_int(read(std::uint8_t{})); return;
        case SQL_C_BIT: {
            auto bit = read(std::uint8_t{});
            if (bit > 1) throw out_of_range();
            v.set_int(bit);
            return;
        }
        case SQL_C_SBIGINT: v.set_int(read(std::int64_t{})); return;
        case SQL_C_UBIGINT: {
            std::uint64_t u = read(std::uint64_t{});
            if (u > static_cast<std::uint64_t>(INT64_MAX)) v.set_decimal(static_cast<__int128>(u), 0);
            else v.set_int(static_cast<std::int64_t>(u));
            return;
        }
        case SQL_C_DOUBLE: v.set_double(read(double{})); return;
        case SQL_C_FLOAT: v.set_double(read(float{})); return;
        case SQL_C_TYPE_DATE: {
            auto d = read(SQL_DATE_STRUCT{});
            v.k = value::kind::text;
            if (!make_date(d.year, d.month, d.day, v.text)) throw datetime_range();
            // A date bound as a timestamp is its midnight.
            if (b.sql_type == SQL_TYPE_TIMESTAMP &&
                !make_timestamp(d.year, d.month, d.day, 0, 0, 0, 0, timestamp_digits(target), v.text))
                throw datetime_range();
            return;
        }
        case SQL_C_TYPE_TIME: {
            auto t = read(SQL_TIME_STRUCT{});
            v.k = value::kind::text;
            if (!make_time(t.hour, t.minute, t.second, v.text)) throw datetime_range();
            return;
        }
        case SQL_C_TYPE_TIMESTAMP: {
            auto ts = read(SQL_TIMESTAMP_STRUCT{});
            v.k = value::kind::text;
            const bool time_zero = ts.hour == 0 && ts.minute == 0 && ts.second == 0 && ts.fraction == 0;
            // The conversions of IBM's CLI (C to SQL, timestamp data): to SQL_TYPE_DATE the date
            // fields (time fields not zero: truncation, 01004), to SQL_TYPE_TIME the time fields
            // (date fields not looked at; a fraction: 01004), to SQL_TYPE_TIMESTAMP the whole
            // structure. The stand-in refuses what IBM's pages call truncation (22008).
            if (b.sql_type == SQL_TYPE_DATE) {
                if (!time_zero) throw datetime_overflow();
                if (!make_date(ts.year, ts.month, ts.day, v.text)) throw datetime_range();
                return;
            }
            if (b.sql_type == SQL_TYPE_TIME) {
                if (ts.fraction != 0) throw datetime_overflow();
                if (!make_time(ts.hour, ts.minute, ts.second, v.text)) throw datetime_range();
                return;
            }
            // The fraction digits the parameter was described with keep every digit of the value.
            if (b.sql_type == SQL_TYPE_TIMESTAMP && b.decimal_digits < 9) {
                std::uint32_t unit = 1;
                for (int digit = b.decimal_digits; digit < 9; ++digit) unit *= 10;
                if (ts.fraction % unit != 0) throw datetime_overflow();
            }
            if (!make_timestamp(ts.year, ts.month, ts.day, ts.hour, ts.minute, ts.second, ts.fraction,
                                timestamp_digits(target), v.text))
                throw datetime_range();
            // A timestamp into a DATE or TIME column: only when nothing of it is lost.
            if (target != nullptr && target->type == col_type::date) {
                if (!time_zero) throw datetime_overflow();
                make_date(ts.year, ts.month, ts.day, v.text);
            } else if (target != nullptr && target->type == col_type::time) {
                if (ts.fraction != 0) throw datetime_overflow();
                make_time(ts.hour, ts.minute, ts.second, v.text);
            }
            return;
        }
        default:
            throw cli_error("CLI0122E", "HY003", "Program type out of range.");
    }
}

}  // namespace

namespace db2sim::cli {

// The parameter's value as DB2 receives it: converted from its C buffer, then held to the SQL type,
// length, precision and scale it was bound with. A text longer than the bound length is SQL0302N
// (22001), as is a number with more digits than the bound DECIMAL(p,s) (22003): the stand-in takes
// the stricter reading and cuts no digit, not even of a fraction.
void convert_param(const stmt_handle* s, std::size_t row, std::size_t idx, const column_def* target, value& v) {
    convert_c_value(s, row, idx, target, v);
    if (v.is_null()) return;
    const param_binding& b = s->params[idx];
    switch (b.sql_type) {
        case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR: case SQL_GRAPHIC: case SQL_VARGRAPHIC:
        case SQL_LONGVARGRAPHIC: case SQL_DBCLOB:
            if (v.k == value::kind::text && utf16_length(v.text) > b.column_size) throw host_value_range("22001");
            return;
        case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_CLOB:
        case SQL_BINARY: case SQL_VARBINARY: case SQL_LONGVARBINARY: case SQL_BLOB:
            if ((v.k == value::kind::text || v.k == value::kind::bytes) && v.text.size() > b.column_size)
                throw host_value_range("22001");
            return;
        case SQL_DECIMAL: case SQL_NUMERIC: case SQL_DECFLOAT: {
            if (v.k != value::kind::text) return;
            value number;
            const char* function = b.sql_type == SQL_DECFLOAT ? "DECFLOAT" : "DECIMAL";
            if (!parse_number(v.text, number))
                throw sql_error(-420, "22018", std::string("Invalid character found in a character string argument of "
                                                           "the function \"") + function + "\".");
            if (b.sql_type != SQL_DECFLOAT) {
                __int128 unscaled = number.k == value::kind::integer ? number.i : number.dec;
                int scale = number.k == value::kind::integer ? 0 : number.scale;
                while (scale > 0 && unscaled % 10 == 0) {
                    unscaled /= 10;
                    --scale;
                }
                const int whole_digits = digit_count(unscaled) - scale;
                if (scale > b.decimal_digits ||
                    whole_digits > static_cast<int>(b.column_size) - b.decimal_digits)
                    throw host_value_range("22003");
            }
            v = std::move(number);
            return;
        }
        default:
            return;
    }
}

}  // namespace db2sim::cli

// =============================================================================================
// Exported functions

SIM_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT handle, SQLUSMALLINT number, SQLSMALLINT direction, SQLSMALLINT c_type,
                                      SQLSMALLINT sql_type, SQLULEN column_size, SQLSMALLINT decimal_digits, SQLPOINTER data,
                                      SQLLEN buffer_length, SQLLEN* indicator) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLBindParameter", s)) return SQL_ERROR;
    if (number == 0) return fail(s, cli_error("CLI0134E", "07009", "Invalid parameter number."));
    if (direction != SQL_PARAM_INPUT) return fail(s, cli_error("CLI0133E", "HY105", "Invalid parameter type."));
    if (!supported_param_type(c_type)) return fail(s, cli_error("CLI0122E", "HY003", "Program type out of range."));
    if (buffer_length < 0) return fail(s, bad_length());
    if (auto refused = check_param_type(c_type, sql_type, column_size, decimal_digits)) return fail(s, *refused);
    if (s->params.size() < number) s->params.resize(number);
    s->params[number - 1u] =
        param_binding{true, c_type, sql_type, data, buffer_length, indicator, column_size, decimal_digits};
    return SQL_SUCCESS;
}

// The exported functions have exactly the types the binding resolves.
static_assert(std::is_same_v<decltype(&SQLBindParameter), SQLBindParameter_fn>);
