/*
 * Turns a MySQL table's rules (check constraints, value lists, ON UPDATE CURRENT_TIMESTAMP columns
 * and comments) into DB2 statements and runs them. db2_translate_check tokenizes a check
 * expression and rebuilds it in DB2 syntax, or gives nothing when any part lacks an equal DB2
 * meaning. db2_cut_utf8 trims text to a UTF-8 byte budget for constraint names and comments.
 * create_rules first reads the names already in use, then creates checks, value lists, triggers
 * and comments in that order. A failing statement becomes a warning text rather than an exception.
 */
#include "db2/db2_rules.h"

#include <vector>

#include "db2/db2_database.h"
#include "db2/db2_engine.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// DB2 keeps comments in REMARKS, VARCHAR(254): bytes of the database's code page (UTF-8).
constexpr size_t db2_comment_bytes = 254;
// Constraint and trigger names: 128 bytes.
constexpr int32_t db2_object_name_length = 128;

// Only ASCII letters change, so keyword and function matching ignores case for ASCII alone.
char16_t upper_ascii(char16_t c) { return c >= u'a' && c <= u'z' ? char16_t(c - u'a' + u'A') : c; }

std::u16string upper(std::u16string_view text) {
    std::u16string result(text);
    for (char16_t& c : result) c = upper_ascii(c);
    return result;
}

// Letters, digits, underscore and dollar make up bare words and numbers' trailing check.
bool is_word_char(char16_t c) {
    return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'_' ||
           c == u'$';
}

bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

// A MySQL string literal from its opening apostrophe: doubled apostrophes and backslash escapes.
// False for what DB2 cannot take the same way (a LIKE escape \% or \_, U+0000, no closing one).
bool read_string(std::u16string_view text, size_t& pos, std::u16string& value) {
    // The quote is whichever of ' or " opened the literal. On success pos is left just past the
    // closing one.
    const char16_t quote = text[pos];
    for (++pos; pos < text.size(); ++pos) {
        char16_t c = text[pos];
        if (c == quote) {
            // A doubled quote yields one: 'it''s' reads as it's.
            if (pos + 1 < text.size() && text[pos + 1] == quote) {
                value += quote;
                ++pos;
                continue;
            }
            ++pos;
            return true;
        }
        if (c == u'\\') {
            if (++pos >= text.size()) return false;
            switch (text[pos]) {
                case u'n': c = u'\n'; break;
                case u'r': c = u'\r'; break;
                case u't': c = u'\t'; break;
                case u'Z': c = 0x1A; break;
                case u'b': c = u'\b'; break;
                case u'0': case u'%': case u'_': return false;
                default: c = text[pos];
            }
        }
        // A raw U+0000 is refused like the escaped one.
        if (c == 0) return false;
        value += c;
    }
    // Reaching the end means the literal was never closed.
    return false;
}

}  // namespace

// Rebuilds a MySQL check condition token by token in one left-to-right pass. Back-quoted names go
// through namer and db2_quote, literals are re-enclosed in apostrophes, and known keywords,
// functions and operators are mapped. A bare column name, an unknown word or operator, an
// unbalanced parenthesis or an empty result gives nullopt. Example: CHAR_LENGTH(`a`) > 3 becomes
// CHARACTER_LENGTH(quoted a, CODEUNITS32) > 3.
std::optional<std::u16string> db2_translate_check(std::u16string_view condition, const db2_column_namer& namer) {
    // Words that mean the same in DB2; TRUE and FALSE are MySQL's 1 and 0.
    static const char16_t* const keywords[] = {u"AND", u"OR", u"NOT", u"BETWEEN", u"IN", u"LIKE", u"IS",
                                               u"NULL", u"ESCAPE"};
    struct function { const char16_t* mysql; const char16_t* db2_open; const char16_t* db2_close; };
    // MySQL counts characters and bytes of the text; DB2 holds it as UTF-16, so CHAR_LENGTH counts
    // in CODEUNITS32 and LENGTH the bytes of the UTF-8 form.
    static const function functions[] = {
        {u"CHAR_LENGTH", u"CHARACTER_LENGTH(", u", CODEUNITS32)"},
        {u"CHARACTER_LENGTH", u"CHARACTER_LENGTH(", u", CODEUNITS32)"},
        {u"LENGTH", u"OCTET_LENGTH(VARCHAR(", u"))"},
        {u"OCTET_LENGTH", u"OCTET_LENGTH(VARCHAR(", u"))"},
        {u"UPPER", u"UPPER(", u")"}, {u"UCASE", u"UPPER(", u")"},
        {u"LOWER", u"LOWER(", u")"}, {u"LCASE", u"LOWER(", u")"},
        {u"ABS", u"ABS(", u")"}, {u"MOD", u"MOD(", u")"},
        {u"TRIM", u"TRIM(", u")"}, {u"LTRIM", u"LTRIM(", u")"}, {u"RTRIM", u"RTRIM(", u")"},
        {u"COALESCE", u"COALESCE(", u")"}, {u"IFNULL", u"COALESCE(", u")"},
    };
    std::u16string out;
    std::vector<const char16_t*> closers;   // what each open parenthesis closes with
    bool operand = false;   // the last token ends an operand: a following + or - is binary
    bool glued = false;     // the last token was a sign: the next one follows it without a blank
    // No blank goes before ) or a comma, after ( or at the start, or after a unary sign. Example:
    // x > -5 keeps -5 together, while a - 5 stays spaced because a is an operand.
    const auto emit = [&](std::u16string_view token) {
        const bool tight = token.front() == u')' || token.front() == u',' || out.empty() || out.back() == u'(' || glued;
        if (!tight) out += u' ';
        out += token;
        glued = !operand && (token == u"-" || token == u"+");
        const char16_t last = token.back();
        // A token ending in ), a quote or a word character ends an operand, except the listed
        // keywords; NULL is not listed and counts as an operand.
        operand = last == u')' || last == u'"' || last == u'\'' || is_word_char(last);
        if (token == u"AND" || token == u"OR" || token == u"NOT" || token == u"BETWEEN" || token == u"IN" ||
            token == u"LIKE" || token == u"IS" || token == u"ESCAPE")
            operand = false;
    };
    size_t pos = 0;
    while (pos < condition.size()) {
        const char16_t c = condition[pos];
        if (c == u' ' || c == u'\t' || c == u'\n' || c == u'\r') {
            ++pos;
            continue;
        }
        // Back-quoted name: a doubled back quote stands for one, and a missing closing quote gives
        // nullopt.
        if (c == u'`') {
            std::u16string name;
            for (++pos;; ++pos) {
                if (pos >= condition.size()) return std::nullopt;
                if (condition[pos] == u'`') {
                    if (pos + 1 < condition.size() && condition[pos + 1] == u'`') {
                        name += u'`';
                        ++pos;
                        continue;
                    }
                    ++pos;
                    break;
                }
                name += condition[pos];
            }
            emit(db2_quote(namer(name)));
            continue;
        }
        // MySQL reads both ' and " as string quotes here, and both come out in apostrophes.
        if (c == u'\'' || c == u'"') {
            std::u16string value;
            if (!read_string(condition, pos, value)) return std::nullopt;
            emit(db2_enclose(value, u'\''));
            continue;
        }
        // A number is digits and dots with an optional exponent, and may start with a dot as in
        // .5.
        if (is_digit(c) || (c == u'.' && pos + 1 < condition.size() && is_digit(condition[pos + 1]))) {
            const size_t start = pos;
            if (c == u'0' && pos + 1 < condition.size() && (condition[pos + 1] == u'x' || condition[pos + 1] == u'b'))
                return std::nullopt;   // 0x and 0b literals are byte strings in MySQL
            while (pos < condition.size() && (is_digit(condition[pos]) || condition[pos] == u'.')) ++pos;
            if (pos < condition.size() && (condition[pos] == u'e' || condition[pos] == u'E')) {
                ++pos;
                if (pos < condition.size() && (condition[pos] == u'+' || condition[pos] == u'-')) ++pos;
                while (pos < condition.size() && is_digit(condition[pos])) ++pos;
            }
            // A number running into a letter, as in 3x, is refused.
            if (pos < condition.size() && is_word_char(condition[pos])) return std::nullopt;
            emit(condition.substr(start, pos - start));
            continue;
        }
        if (is_word_char(c)) {
            const size_t start = pos;
            while (pos < condition.size() && is_word_char(condition[pos])) ++pos;
            const std::u16string word = upper(condition.substr(start, pos - start));
            // Example: _utf8mb4'a' or N'a' emits only 'a'; the introducer word is dropped and the
            // literal is read on the next pass.
            if (pos < condition.size() && condition[pos] == u'\'' &&
                (word.front() == u'_' || word == u"N")) {
                continue;   // a character set introducer (_utf8mb4'...') or N'...': the literal follows
            }
            bool known = false;
            for (const char16_t* keyword : keywords) known = known || word == keyword;
            if (known) {
                emit(word);
                continue;
            }
            size_t after = pos;
            while (after < condition.size() && condition[after] == u' ') ++after;
            // A word followed by spaces and ( is a call. Its DB2 opening is emitted, and its
            // closing is pushed, so the matching ) emits it. Example: LENGTH(`c`) becomes
            // OCTET_LENGTH(VARCHAR(quoted c)).
            if (after < condition.size() && condition[after] == u'(') {
                const function* found = nullptr;
                for (const function& f : functions)
                    if (word == f.mysql) found = &f;
                if (found == nullptr) return std::nullopt;
                emit(found->db2_open);
                closers.push_back(found->db2_close);
                pos = after + 1;
                continue;
            }
            // TRUE and FALSE become 1 and 0.
            if (word == u"TRUE" || word == u"FALSE") {
                emit(word == u"TRUE" ? u"1" : u"0");
                continue;
            }
            return std::nullopt;   // a word DB2 would read otherwise, or not at all
        }
        const std::u16string_view rest = condition.substr(pos);
        // <=> is tested first, since its first two characters would match <=.
        if (rest.substr(0, 3) == u"<=>") return std::nullopt;
        if (rest.substr(0, 2) == u"<=" || rest.substr(0, 2) == u">=" || rest.substr(0, 2) == u"<>") {
            emit(rest.substr(0, 2));
            pos += 2;
        } else if (rest.substr(0, 2) == u"!=") {
            emit(u"<>");
            pos += 2;
        } else if (rest.substr(0, 2) == u"&&") {
            emit(u"AND");
            pos += 2;
        } else if (c == u'(') {
            emit(u"(");
            closers.push_back(u")");
            ++pos;
        } else if (c == u')') {
            // A ) with nothing open is refused.
            if (closers.empty()) return std::nullopt;
            emit(closers.back());
            closers.pop_back();
            ++pos;
        } else if (c == u'=' || c == u'<' || c == u'>' || c == u'+' || c == u'-' || c == u'*' || c == u'/' ||
                   c == u',') {
            emit(std::u16string(1, c));
            ++pos;
        } else {
            // %, ||, !, |, &, ^, ~, ... have no DB2 operator of the same meaning.
            return std::nullopt;
        }
    }
    // Any open parenthesis left, or a condition of only blanks, is refused.
    if (!closers.empty() || out.empty()) return std::nullopt;
    return out;
}

// Keeps the longest prefix whose UTF-8 form fits max_bytes: 1 byte below 0x80, 2 below 0x800, 3
// otherwise, and 4 for a high surrogate with a following unit, both taken together so a pair is
// not split. Example: a, é and € cost 1+2+3 = 6 bytes, so a limit of 5 keeps a and é.
std::u16string db2_cut_utf8(const std::u16string& text, size_t max_bytes) {
    size_t bytes = 0;
    size_t pos = 0;
    while (pos < text.size()) {
        const char16_t c = text[pos];
        const bool pair = c >= 0xD800 && c <= 0xDBFF && pos + 1 < text.size();
        const size_t size = pair ? 4 : c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        if (bytes + size > max_bytes) break;
        bytes += size;
        pos += pair ? 2 : 1;
    }
    return text.substr(0, pos);
}

// Creates the rules of one table and returns the warnings; empty rules return none without any
// query. namer maps a column through names_map_ when the table has an entry, and leaves it as is
// otherwise. free_name cuts a wanted name to 128 bytes, makes it unique against names read from
// the catalog and those made earlier in this call, and records it.
std::vector<std::u16string> db2_database::create_rules(const std::u16string& table, const udb_rules& rules) {
    TK_TRACE(2, "db2_database::create_rules(%s)", TK_W(table));
    std::vector<std::u16string> warnings;
    if (rules.empty()) return warnings;
    const auto map = names_map_.get_fn_maps().find(table);
    const db2_column_namer namer = [&](const std::u16string& column) {
        return map == names_map_.get_fn_maps().end() ? column : map->second.get_mapped_name(column, false);
    };
    const std::u16string quoted_table = db2_quote(table);
    db2_engine& db2 = db2_engine::get_instance();
    // Names are made free among what this call creates and what the schema already holds.
    udb_validator names(db2_object_name_length);
    const auto free_name = [&](const std::u16string& wanted) {
        std::u16string name = db2_cut_utf8(wanted, db2_object_name_length);
        if (names.is_duplicated(name)) name = names.get_safe_name(name);
        names.add_existing_name(name);
        return name;
    };
    const auto read_names = [&](const std::u16string& query) {
        for_each_row(query, [&](const udb_record& row) { names.add_existing_name(row.at(0).to_wstring()); });
    };
    // current_schema_ is enclosed in apostrophes as a literal for the catalog queries.
    const std::u16string schema = db2_enclose(current_schema_, u'\'');
    try {
        // One name space per table: its keys, foreign keys and checks.
        read_names(u"SELECT CONSTNAME FROM SYSCAT.TABCONST WHERE TABSCHEMA = " + schema + u" AND TABNAME = " +
                   db2_enclose(table, u'\''));
        // Trigger names are read only when triggers will be made, and for the whole schema. A
        // failure to read names is only traced, and any name clash then shows up as a warning from
        // run.
        if (!rules.refreshed_columns.empty())
            read_names(u"SELECT TRIGNAME FROM SYSCAT.TRIGGERS WHERE TRIGSCHEMA = " + schema);
    } catch (const tk_exception& e) {
        TK_TRACE(2, "Names of the schema not read: %s", e.what());
    }
    // Only a db2_exception becomes a warning; any other exception leaves create_rules.
    const auto run = [&](const std::u16string& statement, const std::u16string& what) {
        TK_TRACE(2, "%s", TK_W(statement));
        try {
            db2.execute(statement);
        } catch (const db2_exception& e) {
            warnings.push_back(what + u" is not created: " + tk_u16(e.what()));
        }
    };

    // An untranslatable condition gives a warning and no statement.
    for (const udb_check_rule& check : rules.checks) {
        const std::u16string what = u"check constraint \"" + check.name + u"\"";
        const std::optional<std::u16string> condition = db2_translate_check(check.expression, namer);
        if (!condition.has_value()) {
            warnings.push_back(what + u" is not created: its condition " + check.expression +
                               u" has no DB2 translation");
            continue;
        }
        run(u"ALTER TABLE " + quoted_table + u" ADD CONSTRAINT " + db2_quote(free_name(check.name)) + u" CHECK (" +
                *condition + u")",
            what);
    }
    // A value list becomes a check that the column is IN the enclosed values, named after the
    // column with _values.
    for (const udb_value_list& list : rules.value_lists) {
        std::u16string values;
        for (const std::u16string& value : list.values)
            values += (values.empty() ? u"" : u", ") + db2_enclose(value, u'\'');
        run(u"ALTER TABLE " + quoted_table + u" ADD CONSTRAINT " + db2_quote(free_name(list.column + u"_values")) +
                u" CHECK (" + db2_quote(namer(list.column)) + u" IN (" + values + u"))",
            u"the value list of column \"" + list.column + u"\"");
    }
    // The WHEN compares new and old: equal values or two nulls count as left untouched, and only
    // then is CURRENT TIMESTAMP set.
    for (const std::u16string& column : rules.refreshed_columns) {
        // As in MySQL, an UPDATE that gives the column a value of its own keeps that value.
        const std::u16string quoted = db2_quote(namer(column));
        run(u"CREATE TRIGGER " + db2_quote(free_name(table + u"_" + column + u"_on_update")) +
                u" NO CASCADE BEFORE UPDATE ON " + quoted_table +
                u" REFERENCING OLD AS O NEW AS N FOR EACH ROW WHEN (N." + quoted + u" = O." + quoted + u" OR (N." +
                quoted + u" IS NULL AND O." + quoted + u" IS NULL)) SET N." + quoted + u" = CURRENT TIMESTAMP",
            u"the ON UPDATE CURRENT_TIMESTAMP trigger of column \"" + column + u"\"");
    }
    // Text beyond 254 UTF-8 bytes is cut with a warning, and the cut comment is still set.
    const auto comment = [&](const std::u16string& target, const std::u16string& text, const std::u16string& what) {
        const std::u16string kept = db2_cut_utf8(text, db2_comment_bytes);
        if (kept.size() < text.size())
            warnings.push_back(what + u" is cut to its first " + tk_u16(std::to_string(db2_comment_bytes)) +
                               u" bytes (DB2 keeps no more)");
        run(u"COMMENT ON " + target + u" IS " + db2_enclose(kept, u'\''), what);
    };
    // The table comment is set only when not empty; each column comment given is set.
    if (!rules.table_comment.empty()) comment(u"TABLE " + quoted_table, rules.table_comment, u"the table's comment");
    for (const auto& [column, text] : rules.column_comments)
        comment(u"COLUMN " + quoted_table + u"." + db2_quote(namer(column)), text,
                u"the comment of column \"" + column + u"\"");
    return warnings;
}
