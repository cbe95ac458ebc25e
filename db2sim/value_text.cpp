// Text of the stand-in: UTF-8 and UTF-16 conversions, upper-casing as DB2 folds names, quoted
// names and hexadecimal forms.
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

// ---------------------------------------------------------------------------------------------
// Text

bool utf16_to_utf8(std::u16string_view in, std::string& out) {
    // Every text parameter passes through here: the length is counted first, then the bytes are
    // written in place rather than pushed one by one.
    const std::size_t n = in.size();
    // Counts output bytes with the same case split the write loop uses, so the resize below is
    // exact and p ends at out.end(); a lone surrogate is counted as three bytes because it is
    // later written as U+FFFD.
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
    // resize replaces any earlier contents of out; an empty input leaves it empty and the function
    // returns true.
    out.resize(bytes);
    // Cleared once any lone surrogate is replaced, so the caller learns that the text was altered.
    bool paired = true;
    char* p = out.data();
    for (std::size_t idx = 0; idx < n; ++idx) {
        std::uint32_t c = in[idx];
        if (c < 0x80) {
            *p++ = static_cast<char>(c);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDBFF && idx + 1 < n && in[idx + 1] >= 0xDC00 && in[idx + 1] <= 0xDFFF) {
            // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is written
            // as four bytes.
            c = 0x10000 + ((c - 0xD800) << 10) + (in[idx + 1] - 0xDC00);
            ++idx;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;  // a lone surrogate cannot be stored as UTF-8
            paired = false;
        }
        // Here c lies between 0x80 and 0x10FFFF, so one of the three branches always applies; for
        // example, 0xE9 becomes C3 A9.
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
    return paired;
}

namespace {
// Decodes one code point; bad sequences give U+FFFD and advance one byte.
std::uint32_t next_code_point(std::string_view in, std::size_t& idx) {
    // Returns 0xFFFFFFFF as a marker for any invalid sequence, and callers test for it. The checks
    // reject overlong forms (C0 and C1 leads, three-byte values below 0x800, four-byte values
    // below 0x10000), encoded surrogates, values above 0x10FFFF and truncated sequences. Example:
    // C3 A9 gives (0x03 << 6) | 0x29 = 0xE9 and advances idx by two.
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
    // A code point never yields more UTF-16 units than it took bytes (four bytes give two units,
    // and a bad byte gives one), so this reservation always suffices.
    out.reserve(in.size());
    std::size_t idx = 0;
    while (idx < in.size()) {
        std::uint32_t c = next_code_point(in, idx);
        if (c == 0xFFFFFFFF) c = 0xFFFD;
        if (c >= 0x10000) {
            // Example: 0x1F600 minus 0x10000 is 0xF600, which gives D83D and then DE00.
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
    // For valid UTF-8 this equals the size utf8_to_utf16 would produce, without building the
    // string.
    for (unsigned char b : utf8) {
        if ((b & 0xC0) != 0x80) ++units;   // a lead byte starts a code point
        if ((b & 0xF8) == 0xF0) ++units;   // four-byte sequences need a surrogate pair
    }
    return units;
}

bool is_valid_utf8(std::string_view text) {
    std::size_t idx = 0;
    // An empty string counts as valid.
    while (idx < text.size())
        if (next_code_point(text, idx) == 0xFFFFFFFF) return false;
    return true;
}

std::string to_upper(std::string_view text) {
    bool ascii = true;
    for (unsigned char c : text)
        if (c >= 0x80) { ascii = false; break; }
    std::string out(text);
    // Pure ASCII is folded byte by byte, and only a to z change.
    if (ascii) {
        for (char& c : out)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        return out;
    }
    std::u16string wide;
    utf8_to_utf16(text, wide);
    // Upper-casing can lengthen text (one character may become two), hence the doubled buffer; if
    // the result still does not fit, ICU reports a failure and the unchanged copy is returned.
    std::u16string upper(wide.size() * 2 + 4, u'\0');
    UErrorCode status = U_ZERO_ERROR;
    int32_t n = u_strToUpper(reinterpret_cast<UChar*>(upper.data()), static_cast<int32_t>(upper.size()),
                             reinterpret_cast<const UChar*>(wide.data()), static_cast<int32_t>(wide.size()), "",
                             &status);
    if (U_FAILURE(status)) return out;
    upper.resize(n);
    // utf16_to_utf8 overwrites out with the upper-cased text.
    utf16_to_utf8(upper, out);
    return out;
}

std::string quote_name(const std::string& schema, const std::string& name) {
    // Joins with a dot and adds no quotes; an empty schema gives the name alone.
    return schema.empty() ? name : schema + "." + name;
}

std::string hex_upper(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        // The high nibble comes first, so byte 0x1F gives 1F; an empty input gives an empty
        // string.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

}  // namespace db2sim
