/*
 * Converts text between UTF-16 and either UTF-8 or the locale's charset. ICU does the locale
 * conversions through a per-thread converter, and a hand-written loop decodes UTF-8. The file also
 * holds small text helpers (trimming, splitting, hex, upper-casing), a case-insensitive comparison
 * through a per-thread ICU collator, and file helpers: existence checks, a buffered line reader
 * over a raw descriptor, and the running program's path. The throwing converters wrap the
 * bool-returning ones and raise tk_exception_ex with EILSEQ when they fail.
 */
#include "tk/text_utils.h"

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>
#include <cwctype>
#include <memory>
#include <utility>

#include <unicode/locid.h>
#include <unicode/coll.h>
#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ustring.h>

#include "tk/exceptions.h"
#include "tk/trace_log.h"

namespace {

// The casts let ICU's UChar APIs take char16_t buffers; both are 16-bit code units.
const UChar* as_uchar(const char16_t* p) { return reinterpret_cast<const UChar*>(p); }
UChar* as_uchar(char16_t* p) { return reinterpret_cast<UChar*>(p); }

// An exact match is enough, because tk_ansi_charset already folds the UTF-8 spellings and the C
// locale into "UTF-8".
bool charset_is_utf8(const char* name) {
    return std::strcmp(name, "UTF-8") == 0;
}

// Each thread keeps its own converter for the locale charset (ICU converters are not shared).
struct converter_deleter {
    void operator()(UConverter* c) const { ucnv_close(c); }
};

// The charset is read again on each call, so a locale change made later opens a new converter. A
// null result means ICU could not open the charset.
UConverter* locale_converter() {
    thread_local std::unique_ptr<UConverter, converter_deleter> converter;
    thread_local std::string converter_charset;
    const char* charset = tk_ansi_charset();
    // A null converter also passes this test, so a charset that ICU refuses is tried again on the
    // next call.
    if (!converter || converter_charset != charset) {
        UErrorCode status = U_ZERO_ERROR;
        converter.reset(ucnv_open(charset, &status));
        if (U_FAILURE(status)) converter.reset();
        // ICU's own substitute is often the control character SUB; text for people and
        // databases gets '?' as the platform's default character.
        if (converter) ucnv_setSubstChars(converter.get(), "?", 1, &status);
        converter_charset = charset;
    }
    return converter.get();
}

bool utf16_to_utf8(std::u16string_view text, std::string& out, bool substitute) {
    // Three bytes per unit is the worst case: a BMP unit needs at most 3 bytes, and a surrogate
    // pair (2 units) needs 4.
    out.resize(text.size() * 3);
    int32_t length = 0;
    UErrorCode status = U_ZERO_ERROR;
    // With substitute false, U_SENTINEL makes an unpaired surrogate an error; with true, it
    // becomes '?'.
    u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length, as_uchar(text.data()),
                       static_cast<int32_t>(text.size()), substitute ? u'?' : U_SENTINEL,
                       nullptr, &status);
    if (U_FAILURE(status)) return false;
    // The buffer is trimmed to the bytes actually written, so "é" (one unit, buffer of 3) ends
    // with a length of 2.
    out.resize(static_cast<size_t>(length));
    return true;
}

// Most values read from MySQL are plain ASCII: they are widened unit by unit; anything else goes
// through ICU, which refuses ill-formed UTF-8 (overlong forms, surrogates, cut sequences).
bool utf8_to_utf16(std::string_view text, std::u16string& out) {
    // Decoded here rather than by ICU: a value of every row of a migration passes through, and the
    // plain loop takes a third of the instructions. Only well-formed UTF-8 is accepted (no
    // overlong forms, surrogates or code points past U+10FFFF), as u_strFromUTF8 accepts it.
    out.resize(text.size());
    // Each input byte gives at most one UTF-16 unit (a 4-byte sequence gives 2), so out never
    // needs to grow past text.size().
    const auto* in = reinterpret_cast<const unsigned char*>(text.data());
    const size_t size = text.size();
    char16_t* target = out.data();
    size_t idx = 0;
    while (idx < size) {
        // Eight ASCII bytes at a time.
        if (idx + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, in + idx, 8);
            // The mask takes the top bit of each of the eight bytes, and a zero result means all
            // eight are ASCII.
            if ((word & 0x8080808080808080ULL) == 0) {
                for (int k = 0; k < 8; ++k) target[k] = static_cast<char16_t>(in[idx + size_t(k)]);
                target += 8;
                idx += 8;
                continue;
            }
        }
        const unsigned lead = in[idx];
        if (lead < 0x80) {
            *target++ = static_cast<char16_t>(lead);
            ++idx;
            continue;
        }
        // The bounds check lets a sequence cut off at the end of the input fail instead of reading
        // past it.
        const auto continuation = [&](size_t at) { return at < size && (in[at] & 0xC0) == 0x80; };
        // C0 and C1 are left out because they could only encode ASCII in overlong form. For
        // example, C3 A9 gives (3 << 6) | 0x29 = 0xE9.
        if (lead >= 0xC2 && lead <= 0xDF) {
            if (!continuation(idx + 1)) return false;
            *target++ = static_cast<char16_t>(((lead & 0x1F) << 6) | (in[idx + 1] & 0x3F));
            idx += 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            if (!continuation(idx + 1) || !continuation(idx + 2)) return false;
            const unsigned second = in[idx + 1];
            // After E0, a second byte below A0 would be overlong (under U+0800); after ED, one
            // above 9F would encode a surrogate.
            if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second > 0x9F)) return false;
            *target++ = static_cast<char16_t>(((lead & 0x0F) << 12) | ((second & 0x3F) << 6) | (in[idx + 2] & 0x3F));
            idx += 3;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            if (!continuation(idx + 1) || !continuation(idx + 2) || !continuation(idx + 3)) return false;
            const unsigned second = in[idx + 1];
            // After F0, a second byte below 90 would be overlong; after F4, one above 8F would
            // pass U+10FFFF.
            if ((lead == 0xF0 && second < 0x90) || (lead == 0xF4 && second > 0x8F)) return false;
            const unsigned code = ((lead & 0x07) << 18) | ((second & 0x3F) << 12) | ((in[idx + 2] & 0x3F) << 6) |
                                  (in[idx + 3] & 0x3F);
            *target++ = static_cast<char16_t>(0xD800 + ((code - 0x10000) >> 10));
            *target++ = static_cast<char16_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
            idx += 4;
        } else {
            // A stray continuation byte (80–BF), C0, C1 and F5–FF all fail here.
            return false;
        }
    }
    out.resize(static_cast<size_t>(target - out.data()));
    return true;
}

bool to_locale(std::u16string_view text, std::string& out) {
    // The UTF-8 path substitutes '?' for unpaired surrogates, like the converter path does for
    // characters the charset cannot hold.
    if (charset_is_utf8(tk_ansi_charset())) return utf16_to_utf8(text, out, true);
    UConverter* converter = locale_converter();
    if (converter == nullptr) return false;
    // The default callback substitutes what the charset cannot hold.
    out.resize(static_cast<size_t>(UCNV_GET_MAX_BYTES_FOR_STRING(text.size(),
                                                                 ucnv_getMaxCharSize(converter))));
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_fromUChars(converter, out.data(), static_cast<int32_t>(out.size()),
                                     as_uchar(text.data()), static_cast<int32_t>(text.size()),
                                     &status);
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

bool from_locale(std::string_view text, std::u16string& out) {
    if (charset_is_utf8(tk_ansi_charset())) return utf8_to_utf16(text, out);
    UConverter* converter = locale_converter();
    if (converter == nullptr) return false;
    // The output gets room for two units per input byte plus one; ICU reports a failure when the
    // output does not fit.
    out.resize(text.size() * 2 + 1);
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = ucnv_toUChars(converter, as_uchar(out.data()), static_cast<int32_t>(out.size()),
                                   text.data(), static_cast<int32_t>(text.size()), &status);
    if (U_FAILURE(status)) return false;
    out.resize(static_cast<size_t>(length));
    return true;
}

}  // namespace

// The result depends on the locale set with setlocale: the C locale reports ASCII and is mapped to
// UTF-8, and other charsets such as "ISO-8859-1" are returned as nl_langinfo gives them.
const char* tk_ansi_charset() {
    const char* codeset = nl_langinfo(CODESET);
    // The C/POSIX locale reports ASCII; its users get UTF-8 like everyone else.
    if (codeset == nullptr || *codeset == '\0' || std::strcmp(codeset, "ANSI_X3.4-1968") == 0 ||
        std::strcmp(codeset, "UTF-8") == 0 || strcasecmp(codeset, "utf8") == 0)
        return "UTF-8";
    return codeset;
}

// Unlike the locale conversion, this does not substitute: an unpaired surrogate throws.
std::string tk_to_utf8(std::u16string_view text) {
    std::string out;
    if (!utf16_to_utf8(text, out, false))
        throw tk_exception_ex("Cannot convert to UTF8 string: ", 0, EILSEQ);
    return out;
}

std::u16string tk_from_utf8(std::string_view text) {
    std::u16string out;
    if (!utf8_to_utf16(text, out))
        throw tk_exception_ex("Cannot convert to UNICODE string: ", 0, EILSEQ);
    return out;
}

bool tk_utf8_to_wide(std::string_view text, std::u16string& out) { return utf8_to_utf16(text, out); }

// Never fails: a byte that does not start a well-formed sequence is written as the four units
// \xHH, and decoding resumes at the next byte. For example, "a", byte FF, "b" gives a\xFFb.
std::u16string tk_from_utf8_escaped(std::string_view text) {
    std::u16string out;
    std::u16string piece;
    size_t idx = 0;
    while (idx < text.size()) {
        // The length the lead byte announces; the sequence is taken only when it decodes whole.
        const auto lead = static_cast<unsigned char>(text[idx]);
        // A continuation byte (80–BF) seen as a lead gets length 1, fails to decode, and is
        // escaped.
        const size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (idx + length <= text.size() && utf8_to_utf16(text.substr(idx, length), piece)) {
            out += piece;
            idx += length;
            continue;
        }
        static const char digits[] = "0123456789ABCDEF";
        out += u"\\x";
        out += static_cast<char16_t>(digits[lead >> 4]);
        out += static_cast<char16_t>(digits[lead & 0xF]);
        ++idx;
    }
    return out;
}

// The code page argument is ignored; the locale charset is always used.
std::string tk_to_ansi(std::u16string_view text, int /*code_page*/) {
    std::string out;
    if (!to_locale(text, out)) throw tk_exception_ex("Cannot convert to ANSI string: ", 0, EILSEQ);
    return out;
}

std::u16string tk_from_ansi(std::string_view text) {
    std::u16string out;
    if (!from_locale(text, out))
        throw tk_exception_ex("Cannot convert to UNICODE string: ", 0, EILSEQ);
    return out;
}

bool tk_ansi_to_wide(const char* text, std::u16string& out) {
    if (text == nullptr) return false;
    return from_locale(text, out);
}

bool tk_wide_to_ansi(const char16_t* text, std::string& out) {
    if (text == nullptr) return false;
    return to_locale(std::u16string_view(text), out);
}

// The locale conversion is tried first, then UTF-8 with '?', and an empty string is returned only
// when both fail or throw.
std::string tk_to_ansi_lenient(std::u16string_view text) noexcept {
    try {
        std::string out;
        if (to_locale(text, out)) return out;
        if (utf16_to_utf8(text, out, true)) return out;
    } catch (...) {
    }
    return std::string();
}

namespace {
template <class S>
S trim_left_impl(S text) {
    // Only the ASCII space is removed; tabs and other white space stay.
    size_t first = 0;
    while (first < text.size() && text[first] == ' ') ++first;
    text.erase(0, first);
    return text;
}
}  // namespace

std::string tk_trim_left(std::string text) { return trim_left_impl(std::move(text)); }
std::u16string tk_trim_left(std::u16string text) { return trim_left_impl(std::move(text)); }

std::string tk_trim_right(std::string text) {
    size_t end = text.size();
    while (end > 0 && text[end - 1] == ' ') --end;
    text.resize(end);
    return text;
}

std::u16string tk_trim_right(std::u16string text) {
    // Text made only of spaces returns empty and is traced.
    if (text.empty()) return text;
    size_t end = text.size();
    while (end > 0 && text[end - 1] == u' ') --end;
    if (end == 0) {
        TK_TRACE(1, "Special processing for all-spaces-string");
        return std::u16string();
    }
    text.resize(end);
    return text;
}

// Trims the right side first, so an all-spaces string is already empty before the left trim.
std::string tk_trim(std::string text) { return tk_trim_left(tk_trim_right(std::move(text))); }
std::u16string tk_trim(std::u16string text) {
    return tk_trim_left(tk_trim_right(std::move(text)));
}

// Changes text in place and also returns a copy. towupper follows the C library locale, and
// skipping surrogate halves leaves characters outside the BMP unchanged.
std::u16string tk_wstring::to_upper(std::u16string& text) {
    TK_TRACE(1, "tk_wstring::to_upper(%s)", TK_W(text));
    for (char16_t& unit : text) {
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // halves of a pair stay as they are
        unit = static_cast<char16_t>(std::towupper(static_cast<wint_t>(unit)));
    }
    return text;
}

std::vector<std::string> tk_split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    // Empty text gives no parts, but "a,,b" gives "a", "" and "b", and "a," ends with an empty
    // part.
    if (text.empty()) return parts;
    size_t start = 0;
    for (;;) {
        size_t found = text.find(separator, start);
        if (found == std::string::npos) {
            parts.push_back(text.substr(start));
            break;
        }
        parts.push_back(text.substr(start, found - start));
        start = found + 1;
    }
    return parts;
}

std::string tk_bytes_to_hex(const unsigned char* data, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    // A null pointer with size 0 is allowed and gives "".
    if (data == nullptr && size != 0) throw tk_mail_assertion("tk_utils", 674);
    // Each byte becomes two upper-case hex digits, so 3 bytes give 6 characters.
    std::string hex(size * 2, '0');
    for (size_t i = 0; i < size; ++i) {
        hex[2 * i] = digits[data[i] >> 4];
        hex[2 * i + 1] = digits[data[i] & 0x0F];
    }
    return hex;
}

bool tk_is_file_exist(const std::string& path, int access) {
    TK_TRACE(1, "tk_is_file_exist(%s)", path.c_str());
    // Existence is tested by opening the file, with access 1 for read-write and anything else for
    // read-only. A file that exists but cannot be opened in that mode reports false.
    int fd = ::open(path.c_str(), (access == 1 ? O_RDWR : O_RDONLY) | O_CLOEXEC);
    if (fd < 0) {
        TK_TRACE(1, "File not exists!");
        return false;
    }
    ::close(fd);
    return true;
}

bool tk_is_file_exist(const std::u16string& path, int access) {
    std::string narrow;
    // A path the locale charset cannot hold reports false.
    if (!to_locale(path, narrow)) return false;
    return tk_is_file_exist(narrow, access);
}

tk_line_file::~tk_line_file() { close(); }

// The source is left with fd -1, so its destructor does not close the moved descriptor.
tk_line_file::tk_line_file(tk_line_file&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)),
      buffer_(std::move(other.buffer_)),
      buffer_pos_(other.buffer_pos_),
      line_feed_(other.line_feed_),
      error_(other.error_) {}

tk_line_file& tk_line_file::operator=(tk_line_file&& other) noexcept {
    if (this != &other) {
        close();
        fd_ = std::exchange(other.fd_, -1);
        buffer_ = std::move(other.buffer_);
        buffer_pos_ = other.buffer_pos_;
        line_feed_ = other.line_feed_;
        error_ = other.error_;
    }
    return *this;
}

void tk_line_file::close() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

tk_line_file::open_result tk_line_file::open(const std::string& path) {
    TK_TRACE(1, "tk_line_file::open(%s)", path.c_str());
    // Open clears any earlier descriptor, buffered data and error first, so a reused object starts
    // fresh even when the open fails.
    close();
    buffer_.clear();
    buffer_pos_ = 0;
    error_ = 0;
    // Looked at before opening: opening a device can have effects of its own.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        error_ = errno;
        return open_result::missing;
    }
    if (S_ISDIR(info.st_mode)) return open_result::directory;
    if (!S_ISREG(info.st_mode)) return open_result::not_regular;
    // Without O_NONBLOCK a FIFO put in the file's place meanwhile would block the open.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error_ = errno;
        return open_result::missing;
    }
    // The type is checked again on the open descriptor, since the path may have been replaced
    // between stat and open.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        return S_ISDIR(info.st_mode) ? open_result::directory : open_result::not_regular;
    }
    fd_ = fd;
    return open_result::opened;
}

// Returns one line without its '\n' ('\r' is kept); line_feed_ records whether a '\n' ended it.
// For "a\nb", the calls return "a" with the feed set, then "b" without it, then end. max_bytes
// limits the line without its '\n'; a longer line closes the file, so later calls return end.
tk_line_file::read_result tk_line_file::next(std::string& line, size_t max_bytes) {
    line.clear();
    line_feed_ = false;
    if (fd_ < 0) return read_result::end;
    for (;;) {
        if (buffer_pos_ < buffer_.size()) {
            size_t found = buffer_.find('\n', buffer_pos_);
            size_t end = found == std::string::npos ? buffer_.size() : found;
            // The limit counts the parts already collected from earlier buffers, so a long line
            // spread across reads is still caught.
            if (line.size() + (end - buffer_pos_) > max_bytes) {
                close();
                return read_result::too_long;
            }
            line.append(buffer_, buffer_pos_, end - buffer_pos_);
            buffer_pos_ = end;
            if (found != std::string::npos) {
                ++buffer_pos_;
                line_feed_ = true;
                return read_result::line;
            }
        }
        // The buffer is refilled only after all of it is consumed, and the part of the line taken
        // so far stays in line.
        buffer_.resize(65536);
        buffer_pos_ = 0;
        ssize_t got;
        do {
            got = ::read(fd_, buffer_.data(), buffer_.size());
        } while (got < 0 && errno == EINTR);
        if (got < 0) {
            error_ = errno;
            buffer_.clear();
            close();
            return read_result::failed;
        }
        buffer_.resize(static_cast<size_t>(got));
        if (got == 0) {
            close();
            // At end of file, a last line without '\n' is still returned as a line, with
            // line_feed_ false.
            return line.empty() ? read_result::end : read_result::line;
        }
    }
}

// Tests a folder by changing into it, then returns to the previous folder through a descriptor. An
// empty folder stands for the program's folder.
bool tk_is_path_exist(const std::string& folder) {
    TK_TRACE(1, "tk_is_path_exist(%s)", folder.c_str());
    std::string target = folder.empty() ? tk_get_module_folder() : folder;
    int here = ::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool changed = ::chdir(target.c_str()) == 0;
    if (here >= 0) {
        if (::fchdir(here) != 0) TK_TRACE(3, "tk_is_path_exist: cannot return to the folder");
        ::close(here);
    }
    return changed;
}

std::string tk_get_module_path() {
    char path[PATH_MAX];
    // readlink writes no NUL, so the returned length, not a terminator, bounds the string.
    ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) throw tk_mail_assertion("tk_utils", 113);
    return std::string(path, static_cast<size_t>(length));
}

std::u16string tk_get_module_wpath() {
    std::u16string wide;
    if (!from_locale(tk_get_module_path(), wide)) throw tk_mail_assertion("tk_utils", 126);
    return wide;
}

std::string tk_get_module_folder() {
    std::string path = tk_get_module_path();
    // The folder keeps its trailing '/', the same form that tk_fname stores in dir.
    return path.substr(0, path.rfind('/') + 1);
}

namespace {
// One collator per thread for the user's locale; secondary strength ignores case only.
icu::Collator* name_collator() {
    // The lambda runs once per thread, and a locale that fails falls back to the root rules.
    thread_local std::unique_ptr<icu::Collator> collator = [] {
        UErrorCode status = U_ZERO_ERROR;
        // The C/POSIX locale maps to en_US_POSIX, whose collation orders letters by code point
        // and so tells cases apart at every strength; names then compare by the root rules.
        icu::Locale locale = icu::Locale::getDefault();
        if (std::string_view(locale.getName()) == "en_US_POSIX") locale = icu::Locale::getRoot();
        std::unique_ptr<icu::Collator> c(icu::Collator::createInstance(locale, status));
        if (U_FAILURE(status) || !c) {
            status = U_ZERO_ERROR;
            c.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
        }
        // At secondary strength, accents still count but case does not: "abc" equals "ABC", while
        // "e" and "é" differ.
        if (c) c->setStrength(icu::Collator::SECONDARY);
        return c;
    }();
    return collator.get();
}
}  // namespace

int tk_compare_nocase(std::u16string_view a, std::u16string_view b) {
    icu::Collator* collator = name_collator();
    if (collator != nullptr) {
        UErrorCode status = U_ZERO_ERROR;
        UCollationResult result =
            collator->compare(as_uchar(a.data()), static_cast<int32_t>(a.size()),
                              as_uchar(b.data()), static_cast<int32_t>(b.size()), status);
        // The collator's result is mapped to -1, 0 or 1.
        if (U_SUCCESS(status)) return result == UCOL_LESS ? -1 : result == UCOL_GREATER ? 1 : 0;
    }
    // Used only without a collator, or when it fails; case folding gives any negative, zero or
    // positive value, so callers should test only the sign.
    return u_strCaseCompare(as_uchar(a.data()), static_cast<int32_t>(a.size()), as_uchar(b.data()),
                            static_cast<int32_t>(b.size()), U_FOLD_CASE_DEFAULT, nullptr);
}

bool tk_equal_nocase(std::u16string_view a, std::u16string_view b) {
    return tk_compare_nocase(a, b) == 0;
}

// Both use ICU's Unicode properties, not the C locale, so letters and digits outside ASCII count
// as well.
bool tk_is_alpha(char32_t c) { return u_isalpha(static_cast<UChar32>(c)); }
bool tk_is_alnum(char32_t c) { return u_isalnum(static_cast<UChar32>(c)); }
