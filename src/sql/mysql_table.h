// sql_table: the reader of one MySQL table. Beyond the record reader it refines the column
// descriptors from SHOW COLUMNS (varchar lengths in characters, FLOAT(p,s) as decimals, default
// values), reads the indexes from SHOW INDEX and runs the foreign-key step of SHOW CREATE TABLE,
// all before any row is streamed. A table whose engine cannot take part in the run's consistent
// snapshot is named in a warning. Owned by the caller of sql_database::get_table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sql/mysql_recordset.h"

// One row of SHOW COLUMNS as the refinement reads it.
struct sql_column_row {
    std::u16string name;
    std::u16string type;                      // "varchar(20)", "float(7,3)", ...
    std::optional<std::u16string> def_text;   // Default; nullopt when the server sends NULL
    std::u16string extra;                     // "on update current_timestamp()", "VIRTUAL GENERATED"
    // The default as the server computes it, where sql_wants_exact_default asks for it: the text
    // of DEFAULT(c) + 0e0 for a FLOAT, HEX(DEFAULT(c)) for a byte column; nullopt when the server
    // could not tell (a NOT NULL column of an empty table).
    std::optional<std::u16string> exact_def = std::nullopt;
};

// True when the row's default is a literal that SHOW COLUMNS and information_schema print
// inexactly: a FLOAT's (6 significant digits) or a byte column's (its bytes as text, '?' for
// those that are not UTF-8). Its exact value is then read with DEFAULT(c) into exact_def.
// `ftd` as the result describes the column.
bool sql_wants_exact_default(const sql_column_row& row, bool quoted_defaults, const t_ftd& ftd);

// Refines a column descriptor from its row: VARCHAR lengths in characters, FLOAT(M,D) as a
// decimal, the default. A CURRENT_TIMESTAMP-like default becomes the special register "CURRENT
// TIMESTAMP", "CURRENT DATE" or "CURRENT TIME" of the column's kind; a zero date gives no default
// and a nullable column; a byte column's default is its bytes; a FLOAT's default is exact_def,
// else the printed value with a warning. An expression default, a byte default whose
// bytes are unknown and a generated column's expression are left out with a line appended to
// `warnings`. `quoted_defaults`: def_text is information_schema's COLUMN_DEFAULT of MariaDB
// 10.2.7 and later, where literals stand between apostrophes and expressions bare; otherwise
// SHOW COLUMNS's Default, where MySQL 8 marks expressions DEFAULT_GENERATED in Extra.
void sql_refine_column(const sql_column_row& row, bool quoted_defaults, t_ftd& ftd,
                       std::vector<std::u16string>& warnings);

// One row of SHOW INDEX as the index reader reads it.
struct sql_index_row {
    std::u16string key_name;
    bool unique = false;
    std::optional<std::u16string> column;   // nullopt: an expression (a MySQL 8 functional key)
    std::optional<uint32_t> sub_part;       // the characters or bytes of a prefix key part
    std::u16string index_type;              // BTREE, HASH, FULLTEXT, SPATIAL, ...
};

// The indexes of SHOW INDEX rows (key parts in sequence) that can be built over the columns of
// `schema`: a prefix key part stands for its whole column when the whole key still fits a DB2
// index key. An index that cannot be built is left out with a line appended to `warnings`.
std::vector<udb_index> sql_collect_indexes(const std::vector<sql_index_row>& rows,
                                           const udb_schema& schema,
                                           std::vector<std::u16string>& warnings);

class sql_table : public sql_recordset {
public:
    // The table must be listed by the database. Throws sql_exception.
    sql_table(sql_database& database, const std::u16string& name);

private:
    void initialize();
    void read_columns();
    // Reads the defaults of `columns` with DEFAULT(c) into their exact_def: only SELECTs, for
    // the run's read-only snapshot. A default the server cannot give stays unset.
    void read_exact_defaults(const std::vector<sql_column_row*>& columns);
    void read_indexes();
    void read_foreign_keys();
    void check_engine();
    // The table's CHECK constraints and comments (mysql_rules.cpp).
    void read_rules();
    // A warning for each trigger of the table, which the conversion does not carry (mysql_rules.cpp).
    void read_triggers();
    // The ON UPDATE refresh and the ENUM value list of one column (mysql_rules.cpp).
    void note_column_rules(const sql_column_row& row);
};
