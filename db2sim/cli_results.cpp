// The exported CLI functions of libdb2sim.so, results: binding columns, fetching row arrays,
// SQLGetData in pieces, describing result columns, the catalog result sets of SQLTablesW and
// SQLColumnsW, and reading LOB locators; put_value writes one value into an application buffer.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "cli_internal.h"

using namespace db2sim;
using namespace db2sim::cli;

namespace {

// ---------------------------------------------------------------------------------------------
// Columns: values to application buffers

// Writes text (UTF-8 source) as NUL-terminated character data; returns true when cut.
bool put_text(const std::string& utf8, bool wide, std::size_t offset, char* target, SQLLEN buffer_length,
              SQLLEN* indicator) {
    // offset counts UTF-16 units on the wide path and bytes on the narrow path. This is the
    // position SQLGetData has already handed out.
    if (wide) {
        std::u16string w;
        utf8_to_utf16(utf8, w);
        std::size_t total = w.size() > offset ? w.size() - offset : 0;
        // The indicator receives everything that remains from offset onward, not what fits, so the
        // caller learns the full length even when the data is cut.
        if (indicator != nullptr) *indicator = static_cast<SQLLEN>(total * 2);
        // A buffer with no room for even the terminator gets nothing copied. The call still
        // reports a cut whenever any data remains.
        if (target == nullptr || buffer_length < 2) return total > 0;
        // One unit is kept for the terminator. For example, buffer_length 10 copies 4 units plus
        // NUL; with 6 units remaining, the indicator is 12 and the result is cut.
        std::size_t room = static_cast<std::size_t>(buffer_length) / 2 - 1;
        std::size_t n = std::min(room, total);
        std::memcpy(target, w.data() + offset, n * 2);
        reinterpret_cast<SQLWCHAR*>(target)[n] = 0;
        return n < total;
    }
    std::size_t total = utf8.size() > offset ? utf8.size() - offset : 0;
    if (indicator != nullptr) *indicator = static_cast<SQLLEN>(total);
    if (target == nullptr || buffer_length < 1) return total > 0;
    // For example, buffer_length 5 with "abcdefg" remaining writes "abcd" and NUL, sets the
    // indicator to 7 and returns true.
    std::size_t n = std::min(static_cast<std::size_t>(buffer_length) - 1, total);
    std::memcpy(target, utf8.data() + offset, n);
    target[n] = '\0';
    return n < total;
}

// The character form of any value comes from to_display, chosen by the column's type rather than
// the value's kind.
std::string char_form(const value& v, const column_def& def) { return to_display(v, def.type); }

// Text is parsed as a number and then converted recursively. Text that does not parse is 22018.
double number_of(const value& v) {
    switch (v.k) {
        case value::kind::integer: return static_cast<double>(v.i);
        case value::kind::dbl: return v.d;
        case value::kind::decimal: return decimal_to_double(v.dec, v.scale);
        default: {
            value n;
            if (!parse_number(v.text, n)) throw cli_error("CLI0112E", "22018", "Invalid character value for cast specification.");
            return number_of(n);
        }
    }
}

// Writes one value into a bound cell. Returns true when character or binary data was cut.
bool put_value(dbc_handle* dbc, stmt_handle* owner, const value& v, const column_def& def, SQLSMALLINT c_type,
               char* target, SQLLEN buffer_length, SQLLEN* indicator, std::size_t offset) {
    // A NULL can be reported only through an indicator. Without one, the call fails with 22002 and
    // nothing is written.
    if (v.is_null()) {
        if (indicator == nullptr) throw cli_error("CLI0136E", "22002", "Indicator variable required but not supplied.");
        *indicator = SQL_NULL_DATA;
        return false;
    }
    // Gives the whole part of the value, checked against [lo, hi].
    auto integer = [&](std::int64_t lo, std::int64_t hi) {
        std::int64_t out;
        if (v.k == value::kind::dbl) {
            // A double is truncated toward zero, so -2.7 becomes -2. Written as !(a && b), the
            // comparison also sends NaN to out_of_range.
            double t = std::trunc(v.d);
            // 2^63 compares equal to INT64_MAX as a double but does not fit
            if (!(t >= static_cast<double>(lo) && t <= static_cast<double>(hi)) || t >= 9223372036854775808.0)
                throw out_of_range();
            out = static_cast<std::int64_t>(t);
        } else {
            // exact numbers keep every digit on the way to the integer
            value n = v;
            // Text is parsed to an exact number before its whole part is taken. When whole_part
            // fails, the result is 22003.
            if (v.k == value::kind::text && !parse_number(v.text, n))
                throw cli_error("CLI0112E", "22018", "Invalid character value for cast specification.");
            if (!whole_part(n, out)) throw out_of_range();
        }
        // Applies the C type's own range. For example, 70000 read into SQL_C_SHORT is 22003. This
        // makes the narrowing casts in the cases below exact.
        if (out < lo || out > hi) throw out_of_range();
        return out;
    };
    // Writes a value of fixed size. A null target still gets its size reported through the
    // indicator. Fixed-size data is never cut, so this returns false.
    auto store = [&](auto x) {
        if (target != nullptr) std::memcpy(target, &x, sizeof x);
        if (indicator != nullptr) *indicator = sizeof x;
        return false;
    };
    switch (c_type) {
        case SQL_C_WCHAR: case SQL_C_CHAR:
            return put_text(char_form(v, def), c_type == SQL_C_WCHAR, offset, target, buffer_length, indicator);
        case SQL_C_BINARY: {
            // Both the text and bytes kinds keep their content in v.text, which is why either one
            // can be read as binary.
            const std::string& bytes = v.text;
            if (v.k != value::kind::text && v.k != value::kind::bytes) throw restricted_type();
            std::size_t total = bytes.size() > offset ? bytes.size() - offset : 0;
            if (indicator != nullptr) *indicator = static_cast<SQLLEN>(total);
            // Binary data gets no terminator, so the whole buffer_length is usable. For example,
            // 10 bytes remaining into an 8-byte buffer copies 8, sets the indicator to 10 and
            // returns true.
            std::size_t n = std::min(total, buffer_length > 0 ? static_cast<std::size_t>(buffer_length) : 0);
            if (target != nullptr) std::memcpy(target, bytes.data() + offset, n);
            return n < total;
        }
        case SQL_C_LONG: case SQL_C_SLONG: return store(static_cast<std::int32_t>(integer(INT32_MIN, INT32_MAX)));
        case SQL_C_ULONG: return store(static_cast<std::uint32_t>(integer(0, UINT32_MAX)));
        case SQL_C_SHORT: case SQL_C_SSHORT: return store(static_cast<std::int16_t>(integer(INT16_MIN, INT16_MAX)));
        case SQL_C_USHORT: return store(static_cast<std::uint16_t>(integer(0, UINT16_MAX)));
        case SQL_C_TINYINT: case SQL_C_STINYINT: return store(static_cast<std::int8_t>(integer(INT8_MIN, INT8_MAX)));
        case SQL_C_UTINYINT: case SQL_C_BIT: return store(static_cast<std::uint8_t>(integer(0, UINT8_MAX)));
        case SQL_C_SBIGINT: return store(integer(INT64_MIN, INT64_MAX));
        case SQL_C_UBIGINT: return store(static_cast<std::uint64_t>(integer(0, INT64_MAX)));
        case SQL_C_DOUBLE: return store(number_of(v));
        case SQL_C_FLOAT: return store(static_cast<float>(number_of(v)));
        case SQL_C_TYPE_DATE: case SQL_C_TYPE_TIME: case SQL_C_TYPE_TIMESTAMP: {
            // The date, time and timestamp structures come only from datetime columns. Their
            // fields are split out of the value's text.
            if (!is_datetime(def.type)) throw restricted_type();
            int y, mo, d, h, mi, se;
            std::uint32_t ns;
            split_timestamp(v.text, y, mo, d, h, mi, se, ns);
            if (c_type == SQL_C_TYPE_DATE) {
                // A DATE structure cannot come from a TIME column, nor a TIME structure from a
                // DATE column. A TIMESTAMP column can fill either one.
                if (def.type == col_type::time) throw restricted_type();
                return store(SQL_DATE_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo), static_cast<SQLUSMALLINT>(d)});
            }
            if (c_type == SQL_C_TYPE_TIME) {
                if (def.type == col_type::date) throw restricted_type();
                return store(SQL_TIME_STRUCT{static_cast<SQLUSMALLINT>(h), static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(se)});
            }
            return store(SQL_TIMESTAMP_STRUCT{static_cast<SQLSMALLINT>(y), static_cast<SQLUSMALLINT>(mo),
                                              static_cast<SQLUSMALLINT>(d), static_cast<SQLUSMALLINT>(h),
                                              static_cast<SQLUSMALLINT>(mi), static_cast<SQLUSMALLINT>(se), ns});
        }
        case SQL_C_BLOB_LOCATOR: case SQL_C_CLOB_LOCATOR: case SQL_C_DBCLOB_LOCATOR: {
            bool fits = (c_type == SQL_C_BLOB_LOCATOR && def.type == col_type::blob) ||
                        (c_type == SQL_C_CLOB_LOCATOR && (def.type == col_type::clob || def.type == col_type::xml)) ||
                        (c_type == SQL_C_DBCLOB_LOCATOR && def.type == col_type::dbclob);
            if (!fits) throw restricted_type();
            // Every locator-typed cell gets a fresh id, even when the same row is read again.
            SQLINTEGER id = dbc->next_locator++;
            if (dbc->next_locator <= 0) dbc->next_locator = 1;
            // XML is recorded as clob so that a later lookup with SQL_C_CLOB_LOCATOR matches it in
            // locator_lookup.
            dbc->locators[id] = locator_entry{v, def.type == col_type::xml ? col_type::clob : def.type, owner};
            // Listing the id on the statement lets that statement's next SQLFetch erase it.
            owner->fetch_locators.push_back(id);
            return store(id);
        }
        default:
            throw cli_error("CLI0122E", "HY003", "Program type out of range.");
    }
}

// A null text pointer becomes nullptr, so the catalog query receives the argument as absent rather
// than as an empty string.
std::string* optional_arg(const SQLWCHAR* text, SQLSMALLINT length, std::string& storage) {
    return wide_arg(text, length, storage) ? &storage : nullptr;
}

}  // namespace

// =============================================================================================
// Exported functions

SIM_EXPORT SQLRETURN SQLBindCol(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                                SQLLEN buffer_length, SQLLEN* indicator) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLBindCol", s)) return SQL_ERROR;
    if (column == 0) return fail(s, bad_column());
    std::size_t size;
    if (c_type != SQL_C_CHAR && c_type != SQL_C_WCHAR && c_type != SQL_C_BINARY && !fixed_size(c_type, size))
        return fail(s, cli_error("CLI0122E", "HY003", "Program type out of range."));
    if (buffer_length < 0) return fail(s, bad_length());
    // Column numbers are 1-based, and the vector grows so that column n lands at index n - 1.
    if (s->columns.size() < column) s->columns.resize(column);
    // Binding a null data pointer stores an empty binding, which SQLFetch skips, so the column is
    // unbound.
    s->columns[column - 1u] = data == nullptr ? column_binding{} : column_binding{c_type, data, buffer_length, indicator};
    return SQL_SUCCESS;
}

SIM_EXPORT SQLRETURN SQLFetch(SQLHSTMT handle) {
    // Runs before g_lock is taken, so it never runs while holding the lock.
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLFetch", s)) return SQL_ERROR;
    // Without an open result set, the call fails with 24000.
    if (!s->rows) return fail(s, cursor_state());
    return guarded(s, [&] {
        // Locators of the previous fetch are released: a locator stays valid until the next
        // fetch on its statement (or the cursor's close).
        for (SQLINTEGER id : s->fetch_locators) s->dbc->locators.erase(id);
        s->fetch_locators.clear();
        std::size_t fetched = 0;
        bool cut = false;
        std::vector<value> row;
        s->has_row = false;
        // Fetches up to row_array_size rows. Row number fetched goes into each bound column's
        // array at data + fetched * stride, and into indicator + fetched.
        while (fetched < s->row_array_size && s->rows->fetch(row)) {
            // Columns bound beyond the row's width, and row columns that were never bound, are
            // both left untouched.
            for (std::size_t col = 0; col < s->columns.size() && col < row.size(); ++col) {
                const column_binding& b = s->columns[col];
                if (b.data == nullptr) continue;
                std::size_t stride = stride_of(b.c_type, b.buffer_length);
                cut |= put_value(s->dbc, s, row[col], s->rows->columns[col].def, b.c_type,
                                 static_cast<char*>(b.data) + fetched * stride, b.buffer_length,
                                 b.indicator != nullptr ? b.indicator + fetched : nullptr, 0);
            }
            if (s->row_status != nullptr) s->row_status[fetched] = SQL_ROW_SUCCESS;
            ++fetched;
            // Keeps the last row of the batch for SQLGetData, so after an array fetch it reads the
            // final row.
            s->current_row = row;
            s->has_row = true;
        }
        if (s->row_status != nullptr)
            for (std::size_t idx = fetched; idx < s->row_array_size; ++idx) s->row_status[idx] = SQL_ROW_NOROW;
        if (s->rows_fetched != nullptr) *s->rows_fetched = fetched;
        // A new row restarts every column's SQLGetData position at 0.
        std::fill(s->get_offsets.begin(), s->get_offsets.end(), 0);
        // When nothing was fetched, has_row stays false, so a following SQLGetData fails with
        // 24000.
        if (fetched == 0) return SQL_NO_DATA;
        // A cut in any cell of any row yields one 01004 warning for the whole call.
        if (cut) {
            s->diags.push_back(truncated());
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    });
}

SIM_EXPORT SQLRETURN SQLGetData(SQLHSTMT handle, SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER data,
                                SQLLEN buffer_length, SQLLEN* indicator) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLGetData", s)) return SQL_ERROR;
    // Requires a cursor that is positioned on a fetched row.
    if (!s->rows || !s->has_row) return fail(s, cursor_state());
    if (column == 0 || column > s->current_row.size()) return fail(s, bad_column());
    return guarded(s, [&] {
        const value& v = s->current_row[column - 1u];
        const column_def& def = s->rows->columns[column - 1u].def;
        std::size_t& offset = s->get_offsets[column - 1u];
        // Only character and binary data is returned in pieces. Fixed types return the whole value
        // on every call.
        bool piecewise = c_type == SQL_C_CHAR || c_type == SQL_C_WCHAR || c_type == SQL_C_BINARY;
        // SIZE_MAX means the last piece has already been returned.
        if (piecewise && offset == SIZE_MAX) return SQL_NO_DATA;
        bool cut = put_value(s->dbc, s, v, def, c_type, static_cast<char*>(data), buffer_length, indicator, offset);
        // Fixed types and NULL leave the offset where it is, so repeating the call returns the
        // same value again.
        if (!piecewise || v.is_null()) return SQL_SUCCESS;
        if (!cut) {
            offset = SIZE_MAX;  // everything handed out: the next call answers SQL_NO_DATA
            return SQL_SUCCESS;
        }
        // Counts what this call actually copied, in the same units as the offset. For example, 100
        // characters read with buffer_length 11 advance by 10 each time. The tenth call fits the
        // rest exactly, and the eleventh returns SQL_NO_DATA.
        std::size_t given = c_type == SQL_C_BINARY ? static_cast<std::size_t>(buffer_length)
                            : c_type == SQL_C_WCHAR ? static_cast<std::size_t>(buffer_length) / 2 - 1
                                                    : static_cast<std::size_t>(buffer_length) - 1;
        // A buffer that takes no unit would never advance the offset, so it is refused with HY090
        // rather than returning the same empty piece forever.
        if (buffer_length <= 0 || given == 0) return fail(s, bad_length());
        offset += given;
        s->diags.push_back(truncated());
        return SQL_SUCCESS_WITH_INFO;
    });
}

SIM_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT handle, SQLSMALLINT* count) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLNumResultCols", s)) return SQL_ERROR;
    // With no result set, the count is 0.
    if (count != nullptr) *count = s->rows ? static_cast<SQLSMALLINT>(s->rows->columns.size()) : 0;
    return SQL_SUCCESS;
}

namespace {
// Integer types report decimal digits, while REAL and DOUBLE report 24 and 53. Timestamp reports
// its fraction digits.
SQLLEN precision_of(const column_def& c) {
    switch (c.type) {
        case col_type::decimal: case col_type::decfloat: return c.length;
        case col_type::smallint: return 5;
        case col_type::integer: return 10;
        case col_type::bigint: return 19;
        case col_type::real: return 24;
        case col_type::dbl: return 53;
        case col_type::date: case col_type::time: return 0;
        case col_type::timestamp: return c.scale;
        default: return c.length;
    }
}
// Only DECIMAL and TIMESTAMP carry a scale. Every other type reports 0.
SQLSMALLINT digits_of(const column_def& c) {
    return c.type == col_type::decimal || c.type == col_type::timestamp ? static_cast<SQLSMALLINT>(c.scale) : 0;
}
}  // namespace

SIM_EXPORT SQLRETURN SQLDescribeColW(SQLHSTMT handle, SQLUSMALLINT column, SQLWCHAR* name, SQLSMALLINT buffer_length,
                                     SQLSMALLINT* name_length, SQLSMALLINT* data_type, SQLULEN* column_size_out,
                                     SQLSMALLINT* decimal_digits, SQLSMALLINT* nullable) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLDescribeColW", s)) return SQL_ERROR;
    // Describing without a result set is a sequence error (HY010), unlike SQLFetch, which answers
    // 24000.
    if (!s->rows) return fail(s, sequence_error());
    if (column == 0 || column > s->rows->columns.size()) return fail(s, bad_column());
    const result_column& rc = s->rows->columns[column - 1u];
    std::u16string wide;
    utf8_to_utf16(rc.name, wide);
    // The name length is reported in characters (UTF-16 units), whereas SQL_DESC_NAME in
    // SQLColAttributeW reports bytes.
    if (name_length != nullptr) *name_length = static_cast<SQLSMALLINT>(wide.size());
    bool cut = false;
    if (name != nullptr && buffer_length > 0) {
        // buffer_length counts characters here, and one of them is kept for the terminator.
        std::size_t n = std::min(wide.size(), static_cast<std::size_t>(buffer_length - 1));
        std::memcpy(name, wide.data(), n * 2);
        name[n] = 0;
        cut = n < wide.size();
    }
    if (data_type != nullptr) *data_type = odbc_type(rc.def.type);
    if (column_size_out != nullptr) *column_size_out = static_cast<SQLULEN>(column_size(rc.def));
    if (decimal_digits != nullptr) *decimal_digits = digits_of(rc.def);
    if (nullable != nullptr) *nullable = rc.def.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
    if (cut) {
        s->diags.push_back(truncated());
        return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

SIM_EXPORT SQLRETURN SQLColAttributeW(SQLHSTMT handle, SQLUSMALLINT column, SQLUSMALLINT field,
                                      SQLPOINTER character_attribute, SQLSMALLINT buffer_length,
                                      SQLSMALLINT* string_length, SQLLEN* numeric_attribute) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLColAttributeW", s)) return SQL_ERROR;
    if (!s->rows) return fail(s, sequence_error());
    // SQL_DESC_COUNT is answered before the column number is checked, so any column value is
    // accepted for it.
    if (field == SQL_DESC_COUNT) {
        if (numeric_attribute != nullptr) *numeric_attribute = static_cast<SQLLEN>(s->rows->columns.size());
        return SQL_SUCCESS;
    }
    if (column == 0 || column > s->rows->columns.size()) return fail(s, bad_column());
    const result_column& rc = s->rows->columns[column - 1u];
    SQLLEN n;
    switch (field) {
        // IBM's SQLColAttribute page (DB2 11.5) gives SQL_FALSE for every DB2 column, identity
        // columns included; they are known from SYSCAT.COLUMNS only.
        case SQL_DESC_AUTO_UNIQUE_VALUE: n = 0; break;  // SQL_FALSE
        case SQL_DESC_PRECISION: n = precision_of(rc.def); break;
        case SQL_DESC_SCALE: n = digits_of(rc.def); break;
        // Datetime columns report SQL_DATETIME under SQL_DESC_TYPE, while SQLDescribeColW gives
        // odbc_type for the same column.
        case SQL_DESC_TYPE: n = is_datetime(rc.def.type) ? SQL_DATETIME : odbc_type(rc.def.type); break;
        case SQL_DESC_LENGTH: n = static_cast<SQLLEN>(column_size(rc.def)); break;
        case SQL_DESC_NULLABLE: n = rc.def.nullable ? SQL_NULLABLE : SQL_NO_NULLS; break;
        // The call is namespace-qualified because the buffer_length parameter hides the function
        // of the same name.
        case SQL_DESC_OCTET_LENGTH: n = static_cast<SQLLEN>(db2sim::buffer_length(rc.def)); break;
        case SQL_DESC_NAME: {
            std::u16string wide;
            utf8_to_utf16(rc.name, wide);
            // The length is reported in bytes. Here buffer_length is also counted in bytes, and
            // one UTF-16 unit of it is kept for the terminator.
            if (string_length != nullptr) *string_length = static_cast<SQLSMALLINT>(wide.size() * 2);
            if (character_attribute != nullptr && buffer_length >= 2) {
                std::size_t room = static_cast<std::size_t>(buffer_length) / 2 - 1;
                std::size_t count = std::min(room, wide.size());
                std::memcpy(character_attribute, wide.data(), count * 2);
                static_cast<SQLWCHAR*>(character_attribute)[count] = 0;
                if (count < wide.size()) {
                    s->diags.push_back(truncated());
                    return SQL_SUCCESS_WITH_INFO;
                }
            }
            return SQL_SUCCESS;
        }
        default:
            return fail(s, cli_error("CLI0199E", "HY091", "Invalid descriptor field identifier."));
    }
    if (numeric_attribute != nullptr) *numeric_attribute = n;
    return SQL_SUCCESS;
}

SIM_EXPORT SQLRETURN SQLTablesW(SQLHSTMT handle, SQLWCHAR* catalog, SQLSMALLINT catalog_length, SQLWCHAR* schema,
                                SQLSMALLINT schema_length, SQLWCHAR* table, SQLSMALLINT table_length, SQLWCHAR* type,
                                SQLSMALLINT type_length) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLTablesW", s)) return SQL_ERROR;
    // A catalog query is refused with 24000 while a result set is still open.
    if (s->rows) return fail(s, cursor_state());
    return guarded(s, [&] {
        std::string c, sc, t, ty;
        s->rows = s->dbc->db->tables(optional_arg(catalog, catalog_length, c), optional_arg(schema, schema_length, sc),
                                     optional_arg(table, table_length, t), optional_arg(type, type_length, ty));
        // Sizing get_offsets to the new columns lets SQLGetData index it by column.
        s->get_offsets.assign(s->rows->columns.size(), 0);
        return SQL_SUCCESS;
    });
}

// The catalog argument is not passed on. Only schema, table and column reach the catalog query.
SIM_EXPORT SQLRETURN SQLColumnsW(SQLHSTMT handle, SQLWCHAR*, SQLSMALLINT, SQLWCHAR* schema, SQLSMALLINT schema_length,
                                 SQLWCHAR* table, SQLSMALLINT table_length, SQLWCHAR* column, SQLSMALLINT column_length) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLColumnsW", s)) return SQL_ERROR;
    if (s->rows) return fail(s, cursor_state());
    return guarded(s, [&] {
        std::string sc, t, co;
        s->rows = s->dbc->db->columns(optional_arg(schema, schema_length, sc), optional_arg(table, table_length, t),
                                      optional_arg(column, column_length, co));
        s->get_offsets.assign(s->rows->columns.size(), 0);
        return SQL_SUCCESS;
    });
}

namespace {
// An id that is unknown, or was released by a later fetch, gives SQL0423N (0F001). The locator
// type must match the recorded type exactly.
SQLRETURN locator_lookup(stmt_handle* s, SQLSMALLINT locator_type, SQLINTEGER locator, locator_entry*& out) {
    auto it = s->dbc->locators.find(locator);
    if (it == s->dbc->locators.end())
        return fail(s, sql_error(-423, "0F001", "Locator variable \"" + std::to_string(locator) +
                                                    "\" does not currently represent any value."));
    col_type t = it->second.type;
    bool fits = (locator_type == SQL_C_BLOB_LOCATOR && t == col_type::blob) ||
                (locator_type == SQL_C_CLOB_LOCATOR && t == col_type::clob) ||
                (locator_type == SQL_C_DBCLOB_LOCATOR && t == col_type::dbclob);
    if (!fits) return fail(s, cli_error("CLI0122E", "HY003", "Program type out of range."));
    out = &it->second;
    return SQL_SUCCESS;
}
}  // namespace

SIM_EXPORT SQLRETURN SQLGetLength(SQLHSTMT handle, SQLSMALLINT locator_type, SQLINTEGER locator,
                                  SQLINTEGER* string_length, SQLINTEGER* indicator) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLGetLength", s)) return SQL_ERROR;
    locator_entry* e = nullptr;
    if (SQLRETURN rc = locator_lookup(s, locator_type, locator, e); rc != SQL_SUCCESS) return rc;
    // The length counts UTF-16 units for DBCLOB and bytes for BLOB and CLOB.
    std::size_t n = e->type == col_type::dbclob ? utf16_length(e->v.text) : e->v.text.size();
    if (string_length != nullptr) *string_length = static_cast<SQLINTEGER>(n);
    if (indicator != nullptr) *indicator = 0;
    return SQL_SUCCESS;
}

SIM_EXPORT SQLRETURN SQLGetSubString(SQLHSTMT handle, SQLSMALLINT locator_type, SQLINTEGER locator,
                                     SQLUINTEGER from_position, SQLUINTEGER for_length, SQLSMALLINT target_type,
                                     SQLPOINTER data, SQLINTEGER buffer_length, SQLINTEGER* string_length,
                                     SQLINTEGER* indicator) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLGetSubString", s)) return SQL_ERROR;
    locator_entry* e = nullptr;
    if (SQLRETURN rc = locator_lookup(s, locator_type, locator, e); rc != SQL_SUCCESS) return rc;
    return guarded(s, [&] {
        // Positions count bytes for BLOB and CLOB, characters (UTF-16 units) for DBCLOB.
        std::string piece;
        if (e->type == col_type::dbclob) {
            std::u16string wide;
            utf8_to_utf16(e->v.text, wide);
            // from_position is 1-based, and size + 1 is accepted and yields an empty piece. substr
            // stops at the end, so for "hello", from 5 for 10 gives "o".
            if (from_position < 1 || from_position > wide.size() + 1)
                throw sql_error(-138, "22011", "A numeric argument of a built-in string function is out of range.");
            utf16_to_utf8(wide.substr(from_position - 1, for_length), piece);
        } else {
            if (from_position < 1 || from_position > e->v.text.size() + 1)
                throw sql_error(-138, "22011", "A numeric argument of a built-in string function is out of range.");
            piece = e->v.text.substr(from_position - 1, for_length);
        }
        value v;
        // A BLOB piece is wrapped as bytes and any other piece as text. Both kinds pass
        // put_value's SQL_C_BINARY check, and text also converts to character forms.
        if (e->type == col_type::blob) v.set_bytes(piece);
        else v.set_text(piece);
        // Only the type is filled in. That is enough for put_value's type checks and for the
        // character form.
        column_def def;
        def.type = e->type;
        SQLLEN full = 0;
        // put_value writes the piece's full length into full, which becomes string_length even
        // when the buffer cut the data.
        bool cut = put_value(s->dbc, s, v, def, target_type, static_cast<char*>(data), buffer_length, &full, 0);
        if (string_length != nullptr) *string_length = static_cast<SQLINTEGER>(full);
        if (indicator != nullptr) *indicator = 0;
        if (cut) {
            s->diags.push_back(truncated());
            return SQL_SUCCESS_WITH_INFO;
        }
        return SQL_SUCCESS;
    });
}

// The exported functions have exactly the types the binding resolves.
static_assert(std::is_same_v<decltype(&SQLBindCol), SQLBindCol_fn>);
// Each exported signature must match the function-pointer type declared in the API header, or the
// build fails.
static_assert(std::is_same_v<decltype(&SQLFetch), SQLFetch_fn>);
static_assert(std::is_same_v<decltype(&SQLGetData), SQLGetData_fn>);
static_assert(std::is_same_v<decltype(&SQLNumResultCols), SQLNumResultCols_fn>);
static_assert(std::is_same_v<decltype(&SQLDescribeColW), SQLDescribeColW_fn>);
static_assert(std::is_same_v<decltype(&SQLColAttributeW), SQLColAttributeW_fn>);
static_assert(std::is_same_v<decltype(&SQLTablesW), SQLTablesW_fn>);
static_assert(std::is_same_v<decltype(&SQLColumnsW), SQLColumnsW_fn>);
static_assert(std::is_same_v<decltype(&SQLGetLength), SQLGetLength_fn>);
static_assert(std::is_same_v<decltype(&SQLGetSubString), SQLGetSubString_fn>);
