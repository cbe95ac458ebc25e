// Expression rules of the stand-in's SQL parser: OR, AND and NOT, predicates, arithmetic, unary
// operators and primaries (literals, parameter markers, columns, functions).
#include "sql_parser_internal.h"

#include <cstring>

namespace db2sim::parsing {

// Expressions ------------------------------------------------------------------------------
expr_ptr parser::make(expr::op o, expr_ptr left, expr_ptr right) {
    // Builds a node with up to two children and skips a null side, so make(op, x) gives a
    // one-argument node (NOT, IS NULL, the start of an IN list); callers may push further
    // arguments afterwards.
    auto e = std::make_unique<expr>();
    e->o = o;
    if (left) e->args.push_back(std::move(left));
    if (right) e->args.push_back(std::move(right));
    return e;
}

// OR binds loosest, then AND, then NOT, then predicates. The loop makes OR left-associative: a OR
// b OR c becomes or_(or_(a, b), c).
expr_ptr parser::expression() {
    expr_ptr left = and_expression();
    while (accept("OR")) left = make(expr::op::or_, std::move(left), and_expression());
    return left;
}

expr_ptr parser::and_expression() {
    expr_ptr left = not_expression();
    while (accept("AND")) left = make(expr::op::and_, std::move(left), not_expression());
    return left;
}

// NOT recurses, so NOT NOT x nests two not_ nodes. It covers a whole predicate: NOT a = b is
// not_(eq(a, b)).
expr_ptr parser::not_expression() {
    if (accept("NOT")) return make(expr::op::not_, not_expression());
    return predicate();
}

expr_ptr parser::predicate() {
    expr_ptr left = additive();
    // Looks one token past NOT, so x NOT BETWEEN, NOT IN and NOT LIKE are taken here. A NOT
    // followed by anything else is left for the caller.
    const bool negated_predicate = is_keyword("NOT") &&
                                   (is_keyword("BETWEEN", 1) || is_keyword("IN", 1) || is_keyword("LIKE", 1));
    if (negated_predicate) next();
    // Wraps the finished predicate in not_ only when the infix NOT was consumed. So x NOT IN (1,
    // 2) becomes not_(in_list(x, 1, 2)), and no separate negated operators are needed.
    const auto negate = [&](expr_ptr e) { return negated_predicate ? make(expr::op::not_, std::move(e)) : std::move(e); };
    if (accept("BETWEEN")) {
        // The bounds are additive expressions, not full conditions, so the AND between low and
        // high is not read as a logical AND. The args end up as value, low, high.
        expr_ptr e = make(expr::op::between, std::move(left), additive());
        expect("AND");
        e->args.push_back(additive());
        return negate(std::move(e));
    }
    if (accept("IN")) {
        expr_ptr e = make(expr::op::in_list, std::move(left));
        expect_symbol("(");
        // The list items follow the tested value, so args[0] is the value and args[1..] are the
        // candidates. An empty list fails, because ")" does not start an expression.
        do e->args.push_back(additive());
        while (accept_symbol(","));
        expect_symbol(")");
        return negate(std::move(e));
    }
    if (accept("LIKE")) {
        expr_ptr e = make(expr::op::like, std::move(left), additive());
        // An optional ESCAPE operand becomes the third argument.
        if (accept("ESCAPE")) e->args.push_back(additive());
        return negate(std::move(e));
    }
    if (accept("IS")) {
        // IS NULL and IS NOT NULL never get the infix-NOT wrapping. Here a NOT after IS selects
        // is_not_null instead.
        bool negated = accept("NOT");
        expect("NULL");
        return make(negated ? expr::op::is_not_null : expr::op::is_null, std::move(left));
    }
    // At most one comparison is taken, so a = b = c leaves "= c" for the caller. Both <> and !=
    // map to ne.
    static const std::pair<const char*, expr::op> comparisons[] = {
        {"=", expr::op::eq}, {"<>", expr::op::ne}, {"!=", expr::op::ne}, {"<", expr::op::lt},
        {"<=", expr::op::le}, {">", expr::op::gt}, {">=", expr::op::ge}};
    for (const auto& [symbol, o] : comparisons)
        if (accept_symbol(symbol)) return make(o, std::move(left), additive());
    // Without a predicate operator, the additive value itself is returned, so a bare column or
    // arithmetic can stand where a condition is parsed.
    return left;
}

// +, - and || share one precedence level and associate to the left: a - b + c becomes add(sub(a,
// b), c).
expr_ptr parser::additive() {
    expr_ptr left = multiplicative();
    for (;;) {
        if (accept_symbol("+")) left = make(expr::op::add, std::move(left), multiplicative());
        else if (accept_symbol("-")) left = make(expr::op::sub, std::move(left), multiplicative());
        else if (accept_symbol("||")) left = make(expr::op::concat, std::move(left), multiplicative());
        else return left;
    }
}

// Operands come from unary, so * and / bind tighter than + and -: 1 + 2 * 3 becomes add(1, mul(2,
// 3)).
expr_ptr parser::multiplicative() {
    expr_ptr left = unary();
    for (;;) {
        if (accept_symbol("*")) left = make(expr::op::mul, std::move(left), unary());
        else if (accept_symbol("/")) left = make(expr::op::div, std::move(left), unary());
        else return left;
    }
}

expr_ptr parser::unary() {
    if (accept_symbol("-")) {
        // -5 is folded into one literal holding -5 rather than becoming neg(5).
        if (peek().k == token::kind::number) {  // a negative constant stays a constant
            expr_ptr e = primary();
            value& v = e->literal;
            // The sign is flipped on whichever field primary filled: i for an integer, dec for a
            // decimal, otherwise the double d of the exponent form.
            if (v.k == value::kind::integer) v.i = -v.i;
            else if (v.k == value::kind::decimal) v.dec = -v.dec;
            else v.d = -v.d;
            return e;
        }
        // Any other operand gets a neg node. The recursion allows - -x.
        return make(expr::op::neg, unary());
    }
    // A unary plus is dropped: +x parses as x.
    accept_symbol("+");
    return primary();
}

expr_ptr parser::primary() {
    const token& t = peek();
    auto e = std::make_unique<expr>();
    switch (t.k) {
        case token::kind::number: {
            std::string text = next().text;
            e->o = expr::op::literal;
            // A literal with an exponent becomes a DOUBLE, so 1E3 is 1000.0. Other numbers go
            // through parse_number, and a value it cannot hold raises SQLCODE -405.
            if (text.find_first_of("Ee") != std::string::npos) {
                e->literal.set_double(std::strtod(text.c_str(), nullptr));
                e->literal_type = col_type::dbl;
            } else if (!parse_number(text, e->literal)) {
                throw sql_error(-405, "42820", "The numeric literal \"" + text + "\" is not valid because its value is out of range.");
            } else if (e->literal.k == value::kind::integer) {
                // The width is chosen from the value: 2147483647 types as INTEGER, 2147483648 as
                // BIGINT.
                e->literal_type = e->literal.i >= INT32_MIN && e->literal.i <= INT32_MAX ? col_type::integer : col_type::bigint;
            } else {
                // more digits than DECIMAL's 31 make a DECFLOAT constant
                const value& v = e->literal;
                // A negative scale, or a magnitude at or beyond pow10_31, types the constant as
                // DECFLOAT instead of DECIMAL.
                bool wide = v.scale < 0 || v.dec >= pow10_31 || v.dec <= -pow10_31;
                e->literal_type = wide ? col_type::decfloat : col_type::decimal;
            }
            return e;
        }
        // For string literals o keeps its default op::literal, so it is not set.
        case token::kind::string:
            e->literal.set_text(next().text);
            e->literal_type = col_type::varchar;
            return e;
        case token::kind::graphic_string:
            e->literal.set_text(next().text);
            e->literal_type = col_type::vargraphic;
            return e;
        case token::kind::hex_string:
            e->literal.set_bytes(next().text);
            e->literal_type = col_type::varbinary;
            return e;
        // Parameter markers are numbered from 0 in the order they appear, counted in params_.
        case token::kind::param:
            next();
            e->o = expr::op::param;
            e->param_index = params_++;
            return e;
        case token::kind::symbol:
            // A parenthesised expression returns its inner node. No grouping node is made, so the
            // parentheses only steer precedence.
            if (accept_symbol("(")) {
                expr_ptr inner = expression();
                expect_symbol(")");
                return inner;
            }
            fail("<expression>");
        case token::kind::ident:
        case token::kind::quoted_ident:
            break;
        case token::kind::end:
            fail("<expression>");
    }
    // Only unquoted identifiers are checked for NULL, CURRENT, USER and function calls. A quoted
    // identifier always becomes a column reference.
    if (t.k == token::kind::ident) {
        // NULL stays op::literal, with literal_type left at its VARCHAR default.
        if (accept("NULL")) {
            e->literal.set_null();
            return e;
        }
        // CURRENT counts as a special register only when another identifier follows; otherwise it
        // falls through to the column path.
        if (is_keyword("CURRENT") && peek(1).k == token::kind::ident) {
            next();
            if (accept("DATE")) e->o = expr::op::current_date;
            else if (accept("TIME")) e->o = expr::op::current_time;
            else if (accept("TIMESTAMP")) e->o = expr::op::current_timestamp;
            else if (accept("SCHEMA")) e->o = expr::op::current_schema;
            else fail("DATE");
            return e;
        }
        // USER without a following "(" is the special register; USER( is parsed as a function call
        // below.
        if (is_keyword("USER") && !(peek(1).k == token::kind::symbol && peek(1).text == "(")) {
            next();
            e->o = expr::op::user;
            return e;
        }
        if (peek(1).k == token::kind::symbol && peek(1).text == "(") {
            e->o = expr::op::func;
            e->name = next().text;
            next();  // (
            // COUNT(*) and COUNT_BIG(*) become count_star with no arguments; COUNT(x) stays a
            // plain func.
            if ((e->name == "COUNT" || e->name == "COUNT_BIG") && accept_symbol("*")) {
                e->o = expr::op::count_star;
                expect_symbol(")");
                return e;
            }
            // Empty parentheses give a func with no arguments.
            if (!accept_symbol(")")) {
                do {
                    // CHARACTER_LENGTH(x, CODEUNITS32) or (x USING CODEUNITS32): the unit
                    // is kept in the literal.
                    const bool using_units = accept("USING");
                    // A unit keyword is recognised only after USING or after the first argument.
                    // The loop condition also continues on USING without a comma, which is how (x
                    // USING CODEUNITS32) reaches here; continue jumps to that condition.
                    if ((using_units || !e->args.empty()) &&
                        (is_keyword("CODEUNITS16") || is_keyword("CODEUNITS32") || is_keyword("OCTETS"))) {
                        e->literal.set_text(next().text);
                        continue;
                    }
                    // USING must be followed by one of the three unit keywords.
                    if (using_units) fail("CODEUNITS32");
                    e->args.push_back(expression());
                } while (accept_symbol(",") || is_keyword("USING"));
                expect_symbol(")");
            }
            return e;
        }
    }
    e->o = expr::op::column;
    e->name = identifier();
    // Only one dot is taken: a.b gives qualifier a and name b.
    if (accept_symbol(".")) {  // a qualified column: the table is the FROM table
        e->qualifier = e->name;
        e->name = identifier();
    }
    return e;
}

}  // namespace db2sim::parsing
