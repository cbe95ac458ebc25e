// Helpers the parts of a stand-in database share: the statement wrapper of the catalog queries,
// name and constraint errors, expression resolution and evaluation, stored cells and table scans,
// and the transition rows of triggers. Included by database*.cpp only.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "database.h"

namespace db2sim {

// Storage (database.cpp)
__int128 read_wide_integer(sqlite3_stmt* stmt, int idx);
void read_cell(sqlite3_stmt* s, int idx, const column_def& c, value& v);
int bind_cell(sqlite3_stmt* s, int idx, const value& v);

// RAII for one sqlite3_stmt used within a function.
class sql_stmt {
public:
    // When preparing fails the constructor throws SQL0901N with SQLite's message, so the object is
    // never built and its destructor does not run.
    sql_stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw sql_error(-901, "58004", std::string("SQL0901N internal storage error: ") + sqlite3_errmsg(db));
    }
    // Finalizing in the destructor releases the statement on every exit from the owning function,
    // including an sql_error thrown by step.
    ~sql_stmt() { sqlite3_finalize(stmt_); }
    // Copying is deleted because two copies would each finalize the same handle.
    sql_stmt(const sql_stmt&) = delete;
    sql_stmt& operator=(const sql_stmt&) = delete;
    sqlite3_stmt* get() { return stmt_; }
    // Bind indexes are 1-based as in SQLite. SQLITE_TRANSIENT makes SQLite copy the bytes, so v
    // may be a temporary. Passing the size keeps embedded zero bytes. Returning *this lets binds
    // chain, as in stmt.text(1, schema).integer(2, id).
    sql_stmt& text(int idx, const std::string& v) {
        sqlite3_bind_text(stmt_, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    sql_stmt& integer(int idx, std::int64_t v) {
        sqlite3_bind_int64(stmt_, idx, v);
        return *this;
    }
    // Returns true while a row is available and false once the query is exhausted. Any other
    // result code, such as a busy or constraint error, becomes SQL0901N carrying SQLite's message.
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw sql_error(-901, "58004", std::string("Storage error: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    }
    // Column indexes are 0-based, unlike the 1-based bind indexes. A NULL column yields a null
    // pointer and maps to an empty string, so NULL and '' read the same. The length comes from
    // sqlite3_column_bytes, so embedded zero bytes survive.
    std::string column_text(int idx) {
        const unsigned char* p = sqlite3_column_text(stmt_, idx);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, idx)) : std::string();
    }
    std::int64_t column_int(int idx) { return sqlite3_column_int64(stmt_, idx); }
    // A 128-bit value does not fit SQLite's 64-bit integer binding, so it is bound as the text
    // from format_decimal. column_wide_integer reads it back through read_wide_integer.
    sql_stmt& wide_integer(int idx, __int128 v) { return text(idx, format_decimal(v, 0)); }
    __int128 column_wide_integer(int idx) { return read_wide_integer(stmt_, idx); }

private:
    // Stays null until sqlite3_prepare_v2 sets it in the constructor.
    sqlite3_stmt* stmt_ = nullptr;
};

// Tables and identities (database_ddl.cpp)
void identity_range(const column_def& c, __int128& low, __int128& high);
void check_identity_values(const column_def& c, __int128 start, __int128 increment);
value default_value(const column_def& c, const std::string& user);

// Schemas beginning with SYS belong to the system: no object is created in one (SQL0553N).
inline void check_user_schema(const std::string& schema) {
    // rfind starting at position 0 can only match at the front, so this is a case-sensitive prefix
    // test. "SYS" and "SYSTOOLS" are rejected, but "MYSYS" and "sys" are not.
    if (schema.rfind("SYS", 0) == 0)
        throw sql_error(-553, "42939", "An object cannot be created with the schema name \"" + schema + "\".");
}

// Returns the error rather than throwing it, so callers write throw duplicate_object(name, type).
inline sim_error duplicate_object(const std::string& name, const char* type) {
    return sql_error(-601, "42710",
                     "The name of the object to be created is identical to the existing name \"" + name +
                         "\" of type \"" + type + "\".");
}

// Exact, case-sensitive linear search that returns the 0-based position or -1. For example,
// columns A, B, C with name "B" give 1.
inline int find_column(const table_def& t, const std::string& name) {
    for (std::size_t idx = 0; idx < t.columns.size(); ++idx)
        if (t.columns[idx].name == name) return static_cast<int>(idx);
    return -1;
}

inline sim_error not_a_column(const std::string& column, const table_def& t) {
    return sql_error(-205, "42703",
                     "\"" + column + "\" is not a column of table or view \"" + quote_name(t.schema, t.name) + "\".");
}

// Keys (database_constraints.cpp)
std::vector<int> split_colnos(const std::string& text);
std::vector<std::string> index_column_names(const std::string& colnames);
std::string orphans_sql(std::int64_t child_id, const std::vector<int>& fk_cols, std::int64_t parent_id,
                        const std::vector<int>& pk_cols);

// Joins schema, table and constraint name with dots and no quoting. For example, schema S, table T
// and constraint PK give "S.T.PK".
inline std::string qualified_constraint(const table_def& t, const std::string& name) {
    return t.schema + "." + t.name + "." + name;
}

// The same SQL0803N text is produced whichever key of t collided; only the table name varies.
inline sim_error duplicate_key(const table_def& t) {
    return sql_error(-803, "23505",
                     "One or more values in the INSERT statement, UPDATE statement, or foreign key update caused by a "
                     "DELETE statement are not valid because the primary key, unique constraint or unique index "
                     "identified by \"1\" constrains table \"" + quote_name(t.schema, t.name) +
                         "\" from having duplicate values for the index key.");
}

// Expressions (database_expressions.cpp)
inline sim_error invalid_context(const std::string& name) {
    return sql_error(-206, "42703", "\"" + name + "\" is not valid in the context where it is used.");
}
inline sim_error unknown_function(const std::string& name) {
    return sql_error(-440, "42884", "No authorized routine named \"" + name +
                                        "\" of type \"FUNCTION\" having compatible arguments was found.");
}
inline sim_error arithmetic_overflow() {
    return sql_error(-802, "22003", "Arithmetic overflow or other arithmetic exception occurred.");
}

// Only COUNT(*) and these five function names count as aggregates. The comparison is exact, so
// names must already be upper case to match.
inline bool is_aggregate(const expr& e) {
    if (e.o == expr::op::count_star) return true;
    return e.o == expr::op::func &&
           (e.name == "COUNT" || e.name == "COUNT_BIG" || e.name == "MIN" || e.name == "MAX" || e.name == "SUM");
}

// Recurses through every argument, so an aggregate nested anywhere, as in 1 + SUM(X), marks the
// whole expression.
inline bool contains_aggregate(const expr& e) {
    if (is_aggregate(e)) return true;
    for (const auto& a : e.args)
        if (contains_aggregate(*a)) return true;
    return false;
}

void resolve(expr& e, const table_def& t, bool aggregate_query, bool inside_aggregate);
column_def describe(const expr& e, const table_def& t);

// Holds non-owning pointers. Everything they point to must outlive each eval or truth call that
// receives this env.
struct eval_env {
    const std::vector<value>* row = nullptr;
    const std::vector<value>* params = nullptr;
    const std::string* user = nullptr;
    const std::string* schema = nullptr;
    // Keyed by the address of the aggregate expr node, so a value is found only for that same node
    // object, never for an equal copy.
    const std::map<const expr*, value>* aggregates = nullptr;
    const table_def* table = nullptr;
};

value eval(const expr& e, const eval_env& env);
value arithmetic(expr::op o, const value& a, const value& b);
int truth(const expr& e, const eval_env& env);

// Rows with their SQLite rowid, from a stored table or from memory.
class row_source {
public:
    virtual ~row_source() = default;
    // Fills row and rowid and returns true for each row, then returns false once none remain.
    virtual bool next(std::vector<value>& row, std::int64_t& rowid) = 0;
};

// A scan of one stored table.
class table_source : public row_source {
public:
    // Builds "SELECT rowid, c0, c1, ... FROM t<id>". For example, table id 7 with two columns
    // gives "SELECT rowid, c0, c1 FROM t7". Because rowid is result column 0, table column i is
    // read from result column i+1.
    table_source(sqlite3* db, const table_def& t) : table_(t) {
        std::string sql = "SELECT rowid";
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) sql += ", c" + std::to_string(idx);
        sql += " FROM t" + std::to_string(t.id);
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw sql_error(-901, "58004", std::string("Storage error: ") + sqlite3_errmsg(db));
    }
    ~table_source() override { sqlite3_finalize(stmt_); }
    bool next(std::vector<value>& row, std::int64_t& rowid) override {
        // Without this flag, calling next again after SQLITE_DONE would re-run the statement and
        // return the rows a second time.
        if (done_) return false;  // stepping again after the end would start the scan over
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) throw sql_error(-901, "58004", "Storage error while reading.");
        rowid = sqlite3_column_int64(stmt_, 0);
        // resize lets a caller reuse one buffer across calls, and read_cell overwrites every cell
        // of it.
        row.resize(table_.columns.size());
        for (std::size_t idx = 0; idx < table_.columns.size(); ++idx)
            read_cell(stmt_, static_cast<int>(idx + 1), table_.columns[idx], row[idx]);
        return true;
    }

private:
    // Holds a copy of the definition, so the scan does not depend on the caller's table_def
    // staying alive.
    table_def table_;
    sqlite3_stmt* stmt_ = nullptr;
    bool done_ = false;
};

// Triggers (database_constraints.cpp)
table_def transition_table(const table_def& t);

// A trigger as it fires: its condition (null: none) and its assignments, resolved against the
// transition table.
struct fired_trigger {
    // Null when the trigger has no WHEN condition.
    expr_ptr when;
    std::vector<std::pair<int, expr_ptr>> sets;
};

fired_trigger prepare_trigger(const create_trigger_stmt& s, const table_def& t, const table_def& both);

}  // namespace db2sim
