// Text forms: ole_variant's to_string and to_wstring, and ole_guid_extractor, which finds a GUID
// in a text.
#include "ole/variant.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <utility>

#include "ole/variant_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Cap on the bytes a byte array prints: at most this many bytes, so at most 20,000,002 characters
// with the "0x" prefix; longer arrays are cut without a mark.
constexpr size_t max_printed_bytes = 10000000;

// Twenty-four bytes hold the longest 64-bit value, the 20 characters of -9223372036854775808;
// to_chars without a base writes plain decimal.
std::string print_decimal_int(int64_t value) {
    char buffer[24];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// The shortest text that reads back as the same double: a fixed number of digits either loses
// some (0.1 + 0.2 would come back as 0.3) or invents them.
std::string print_shortest(double value) {
    // 64 bytes leave room for any double's form, including exponents such as 1e+300.
    char buffer[64];
    auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

// Each byte becomes one UTF-16 unit of the same value, so only ASCII text comes through as the
// same characters.
std::u16string widen_ascii(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Currency counts ten-thousandths: the whole part prints as an integer and a nonzero fraction as
// four digits with trailing zeros dropped, e.g. -12345 gives "-1.2345" and 15000 gives "1.5"
// (fraction 5000, "5000", then "5").
std::string print_currency(const CY& cy) {
    // The magnitude is taken in unsigned arithmetic, so the most negative count, -2^63, still
    // negates.
    uint64_t magnitude = cy.int64 < 0 ? 0 - static_cast<uint64_t>(cy.int64) : static_cast<uint64_t>(cy.int64);
    std::string text = cy.int64 < 0 ? "-" : "";
    text += print_decimal_uint(magnitude / 10000);
    unsigned fraction = static_cast<unsigned>(magnitude % 10000);
    if (fraction != 0) {
        char digits[8];
        // %04u keeps leading zeros: fraction 50 prints "0050" and trims to "005", so 10050 gives
        // "1.005".
        std::snprintf(digits, sizeof digits, "%04u", fraction);
        std::string tail(digits);
        while (tail.back() == '0') tail.pop_back();
        text += '.';
        text += tail;
    }
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ole_variant: text forms

std::string ole_variant::to_string() const {
    TK_TRACE(1, "ole_variant::to_string (vt=%08X)", vt_);
    switch (vt_) {
    case VT_I1: return print_decimal_int(u_.i1);
    case VT_I2: return print_decimal_int(u_.i2);
    case VT_I4:
    case VT_INT: return print_decimal_int(u_.i4);
    case VT_UI1: return print_decimal_uint(u_.ui1);
    case VT_UI2: return print_decimal_uint(u_.ui2);
    case VT_UI4:
    case VT_UINT: return print_decimal_uint(u_.ui4);
    case VT_I8: return print_decimal_int(u_.i8);
    case VT_UI8: return print_decimal_uint(u_.ui8);
    // A float's text is its double's: DB2's FLOAT and this system's readers take the text as a
    // double, and the float's shortest form ("0.1") would read as another number there.
    case VT_R4: return print_shortest(static_cast<double>(u_.r4));
    case VT_R8: return print_shortest(u_.r8);
    case VT_BOOL:
        TK_TRACE(1, "to_string - bool: %d", u_.i2);
        TK_TRACE(1, "Mapping BOOL like ANSI!");
        // Only -1, the variant true, prints "1"; any other stored value prints "0".
        return u_.i2 == -1 ? "1" : "0";
    case VT_CY:
        TK_TRACE(1, "Converting VT_CY");
        return print_currency(u_.cy);
    case VT_DECIMAL:
        TK_TRACE(1, "Converting VT_DECIMAL");
        return u_.dec.to_string();
    case VT_DATE: {
        TK_TRACE(1, "Converting VT_DATE");
        ole_date date(u_.date.st, u_.date.microseconds);
        date.year_as_written = u_.date.year_as_written;
        return date.to_string();
    }
    case VT_BSTR: return tk_to_ansi(u_.text);
    case VT_BYTE_ARRAY: {
        TK_TRACE(1, "Converting VT_ARRAY");
        const std::vector<uint8_t>& data = u_.array.data;
        // An empty array prints as an empty string, not a bare "0x".
        if (data.empty()) return std::string();
        static const char hex[] = "0123456789ABCDEF";
        const size_t count = std::min(data.size(), max_printed_bytes);
        // Two hex digits per byte after the prefix, high nibble first: byte 0xA5 gives "A5".
        std::string text(2 + 2 * count, '\0');
        text[0] = '0';
        text[1] = 'x';
        for (size_t byte_idx = 0; byte_idx < count; ++byte_idx) {
            text[2 + 2 * byte_idx] = hex[data[byte_idx] >> 4];
            text[3 + 2 * byte_idx] = hex[data[byte_idx] & 0x0F];
        }
        return text;
    }
    // VT_EMPTY, VT_NULL and every type not listed print as an empty string.
    default: return std::string();
    }
}

std::u16string ole_variant::to_wstring() const {
    // Text is returned as stored, with no round trip through the narrow charset.
    if (vt_ == VT_BSTR) return u_.text;
    // Every other text form is plain ASCII, the same in every charset.
    return widen_ascii(to_string());
}

// ---------------------------------------------------------------------------------------------
// ole_guid_extractor

ole_guid_extractor::ole_guid_extractor(std::u16string text) : text_(std::move(text)) {
    TK_TRACE(1, "ole_guid_extractor::ctor(%s)", TK_W(text_));
    locate();
}

ole_guid_extractor::ole_guid_extractor(std::string_view text) : text_(tk_from_ansi(text)) {
    TK_TRACE(1, "ole_guid_extractor::ctor(%s)", TK_W(text_));
    locate();
}

void ole_guid_extractor::locate() {
    // Texts shorter than 45 units are not searched at all.
    if (text_.size() < 45) return;
    const size_t lower = text_.find(u"guid");
    const size_t upper = text_.find(u"GUID");
    TK_TRACE(1, "Locating 'guid' (%d : %d)", lower == std::u16string::npos ? -1 : static_cast<int>(lower),
             upper == std::u16string::npos ? -1 : static_cast<int>(upper));
    // The lower-case marker wins even when "GUID" comes earlier; the brace is searched only after
    // the marker's four letters.
    const size_t at = lower != std::u16string::npos ? lower : upper;
    if (at == std::u16string::npos) return;
    const size_t brace = text_.find(u'{', at + 4);
    if (brace == std::u16string::npos) return;
    position_ = static_cast<int>(brace);
    found_ = true;
}

std::u16string ole_guid_extractor::braced_guid() const {
    if (!found_) return std::u16string();
    // The braced form is the 38 units from the brace; near the end of the text substr returns
    // fewer.
    return text_.substr(static_cast<size_t>(position_), 38);
}

std::u16string ole_guid_extractor::bare_guid() const {
    if (!found_) return std::u16string();
    std::u16string digits;
    const size_t brace = static_cast<size_t>(position_);
    // Offsets from the brace of the five digit groups (8-4-4-4-12), skipping the brace and dashes;
    // a group starting past the text ends the loop and a cut-off group is taken short.
    for (auto [offset, count] : {std::pair<size_t, size_t>{1, 8}, {10, 4}, {15, 4}, {20, 4}, {25, 12}}) {
        if (brace + offset >= text_.size()) break;
        digits += text_.substr(brace + offset, count);
    }
    return digits;
}

// The bare digits converted to the narrow charset.
std::string ole_guid_extractor::bare_guid_narrow() const { return tk_to_ansi(bare_guid()); }
