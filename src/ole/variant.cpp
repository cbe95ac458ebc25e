// DECIMAL, and ole_variant's construction, assignment, destruction and accessors, byte arrays
// included. Changes of type are in variant_convert.cpp, text forms in variant_text.cpp.
#include "ole/variant.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

#include "ole/variant_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

// ---------------------------------------------------------------------------------------------
// DECIMAL

int DECIMAL::digit(int position) const {
    if (position < 0 || position >= digit_count) return 0;
    // Digits count from the least significant, two to a byte, the even position in the low nibble;
    // positions outside 0..digit_count-1 read 0. Example 123: packed[0] is 0x23, packed[1] is
    // 0x01, digit(0) is 3, digit(2) is 1.
    return (packed[position / 2] >> ((position % 2) * 4)) & 0x0F;
}

bool operator==(const DECIMAL& a, const DECIMAL& b) noexcept {
    // Scale is compared too, so 1.0 and 1.00 compare unequal.
    return a.digit_count == b.digit_count && a.scale == b.scale && a.negative == b.negative &&
           std::memcmp(a.packed, b.packed, sizeof a.packed) == 0;
}

namespace {

// Builds a decimal from its significant digits, most significant first (no leading zeros).
DECIMAL make_decimal(const std::string& digits, int scale, bool negative) {
    DECIMAL dec;
    dec.digit_count = static_cast<uint8_t>(digits.size());
    dec.scale = static_cast<uint8_t>(scale);
    // An empty digit string is zero, which is never negative.
    dec.negative = negative && !digits.empty();
    for (size_t position = 0; position < digits.size(); ++position) {
        // Position 0 takes the last character, the least significant digit.
        unsigned value = static_cast<unsigned>(digits[digits.size() - 1 - position] - '0');
        dec.packed[position / 2] |= static_cast<uint8_t>(value << ((position % 2) * 4));
    }
    return dec;
}

}  // namespace

bool DECIMAL::from_string(std::string_view text, DECIMAL& out) {
    size_t pos = 0;
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
    std::string digits;
    long scale = 0;
    bool any_digit = false;
    for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
        any_digit = true;
        // Zeros are dropped only before the first nonzero digit: "007.50" gives digits "750" with
        // scale 2.
        if (!digits.empty() || text[pos] != '0') digits += text[pos];
    }
    if (pos < text.size() && text[pos] == '.') {
        ++pos;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
            any_digit = true;
            if (!digits.empty() || text[pos] != '0') digits += text[pos];
            // Every fraction digit adds to the scale, kept or not: "0.05" gives digits "5" with
            // scale 2.
            ++scale;
        }
    }
    // A sign or point without any digit, such as "-" or ".", is refused.
    if (!any_digit) return false;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool exponent_negative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) exponent_negative = text[pos++] == '-';
        if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return false;
        long exponent = 0;
        for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
            if (exponent < 100000) exponent = exponent * 10 + (text[pos] - '0');
        // A positive exponent lowers the scale: "1.5e3" gives digits "15" with scale -2.
        scale += exponent_negative ? exponent : -exponent;
    }
    while (pos < text.size() && is_blank(text[pos])) ++pos;
    if (pos != text.size()) return false;

    if (digits.empty()) {
        // Zero keeps its places (0.00), within the limit.
        out = make_decimal(std::string(), scale < 0 ? 0 : (scale > max_digits ? max_digits : scale), false);
        return true;
    }
    if (scale < 0) {
        // A negative scale becomes trailing zeros ("1.5e3" is "1500", scale 0); a result longer
        // than max_digits is refused, not rounded.
        if (static_cast<long>(digits.size()) - scale > max_digits) return false;
        digits.append(static_cast<size_t>(-scale), '0');
        scale = 0;
    }
    // Too many digits: round the excess off the fraction, halves away from zero.
    long excess = std::max(static_cast<long>(digits.size()) - max_digits, scale - max_digits);
    while (excess > 0) {
        // Digits can be dropped only from the fraction, so an excess larger than the scale means
        // the integer part alone is too long.
        if (excess > scale) return false;
        if (static_cast<size_t>(excess) >= digits.size()) {
            // Every digit falls below the last place: the value rounds to 0 or to one unit there.
            bool round_up = static_cast<size_t>(excess) == digits.size() && digits[0] >= '5';
            digits = round_up ? "1" : "";
            scale -= excess;
            break;
        }
        // The first dropped digit decides: "12351" with excess 2 keeps "123" and rounds up on '5'
        // to "124".
        bool round_up = digits[digits.size() - static_cast<size_t>(excess)] >= '5';
        digits.erase(digits.size() - static_cast<size_t>(excess));
        scale -= excess;
        if (round_up) {
            size_t position = digits.size();
            while (position > 0 && digits[position - 1] == '9') digits[--position] = '0';
            if (position == 0) digits.insert(digits.begin(), '1');
            else ++digits[position - 1];
        }
        // A carry can add a digit in front; it then costs one more place of the fraction.
        excess = static_cast<long>(digits.size()) - max_digits;
        if (digits.empty()) break;
    }
    size_t first = digits.find_first_not_of('0');
    digits = first == std::string::npos ? std::string() : digits.substr(first);
    out = make_decimal(digits, static_cast<int>(scale), negative);
    return true;
}

bool DECIMAL::from_plain_string(std::string_view text, DECIMAL& out) {
    auto is_digit = [](char c) { return c >= '0' && c <= '9'; };
    size_t pos = 0;
    // Only a leading '-' is taken, with no '+', blanks or exponent; ".5" and "5." are refused.
    const bool negative = !text.empty() && text[0] == '-';
    if (negative) ++pos;
    const size_t whole_at = pos;
    while (pos < text.size() && is_digit(text[pos])) ++pos;
    const size_t whole_digits = pos - whole_at;
    if (whole_digits == 0) return false;
    size_t fraction_at = pos, fraction_digits = 0;
    if (pos < text.size() && text[pos] == '.') {
        fraction_at = ++pos;
        while (pos < text.size() && is_digit(text[pos])) ++pos;
        fraction_digits = pos - fraction_at;
        if (fraction_digits == 0) return false;
    }
    // The fraction becomes the scale unchanged and nothing is rounded, so it may not exceed
    // max_digits places.
    if (pos != text.size() || fraction_digits > static_cast<size_t>(max_digits)) return false;

    // The digits without the point, most significant first; leading zeros are not significant.
    const size_t total = whole_digits + fraction_digits;
    // Reads the digit at an index across the point without building a copy of the digits.
    auto digit_at = [&](size_t digit_idx) {
        return digit_idx < whole_digits ? text[whole_at + digit_idx]
                                        : text[fraction_at + digit_idx - whole_digits];
    };
    size_t first = 0;
    while (first < total && digit_at(first) == '0') ++first;
    const size_t count = total - first;
    if (count > static_cast<size_t>(max_digits)) return false;

    DECIMAL dec;
    dec.digit_count = static_cast<uint8_t>(count);
    dec.scale = static_cast<uint8_t>(fraction_digits);
    // "-0.00" becomes a non-negative zero with scale 2.
    dec.negative = negative && count != 0;
    for (size_t position = 0; position < count; ++position) {
        const unsigned value = static_cast<unsigned>(digit_at(total - 1 - position) - '0');
        dec.packed[position / 2] |= static_cast<uint8_t>(value << ((position % 2) * 4));
    }
    out = dec;
    return true;
}

DECIMAL DECIMAL::from_int64(int64_t unscaled, uint8_t scale) {
    // Negating in unsigned arithmetic gives INT64_MIN its magnitude 9223372036854775808 without
    // overflow.
    uint64_t magnitude = unscaled < 0 ? 0 - static_cast<uint64_t>(unscaled) : static_cast<uint64_t>(unscaled);
    std::string digits = magnitude == 0 ? std::string() : print_decimal_uint(magnitude);
    return make_decimal(digits, scale > max_digits ? max_digits : scale, unscaled < 0);
}

std::string DECIMAL::to_string() const {
    std::string text;
    text.reserve(static_cast<size_t>(digit_count) + scale + 3);
    // A zero never prints with a minus sign.
    if (negative && digit_count != 0) text += '-';
    const int count = digit_count;
    // With no integer digits a single '0' goes before the point: digits "5" with scale 2 print as
    // "0.05".
    if (count <= scale) {
        text += '0';
    } else {
        for (int position = count - 1; position >= scale; --position) text += static_cast<char>('0' + digit(position));
    }
    if (scale > 0) {
        text += '.';
        // digit returns 0 past digit_count, which supplies the zeros between the point and the
        // first significant digit.
        for (int position = scale - 1; position >= 0; --position) text += static_cast<char>('0' + digit(position));
    }
    return text;
}

double DECIMAL::to_double() const {
    std::string text = to_string();
    double value = 0.0;
    // Going through the text lets from_chars round the decimal to the nearest double; when it
    // fails, value keeps 0.0.
    std::from_chars(text.data(), text.data() + text.size(), value);
    return value;
}

bool DECIMAL::to_int32(int32_t& out) const {
    const int count = digit_count;
    // More than ten integer digits never fit in 32 bits; ten are checked against the limit below
    // in 64-bit arithmetic.
    if (count - scale > 10) return false;
    uint64_t magnitude = 0;
    for (int position = count - 1; position >= scale; --position)
        magnitude = magnitude * 10 + static_cast<unsigned>(digit(position));
    if (scale > 0) {
        int first = digit(scale - 1);
        bool rest_zero = true;
        for (int position = 0; position < scale - 1; ++position)
            if (digit(position) != 0) rest_zero = false;
        // Rounds half to even: 2.5 gives 2, 3.5 gives 4, 2.51 gives 3; the first fraction digit
        // decides and the rest only breaks a tie.
        if (first > 5 || (first == 5 && (!rest_zero || (magnitude & 1)))) ++magnitude;
    }
    // A negative magnitude may reach 2147483648, since -2^31 fits in int32_t.
    const uint64_t limit = negative ? uint64_t(1) << 31 : (uint64_t(1) << 31) - 1;
    if (magnitude > limit) return false;
    // Negating in int64_t turns 2^31 into INT32_MIN without overflowing int32_t.
    out = negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude)) : static_cast<int32_t>(magnitude);
    return true;
}

// ---------------------------------------------------------------------------------------------
// Exceptions

ole_type_exception::ole_type_exception() : tk_exception("The operating type is not supported yet", 0) {}

ole_cast_exception::ole_cast_exception() : tk_exception("Cannot cast from source type to destination type", 0) {}

// ---------------------------------------------------------------------------------------------
// ole_variant: construction

ole_variant::ole_variant(const SYSTEMTIME& st, uint16_t microseconds) : vt_(VT_EMPTY) {
    set_date(st, microseconds);
}

void ole_variant::set_date(const SYSTEMTIME& st, uint16_t microseconds) {
    TK_TRACE(1, "Construct ole_variant from SYSTEMTIME");
    // clear releases any text, array or decimal held before the date member is written.
    clear();
    vt_ = VT_DATE;
    u_.date.st = st;
    u_.date.microseconds = microseconds;
    u_.date.year_as_written = false;
    u_.date.serial = 0.0;
    // The fields are stored even when no serial can be computed: a pure time (year 0) keeps its
    // fields with serial 0.0.
    if (!SystemTimeToVariantTime(st, &u_.date.serial)) {
        TK_TRACE(2, "Failed to convert SYSTEMTIME->VARIANT");
        u_.date.serial = 0.0;
    }
}

ole_variant::ole_variant(const CY& cy) : vt_(VT_CY) {
    TK_TRACE(1, "Construct ole_variant from CY");
    u_.cy = cy;
}

ole_variant::ole_variant(const DECIMAL& dec) : vt_(VT_DECIMAL) {
    TK_TRACE(1, "Construct ole_variant from DECIMAL");
    // Placement new begins the lifetime of the DECIMAL member of the union; clear ends it.
    new (&u_.dec) DECIMAL(dec);
}

// vt_ starts as VT_EMPTY so that set_text's clear has nothing to release.
ole_variant::ole_variant(std::u16string text) : vt_(VT_EMPTY) {
    TK_TRACE(1, "Construct ole_variant from BSTR");
    set_text(std::move(text));
}

ole_variant::ole_variant(const char16_t* text) : vt_(VT_EMPTY) {
    TK_TRACE(1, "Construct ole_variant from BSTR");
    // A null pointer gives the empty text.
    set_text(text == nullptr ? std::u16string() : std::u16string(text));
}

ole_variant::ole_variant(bool value) : vt_(VT_BOOL) {
    TK_TRACE(1, "ole_variant::ctor from bool (%d)", value ? 1 : 0);
    // VT_BOOL stores true as -1, all bits set, the VARIANT_BOOL convention of OLE Automation.
    u_.i2 = value ? -1 : 0;
}

// Plain char is VT_I1 whatever the platform's signedness of char.
ole_variant::ole_variant(char value) : vt_(VT_I1) {
    TK_TRACE(1, "ole_variant::ctor from char(%d)", value);
    u_.i1 = static_cast<int8_t>(value);
}

ole_variant::ole_variant(signed char value) : vt_(VT_I1) {
    TK_TRACE(1, "ole_variant::ctor from char(%d)", value);
    u_.i1 = value;
}

ole_variant::ole_variant(unsigned char value) : vt_(VT_UI1) {
    TK_TRACE(1, "ole_variant::ctor from byte(%d)", value);
    u_.ui1 = value;
}

ole_variant::ole_variant(short value) : vt_(VT_I2) {
    TK_TRACE(1, "ole_variant::ctor from short(%d)", value);
    u_.i2 = value;
}

ole_variant::ole_variant(unsigned short value) : vt_(VT_UI2) {
    TK_TRACE(1, "ole_variant::ctor from ushort(%d)", value);
    u_.ui2 = value;
}

ole_variant::ole_variant(int value) : vt_(VT_I4) {
    TK_TRACE(1, "ole_variant::ctor from int(%d)", value);
    u_.i4 = value;
}

ole_variant::ole_variant(unsigned int value) : vt_(VT_UI4) {
    TK_TRACE(1, "ole_variant::ctor from uint(%u)", value);
    u_.ui4 = value;
}

// long is VT_I8 even where long has 32 bits; it is widened into the 64-bit member.
ole_variant::ole_variant(long value) : vt_(VT_I8) {
    TK_TRACE(1, "ole_variant::ctor(hyper, %lld)", static_cast<long long>(value));
    u_.i8 = value;
}

ole_variant::ole_variant(long long value) : vt_(VT_I8) {
    TK_TRACE(1, "ole_variant::ctor(hyper, %lld)", value);
    u_.i8 = value;
}

ole_variant::ole_variant(unsigned long value) : vt_(VT_UI8) {
    TK_TRACE(1, "ole_variant::ctor(uhyper, %llu)", static_cast<unsigned long long>(value));
    u_.ui8 = value;
}

ole_variant::ole_variant(unsigned long long value) : vt_(VT_UI8) {
    TK_TRACE(1, "ole_variant::ctor(uhyper, %llu)", value);
    u_.ui8 = value;
}

ole_variant::ole_variant(float value) : vt_(VT_R4) {
    TK_TRACE(1, "ole_variant::ctor from float(%f)", static_cast<double>(value));
    u_.r4 = value;
}

ole_variant::ole_variant(double value) : vt_(VT_R8) {
    TK_TRACE(1, "ole_variant::ctor from double(%e)", value);
    u_.r8 = value;
}

// attach_string converts the narrow text with tk_from_ansi and stores it as VT_BSTR.
ole_variant::ole_variant(std::string_view text) : vt_(VT_EMPTY) {
    TK_TRACE(1, "ole_variant::ctor from string(%.*s)", static_cast<int>(text.size()), text.data());
    attach_string(text);
}

// A null pointer is read as the empty text.
ole_variant::ole_variant(const char* text) : ole_variant(std::string_view(text == nullptr ? "" : text)) {}

ole_variant::ole_variant(const std::string& text) : ole_variant(std::string_view(text)) {}

ole_variant::ole_variant(size_t length, const uint8_t* bytes) : vt_(VT_EMPTY) {
    attach_binary(length, bytes);
}

ole_variant::ole_variant(const std::vector<uint8_t>& bytes) : vt_(VT_EMPTY) {
    attach_binary(bytes);
}

ole_variant ole_variant::make_error(std::u16string source_text) {
    TK_TRACE(1, "ole_variant::make_error(%s)", TK_W(source_text));
    // result starts empty, so the text can be constructed over its union without a clear first.
    ole_variant result;
    new (&result.u_.text) std::u16string(std::move(source_text));
    // VT_ERROR keeps its text in the same member as VT_BSTR, so copy, move and clear handle both
    // alike.
    result.vt_ = VT_ERROR;
    return result;
}

// ---------------------------------------------------------------------------------------------
// ole_variant: copy, move, destruction

void ole_variant::copy_from(const ole_variant& other) {
    // Constructs into u_ without destroying what is there, so it is called only on an empty
    // variant: from the copy constructor or after clear.
    switch (other.vt_) {
    case VT_BSTR:
    case VT_ERROR:
        new (&u_.text) std::u16string(other.u_.text);
        vt_ = other.vt_;
        break;
    case VT_DECIMAL:
        new (&u_.dec) DECIMAL(other.u_.dec);
        vt_ = VT_DECIMAL;
        break;
    case VT_DATE:
        TK_TRACE(1, "Special processing for VT_DATE");
        // A date is copied as a whole: fields, microseconds, year flag and serial.
        u_.date = other.u_.date;
        vt_ = VT_DATE;
        break;
    case VT_I8:
    case VT_UI8:
        TK_TRACE(1, "Special processing for VT_(U)I8 type");
        u_.ui8 = other.u_.ui8;
        vt_ = other.vt_;
        break;
    case VT_SAFEARRAY:
    case VT_BYTE_ARRAY:
        TK_TRACE(1, "Special processing for VT_SAFEARRAY");
        try {
            // Both array types arrive as VT_BYTE_ARRAY, so a copy of a VT_SAFEARRAY reports
            // VT_BYTE_ARRAY.
            new (&u_.array) SAFEARRAY(other.u_.array);
            vt_ = VT_BYTE_ARRAY;
        } catch (const std::bad_alloc&) {
            new (&u_.text) std::u16string();
            vt_ = VT_ERROR;
        }
        break;
    default:
        u_.ui8 = other.u_.ui8;
        vt_ = other.vt_;
        break;
    }
}

void ole_variant::move_from(ole_variant& other) noexcept {
    // The type is read before the switch because other.clear() resets other.vt_; a moved
    // VT_SAFEARRAY arrives as VT_BYTE_ARRAY, as copies do.
    const VARTYPE moved = other.vt_ == VT_SAFEARRAY ? VT_BYTE_ARRAY : other.vt_;
    switch (other.vt_) {
    case VT_BSTR:
    case VT_ERROR:
        new (&u_.text) std::u16string(std::move(other.u_.text));
        // Destroys the moved-from string and leaves the source VT_EMPTY.
        other.clear();
        break;
    case VT_SAFEARRAY:
    case VT_BYTE_ARRAY:
        new (&u_.array) SAFEARRAY(std::move(other.u_.array));
        other.clear();
        break;
    default:
        // Numbers, decimals and dates own nothing: their bytes are the value.
        static_assert(std::is_trivially_copyable_v<DECIMAL> && std::is_trivially_copyable_v<date_value>);
        // A bytewise copy of the whole union carries whichever member is active; the static_assert
        // above keeps the DECIMAL and date members trivially copyable.
        std::memcpy(static_cast<void*>(&u_), static_cast<const void*>(&other.u_), sizeof u_);
        // Leaves the source in the state clear gives: VT_EMPTY with its 64-bit member zero.
        other.u_.ui8 = 0;
        other.vt_ = VT_EMPTY;
        break;
    }
    vt_ = moved;
}

ole_variant::ole_variant(const ole_variant& other) : vt_(VT_EMPTY) {
    TK_TRACE(1, "ole_variant::copy ctor");
    copy_from(other);
}

ole_variant::ole_variant(ole_variant&& other) noexcept : vt_(VT_EMPTY) { move_from(other); }

ole_variant& ole_variant::operator=(const ole_variant& other) {
    // Without this check clear would destroy the source before it is copied.
    if (this == &other) return *this;
    if (other.vt_ == VT_DATE) {
        TK_TRACE(1, "%04d-%02d-%02d %02d:%02d:%02d", other.u_.date.st.wYear, other.u_.date.st.wMonth,
                 other.u_.date.st.wDay, other.u_.date.st.wHour, other.u_.date.st.wMinute,
                 other.u_.date.st.wSecond);
    }
    if (vt_ == VT_BSTR && other.vt_ == VT_BSTR) {
        u_.text = other.u_.text;   // reuses the buffer
        return *this;
    }
    // Every pair but text to text clears first, so a copy_from that throws while copying a string
    // leaves this variant VT_EMPTY.
    clear();
    copy_from(other);
    return *this;
}

ole_variant& ole_variant::move_assign(ole_variant& other) noexcept {
    // A self-move would otherwise clear the value before moving it.
    if (this == &other) return *this;
    clear();
    move_from(other);
    return *this;
}

void ole_variant::clear() noexcept {
    // Only the members that own resources or were begun by placement new are destroyed; the other
    // types just drop their bytes.
    switch (vt_) {
    case VT_BSTR:
    case VT_ERROR:
        u_.text.~basic_string();
        break;
    case VT_SAFEARRAY:
    case VT_BYTE_ARRAY:
        u_.array.~SAFEARRAY();
        break;
    case VT_DECIMAL:
        u_.dec.~DECIMAL();
        break;
    default:
        break;
    }
    vt_ = VT_EMPTY;
    // Zeroes the 64-bit member so a later bytewise copy of an empty variant carries 0.
    u_.ui8 = 0;
}

void ole_variant::set_null() noexcept {
    clear();
    // VT_NULL holds no value; get_bytes reports it as 0 bytes.
    vt_ = VT_NULL;
}

void ole_variant::set_text(std::u16string text) {
    clear();
    new (&u_.text) std::u16string(std::move(text));
    vt_ = VT_BSTR;
}

// ---------------------------------------------------------------------------------------------
// ole_variant: accessors

VARTYPE ole_variant::get_type() const {
    TK_TRACE(1, "ole_variant::get_type");
    return vt_;
}

// These accessors answer another type with an empty SYSTEMTIME, 0, CY{} or a null pointer rather
// than raising.
SYSTEMTIME ole_variant::get_systemtime() const { return vt_ == VT_DATE ? u_.date.st : SYSTEMTIME{}; }

uint16_t ole_variant::get_microseconds() const { return vt_ == VT_DATE ? u_.date.microseconds : 0; }

double ole_variant::get_date_serial() const { return vt_ == VT_DATE ? u_.date.serial : 0.0; }

int64_t ole_variant::get_i8() const noexcept { return vt_ == VT_I8 ? u_.i8 : 0; }

uint64_t ole_variant::get_ui8() const noexcept { return vt_ == VT_UI8 ? u_.ui8 : 0; }

CY ole_variant::get_cy() const noexcept { return vt_ == VT_CY ? u_.cy : CY{}; }

// The pointers refer into the union and stay valid until the variant is changed or destroyed.
const DECIMAL* ole_variant::get_decimal() const noexcept { return vt_ == VT_DECIMAL ? &u_.dec : nullptr; }

const std::u16string* ole_variant::get_bstr() const noexcept { return vt_ == VT_BSTR ? &u_.text : nullptr; }

const std::u16string* ole_variant::get_error_text() const noexcept { return vt_ == VT_ERROR ? &u_.text : nullptr; }

// ---------------------------------------------------------------------------------------------
// ole_variant: byte arrays and text

size_t ole_variant::get_bytes(const uint8_t*& data) const {
    if (vt_ == VT_BYTE_ARRAY) {
        // data points into the array's own buffer and stays valid only while this variant keeps
        // that array unchanged.
        data = u_.array.data.data();
        return get_safe_array_size(u_.array);
    }
    if (vt_ == VT_EMPTY || vt_ == VT_NULL) {
        data = nullptr;
        return 0;
    }
    // Any other type is an internal error, raised as tk_mail_assertion.
    throw tk_mail_assertion("ole_var", __LINE__);
}

size_t ole_variant::get_safe_array_size(const SAFEARRAY& array) {
    TK_TRACE(1, "get_safe_array_size");
    const int64_t lower = array.lower_bound;
    // With lower bound L and n elements the upper bound is L+n-1, so the size is n and an empty
    // array gives 0: L = 1, n = 3 gives upper 3 and size 3.
    const int64_t upper = lower + static_cast<int64_t>(array.data.size()) - 1;
    TK_TRACE(1, "lower=%d, upper=%d", static_cast<int>(lower), static_cast<int>(upper));
    return upper < lower ? 0 : static_cast<size_t>(upper - lower + 1);
}

void ole_variant::allocate_safe_array(size_t size) {
    TK_TRACE(1, "ole_variant::allocate_safe_array (size=%d)", static_cast<int>(size));
    // An existing byte array is resized in place, keeping its first bytes; any other type is
    // cleared and replaced by a new zero-filled array.
    if (vt_ == VT_BYTE_ARRAY) {
        if (u_.array.data.size() != size) {
            TK_TRACE(1, "Redimension array");
            u_.array.data.resize(size);   // new elements are zero
        }
        return;
    }
    clear();
    new (&u_.array) SAFEARRAY();
    vt_ = VT_BYTE_ARRAY;
    u_.array.data.resize(size);
}

void ole_variant::attach_binary(size_t length, const uint8_t* bytes) {
    TK_TRACE(1, "ole_variant::attach_binary(2)");
    // A null pointer is accepted only with length 0, which gives an empty array.
    if (bytes == nullptr && length != 0) throw tk_mail_assertion("ole_var", __LINE__);
    allocate_safe_array(length);
    // The copy is skipped for length 0, where data() may be null.
    if (length != 0) std::memcpy(u_.array.data.data(), bytes, length);
}

void ole_variant::attach_binary(const std::vector<uint8_t>& bytes) {
    TK_TRACE(1, "ole_variant::attach_binary(1)");
    allocate_safe_array(bytes.size());
    if (!bytes.empty()) std::memcpy(u_.array.data.data(), bytes.data(), bytes.size());
}

void ole_variant::attach_string(std::string_view text) {
    TK_TRACE(1, "ole_variant::attach_string('%.*s')", static_cast<int>(text.size()), text.data());
    set_text(tk_from_ansi(text));
}
