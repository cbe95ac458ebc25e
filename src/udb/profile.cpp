#include "udb/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Starts a key or a value written in escaped form. Only what would not read back as it was is
// escaped, so profiles without such names and values read as they always did.
const char16_t k_escaped_marker[] = u"{qvx-escaped}";
constexpr size_t k_marker_length = std::char_traits<char16_t>::length(k_escaped_marker);

bool has_marker(const std::u16string& text) { return text.starts_with(k_escaped_marker); }

// A value reads back as written unless it holds a line break or a NUL byte, ends in a blank
// (line ends are stripped of blanks) or starts with the marker.
bool value_needs_escape(const std::u16string& value) {
    return value.find_first_of(std::u16string_view(u"\r\n\0", 3)) != std::u16string::npos ||
           value.ends_with(u' ') || has_marker(value);
}

// A key also needs it when it is empty, starts with a blank or "[" (a section header), or holds
// "=" (the end of the key).
bool key_needs_escape(const std::u16string& key) {
    return key.empty() || key.starts_with(u' ') || key.starts_with(u'[') ||
           key.find(u'=') != std::u16string::npos || value_needs_escape(key);
}

// The marker, then the text with "\\", "\n", "\r" and "\0" for a backslash, a line feed, a
// carriage return and a NUL, "\=" for "=" in a key, and "\s" for a last blank, which the line's
// end would lose.
std::u16string escape(const std::u16string& text, bool key) {
    std::u16string out = k_escaped_marker;
    for (size_t idx = 0; idx < text.size(); ++idx) {
        const char16_t c = text[idx];
        switch (c) {
            case u'\\': out += u"\\\\"; break;
            case u'\n': out += u"\\n"; break;
            case u'\r': out += u"\\r"; break;
            case u'\0': out += u"\\0"; break;
            case u'=': out += key ? u"\\=" : u"="; break;
            case u' ': out += idx + 1 == text.size() ? u"\\s" : u" "; break;
            default: out += c;
        }
    }
    return out;
}

// The text after the marker, its escapes resolved; a backslash before any other character
// stands for that character.
std::u16string unescape_body(std::u16string_view text) {
    std::u16string out;
    for (size_t idx = 0; idx < text.size(); ++idx) {
        char16_t c = text[idx];
        if (c == u'\\' && idx + 1 < text.size()) {
            char16_t next = text[++idx];
            switch (next) {
                case u'n': c = u'\n'; break;
                case u'r': c = u'\r'; break;
                case u'0': c = u'\0'; break;
                case u's': c = u' '; break;
                default: c = next;
            }
        }
        out += c;
    }
    return out;
}

std::u16string read_value(const std::u16string& value) {
    return has_marker(value) ? unescape_body(std::u16string_view(value).substr(k_marker_length))
                             : value;
}

std::string write_text(const std::u16string& text, bool key) {
    const bool escaped = key ? key_needs_escape(text) : value_needs_escape(text);
    return tk_to_utf8(escaped ? escape(text, key) : text);
}

const udb_profile::section& empty_section() {
    static const udb_profile::section empty;
    return empty;
}

}  // namespace

udb_profile::udb_profile() {
    sections_[u"Available Queries"];
    sections_[u"Selected Tables"];
    sections_[u"Generic settings"];
}

std::u16string udb_profile::get(const std::u16string& section_name,
                                const std::u16string& key) const {
    auto found = sections_.find(section_name);
    if (found == sections_.end()) return std::u16string();
    auto value = found->second.find(key);
    return value == found->second.end() ? std::u16string() : value->second;
}

void udb_profile::set(const std::u16string& section_name, const std::u16string& key,
                      const std::u16string& value) {
    sections_[section_name].emplace(key, value);
}

const udb_profile::section& udb_profile::get_section(const std::u16string& section_name) const {
    auto found = sections_.find(section_name);
    return found == sections_.end() ? empty_section() : found->second;
}

bool udb_profile::load(const std::u16string& path) {
    TK_TRACE(2, "udb_profile::load(%s)", TK_W(path));
    const std::u16string quoted = u"\"" + path + u"\"";
    std::string narrow;
    tk_line_file file;
    const tk_line_file::open_result opened = tk_wide_to_ansi(path.c_str(), narrow)
                                                 ? file.open(narrow)
                                                 : tk_line_file::open_result::missing;
    if (opened == tk_line_file::open_result::directory)
        throw tk_exception(
            u"Profile " + quoted + u" is a directory, not a file: the profile cannot be read.", 1);
    if (opened == tk_line_file::open_result::not_regular)
        throw tk_exception(
            u"Profile " + quoted + u" is not a regular file: the profile cannot be read.", 1);
    if (opened != tk_line_file::open_result::opened)
        throw tk_exception(u"Profile does not exist. Please verify the correct path/name was given.",
                           1);

    // What was read stays in this profile only: a failure leaves the converter's settings alone.
    section* current = nullptr;
    std::string raw;
    int line_number = 0;
    auto refusal = [&](const char16_t* what) {
        return tk_exception(u"Line " + tk_u16(std::to_string(line_number)) + u" of profile " +
                               quoted + u" " + what + u": the profile cannot be read.",
                           1);
    };
    for (;;) {
        // Lines of any length: a profile holds whole SELECT statements on one line.
        const tk_line_file::read_result read = file.next(raw, std::string::npos);
        if (read == tk_line_file::read_result::end) break;
        if (read != tk_line_file::read_result::line)
            throw tk_exception_ex(tk_to_ansi_lenient(u"Profile " + quoted) + " cannot be read: ", 1,
                                  file.error_number());
        ++line_number;
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        // A byte order mark, as editors on other systems write it, is not part of the text.
        if (line_number == 1 && raw.starts_with("\xEF\xBB\xBF")) raw.erase(0, 3);
        // DB2 receives names and values as C strings: a NUL would cut them short.
        if (raw.find('\0') != std::string::npos) throw refusal(u"holds a NUL byte");
        std::u16string line;
        try {
            line = tk_trim(tk_from_utf8(raw));
        } catch (const tk_exception&) {
            throw refusal(u"is not UTF-8 text");
        }
        if (line.empty()) continue;
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            current = &sections_[line.substr(1, line.size() - 2)];
            continue;
        }
        if (current == nullptr) throw refusal(u"comes before the first section");
        if (has_marker(line)) {
            // An escaped key ends at the first "=" that no backslash escapes.
            size_t equals = k_marker_length;
            while (equals < line.size() && line[equals] != u'=')
                equals += line[equals] == u'\\' ? 2 : 1;
            equals = std::min(equals, line.size());
            std::u16string key =
                tk_trim_right(line.substr(k_marker_length, equals - k_marker_length));
            current->emplace(unescape_body(key),
                             equals < line.size() ? read_value(line.substr(equals + 1))
                                                  : std::u16string());
            continue;
        }
        size_t equals = line.find(u'=');
        if (equals == std::u16string::npos) {
            current->emplace(line, std::u16string());
        } else {
            current->emplace(tk_trim(line.substr(0, equals)), read_value(line.substr(equals + 1)));
        }
    }
    return true;
}

void udb_profile::store(const std::u16string& path) const {
    TK_TRACE(2, "udb_profile::store)%s", TK_W(path));
    std::string narrow;
    if (!tk_wide_to_ansi(path.c_str(), narrow)) return;

    std::string text;
    for (const auto& [name, keys] : sections_) {
        text += tk_to_utf8(u"[" + name + u"]");
        text += "\r\n";
        const bool bare_keys = name == u"Selected Tables";
        for (const auto& [key, value] : keys) {
            text += write_text(key, true);
            if (!bare_keys || !value.empty()) {
                text += '=';
                text += write_text(value, false);
            }
            text += "\r\n";
        }
        text += "\r\n";
    }

    // Passwords are kept in plain text: the file is its owner's alone, also when it existed.
    int fd = ::open(narrow.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    const char* data = text.data();
    size_t left = text.size();
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
}
