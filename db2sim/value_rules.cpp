// DB2's value rules as the stand-in applies them: assignment to a column (IBM Db2 11.5 "Assignments
// and comparisons"), comparison, and the character form of each type.
// Diagnostics and numbers are here; text conversions are in value_text.cpp, the type tables in
// value_types.cpp, dates and times in value_dates.cpp.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "value_internal.h"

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
