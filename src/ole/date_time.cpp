/*
 * Converts between calendar fields, OLE Automation serial days and text for ole_date. The text
 * constructors try import_canonical first and fall back on import_text, which trims, strips an
 * AM/PM marker, runs import_from_string's sequence of sscanf and hand-written parsers, then swaps
 * a day-first date and records whether the year was written in full. The serial conversions rest
 * on civil-day helpers counted from 1970-01-01 and shifted by the day number of 1899-12-30. Every
 * parse path shares refine_type and is_valid, and print renders the fields according to kind.
 */
#include "ole/date_time.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Days from 1970-01-01 to a proleptic Gregorian date (H. Hinnant's civil-days algorithm).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
    // Starts the year in March so the leap day falls last: January and February count as months 11
    // and 12 of the previous year. Example 2000-03-01: y stays 2000, era 5, yoe 0, doy 0, doe 0,
    // result 5*146097-719468 = 11017.
    y -= m <= 2;
    // Floors the division for negative years so each 400-year era starts on a multiple of 400.
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Day of the year counted from March 1: (153*mp+2)/5 sums the 31/30 pattern of the months
    // before, e.g. June (mp 3) gives 92.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    // 365 days a year plus one leap day every fourth year, less one per century; the 400-year leap
    // day is carried by the era term.
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // Traced for 1970-01-01: era 4, yoe 369, doy 306, doe 135080, and 4*146097+135080 = 719468, so
    // the result is 0 there.
    return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

// Inverse of days_from_civil: shifts to a day count from 0000-03-01, splits it into eras of 146097
// days and finds year, month and day within the era.
void civil_from_days(int64_t z, int64_t& y, unsigned& m, unsigned& d) {
    z += 719468;
    const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Removes the leap days before dividing by 365: one less per four years, one more per century,
    // one less for the era's last day, so yoe stays 0..399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    // Months counted from March map back: mp 0..9 are March..December, 10 and 11 are January and
    // February.
    m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the following civil year, hence the added 1.
    y = static_cast<int64_t>(yoe) + era * 400 + (m <= 2);
}

bool is_leap(unsigned y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

unsigned days_in_month(unsigned y, unsigned m) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Expects m in 1..12; both callers check the month before asking.
    return m == 2 && is_leap(y) ? 29 : days[m - 1];
}

// Day number of the OLE epoch relative to 1970-01-01; subtracting it turns civil days into serial
// days.
const int64_t ole_epoch_days = days_from_civil(1899, 12, 30);
constexpr double ms_per_day = 86400000.0;

int year_for_print(int year) {
    // Example: 49 prints as 2049 and 50 as 1950; years from 100 on are returned unchanged.
    if (year < 50) return year + 2000;
    if (year < 100) return year + 1900;
    return year;
}

// Reads 1..max_digits decimal digits at `pos`; false when there are none.
bool read_number(const std::string& text, size_t& pos, size_t max_digits, int& value) {
    size_t start = pos;
    value = 0;
    // Stops after max_digits even when more digits follow, leaving pos on the next digit, which
    // the callers then see as a wrong separator: "20051-1-1" reads 2005 and fails on '1'.
    while (pos < text.size() && pos - start < max_digits && text[pos] >= '0' && text[pos] <= '9')
        value = value * 10 + (text[pos++] - '0');
    return pos > start;
}

// The `count` characters at `pos` as a decimal number; false when one of them is not a digit.
bool read_fixed(std::string_view text, size_t pos, size_t count, unsigned& value) {
    value = 0;
    // Reads without checking the size: callers must make sure pos+count lies inside the text.
    for (const size_t end = pos + count; pos < end; ++pos) {
        // Characters below '0' wrap to large unsigned values, so the single comparison with 9
        // rejects every non-digit.
        const unsigned digit = static_cast<unsigned>(static_cast<unsigned char>(text[pos])) - '0';
        if (digit > 9) return false;
        value = value * 10 + digit;
    }
    return true;
}

// Digits of the number at `field_idx` (0-based) among the runs of digits of the text.
size_t digits_of_number(const std::string& text, size_t field_idx) {
    // Skips to each run of digits and measures it: in "2005-12-31" field 0 has 4 digits and field
    // 2 has 2. Returns 0 when the text has fewer runs than field_idx+1.
    size_t pos = 0;
    for (size_t field = 0;; ++field) {
        while (pos < text.size() && (text[pos] < '0' || text[pos] > '9')) ++pos;
        const size_t start = pos;
        while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') ++pos;
        if (pos == start) return 0;
        if (field == field_idx) return pos - start;
    }
}

}  // namespace

bool operator==(const SYSTEMTIME& a, const SYSTEMTIME& b) noexcept {
    // Every field counts, the day of the week included, so the same date with and without its
    // weekday compares unequal.
    return a.wYear == b.wYear && a.wMonth == b.wMonth && a.wDayOfWeek == b.wDayOfWeek &&
           a.wDay == b.wDay && a.wHour == b.wHour && a.wMinute == b.wMinute &&
           a.wSecond == b.wSecond && a.wMilliseconds == b.wMilliseconds;
}

bool SystemTimeToVariantTime(const SYSTEMTIME& st, double* serial) {
    if (serial == nullptr) return false;
    if (st.wYear < 100 || st.wYear > 9999 || st.wMonth < 1 || st.wMonth > 12 || st.wDay < 1 ||
        st.wDay > days_in_month(st.wYear, st.wMonth) || st.wHour > 23 || st.wMinute > 59 ||
        st.wSecond > 59 || st.wMilliseconds > 999)
        return false;
    // Whole days relative to 1899-12-30: 1900-01-01 gives 2, 1899-12-29 gives -1.
    const int64_t days = days_from_civil(st.wYear, st.wMonth, st.wDay) - ole_epoch_days;
    // Milliseconds since midnight: 06:00 is 21600000, a fraction of 0.25 of a day.
    const double time_ms =
        ((st.wHour * 60.0 + st.wMinute) * 60.0 + st.wSecond) * 1000.0 + st.wMilliseconds;
    const double fraction = time_ms / ms_per_day;
    // Before the epoch the whole days count down while the time of day still counts up:
    // -1.25 is 1899-12-29 06:00.
    *serial = days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
    return true;
}

bool VariantTimeToSystemTime(double serial, SYSTEMTIME* st) {
    // NaN and infinities are refused before the casts below, which are undefined for them.
    if (st == nullptr || !std::isfinite(serial)) return false;
    // Truncation toward zero keeps the sign in the days and leaves the time of day as the absolute
    // fraction, matching the encoding: -1.25 gives days -1 and 21600000 ms.
    double whole = std::trunc(serial);
    int64_t days = static_cast<int64_t>(whole);
    int64_t time_ms = std::llround(std::fabs(serial - whole) * ms_per_day);
    // Rounding can reach a full day: 0.9999999999 gives 86400000 ms, which moves one day away from
    // zero and restarts the time at 00:00.
    if (time_ms >= 86400000) {
        time_ms -= 86400000;
        days += serial < 0 ? -1 : 1;
    }
    int64_t year;
    unsigned month, day;
    civil_from_days(days + ole_epoch_days, year, month, day);
    if (year < 100 || year > 9999) return false;
    st->wYear = static_cast<uint16_t>(year);
    st->wMonth = static_cast<uint16_t>(month);
    st->wDay = static_cast<uint16_t>(day);
    // 1899-12-30 was a Saturday (6).
    st->wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 6) % 7);
    // time_ms is below 86400000 here, so the hour is 0..23.
    st->wHour = static_cast<uint16_t>(time_ms / 3600000);
    st->wMinute = static_cast<uint16_t>(time_ms / 60000 % 60);
    st->wSecond = static_cast<uint16_t>(time_ms / 1000 % 60);
    st->wMilliseconds = static_cast<uint16_t>(time_ms % 1000);
    return true;
}

ole_date::ole_date(const SYSTEMTIME& fields, uint16_t micro) : kind(kind_datetime), st(fields), microseconds(micro) {
    TK_TRACE(1, "ole_date::ole_date(SYSTEMTIME)");
    // year_as_written keeps its default false, so a year below 100 given in the fields prints with
    // a century added.
    refine_type();
}

ole_date::ole_date(std::string_view text) {
    TK_TRACE(1, "ole_date::ole_date('%.*s')", static_cast<int>(text.size()), text.data());
    // import_canonical leaves the object untouched when it fails and import_text sets every field
    // anew; the copy gives the sscanf paths a null-terminated text.
    if (!import_canonical(text)) import_text(std::string(text));
}

ole_date::ole_date(std::u16string_view text) {
    TK_TRACE(1, "ole_date::ole_date('%s')", TK_W(text));
    const std::string narrow = tk_to_ansi(text);
    if (!import_canonical(narrow)) import_text(narrow);
}

void ole_date::reset_fields() {
    // Clears only the calendar fields and microseconds; kind, year_as_written and
    // date_only_at_midnight keep their values.
    st = SYSTEMTIME{};
    microseconds = 0;
}

// The general reading takes these texts in two ways, and the result shows which: a date and time
// in whole seconds from year 100 on is checked against the calendar and comes back with its day
// of the week; with a fraction of a second, or before year 100, it is read field by field and the
// day of the week stays 0. Both end with the same refinement of the kind, and a year of four
// digits is always the year as written.
bool ole_date::import_canonical(std::string_view text) {
    // Date fields stay 0 for a pure time, which is how is_valid and refine_type recognise one.
    unsigned year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    size_t time_at = 0;
    // has_time starts true: a text without the date prefix is tried as a pure time at offset 0.
    bool has_date = false, has_time = true;
    // Only a '-' at index 4 selects the date form; any other text must start with hh:mm:ss.
    if (text.size() >= 10 && text[4] == '-') {
        if (text[7] != '-' || !read_fixed(text, 0, 4, year) || !read_fixed(text, 5, 2, month) ||
            !read_fixed(text, 8, 2, day))
            return false;
        // Any nonzero year passes here, 0001..0099 included, unlike SystemTimeToVariantTime.
        if (year == 0 || month < 1 || month > 12 || day < 1 || day > days_in_month(year, month))
            return false;
        has_date = true;
        if (text.size() == 10) {
            has_time = false;
        } else {
            // Exactly one space separates date and time; a 'T' or several blanks send the text on
            // to import_text.
            if (text[10] != ' ') return false;
            time_at = 11;
        }
    }
    unsigned fraction_us = 0;
    bool has_fraction = false;
    if (has_time) {
        // Fixed offsets: "hh:mm:ss" occupies time_at..time_at+7 with the colons at +2 and +5.
        if (text.size() < time_at + 8 || text[time_at + 2] != ':' || text[time_at + 5] != ':' ||
            !read_fixed(text, time_at, 2, hour) || !read_fixed(text, time_at + 3, 2, minute) ||
            !read_fixed(text, time_at + 6, 2, second))
            return false;
        const size_t fraction_at = time_at + 8;
        if (text.size() > fraction_at) {
            // Every character after the '.' counts as a fraction digit, and read_fixed refuses the
            // text if any of them is not a digit.
            const size_t fraction_digits = text.size() - fraction_at - 1;
            unsigned fraction = 0;
            if (text[fraction_at] != '.' || fraction_digits < 1 || fraction_digits > 6 ||
                !read_fixed(text, fraction_at + 1, fraction_digits, fraction))
                return false;
            // Scales the fraction to six digits: ".5" becomes 500000 µs, ".123" becomes 123000.
            for (size_t digit_idx = fraction_digits; digit_idx < 6; ++digit_idx) fraction *= 10;
            fraction_us = fraction;
            has_fraction = true;
        }
        // A pure time allows each field up to 60, as is_valid does; with a date the time must be a
        // real time of day.
        const unsigned limit_hour = has_date ? 23 : 60, limit_minute = has_date ? 59 : 60;
        if (hour > limit_hour || minute > limit_minute || second > limit_minute) return false;
    }

    st = SYSTEMTIME{};
    st.wYear = static_cast<uint16_t>(year);
    st.wMonth = static_cast<uint16_t>(month);
    st.wDay = static_cast<uint16_t>(day);
    st.wHour = static_cast<uint16_t>(hour);
    st.wMinute = static_cast<uint16_t>(minute);
    st.wSecond = static_cast<uint16_t>(second);
    // Example ".123456": fraction_us 123456 splits into 123 ms and 456 µs.
    st.wMilliseconds = static_cast<uint16_t>(fraction_us / 1000);
    microseconds = static_cast<uint16_t>(fraction_us % 1000);
    // Every date here has four year digits, so its year is printed as written; a pure time has no
    // year.
    year_as_written = has_date;
    if (!has_date) {
        kind = kind_time;
        return true;
    }
    if (!has_fraction && year >= 100) {
        // 1899-12-30 was a Saturday (6).
        const int64_t days = days_from_civil(year, month, day) - ole_epoch_days;
        st.wDayOfWeek = static_cast<uint16_t>(((days % 7) + 7 + 6) % 7);
    }
    // refine_type then makes a datetime at exactly 00:00:00 a date, so "2005-12-31 00:00:00" ends
    // as kind 2.
    kind = has_time ? kind_datetime : kind_date;
    refine_type();
    return true;
}

void ole_date::import_text(const std::string& original) {
    reset_fields();
    // Cleared here as well, since reset_fields leaves it.
    year_as_written = false;
    std::string text = tk_trim(original);
    TK_TRACE(1, "After tk_trim: %s", text.c_str());
    // Only the first marker found, in this order, is used, and the text is cut there, so whatever
    // follows the marker is dropped too: "10:30 PM" becomes "10:30".
    for (const char* marker : {"AM", "PM", "am", "pm"}) {
        size_t pos = text.find(marker);
        if (pos != std::string::npos) {
            text = tk_trim(text.substr(0, pos));
            break;
        }
    }
    TK_TRACE(1, "Again buf1=%s", text.c_str());
    // Four characters or fewer are refused before any form is tried, so "1:30" gives kind 0.
    if (text.size() <= 4) {
        TK_TRACE(2, "Invalid date/time format: '%s'", text.c_str());
        kind = kind_none;
        return;
    }
    import_from_string(text);
    // A day-first text (31.12.2005) is read as year 31, day 2005.
    size_t year_field = 0;
    // "31.12.2005" comes back as year 31, month 12, day 2005 and is exchanged to 2005-12-31;
    // year_field 2 then points digits_of_number at "2005".
    if ((kind == kind_datetime || kind == kind_date) && st.wDay > 31 && st.wYear < 32) {
        uint16_t year = st.wYear;
        st.wYear = st.wDay;
        st.wDay = year;
        year_field = 2;
    }
    // "05-12-31" has a two-digit year, so it prints as 2005-12-31; "0005-12-31" would print year 5
    // as written.
    year_as_written = (kind == kind_datetime || kind == kind_date) && digits_of_number(text, year_field) > 2;
    // 12 PM stays 12; AM changes nothing, so 12 AM stays 12 as well.
    if ((original.find("PM") != std::string::npos || original.find("pm") != std::string::npos) &&
        st.wHour <= 11)
        st.wHour += 12;
}

bool ole_date::is_valid() const {
    TK_TRACE(1, "ole_date::is_valid");
    if (kind == kind_none) return false;
    // An all-zero date skips the date checks, so a pure time passes with only its time limits.
    if (st.wYear == 0 && st.wMonth == 0 && st.wDay == 0) {
        TK_TRACE(1, "DATETIME is a pute time");
    } else {
        // Neither the month's length nor a time of day below 24:00 is checked here;
        // import_canonical and SystemTimeToVariantTime apply those limits.
        if (st.wMonth == 0 || st.wMonth > 12) {
            TK_TRACE(1, "Invalid month");
            return false;
        }
        if (st.wDay == 0 || st.wYear == 0 || (st.wYear > 31 && st.wDay > 31)) {
            TK_TRACE(1, "Invalid day and/or year");
            return false;
        }
    }
    if (st.wHour > 60 || st.wMinute > 60 || st.wSecond > 60) {
        TK_TRACE(1, "Invalid time");
        return false;
    }
    return true;
}

void ole_date::refine_type() {
    TK_TRACE(1, "ole_date::refine_type(%d,%d,%d,%d,%d,%d)", st.wYear, st.wMonth, st.wDay, st.wHour,
             st.wMinute, st.wSecond);
    // The kind changes only in these two cases; a date with a nonzero time keeps kind 1, and the
    // current kind is not consulted.
    if (st.wYear == 0 && st.wMonth == 0 && st.wDay == 0)
        kind = kind_time;
    else if (st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0 && st.wYear != 0 &&
             st.wMonth != 0 && st.wDay != 0)
        kind = kind_date;
}

// The forms taken where a platform would ask its locale's date parser (English, United States),
// each as the whole text:
//   yyyy-m-d, yyyy/m/d          (four-digit year)
//   m/d/yy, m/d/yyyy            (two-digit years: 00..29 are 2000..2029, 30..99 are 1930..1999)
// optionally followed by blanks and a time h:mm or h:mm:ss (whole seconds, 24-hour clock; the
// AM/PM marker is removed by the constructor before this point). The date must exist in the
// calendar, years 100..9999, hours 0..23, minutes and seconds 0..59. A fraction of a second,
// dots as separators or a day-first text are refused here and left to the formats that follow.
bool ole_date::parse_platform_form(const std::string& text) {
    size_t pos = 0;
    int first, second, third;
    size_t first_start = pos;
    // Up to four digits so that both "yyyy" and "m" fit; the length read decides the order of the
    // fields below.
    if (!read_number(text, pos, 4, first)) return false;
    size_t first_len = pos - first_start;
    if (pos >= text.size() || (text[pos] != '-' && text[pos] != '/')) return false;
    const char separator = text[pos++];
    if (!read_number(text, pos, 2, second)) return false;
    if (pos >= text.size() || text[pos] != separator) return false;
    ++pos;
    size_t third_start = pos;
    if (!read_number(text, pos, 4, third)) return false;
    size_t third_len = pos - third_start;

    int year, month, day;
    // Four digits first means year, month, day with either separator, the day limited to two
    // digits.
    if (first_len == 4) {
        year = first, month = second, day = third;
        if (third_len > 2) return false;
    } else if (separator == '/' && first_len <= 2 && (third_len == 2 || third_len == 4)) {
        month = first, day = second, year = third;
        if (third_len == 2) year += year < 30 ? 2000 : 1900;
    } else {
        return false;
    }

    int hour = 0, minute = 0, sec = 0;
    if (pos < text.size()) {
        size_t blanks = pos;
        while (pos < text.size() && text[pos] == ' ') ++pos;
        // At least one blank must separate date and time.
        if (pos == blanks) return false;
        if (!read_number(text, pos, 2, hour)) return false;
        if (pos >= text.size() || text[pos] != ':') return false;
        ++pos;
        size_t minute_start = pos;
        // Minutes and seconds need exactly two digits, the hour one or two: "9:05" passes, "9:5"
        // does not.
        if (!read_number(text, pos, 2, minute) || pos - minute_start != 2) return false;
        if (pos < text.size() && text[pos] == ':') {
            ++pos;
            size_t sec_start = pos;
            if (!read_number(text, pos, 2, sec) || pos - sec_start != 2) return false;
        }
        if (pos != text.size()) return false;
    }

    // The default member initialisers leave milliseconds and weekday 0.
    SYSTEMTIME candidate;
    candidate.wYear = static_cast<uint16_t>(year);
    candidate.wMonth = static_cast<uint16_t>(month);
    candidate.wDay = static_cast<uint16_t>(day);
    candidate.wHour = static_cast<uint16_t>(hour);
    candidate.wMinute = static_cast<uint16_t>(minute);
    candidate.wSecond = static_cast<uint16_t>(sec);
    double serial;
    // The round trip through a serial checks the calendar, the year range and the time limits and
    // fills the weekday; st is written only when both steps succeed.
    if (!SystemTimeToVariantTime(candidate, &serial)) return false;
    return VariantTimeToSystemTime(serial, &st);
}

bool ole_date::import_from_string(const std::string& text) {
    TK_TRACE(1, "ole_date::import_from_string");
    const char* c_text = text.c_str();
    // "%s" never writes more than the text holds.
    std::vector<char> seconds(text.size() + 1, '\0');

    // 14 characters are first tried as yyyymmddhhmmss, the sscanf widths cutting the fields:
    // "20051231235959" gives 2005-12-31 23:59:59.
    if (text.size() == 14) {
        TK_TRACE(1, "Trying timestamp format (1)...");
        int y, mo, d, h, mi, s;
        if (std::sscanf(c_text, "%4d%02d%02d%02d%02d%02d", &y, &mo, &d, &h, &mi, &s) == 6) {
            st.wYear = static_cast<uint16_t>(y);
            st.wMonth = static_cast<uint16_t>(mo);
            st.wDay = static_cast<uint16_t>(d);
            st.wHour = static_cast<uint16_t>(h);
            st.wMinute = static_cast<uint16_t>(mi);
            st.wSecond = static_cast<uint16_t>(s);
            kind = kind_datetime;
            if (is_valid()) return true;
        }
        // Clears what the failed attempt stored before the next form is tried; each form sets kind
        // again on success.
        reset_fields();
    } else if (text.size() == 8) {
        TK_TRACE(1, "Trying timestamp format (2)...");
        int y, mo, d;
        if (std::sscanf(c_text, "%4d%02d%02d", &y, &mo, &d) == 3) {
            st.wYear = static_cast<uint16_t>(y);
            st.wMonth = static_cast<uint16_t>(mo);
            st.wDay = static_cast<uint16_t>(d);
            kind = kind_date;
            if (is_valid()) return true;
        }
        reset_fields();
    }

    TK_TRACE(1, "Trying pure time format...");
    short hour = 0, minute = 0;
    // "h:m:" followed by a seconds word: "10:30:15.25" gives 10:30 and the word "15.25". Without a
    // third field, as in "10:30", sscanf returns 2 and this form does not apply.
    if (std::sscanf(c_text, "%hd:%hd:%s", &hour, &minute, seconds.data()) == 3) {
        st.wHour = static_cast<uint16_t>(hour);
        st.wMinute = static_cast<uint16_t>(minute);
        kind = kind_time;
        if (is_valid()) {
            // Sets wSecond, wMilliseconds and microseconds from the seconds word.
            process_milliseconds(seconds.data());
            // The seconds are known only now: hold them to the same limit as hours and minutes.
            if (st.wSecond <= 60) return true;
            TK_TRACE(1, "Invalid time");
        }
    }

    // Whatever the pure-time attempt stored is cleared before the platform forms.
    reset_fields();
    // On success st already holds calendar-checked fields and their weekday; refine_type makes a
    // midnight date kind 2.
    if (parse_platform_form(text)) {
        TK_TRACE(1, "Got datetime using Microsoft API");
        kind = kind_datetime;
        refine_type();
        return true;
    }

    // Each format gives 3 items for a date alone or 6 with "h:m" and a seconds word; 4 or 5 items
    // count as a failure.
    static const char* const formats[] = {
        "%hd-%hd-%hd %hd:%hd:%s",
        "%hd/%hd/%hd %hd:%hd:%s",
        "%hd.%hd.%hd %hd:%hd:%s",
    };
    for (int format_idx = 0; format_idx < 3; ++format_idx) {
        TK_TRACE(1, "Trying datetime format #%d", format_idx);
        // What one format read stays until the next one overwrites it.
        short y = static_cast<short>(st.wYear), mo = static_cast<short>(st.wMonth),
              d = static_cast<short>(st.wDay), h = static_cast<short>(st.wHour),
              mi = static_cast<short>(st.wMinute);
        seconds[0] = '\0';
        int items = std::sscanf(c_text, formats[format_idx], &y, &mo, &d, &h, &mi, seconds.data());
        st.wYear = static_cast<uint16_t>(y);
        st.wMonth = static_cast<uint16_t>(mo);
        st.wDay = static_cast<uint16_t>(d);
        st.wHour = static_cast<uint16_t>(h);
        st.wMinute = static_cast<uint16_t>(mi);
        // "31.12.2005" gives 3 items with format 2 (year 31, day 2005) and passes is_valid for the
        // later exchange; "31.12.2005 10:30" gives 5 and is refused.
        if (items == 3) {
            TK_TRACE(1, "Format #%d succeeded (3 items)", format_idx);
            kind = kind_date;
            if (is_valid()) return true;
        } else if (items == 6) {
            TK_TRACE(1, "Format #%d succeeded (6 items)", format_idx);
            kind = kind_datetime;
            if (is_valid()) {
                process_milliseconds(seconds.data());
                if (st.wSecond <= 60) {
                    // refine_type runs only on this path; a 3-item result is kind 2 already.
                    refine_type();
                    return true;
                }
                TK_TRACE(1, "Invalid time");
            }
        }
    }

    kind = kind_none;
    TK_TRACE(2, "Invalid date/time format: '%s'", c_text);
    return false;
}

void ole_date::process_milliseconds(const char* seconds) {
    TK_TRACE(1, "ole_date::process_milliseconds");
    if (seconds == nullptr) throw tk_mail_assertion("ole_date", __LINE__);
    TK_TRACE(1, "Got row sec: '%s'", seconds);
    // A plain "ss.ffffff" is read digit by digit: through a double, 30.123 would come out as
    // 30 s 122 ms. Any other text is read as C reads a floating-point number.
    const char* p = seconds;
    while (*p == ' ' || *p == '\t') ++p;
    if (*p == '+') ++p;
    const char* digits = p;
    long whole = 0;
    while (*p >= '0' && *p <= '9' && p - digits < 9) whole = whole * 10 + (*p++ - '0');
    // Plain means digits followed by the end or a '.': "30" and "30.123456" are plain, "3e1" and
    // "-5" are not.
    bool plain = p > digits && (*p == '\0' || *p == '.');
    unsigned fraction_us = 0;
    if (plain && *p == '.') {
        ++p;
        // The first fraction digit is worth 100000 µs; after six digits scale is 0, so further
        // digits add nothing: "30.1234567" keeps 123456.
        unsigned scale = 100000;
        for (; *p >= '0' && *p <= '9'; ++p) {
            fraction_us += static_cast<unsigned>(*p - '0') * scale;
            scale /= 10;
        }
        plain = *p == '\0';
    }
    if (plain) {
        st.wSecond = static_cast<uint16_t>(whole);
        // Example "30.123456": 30 s, 123 ms and 456 µs.
        st.wMilliseconds = static_cast<uint16_t>(fraction_us / 1000);
        microseconds = static_cast<uint16_t>(fraction_us % 1000);
    } else {
        // Any other text goes through atof: "3e1" gives 30 s; the fraction is truncated to whole
        // milliseconds and microseconds become 0.
        double value = std::atof(seconds);
        double whole_part = std::trunc(value);
        st.wSecond = static_cast<uint16_t>(static_cast<long>(whole_part));
        long fraction_ms = static_cast<long>((value - whole_part) * 1000.0);
        st.wMilliseconds = static_cast<uint16_t>(fraction_ms);
        microseconds = 0;
    }
    TK_TRACE(1, "Got sec: %d", st.wSecond);
    TK_TRACE(1, "Got msec: %d", st.wMilliseconds);
}

std::string ole_date::to_string() const {
    TK_TRACE(1, "ole_date::to_string");
    return print();
}

std::u16string ole_date::to_wstring() const {
    TK_TRACE(1, "ole_date::to_wstring");
    std::string narrow = print();
    // Widens each char to a char16_t; print produces only ASCII digits, '-', ':' and ' '.
    return std::u16string(narrow.begin(), narrow.end());
}

// Two-digit years below 100 print as four-digit years; the fields themselves stay as they are.
std::string ole_date::print() const {
    char buffer[64];
    const int year = year_as_written ? st.wYear : year_for_print(st.wYear);
    switch (kind) {
    case kind_datetime:
        TK_TRACE(1, "printing datetime...");
        // Only hours, minutes and seconds are tested, so 00:00:00.5 also prints as a bare date.
        if (st.wHour == 0 && st.wMinute == 0 && st.wSecond == 0 && date_only_at_midnight)
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, st.wMonth, st.wDay);
        else
            std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d %02d:%02d:%02d", year, st.wMonth,
                          st.wDay, st.wHour, st.wMinute, st.wSecond);
        return buffer;
    case kind_date:
        TK_TRACE(1, "printing date...");
        std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02d", year, st.wMonth, st.wDay);
        return buffer;
    case kind_time:
        TK_TRACE(1, "printing time...");
        // A pure time prints behind the zero date "0000-00-00", not on its own.
        std::snprintf(buffer, sizeof buffer, "0000-00-00 %02d:%02d:%02d", st.wHour, st.wMinute,
                      st.wSecond);
        return buffer;
    default:
        // kind 0 and any other value print as the empty text.
        return std::string();
    }
}

