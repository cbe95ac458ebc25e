// Tokenizer of the stand-in's SQL: identifiers (upper-cased unless quoted, at most 128 bytes),
// string, hexadecimal and graphic literals, numbers, symbols and parameter markers.
#include "sql_parser_internal.h"

#include <cstring>

namespace db2sim::parsing {

// Scans left to right, skipping whitespace and "--" comments, appending one token per lexeme and
// finally the end sentinel, so the result is never empty; previous holds the last raw text for
// error messages.
std::vector<token> tokenize(const std::string& s) {
    std::vector<token> out;
    std::size_t idx = 0;
    // Bytes from 0x80 up count as identifier letters, so multi-byte UTF-8 names stay whole; digits
    // may follow but not start a name.
    auto is_ident_start = [](unsigned char c) { return std::isalpha(c) || c == '_' || c == '#' || c == '$' || c >= 0x80; };
    auto is_ident_char = [&](unsigned char c) { return is_ident_start(c) || std::isdigit(c); };
    std::string previous = "BEGIN-OF-STATEMENT";
    while (idx < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[idx]);
        if (std::isspace(c)) { ++idx; continue; }
        if (c == '-' && idx + 1 < s.size() && s[idx + 1] == '-') {  // comment to the end of the line
            while (idx < s.size() && s[idx] != '\n') ++idx;
            continue;
        }
        token t;
        std::size_t start = idx;
        // Reads from the opening quote to its match, a doubled quote standing for one: 'it''s'
        // yields it's. An unclosed quote throws SQL0104N citing up to 20 characters from the token
        // start.
        auto quoted = [&](char quote, std::string& content) {
            ++idx;
            for (;;) {
                if (idx >= s.size()) throw syntax_error(s.substr(start, 20), previous, std::string(1, quote));
                if (s[idx] == quote) {
                    if (idx + 1 < s.size() && s[idx + 1] == quote) { content.push_back(quote); idx += 2; continue; }
                    ++idx;
                    return;
                }
                content.push_back(s[idx++]);
            }
        };
        // Checked before identifiers so X'..' is not read as identifier X followed by a string;
        // ++idx steps over the prefix letter onto the quote.
        if ((c == 'X' || c == 'x') && idx + 1 < s.size() && s[idx + 1] == '\'') {
            ++idx;
            std::string hex;
            quoted('\'', hex);
            // Two hex digits make one byte, so an odd count fails; each byte is high nibble times
            // 16 plus low, 1F giving 1*16+15 = 31.
            if (hex.size() % 2 != 0) throw sql_error(-110, "42606", "Invalid hexadecimal constant beginning \"" + hex + "\".");
            std::string bytes;
            for (std::size_t h = 0; h < hex.size(); h += 2) {
                auto nibble = [&](char ch) -> int {
                    if (ch >= '0' && ch <= '9') return ch - '0';
                    if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
                    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
                    throw sql_error(-110, "42606", "Invalid hexadecimal constant beginning \"" + hex + "\".");
                };
                bytes.push_back(static_cast<char>(nibble(hex[h]) * 16 + nibble(hex[h + 1])));
            }
            t.k = token::kind::hex_string;
            t.text = bytes;
        } else if ((c == 'G' || c == 'g' || c == 'N' || c == 'n') && idx + 1 < s.size() && s[idx + 1] == '\'') {
            ++idx;
            quoted('\'', t.text);
            t.k = token::kind::graphic_string;
        } else if (c == '\'') {
            quoted('\'', t.text);
            t.k = token::kind::string;
        } else if (c == '"') {
            quoted('"', t.text);
            // An empty delimited identifier is refused with SQL0007N; the length limit counts
            // bytes of the unescaped content.
            if (t.text.empty()) throw sql_error(-7, "42601", "The character \"\"\" following \"" + previous + "\" is not valid.");
            if (t.text.size() > max_identifier) throw name_too_long(t.text);
            t.k = token::kind::quoted_ident;
        } else if (std::isdigit(c) || (c == '.' && idx + 1 < s.size() && std::isdigit(static_cast<unsigned char>(s[idx + 1])))) {
            while (idx < s.size() && (std::isdigit(static_cast<unsigned char>(s[idx])) || s[idx] == '.')) ++idx;
            if (idx < s.size() && (s[idx] == 'E' || s[idx] == 'e')) {
                // An E not followed by digits, after an optional sign, is backed off, so 1E
                // becomes number 1 then identifier E.
                std::size_t save = idx++;
                if (idx < s.size() && (s[idx] == '+' || s[idx] == '-')) ++idx;
                if (idx < s.size() && std::isdigit(static_cast<unsigned char>(s[idx]))) {
                    while (idx < s.size() && std::isdigit(static_cast<unsigned char>(s[idx]))) ++idx;
                } else {
                    idx = save;
                }
            }
            t.k = token::kind::number;
            t.text = s.substr(start, idx - start);
        } else if (is_ident_start(c)) {
            while (idx < s.size() && is_ident_char(static_cast<unsigned char>(s[idx]))) ++idx;
            t.k = token::kind::ident;
            t.text = to_upper(s.substr(start, idx - start));
            if (t.text.size() > max_identifier) throw name_too_long(t.text);
        } else if (c == '?') {
            ++idx;
            t.k = token::kind::param;
            t.text = "?";
        } else {
            // Two-character operators are tried first so <= is not split into < and =.
            static const char* const two[] = {"<=", ">=", "<>", "!=", "||"};
            t.k = token::kind::symbol;
            for (const char* op : two)
                if (s.compare(idx, 2, op) == 0) { t.text = op; idx += 2; break; }
            if (t.text.empty()) {
                // Any other character, such as @ or [, throws SQL0007N naming it and the previous
                // token's raw text.
                if (!std::strchr("(),.*+-/=<>;", static_cast<char>(c)))
                    throw sql_error(-7, "42601", "The character \"" + std::string(1, static_cast<char>(c)) +
                                                     "\" following \"" + previous + "\" is not valid.");
                t.text = std::string(1, static_cast<char>(c));
                ++idx;
            }
        }
        // raw is the exact source slice, quotes and prefixes included, while text holds the
        // processed content.
        t.raw = s.substr(start, idx - start);
        t.start = start;
        t.end = idx;
        previous = t.raw;
        out.push_back(std::move(t));
    }
    token end;
    end.raw = "END-OF-STATEMENT";
    out.push_back(end);
    return out;
}

}  // namespace db2sim::parsing
