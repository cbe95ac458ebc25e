// Text and file utilities: conversions between UTF-16, UTF-8 and the locale's charset (the
// "ANSI" charset; the C/POSIX locale counts as UTF-8), blank trimming, upper-casing, file and
// folder checks, splitting, hexadecimal text, and the locale-aware name comparison and letter
// classes every layer uses. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// Conversions. Failures raise tk_exception_ex of level 0 with the texts
// "Cannot convert to UTF8 string: ", "Cannot convert to ANSI string: " and
// "Cannot convert to UNICODE string: " followed by the system's text. Embedded NUL characters are
// kept: a value is never cut short.
std::string tk_to_utf8(std::u16string_view text);
std::u16string tk_from_utf8(std::string_view text);
// To the locale's charset (code_page -1) or, for any other code_page, also the locale's charset;
// characters the charset cannot hold become its substitution character instead of failing.
std::string tk_to_ansi(std::u16string_view text, int code_page = -1);
std::u16string tk_from_ansi(std::string_view text);
// Result-flag forms: false instead of an exception; a null input gives false.
bool tk_utf8_to_wide(std::string_view text, std::u16string& out);
bool tk_ansi_to_wide(const char* text, std::u16string& out);
bool tk_wide_to_ansi(const char16_t* text, std::string& out);
// Never throws: lone surrogates become '?' (used for messages).
std::string tk_to_ansi_lenient(std::u16string_view text) noexcept;
// Never throws: well-formed sequences decoded, every other byte shown as \xNN (for messages about
// text that is no UTF-8).
std::u16string tk_from_utf8_escaped(std::string_view text);
// A literal or UTF-8 text as wide text (throws like tk_from_utf8).
inline std::u16string tk_u16(std::string_view utf8) { return tk_from_utf8(utf8); }
// The charset the locale uses for narrow text, as ICU names it ("UTF-8" for the C locale).
const char* tk_ansi_charset();

// Trimming removes blanks (code 32) only; tabs and other white space stay.
std::string tk_trim_left(std::string text);
std::string tk_trim_right(std::string text);
std::string tk_trim(std::string text);
std::u16string tk_trim_left(std::u16string text);
std::u16string tk_trim_right(std::u16string text);
std::u16string tk_trim(std::u16string text);

namespace tk_wstring {
// Upper-cases the text in place with the C library's rules for the current locale (in the "C"
// locale only a to z) and returns a copy.
std::u16string to_upper(std::u16string& text);
}

// Parts between separators, empty ones included; an empty text gives an empty list.
std::vector<std::string> tk_split(const std::string& text, char separator);
// Two upper-case hexadecimal digits per byte.
std::string tk_bytes_to_hex(const unsigned char* data, size_t size);

// Whether the file can be opened: for reading and writing when access is 1, for reading else.
bool tk_is_file_exist(const std::string& path, int access);
bool tk_is_file_exist(const std::u16string& path, int access);
// A file a user names (a profile, a table-names file), read line by line. Only a regular file is
// opened: a FIFO would block the reader and a device may never end. A line is read only up to the
// caller's limit, so a file without line breaks cannot take all memory. Owns its descriptor;
// move-only; one thread at a time.
class tk_line_file {
public:
    enum class open_result { opened, missing, directory, not_regular };
    enum class read_result { line, end, too_long, failed };

    tk_line_file() = default;
    ~tk_line_file();
    tk_line_file(tk_line_file&& other) noexcept;
    tk_line_file& operator=(tk_line_file&& other) noexcept;
    tk_line_file(const tk_line_file&) = delete;
    tk_line_file& operator=(const tk_line_file&) = delete;

    // Opens the file for reading without waiting on it. `missing`: it cannot be opened (errno
    // tells why); anything but `opened` leaves the reader closed.
    open_result open(const std::string& path);
    // The next line without its line feed, up to max_bytes bytes. `too_long`: the line holds
    // more; `failed`: the system refused a read (error_number() tells why). Both end the reading.
    read_result next(std::string& line, size_t max_bytes);
    // Whether the last line read ended with a line feed (the last line of a file may not).
    bool ended_by_line_feed() const { return line_feed_; }
    int error_number() const { return error_; }

private:
    void close() noexcept;

    int fd_ = -1;
    std::string buffer_;
    size_t buffer_pos_ = 0;
    bool line_feed_ = false;
    int error_ = 0;
};

// Whether the folder can be made the current one (the current folder is left unchanged). An
// empty folder stands for the program's own folder.
bool tk_is_path_exist(const std::string& folder);
// Full path of the running program and its folder (with a trailing '/').
std::string tk_get_module_path();
std::u16string tk_get_module_wpath();
std::string tk_get_module_folder();

// Locale-aware, case-insensitive comparison of names (<0, 0, >0), as the user's locale collates.
int tk_compare_nocase(std::u16string_view a, std::u16string_view b);
bool tk_equal_nocase(std::u16string_view a, std::u16string_view b);
// Letter and letter-or-digit classes of a code point.
bool tk_is_alpha(char32_t c);
bool tk_is_alnum(char32_t c);
