// Writing values into the parameter cache's cells: each db2_cache_column checks a value against
// its column (digits, range, calendar, length) and refuses what does not fit, naming the column.
#include "db2/db2_recordset.h"

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "db2/db2_recordset_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

void db2_cache_column::refuse(const std::string& reason) const {
    throw db2_exception(SQL_ERROR, "Value of column \"" + tk_to_ansi(name_) + "\" " + reason);
}

void db2_cache_column::write(int row, const ole_variant& value) {
    const ole_variant* used = &value;
    const VARTYPE vt = value.vartype();
    // A source value that did not convert is refused here, not stored as NULL or as the default.
    if (const std::u16string* source_text = value.get_error_text())
        refuse("cannot be stored: '" + tk_to_ansi(*source_text) + "'.");
    if (vt == VT_EMPTY || (vt == VT_NULL && not_null_)) used = &default_;
    if (used->is_empty_or_null()) {
        indicators_[row] = SQL_NULL_DATA;
        return;
    }
    switch (kind_) {
    case cell_kind::text:
        write_text(row, *used);
        break;
    case cell_kind::decimal_text:
        write_decimal_text(row, *used);
        break;
    case cell_kind::int32:
    case cell_kind::int16:
    case cell_kind::int8:
    case cell_kind::bit:
    case cell_kind::int64:
        write_integer(row, *used);
        break;
    case cell_kind::dbl:
    case cell_kind::real:
        write_float(row, *used);
        break;
    case cell_kind::date:
    case cell_kind::time:
    case cell_kind::timestamp:
        write_timestamp(row, *used);
        break;
    case cell_kind::bytes:
        write_bytes(row, *used);
        break;
    case cell_kind::blob_at_exec:
    case cell_kind::text_at_exec:
        write_at_exec(row, *used);
        break;
    }
}

namespace {

// Copies text into a cell of `units` units plus terminator; false when it does not fit.
bool copy_text(unsigned char* cell, uint32_t units, std::u16string_view text, SQLLEN& indicator) {
    if (text.size() > units) return false;
    std::memcpy(cell, text.data(), text.size() * sizeof(char16_t));
    reinterpret_cast<char16_t*>(cell)[text.size()] = 0;
    // The exact byte length, not SQL_NTS: a text with a NUL inside arrives whole.
    indicator = SQLLEN(text.size() * sizeof(char16_t));
    return true;
}

// A decimal in plain notation, written straight from its digits (as DECIMAL::to_string prints it).
size_t format_decimal(const DECIMAL& dec, char16_t* out) {
    auto digit_at = [&dec](int position) -> int {
        if (position >= dec.digit_count) return 0;
        return (dec.packed[position / 2] >> (4 * (position % 2))) & 0xF;
    };
    size_t length = 0;
    if (dec.negative && dec.digit_count != 0) out[length++] = u'-';
    const int scale = dec.scale;
    if (dec.digit_count <= scale) {
        out[length++] = u'0';
    } else {
        for (int position = dec.digit_count - 1; position >= scale; --position) out[length++] = char16_t(u'0' + digit_at(position));
    }
    if (scale > 0) {
        out[length++] = u'.';
        for (int position = scale - 1; position >= 0; --position) out[length++] = char16_t(u'0' + digit_at(position));
    }
    return length;
}

}  // namespace

void db2_cache_column::write_text(int row, const ole_variant& value) {
    const std::u16string* text = value.get_bstr();
    std::u16string converted;
    if (text == nullptr) {
        converted = value.to_wstring();
        text = &converted;
    }
    if (!copy_text(cell(row), text_units_, *text, indicators_[row])) {
        refuse("is too long: " + std::to_string(text->size()) + " characters, the column holds " +
               std::to_string(text_units_) + ".");
    }
}

void db2_cache_column::check_digits(const DECIMAL& dec) const {
    if (db2_precision_ <= 0) return;
    // Zeros at the end of the fraction carry no digit of the value.
    int trailing_zeros = 0;
    while (trailing_zeros < dec.digit_count && dec.digit(trailing_zeros) == 0) ++trailing_zeros;
    const bool decfloat = bound_sql_type_ == SQL_DECFLOAT;
    bool fits = true;
    if (decfloat) {
        // DB2 would round the value to the precision without a word.
        fits = dec.digit_count - trailing_zeros <= db2_precision_;
    } else {
        // DB2 would cut the fraction digits beyond the scale without a word.
        const int integer_digits = std::max(0, dec.digit_count - dec.scale);
        const int cut_digits = std::max(0, dec.scale - db2_scale_);
        fits = integer_digits <= db2_precision_ - db2_scale_ && trailing_zeros >= std::min(cut_digits, int(dec.digit_count));
        if (dec.digit_count == 0) fits = true;
    }
    if (fits) return;
    // The type's text only for the message: built for every value it cost more than the check.
    const std::string holds = decfloat ? "DECFLOAT(" + std::to_string(db2_precision_) + ")"
                                       : "DECIMAL(" + std::to_string(db2_precision_) + "," + std::to_string(db2_scale_) + ")";
    refuse("cannot be stored: '" + dec.to_string() + "' has more digits than " + holds + " holds.");
}

void db2_cache_column::write_decimal_text(int row, const ole_variant& value) {
    if (const DECIMAL* dec = value.get_decimal()) {
        check_digits(*dec);
        // Sign, point, up to 65 digits and a leading zero.
        char16_t buffer[DECIMAL::max_digits + 4];
        const size_t length = format_decimal(*dec, buffer);
        if (!copy_text(cell(row), text_units_, std::u16string_view(buffer, length), indicators_[row])) {
            refuse("is out of range: " + dec->to_string() + ".");
        }
        return;
    }
    write_text(row, value);
}

namespace {

// The value as a 64-bit integer; false when it lies outside 64 bits or is not a number.
bool integer_value(const ole_variant& value, int64_t& out) {
    switch (value.vartype()) {
    case VT_BOOL:
        out = value.to_bool() ? 1 : 0;
        return true;
    case VT_UI4:
    case VT_UINT:
        out = static_cast<uint32_t>(value.to_long());
        return true;
    case VT_I8:
        out = value.get_i8();
        return true;
    case VT_UI8:
        if (value.get_ui8() > uint64_t(INT64_MAX)) return false;
        out = int64_t(value.get_ui8());
        return true;
    case VT_R4:
    case VT_R8: {
        const double number = std::trunc(value.to_double());
        if (!(number >= -9223372036854775808.0 && number < 9223372036854775808.0)) return false;
        out = int64_t(number);
        return true;
    }
    case VT_CY: {
        const int64_t count = value.get_cy().int64;
        int64_t whole = count / 10000;
        const int64_t rest = count % 10000;
        if (rest >= 5000) ++whole;
        if (rest <= -5000) --whole;
        out = whole;
        return true;
    }
    case VT_DECIMAL:
    case VT_BSTR: {
        DECIMAL dec;
        if (const DECIMAL* held = value.get_decimal()) {
            dec = *held;
        } else if (!DECIMAL::from_string(tk_to_ansi(*value.get_bstr()), dec)) {
            return false;
        }
        const long double number = std::nearbyint(std::strtold(dec.to_string().c_str(), nullptr));
        if (!(number >= -9223372036854775808.0L && number < 9223372036854775808.0L)) return false;
        out = int64_t(number);
        return true;
    }
    default:
        out = value.to_long();
        return true;
    }
}

}  // namespace

void db2_cache_column::write_integer(int row, const ole_variant& value) {
    int64_t number = 0;
    const bool ok = integer_value(value, number);
    unsigned char* target = cell(row);
    switch (kind_) {
    case cell_kind::int64:
        if (!ok) refuse("is out of range: " + value.to_string() + ".");
        std::memcpy(target, &number, 8);
        indicators_[row] = 8;
        return;
    case cell_kind::int32: {
        if (!ok || number < INT32_MIN || number > INT32_MAX) refuse("is out of range: " + value.to_string() + ".");
        const int32_t narrow = int32_t(number);
        std::memcpy(target, &narrow, 4);
        indicators_[row] = 4;
        return;
    }
    case cell_kind::int16: {
        if (!ok || number < INT16_MIN || number > INT16_MAX) refuse("is out of range: " + value.to_string() + ".");
        const int16_t narrow = int16_t(number);
        std::memcpy(target, &narrow, 2);
        indicators_[row] = 2;
        return;
    }
    default: {
        if (!ok || number < INT8_MIN || number > INT8_MAX) refuse("is out of range: " + value.to_string() + ".");
        const int8_t narrow = int8_t(number);
        std::memcpy(target, &narrow, 1);
        indicators_[row] = 1;
        return;
    }
    }
}

void db2_cache_column::write_float(int row, const ole_variant& value) {
    double number = 0;
    switch (value.vartype()) {
    case VT_BOOL:
        number = value.to_bool() ? 1.0 : 0.0;
        break;
    case VT_BSTR: {
        const ole_variant parsed = ole_variant::from_wstring(*value.get_bstr(), VT_R8);
        number = parsed.to_double();
        break;
    }
    default:
        number = value.to_double();
        break;
    }
    if (kind_ == cell_kind::dbl) {
        std::memcpy(cell(row), &number, 8);
        indicators_[row] = 8;
        return;
    }
    float single = 0;
    if (value.vartype() == VT_R4) {
        single = float(value.to_double());
    } else {
        if (std::isfinite(number) && std::fabs(number) > FLT_MAX) refuse("is out of range: " + value.to_string() + ".");
        single = float(number);
    }
    std::memcpy(cell(row), &single, 4);
    indicators_[row] = 4;
}

namespace {

bool is_leap_year(unsigned year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// DB2's calendar: years 1 to 9999 and days that exist.
bool is_db2_date(const SYSTEMTIME& st) {
    static const unsigned month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (st.wYear < 1 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1) return false;
    const unsigned last_day = st.wMonth == 2 && is_leap_year(st.wYear) ? 29 : month_days[st.wMonth - 1];
    return st.wDay <= last_day;
}

// DB2's clock: 00:00:00 to 24:00:00, the end of the day with nothing after it.
bool is_db2_time(const SYSTEMTIME& st, uint16_t microseconds) {
    if (st.wHour == 24) return st.wMinute == 0 && st.wSecond == 0 && st.wMilliseconds == 0 && microseconds == 0;
    return st.wHour < 24 && st.wMinute < 60 && st.wSecond < 60;
}

}  // namespace

void db2_cache_column::write_timestamp(int row, const ole_variant& value) {
    const ole_variant* date = &value;
    ole_variant parsed;
    if (value.vartype() == VT_BSTR) {
        // A text column merged into a date column: a text that is no date is refused, not lost.
        parsed = ole_variant::from_wstring(*value.get_bstr(), VT_DATE);
        if (parsed.vartype() != VT_DATE) refuse("cannot be stored: '" + tk_to_ansi(*value.get_bstr()) + "'.");
        date = &parsed;
    }
    const SYSTEMTIME st = date->get_systemtime();
    const bool date_fits = kind_ == cell_kind::time || is_db2_date(st);
    const bool time_fits = kind_ == cell_kind::date || is_db2_time(st, date->get_microseconds());
    if (!date_fits || !time_fits) {
        char clock[32];
        std::snprintf(clock, sizeof clock, "%02u:%02u:%02u", unsigned(st.wHour), unsigned(st.wMinute),
                      unsigned(st.wSecond));
        const std::string shown = kind_ == cell_kind::time ? std::string(clock) : date->to_string();
        refuse("cannot be stored: '" + shown + "'.");
    }
    if (kind_ == cell_kind::date) {
        // The time of day a DATE column cannot hold is not sent.
        const SQL_DATE_STRUCT day{SQLSMALLINT(st.wYear), st.wMonth, st.wDay};
        std::memcpy(cell(row), &day, sizeof(day));
        indicators_[row] = sizeof(day);
        return;
    }
    if (kind_ == cell_kind::time) {
        // DB2's TIME holds whole seconds: fractions are dropped (the table's warning names them).
        const SQL_TIME_STRUCT clock{st.wHour, st.wMinute, st.wSecond};
        std::memcpy(cell(row), &clock, sizeof(clock));
        indicators_[row] = sizeof(clock);
        return;
    }
    SQL_TIMESTAMP_STRUCT ts{};
    ts.year = SQLSMALLINT(st.wYear);
    ts.month = st.wMonth;
    ts.day = st.wDay;
    ts.hour = st.wHour;
    ts.minute = st.wMinute;
    ts.second = st.wSecond;
    // The fraction counts nanoseconds.
    ts.fraction = SQLUINTEGER(st.wMilliseconds) * 1000000u + SQLUINTEGER(date->get_microseconds()) * 1000u;
    std::memcpy(cell(row), &ts, sizeof(ts));
    indicators_[row] = sizeof(ts);
}

namespace {

// Bytes of a value bound for a binary column: a byte array's bytes, anything else its text.
size_t value_bytes(const ole_variant& value, const uint8_t*& data, std::string& holder) {
    if (value.vartype() == VT_BYTE_ARRAY) return value.get_bytes(data);
    holder = value.to_string();
    data = reinterpret_cast<const uint8_t*>(holder.data());
    return holder.size();
}

}  // namespace

void db2_cache_column::write_bytes(int row, const ole_variant& value) {
    const uint8_t* data = nullptr;
    std::string holder;
    const size_t count = value_bytes(value, data, holder);
    if (count > cell_size_) {
        refuse("is too long: " + std::to_string(count) + " bytes, the column holds " + std::to_string(cell_size_) + ".");
    }
    if (count != 0) std::memcpy(cell(row), data, count);
    indicators_[row] = SQLLEN(count);
}

void db2_cache_column::write_at_exec(int row, const ole_variant& value) {
    if (kind_ == cell_kind::blob_at_exec) {
        const uint8_t* data = nullptr;
        std::string holder;
        const size_t count = value_bytes(value, data, holder);
        lob_bytes_[row].assign(data, data + count);
        indicators_[row] = SQL_LEN_DATA_AT_EXEC(SQLLEN(count));
        return;
    }
    std::u16string& slot = lob_texts_[row];
    if (const std::u16string* text = value.get_bstr()) {
        slot.assign(*text);
    } else {
        slot.assign(value.to_wstring());
    }
    // An empty text stays an empty text: only a NULL is NULL.
    indicators_[row] = SQL_DATA_AT_EXEC;
}
