// Tokenizer and parser of the stand-in's SQL. Keywords are matched on the upper-cased token, so
// they are reserved only where the grammar expects them, as in DB2.
// This file holds the statement rules; the tokenizer is in sql_tokenizer.cpp, the expression
// rules in sql_expressions.cpp.
#include "sql_parser_internal.h"

#include <cstring>

namespace db2sim::parsing {

// Called with UPDATE already consumed. Each SET item is a column = expression pair kept in written
// order; repeated columns are not checked here. Without WHERE, where stays null.
statement parser::update() {
    update_stmt u;
    u.table = qname();
    expect("SET");
    do {
        std::string column = identifier();
        expect_symbol("=");
        u.sets.emplace_back(std::move(column), expression());
    } while (accept_symbol(","));
    if (accept("WHERE")) u.where = expression();
    return u;
}

// The COLUMN form takes two or three dotted parts, read from the right. For example, S.T.C gives
// schema S, table T and column C, while a single name or four parts fails. The TABLE form leaves
// column empty.
statement parser::comment() {
    expect("ON");
    comment_stmt c;
    if (accept("TABLE")) {
        c.table = qname();
    } else {
        expect("COLUMN");
        std::vector<std::string> parts{identifier()};
        while (accept_symbol(".")) parts.push_back(identifier());
        if (parts.size() < 2 || parts.size() > 3) fail("IS");
        c.column = parts.back();
        c.table.name = parts[parts.size() - 2];
        if (parts.size() == 3) c.table.schema = parts[0];
    }
    expect("IS");
    // The comment text must be a single string literal token, not an expression.
    if (peek().k != token::kind::string) fail("<string>");
    c.text = next().text;
    return c;
}

statement parser::create_trigger() {
    create_trigger_stmt t;
    t.trigger = qname();
    expect("NO");
    expect("CASCADE");
    expect("BEFORE");
    expect("UPDATE");
    expect("ON");
    t.table = qname();
    expect("REFERENCING");
    // Reads at most two transition clauses, in either order and each at most once, with ROW
    // optional. The loop stops at the first token that is not an unused OLD or NEW.
    for (int transition = 0; transition < 2; ++transition) {
        // A second OLD makes old_row false and ends the loop, so the following keyword checks
        // report it.
        const bool old_row = is_keyword("OLD") && t.old_alias.empty();
        if (!old_row && (!is_keyword("NEW") || !t.new_alias.empty())) break;
        next();
        accept("ROW");
        expect("AS");
        (old_row ? t.old_alias : t.new_alias) = identifier();
    }
    // A NEW alias is required, because every SET target below must be qualified by it.
    if (t.new_alias.empty()) fail("NEW");
    const std::string alias = t.new_alias;
    expect("FOR");
    expect("EACH");
    expect("ROW");
    // MODE is optional, but when present it must be followed by DB2SQL.
    if (accept("MODE")) expect("DB2SQL");
    if (accept("WHEN")) {
        expect_symbol("(");
        // The WHEN condition is parsed only to check it and find its end. The tree is discarded
        // and the source text from token first onward is kept through text_since.
        const std::size_t first = pos_;
        expression();
        t.when_text = text_since(first);
        expect_symbol(")");
    }
    expect("SET");
    do {
        // Each target must carry the NEW alias: with NEW AS N, N.C = C + 1 is accepted and O.C = 1
        // fails.
        if (identifier() != alias) fail(alias);
        expect_symbol(".");
        std::string column = identifier();
        expect_symbol("=");
        const std::size_t first = pos_;
        // As with WHEN, only the text of each assigned expression is stored, paired with its
        // column.
        expression();
        t.sets.emplace_back(std::move(column), text_since(first));
    } while (accept_symbol(","));
    return t;
}

// Dispatches on the leading keyword. SELECT is only peeked, because select() expects it itself. An
// unknown start fails with CREATE as the expected token.
statement parser::statement_() {
    if (accept("UPDATE")) return update();
    if (accept("COMMENT")) return comment();
    if (accept("CREATE")) {
        if (accept("TRIGGER")) return create_trigger();
        if (accept("TABLE")) return create_table();
        // UNIQUE is consumed before INDEX is checked, so CREATE UNIQUE TABLE fails.
        bool unique = accept("UNIQUE");
        if (accept("INDEX")) return create_index(unique);
        fail("TABLE");
    }
    if (accept("DROP")) {
        if (accept("TABLE")) return drop_table_stmt{qname()};
        if (accept("INDEX")) return drop_index_stmt{qname()};
        if (accept("TRIGGER")) return drop_trigger_stmt{qname()};
        fail("TABLE");
    }
    if (accept("ALTER")) {
        expect("TABLE");
        return alter_table();
    }
    if (accept("INSERT")) return insert();
    if (is_keyword("SELECT")) return select();
    if (accept("DELETE")) {
        expect("FROM");
        delete_stmt d;
        d.table = qname();
        if (accept("WHERE")) d.where = expression();
        return d;
    }
    if (accept("SET")) {
        accept("CURRENT");
        // Accepts SET [CURRENT] SCHEMA or SET [CURRENT] SQLID, with an optional "=".
        if (!accept("SCHEMA")) expect("SQLID");
        accept_symbol("=");
        set_schema_stmt s;
        const token& t = peek();
        // The value may be a string, USER or SESSION_USER (which sets the user flag), or an
        // identifier.
        if (t.k == token::kind::string) {
            s.schema = next().text;
        } else if (is_keyword("USER") || is_keyword("SESSION_USER")) {
            next();
            s.user = true;
        } else {
            s.schema = identifier();
        }
        return s;
    }
    // COMMIT and ROLLBACK, with optional WORK, both yield the same empty statement.
    if (accept("COMMIT") || accept("ROLLBACK")) {
        accept("WORK");
        return transaction_stmt{};
    }
    fail("CREATE");
}

// CREATE TABLE ------------------------------------------------------------------------------
statement parser::create_table() {
    // Reads comma-separated elements. One starting with PRIMARY, UNIQUE or CONSTRAINT becomes a
    // table key; anything else is a column definition.
    create_table_stmt c;
    c.table = qname();
    expect_symbol("(");
    do {
        if (is_keyword("PRIMARY") || is_keyword("UNIQUE") || is_keyword("CONSTRAINT")) {
            c.keys.push_back(key_definition());
        } else {
            c.columns.push_back(column_definition());
        }
    } while (accept_symbol(","));
    expect_symbol(")");
    return c;
}

key_clause parser::key_definition() {
    key_clause k;
    if (accept("CONSTRAINT")) k.constraint = identifier();
    return key_body(std::move(k));
}

// PRIMARY KEY sets primary; otherwise UNIQUE is required. The column list needs at least one name,
// and duplicates are not checked here.
key_clause parser::key_body(key_clause k) {
    if (accept("PRIMARY")) {
        expect("KEY");
        k.primary = true;
    } else {
        expect("UNIQUE");
    }
    expect_symbol("(");
    do k.columns.push_back(identifier());
    while (accept_symbol(","));
    expect_symbol(")");
    return k;
}

// Called after "(" is consumed. A K, M or G suffix is accepted only for LOBs. For example, 2G
// gives 2 * 1024^3 = 2147483648 and is then lowered to 2147483647, and 2048M ends the same way.
std::int64_t parser::length_in_parens(bool lob) {
    std::int64_t n = integer_literal();
    if (lob) {
        if (accept("K")) n *= 1024;
        else if (accept("M")) n *= 1024 * 1024;
        else if (accept("G")) n *= 1024LL * 1024 * 1024;
        // 2G (2048M, 2097152K) stands for the largest LOB, 2,147,483,647 bytes (CREATE TABLE).
        if (n == 2147483648LL) n = 2147483647;
    }
    expect_symbol(")");
    return n;
}

// Returns the error rather than throwing it; the check lambda in data_type throws it with the
// column's name.
sim_error parser::bad_length(const std::string& column) {
    return sql_error(-604, "42611",
                     "The length, precision, or scale attribute for column, distinct type, structured type, "
                     "array type, attribute of structured type, routine, cast target type, type mapping, or "
                     "global variable \"" + column + "\" is not valid.");
}

// Takes the type name from one identifier token. On an unknown name, pos_ is stepped back so that
// fail reports that name as the offending token.
void parser::data_type(column_def& d) {
    const token& t = peek();
    if (t.k != token::kind::ident) fail("<data type>");
    std::string word = next().text;
    auto optional_length = [&](std::int64_t fallback, bool lob = false) {
        return accept_symbol("(") ? length_in_parens(lob) : fallback;
    };
    auto check = [&](bool ok) { if (!ok) throw bad_length(d.name); };
    if (word == "SMALLINT") { d.type = col_type::smallint; return; }
    if (word == "INTEGER" || word == "INT") { d.type = col_type::integer; return; }
    if (word == "BIGINT") { d.type = col_type::bigint; return; }
    if (word == "REAL") { d.type = col_type::real; return; }
    if (word == "DOUBLE") { accept("PRECISION"); d.type = col_type::dbl; return; }
    if (word == "FLOAT") {
        // FLOAT(n) requires n from 1 to 53. FLOAT(24) maps to REAL and FLOAT(25) to DOUBLE, and
        // plain FLOAT defaults to 53, so it maps to DOUBLE.
        std::int64_t n = optional_length(53);
        check(n >= 1 && n <= 53);
        d.type = n <= 24 ? col_type::real : col_type::dbl;
        return;
    }
    if (word == "DECIMAL" || word == "DEC" || word == "NUMERIC") {
        d.type = col_type::decimal;
        // length holds the precision. DECIMAL alone is (5,0) and DECIMAL(10) is (10,0). The
        // precision must be 1 to 31 and the scale 0 to the precision.
        d.length = 5;
        d.scale = 0;
        if (accept_symbol("(")) {
            d.length = integer_literal();
            if (accept_symbol(",")) d.scale = static_cast<int>(integer_literal());
            expect_symbol(")");
        }
        check(d.length >= 1 && d.length <= 31 && d.scale >= 0 && d.scale <= d.length);
        return;
    }
    if (word == "DECFLOAT") {
        d.type = col_type::decfloat;
        d.length = optional_length(34);
        // DECFLOAT accepts only 16 or 34, defaulting to 34.
        check(d.length == 16 || d.length == 34);
        return;
    }
    if (word == "CHAR" || word == "CHARACTER" || word == "VARCHAR") {
        // VARCHAR and CHAR or CHARACTER VARYING need an explicit length; plain CHAR defaults to 1.
        // FOR BIT DATA picks the binary types, so CHAR(10) FOR BIT DATA is BINARY of length 10.
        // The limit is 255 for fixed types and 32672 for varying ones.
        bool varying = word == "VARCHAR" || accept("VARYING");
        if (varying) {
            if (!accept_symbol("(")) fail("(");
            d.length = length_in_parens(false);
        } else {
            d.length = optional_length(1);
        }
        bool bit = false;
        if (accept("FOR")) {
            expect("BIT");
            expect("DATA");
            bit = true;
        }
        d.type = varying ? (bit ? col_type::varbinary : col_type::varchar) : (bit ? col_type::binary : col_type::chr);
        check(d.length >= 1 && d.length <= (varying ? 32672 : 255));
        return;
    }
    if (word == "GRAPHIC") {
        d.type = col_type::graphic;
        d.length = optional_length(1);
        check(d.length >= 1 && d.length <= 127);
        return;
    }
    if (word == "VARGRAPHIC") {
        d.type = col_type::vargraphic;
        if (!accept_symbol("(")) fail("(");
        d.length = length_in_parens(false);
        check(d.length >= 1 && d.length <= 16336);
        return;
    }
    if (word == "CLOB" || word == "BLOB" || word == "DBCLOB") {
        d.type = word == "CLOB" ? col_type::clob : word == "BLOB" ? col_type::blob : col_type::dbclob;
        // A LOB without a length defaults to 1048576. DBCLOB's limit is 1073741823, so DBCLOB(2G),
        // lowered to 2147483647, still fails the check.
        d.length = optional_length(1048576, true);
        std::int64_t limit = d.type == col_type::dbclob ? 1073741823 : 2147483647;
        check(d.length >= 1 && d.length <= limit);
        return;
    }
    if (word == "DATE") { d.type = col_type::date; return; }
    if (word == "TIME") { d.type = col_type::time; return; }
    if (word == "TIMESTAMP") {
        d.type = col_type::timestamp;
        // TIMESTAMP(p) stores the fractional precision in scale, defaulting to 6 and allowed from
        // 0 to 12.
        d.scale = static_cast<int>(optional_length(6));
        check(d.scale >= 0 && d.scale <= 12);
        return;
    }
    if (word == "XML") { d.type = col_type::xml; return; }
    --pos_;
    fail("<data type>");
}

// A DEFAULT constant in the form SYSCAT.COLUMNS keeps it.
std::string parser::default_constant(column_def& d) {
    // Renders the constant as text for the catalog. Single quotes are doubled, so O'Brien becomes
    // 'O''Brien'. Hex strings are upper-cased inside X'...'. A leading + is dropped and a - kept,
    // so +5 gives "5".
    const token& t = peek();
    auto quote = [](const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            out.push_back(c);
            if (c == '\'') out.push_back('\'');
        }
        return out + "'";
    };
    if (t.k == token::kind::string) return quote(next().text);
    if (t.k == token::kind::graphic_string) return "G" + quote(next().text);
    if (t.k == token::kind::hex_string) return "X'" + hex_upper(next().text) + "'";
    if (accept("NULL")) return "NULL";
    if (accept("CURRENT")) {
        if (accept("DATE")) return "CURRENT DATE";
        if (accept("TIME")) return "CURRENT TIME";
        if (accept("TIMESTAMP")) return "CURRENT TIMESTAMP";
        fail("DATE");
    }
    if (accept("USER")) return "USER";
    std::string sign;
    if (accept_symbol("-")) sign = "-";
    else accept_symbol("+");
    if (peek().k != token::kind::number) fail("<constant>");
    (void)d;
    return sign + next().text;
}

column_clause parser::column_definition() {
    column_clause clause;
    column_def& d = clause.def;
    // After the name and type, options may come in any order and may repeat, with a later one
    // overriding an earlier one. The loop stops at the first unrecognised token and leaves it to
    // create_table.
    d.name = identifier();
    data_type(d);
    for (;;) {
        if (accept("NOT")) {
            if (accept("NULL")) { d.nullable = false; continue; }
            if (accept("LOGGED")) { d.logged = false; continue; }
            // Reached when NOT is followed by neither NULL nor LOGGED, so this fails with NULL as
            // the expected token.
            expect("NULL");
        }
        if (accept("LOGGED")) { d.logged = true; continue; }
        if (accept("WITH")) {
            expect("DEFAULT");
            // WITH DEFAULT and DEFAULT are handled alike. peek_is_constant makes a non-constant
            // fail before default_constant runs.
            if (!peek_is_constant()) fail("<constant>");
            d.has_default = true;
            d.default_text = default_constant(d);
            continue;
        }
        if (accept("DEFAULT")) {
            if (!peek_is_constant()) fail("<constant>");
            d.has_default = true;
            d.default_text = default_constant(d);
            continue;
        }
        if (accept("GENERATED")) {
            // identity is 1 for ALWAYS and 2 for BY DEFAULT. ident_next begins at the start value,
            // so the first generated value is the START WITH value.
            if (accept("ALWAYS")) d.identity = 1;
            else if (accept("BY")) { expect("DEFAULT"); d.identity = 2; }
            else fail("ALWAYS");  // the bare form is not DB2 syntax
            expect("AS");
            expect("IDENTITY");
            identity_options(d.ident_start, d.ident_increment, nullptr);
            d.ident_next = d.ident_start;
            continue;
        }
        if (is_keyword("CONSTRAINT") || is_keyword("PRIMARY") || is_keyword("UNIQUE")) {
            // The CONSTRAINT name is optional. Without a following PRIMARY KEY, UNIQUE is then
            // required.
            if (accept("CONSTRAINT")) clause.constraint = identifier();
            if (accept("PRIMARY")) { expect("KEY"); clause.primary_key = true; continue; }
            expect("UNIQUE");
            clause.unique = true;
            continue;
        }
        break;
    }
    return clause;
}

bool parser::peek_is_constant() const {
    const token& t = peek();
    // Mirrors the starts default_constant accepts. A sign passes here, but default_constant then
    // requires a number after it.
    return t.k == token::kind::string || t.k == token::kind::graphic_string || t.k == token::kind::hex_string ||
           t.k == token::kind::number || (t.k == token::kind::symbol && (t.text == "-" || t.text == "+")) ||
           is_keyword("NULL") || is_keyword("CURRENT") || is_keyword("USER");
}

// Without "(" the values are left unchanged. Inside the parentheses, START WITH and INCREMENT BY
// may come in any order with optional commas, a repeat overriding the earlier value, as in (START
// WITH 100 INCREMENT BY 5). has_start may be null, as when called from column_definition.
void parser::identity_options(__int128& start, __int128& increment, bool* has_start) {
    if (!accept_symbol("(")) return;
    do {
        if (accept("START")) {
            expect("WITH");
            start = identity_constant();
            if (has_start) *has_start = true;
        } else if (accept("INCREMENT")) {
            expect("BY");
            increment = identity_constant();
            // A zero increment is refused.
            if (increment == 0) fail("<nonzero increment>");
        } else {
            fail("START");
        }
        accept_symbol(",");
    } while (!accept_symbol(")"));
}

std::vector<std::string> parser::column_list() {
    std::vector<std::string> names;
    expect_symbol("(");
    do names.push_back(identifier());
    while (accept_symbol(","));
    expect_symbol(")");
    return names;
}

// After FOREIGN: KEY (columns) REFERENCES parent [(columns)] [ON DELETE rule] [ON UPDATE rule],
// the two rules in either order, each at most once. ON UPDATE takes RESTRICT and NO ACTION only.
foreign_key_clause parser::foreign_key_body(std::string constraint) {
    // ON DELETE and ON UPDATE are each taken once. A repeated ON DELETE skips its branch, fails to
    // match UPDATE, and fails with UPDATE as the expected token. Unset rules keep their 'A'
    // defaults.
    foreign_key_clause f;
    f.constraint = std::move(constraint);
    expect("KEY");
    f.columns = column_list();
    expect("REFERENCES");
    f.parent = qname();
    // Parent columns are read only when "(" follows the parent name.
    if (peek().k == token::kind::symbol && peek().text == "(") f.parent_columns = column_list();
    bool on_delete = false, on_update = false;
    while (accept("ON")) {
        if (!on_delete && accept("DELETE")) {
            on_delete = true;
            if (accept("CASCADE")) f.delete_rule = 'C';
            else if (accept("SET")) { expect("NULL"); f.delete_rule = 'N'; }
            else if (accept("RESTRICT")) f.delete_rule = 'R';
            else { expect("NO"); expect("ACTION"); f.delete_rule = 'A'; }
        } else if (!on_update && accept("UPDATE")) {
            on_update = true;
            if (accept("RESTRICT")) f.update_rule = 'R';
            else { expect("NO"); expect("ACTION"); f.update_rule = 'A'; }
        } else {
            fail(on_delete ? "UPDATE" : "DELETE");
        }
    }
    return f;
}

// ALTER TABLE ------------------------------------------------------------------------------
statement parser::alter_table() {
    alter_table_stmt a;
    a.table = qname();
    if (accept("ADD")) {
        // Looks two tokens ahead so that CONSTRAINT name CHECK is told apart from CONSTRAINT name
        // PRIMARY KEY and similar.
        if (is_keyword("CHECK") || (is_keyword("CONSTRAINT") && is_keyword("CHECK", 2))) {
            a.what = alter_table_stmt::action::add_check;
            if (accept("CONSTRAINT")) a.key.constraint = identifier();
            expect("CHECK");
            expect_symbol("(");
            const std::size_t first = pos_;
            // As in triggers, the check condition is parsed only for syntax, and its source text
            // is what is kept.
            expression();
            a.check_text = text_since(first);
            expect_symbol(")");
            return a;
        }
        a.what = alter_table_stmt::action::add_key;
        if (!is_keyword("CONSTRAINT") && !is_keyword("PRIMARY") && !is_keyword("UNIQUE") && !is_keyword("FOREIGN"))
            fail("CONSTRAINT");
        key_clause k;
        if (accept("CONSTRAINT")) k.constraint = identifier();
        if (accept("FOREIGN")) {
            a.what = alter_table_stmt::action::add_foreign_key;
            // The constraint name read above is passed on, and key_clause k is not used further.
            a.foreign_key = foreign_key_body(k.constraint);
            return a;
        }
        a.key = key_body(std::move(k));
        return a;
    }
    // Every other ALTER TABLE form is ALTER [COLUMN] name followed by DROP IDENTITY, RESTART [WITH
    // n] or SET GENERATED.
    expect("ALTER");
    accept("COLUMN");
    a.column = identifier();
    if (accept("DROP")) {
        expect("IDENTITY");
        a.what = alter_table_stmt::action::drop_identity;
        return a;
    }
    if (accept("RESTART")) {
        a.what = alter_table_stmt::action::restart;
        if (accept("WITH")) {
            a.start = identity_constant();
            // has_start records whether RESTART had a WITH value; without one, start keeps its
            // default.
            a.has_start = true;
        }
        return a;
    }
    expect("SET");
    expect("GENERATED");
    if (accept("ALWAYS")) a.identity = 1;
    else if (accept("BY")) { expect("DEFAULT"); a.identity = 2; }
    else fail("ALWAYS");  // "SET GENERATED AS IDENTITY" is not DB2 syntax
    // SET GENERATED ALWAYS AS IDENTITY (...) yields set_identity; without AS, it is only
    // set_generated.
    if (accept("AS")) {
        expect("IDENTITY");
        a.what = alter_table_stmt::action::set_identity;
        identity_options(a.start, a.increment, &a.has_start);
    } else {
        a.what = alter_table_stmt::action::set_generated;
    }
    return a;
}

statement parser::create_index(bool unique) {
    create_index_stmt c;
    c.unique = unique;
    c.index = qname();
    expect("ON");
    c.table = qname();
    expect_symbol("(");
    do {
        std::string name = identifier();
        bool desc = false;
        // Columns default to ascending; the pair stores the name and whether it is descending.
        if (accept("DESC")) desc = true;
        else accept("ASC");
        c.columns.emplace_back(name, desc);
    } while (accept_symbol(","));
    expect_symbol(")");
    // DB2 10.5 and later ("NULL keys can be excluded from indexes").
    if (accept("EXCLUDE")) {
        expect("NULL");
        expect("KEYS");
        c.exclude_null_keys = true;
    }
    return c;
}

// INSERT -----------------------------------------------------------------------------------
statement parser::insert() {
    expect("INTO");
    insert_stmt s;
    s.table = qname();
    if (accept_symbol("(")) {
        do s.columns.push_back(identifier());
        while (accept_symbol(","));
        expect_symbol(")");
    }
    expect("VALUES");
    // Each row is either parenthesised or a single bare value: VALUES 1, 2 gives two one-value
    // rows, while VALUES (1, 2) gives one two-value row. Row lengths are not compared here.
    auto row = [&] {
        std::vector<expr_ptr> values;
        if (accept_symbol("(")) {
            do values.push_back(insert_value());
            while (accept_symbol(","));
            expect_symbol(")");
        } else {
            values.push_back(insert_value());
        }
        s.rows.push_back(std::move(values));
    };
    do row();
    while (accept_symbol(","));
    return s;
}

expr_ptr parser::insert_value() {
    // DEFAULT is recognised only as a whole value, not inside an expression.
    if (accept("DEFAULT")) {
        auto e = std::make_unique<expr>();
        e->o = expr::op::default_value;
        return e;
    }
    return expression();
}

// SELECT -----------------------------------------------------------------------------------
statement parser::select() {
    expect("SELECT");
    select_stmt s;
    do {
        select_item item;
        // A * item keeps e null. An alias comes after AS, or is any identifier other than FROM, so
        // SELECT a b FROM t gives the alias b.
        if (!accept_symbol("*")) {
            item.e = expression();
            if (accept("AS")) item.alias = identifier();
            else if (peek().k == token::kind::quoted_ident ||
                     (peek().k == token::kind::ident && !is_keyword("FROM")))
                item.alias = identifier();
        }
        s.items.push_back(std::move(item));
    } while (accept_symbol(","));
    expect("FROM");
    // FROM names exactly one table.
    s.from = qname();
    if (accept("WHERE")) s.where = expression();
    if (accept("ORDER")) {
        expect("BY");
        do {
            order_item o;
            // A number at the start of an item is a position, as in ORDER BY 2; anything else is
            // an expression.
            if (peek().k == token::kind::number) {
                o.position = static_cast<int>(integer_literal());
            } else {
                o.e = expression();
            }
            if (accept("DESC")) o.descending = true;
            else accept("ASC");
            s.order.push_back(std::move(o));
        } while (accept_symbol(","));
    }
    if (accept("FETCH")) {
        expect("FIRST");
        // FETCH FIRST without a count means 1 row; fetch_first stays -1 when there is no FETCH
        // clause.
        s.fetch_first = peek().k == token::kind::number ? integer_literal() : 1;
        if (!accept("ROWS")) expect("ROW");
        expect("ONLY");
    }
    return s;
}

}  // namespace db2sim::parsing

namespace db2sim {

using parsing::parser;

parsed_statement parse_statement(const std::string& text) {
    parser p(text);
    return p.parse();
}

// The returned tree is owned by the caller through the unique_ptr.
expr_ptr parse_expression(const std::string& text) { return parser(text).standalone_expression(); }

}  // namespace db2sim
