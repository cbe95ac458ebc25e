// ole_variant's changes of type: numbers and truth values of any variant, and values of a given
// type read from text (from_string, from_wstring), as OLE Automation converts them.
#include "ole/variant.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "ole/variant_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Result codes of the OLE Automation conversions, for the trace lines.
constexpr uint32_t S_OK = 0;
constexpr uint32_t DISP_E_TYPEMISMATCH = 0x80020005;
constexpr uint32_t DISP_E_OVERFLOW = 0x8002000A;

bool is_ascii(std::string_view text) {
    for (char c : text)
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    return true;
}

bool ascii_equal_nocase(std::string_view text, std::string_view lower_word) {
    if (text.size() != lower_word.size()) return false;
    for (size_t pos = 0; pos < text.size(); ++pos) {
        char c = text[pos];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != lower_word[pos]) return false;
    }
    return true;
}

std::string replace_commas(std::string_view text) {
    std::string copy(text);
    for (char& c : copy)
        if (c == ',') c = '.';
    return copy;
}

// The leading integer of a text as C's strtoll reads it: blanks, an optional sign, digits;
// saturated at the 64-bit limits; no digits give 0.
int64_t leading_int64(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    uint64_t magnitude = 0;
    bool saturated = false;
    // Nineteen digits always fit 64 bits: only longer numbers need the overflow test.
    const size_t digits_at = pos;
    for (; pos < text.size() && pos - digits_at < 19 && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        magnitude = magnitude * 10 + static_cast<unsigned>(text[pos] - '0');
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10) saturated = true;
        else magnitude = magnitude * 10 + digit;
    }
    const uint64_t limit = negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (saturated || magnitude > limit) magnitude = limit;
    return negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
}

// The leading unsigned integer as C's "%u"/"%llu" scanning reads it: a '-' wraps around, an
// overflow saturates. No digits give 0.
uint64_t leading_uint64(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    uint64_t magnitude = 0;
    const size_t digits_at = pos;
    for (; pos < text.size() && pos - digits_at < 19 && text[pos] >= '0' && text[pos] <= '9'; ++pos)
        magnitude = magnitude * 10 + static_cast<unsigned>(text[pos] - '0');
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        unsigned digit = static_cast<unsigned>(text[pos] - '0');
        if (magnitude > (std::numeric_limits<uint64_t>::max() - digit) / 10)
            return std::numeric_limits<uint64_t>::max();
        magnitude = magnitude * 10 + digit;
    }
    return negative ? 0 - magnitude : magnitude;
}

// C's atof without the locale: blanks, then the longest floating-point prefix ('.' as the
// separator); no number gives 0.0.
double leading_double(std::string_view text) {
    size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) return 0.0;
    double value = 0.0;
    auto result = std::from_chars(text.data() + pos, text.data() + text.size(), value);
    if (result.ec == std::errc::result_out_of_range) {
        // from_chars leaves the value alone; C gives HUGE_VAL or 0.
        std::string rest(text.substr(pos, static_cast<size_t>(result.ptr - (text.data() + pos))));
        value = std::strtod(rest.c_str(), nullptr);
    } else if (result.ec != std::errc()) {
        value = 0.0;
    }
    return negative ? -value : value;
}

// A number read with ',' taken for '.'; the copy that replaces the commas is made only when
// there is one.
double read_double(std::string_view text) {
    return text.find(',') == std::string_view::npos ? leading_double(text) : leading_double(replace_commas(text));
}

// A decimal with ',' taken for '.': the plain notation directly, any other text through the
// general reading.
bool read_decimal(std::string_view text, DECIMAL& out) {
    return DECIMAL::from_plain_string(text, out) || DECIMAL::from_string(replace_commas(text), out);
}

// Toward zero, keeping the low 32 bits; a NaN or a number beyond 64 bits gives 0 rather than
// an undefined conversion.
int32_t truncate_to_int32(double value) {
    if (!(std::fabs(value) < 9.2e18)) return 0;
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<int64_t>(value)));
}

// A decimal rounded to four places (halves to the even one) as a currency count; false when it
// does not fit.
bool currency_from_decimal(const DECIMAL& dec, CY& out) {
    const int scale = dec.scale;
    const int count = dec.digit_count;
    // Unscaled digits at or above 10^-4.
    const int drop = scale > 4 ? scale - 4 : 0;
    const int keep = count - drop;
    if (keep > 19) return false;
    uint64_t magnitude = 0;
    for (int position = count - 1; position >= drop; --position)
        magnitude = magnitude * 10 + static_cast<unsigned>(dec.digit(position));
    for (int pad = scale; pad < 4; ++pad) {
        if (magnitude > std::numeric_limits<uint64_t>::max() / 10) return false;
        magnitude *= 10;
    }
    if (drop > 0) {
        int first = dec.digit(drop - 1);
        bool rest_zero = true;
        for (int position = 0; position < drop - 1; ++position)
            if (dec.digit(position) != 0) rest_zero = false;
        if (first > 5 || (first == 5 && (!rest_zero || (magnitude & 1)))) ++magnitude;
    }
    const uint64_t limit = dec.negative ? uint64_t(1) << 63 : (uint64_t(1) << 63) - 1;
    if (magnitude > limit) return false;
    out.int64 = dec.negative ? static_cast<int64_t>(0 - magnitude) : static_cast<int64_t>(magnitude);
    return true;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// ole_variant: numbers and truth values

int32_t ole_variant::to_long() const {
    TK_TRACE(1, "ole_variant::to_long(vt=%08X)", vt_);
    switch (vt_) {
    case VT_EMPTY:
    case VT_NULL: return 0;
    case VT_I2:
    case VT_BOOL: return u_.i2;
    case VT_I4:
    case VT_INT: return u_.i4;
    case VT_UI4:
    case VT_UINT: return static_cast<int32_t>(u_.ui4);
    case VT_R4: return truncate_to_int32(u_.r4);
    case VT_R8: return truncate_to_int32(u_.r8);
    case VT_DECIMAL: {
        int32_t result = 0;
        bool converted = u_.dec.to_int32(result);
        TK_TRACE(1, "from DECIMAL, hr=%08X", converted ? S_OK : DISP_E_OVERFLOW);
        return converted ? result : 0;
    }
    case VT_I1: return u_.i1;
    case VT_UI1: return u_.ui1;
    case VT_UI2: return u_.ui2;
    case VT_I8:
    case VT_UI8: return static_cast<int32_t>(static_cast<uint32_t>(u_.ui8));
    default: throw tk_mail_assertion("ole_var", __LINE__);
    }
}

double ole_variant::to_double() const {
    TK_TRACE(1, "ole_variant::to_double(%08X)", vt_);
    switch (vt_) {
    case VT_EMPTY:
    case VT_NULL: return 0.0;
    case VT_I2:
    case VT_BOOL: return u_.i2;
    case VT_I4:
    case VT_INT: return u_.i4;
    case VT_I1: return u_.i1;
    case VT_UI1: return u_.ui1;
    case VT_UI2: return u_.ui2;
    case VT_UI4:
    case VT_UINT: return u_.ui4;
    case VT_R4: return u_.r4;
    case VT_R8: return u_.r8;
    case VT_CY: {
        double result = static_cast<double>(u_.cy.int64) / 10000.0;
        TK_TRACE(1, "from CURRECY: res=%lg, hr=%08X", result, S_OK);
        return result;
    }
    case VT_DECIMAL: {
        double result = u_.dec.to_double();
        TK_TRACE(1, "from DECIMAL: res=%lg, hr=%08X", result, S_OK);
        return result;
    }
    case VT_I8: return static_cast<double>(u_.i8);
    case VT_UI8: return static_cast<double>(u_.ui8);
    default: throw tk_mail_assertion("ole_var", __LINE__);
    }
}

bool ole_variant::to_bool() const {
    TK_TRACE(1, "ole_variant::to_bool(vt=%08X)", vt_);
    switch (vt_) {
    case VT_EMPTY:
    case VT_NULL: return false;
    case VT_I1: return u_.i1 != 0;
    case VT_UI1: return u_.ui1 != 0;
    case VT_I2: return u_.i2 != 0;
    case VT_UI2: return u_.ui2 != 0;
    case VT_I4:
    case VT_INT: return u_.i4 != 0;
    case VT_UI4:
    case VT_UINT: return u_.ui4 != 0;
    case VT_I8:
    case VT_UI8: return u_.ui8 != 0;
    case VT_R4: return u_.r4 != 0.0f;   // a NaN is true
    case VT_R8: return u_.r8 != 0.0;
    case VT_BOOL: return u_.i2 == -1;
    case VT_DECIMAL: return to_long() != 0;
    default: throw tk_mail_assertion("ole_var", __LINE__);
    }
}

// ---------------------------------------------------------------------------------------------
// ole_variant: from text

ole_variant ole_variant::from_string(std::string_view text, VARTYPE vt) {
    TK_TRACE(1, "ole_variant::from_string('%.*s', 0x%08X)", static_cast<int>(text.size()), text.data(), vt);
    if (text.empty() && vt != VT_BSTR) return ole_variant();
    switch (vt) {
    case VT_I1: return ole_variant(static_cast<signed char>(leading_int64(text)));
    case VT_UI1: return ole_variant(static_cast<unsigned char>(leading_int64(text)));
    case VT_I2: return ole_variant(static_cast<short>(leading_int64(text)));
    case VT_UI2: return ole_variant(static_cast<unsigned short>(leading_int64(text)));
    case VT_I4: return ole_variant(static_cast<int>(leading_int64(text)));
    case VT_UI4: return ole_variant(static_cast<unsigned int>(leading_uint64(text)));
    case VT_I8: return ole_variant(static_cast<long long>(leading_int64(text)));
    case VT_UI8: return ole_variant(static_cast<unsigned long long>(leading_uint64(text)));
    case VT_R4: return ole_variant(static_cast<float>(read_double(text)));
    case VT_R8: return ole_variant(read_double(text));
    case VT_CY: {
        TK_TRACE(1, "GOT VT_CY");
        DECIMAL dec;
        CY cy;
        if (!read_decimal(text, dec)) {
            TK_TRACE(3, "VarCyFromStr failed: %08X", DISP_E_TYPEMISMATCH);
            return ole_variant();
        }
        if (!currency_from_decimal(dec, cy)) {
            TK_TRACE(3, "VarCyFromStr failed: %08X", DISP_E_OVERFLOW);
            return ole_variant();
        }
        return ole_variant(cy);
    }
    case VT_DECIMAL: {
        TK_TRACE(1, "GOT VT_DECIMAL");
        DECIMAL dec;
        if (!read_decimal(text, dec)) {
            TK_TRACE(3, "VarDecFromStr failed: %08X", DISP_E_TYPEMISMATCH);
            return ole_variant();
        }
        return ole_variant(dec);
    }
    case VT_DATE:
        TK_TRACE(1, "GOT VT_DATE");
        return from_date_text(text);
    case VT_BOOL: {
        if (text.size() >= 2 && text.size() <= 5) {
            // The English words compare the same in every locale; the locale's comparison is
            // asked only for other texts.
            if (ascii_equal_nocase(text, "yes") || ascii_equal_nocase(text, "true")) return ole_variant(true);
            if (ascii_equal_nocase(text, "no") || ascii_equal_nocase(text, "false")) return ole_variant(false);
            std::u16string wide;
            if (!is_ascii(text) && tk_ansi_to_wide(std::string(text).c_str(), wide)) {
                if (tk_equal_nocase(wide, u"yes") || tk_equal_nocase(wide, u"true")) return ole_variant(true);
                if (tk_equal_nocase(wide, u"no") || tk_equal_nocase(wide, u"false")) return ole_variant(false);
            }
        }
        return ole_variant(static_cast<int>(leading_int64(text)) != 0);
    }
    case VT_BLOB:
    case VT_BYTE_ARRAY: return from_hex(text);
    default: return from_text_by_change_type(text, vt);
    }
}

// One value built where the caller wants it (a single return): VT_DATE, or VT_EMPTY for a text
// that is no date.
ole_variant ole_variant::from_date_text(std::string_view text) {
    const ole_date date(text);
    ole_variant result;
    if (date.is_valid()) {
        result.set_date(date.st, date.microseconds);
        result.u_.date.year_as_written = date.year_as_written;
    }
    return result;
}

ole_variant ole_variant::from_hex(std::string_view text) {
    if (text.size() % 2 != 0) {
        TK_TRACE(2, "Incorrect BLOB (size is odd)");
        return ole_variant();
    }
    size_t pos = 0;
    if (text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) pos = 2;
    TK_TRACE(1, "Got BLOB size: %d", static_cast<int>(text.size()));
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    ole_variant result;
    result.allocate_safe_array((text.size() - pos) / 2);
    uint8_t* out = result.u_.array.data.data();
    for (size_t byte_idx = 0; pos < text.size(); pos += 2, ++byte_idx) {
        int high = nibble(text[pos]), low = nibble(text[pos + 1]);
        if (high >= 0 && low >= 0) out[byte_idx] = static_cast<uint8_t>(high << 4 | low);
    }
    return result;
}

// The remaining types go through the text value and a change of type, as the platform's
// VariantChangeType would: text stays text, VT_EMPTY clears, the machine-size integers read a
// number (rounded to the nearest, halves to even, within 32 bits); everything else cannot be made
// from text.
ole_variant ole_variant::from_text_by_change_type(std::string_view text, VARTYPE vt) {
    ole_variant result;
    result.attach_string(text);
    bool changed = false;
    switch (vt) {
    case VT_BSTR: changed = true; break;
    case VT_EMPTY:
        result.clear();
        changed = true;
        break;
    case VT_INT:
    case VT_UINT: {
        DECIMAL dec;
        int32_t value = 0;
        if (!DECIMAL::from_string(text, dec)) break;
        if (vt == VT_INT) {
            if (!dec.to_int32(value)) break;
            result.clear();
            result.vt_ = VT_INT;
            result.u_.i4 = value;
            changed = true;
        } else {
            // The unsigned range: read the rounded magnitude through the 64-bit currency path.
            CY cy;
            DECIMAL whole = dec;
            if (!currency_from_decimal(whole, cy)) break;
            int64_t rounded = cy.int64 / 10000;
            int64_t rest = cy.int64 % 10000;
            if (rest > 5000 || (rest == 5000 && (rounded & 1))) ++rounded;
            if (rounded < 0 || rounded > 0xFFFFFFFFLL) break;
            result.clear();
            result.vt_ = VT_UINT;
            result.u_.ui4 = static_cast<uint32_t>(rounded);
            changed = true;
        }
        break;
    }
    default: break;
    }
    if (!changed) throw ole_type_exception();
    TK_TRACE(1, "VariantChangeType succeeded");
    return result;
}

ole_variant ole_variant::from_wstring(std::u16string_view text, VARTYPE vt) {
    TK_TRACE(1, "ole_variant::from_wstring");
    if (vt == VT_BSTR) return ole_variant(std::u16string(text));
    return from_string(tk_to_ansi(text), vt);
}

bool ole_variant::is_quoted_type(VARTYPE vt) noexcept { return vt == VT_BSTR || vt == VT_DATE; }
