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

#include "sql/sql_recs.h"

// One row of SHOW COLUMNS as the refinement reads it.
struct sql_column_row {
    std::u16string name;
    std::u16string type;                      // "varchar(20)", "float(7,3)", ...
    std::optional<std::u16string> def_text;   // Default; nullopt when the server sends NULL
    std::u16string extra;                     // "on update current_timestamp()", "DEFAULT_GENERATED"
};

// Refines a column descriptor from its row: VARCHAR lengths in characters, FLOAT(M,D) as a
// decimal, the default. A CURRENT_TIMESTAMP-like default becomes the special register "CURRENT
// TIMESTAMP", "CURRENT DATE" or "CURRENT TIME" of the column's kind; a zero date gives no default
// and a nullable column; an expression default and ON UPDATE are left out with a line appended
// to `warnings`. `quoted_defaults`: def_text is information_schema's COLUMN_DEFAULT of MariaDB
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
    void read_indexes();
    void read_foreign_keys();
    void check_engine();
};
