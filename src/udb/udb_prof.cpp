/*
 * Loading turns a profile file into `sections_` line by line, unescaping marked values; storing
 * writes `sections_` back in map order with CR LF line ends, escaping values that hold line
 * breaks, into a file readable and writable by its owner only. Both `set` and `load` insert with
 * `emplace`, so a key already present keeps its first value: in a file with a key twice, the first
 * line wins. Three sections exist from construction, so every stored file holds them even when
 * empty.
 */
#include "udb/udb_prof.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string_view>

#include "tk/tk_errco.h"
#include "tk/tk_log.h"
#include "tk/tk_utils.h"

namespace {

const char16_t k_escaped_marker[] = u"{qvx-escaped}";

// A value already starting with the marker is escaped as well; otherwise loading would pass it
// through `unescape` and change it.
bool needs_escape(const std::u16string& value) {
    return value.find_first_of(u"\r\n") != std::u16string::npos ||
           value.starts_with(k_escaped_marker);
}

// Backslashes are doubled so that `unescape` can tell a written backslash from an escape: "a\b"
// plus a line feed becomes the marker, then "a\\b\n" as plain characters.
std::u16string escape(const std::u16string& value) {
    std::u16string out = k_escaped_marker;
    for (char16_t c : value) {
        switch (c) {
            case u'\\': out += u"\\\\"; break;
            case u'\n': out += u"\\n"; break;
            case u'\r': out += u"\\r"; break;
            default: out += c;
        }
    }
    return out;
}

// After the marker, a backslash takes the next character literally except "n" and "r"; a lone
// backslash at the very end is kept. Unmarked text comes back as it is.
std::u16string unescape(const std::u16string& value) {
    if (!value.starts_with(k_escaped_marker)) return value;
    std::u16string out;
    for (size_t i = std::char_traits<char16_t>::length(k_escaped_marker); i < value.size(); ++i) {
        char16_t c = value[i];
        if (c == u'\\' && i + 1 < value.size()) {
            char16_t next = value[++i];
            out += next == u'n' ? u'\n' : next == u'r' ? u'\r' : next;
        } else {
            out += c;
        }
    }
    return out;
}

// A function-local static, so the reference `get_section` returns stays valid for the whole
// program.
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
    // A path that cannot be narrowed is treated like a missing file and gets the same message.
    const tk_line_file::open_result opened = tk_wide_to_ansi(path.c_str(), narrow)
                                                 ? file.open(narrow)
                                                 : tk_line_file::open_result::missing;
    if (opened == tk_line_file::open_result::not_regular)
        throw tk_exception(
            u"Profile " + quoted + u" is not a regular file: the profile cannot be read.", 1);
    if (opened != tk_line_file::open_result::opened)
        throw tk_exception(u"Profile does not exist. Please verify the correct path/name was given.",
                           1);

    section* current = nullptr;
    std::string raw;
    int line_number = 0;
    for (;;) {
        // One byte more for the CR of a CR LF line end.
        const tk_line_file::read_result read = file.next(raw, max_line_bytes + 1);
        if (read == tk_line_file::read_result::end) break;
        if (read == tk_line_file::read_result::failed)
            throw tk_exception_ex(tk_to_ansi_lenient(u"Profile " + quoted) + " cannot be read: ", 1,
                                  file.error_number());
        ++line_number;
        // Only a complete line loses its CR, which makes a 4095-byte line followed by CR LF fit
        // the 4096-byte read.
        if (read == tk_line_file::read_result::line && !raw.empty() && raw.back() == '\r')
            raw.pop_back();
        // A 4096-byte line without CR is read whole but is still refused by the size check.
        if (read == tk_line_file::read_result::too_long || raw.size() > max_line_bytes) {
            throw tk_exception("Profile line " + std::to_string(line_number) +
                                   " is longer than 4095 bytes: the profile cannot be read.",
                               1);
        }
        // DB2 receives names and values as C strings: a NUL would cut them short.
        if (raw.find('\0') != std::string::npos) {
            throw tk_exception("Profile line " + std::to_string(line_number) +
                                   " holds a NUL byte: the profile cannot be read.",
                               1);
        }
        // Lines are decoded from UTF-8 and trimmed before anything else, so blank and
        // whitespace-only lines are skipped.
        std::u16string line = tk_trim(tk_from_utf8(raw));
        if (line.empty()) continue;
        // "[]" names a section with the empty name; a section header seen again adds to the
        // existing section.
        if (line.size() >= 2 && line.front() == u'[' && line.back() == u']') {
            current = &sections_[line.substr(1, line.size() - 2)];
            continue;
        }
        // Sections and keys read up to this line stay in the profile.
        if (current == nullptr) return false;
        size_t equals = line.find(u'=');
        if (equals == std::u16string::npos) {
            current->emplace(line, std::u16string());
        } else {
            // Only the key is trimmed again; the value already lost its trailing whitespace with
            // the whole line.
            current->emplace(tk_trim(line.substr(0, equals)), unescape(line.substr(equals + 1)));
        }
    }
    return true;
}

void udb_profile::store(const std::u16string& path) const {
    TK_TRACE(2, "udb_profile::store)%s", TK_W(path));
    std::string narrow;
    // A path that cannot be narrowed means nothing is written and nothing is reported.
    if (!tk_wide_to_ansi(path.c_str(), narrow)) return;

    std::string text;
    for (const auto& [name, keys] : sections_) {
        text += tk_to_utf8(u"[" + name + u"]");
        text += "\r\n";
        // Only in "Selected Tables" does an empty value drop the "=", matching how `load` reads a
        // bare key.
        const bool bare_keys = name == u"Selected Tables";
        for (const auto& [key, value] : keys) {
            if (bare_keys && value.empty()) {
                text += tk_to_utf8(key);
            } else {
                text += tk_to_utf8(key);
                text += '=';
                text += tk_to_utf8(needs_escape(value) ? escape(value) : value);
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
    // Partial writes are continued; on an error or a zero-byte write the loop stops, leaving a
    // shortened file without a report.
    while (left > 0) {
        ssize_t written = ::write(fd, data, left);
        if (written <= 0) break;
        data += written;
        left -= static_cast<size_t>(written);
    }
    ::close(fd);
}
