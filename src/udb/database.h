// The two abstract classes the conversion works on: udb_database, one open database with its
// tables, name map and foreign keys, and udb_recordset, one table or query result that is read
// record by record or written to. The MySQL side and the DB2 side implement them. A record-set
// handed out by a database belongs to the caller and reads through the database's connection, so
// it is deleted before its database. Each object is used by one thread at a time.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "udb/indexes.h"
#include "udb/relationships.h"
#include "udb/rules.h"
#include "udb/schema.h"
#include "udb/name_validator.h"

// How a key column is ordered when two record sets must hand out a table's rows in the same
// order: by its value (numbers, dates), or by the bytes of a form both sides produce alike (the
// UTF-16 code units or UTF-8 bytes of a text, a binary value's bytes), which no collation reorders;
// unordered for a column that cannot be sorted (a large object).
enum class udb_key_order { value, utf16_units, utf8_bytes, bytes, unordered };

struct udb_key_column {
    size_t column_idx;
    udb_key_order order;
};

class udb_recordset {
public:
    // A table record-set; `owns` is the schema's owns flag.
    udb_recordset(std::u16string name, bool owns);
    // A query record-set over a SELECT text.
    udb_recordset(std::u16string name, std::u16string query_text, bool owns);
    udb_recordset(const udb_recordset&) = delete;
    udb_recordset& operator=(const udb_recordset&) = delete;

    virtual ~udb_recordset();
    // Writes one record into the table; fields are matched to columns by the subclass.
    virtual void append_record(const udb_record& record) = 0;
    // Base: only traces.
    virtual void update(const udb_record& record);
    // The current record, or nullptr when there is none (the base). The record-set keeps it; it
    // stays valid until the record-set moves.
    virtual udb_record* get_item();
    // True when there is no current record (the base: always).
    virtual bool is_eof();
    // True when the record-set was made over a query text.
    virtual bool is_query() const;
    // Moves to the following record (the base does nothing).
    virtual void next();
    // Moves to the previous record (the base does nothing).
    virtual void prev();
    // Moves to the first record, or to the end when there is none (the base does nothing).
    virtual void reset();
    // Finishes work that can fail (a last partial batch of inserts, restoring identities) before
    // the record-set is released, so that the failure can be reported; the destructor only cleans
    // up. The base does nothing.
    virtual void close();
    // Puts back what an append left changed when its connection was lost before the close
    // (identities of a table appended to), through a new record-set on the same table. The
    // base does nothing.
    virtual void restore_after_lost_append();

    // Makes the following passes (reset) hand out the rows ascending by these columns, each in
    // its order. The base raises tk_mail_assertion (udb_db 40): only table readers sort.
    virtual void set_key_order(const std::vector<udb_key_column>& key);
    // The order this side gives the column's values when they are a key: how a character or a
    // binary column of this table compares alike on the other side. The base: by value.
    virtual udb_key_order key_order_of(size_t column_idx) const;
    // The value the table holds once `value` was appended into column `column_idx`: the very
    // conversion append_record applies (a zero date stays NULL, a TINYINT becomes a SMALLINT).
    // Throws what append_record throws for a value the column refuses. The base: the value.
    virtual ole_variant stored_value(size_t column_idx, const ole_variant& value);

    // Appends the index unless one of that name is already there (case-insensitive).
    void add_index(const udb_index& index);

    const std::u16string& get_name() const noexcept { return name_; }
    const std::u16string& get_query_text() const noexcept { return query_text_; }
    udb_schema& get_schema() noexcept { return schema_; }
    const udb_schema& get_schema() const noexcept { return schema_; }
    udb_indexes& get_indexes() noexcept { return indexes_; }
    const udb_indexes& get_indexes() const noexcept { return indexes_; }
    // Number of records, set by the subclass when it opens; 0 until then. 64 bits: tables of
    // more than 2^31 rows exist. A reader of a live source may hand out more or fewer records
    // than the count taken when it opened (rows added or deleted since).
    int64_t get_record_count() const noexcept { return record_count_; }
    // What the source holds that the copy cannot carry (a column's part, a property of the
    // table), one line each without the table's name; the run reports them as warnings.
    const std::vector<std::u16string>& get_warnings() const noexcept { return warnings_; }
    // The table's rules as the source keeps them (empty for a query and on the destination side).
    const udb_rules& get_rules() const noexcept { return rules_; }

protected:
    void add_warning(std::u16string text) { warnings_.push_back(std::move(text)); }

    std::u16string query_text_;
    std::u16string name_;
    udb_schema schema_;
    udb_indexes indexes_;
    int64_t record_count_ = 0;
    std::vector<std::u16string> warnings_;
    udb_rules rules_;
};

class udb_database {
public:
    // `case_sensitive`: false when table names compare case-insensitively (MySQL), true when
    // exactly (DB2). `mode` belongs to the subclass.
    udb_database(std::u16string name, int32_t mode, bool case_sensitive);
    udb_database(const udb_database&) = delete;
    udb_database& operator=(const udb_database&) = delete;

    virtual ~udb_database();
    // Creates a table shaped like the source schema and indexes; returns a record-set that appends
    // to it.
    virtual std::unique_ptr<udb_recordset> create_table(const std::u16string& name,
                                                        const udb_schema& schema,
                                                        const udb_indexes& indexes) = 0;
    // Removes the name from the table list (after a subclass dropped the table); true. A name not
    // in the list raises tk_mail_assertion (udb_db 44).
    virtual bool delete_tab(const std::u16string& name);
    // Why the last delete_tab answered false, as the destination said it; empty when unknown.
    const std::string& get_last_error() const noexcept { return last_error_; }
    // A record-set reading the named table; the mode belongs to the subclass.
    virtual std::unique_ptr<udb_recordset> get_table(const std::u16string& name, int32_t mode) = 0;
    // A record-set over a named query's SELECT text.
    virtual std::unique_ptr<udb_recordset> get_query(const std::u16string& name,
                                                     const std::u16string& text, int32_t mode) = 0;
    // Runs one statement that produces no rows; true on success.
    virtual bool query(const std::u16string& statement) = 0;
    // Runs one statement and returns a reader of its rows, or nullptr when it produced no result.
    // The base raises tk_mail_assertion (udb_db 70): a subclass asked for rows provides it.
    virtual std::unique_ptr<udb_recordset> query_records(const std::u16string& statement);
    // What the database holds besides its tables that a conversion does not carry (views,
    // routines, sequences, events): one line for the run's warnings per kind, naming them. The
    // base holds none.
    virtual std::vector<std::u16string> objects_left_out();
    // Query name -> SELECT text. The base does nothing (the conversion creates no views).
    virtual void create_views(const std::map<std::u16string, std::u16string>& queries);
    // Creates the rules of a table this run created and filled (`table` its name here); returns
    // one line for each rule left out and why, for the table's warnings. The base creates none.
    virtual std::vector<std::u16string> create_rules(const std::u16string& table, const udb_rules& rules) {
        (void)table;
        (void)rules;
        return {};
    }
    // Creates the foreign keys, whose names of tables and columns are this database's; one failing
    // key does not keep the others from being created. Returns one outcome per key, in list order.
    // The base creates none and returns no outcome.
    virtual std::vector<udb_relationship_outcome> create_relationships(const udb_relationships& relationships);
    // True when the table list holds the name (case-insensitive unless the database is case
    // sensitive). Queries are not searched.
    virtual bool is_table_exist(const std::u16string& name) const;

    const std::u16string& get_name() const noexcept { return name_; }
    int32_t get_mode() const noexcept { return mode_; }
    bool is_case_sensitive() const noexcept { return case_sensitive_; }
    // The base tables, in the order the subclass found or created them.
    std::vector<std::u16string>& get_table_names() noexcept { return table_names_; }
    const std::vector<std::u16string>& get_table_names() const noexcept { return table_names_; }
    udb_names_map& get_names_map() noexcept { return names_map_; }
    const udb_names_map& get_names_map() const noexcept { return names_map_; }
    udb_relationships& get_relationships() noexcept { return relationships_; }
    const udb_relationships& get_relationships() const noexcept { return relationships_; }

protected:
    bool names_equal(std::u16string_view a, std::u16string_view b) const;

    std::string last_error_;
    int32_t mode_;
    std::u16string name_;
    bool case_sensitive_;
    std::vector<std::u16string> table_names_;
    udb_names_map names_map_;
    udb_relationships relationships_;
};
