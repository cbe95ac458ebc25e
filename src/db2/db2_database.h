// The DB2 destination of a conversion run: one schema of the database the engine is connected
// to. db2_database knows the schema's tables, drops them, and creates a table from a neutral
// schema: DB2 column names and types (db2_schema_initializer), then the primary key and indexes
// (db2_indexes_initializer), and hands back a record set that appends rows to the new table.
//
// Statements name tables and columns unqualified and quoted; they run in the current schema that
// the constructor sets. Because SET SCHEMA makes the upper-cased name current, the catalog is read
// in that upper-cased schema too. Owned by the run; one thread at a time.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "db2/db2_names.h"
#include "udb/database.h"

class db2_database : public udb_database {
public:
    // Makes the schema current (a failure is only traced) and lists its tables.
    explicit db2_database(const std::u16string& schema);
    ~db2_database() override;

    // Creates the table with its primary key and indexes; returns its append record set, whose
    // warnings name every index DB2 refused (the table is kept without it). The name must not be
    // taken (internal error db2_db 111). A refused CREATE TABLE or primary key throws
    // db2_exception; a table whose primary key is refused is dropped again, and the table list
    // changes only when the table and its primary key are created.
    std::unique_ptr<udb_recordset> create_table(const std::u16string& name, const udb_schema& schema,
                                                const udb_indexes& indexes) override;
    // DROP TABLE; false (name kept) when DB2 refuses it.
    bool delete_tab(const std::u16string& name) override;
    // A record set on a listed table (internal error db2_db 149 otherwise): mode 2 appends, mode 8
    // reads and appends (merge), others read.
    std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int32_t mode) override;
    // A record set over the statement's rows.
    std::unique_ptr<udb_recordset> get_query(const std::u16string& name, const std::u16string& text,
                                             int32_t mode) override;
    // Makes the schema current and runs the statement; false on any failure.
    bool query(const std::u16string& statement) override;
    // No reader is made for a bare statement.
    std::unique_ptr<udb_recordset> query_records(const std::u16string& statement) override;
    // The table's CHECK constraints, ENUM value lists, ON UPDATE triggers and comments
    // (db2_rules.cpp); what DB2 cannot take or refuses is named in the lines returned.
    std::vector<std::u16string> create_rules(const std::u16string& table, const udb_rules& rules) override;
    // ALTER TABLE ... ADD CONSTRAINT ... FOREIGN KEY for each key, its name made unique among the
    // schema's foreign keys by the name rules. ON UPDATE CASCADE, SET NULL and SET DEFAULT become NO
    // ACTION, ON DELETE SET DEFAULT too, each with a warning. A key the schema already holds (same
    // table, columns and parent) is not added twice.
    std::vector<udb_relationship_outcome> create_relationships(const udb_relationships& relationships) override;

    // The schema the statements run in: the name upper-cased, as SET SCHEMA makes it current.
    const std::u16string& get_current_schema() const noexcept { return current_schema_; }

private:
    // Runs a catalog query and hands each of its rows to `each`; the cursor is closed at the end.
    void for_each_row(const std::u16string& query, const std::function<void(const udb_record&)>& each);
    // The page size of the table space holding the table's indexes, from the catalog; DB2's
    // default 4 KB pages, the strictest, when the catalog does not say.
    int32_t index_page_size(const std::u16string& table);

    std::u16string current_schema_;
};

// The CREATE TABLE of one table: DB2 column names (the source name, or a safe one recorded in the
// validator's map), types, defaults, NOT NULL and the identity column.
class db2_schema_initializer {
public:
    db2_schema_initializer(const std::u16string& table, const udb_schema& fields, const udb_indexes& indexes);

    // The CREATE TABLE text.
    std::u16string make_create_text() const;
    // Runs the CREATE TABLE; db2_exception when DB2 refuses it.
    void get_init_str();

    const udb_schema& get_columns() const noexcept { return columns_; }
    const std::u16string& get_identity_column() const noexcept { return identity_column_; }
    const db2_fn_validator& get_validator() const noexcept { return validator_; }

private:
    std::u16string table_;
    udb_schema columns_;
    std::u16string identity_column_;
    db2_fn_validator validator_;
    const udb_schema& fields_;
    const udb_indexes& indexes_;
};

// The primary key and indexes of one new table: which source indexes DB2 can take, their names
// (unique in the whole database through the engine's index-name validator) and their columns
// under the DB2 column names.
class db2_indexes_initializer {
public:
    db2_indexes_initializer(const std::u16string& table, const udb_schema& columns, const udb_indexes& indexes,
                            const t_names_map& column_map);

    // Runs one statement per index taken, the primary key first. A unique index over a nullable
    // column excludes NULL keys, so that rows with NULL keys repeat as in MySQL. A refused primary
    // key throws db2_exception (the rows could not be kept unique) and no index follows; any other
    // refused index is left out and named in get_warnings with DB2's message. A key longer than
    // an index page of `page_size` bytes takes is not sent: such an index is left out with a
    // warning, such a primary key throws db2_exception.
    void build_indexes(int32_t page_size = 4096);
    // The indexes taken, in the order build_indexes creates them, under their DB2 column names.
    const udb_indexes& get_indexes() const noexcept { return indexes_; }
    // One line per index DB2 refused, for the table's warnings.
    const std::vector<std::u16string>& get_warnings() const noexcept { return warnings_; }

private:
    std::u16string table_;
    const udb_schema& columns_;
    const t_names_map& column_map_;
    udb_indexes indexes_;
    std::vector<std::u16string> source_names_;  // the MySQL name of each index taken
    std::vector<std::u16string> warnings_;
};
