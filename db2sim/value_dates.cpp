// Dates and times: checking the text forms of DATE, TIME and TIMESTAMP values as assignment
// takes them, and building and splitting those forms.
#include <unicode/uchar.h>
#include <unicode/ustring.h>

#include <algorithm>
#include <charconv>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "common_types.h"
#include "value_internal.h"

namespace db2sim {

// ---------------------------------------------------------------------------------------------
// Dates and times

namespace {

// Gregorian rule: years divisible by 100 are leap only when divisible by 400, so 2000 is and 1900
// is not.
bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
int days_in_month(int y, int m) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // m must already be 1 to 12; make_date and make_timestamp check the month before calling.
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
    // Stops at the first non-digit or at the limit; with count 0, 123 reads only 12 and leaves idx
    // on the 3, so the caller's separator check then fails.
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
    // ISO is tried first, four digits then a dash; otherwise the position rewinds and a one- or
    // two-digit part, a slash or dot, a second part, the same separator and a four-digit year are
    // read. No range check happens here.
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
    // The separator picks the order: slash means month first (USA), dot means day first (EUR).
    if (sep == '/') { m = a; d = b; } else { d = a; m = b; }
    return true;
}

bool read_time(std::string_view s, std::size_t& idx, char sep, int& h, int& mi, int& se) {
    // Hours take one or two digits, minutes exactly two, seconds are optional and exactly two, so
    // 9:30 gives hour 9, minute 30, second 0.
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

}  // namespace

void parse_date_text(std::string_view text, std::string& out) {
    std::string_view s = trim_blanks(text);
    std::size_t idx = 0;
    int y, m, d;
    // Text left after the date is a syntax error (SQL0180N); a well-formed but impossible date
    // such as month 13 is a range error (SQL0181N).
    if (!read_date(s, idx, y, m, d) || idx != s.size()) throw datetime_syntax();
    if (!make_date(y, m, d, out)) throw datetime_range();
}

void parse_time_text(std::string_view text, std::string& out) {
    std::string_view s = trim_blanks(text);
    std::size_t idx = 0;
    int h, mi, se;
    // Any colon makes colon the separator, otherwise a dot, so 10.15.00 and 10:15:00 both read but
    // mixed separators fail.
    char sep = s.find(':') != std::string_view::npos ? ':' : '.';
    if (!read_time(s, idx, sep, h, mi, se) || idx != s.size()) throw datetime_syntax();
    if (!make_time(h, mi, se, out)) throw datetime_range();
}

void parse_timestamp_text(std::string_view text, int precision, std::string& out) {
    std::string_view s = trim_blanks(text);
    std::size_t idx = 0;
    int y, m, d, h = 0, mi = 0, se = 0;
    std::uint32_t nanos = 0;
    // Only the ISO date form is taken; a bare date leaves the time at zero.
    if (!digits(s, idx, 4, y) || idx >= s.size() || s[idx] != '-') throw datetime_syntax();
    ++idx;
    if (!digits(s, idx, 0, m) || idx >= s.size() || s[idx] != '-') throw datetime_syntax();
    ++idx;
    if (!digits(s, idx, 0, d)) throw datetime_syntax();
    if (idx < s.size()) {
        // A dash after the day introduces a dotted time, a blank or T a colon time; any other
        // character is a syntax error.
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
                // Up to nine fraction digits become nanoseconds; digits ten to twelve are read but
                // dropped, and more than twelve are refused.
                if (count < 9) nanos = nanos * 10 + static_cast<std::uint32_t>(s[idx] - '0');
                ++count;
                ++idx;
            }
            if (count == 0 || count > 12 || idx != s.size()) throw datetime_syntax();
            // Scales a short fraction up: .5 reads as 5, then eight multiplications by 10 give
            // 500000000.
            for (int n = count; n < 9; ++n) nanos *= 10;
        }
    }
    if (!make_timestamp(y, m, d, h, mi, se, nanos, precision, out)) throw datetime_range();
}

namespace {
// Writes `width` decimal digits of v (snprintf is the hot spot of a timestamp-heavy insert).
char* put_digits(char* at, unsigned v, int width) {
    // Fills right to left with leading zeros; digits beyond width are lost, so every caller
    // range-checks first, for example year at most 9999.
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
    // Hour 24 is accepted only as 24:00:00.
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
    // Writes yyyy-mm-dd-hh.mm.ss in 19 characters; with a point and up to 12 fraction digits that
    // stays within 32 of the 40 bytes.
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
        // The first precision digits of the nine nanosecond digits and three zeros are kept: 6
        // gives microseconds, 9 nanoseconds, and 0 leaves no point at all.
        std::memcpy(p, frac, static_cast<std::size_t>(precision));
        p += precision;
    }
    out.assign(buffer, static_cast<std::size_t>(p - buffer));
    return true;
}

void split_timestamp(std::string_view text, int& year, int& month, int& day, int& hour, int& minute, int& second,
                     std::uint32_t& nanoseconds) {
    // Fields not present in the text stay zero, so a date alone yields midnight.
    year = month = day = hour = minute = second = 0;
    nanoseconds = 0;
    auto num = [&](std::size_t at, std::size_t len) {
        int v = 0;
        // Stops at the end of text, so a shorter text yields fewer digits instead of reading past
        // it.
        for (std::size_t i = at; i < at + len && i < text.size(); ++i) v = v * 10 + (text[i] - '0');
        return v;
    };
    // Reads fixed positions of the forms the make functions write and checks nothing; an
    // 8-character text with a colon at index 2 is a time, anything else a date or timestamp.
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
            // The fraction starts at index 20, after the point; at most nine digits are read and
            // then padded, so .123456 gives 123456000.
            for (std::size_t i = 20; i < text.size() && count < 9; ++i, ++count) n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
            for (; count < 9; ++count) n *= 10;
            nanoseconds = n;
        }
    }
}

}  // namespace db2sim
