/*
 * Checks a converted table against its MySQL source, row by row. run() requires equal column
 * counts, then builds a key from the source's first primary index when the source is a table and
 * DB2 can sort every key column; with a key it walks both sides in key order like a merge,
 * otherwise it compares order-free sums of row hashes. Each source row is first passed through the
 * destination's stored_value, so both sides are compared in the form DB2 holds. The stop flag is
 * checked once per row and ends the check with tk_final_exception. report_lines turns a
 * verify_result into console lines.
 */
#include "common/table_verifier.h"

#include <algorithm>
#include <cstring>

#include "ole/variant.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Values longer than this are shown cut, with "...".
constexpr size_t shown_units = 60;

// VT_BOOL counts as an integer, so a boolean compares and hashes as 0 or 1.
bool is_integer_type(VARTYPE vt) {
    switch (vt) {
    case VT_I1: case VT_I2: case VT_I4: case VT_I8: case VT_UI1: case VT_UI2: case VT_UI4:
    case VT_INT: case VT_UINT: case VT_BOOL:
        return true;
    default:
        return false;
    }
}

// The unsigned 32-bit kinds keep only the low 32 bits of to_long, read as unsigned, so a to_long
// of -1 becomes 4294967295 rather than a negative number.
int64_t integer_of(const ole_variant& value) {
    switch (value.vartype()) {
    case VT_I8: return value.get_i8();
    case VT_UI4: case VT_UINT: return static_cast<uint32_t>(value.to_long());
    case VT_BOOL: return value.to_bool() ? 1 : 0;
    default: return value.to_long();
    }
}

template <typename T>
int three_way(const T& a, const T& b) {
    // Needs only operator< and always returns -1, 0 or 1.
    return a < b ? -1 : b < a ? 1 : 0;
}

// A zero carrying the negative flag counts as positive, so -0.00 equals 0.
int compare_decimals(const DECIMAL& a, const DECIMAL& b) {
    const bool a_negative = a.negative && !a.is_zero();
    const bool b_negative = b.negative && !b.is_zero();
    if (a_negative != b_negative) return a_negative ? -1 : 1;
    // Digit by digit from the highest power of ten either holds down to the lowest.
    const int top = std::max(a.digit_count - a.scale, b.digit_count - b.scale);
    // For 12.5 (3 digits, scale 1) against 3.75 (3 digits, scale 2), top is 2 and bottom is -2, so
    // powers 10^1 down to 10^-2 are walked.
    const int bottom = -std::max<int>(a.scale, b.scale);
    int magnitude = 0;
    // The loop stops at the first power whose digits differ; that digit decides the magnitude.
    for (int power = top - 1; power >= bottom && magnitude == 0; --power)
        magnitude = three_way(a.digit(power + a.scale), b.digit(power + b.scale));
    // Between two negatives the larger magnitude is the smaller number, so -12.5 sorts before
    // -3.75.
    return a_negative ? -magnitude : magnitude;
}

// A UTF-16 unit mapped so that comparing mapped units compares code points: surrogates (the
// characters beyond U+FFFF) above U+E000..U+FFFF.
uint32_t code_point_rank(char16_t unit) {
    // Surrogates 0xD800..0xDFFF move up to 0xF800..0xFFFF and units from 0xE000 move down by
    // 0x800, so U+E000 ranks 0xD800 and any surrogate ranks above U+FFFF (0xF7FF).
    if (unit >= 0xD800 && unit <= 0xDFFF) return uint32_t(unit) + 0x2000;
    if (unit >= 0xE000) return uint32_t(unit) - 0x800;
    return unit;
}

std::u16string text_of(const ole_variant& value) {
    // A stored string is taken as it is; any other kind goes through to_wstring.
    if (const std::u16string* text = value.get_bstr()) return *text;
    return value.to_wstring();
}

std::string bytes_of(const ole_variant& value) {
    // Raw bytes are compared as stored; other kinds through their narrow text form.
    if (value.vartype() == VT_BYTE_ARRAY) {
        const uint8_t* data = nullptr;
        const size_t count = value.get_bytes(data);
        return std::string(reinterpret_cast<const char*>(data), count);
    }
    return value.to_string();
}

// The first differing unit decides; with an equal prefix the shorter text is smaller, so "ab"
// sorts before "abc". Code-point order is what UTF-8 byte order gives, which plain UTF-16 unit
// order breaks for surrogates.
int compare_texts(const std::u16string& a, const std::u16string& b, bool by_code_point) {
    const size_t common = std::min(a.size(), b.size());
    for (size_t unit_idx = 0; unit_idx < common; ++unit_idx) {
        if (a[unit_idx] == b[unit_idx]) continue;
        return by_code_point ? three_way(code_point_rank(a[unit_idx]), code_point_rank(b[unit_idx]))
                             : three_way(a[unit_idx], b[unit_idx]);
    }
    return three_way(a.size(), b.size());
}

int compare_bytes(const std::string& a, const std::string& b) {
    // memcmp's sign is reduced to -1 or 1; an equal prefix leaves the decision to the lengths.
    const int common = std::memcmp(a.data(), b.data(), std::min(a.size(), b.size()));
    return common != 0 ? (common < 0 ? -1 : 1) : three_way(a.size(), b.size());
}

// Date parts are compared from the year down to the microseconds, so the first differing part
// decides.
int compare_dates(const ole_variant& a, const ole_variant& b) {
    const SYSTEMTIME x = a.get_systemtime();
    const SYSTEMTIME y = b.get_systemtime();
    const uint32_t xs[] = {x.wYear, x.wMonth, x.wDay, x.wHour, x.wMinute, x.wSecond, x.wMilliseconds,
                           a.get_microseconds()};
    const uint32_t ys[] = {y.wYear, y.wMonth, y.wDay, y.wHour, y.wMinute, y.wSecond, y.wMilliseconds,
                           b.get_microseconds()};
    for (size_t part = 0; part < std::size(xs); ++part)
        if (xs[part] != ys[part]) return three_way(xs[part], ys[part]);
    return 0;
}

// FNV-1a over the bytes fed, finished by the splitmix64 mixer so that the sum of the row hashes
// does not cancel out patterns.
class row_hash {
public:
    // Each byte is xored into the state, then the state is multiplied by the FNV-1a 64-bit prime.
    void feed(const void* data, size_t count) {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (size_t byte_idx = 0; byte_idx < count; ++byte_idx) {
            state_ ^= bytes[byte_idx];
            state_ *= 0x100000001B3ULL;
        }
    }
    template <typename T>
    void feed_value(const T& value) { feed(&value, sizeof value); }
    // Mixing leaves the state untouched, so finish may be called more than once.
    uint64_t finish() const {
        uint64_t z = state_ + 0x9E3779B97F4A7C15ULL;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

private:
    // The FNV-1a offset basis.
    uint64_t state_ = 0xCBF29CE484222325ULL;
};

// Feeds one value in a form that equal values share (1.5 and 1.50 alike, -0 and 0 alike).
void feed_value(row_hash& hash, const ole_variant& value) {
    // Each kind is fed behind its own tag byte (0 null, 1 integer, 2 float, 3 decimal, 4 date, 5
    // text, 6 bytes), so a value of one kind does not hash as another kind with the same bytes.
    const VARTYPE vt = value.vartype();
    if (value.is_empty_or_null()) {
        hash.feed_value(uint8_t{0});
    } else if (is_integer_type(vt)) {
        hash.feed_value(uint8_t{1});
        hash.feed_value(integer_of(value));
    } else if (vt == VT_R4 || vt == VT_R8) {
        double number = value.to_double();
        // -0.0 equals 0, and the assignment replaces it with +0.0, whose bytes differ.
        if (number == 0) number = 0;
        hash.feed_value(uint8_t{2});
        hash.feed_value(number);
    } else if (const DECIMAL* dec = value.get_decimal()) {
        // Trailing zeros of the fraction are dropped: 1.50 (digits 150, scale 2) loses one zero
        // and feeds scale 1 with digits 1 and 5, the same as 1.5.
        int trailing_zeros = 0;
        while (trailing_zeros < dec->scale && trailing_zeros < dec->digit_count && dec->digit(trailing_zeros) == 0)
            ++trailing_zeros;
        hash.feed_value(uint8_t{3});
        // A negative zero feeds the sign of a positive one.
        hash.feed_value(uint8_t(dec->negative && !dec->is_zero()));
        hash.feed_value(int(dec->scale) - trailing_zeros);
        for (int position = dec->digit_count - 1; position >= trailing_zeros; --position)
            hash.feed_value(uint8_t(dec->digit(position)));
    } else if (vt == VT_DATE) {
        const SYSTEMTIME st = value.get_systemtime();
        const uint16_t parts[] = {st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond, st.wMilliseconds,
                                  value.get_microseconds()};
        hash.feed_value(uint8_t{4});
        hash.feed(parts, sizeof parts);
    } else if (vt == VT_BYTE_ARRAY) {
        const std::string bytes = bytes_of(value);
        hash.feed_value(uint8_t{6});
        // The length goes first so that adjacent values cannot trade bytes: ("ab", "c") and ("a",
        // "bc") hash differently.
        hash.feed_value(bytes.size());
        hash.feed(bytes.data(), bytes.size());
    } else {
        // Every other kind is hashed by its text.
        const std::u16string text = text_of(value);
        hash.feed_value(uint8_t{5});
        hash.feed_value(text.size());
        hash.feed(text.data(), text.size() * sizeof(char16_t));
    }
}

// Text longer than 60 units is cut and ends with "..."; newlines become blanks so each report
// stays on one line.
std::string shown(const ole_variant& value) {
    if (value.is_empty_or_null()) return "NULL";
    std::u16string text = text_of(value);
    if (text.size() > shown_units) text = text.substr(0, shown_units) + u"...";
    std::string narrow = tk_to_ansi_lenient(text);
    std::replace(narrow.begin(), narrow.end(), '\n', ' ');
    return narrow;
}

// The key values of a row, joined with ", ", in key column order.
std::string key_text(const udb_record& record, const std::vector<udb_key_column>& key) {
    std::string text;
    for (const udb_key_column& column : key) {
        if (!text.empty()) text += ", ";
        text += shown(record.at(column.column_idx));
    }
    return text;
}

}  // namespace

// Only references are kept: both recordsets and the stop flag must outlive the verifier.
table_verifier::table_verifier(udb_recordset& source, udb_recordset& destination, const std::atomic<bool>& stop)
    : source_(source), destination_(destination), stop_(stop) {}

// Returns -1, 0 or 1; the order argument picks how text and byte keys sort, and value or unordered
// fall through to a comparison by type.
int table_verifier::compare_values(const ole_variant& a, const ole_variant& b, udb_key_order order) {
    // A value the destination refused equals nothing and sorts first.
    if (a.get_error_text() != nullptr) return -1;
    // Because the source side is tested first, two refused values compare as -1, never equal.
    if (b.get_error_text() != nullptr) return 1;
    // Empty and null are equal to each other and sort before any value.
    if (a.is_empty_or_null() || b.is_empty_or_null())
        return a.is_empty_or_null() == b.is_empty_or_null() ? 0 : a.is_empty_or_null() ? -1 : 1;
    switch (order) {
    case udb_key_order::utf16_units:
        return compare_texts(text_of(a), text_of(b), false);
    case udb_key_order::utf8_bytes:
        return compare_texts(text_of(a), text_of(b), true);
    case udb_key_order::bytes:
        return compare_bytes(bytes_of(a), bytes_of(b));
    case udb_key_order::value:
    case udb_key_order::unordered:
        break;
    }
    const VARTYPE x = a.vartype();
    const VARTYPE y = b.vartype();
    // Integers of any width compare exactly as 64-bit numbers.
    if (is_integer_type(x) && is_integer_type(y)) return three_way(integer_of(a), integer_of(b));
    if (x == VT_DECIMAL && y == VT_DECIMAL) return compare_decimals(*a.get_decimal(), *b.get_decimal());
    if (x == VT_DATE && y == VT_DATE) return compare_dates(a, b);
    // When either side is a byte array, both are compared as bytes.
    if (x == VT_BYTE_ARRAY || y == VT_BYTE_ARRAY) return compare_bytes(bytes_of(a), bytes_of(b));
    const bool x_number = is_integer_type(x) || x == VT_R4 || x == VT_R8 || x == VT_DECIMAL;
    const bool y_number = is_integer_type(y) || y == VT_R4 || y == VT_R8 || y == VT_DECIMAL;
    // Numbers of mixed kinds, such as an integer against a decimal, compare as doubles.
    if (x_number && y_number) return three_way(a.to_double(), b.to_double());
    return compare_texts(text_of(a), text_of(b), false);
}

void table_verifier::check_stop() const {
    if (stop_) throw tk_final_exception();
}

// A column whose conversion throws holds an error value with the message, so that compare_values
// sees it as differing and the check goes on.
void table_verifier::convert_current(std::vector<ole_variant>& converted) {
    const udb_record& record = *source_.get_item();
    converted.resize(record.size());
    for (size_t column_idx = 0; column_idx < record.size(); ++column_idx) {
        try {
            converted[column_idx] = destination_.stored_value(column_idx, record.at(column_idx));
        } catch (const tk_exception& e) {
            converted[column_idx] = ole_variant::make_error(tk_from_utf8(e.what()));
        }
    }
}

// Unequal column counts end the check with a level-0 tk_exception before anything is read.
verify_result table_verifier::run() {
    if (source_.get_schema().size() != destination_.get_schema().size())
        throw tk_exception("The DB2 table has " + std::to_string(destination_.get_schema().size()) +
                               " columns, the MySQL source " + std::to_string(source_.get_schema().size()) +
                               ": the rows cannot be compared.",
                           0);
    std::vector<udb_key_column> key;
    // A query has no indexes to key on, so it is always checked without a key.
    if (!source_.is_query()) {
        // Only the first primary index is used; the break below leaves after it.
        for (const udb_index& index : source_.get_indexes()) {
            if (!index.primary) continue;
            const auto& fields = source_.get_schema().get_fields();
            for (const std::u16string& name : index.fields) {
                const auto found = std::find_if(fields.begin(), fields.end(),
                                                [&](const t_ftd* field) { return tk_equal_nocase(field->name, name); });
                // A key field missing from the source fields (names compared without letter case)
                // drops the whole key.
                if (found == fields.end()) {
                    key.clear();
                    break;
                }
                const size_t column_idx = size_t(found - fields.begin());
                // The sort order comes from the destination, which both sides are ordered by
                // below.
                key.push_back({column_idx, destination_.key_order_of(column_idx)});
            }
            // A key over a column DB2 cannot sort is compared as a table without a key.
            if (std::any_of(key.begin(), key.end(),
                            [](const udb_key_column& column) { return column.order == udb_key_order::unordered; }))
                key.clear();
            break;
        }
    }
    verify_result result;
    if (key.empty()) {
        run_unkeyed(result);
    } else {
        run_keyed(key, result);
    }
    return result;
}

// Both sides are put in the same key order and rewound, so equal keys meet and a lower key on one
// side means that row is missing from the other.
void table_verifier::run_keyed(const std::vector<udb_key_column>& key, verify_result& result) {
    result.keyed = true;
    source_.set_key_order(key);
    destination_.set_key_order(key);
    source_.reset();
    destination_.reset();
    std::vector<ole_variant> converted;
    // Every difference is counted; only the first max_examples are kept as text.
    auto note = [&](std::string example) {
        ++result.differing;
        if (result.examples.size() < max_examples) result.examples.push_back(std::move(example));
    };
    for (;;) {
        check_stop();
        // Each pass advances at least one side, so the loop ends; a matched pair and an unmatched
        // row each count as one row.
        const bool source_left = !source_.is_eof();
        const bool destination_left = !destination_.is_eof();
        if (!source_left && !destination_left) break;
        ++result.rows;
        const udb_record* theirs = destination_left ? destination_.get_item() : nullptr;
        // Stays 1 when only DB2 rows are left, becomes -1 when only source rows are left.
        int order = 1;
        if (source_left) {
            convert_current(converted);
            order = -1;
            if (theirs != nullptr) {
                order = 0;
                for (const udb_key_column& column : key) {
                    order = compare_values(converted[column.column_idx], theirs->at(column.column_idx), column.order);
                    if (order != 0) break;
                }
            }
        }
        // The source key is lower, so DB2 has no row with it.
        if (order < 0) {
            note("at key (" + key_text(*source_.get_item(), key) + "): missing in DB2");
            source_.next();
        } else if (order > 0) {
            note("at key (" + key_text(*theirs, key) + "): only in DB2");
            destination_.next();
        } else {
            const udb_record& ours = *source_.get_item();
            // Only the first differing column of a row is noted, so differing counts rows, not
            // columns.
            for (size_t column_idx = 0; column_idx < converted.size(); ++column_idx) {
                if (compare_values(converted[column_idx], theirs->at(column_idx), udb_key_order::value) == 0) continue;
                // The example shows the source value before conversion against the stored DB2
                // value.
                note("at key (" + key_text(ours, key) + "): column " +
                     tk_to_ansi_lenient(source_.get_schema()[column_idx].name) + ": " + shown(ours.at(column_idx)) +
                     " vs " + shown(theirs->at(column_idx)));
                break;
            }
            source_.next();
            destination_.next();
        }
    }
}

// Sums of row hashes wrap modulo 2^64 and do not depend on row order, so both sides may come in
// any order; rows counts source rows and destination_rows the DB2 rows.
void table_verifier::run_unkeyed(verify_result& result) {
    std::vector<ole_variant> converted;
    uint64_t source_sum = 0;
    for (source_.reset(); !source_.is_eof(); source_.next()) {
        check_stop();
        convert_current(converted);
        row_hash hash;
        // Source rows are hashed after conversion, in the form DB2 would store.
        for (const ole_variant& value : converted) feed_value(hash, value);
        source_sum += hash.finish();
        ++result.rows;
    }
    uint64_t destination_sum = 0;
    for (destination_.reset(); !destination_.is_eof(); destination_.next()) {
        check_stop();
        const udb_record& record = *destination_.get_item();
        row_hash hash;
        for (size_t column_idx = 0; column_idx < record.size(); ++column_idx) feed_value(hash, record.at(column_idx));
        destination_sum += hash.finish();
        ++result.destination_rows;
    }
    result.checksums_equal = source_sum == destination_sum;
}

// A table that does not differ gives one line; without a key a count mismatch is shown before a
// checksum mismatch; with a key the first line gives the number of differing rows and the first
// example, and each further example gets an "also" line.
std::vector<std::string> table_verifier::report_lines(const std::u16string& table, const verify_result& result) {
    const std::string name = tk_to_ansi_lenient(table);
    if (!result.differs()) return {"Verified " + name + ": " + std::to_string(result.rows) + " rows equal"};
    if (!result.keyed) {
        if (result.rows != result.destination_rows)
            return {"Verify " + name + ": counts " + std::to_string(result.rows) + " vs " +
                    std::to_string(result.destination_rows)};
        return {"Verify " + name + ": checksums differ"};
    }
    std::vector<std::string> lines;
    lines.push_back("Verify " + name + ": " + std::to_string(result.differing) + " of " + std::to_string(result.rows) +
                    " rows differ; first " + (result.examples.empty() ? std::string() : result.examples.front()));
    for (size_t example_idx = 1; example_idx < result.examples.size(); ++example_idx)
        lines.push_back("Verify " + name + ": also " + result.examples[example_idx]);
    return lines;
}
