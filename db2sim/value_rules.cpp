// DB2's value rules as the stand-in applies them: assignment to a column (IBM Db2 11.5 "Assignments
// and comparisons"), comparison, and the character form of each type.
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

namespace {

std::string sqlcode_id(int sqlcode) {
    int n = sqlcode < 0 ? -sqlcode : sqlcode;
    char buffer[24];
    if (n < 10000)
        std::snprintf(buffer, sizeof buffer, "SQL%04d%c", n, sqlcode < 0 ? 'N' : 'W');
    else
        std::snprintf(buffer, sizeof buffer, "SQL%d%c", n, sqlcode < 0 ? 'N' : 'W');
    return buffer;
}

// The SQLSTATE DB2 CLI hands an ODBC 3 application where it differs from the server's.
std::string odbc3_state(int sqlcode, const std::string& state) {
    if (sqlcode == -204 && state == "42704") return "42S02";
    if ((sqlcode == -206 || sqlcode == -205) && state == "42703") return "42S22";
    if (sqlcode == -601 && state == "42710") return "42S01";
    return {};
}

std::string first_chars(std::string_view text) {
    std::string out(text.substr(0, 32));
    return out;
}

}  // namespace

sim_error sql_error(int sqlcode, std::string sqlstate, std::string message) {
    sim_error e;
    e.sqlcode = sqlcode;
    e.odbc_state = odbc3_state(sqlcode, sqlstate);
    e.sqlstate = std::move(sqlstate);
    e.message = std::move(message);
    e.message_id = sqlcode_id(sqlcode);
    return e;
}

sim_error cli_error(const char* id, std::string sqlstate, std::string message) {
    sim_error e;
    e.sqlcode = -99999;
    e.sqlstate = std::move(sqlstate);
    e.message = std::move(message);
    e.message_id = id;
    return e;
}

std::string format_diagnostic(const sim_error& error) {
    return "[db2sim][CLI Driver] " + error.message_id + "  " + error.message + "  SQLSTATE=" + error.sqlstate;
}

sim_error syntax_error(std::string_view token, std::string_view after, std::string_view expected) {
    return sql_error(-104, "42601",
                     "An unexpected token \"" + std::string(token) + "\" was found following \"" +
                         std::string(after) + "\".  Expected tokens may include:  \"" + std::string(expected) +
                         "\".");
}

sim_error undefined_name(const std::string& name) {
    return sql_error(-204, "42704", "\"" + name + "\" is an undefined name.");
}

// ---------------------------------------------------------------------------------------------
// Text

void utf16_to_utf8(std::u16string_view in, std::string& out) {
    // Every text parameter passes through here: the length is counted first, then the bytes are
    // written in place rather than pushed one by one.
    const std::size_t n = in.size();
    std::size_t bytes = 0;
    for (std::size_t idx = 0; idx < n; ++idx) {
        const std::uint32_t c = in[idx];
        if (c < 0x80) {
            bytes += 1;
        } else if (c < 0x800) {
            bytes += 2;
        } else if (c >= 0xD800 && c <= 0xDBFF && idx + 1 < n && in[idx + 1] >= 0xDC00 && in[idx + 1] <= 0xDFFF) {
            bytes += 4;
            ++idx;
        } else {
            bytes += 3;  // the rest of the plane, and U+FFFD for a lone surrogate
        }
    }
    out.resize(bytes);
    char* p = out.data();
    for (std::size_t idx = 0; idx < n; ++idx) {
        std::uint32_t c = in[idx];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && idx + 1 < n && in[idx + 1] >= 0xDC00 && in[idx + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (in[idx + 1] - 0xDC00);
            ++idx;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate cannot be stored as UTF-8
        }
        if (c < 0x800) {
            *p++ = static_cast<char>(0xC0 | (c >> 6));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *p++ = static_cast<char>(0xE0 | (c >> 12));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        } else {
            *p++ = static_cast<char>(0xF0 | (c >> 18));
            *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            *p++ = static_cast<char>(0x80 | (c & 0x3F));
        }
    }
}

namespace {
// Decodes one code point; bad sequences give U+FFFD and advance one byte.
std::uint32_t next_code_point(std::string_view in, std::size_t& idx) {
    auto b = static_cast<unsigned char>(in[idx]);
    auto cont = [&](std::size_t at) {
        return at < in.size() && (static_cast<unsigned char>(in[at]) & 0xC0) == 0x80;
    };
    if (b < 0x80) { ++idx; return b; }
    if ((b & 0xE0) == 0xC0 && b >= 0xC2 && cont(idx + 1)) {
        std::uint32_t c = ((b & 0x1F) << 6) | (in[idx + 1] & 0x3F);
        idx += 2;
        return c;
    }
    if ((b & 0xF0) == 0xE0 && cont(idx + 1) && cont(idx + 2)) {
        std::uint32_t c = ((b & 0x0F) << 12) | ((in[idx + 1] & 0x3F) << 6) | (in[idx + 2] & 0x3F);
        if (c >= 0x800 && (c < 0xD800 || c > 0xDFFF)) { idx += 3; return c; }
    }
    if ((b & 0xF8) == 0xF0 && cont(idx + 1) && cont(idx + 2) && cont(idx + 3)) {
        std::uint32_t c = ((b & 0x07) << 18) | ((in[idx + 1] & 0x3F) << 12) | ((in[idx + 2] & 0x3F) << 6) |
                          (in[idx + 3] & 0x3F);
        if (c >= 0x10000 && c <= 0x10FFFF) { idx += 4; return c; }
    }
    ++idx;
    return 0xFFFFFFFF;
}
}  // namespace

void utf8_to_utf16(std::string_view in, std::u16string& out) {
    out.clear();
    out.reserve(in.size());
    std::size_t idx = 0;
    while (idx < in.size()) {
        std::uint32_t c = next_code_point(in, idx);
        if (c == 0xFFFFFFFF) c = 0xFFFD;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(c));
        }
    }
}

std::size_t utf16_length(std::string_view utf8) {
    std::size_t units = 0;
    for (unsigned char b : utf8) {
        if ((b & 0xC0) != 0x80) ++units;   // a lead byte starts a code point
        if ((b & 0xF8) == 0xF0) ++units;   // four-byte sequences need a surrogate pair
    }
    return units;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t idx = 0;
    while (idx < text.size())
        if (next_code_point(text, idx) == 0xFFFFFFFF) return false;
    return true;
}

std::string to_upper(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) { ascii = false; break; }
    std::string out(text);
    if (ascii) {
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    std::u16string wide;
    utf8_to_utf16(text, wide);
    std::u16string upper(wide.size() * 2 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                             reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "",
                             &status);
    if (U_FAILURE(status)) return out;
    upper.resize(n);
    utf16_to_utf8(upper, out);
    return out;
}

std::string quote_name(const std::string& schema, const std::string& name) {
    return schema.empty() ? name : schema + "." + name;
}

std::string hex_upper(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Types

bool is_numeric(col_type t) {
    switch (t) {
        case col_type::smallint: case col_type::integer: case col_type::bigint: case col_type::real:
        case col_type::dbl: case col_type::decimal: case col_type::decfloat: return true;
        default: return false;
    }
}
bool is_exact_integer(col_type t) {
    return t == col_type::smallint || t == col_type::integer || t == col_type::bigint;
}
bool is_character(col_type t) {
    switch (t) {
        case col_type::chr: case col_type::varchar: case col_type::graphic: case col_type::vargraphic:
        case col_type::clob: case col_type::dbclob: case col_type::xml: return true;
        default: return false;
    }
}
bool is_binary(col_type t) {
    return t == col_type::binary || t == col_type::varbinary || t == col_type::blob;
}
bool is_lob(col_type t) {
    return t == col_type::clob || t == col_type::dbclob || t == col_type::blob || t == col_type::xml;
}
bool is_datetime(col_type t) {
    return t == col_type::date || t == col_type::time || t == col_type::timestamp;
}

std::int16_t odbc_type(col_type t) {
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
    switch (t) {
        case col_type::binary: return "CHAR () FOR BIT DATA";
        case col_type::varbinary: return "VARCHAR () FOR BIT DATA";
        case col_type::chr: return "CHAR";
        default: return syscat_type_name(t);
    }
}

const char* syscat_type_name(col_type t) {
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
        case col_type::timestamp: return c.scale == 0 ? 19 : 20 + c.scale;
        case col_type::xml: return 0;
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
        case col_type::decimal: return c.length + 2;
        case col_type::decfloat: return c.length == 16 ? 8 : 16;
        case col_type::graphic: case col_type::vargraphic: case col_type::dbclob: return 2 * c.length;
        case col_type::date: return 6;
        case col_type::time: return 6;
        case col_type::timestamp: return 16;
        case col_type::xml: return 0;
        default: return c.length;
    }
}

std::string type_text(const column_def& c) {
    auto with = [&](const char* name, std::int64_t n) { return std::string(name) + "(" + std::to_string(n) + ")"; };
    switch (c.type) {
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
        case col_type::timestamp: return with("TIMESTAMP", c.scale);
        default: return syscat_type_name(c.type);
    }
}

// ---------------------------------------------------------------------------------------------
// Numbers

namespace {

constexpr int max_decimal_digits = 38;

sim_error overflow() { return sql_error(-413, "22003", "Overflow occurred during numeric data type conversion."); }
sim_error bad_number() {
    return sql_error(-420, "22018",
                     "Invalid character found in a character string argument of the function \"DECFLOAT\".");
}

// An exact number of any length: (negative ? -1 : 1) * digits * 10^exponent. `digits` has no
// leading zeros and is empty for zero; trailing zeros are kept (DECFLOAT keeps 1.50 apart from 1.5).
// Number texts are read into this form so that no digit is lost on the way to the column.
struct exact_number {
    bool negative = false;
    std::string digits;
    std::int64_t exponent = 0;
};

// Exponents beyond this are out of every range the stand-in knows; reading stops growing them here.
constexpr std::int64_t exponent_cap = 1'000'000'000;

std::string_view trim_number(std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text;
}

// Reads [sign] digits [. digits] [E [sign] digits] between blanks, as DB2 reads a string cast to a
// number (an integer, decimal or floating-point constant).
bool parse_exact(std::string_view text, exact_number& out) {
    std::string_view s = trim_number(text);
    std::size_t idx = 0;
    out = exact_number{};
    if (idx < s.size() && (s[idx] == '+' || s[idx] == '-')) out.negative = s[idx++] == '-';
    bool any = false, point = false;
    std::int64_t fraction = 0;
    for (; idx < s.size(); ++idx) {
        char c = s[idx];
        if (c >= '0' && c <= '9') {
            any = true;
            if (!out.digits.empty() || c != '0') out.digits.push_back(c);
            if (point) ++fraction;
        } else if (c == '.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (!any) return false;
    std::int64_t exponent = 0;
    if (idx < s.size()) {
        if (s[idx] != 'E' && s[idx] != 'e') return false;
        ++idx;
        bool negative_exponent = false;
        if (idx < s.size() && (s[idx] == '+' || s[idx] == '-')) negative_exponent = s[idx++] == '-';
        if (idx == s.size()) return false;
        for (; idx < s.size(); ++idx) {
            if (s[idx] < '0' || s[idx] > '9') return false;
            if (exponent < exponent_cap) exponent = exponent * 10 + (s[idx] - '0');
        }
        if (negative_exponent) exponent = -exponent;
    }
    out.exponent = exponent - fraction;
    return true;
}

std::string digits_of(__int128 v) {
    unsigned __int128 u = v < 0 ? static_cast<unsigned __int128>(-(v + 1)) + 1 : static_cast<unsigned __int128>(v);
    std::string out;
    do {
        out.push_back(static_cast<char>('0' + static_cast<int>(u % 10)));
        u /= 10;
    } while (u != 0);
    return {out.rbegin(), out.rend()};
}

// The exact number a numeric value stands for; text is read as a number (SQL0420N when it is
// none). A double gives its shortest text, the digits it was written with.
exact_number exact_of(const value& v) {
    exact_number n;
    switch (v.k) {
        case value::kind::integer: case value::kind::decimal: {
            __int128 u = v.k == value::kind::integer ? v.i : v.dec;
            n.negative = u < 0;
            if (u != 0) n.digits = digits_of(u);
            n.exponent = v.k == value::kind::integer ? 0 : -v.scale;
            return n;
        }
        case value::kind::dbl: {
            char buffer[64];
            auto r = std::to_chars(buffer, buffer + sizeof buffer, v.d);
            parse_exact(std::string_view(buffer, static_cast<std::size_t>(r.ptr - buffer)), n);
            return n;
        }
        default:
            if (!parse_exact(v.text, n)) throw bad_number();
            return n;
    }
}

// n * 10^scale with the fraction cut (DB2 truncates on assignment to DECIMAL and integers). False
// when the result has more than max_digits digits.
bool scaled_whole(const exact_number& n, int scale, int max_digits, __int128& out) {
    out = 0;
    if (n.digits.empty()) return true;
    std::int64_t shift = n.exponent + scale;
    std::int64_t length = static_cast<std::int64_t>(n.digits.size()) + shift;
    if (length > max_digits) return false;
    for (std::int64_t idx = 0; idx < length; ++idx)
        out = out * 10 + (idx < static_cast<std::int64_t>(n.digits.size()) ? n.digits[static_cast<std::size_t>(idx)] - '0' : 0);
    if (n.negative) out = -out;
    return true;
}

// Drops the last `drop` digits, rounding half-even (DB2's default DECFLOAT rounding mode).
void round_half_even(exact_number& n, std::int64_t drop) {
    if (drop <= 0) return;
    n.exponent += drop;
    if (drop > static_cast<std::int64_t>(n.digits.size())) {  // less than half a unit of what is kept
        n.digits.clear();
        return;
    }
    std::size_t keep = n.digits.size() - static_cast<std::size_t>(drop);
    char first = n.digits[keep];
    bool rest = n.digits.find_first_not_of('0', keep + 1) != std::string::npos;
    bool odd = keep > 0 && (n.digits[keep - 1] - '0') % 2 == 1;
    bool up = first > '5' || (first == '5' && (rest || odd));
    n.digits.resize(keep);
    if (!up) {
        std::size_t lead = n.digits.find_first_not_of('0');
        n.digits.erase(0, lead == std::string::npos ? n.digits.size() : lead);
        return;
    }
    std::size_t idx = n.digits.size();
    while (idx > 0 && n.digits[idx - 1] == '9') n.digits[--idx] = '0';
    if (idx == 0) n.digits.insert(n.digits.begin(), '1');
    else ++n.digits[idx - 1];
}

// n as a DECFLOAT of the given precision (16 or 34): rounded half-even to that many digits, the
// exponent brought into the format's range (IEEE 754 decimal64/decimal128, which DB2 uses). False
// on overflow (a magnitude of 10^385 or 10^6145 and more).
bool to_decfloat(exact_number n, int precision, __int128& unscaled, int& scale) {
    const std::int64_t emax = precision == 16 ? 384 : 6144;
    const std::int64_t qmax = emax - precision + 1;
    const std::int64_t qmin = precision == 16 ? -398 : -6176;
    round_half_even(n, static_cast<std::int64_t>(n.digits.size()) - precision);
    round_half_even(n, static_cast<std::int64_t>(n.digits.size()) - precision);  // a carry made one digit more
    if (!n.digits.empty() && n.exponent + static_cast<std::int64_t>(n.digits.size()) - 1 > emax) return false;
    if (n.exponent < qmin) round_half_even(n, qmin - n.exponent);  // too small: rounds toward zero's exponent
    if (n.exponent > qmax) {
        // a short coefficient with a large exponent: pad the coefficient (the value is unchanged)
        if (!n.digits.empty()) n.digits.append(static_cast<std::size_t>(n.exponent - qmax), '0');
        n.exponent = qmax;
    }
    __int128 u = 0;
    for (char c : n.digits) u = u * 10 + (c - '0');
    unscaled = n.negative ? -u : u;
    scale = static_cast<int>(-n.exponent);
    return true;
}

// Sign and magnitude order of two exact numbers, whatever their lengths and exponents.
int compare_exact(exact_number x, exact_number y) {
    int sx = x.digits.empty() ? 0 : (x.negative ? -1 : 1);
    int sy = y.digits.empty() ? 0 : (y.negative ? -1 : 1);
    if (sx != sy) return sx < sy ? -1 : 1;
    if (sx == 0) return 0;
    std::int64_t ax = x.exponent + static_cast<std::int64_t>(x.digits.size());
    std::int64_t ay = y.exponent + static_cast<std::int64_t>(y.digits.size());
    int magnitude = 0;
    if (ax != ay) {
        magnitude = ax < ay ? -1 : 1;
    } else {
        std::size_t n = std::max(x.digits.size(), y.digits.size());
        x.digits.resize(n, '0');
        y.digits.resize(n, '0');
        int c = x.digits.compare(y.digits);
        magnitude = c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    return sx * magnitude;
}

// "d.dddE+n": the digits with one before the point and the adjusted exponent.
std::string scientific(bool negative, const std::string& digits, std::int64_t adjusted) {
    std::string out = negative ? "-" : "";
    out += digits.substr(0, 1);
    if (digits.size() > 1) out += "." + digits.substr(1);
    out += adjusted < 0 ? "E-" : "E+";
    out += std::to_string(adjusted < 0 ? -adjusted : adjusted);
    return out;
}

// DB2's character form of a DECFLOAT (the to-scientific-string rule of decimal arithmetic): plain
// digits when the exponent is 0 or less and the number is not smaller than 1E-6 in its first
// digit, exponent notation otherwise (1.234E+39, 1E-7).
std::string decfloat_text(__int128 unscaled, int scale) {
    std::string digits = digits_of(unscaled);
    std::int64_t adjusted = static_cast<std::int64_t>(digits.size()) - 1 - scale;
    if (scale >= 0 && adjusted >= -6) return format_decimal(unscaled, scale);
    return scientific(unscaled < 0, digits, adjusted);
}

}  // namespace

bool parse_decimal(std::string_view text, __int128& unscaled, int& scale) {
    exact_number n;
    if (!parse_exact(text, n) || n.digits.size() > max_decimal_digits) return false;
    if (n.exponent > exponent_cap / 2 || n.exponent < -exponent_cap / 2) return false;
    __int128 u = 0;
    for (char c : n.digits) u = u * 10 + (c - '0');
    unscaled = n.negative ? -u : u;
    scale = static_cast<int>(-n.exponent);
    return true;
}

std::string format_decimal(__int128 unscaled, int scale) {
    std::string digits = digits_of(unscaled);
    bool negative = unscaled < 0;
    if (scale < 0) return scientific(negative, digits, static_cast<std::int64_t>(digits.size()) - 1 - scale);
    std::string out = negative ? "-" : "";
    std::size_t count = static_cast<std::size_t>(scale);
    if (digits.size() <= count) digits.insert(0, count + 1 - digits.size(), '0');
    out.append(digits, 0, digits.size() - count);
    if (count > 0) out += "." + digits.substr(digits.size() - count);
    return out;
}

bool parse_number(std::string_view text, value& v) {
    exact_number n;
    if (!parse_exact(text, n)) return false;
    if (n.exponent == 0 && n.digits.size() <= 19) {
        __int128 u = 0;
        for (char c : n.digits) u = u * 10 + (c - '0');
        if (n.negative) u = -u;
        if (u >= INT64_MIN && u <= INT64_MAX) {
            v.set_int(static_cast<std::int64_t>(u));
            return true;
        }
    }
    __int128 unscaled;
    int scale;
    if (n.digits.size() > max_decimal_digits) {
        if (!to_decfloat(std::move(n), 34, unscaled, scale)) return false;
    } else {
        // beyond DECFLOAT's range the value is no number DB2 could hold
        std::int64_t adjusted = n.exponent + static_cast<std::int64_t>(n.digits.size()) - 1;
        if (adjusted > 6144 || n.exponent < -6176 - max_decimal_digits) return false;
        unscaled = 0;
        for (char c : n.digits) unscaled = unscaled * 10 + (c - '0');
        if (n.negative) unscaled = -unscaled;
        scale = static_cast<int>(-n.exponent);
    }
    v.set_decimal(unscaled, scale);
    return true;
}

double decimal_to_double(__int128 unscaled, int scale) {
    // from_chars rounds the exact digits once, to the nearest double
    std::string text = digits_of(unscaled) + "e" + std::to_string(-static_cast<std::int64_t>(scale));
    double d = 0;
    auto r = std::from_chars(text.data(), text.data() + text.size(), d);
    if (r.ec == std::errc::result_out_of_range) d = scale < 0 ? HUGE_VAL : 0.0;
    return unscaled < 0 ? -d : d;
}

bool whole_part(const value& v, std::int64_t& out) {
    if (v.k == value::kind::integer) {
        out = v.i;
        return true;
    }
    if (v.k != value::kind::decimal) return false;
    __int128 whole;
    if (!scaled_whole(exact_of(v), 0, 19, whole) || whole < INT64_MIN || whole > INT64_MAX) return false;
    out = static_cast<std::int64_t>(whole);
    return true;
}

bool decfloat_arithmetic(char op, const value& a, const value& b, value& out) {
    exact_number x = exact_of(a), y = exact_of(b), r;
    if (op == '*') {
        r.negative = x.negative != y.negative;
        r.exponent = x.exponent + y.exponent;
        std::vector<int> product(x.digits.size() + y.digits.size(), 0);
        for (std::size_t i = x.digits.size(); i-- > 0;)
            for (std::size_t j = y.digits.size(); j-- > 0;) {
                int sum = product[i + j + 1] + (x.digits[i] - '0') * (y.digits[j] - '0');
                product[i + j + 1] = sum % 10;
                product[i + j] += sum / 10;
            }
        for (int d : product)
            if (!r.digits.empty() || d != 0) r.digits.push_back(static_cast<char>('0' + d));
    } else {
        if (op == '-') y.negative = !y.negative;
        // both coefficients at the smaller exponent, right-aligned
        r.exponent = std::min(x.exponent, y.exponent);
        x.digits.append(static_cast<std::size_t>(x.digits.empty() ? 0 : x.exponent - r.exponent), '0');
        y.digits.append(static_cast<std::size_t>(y.digits.empty() ? 0 : y.exponent - r.exponent), '0');
        std::size_t n = std::max(x.digits.size(), y.digits.size()) + 1;
        x.digits.insert(0, n - x.digits.size(), '0');
        y.digits.insert(0, n - y.digits.size(), '0');
        if (x.negative != y.negative && x.digits < y.digits) std::swap(x, y);  // larger magnitude first
        r.negative = x.negative;
        r.digits.assign(n, '0');
        int carry = 0;
        for (std::size_t idx = n; idx-- > 0;) {
            int d = x.negative == y.negative ? (x.digits[idx] - '0') + (y.digits[idx] - '0') + carry
                                             : (x.digits[idx] - '0') - (y.digits[idx] - '0') + carry;
            carry = d < 0 ? -1 : d / 10;
            r.digits[idx] = static_cast<char>('0' + (d + 10) % 10);
        }
        std::size_t lead = r.digits.find_first_not_of('0');
        r.digits.erase(0, lead == std::string::npos ? r.digits.size() : lead);
    }
    __int128 unscaled;
    int scale;
    if (!to_decfloat(std::move(r), 34, unscaled, scale)) return false;
    out.set_decimal(unscaled, scale);
    return true;
}

namespace {

// Numeric value as double (REAL and DOUBLE targets, comparisons with a double); throws for text
// that is not a number and for a text beyond a double's range.
double as_double(const value& v) {
    switch (v.k) {
        case value::kind::integer: return static_cast<double>(v.i);
        case value::kind::dbl: return v.d;
        case value::kind::decimal: return decimal_to_double(v.dec, v.scale);
        default: {
            exact_number n;
            if (!parse_exact(v.text, n)) throw bad_number();
            std::string_view s = trim_number(v.text);
            if (!s.empty() && s.front() == '+') s.remove_prefix(1);
            double d = 0;
            auto r = std::from_chars(s.data(), s.data() + s.size(), d);
            if (r.ec == std::errc::result_out_of_range) {
                if (n.exponent + static_cast<std::int64_t>(n.digits.size()) > 0) throw overflow();
                d = n.negative ? -0.0 : 0.0;
            }
            return d;
        }
    }
}

bool is_number_kind(const value& v) {
    return v.k == value::kind::integer || v.k == value::kind::dbl || v.k == value::kind::decimal;
}

std::string shortest(double d, bool single) {
    char buffer[64];
    std::to_chars_result r = single ? std::to_chars(buffer, buffer + sizeof buffer, static_cast<float>(d))
                                    : std::to_chars(buffer, buffer + sizeof buffer, d);
    return std::string(buffer, r.ptr);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Dates and times

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && leap(y) ? 29 : days[m - 1];
}

sim_error datetime_syntax() {
    return sql_error(-180, "22007", "The syntax of the string representation of a datetime value is incorrect.");
}
sim_error datetime_range() {
    return sql_error(-181, "22008", "The string representation of a datetime value is out of range.");
}

// Reads exactly `count` digits (count 0: one or two digits) at idx.
bool digits(std::string_view s, std::size_t& idx, int count, int& out) {
    int n = 0;
    out = 0;
    int limit = count == 0 ? 2 : count;
    while (n < limit && idx < s.size() && s[idx] >= '0' && s[idx] <= '9') {
        out = out * 10 + (s[idx++] - '0');
        ++n;
    }
    return count == 0 ? n >= 1 : n == count;
}

std::string_view trim_blanks(std::string_view s) {
    while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
    while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
    return s;
}

// Date forms: ISO yyyy-mm-dd, USA mm/dd/yyyy, EUR dd.mm.yyyy. Sets idx past the date.
bool read_date(std::string_view s, std::size_t& idx, int& y, int& m, int& d) {
    std::size_t start = idx;
    if (digits(s, idx, 4, y) && idx < s.size() && s[idx] == '-') {
        ++idx;
        if (digits(s, idx, 0, m) && idx < s.size() && s[idx] == '-' && (++idx, digits(s, idx, 0, d))) return true;
        return false;
    }
    idx = start;
    int a, b;
    if (!digits(s, idx, 0, a) || idx >= s.size()) return false;
    char sep = s[idx++];
    if (sep != '/' && sep != '.') return false;
    if (!digits(s, idx, 0, b) || idx >= s.size() || s[idx++] != sep || !digits(s, idx, 4, y)) return false;
    if (sep == '/') { m = a; d = b; } else { d = a; m = b; }
    return true;
}

bool read_time(std::string_view s, std::size_t& idx, char sep, int& h, int& mi, int& se) {
    if (!digits(s, idx, 0, h) || idx >= s.size() || s[idx] != sep) return false;
    ++idx;
    if (!digits(s, idx, 2, mi)) return false;
    se = 0;
    if (idx < s.size() && s[idx] == sep) {
        ++idx;
        if (!digits(s, idx, 2, se)) return false;
    }
    return true;
}

void parse_date_text(std::string_view text, std::string& out) {
    std::string_view s = trim_blanks(text);
    std::size_t idx = 0;
    int y, m, d;
    if (!read_date(s, idx, y, m, d) || idx != s.size()) throw datetime_syntax();
    if (!make_date(y, m, d, out)) throw datetime_range();
}

void parse_time_text(std::string_view text, std::string& out) {
    std::string_view s = trim_blanks(text);
    std::size_t idx = 0;
    int h, mi, se;
    char sep = s.find(':') != std::string_view::npos ? ':' : '.';
    if (!read_time(s, idx, sep, h, mi, se) || idx != s.size()) throw datetime_syntax();
    if (!make_time(h, mi, se, out)) throw datetime_range();
}

void parse_timestamp_text(std::string_view text, int precision, std::string& out) {
    std::string_view s = trim_blanks(text);
    std::size_t idx = 0;
    int y, m, d, h = 0, mi = 0, se = 0;
    std::uint32_t nanos = 0;
    if (!digits(s, idx, 4, y) || idx >= s.size() || s[idx] != '-') throw datetime_syntax();
    ++idx;
    if (!digits(s, idx, 0, m) || idx >= s.size() || s[idx] != '-') throw datetime_syntax();
    ++idx;
    if (!digits(s, idx, 0, d)) throw datetime_syntax();
    if (idx < s.size()) {
        char between = s[idx++];
        char sep;
        if (between == '-') sep = '.';
        else if (between == ' ' || between == 'T') sep = ':';
        else throw datetime_syntax();
        if (!read_time(s, idx, sep, h, mi, se)) {
            // "yyyy-mm-dd hh.mm.ss" is accepted by DB2 as well
            throw datetime_syntax();
        }
        if (idx < s.size()) {
            if (s[idx] != '.' && s[idx] != ',') throw datetime_syntax();
            ++idx;
            int count = 0;
            while (idx < s.size() && s[idx] >= '0' && s[idx] <= '9') {
                if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[idx] - '0');
                ++count;
                ++idx;
            }
            if (count == 0 || count > 12 || idx != s.size()) throw datetime_syntax();
            for (int n = count; n < 9; ++n) nanos *= 10;
        }
    }
    if (!make_timestamp(y, m, d, h, mi, se, nanos, precision, out)) throw datetime_range();
}

}  // namespace

namespace {
// Writes `width` decimal digits of v (snprintf is the hot spot of a timestamp-heavy insert).
char* put_digits(char* at, unsigned v, int width) {
    for (int idx = width - 1; idx >= 0; --idx) {
        at[idx] = static_cast<char>('0' + v % 10);
        v /= 10;
    }
    return at + width;
}
}  // namespace

bool make_date(int year, int month, int day, std::string& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;
    char buffer[10];
    char* p = put_digits(buffer, static_cast<unsigned>(year), 4);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(month), 2);
    *p++ = '-';
    put_digits(p, static_cast<unsigned>(day), 2);
    out.assign(buffer, 10);
    return true;
}

bool make_time(int hour, int minute, int second, std::string& out) {
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59) return false;
    if (hour == 24 && (minute != 0 || second != 0)) return false;
    char buffer[8];
    char* p = put_digits(buffer, static_cast<unsigned>(hour), 2);
    *p++ = ':';
    p = put_digits(p, static_cast<unsigned>(minute), 2);
    *p++ = ':';
    put_digits(p, static_cast<unsigned>(second), 2);
    out.assign(buffer, 8);
    return true;
}

bool make_timestamp(int year, int month, int day, int hour, int minute, int second, std::uint32_t nanoseconds,
                    int precision, std::string& out) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
        return false;
    if (hour < 0 || hour > 24 || minute < 0 || minute > 59 || second < 0 || second > 59 || nanoseconds > 999999999)
        return false;
    if (hour == 24 && (minute != 0 || second != 0 || nanoseconds != 0)) return false;
    char buffer[40];
    char* p = put_digits(buffer, static_cast<unsigned>(year), 4);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(month), 2);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(day), 2);
    *p++ = '-';
    p = put_digits(p, static_cast<unsigned>(hour), 2);
    *p++ = '.';
    p = put_digits(p, static_cast<unsigned>(minute), 2);
    *p++ = '.';
    p = put_digits(p, static_cast<unsigned>(second), 2);
    if (precision > 0) {
        char frac[12];
        put_digits(frac, nanoseconds, 9);
        std::memset(frac + 9, '0', 3);  // picoseconds: DB2 allows 12 digits, the CLI carries 9
        *p++ = '.';
        std::memcpy(p, frac, static_cast<std::size_t>(precision));
        p += precision;
    }
    out.assign(buffer, static_cast<std::size_t>(p - buffer));
    return true;
}

void split_timestamp(std::string_view text, int& year, int& month, int& day, int& hour, int& minute, int& second,
                     std::uint32_t& nanoseconds) {
    year = month = day = hour = minute = second = 0;
    nanoseconds = 0;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        for (std::size_t i = at; i < at + len && i < text.size(); ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    if (text.size() == 8 && text[2] == ':') {  // time
        hour = num(0, 2); minute = num(3, 2); second = num(6, 2);
        return;
    }
    year = num(0, 4); month = num(5, 2); day = num(8, 2);
    if (text.size() >= 19) {
        hour = num(11, 2); minute = num(14, 2); second = num(17, 2);
        if (text.size() > 20) {
            std::uint32_t n = 0;
            std::size_t count = 0;
            for (std::size_t i = 20; i < text.size() && count < 9; ++i, ++count) n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
            for (; count < 9; ++count) n *= 10;
            nanoseconds = n;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Assignment

namespace {

sim_error too_long(const value& v, bool from_host) {
    if (from_host)
        return sql_error(-302, "22001",
                         "The value of a host variable in the EXECUTE or OPEN statement is out of range for its "
                         "corresponding use.");
    return sql_error(-433, "22001", "Value \"" + first_chars(v.text) + "\" is too long.");
}

sim_error incompatible(const column_def& c) {
    return sql_error(-408, "42821",
                     "A value is not compatible with the data type of its assignment target.  Target name is \"" +
                         c.name + "\".");
}

void to_text_form(value& v, const column_def& c) {
    switch (v.k) {
        case value::kind::text: return;
        case value::kind::bytes:
            if (c.type == col_type::chr || c.type == col_type::varchar || c.type == col_type::clob) {
                v.k = value::kind::text;  // a binary string (X'..') assigned to a character column
                return;
            }
            throw incompatible(c);
        case value::kind::integer: v.set_text(std::to_string(v.i)); return;
        case value::kind::decimal: v.set_text(format_decimal(v.dec, v.scale)); return;
        case value::kind::dbl: v.set_text(shortest(v.d, false)); return;
        case value::kind::null: return;
    }
}

}  // namespace

void assign(value& v, const column_def& c, bool from_host) {
    if (v.is_null()) return;
    switch (c.type) {
        case col_type::smallint: case col_type::integer: case col_type::bigint: {
            std::int64_t lo = c.type == col_type::smallint ? INT16_MIN : c.type == col_type::integer ? INT32_MIN : INT64_MIN;
            std::int64_t hi = c.type == col_type::smallint ? INT16_MAX : c.type == col_type::integer ? INT32_MAX : INT64_MAX;
            if (v.k == value::kind::bytes) throw incompatible(c);
            std::int64_t result;
            if (v.k == value::kind::integer) {
                result = v.i;
            } else if (v.k == value::kind::dbl) {
                double t = std::trunc(v.d);
                if (!(t >= static_cast<double>(lo) && t <= static_cast<double>(hi)) || t == 9223372036854775808.0)
                    throw overflow();
                result = static_cast<std::int64_t>(t);
            } else {
                __int128 whole;
                if (!scaled_whole(exact_of(v), 0, 19, whole) || whole < lo || whole > hi) throw overflow();
                result = static_cast<std::int64_t>(whole);
            }
            if (result < lo || result > hi) throw overflow();
            v.set_int(result);
            return;
        }
        case col_type::real: case col_type::dbl: {
            if (v.k == value::kind::bytes) throw incompatible(c);
            double d = as_double(v);
            if (!std::isfinite(d)) throw overflow();
            if (c.type == col_type::real) {
                if (std::fabs(d) > FLT_MAX) throw overflow();
                d = static_cast<double>(static_cast<float>(d));
            }
            v.set_double(d);
            return;
        }
        case col_type::decimal: case col_type::decfloat: {
            if (v.k == value::kind::bytes) throw incompatible(c);
            __int128 out;
            if (c.type == col_type::decimal) {
                if (!scaled_whole(exact_of(v), c.scale, static_cast<int>(c.length), out)) throw overflow();
                v.set_decimal(out, c.scale);
                return;
            }
            // More digits than the precision are rounded half-even, silently (DB2's default
            // DecimalFloatRoundingMode); trailing fraction zeros are not kept.
            int scale;
            if (!to_decfloat(exact_of(v), static_cast<int>(c.length), out, scale)) throw overflow();
            while (scale > 0 && out % 10 == 0) { out /= 10; --scale; }
            v.set_decimal(out, scale);
            return;
        }
        case col_type::chr: case col_type::varchar: case col_type::graphic: case col_type::vargraphic:
        case col_type::clob: case col_type::dbclob: case col_type::xml: {
            if (v.k == value::kind::bytes && c.type != col_type::chr && c.type != col_type::varchar &&
                c.type != col_type::clob)
                throw incompatible(c);
            to_text_form(v, c);
            if (c.type == col_type::xml) return;
            bool graphic = c.type == col_type::graphic || c.type == col_type::vargraphic || c.type == col_type::dbclob;
            std::size_t units = graphic ? utf16_length(v.text) : v.text.size();
            if (units > static_cast<std::uint64_t>(c.length)) {
                // Trailing blanks may be cut to fit (DB2 "String assignments": storage assignment).
                std::size_t excess = units - static_cast<std::size_t>(c.length);
                std::size_t blanks = 0;
                while (blanks < v.text.size() && v.text[v.text.size() - 1 - blanks] == ' ') ++blanks;
                if (is_lob(c.type) || blanks < excess) throw too_long(v, from_host);
                v.text.resize(v.text.size() - excess);
                units = static_cast<std::size_t>(c.length);
            }
            if (c.type == col_type::chr || c.type == col_type::graphic)
                v.text.append(static_cast<std::size_t>(c.length) - units, ' ');
            return;
        }
        case col_type::binary: case col_type::varbinary: case col_type::blob: {
            if (v.k == value::kind::text && c.type != col_type::blob) v.k = value::kind::bytes;
            if (v.k != value::kind::bytes) throw incompatible(c);
            if (v.text.size() > static_cast<std::uint64_t>(c.length)) throw too_long(v, from_host);
            if (c.type == col_type::binary) v.text.append(static_cast<std::size_t>(c.length) - v.text.size(), ' ');
            return;
        }
        case col_type::date: case col_type::time: case col_type::timestamp: {
            if (v.k != value::kind::text) throw incompatible(c);
            // A fresh buffer per value, not a thread_local one: a library loaded with dlopen keeps
            // such storage in dynamic TLS, which the leak checker of the sanitized tests cannot walk.
            std::string out;
            if (c.type == col_type::date) parse_date_text(v.text, out);
            else if (c.type == col_type::time) parse_time_text(v.text, out);
            else parse_timestamp_text(v.text, c.scale, out);
            v.text.swap(out);
            return;
        }
    }
}

int compare(const value& a, const value& b) {
    auto sign = [](auto x, auto y) { return x < y ? -1 : (x > y ? 1 : 0); };
    if (is_number_kind(a) || is_number_kind(b)) {
        if (a.k == value::kind::bytes || b.k == value::kind::bytes)
            throw sql_error(-401, "42818", "The data types of the operands for the operation \"=\" are not compatible or comparable.");
        if (a.k == value::kind::integer && b.k == value::kind::integer) return sign(a.i, b.i);
        if (a.k == value::kind::dbl || b.k == value::kind::dbl) return sign(as_double(a), as_double(b));
        if (a.k == value::kind::decimal && b.k == value::kind::decimal && a.scale == b.scale) return sign(a.dec, b.dec);
        return compare_exact(exact_of(a), exact_of(b));
    }
    // Character and binary strings: the shorter is padded with blanks (DB2 "String comparisons").
    std::string_view x = a.text, y = b.text;
    std::size_t n = std::min(x.size(), y.size());
    int c = std::memcmp(x.data(), y.data(), n);
    if (c != 0) return c < 0 ? -1 : 1;
    std::string_view rest = x.size() > n ? x.substr(n) : y.substr(n);
    int direction = x.size() > n ? 1 : -1;
    for (unsigned char ch : rest)
        if (ch != ' ') return ch < ' ' ? -direction : direction;
    return 0;
}

std::string to_display(const value& v, col_type t) {
    switch (v.k) {
        case value::kind::null: return {};
        case value::kind::integer: return std::to_string(v.i);
        case value::kind::dbl: return shortest(v.d, t == col_type::real);
        case value::kind::decimal: return t == col_type::decfloat ? decfloat_text(v.dec, v.scale) : format_decimal(v.dec, v.scale);
        case value::kind::text: return v.text;
        case value::kind::bytes: return hex_upper(v.text);
    }
    return {};
}

}  // namespace db2sim
