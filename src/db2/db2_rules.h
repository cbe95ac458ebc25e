// The rules of a MySQL table in DB2 form: a CHECK condition translated from MySQL's SQL, and the
// statements that give a filled table its CHECK constraints (the MySQL ones and one per ENUM
// value list), a BEFORE UPDATE trigger per column MySQL refreshes ON UPDATE CURRENT_TIMESTAMP,
// and its comments. db2_database::create_rules runs them; plain functions otherwise.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

// The DB2 column name of a MySQL column name (unquoted).
using db2_column_namer = std::function<std::u16string(const std::u16string&)>;

// The DB2 condition of a MySQL CHECK condition as information_schema prints it (MySQL 8:
// backtick-quoted names, _utf8mb4'...' literals, lower-case operators; MariaDB: the text as
// written). Columns are renamed through `namer` and quoted. Literals, comparisons, BETWEEN, IN,
// LIKE, IS [NOT] NULL, AND/OR/NOT, + - * / and the functions DB2 has under its own name are
// translated; anything else gives nullopt: the condition is not created.
std::optional<std::u16string> db2_translate_check(std::u16string_view condition, const db2_column_namer& namer);

// The text cut to at most `max_bytes` UTF-8 bytes, on a character boundary.
std::u16string db2_cut_utf8(const std::u16string& text, size_t max_bytes);
