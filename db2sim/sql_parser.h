// The SQL the stand-in understands: a tokenizer and a recursive-descent parser for the DB2
// statement forms it supports. Anything else is refused with SQL0104N (or the message DB2 gives
// for the particular mistake); a statement is never half understood.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "common_types.h"

namespace db2sim {

// schema empty: the current schema.
struct qualified_name {
    std::string schema;
    std::string name;
};

struct expr {
    enum class op {
        column, literal, param, neg, add, sub, mul, div, concat,
        eq, ne, lt, le, gt, ge, and_, or_, not_, is_null, is_not_null,
        func, count_star, current_date, current_time, current_timestamp, current_schema, user, default_value,
        between, in_list, like,  // args: value, low, high / value, list... / value, pattern[, escape]
    };
    op o = op::literal;
    std::string name;              // column or function name (upper case for functions)
    std::string qualifier;         // op::column: the name before the dot, if any
    value literal;                 // op::literal
    col_type literal_type = col_type::varchar;
    int param_index = -1;          // op::param, from 0
    int column_index = -1;         // op::column, resolved against the FROM table
    std::vector<std::unique_ptr<expr>> args;
};
using expr_ptr = std::unique_ptr<expr>;

struct column_clause {
    column_def def;
    bool primary_key = false;
    bool unique = false;
    std::string constraint;
};

struct key_clause {
    std::string constraint;  // empty: generated
    bool primary = false;
    std::vector<std::string> columns;
};

// FOREIGN KEY (columns) REFERENCES parent [(columns)] with its rules: 'A' NO ACTION, 'C' CASCADE,
// 'N' SET NULL, 'R' RESTRICT (the letters of SYSCAT.REFERENCES).
struct foreign_key_clause {
    std::string constraint;  // empty: generated
    std::vector<std::string> columns;
    qualified_name parent;
    std::vector<std::string> parent_columns;  // empty: the parent's primary key
    char delete_rule = 'A';
    char update_rule = 'A';
};

struct create_table_stmt {
    qualified_name table;
    std::vector<column_clause> columns;
    std::vector<key_clause> keys;
};
struct drop_table_stmt { qualified_name table; };
struct alter_table_stmt {
    enum class action { add_key, add_foreign_key, drop_identity, set_identity, set_generated, restart, add_check };
    qualified_name table;
    action what = action::add_key;
    key_clause key;
    foreign_key_clause foreign_key;
    std::string column;
    int identity = 0;  // 1 ALWAYS, 2 BY DEFAULT
    bool has_start = false;
    __int128 start = 1;
    __int128 increment = 1;
    std::string check_text;  // add_check: the condition as written
};
struct create_index_stmt {
    bool unique = false;
    qualified_name index;
    qualified_name table;
    std::vector<std::pair<std::string, bool>> columns;  // name, descending
    bool exclude_null_keys = false;  // rows whose key parts are all NULL get no entry
};
struct drop_index_stmt { qualified_name index; };
struct insert_stmt {
    qualified_name table;
    std::vector<std::string> columns;  // empty: every column in order
    std::vector<std::vector<expr_ptr>> rows;
};
struct select_item {
    expr_ptr e;        // null for *
    std::string alias;
};
struct order_item {
    expr_ptr e;
    int position = 0;  // ORDER BY 2
    bool descending = false;
};
struct select_stmt {
    std::vector<select_item> items;
    qualified_name from;
    expr_ptr where;
    std::vector<order_item> order;
    std::int64_t fetch_first = -1;
};
struct delete_stmt {
    qualified_name table;
    expr_ptr where;
};
struct set_schema_stmt { std::string schema; bool user = false; };
struct update_stmt {
    qualified_name table;
    std::vector<std::pair<std::string, expr_ptr>> sets;
    expr_ptr where;
};
// COMMENT ON TABLE t IS '...' / COMMENT ON COLUMN t.c IS '...'
struct comment_stmt {
    qualified_name table;
    std::string column;  // empty: the table's comment
    std::string text;
};
// CREATE TRIGGER n NO CASCADE BEFORE UPDATE ON t REFERENCING [OLD AS o] NEW AS r FOR EACH ROW
// [WHEN (condition)] SET r.c = e, ... The stand-in knows this form only; the condition and the
// assignments are kept as written and parsed again when the trigger fires.
struct create_trigger_stmt {
    qualified_name trigger;
    qualified_name table;
    std::string old_alias, new_alias;
    std::string when_text;                                   // empty: no WHEN
    std::vector<std::pair<std::string, std::string>> sets;  // column, expression text
};
struct drop_trigger_stmt { qualified_name trigger; };
struct transaction_stmt {};  // COMMIT / ROLLBACK: automatic commit leaves nothing to do

using statement = std::variant<create_table_stmt, drop_table_stmt, alter_table_stmt, create_index_stmt,
                               drop_index_stmt, insert_stmt, select_stmt, delete_stmt, set_schema_stmt,
                               transaction_stmt, update_stmt, comment_stmt, create_trigger_stmt, drop_trigger_stmt>;

struct parsed_statement {
    statement body;
    int param_count = 0;
};

// Parses one statement (a trailing ";" is allowed). Throws sim_error.
parsed_statement parse_statement(const std::string& text);
// Parses a search condition or expression kept in the catalog (a check, a trigger's value).
expr_ptr parse_expression(const std::string& text);

}  // namespace db2sim
