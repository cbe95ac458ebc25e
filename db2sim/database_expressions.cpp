// Expressions of queries, DML, check constraints and triggers: resolving column names and
// functions, the type of a result, and evaluation (arithmetic, predicates, LIKE, string functions).
#include <algorithm>
#include <cstdint>
#include <exception>
#include <locale>
#include <string>

#include "database_internal.h"

namespace db2sim {

// Resolves column names against the table; `inside_aggregate` tells whether a column is allowed
// in an aggregate query.
void resolve(expr& e, const table_def& t, bool aggregate_query, bool inside_aggregate) {
    // Resolving a column stores its index in column_index, which describe and eval read later.
    if (e.o == expr::op::column) {
        int idx = find_column(t, e.name);
        if (idx < 0) throw invalid_context(e.name);
        // In an aggregate query, a column may appear only inside an aggregate function.
        if (aggregate_query && !inside_aggregate)
            throw sql_error(-122, "42803",
                            "An expression starting with \"" + e.name +
                                "\" specified in a SELECT clause, HAVING clause, or ORDER BY clause is not specified "
                                "in the GROUP BY clause or it is in a SELECT clause, HAVING clause, or ORDER BY "
                                "clause with a column function and no GROUP BY clause is specified.");
        e.column_index = idx;
        return;
    }
    if (e.o == expr::op::func) {
        // Arguments each function takes; -2: two or more.
        static const std::pair<const char*, int> known[] = {
            {"COUNT", 1}, {"COUNT_BIG", 1}, {"MIN", 1}, {"MAX", 1}, {"SUM", 1}, {"LENGTH", 1}, {"HEX", 1},
            {"XML2CLOB", 1}, {"CHARACTER_LENGTH", 1}, {"CHAR_LENGTH", 1}, {"OCTET_LENGTH", 1}, {"VARCHAR", 1},
            {"UPPER", 1}, {"UCASE", 1}, {"LOWER", 1}, {"LCASE", 1}, {"ABS", 1}, {"MOD", 2}, {"TRIM", 1},
            {"LTRIM", 1}, {"RTRIM", 1}, {"COALESCE", -2}};
        // An arity of 0 means the name is not in the table, so it is refused below.
        int arity = 0;
        for (const auto& [name, count] : known)
            if (e.name == name) arity = count;
        // COALESCE(x) with one argument, or MOD(x) with one, fails this count and is reported as
        // an unknown function.
        const bool counted = arity == -2 ? e.args.size() >= 2 : static_cast<int>(e.args.size()) == arity;
        // The string unit belongs to CHARACTER_LENGTH, which cannot do without it.
        const bool character_length = e.name == "CHARACTER_LENGTH" || e.name == "CHAR_LENGTH";
        // A string unit in e.literal.text is required for CHARACTER_LENGTH and CHAR_LENGTH and
        // refused for every other function.
        if (arity == 0 || !counted || character_length != !e.literal.text.empty()) throw unknown_function(e.name);
        // An aggregate nested in another aggregate, such as MAX(SUM(X)), is refused.
        if (is_aggregate(e) && inside_aggregate)
            throw sql_error(-112, "42607", "The operand of the column function \"" + e.name +
                                               "\" includes a column function, a scalar fullselect, or a subquery.");
    }
    // Once inside an aggregate, columns deeper in the tree are allowed.
    bool inside = inside_aggregate || is_aggregate(e);
    for (auto& a : e.args) resolve(*a, t, aggregate_query, inside);
}

namespace {

// The type comes from the literal itself. Length is the byte count for VARCHAR and VARBINARY and
// the UTF-16 unit count for VARGRAPHIC.
column_def literal_def(const expr& e) {
    column_def c;
    c.type = e.literal_type;
    const value& v = e.literal;
    c.nullable = v.is_null();
    switch (c.type) {
        case col_type::varchar: case col_type::varbinary: c.length = static_cast<std::int64_t>(v.text.size()); break;
        case col_type::vargraphic: c.length = static_cast<std::int64_t>(utf16_length(v.text)); break;
        case col_type::decimal: {
            int digits = 0;
            // The literal 123.45 is stored as dec 12345 with scale 2, giving 5 digits and length
            // 5. For 0.05 there is 1 digit, but the scale makes the length 3.
            for (__int128 x = v.dec < 0 ? -v.dec : v.dec; x != 0; x /= 10) ++digits;
            c.length = std::max(digits, v.scale + 1);
            c.scale = v.scale;
            break;
        }
        case col_type::decfloat: c.length = 34; break;
        default: break;
    }
    // An empty string literal is described with length 1, not 0.
    if (c.length == 0 && (c.type == col_type::varchar || c.type == col_type::varbinary || c.type == col_type::vargraphic))
        c.length = 1;
    return c;
}

// The operand of higher rank decides the result type. SMALLINT widens to INTEGER and REAL to
// DOUBLE, so INTEGER plus DECIMAL(5,2) gives DECIMAL(31,2).
column_def numeric_result(const column_def& a, const column_def& b) {
    column_def c;
    c.nullable = a.nullable || b.nullable;
    auto rank = [](col_type t) {
        switch (t) {
            case col_type::smallint: return 1;
            case col_type::integer: return 2;
            case col_type::bigint: return 3;
            case col_type::decimal: return 4;
            case col_type::decfloat: return 5;
            case col_type::real: return 6;
            case col_type::dbl: return 7;
            default: return 0;
        }
    };
    if (rank(a.type) == 0 || rank(b.type) == 0) throw sql_error(-402, "42819", "The data type of an operand of an arithmetic function or operation \"+\" is not numeric.");
    col_type t = rank(a.type) >= rank(b.type) ? a.type : b.type;
    if (t == col_type::smallint) t = col_type::integer;
    if (t == col_type::real) t = col_type::dbl;
    c.type = t;
    if (t == col_type::decimal) {
        c.length = 31;
        c.scale = std::max(a.type == col_type::decimal ? a.scale : 0, b.type == col_type::decimal ? b.scale : 0);
    }
    if (t == col_type::decfloat) c.length = 34;
    return c;
}

}  // namespace

column_def describe(const expr& e, const table_def& t) {
    column_def c;
    switch (e.o) {
        // column_index must already have been set by resolve.
        case expr::op::column: return t.columns[static_cast<std::size_t>(e.column_index)];
        case expr::op::literal: return literal_def(e);
        // A parameter marker has no type of its own and is described as VARCHAR(32672).
        case expr::op::param: c.type = col_type::varchar; c.length = 32672; return c;
        case expr::op::neg: {
            c = describe(*e.args[0], t);
            c.identity = 0;
            return c;
        }
        case expr::op::add: case expr::op::sub: case expr::op::mul: case expr::op::div:
            return numeric_result(describe(*e.args[0], t), describe(*e.args[1], t));
        case expr::op::concat: {
            column_def a = describe(*e.args[0], t), b = describe(*e.args[1], t);
            c.type = col_type::varchar;
            // Operand lengths add up to a cap. VARCHAR(10) concatenated with VARCHAR(20) gives
            // VARCHAR(30), and the result never exceeds 32672.
            c.length = std::min<std::int64_t>(a.length + b.length, 32672);
            c.nullable = a.nullable || b.nullable;
            return c;
        }
        case expr::op::count_star:
            c.type = e.name == "COUNT_BIG" ? col_type::decimal : col_type::integer;
            c.length = c.type == col_type::decimal ? 31 : 0;
            c.nullable = false;
            return c;
        case expr::op::func: {
            // Every function has at least one argument by the time it gets here, because resolve
            // checked the arity.
            column_def a = describe(*e.args[0], t);
            a.identity = 0;
            a.has_default = false;
            if (e.name == "COUNT") { c.type = col_type::integer; c.nullable = false; return c; }
            if (e.name == "COUNT_BIG") { c.type = col_type::decimal; c.length = 31; c.nullable = false; return c; }
            // MIN and MAX are nullable even over a NOT NULL column, since a set may be empty.
            if (e.name == "MIN" || e.name == "MAX") { a.nullable = true; return a; }
            if (e.name == "SUM") {
                if (!is_numeric(a.type)) throw unknown_function(e.name);
                c.type = a.type == col_type::smallint ? col_type::integer : a.type == col_type::real ? col_type::dbl : a.type;
                if (c.type == col_type::decimal) { c.length = 31; c.scale = a.scale; }
                if (c.type == col_type::decfloat) c.length = 34;
                return c;
            }
            if (e.name == "LENGTH") { c.type = col_type::integer; c.nullable = a.nullable; return c; }
            const bool text = is_character(a.type) || a.type == col_type::graphic || a.type == col_type::vargraphic ||
                              a.type == col_type::dbclob || a.type == col_type::clob;
            if (e.name == "CHARACTER_LENGTH" || e.name == "CHAR_LENGTH" || e.name == "OCTET_LENGTH") {
                if (!text) throw unknown_function(e.name);
                c.type = col_type::integer;
                c.nullable = a.nullable;
                return c;
            }
            if (e.name == "UPPER" || e.name == "UCASE" || e.name == "LOWER" || e.name == "LCASE" || e.name == "TRIM" ||
                e.name == "LTRIM" || e.name == "RTRIM") {
                if (!text) throw unknown_function(e.name);
                return a;
            }
            if (e.name == "VARCHAR") {
                c.type = col_type::varchar;
                // A non-character argument of size 10 gives VARCHAR(40), while a character one
                // keeps 10. The length is at least 1 and at most 32672.
                c.length = std::min<std::int64_t>(std::max<std::int64_t>(column_size(a) * (is_character(a.type) ? 1 : 4), 1), 32672);
                c.nullable = a.nullable;
                return c;
            }
            if (e.name == "ABS") {
                if (!is_numeric(a.type)) throw unknown_function(e.name);
                return a;
            }
            if (e.name == "MOD") {
                column_def b = describe(*e.args[1], t);
                if (!is_exact_integer(a.type) || !is_exact_integer(b.type)) throw unknown_function(e.name);
                return numeric_result(a, b);
            }
            if (e.name == "COALESCE") {
                a.nullable = true;
                // COALESCE is nullable only when every argument is nullable, the first one
                // included.
                for (const auto& arg : e.args) a.nullable = a.nullable && describe(*arg, t).nullable;
                return a;
            }
            if (e.name == "HEX") {
                c.type = col_type::varchar;
                // Each byte becomes two hex digits, so a buffer length of 5 gives VARCHAR(10).
                c.length = std::min<std::int64_t>(std::max<std::int64_t>(buffer_length(a), 1) * 2, 32672);
                c.nullable = a.nullable;
                return c;
            }
            if (e.name == "XML2CLOB") {
                if (a.type != col_type::xml) throw unknown_function(e.name);
                c.type = col_type::clob;
                c.length = 2147483647;
                c.nullable = a.nullable;
                return c;
            }
            throw unknown_function(e.name);
        }
        case expr::op::current_date: c.type = col_type::date; c.nullable = false; return c;
        case expr::op::current_time: c.type = col_type::time; c.nullable = false; return c;
        case expr::op::current_timestamp: c.type = col_type::timestamp; c.scale = 6; c.nullable = false; return c;
        case expr::op::current_schema: case expr::op::user:
            c.type = col_type::varchar; c.length = 128; c.nullable = false; return c;
        default:
            throw syntax_error("=", "SELECT", ",");  // a predicate is not a select-list value
    }
}

value arithmetic(expr::op o, const value& a, const value& b) {
    value r;
    // A NULL on either side gives NULL, before any conversion can fail.
    if (a.is_null() || b.is_null()) return r;
    auto as_number = [](const value& v) {
        if (v.k == value::kind::text) {
            value n;
            if (!parse_number(v.text, n))
                throw sql_error(-420, "22018", "Invalid character found in a character string argument of the function \"DECFLOAT\".");
            return n;
        }
        if (v.k == value::kind::bytes) throw sql_error(-402, "42819", "The data type of an operand of an arithmetic function or operation is not numeric.");
        return v;
    };
    value x = as_number(a), y = as_number(b);
    // With two integers, overflow is caught by the compiler builtins. Division truncates toward
    // zero, so 7 / -2 gives -3.
    if (x.k == value::kind::integer && y.k == value::kind::integer) {
        std::int64_t out;
        bool overflow = false;
        switch (o) {
            case expr::op::add: overflow = __builtin_add_overflow(x.i, y.i, &out); break;
            case expr::op::sub: overflow = __builtin_sub_overflow(x.i, y.i, &out); break;
            case expr::op::mul: overflow = __builtin_mul_overflow(x.i, y.i, &out); break;
            default:
                if (y.i == 0) throw sql_error(-801, "22012", "Division by zero was attempted.");
                // INT64_MIN / -1 is the one quotient that does not fit 64 bits.
                if (x.i == INT64_MIN && y.i == -1) throw arithmetic_overflow();
                out = x.i / y.i;
        }
        if (overflow) throw arithmetic_overflow();
        r.set_int(out);
        return r;
    }
    // Addition, subtraction and multiplication stay exact when no operand is a double. Division
    // always takes the floating-point path below.
    if (x.k != value::kind::dbl && y.k != value::kind::dbl && o != expr::op::div) {
        auto to_dec = [](const value& v, __int128& u, int& s) {
            if (v.k == value::kind::integer) { u = v.i; s = 0; } else { u = v.dec; s = v.scale; }
        };
        __int128 u1, u2;
        int s1, s2;
        to_dec(x, u1, s1);
        to_dec(y, u2, s2);
        // Only a DECFLOAT holds a negative scale or more than DECIMAL's 31 digits; with such an
        // operand a result too long for 38 digits is rounded to DECFLOAT(34), as DB2 computes.
        constexpr __int128 decimal_limit = static_cast<__int128>(10'000'000'000'000'000) * 1'000'000'000'000'000;
        // decimal_limit is 10^16 times 10^15, that is 10^31.
        auto decfloat_like = [&](__int128 u, int s) { return s < 0 || u >= decimal_limit || u <= -decimal_limit; };
        auto too_long = [&]() {
            // An overflow between two plain decimals is an error. Only a DECFLOAT-like operand is
            // handed to decfloat_arithmetic.
            if (!decfloat_like(u1, s1) && !decfloat_like(u2, s2)) throw arithmetic_overflow();
            char op = o == expr::op::mul ? '*' : o == expr::op::add ? '+' : '-';
            if (!decfloat_arithmetic(op, x, y, r)) throw arithmetic_overflow();
            return r;
        };
        if (o == expr::op::mul) {
            __int128 out;
            if (__builtin_mul_overflow(u1, u2, &out)) return too_long();
            // The product's scale is the sum of both scales: 1.5 * 2 is 15 times 2 at scale 1,
            // which is 3.0.
            r.set_decimal(out, s1 + s2);
            return r;
        }
        // Both sides are raised to the larger scale before adding. For 1.5 + 0.25, 15 becomes 150
        // and the sum is 175 at scale 2, that is 1.75.
        int s = std::max(s1, s2);
        for (; s1 < s; ++s1) if (__builtin_mul_overflow(u1, static_cast<__int128>(10), &u1)) return too_long();
        for (; s2 < s; ++s2) if (__builtin_mul_overflow(u2, static_cast<__int128>(10), &u2)) return too_long();
        __int128 out;
        if (o == expr::op::add ? __builtin_add_overflow(u1, u2, &out) : __builtin_sub_overflow(u1, u2, &out))
            return too_long();
        r.set_decimal(out, s);
        return r;
    }
    auto d = [](const value& v) {
        if (v.k == value::kind::integer) return static_cast<double>(v.i);
        if (v.k == value::kind::dbl) return v.d;
        return decimal_to_double(v.dec, v.scale);
    };
    double out;
    switch (o) {
        case expr::op::add: out = d(x) + d(y); break;
        case expr::op::sub: out = d(x) - d(y); break;
        case expr::op::mul: out = d(x) * d(y); break;
        default:
            // A zero divisor is refused on the floating-point path too, rather than producing
            // infinity.
            if (d(y) == 0) throw sql_error(-801, "22012", "Division by zero was attempted.");
            out = d(x) / d(y);
    }
    r.set_double(out);
    return r;
}

namespace {

// Brings a character constant to the type of the date/time value it is compared with.
void align_for_compare(value& a, const column_def& ta, value& b, const column_def& tb) {
    // For a DATE column compared with '2020-01-01', the text is converted to the column's type. At
    // most one side is converted.
    if (is_datetime(ta.type) && b.k == value::kind::text && !is_datetime(tb.type)) {
        column_def target = ta;
        assign(b, target, false);
    } else if (is_datetime(tb.type) && a.k == value::kind::text && !is_datetime(ta.type)) {
        column_def target = tb;
        assign(a, target, false);
    }
}

// 1 when a compares as `>= 0` (or equal, with `equal`), 0 when not, 2 when either is NULL.
int compare_values(const expr& left, const expr& right, const eval_env& env, bool equal = false);

// The LIKE predicate: % any characters, _ one character, `escape` (empty: none) before either
// stands for itself.
bool sql_like(std::string_view text, std::string_view pattern, std::string_view escape) {
    // The length comes from the UTF-8 lead byte, so _ matches a whole character, not a single
    // byte.
    auto char_len = [](std::string_view s, std::size_t at) -> std::size_t {
        unsigned char c = static_cast<unsigned char>(s[at]);
        return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    };
    if (pattern.empty()) return text.empty();
    // After the escape, only %, _ or the escape itself may follow. With escape '\', the pattern
    // "\%a" matches exactly the text "%a".
    if (!escape.empty() && pattern.substr(0, escape.size()) == escape) {
        std::string_view rest = pattern.substr(escape.size());
        if (rest.empty() || (rest[0] != '%' && rest[0] != '_' && rest.substr(0, escape.size()) != escape))
            throw sql_error(-130, "22025", "The ESCAPE clause does not consist of a single character, or the pattern "
                                           "string contains an invalid occurrence of the escape character.");
        const std::size_t n = rest[0] == '%' || rest[0] == '_' ? 1 : escape.size();
        return text.substr(0, n) == rest.substr(0, n) && sql_like(text.substr(std::min(n, text.size())), rest.substr(n), escape) &&
               text.size() >= n;
    }
    if (pattern[0] == '%') {
        // % tries every character boundary, including the end of the text. For "%b" against "ab",
        // position 0 fails and position 1 matches.
        for (std::size_t at = 0;; at += char_len(text, at)) {
            if (sql_like(text.substr(at), pattern.substr(1), escape)) return true;
            if (at >= text.size()) return false;
        }
    }
    if (text.empty()) return false;
    const std::size_t n = char_len(text, 0);
    if (pattern[0] == '_') return sql_like(text.substr(n), pattern.substr(1), escape);
    const std::size_t m = char_len(pattern, 0);
    return text.substr(0, n) == pattern.substr(0, m) && sql_like(text.substr(n), pattern.substr(m), escape);
}

// Upper or lower case of UTF-8 text through the C.UTF-8 locale (ASCII alone when it is missing).
std::string change_case(const std::string& text, bool upper) {
    // The locale is built once. If C.UTF-8 is missing, the classic locale changes ASCII letters
    // only.
    static const std::locale unicode = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(unicode);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        // Take "é", bytes C3 A9. The lead gives 0xC3 & 0x1F = 3, and adding the next byte gives (3
        // << 6) | 0x29 = 0xE9.
        char32_t code = n == 1 ? lead : lead & (0xFF >> (n + 1));
        // A sequence cut short by the end of the text is decoded from the bytes that are there.
        for (std::size_t k = 1; k < n && at + k < text.size(); ++k) code = (code << 6) | (text[at + k] & 0x3F);
        const char32_t changed = static_cast<char32_t>(upper ? facet.toupper(static_cast<wchar_t>(code))
                                                             : facet.tolower(static_cast<wchar_t>(code)));
        // The changed character is encoded again and may take a different number of bytes than the
        // original.
        if (changed < 0x80) {
            out.push_back(static_cast<char>(changed));
        } else if (changed < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (changed >> 6)));
            out.push_back(static_cast<char>(0x80 | (changed & 0x3F)));
        } else if (changed < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (changed >> 12)));
            out.push_back(static_cast<char>(0x80 | ((changed >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (changed & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (changed >> 18)));
            out.push_back(static_cast<char>(0x80 | ((changed >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((changed >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (changed & 0x3F)));
        }
        at += n;
    }
    return out;
}

// The string functions of check conditions; false for any other function.
bool string_function(const expr& e, const value& a, const column_def& t, value& r) {
    const bool graphic = t.type == col_type::graphic || t.type == col_type::vargraphic || t.type == col_type::dbclob;
    if (e.name == "CHARACTER_LENGTH" || e.name == "CHAR_LENGTH") {
        const std::string& unit = e.literal.text;
        std::int64_t count = 0;
        // CODEUNITS32 counts bytes that are not continuation bytes. For "é" that gives 1,
        // CODEUNITS16 also gives 1, and any other unit gives 2 bytes.
        if (unit == "CODEUNITS32") {
            for (char c : a.text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        } else if (unit == "CODEUNITS16") {
            count = static_cast<std::int64_t>(utf16_length(a.text));
        } else {
            count = graphic ? 2 * static_cast<std::int64_t>(utf16_length(a.text)) : static_cast<std::int64_t>(a.text.size());
        }
        r.set_int(count);
        return true;
    }
    if (e.name == "OCTET_LENGTH") {
        r.set_int(graphic ? 2 * static_cast<std::int64_t>(utf16_length(a.text)) : static_cast<std::int64_t>(a.text.size()));
        return true;
    }
    if (e.name == "VARCHAR") {
        r.set_text(a.k == value::kind::text ? a.text : to_display(a, t.type));
        return true;
    }
    if (e.name == "UPPER" || e.name == "UCASE" || e.name == "LOWER" || e.name == "LCASE") {
        r.set_text(change_case(a.text, e.name == "UPPER" || e.name == "UCASE"));
        return true;
    }
    if (e.name == "TRIM" || e.name == "LTRIM" || e.name == "RTRIM") {
        // Only blanks are trimmed. "  ab " gives first 2, last 4, so "ab". An all-blank text ends
        // with last equal to first, which gives an empty result.
        std::size_t first = e.name == "RTRIM" ? 0 : a.text.find_first_not_of(' ');
        if (first == std::string::npos) first = a.text.size();
        std::size_t last = e.name == "LTRIM" ? a.text.size() : a.text.find_last_not_of(' ') + 1;
        if (last < first) last = first;
        r.set_text(a.text.substr(first, last - first));
        return true;
    }
    return false;
}

}  // namespace

// 0 false, 1 true, 2 unknown
int truth(const expr& e, const eval_env& env) {
    // The logic is three-valued. False decides AND and true decides OR, even when the other
    // operand is unknown.
    switch (e.o) {
        case expr::op::and_: {
            int a = truth(*e.args[0], env);
            if (a == 0) return 0;
            int b = truth(*e.args[1], env);
            if (b == 0) return 0;
            return a == 1 && b == 1 ? 1 : 2;
        }
        case expr::op::or_: {
            int a = truth(*e.args[0], env);
            if (a == 1) return 1;
            int b = truth(*e.args[1], env);
            if (b == 1) return 1;
            return a == 0 && b == 0 ? 0 : 2;
        }
        case expr::op::not_: {
            int a = truth(*e.args[0], env);
            return a == 2 ? 2 : 1 - a;
        }
        case expr::op::between: {
            // low tests value >= lower bound, and high tests upper bound >= value.
            const int low = compare_values(*e.args[0], *e.args[1], env), high = compare_values(*e.args[2], *e.args[0], env);
            if (low == 0 || high == 0) return 0;  // decided even when the other bound is unknown
            if (low == 2 || high == 2) return 2;
            return 1;
        }
        case expr::op::in_list: {
            bool unknown = false;
            for (std::size_t idx = 1; idx < e.args.size(); ++idx) {
                // An IN list is unknown only when no item matched and at least one comparison met
                // a NULL.
                const int equal = compare_values(*e.args[0], *e.args[idx], env, true);
                if (equal == 1) return 1;
                unknown = unknown || equal == 2;
            }
            return unknown ? 2 : 0;
        }
        case expr::op::like: {
            value text = eval(*e.args[0], env), pattern = eval(*e.args[1], env);
            value escape;
            if (e.args.size() > 2) {
                escape = eval(*e.args[2], env);
                // The escape must be exactly one UTF-16 code unit long.
                if (!escape.is_null() && utf16_length(escape.text) != 1)
                    throw sql_error(-130, "22019", "The ESCAPE clause does not consist of a single character, or the "
                                                   "pattern string contains an invalid occurrence of the escape character.");
            }
            if (text.is_null() || pattern.is_null() || (e.args.size() > 2 && escape.is_null())) return 2;
            if (text.k != value::kind::text || pattern.k != value::kind::text)
                throw sql_error(-414, "42824", "A LIKE predicate is invalid because the first operand is not a string "
                                               "expression or the second operand is not a string.");
            return sql_like(text.text, pattern.text, escape.text) ? 1 : 0;
        }
        case expr::op::is_null: return eval(*e.args[0], env).is_null() ? 1 : 0;
        case expr::op::is_not_null: return eval(*e.args[0], env).is_null() ? 0 : 1;
        case expr::op::eq: case expr::op::ne: case expr::op::lt: case expr::op::le: case expr::op::gt: case expr::op::ge: {
            value a = eval(*e.args[0], env), b = eval(*e.args[1], env);
            if (a.is_null() || b.is_null()) return 2;
            // The static types of both operands decide whether a text operand is converted to a
            // date or time.
            align_for_compare(a, describe(*e.args[0], *env.table), b, describe(*e.args[1], *env.table));
            int c = compare(a, b);
            switch (e.o) {
                // Each comparison's bool converts to 1 or 0, which are the true and false results.
                case expr::op::eq: return c == 0;
                case expr::op::ne: return c != 0;
                case expr::op::lt: return c < 0;
                case expr::op::le: return c <= 0;
                case expr::op::gt: return c > 0;
                default: return c >= 0;
            }
        }
        default:
            throw syntax_error("WHERE", "WHERE", "<predicate>");
    }
}

namespace {

int compare_values(const expr& left, const expr& right, const eval_env& env, bool equal) {
    value a = eval(left, env), b = eval(right, env);
    if (a.is_null() || b.is_null()) return 2;
    align_for_compare(a, describe(left, *env.table), b, describe(right, *env.table));
    const int c = compare(a, b);
    // In equal mode the result is 1 for equal and 0 otherwise; without it, 1 means a >= b.
    return equal ? c == 0 : c >= 0 ? 1 : 0;
}

}  // namespace

value eval(const expr& e, const eval_env& env) {
    value r;
    // Values already computed for an expression node, looked up by its address, are returned
    // before any evaluation.
    if (env.aggregates != nullptr) {
        auto found = env.aggregates->find(&e);
        if (found != env.aggregates->end()) return found->second;
    }
    switch (e.o) {
        // The column index was set by resolve, and the row must hold that position.
        case expr::op::column: return (*env.row)[static_cast<std::size_t>(e.column_index)];
        case expr::op::literal: return e.literal;
        case expr::op::param:
            if (env.params == nullptr || static_cast<std::size_t>(e.param_index) >= env.params->size())
                throw sql_error(-313, "07004", "The number of variables in the EXECUTE statement, the number of variables in "
                                               "the OPEN statement, or the number of arguments in an OPEN statement for a "
                                               "parameterized cursor is not equal to the number of values required.");
            return (*env.params)[static_cast<std::size_t>(e.param_index)];
        case expr::op::neg: {
            value zero;
            zero.set_int(0);
            // Negation is computed as 0 - x, so negating INT64_MIN overflows as subtraction would.
            return arithmetic(expr::op::sub, zero, eval(*e.args[0], env));
        }
        case expr::op::add: case expr::op::sub: case expr::op::mul: case expr::op::div:
            return arithmetic(e.o, eval(*e.args[0], env), eval(*e.args[1], env));
        case expr::op::concat: {
            value a = eval(*e.args[0], env), b = eval(*e.args[1], env);
            if (a.is_null() || b.is_null()) return r;
            r.set_text(to_display(a, col_type::varchar) + to_display(b, col_type::varchar));
            return r;
        }
        case expr::op::func: {
            if (e.name == "COALESCE") {
                // COALESCE returns the first non-NULL argument, or NULL when all of them are NULL.
                for (const auto& arg : e.args) {
                    r = eval(*arg, env);
                    if (!r.is_null()) return r;
                }
                return r;
            }
            value a = eval(*e.args[0], env);
            if (a.is_null()) return r;
            // The static type of the argument decides graphic counting, the LENGTH results and HEX
            // encoding.
            column_def t = describe(*e.args[0], *env.table);
            if (string_function(e, a, t, r)) return r;
            if (e.name == "ABS") {
                if (a.k == value::kind::integer) {
                    if (a.i == INT64_MIN) throw arithmetic_overflow();
                    r.set_int(a.i < 0 ? -a.i : a.i);
                } else if (a.k == value::kind::decimal) {
                    r = a;
                    if (r.dec < 0) r.dec = -r.dec;
                } else {
                    r.set_double(a.d < 0 ? -a.d : a.d);
                }
                return r;
            }
            if (e.name == "MOD") {
                value b = eval(*e.args[1], env);
                if (b.is_null()) return r;
                if (b.i == 0) throw sql_error(-801, "22012", "Division by zero was attempted.");
                // A divisor of -1 gives 0 directly. Otherwise the sign follows the dividend, so
                // MOD(-7, 3) is -1.
                r.set_int(b.i == -1 ? 0 : a.i % b.i);
                return r;
            }
            if (e.name == "LENGTH") {
                switch (t.type) {
                    case col_type::graphic: case col_type::vargraphic: case col_type::dbclob:
                        r.set_int(static_cast<std::int64_t>(utf16_length(a.text))); break;
                    case col_type::date: r.set_int(4); break;
                    case col_type::time: r.set_int(3); break;
                    // A timestamp with scale 6 gives 7 + 3 = 10.
                    case col_type::timestamp: r.set_int(7 + (t.scale + 1) / 2); break;
                    case col_type::smallint: r.set_int(2); break;
                    case col_type::integer: case col_type::real: r.set_int(4); break;
                    case col_type::bigint: case col_type::dbl: r.set_int(8); break;
                    // A decimal of length 5 gives 5 / 2 + 1 = 3.
                    case col_type::decimal: r.set_int(t.length / 2 + 1); break;
                    default: r.set_int(static_cast<std::int64_t>(a.text.size()));
                }
                return r;
            }
            if (e.name == "HEX") {
                if (t.type == col_type::graphic || t.type == col_type::vargraphic || t.type == col_type::dbclob) {
                    std::u16string wide;
                    utf8_to_utf16(a.text, wide);
                    std::string be;
                    // Each UTF-16 unit is written high byte first. "é" (0x00E9) becomes bytes 00
                    // E9, giving the hex string "00E9".
                    for (char16_t u : wide) {
                        be.push_back(static_cast<char>(u >> 8));
                        be.push_back(static_cast<char>(u & 0xFF));
                    }
                    r.set_text(hex_upper(be));
                } else if (a.k == value::kind::text || a.k == value::kind::bytes) {
                    r.set_text(hex_upper(a.text));
                } else {
                    throw unknown_function(e.name);
                }
                return r;
            }
            if (e.name == "XML2CLOB") return a;
            throw unknown_function(e.name);
        }
        case expr::op::current_date: case expr::op::current_time: case expr::op::current_timestamp: {
            column_def c;
            // The special registers are computed through default_value, using the text a column
            // default would hold.
            c.default_text = e.o == expr::op::current_date ? "CURRENT DATE" : e.o == expr::op::current_time ? "CURRENT TIME" : "CURRENT TIMESTAMP";
            return default_value(c, *env.user);
        }
        case expr::op::current_schema: r.set_text(*env.schema); return r;
        case expr::op::user: r.set_text(*env.user); return r;
        case expr::op::default_value:
            throw syntax_error("DEFAULT", "(", "<expression>");
        default: {
            throw syntax_error("=", "SELECT", "<expression>");
        }
    }
}

}  // namespace db2sim
