// The rules a table keeps around its rows: CHECK constraints (in the source's own SQL), the value
// lists of ENUM columns, the columns the source refreshes on every UPDATE, and the comments. The
// source reader fills them; the destination creates what it can of them once the rows are in.
// Plain values; column names are the source's.
#pragma once

#include <string>
#include <utility>
#include <vector>

// One CHECK constraint: its name and its condition as the source prints it.
struct udb_check_rule {
    std::u16string name;
    std::u16string expression;
};

// The values an ENUM column may hold, as the source stores them.
struct udb_value_list {
    std::u16string column;
    std::vector<std::u16string> values;
};

struct udb_rules {
    std::vector<udb_check_rule> checks;
    std::vector<udb_value_list> value_lists;
    // Columns set to the current timestamp whenever their row changes.
    std::vector<std::u16string> refreshed_columns;
    std::u16string table_comment;
    // Source column name, comment; only columns that have one.
    std::vector<std::pair<std::u16string, std::u16string>> column_comments;

    bool empty() const noexcept {
        return checks.empty() && value_lists.empty() && refreshed_columns.empty() && table_comment.empty() &&
               column_comments.empty();
    }
};
