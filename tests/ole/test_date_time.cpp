/*
 * Tests how ole_date reads date and time text: which forms it recognises, the kind it assigns, how
 * it prints them and how it splits a fraction into milliseconds and microseconds. A table-driven
 * test checks each text against its expected kind, printed form and milliseconds. Separate tests
 * cover microseconds, dates built from calendar fields, and an assertion on missing seconds text.
 * The remaining tests compare the shortcut import_canonical with the general import_text, using a
 * one-line description of every field. They run first on hand-picked texts and then on dates
 * sampled across years 1 to 9999.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "ole/date_time.h"
#include "tk/exceptions.h"

TEST(ole_date, recognises_and_prints_the_text_forms) {
    // Each row gives a text, the kind the reading must assign, what to_string must print and the
    // milliseconds it must leave. Rows of kind_none expect an empty print and zero milliseconds.
    // The rows also show several edge cases: an all-zero datetime reads as kind_time, hour 60 is
    // accepted but 61 is not, and two-digit years 49 and 50 land in 2049 and 1950 while four-digit
    // years keep their value.
    struct date_case {
        const char* name;
        const char* text;
        int kind;
        const char* printed;
        int milliseconds;
    } cases[] = {
        {"fourteen digits", "20051231102030", ole_date::kind_datetime, "2005-12-31 10:20:30", 0},
        {"fourteen digits at midnight", "20051231000000", ole_date::kind_datetime, "2005-12-31", 0},
        {"eight digits", "20051231", ole_date::kind_date, "2005-12-31", 0},
        {"pure time with a fraction", "10:20:30.25", ole_date::kind_time, "0000-00-00 10:20:30", 250},
        {"fraction read digit by digit", "10:20:30.123", ole_date::kind_time, "0000-00-00 10:20:30", 123},
        {"hours and minutes only", "10:20", ole_date::kind_none, "", 0},
        {"datetime with a fraction", "2005-12-31 10:20:30.5", ole_date::kind_datetime, "2005-12-31 10:20:30", 500},
        {"day first with dots", "31.12.2005", ole_date::kind_date, "2005-12-31", 0},
        {"year first with dots", "2005.12.31", ole_date::kind_date, "2005-12-31", 0},
        {"PM adds twelve hours", "2005-12-31 10:20:30 PM", ole_date::kind_datetime, "2005-12-31 22:20:30", 0},
        {"12 PM stays 12", "12:30:00 PM", ole_date::kind_time, "0000-00-00 12:30:00", 0},
        {"12 AM stays 12", "12:30:00 AM", ole_date::kind_time, "0000-00-00 12:30:00", 0},
        {"US date", "12/31/2005", ole_date::kind_date, "2005-12-31", 0},
        {"US date, two-digit year, PM", "12/31/05 1:05 pm", ole_date::kind_datetime, "2005-12-31 13:05:00", 0},
        {"four characters", "2005", ole_date::kind_none, "", 0},
        {"two-digit year 49", "49-01-02", ole_date::kind_date, "2049-01-02", 0},
        {"two-digit year 50", "50-01-02", ole_date::kind_date, "1950-01-02", 0},
        {"four-digit year 1", "0001-01-01", ole_date::kind_date, "0001-01-01", 0},
        {"four-digit year 99 with a time", "0099-12-31 23:59:59", ole_date::kind_datetime, "0099-12-31 23:59:59", 0},
        {"eight digits of year 49", "00490304", ole_date::kind_date, "0049-03-04", 0},
        {"day first, four-digit year 45", "31.12.0045", ole_date::kind_date, "0045-12-31", 0},
        {"zero datetime", "0000-00-00 00:00:00", ole_date::kind_time, "0000-00-00 00:00:00", 0},
        {"hour 60", "60:00:00", ole_date::kind_time, "0000-00-00 60:00:00", 0},
        {"hour 61", "61:00:00", ole_date::kind_none, "", 0},
        {"second 61", "10:20:61", ole_date::kind_none, "", 0},
        {"month 13", "2005-13-01", ole_date::kind_none, "", 0},
        {"no date at all", "hello world", ole_date::kind_none, "", 0},
    };
    for (const auto& c : cases) {
        ole_date date{std::string_view(c.text)};
        EXPECT_EQ(c.kind, date.kind) << c.name;
        // is_valid must agree with the kind: true for every recognised text and false exactly when
        // the kind is kind_none.
        EXPECT_EQ(c.kind != ole_date::kind_none, date.is_valid()) << c.name;
        EXPECT_EQ(c.printed, date.to_string()) << c.name;
        // The fraction is scaled to milliseconds, so .25 gives 250, .5 gives 500 and .123 gives
        // 123.
        EXPECT_EQ(c.milliseconds, date.st.wMilliseconds) << c.name;
    }
}

TEST(ole_date, keeps_microseconds_beside_the_milliseconds) {
    // Six fraction digits are split in two: the first three go to wMilliseconds as 123 and the
    // last three to microseconds as 456. fraction_microseconds joins them back as 123 × 1000 + 456
    // = 123456, while neither the narrow nor the wide print shows the fraction.
    ole_date date{std::string_view("2005-12-31 10:20:30.123456")};
    EXPECT_EQ(123, date.st.wMilliseconds);
    EXPECT_EQ(456, date.microseconds);
    EXPECT_EQ(123456u, date.fraction_microseconds());
    EXPECT_EQ("2005-12-31 10:20:30", date.to_string());
    EXPECT_EQ(u"2005-12-31 10:20:30", ole_date(u"2005-12-31 10:20:30.123456").to_wstring());
}

TEST(ole_date, midnight_from_calendar_fields_prints_as_a_date_unless_forced) {
    SYSTEMTIME st;
    st.wYear = 2005, st.wMonth = 12, st.wDay = 31;
    // A date made from calendar fields alone is expected to be kind_date and to print without a
    // time.
    ole_date date(st);
    EXPECT_EQ(ole_date::kind_date, date.kind);
    EXPECT_EQ("2005-12-31", date.to_string());
    // Printing the midnight time needs both the datetime kind and a cleared date_only_at_midnight.
    date.kind = ole_date::kind_datetime;
    date.date_only_at_midnight = false;
    EXPECT_EQ("2005-12-31 00:00:00", date.to_string());
    // As kind_time the date part prints as zeros whatever year, month and day are stored.
    date.kind = ole_date::kind_time;
    EXPECT_EQ("0000-00-00 00:00:00", date.to_string());
}

TEST(ole_date, missing_seconds_text_is_an_assertion) {
    ole_date date{std::string_view("")};
    // A null seconds text must raise tk_mail_assertion.
    EXPECT_THROW(date.process_milliseconds(nullptr), tk_mail_assertion);
}

namespace {

// Everything a reading leaves in a date, in one line that shows where two readings differ.
std::string describe(const ole_date& date) {
    char line[160];
    // Every field a reading can set, including weekday, microseconds and year_as_written, goes
    // into one string. An equality check on two descriptions therefore fails on any differing
    // field, and the failure message shows both.
    std::snprintf(line, sizeof line, "kind %d %04u-%02u-%02u (weekday %u) %02u:%02u:%02u.%03u+%03u written %d valid %d",
                  date.kind, date.st.wYear, date.st.wMonth, date.st.wDay, date.st.wDayOfWeek, date.st.wHour,
                  date.st.wMinute, date.st.wSecond, date.st.wMilliseconds, date.microseconds,
                  date.year_as_written ? 1 : 0, date.is_valid() ? 1 : 0);
    return line;
}

// A date whose every field differs from what a reading sets, to see what a reading leaves alone.
ole_date untouched_date() {
    // The SYSTEMTIME fields go in the order year, month, weekday, day, hour, minute, second,
    // millisecond. This date therefore holds 1, 2, 3, 4, 5, 6, 7, 8 with 9 microseconds, and kind
    // 77 matches none of the kinds the tests use.
    ole_date date{SYSTEMTIME{1, 2, 3, 4, 5, 6, 7, 8}, 9};
    date.kind = 77;
    date.year_as_written = true;
    return date;
}

// Reads the text both ways: the shortcut must take exactly the texts expected of it and give the
// general reading's date for them, leave the date alone otherwise; the constructor, whichever
// way it goes, gives the general reading.
void expect_canonical_reading(const std::string& text, bool canonical) {
    ole_date general = untouched_date();
    // The general reading starts from the same date as the shortcut, so fields that neither
    // reading touches also match.
    general.import_text(text);
    ole_date fast = untouched_date();
    EXPECT_EQ(canonical, fast.import_canonical(text)) << text;
    // When the shortcut declines, the date must still describe as a fresh untouched_date, so a
    // refusal leaves every field as it was.
    EXPECT_EQ(canonical ? describe(general) : describe(untouched_date()), describe(fast)) << text;
    // The constructor starts from its own state rather than from untouched_date. This match
    // therefore also shows that the general reading overwrote each described field where those two
    // starting states differ.
    EXPECT_EQ(describe(general), describe(ole_date{std::string_view(text)})) << text;
}

}  // namespace

TEST(ole_date, canonical_texts_read_as_the_general_reading_reads_them) {
    struct canonical_case {
        const char* text;
        bool canonical;
    } cases[] = {
        {"2024-01-15", true},
        {"2024-01-15 10:20:30", true},
        {"2024-01-15 00:00:00", true},             // midnight makes a date
        {"2024-01-15 00:00:00.5", true},           // still a date, the fraction kept
        {"2024-02-29 23:59:59", true},
        {"1899-12-29 06:00:00", true},             // before the serial epoch
        {"0100-01-01 00:00:01", true},             // the first year checked against the calendar
        {"0099-12-31 23:59:59", true},             // read field by field
        {"0001-01-01", true},
        {"0049-01-02 10:00:00", true},
        {"9999-12-31 23:59:59.999999", true},
        {"2024-01-15 10:20:30.1", true},
        {"2024-01-15 10:20:30.12", true},
        {"2024-01-15 10:20:30.123", true},
        {"2024-01-15 10:20:30.1234", true},
        {"2024-01-15 10:20:30.12345", true},
        {"2024-01-15 10:20:30.123456", true},
        {"2024-01-15 10:20:30.000001", true},
        {"10:20:30", true},
        {"00:00:00", true},
        {"23:59:59.5", true},
        {"24:00:00", true},
        {"60:60:60.999999", true},
        {"2024-02-30", false},                     // not in the calendar, yet read as written
        {"2023-02-29 10:00:00", false},
        {"0001-02-29", false},
        {"0000-00-00", false},
        {"0000-00-00 00:00:00", false},
        {"0000-01-01", false},
        {"2024-00-10", false},
        {"2024-13-01", false},
        {"2024-01-00", false},
        {"2024-01-15 24:00:00", false},
        {"2024-01-15 10:60:00", false},
        {"2024-01-15 10:20:60", false},
        {"2024-01-15 10:20:30.", false},
        {"2024-01-15 10:20:30.1234567", false},
        {"2024-01-15 10:20:30 PM", false},
        {"2024-01-15T10:20:30", false},
        {" 2024-01-15", false},
        {"2024-1-15", false},
        {"2024/01/15", false},
        {"15.01.2024", false},
        {"20240115102030", false},
        {"20240115", false},
        {"61:00:00", false},
        {"100:00:00", false},
        {"838:59:59", false},
        {"-01:00:00", false},
        {"10:20", false},
        {"10:2x:30", false},
        {"12:30:00 PM", false},
        {"", false},
    };
    // Each row says whether import_canonical must accept the text. The rows marked false include
    // forms the general reading still accepts, such as dotted or fourteen-digit dates, so the
    // shortcut must decline them and leave them to import_text.
    for (const auto& c : cases) expect_canonical_reading(c.text, c.canonical);
}

TEST(ole_date, canonical_dates_across_the_calendar_read_as_the_general_reading_reads_them) {
    // Gregorian month length: February has 29 days when the year divides by 4 but not by 100, or
    // divides by 400, so 1900 gives 28 and 2000 gives 29.
    auto last_day = [](unsigned year, unsigned month) {
        static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
        const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
        return month == 2 && leap ? 29u : days[month - 1];
    };
    unsigned case_idx = 0;
    // Years step by 13 until 2100 (1, 14, 27 and so on) and then by 97 up to 9999. Years below
    // 2100, including those written with leading zeros, are therefore sampled more densely than
    // later ones.
    for (unsigned year = 1; year <= 9999; year += year < 2100 ? 13 : 97) {
        for (unsigned month = 1; month <= 12; ++month) {
            // Days 1, 28 and the month's last; in a 28-day February the last two coincide and that
            // date is simply checked twice.
            for (unsigned day : {1u, 28u, last_day(year, month)}) {
                // case_idx counts every date, and multiplying by 7919 modulo 86400 scatters the
                // time over the day. The first date gets 00:00:00; the second gets 7919 seconds,
                // which prints as 02:11:59.
                const unsigned second_of_day = (case_idx++ * 7919u) % 86400u;
                char text[40];
                std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", year, month, day,
                              second_of_day / 3600, second_of_day / 60 % 60, second_of_day % 60);
                expect_canonical_reading(text, true);
                // The same with a fraction of 1 to 6 digits.
                const std::string fraction = std::to_string(100000 + case_idx * 37 % 900000);
                expect_canonical_reading(std::string(text) + "." + fraction.substr(0, 1 + case_idx % 6), true);
            }
        }
    }
}
