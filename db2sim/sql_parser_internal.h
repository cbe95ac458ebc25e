// What the parts of the stand-in's SQL parser share (sql_tokenizer.cpp, sql_expressions.cpp,
// sql_parser.cpp): the tokens and the recursive-descent parser, whose token helpers are here and
// whose statement and expression rules are in those files.
#pragma once

#include <string>
#include <vector>

#include "sql_parser.h"

namespace db2sim::parsing {

// A lexical unit of one statement; the parser walks the vector by index, and start and end let
// text_since cut the original text back out.
struct token {
    enum class kind { ident, quoted_ident, string, hex_string, graphic_string, number, symbol, param, end };
    kind k = kind::end;
    std::string text;  // identifier (upper case unless quoted), literal content, symbol
    std::string raw;   // as written, for messages
    std::size_t start = 0, end = 0;  // where it stands in the statement
};

constexpr std::size_t max_identifier = 128;
// 10^31, built as 10^16 times 10^15 because no single 64-bit literal reaches it; identity_constant
// clamps larger magnitudes to it.
constexpr __int128 pow10_31 = static_cast<__int128>(10'000'000'000'000'000) * 1'000'000'000'000'000;

// Returns the error rather than throwing it, so callers write throw name_too_long(...); the
// tokenizer uses it for both plain and quoted identifiers.
inline sim_error name_too_long(const std::string& name) {
    return sql_error(-107, "42622", "The name \"" + name + "\" is too long.  The maximum length is \"128\".");
}

std::vector<token> tokenize(const std::string& s);

class parser {
public:
    // Tokenizing is done eagerly, so a lexical error such as an unterminated quote or an odd hex
    // constant throws before any grammar rule runs.
    explicit parser(const std::string& text) : text_(text), tokens_(tokenize(text)) {}

    // One expression that must use up every token; anything left over fails with END-OF-STATEMENT
    // expected.
    expr_ptr standalone_expression() {
        expr_ptr e = expression();
        if (peek().k != token::kind::end) fail("END-OF-STATEMENT");
        return e;
    }

    // A single trailing semicolon is optional; param_count is whatever params_ reached while the
    // statement was parsed.
    parsed_statement parse() {
        parsed_statement result;
        result.body = statement_();
        accept_symbol(";");
        if (peek().k != token::kind::end) fail("END-OF-STATEMENT");
        result.param_count = params_;
        return result;
    }

private:
    // Clamped to the last token, which tokenize always appends as the end sentinel, so looking
    // past the statement yields kind end instead of indexing out of range.
    const token& peek(std::size_t ahead = 0) const {
        std::size_t at = std::min(pos_ + ahead, tokens_.size() - 1);
        return tokens_[at];
    }
    // Returns the current token and advances, except on the last token: pos_ never moves past the
    // sentinel, so repeated calls at the end keep returning it.
    const token& next() {
        const token& t = tokens_[pos_];
        if (pos_ + 1 < tokens_.size()) ++pos_;
        return t;
    }
    // Names the current token and the raw text of the one before it; for "SELECT FROM" failing at
    // FROM that is FROM after SELECT, and at position 0 the predecessor is BEGIN-OF-STATEMENT.
    [[noreturn]] void fail(std::string_view expected) const {
        std::string after = pos_ == 0 ? "BEGIN-OF-STATEMENT" : tokens_[pos_ - 1].raw;
        throw syntax_error(peek().raw, after, expected);
    }
    // Only plain identifiers match, against their upper-cased text, so a quoted "select" is never
    // a keyword and callers must pass upper-case words.
    bool is_keyword(const char* word, std::size_t ahead = 0) const {
        const token& t = peek(ahead);
        return t.k == token::kind::ident && t.text == word;
    }
    bool accept(const char* word) {
        if (!is_keyword(word)) return false;
        next();
        return true;
    }
    void expect(const char* word) {
        if (!accept(word)) fail(word);
    }
    bool accept_symbol(const char* symbol) {
        if (peek().k == token::kind::symbol && peek().text == symbol) { next(); return true; }
        return false;
    }
    void expect_symbol(const char* symbol) {
        if (!accept_symbol(symbol)) fail(symbol);
    }
    std::string identifier() {
        const token& t = peek();
        if (t.k != token::kind::ident && t.k != token::kind::quoted_ident) fail("<identifier>");
        return next().text;
    }
    // For S.T the first identifier moves to schema and the second becomes name; for a single T,
    // schema keeps its default.
    qualified_name qname() {
        qualified_name q;
        q.name = identifier();
        if (accept_symbol(".")) {
            q.schema = q.name;
            q.name = identifier();
        }
        return q;
    }
    // The minus is a separate symbol token; the token is consumed only after it parses as an
    // integer value, so 1.5 fails with <integer> expected.
    std::int64_t integer_literal() {
        bool negative = accept_symbol("-");
        const token& t = peek();
        if (t.k != token::kind::number) fail("<integer>");
        value v;
        if (!parse_number(t.text, v) || v.k != value::kind::integer) fail("<integer>");
        next();
        return negative ? -v.i : v.i;
    }

    // START WITH, INCREMENT BY and RESTART WITH take an exact number without fraction digits
    // (SQL0336N otherwise). Beyond 31 digits the value is kept as 10^31 with its sign: no identity
    // column holds that, so the range check of the statement refuses it.
    __int128 identity_constant() {
        bool negative = accept_symbol("-");
        if (!negative) accept_symbol("+");
        const token& t = peek();
        // Exponent notation is refused here, so only digits and a point reach parse_number.
        if (t.k != token::kind::number || t.text.find_first_of("Ee") != std::string::npos) fail("<integer>");
        value v;
        if (!parse_number(t.text, v))
            throw sql_error(-405, "42820", "The numeric literal \"" + t.text + "\" is not valid because its value is out of range.");
        next();
        __int128 whole = 0;
        if (v.k == value::kind::integer) {
            whole = v.i;
        } else if (v.scale < 0) {
            whole = pow10_31;
        } else {
            whole = v.dec;
            // Every fraction digit must be zero: 12.00 (1200, scale 2) divides down to 12, while
            // 12.50 throws SQL0336N at its first nonzero digit.
            for (int scale = v.scale; scale > 0; --scale) {
                if (whole % 10 != 0) throw sql_error(-336, "428FA", "The scale of the decimal number must be zero.");
                whole /= 10;
            }
        }
        // Clamping happens before the sign is applied, so too-large inputs come back as plus or
        // minus 10^31.
        if (whole > pow10_31) whole = pow10_31;
        return negative ? -whole : whole;
    }

    // The statement's text from token `first` up to the token before the current one.
    std::string text_since(std::size_t first) const {
        // Empty when nothing has been consumed since first; otherwise the slice runs by source
        // offsets, keeping the original spacing and case.
        if (pos_ <= first) return std::string();
        return text_.substr(tokens_[first].start, tokens_[pos_ - 1].end - tokens_[first].start);
    }

    // Statements (sql_parser.cpp)
    statement update();
    statement comment();
    statement create_trigger();
    statement statement_();
    statement create_table();
    key_clause key_definition();
    key_clause key_body(key_clause k);
    std::int64_t length_in_parens(bool lob);
    sim_error bad_length(const std::string& column);
    void data_type(column_def& d);
    std::string default_constant(column_def& d);
    column_clause column_definition();
    bool peek_is_constant() const;
    void identity_options(__int128& start, __int128& increment, bool* has_start);
    std::vector<std::string> column_list();
    foreign_key_clause foreign_key_body(std::string constraint);
    statement alter_table();
    statement create_index(bool unique);
    statement insert();
    expr_ptr insert_value();
    statement select();

    // Expressions (sql_expressions.cpp)
    expr_ptr make(expr::op o, expr_ptr left = nullptr, expr_ptr right = nullptr);
    expr_ptr expression();
    expr_ptr and_expression();
    expr_ptr not_expression();
    expr_ptr predicate();
    expr_ptr additive();
    expr_ptr multiplicative();
    expr_ptr unary();
    expr_ptr primary();

    std::string text_;
    std::vector<token> tokens_;
    // Index into tokens_; next keeps it at or below the sentinel's position.
    std::size_t pos_ = 0;
    int params_ = 0;
};

}  // namespace db2sim::parsing
