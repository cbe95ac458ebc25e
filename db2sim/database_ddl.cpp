// Tables and indexes: CREATE, DROP and ALTER TABLE, CREATE and DROP INDEX, primary and unique
// keys, identity columns and defaults, and the row-size limits of a page.
#include <algorithm>
#include <cstdint>
#include <ctime>
#include <string>

#include "database_internal.h"

namespace db2sim {

namespace {

// Bytes a column takes in an index key: its stored length, 2 more for a varying length and 1 for
// the NULL indicator.
std::int64_t key_bytes(const column_def& c) {
    std::int64_t bytes = 0;
    switch (c.type) {
        case col_type::smallint: bytes = 2; break;
        case col_type::integer: bytes = 4; break;
        case col_type::bigint: bytes = 8; break;
        case col_type::real: bytes = 4; break;
        case col_type::dbl: bytes = 8; break;
        case col_type::decimal: bytes = c.length / 2 + 1; break;
        case col_type::decfloat: bytes = c.length == 16 ? 8 : 16; break;
        case col_type::chr: case col_type::binary: bytes = c.length; break;
        case col_type::varchar: case col_type::varbinary: bytes = c.length + 2; break;
        case col_type::graphic: bytes = 2 * c.length; break;
        case col_type::vargraphic: bytes = 2 * c.length + 2; break;
        case col_type::date: bytes = 4; break;
        case col_type::time: bytes = 3; break;
        case col_type::timestamp: bytes = 7 + (c.scale + 1) / 2; break;
        case col_type::clob: case col_type::dbclob: case col_type::blob: case col_type::xml: break;
    }
    return bytes + (c.nullable ? 1 : 0);
}

// Bytes a column takes in a row, from the byte counts of IBM's CREATE TABLE page: the stored
// length, 4 more for a varying length, a LOB descriptor by its largest length, 1 more for the NULL
// indicator. The example of IBM's "Extended row size" page (INTEGER and VARCHAR(5000), both
// nullable: 5,010 bytes) comes out of it.
std::int64_t row_bytes(const column_def& c) {
    std::int64_t bytes = 0;
    switch (c.type) {
        case col_type::varchar: case col_type::varbinary: bytes = c.length + 4; break;
        case col_type::vargraphic: bytes = 2 * c.length + 4; break;
        case col_type::xml: bytes = 84; break;
        case col_type::clob: case col_type::dbclob: case col_type::blob: {
            const std::int64_t largest = c.type == col_type::dbclob ? 2 * c.length : c.length;
            static const std::pair<std::int64_t, std::int64_t> descriptors[] = {
                {1024, 68}, {8192, 92}, {65536, 116}, {524000, 140}, {4190000, 164}, {134000000, 196},
                {536000000, 220}, {1070000000, 252}, {1470000000, 276}};
            bytes = 312;
            for (const auto& [length, size] : descriptors) {
                if (largest <= length) {
                    bytes = size;
                    break;
                }
            }
            break;
        }
        default: return key_bytes(c);  // fixed lengths and the NULL indicator as in a key
    }
    return bytes + (c.nullable ? 1 : 0);
}

// Row length and column count a table of one page size takes without extended row size (IBM,
// "Table page sizes" and "Extended row size": 4,005 / 8,101 / 16,293 / 32,677 bytes; 500 columns
// on 4 KB pages, 1,012 on the others).
std::int64_t row_limit(int page_size) {
    switch (page_size) {
        case 8192: return 8101;
        case 16384: return 16293;
        case 32768: return 32677;
        default: return 4005;
    }
}
std::size_t column_limit(int page_size) { return page_size == 4096 ? 500 : 1012; }
// The longest row a table with extended row size may have (SQLSTATE 54010 beyond it).
constexpr std::int64_t extended_row_limit = 1048319;

}  // namespace

// The values an identity column of this type can take.
void identity_range(const column_def& c, __int128& low, __int128& high) {
    switch (c.type) {
        case col_type::smallint: low = INT16_MIN; high = INT16_MAX; return;
        case col_type::integer: low = INT32_MIN; high = INT32_MAX; return;
        case col_type::bigint: low = INT64_MIN; high = INT64_MAX; return;
        default: {
            high = 1;
            for (std::int64_t digit = 0; digit < c.length; ++digit) high *= 10;
            high -= 1;
            low = -high;
        }
    }
}

// Checks START WITH (or RESTART WITH) and INCREMENT BY against the column, as IBM's CREATE TABLE
// identity-options describe them: both must be values the column can hold (SQL0846N, 42815), and
// the increment must not exceed a large integer constant (42820).
void check_identity_values(const column_def& c, __int128 start, __int128 increment) {
    __int128 low = 0, high = 0;
    identity_range(c, low, high);
    if (start < low || start > high || increment < low || increment > high)
        throw sql_error(-846, "42815", "Invalid specification of an identity column or sequence object \"" + c.name +
                                           "\".  Reason code = \"2\".");
    if (increment < INT32_MIN || increment > INT32_MAX)
        throw sql_error(-405, "42820", "The numeric literal \"" + format_decimal(increment, 0) +
                                           "\" is not valid because its value is out of range.");
}

// ---------------------------------------------------------------------------------------------
// DDL

// The value of a DEFAULT constant as the catalog keeps it; CURRENT ... and USER are special
// registers evaluated at insert time.
value default_value(const column_def& c, const std::string& user) {
    value v;
    const std::string& d = c.default_text;
    if (d == "NULL") return v;
    if (d == "USER") { v.set_text(user); return v; }
    if (d.rfind("CURRENT ", 0) == 0) {
        std::time_t now = std::time(nullptr);
        std::tm tm{};
        localtime_r(&now, &tm);
        std::string text;
        if (d == "CURRENT DATE") make_date(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, text);
        else if (d == "CURRENT TIME") make_time(tm.tm_hour, tm.tm_min, tm.tm_sec, text);
        else make_timestamp(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, 0, 6, text);
        v.set_text(text);
        return v;
    }
    auto unquote = [](std::string_view q) {
        std::string out;
        for (std::size_t idx = 1; idx + 1 < q.size(); ++idx) {
            out.push_back(q[idx]);
            if (q[idx] == '\'') ++idx;
        }
        return out;
    };
    if (d.size() >= 2 && d.front() == '\'') { v.set_text(unquote(d)); return v; }
    if (d.size() >= 3 && d[0] == 'G' && d[1] == '\'') { v.set_text(unquote(std::string_view(d).substr(1))); return v; }
    if (d.size() >= 3 && d[0] == 'X' && d[1] == '\'') {
        std::string bytes;
        for (std::size_t idx = 2; idx + 1 < d.size() - 1 + 1 && idx + 1 < d.size(); idx += 2) {
            auto nib = [](char ch) { return ch <= '9' ? ch - '0' : ch - 'A' + 10; };
            bytes.push_back(static_cast<char>(nib(d[idx]) * 16 + nib(d[idx + 1])));
        }
        v.set_bytes(bytes);
        return v;
    }
    if (!parse_number(d, v)) v.set_text(d);
    return v;
}

void database::create_table(const create_table_stmt& s) {
    std::string schema = resolve_schema(s.table);
    check_user_schema(schema);
    table_def probe;
    if (load_table(schema, s.table.name, probe)) throw duplicate_object(quote_name(schema, s.table.name), "TABLE");
    table_def t;
    t.schema = schema;
    t.name = s.table.name;
    int identities = 0;
    std::vector<key_clause> keys = s.keys;
    for (const column_clause& clause : s.columns) {
        column_def c = clause.def;
        if (find_column(t, c.name) >= 0)
            throw sql_error(-612, "42711", "\"" + c.name + "\" is a duplicate name.");
        if (is_lob(c.type) && c.type != col_type::xml && c.logged && c.length > 1073741824)
            throw sql_error(-355, "42993", "The column \"" + c.name + "\", as defined, is too large to be logged.");
        if (c.identity != 0) {
            if (++identities > 1)
                throw sql_error(-372, "428C1",
                                "A column with data type or attribute ROWID, IDENTITY, security label, or row change "
                                "timestamp can only be specified once for a table.");
            if (!(is_exact_integer(c.type) || (c.type == col_type::decimal && c.scale == 0)))
                throw sql_error(-846, "42815", "Invalid specification of an identity column or sequence object \"" +
                                                   c.name + "\".  Reason code = \"1\".");
            if (c.has_default)
                throw syntax_error("GENERATED", "DEFAULT", "NOT NULL");
            c.nullable = false;  // identity columns are implicitly NOT NULL
            check_identity_values(c, c.ident_start, c.ident_increment);
        }
        if (c.has_default && c.default_text != "NULL") {
            value v = default_value(c, user_);
            try {
                assign(v, c, false);
                // SYSCAT.COLUMNS and SQLColumns show a date or time default in ISO form,
                // whatever form the statement gave it in.
                if (c.default_text.front() == '\'' &&
                    (c.type == col_type::date || c.type == col_type::time || c.type == col_type::timestamp)) {
                    std::string iso = v.text;
                    if (c.type == col_type::time) std::replace(iso.begin(), iso.end(), ':', '.');
                    c.default_text = "'" + iso + "'";
                }
            } catch (const sim_error&) {
                throw sql_error(-574, "42894", "DEFAULT value or IDENTITY attribute value is not valid for column \"" +
                                                   c.name + "\" in table \"" + quote_name(schema, t.name) +
                                                   "\".  Reason code: \"1\".");
            }
        }
        if (c.has_default && c.default_text == "NULL" && !c.nullable)
            throw sql_error(-574, "42894", "DEFAULT value or IDENTITY attribute value is not valid for column \"" +
                                               c.name + "\" in table \"" + quote_name(schema, t.name) +
                                               "\".  Reason code: \"1\".");
        t.columns.push_back(std::move(c));
        if (clause.primary_key || clause.unique) {
            key_clause k;
            k.constraint = clause.constraint;
            k.primary = clause.primary_key;
            k.columns.push_back(clause.def.name);
            keys.push_back(std::move(k));
        }
    }
    if (t.columns.empty()) throw syntax_error(")", "(", "<column definition>");
    check_row(t);
    begin();
    try {
        sql_stmt ins(db_, "INSERT INTO sim_tables(schema, name, owner, created) VALUES (?1, ?2, ?3, datetime('now'))");
        ins.text(1, schema).text(2, t.name).text(3, user_);
        ins.step();
        t.id = sqlite3_last_insert_rowid(db_);
        std::string ddl = "CREATE TABLE t" + std::to_string(t.id) + "(";
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
            store_column(t.id, static_cast<int>(idx), t.columns[idx]);
            ddl += (idx ? ", c" : "c") + std::to_string(idx);
        }
        exec_sql((ddl + ")").c_str());
        for (const key_clause& k : keys) add_key(t, k, true);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// A new table goes into the database's one table space: DB2 looks for a table space whose page
// takes the row and finds none (SQL0286N); with extended row size a row may pass the page's
// limit when it holds a VARCHAR or VARGRAPHIC column, up to 1,048,319 bytes (SQL0670N).
void database::check_row(const table_def& t) const {
    if (t.columns.size() > column_limit(settings_.page_size))
        throw sql_error(-680, "54011", "Too many columns were specified for a table, view, or table function.");
    std::int64_t length = 0;
    bool varying = false;
    for (const column_def& c : t.columns) {
        length += row_bytes(c);
        varying = varying || c.type == col_type::varchar || c.type == col_type::varbinary ||
                  c.type == col_type::vargraphic;
    }
    if (length <= row_limit(settings_.page_size)) return;
    if (settings_.extended_row_size && varying) {
        if (length <= extended_row_limit) return;
        throw sql_error(-670, "54010", "The statement failed because the row size of the resulting table would "
                                       "exceed the row size limit. Row size limit: \"" +
                                           std::to_string(extended_row_limit) + "\". Table space name: \"" +
                                           "USERSPACE1\". Resulting row size: \"" + std::to_string(length) + "\".");
    }
    std::int64_t needed = 4096;
    while (needed < 32768 && row_limit(static_cast<int>(needed)) < length) needed *= 2;
    throw sql_error(-286, "42727", "A table space could not be found with a page size of at least \"" +
                                       std::to_string(needed) + "\" that authorization ID \"" + user_ +
                                       "\" is authorized to use.");
}

void database::drop_table(const drop_table_stmt& s) {
    table_def t = require_table(s.table);
    begin();
    try {
        exec_sql(("DROP TABLE t" + std::to_string(t.id)).c_str());
        sql_stmt a(db_, "DELETE FROM sim_columns WHERE table_id = ?1");
        a.integer(1, t.id).step();
        sql_stmt b(db_, "DELETE FROM sim_indexes WHERE table_id = ?1");
        b.integer(1, t.id).step();
        // Its check constraints, triggers and comments go with the table.
        for (const char* rules : {"DELETE FROM sim_checks WHERE table_id = ?1", "DELETE FROM sim_triggers WHERE table_id = ?1",
                                  "DELETE FROM sim_remarks WHERE table_id = ?1"}) {
            sql_stmt r(db_, rules);
            r.integer(1, t.id).step();
        }
        // DB2 drops every referential constraint the table is the parent or the child of.
        sql_stmt r(db_, "DELETE FROM sim_references WHERE table_id = ?1 OR ref_table_id = ?1");
        r.integer(1, t.id).step();
        sql_stmt c(db_, "DELETE FROM sim_tables WHERE id = ?1");
        c.integer(1, t.id).step();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void database::make_index(const table_def& t, const std::string& index_schema, const std::string& index_name,
                          const std::vector<std::pair<std::string, bool>>& columns, char uniquerule,
                          bool exclude_null_keys) {
    {
        sql_stmt probe(db_, "SELECT 1 FROM sim_indexes WHERE schema = ?1 AND name = ?2");
        probe.text(1, index_schema).text(2, index_name);
        if (probe.step()) throw duplicate_object(quote_name(index_schema, index_name), "INDEX");
    }
    std::string colnames, sqlite_cols, all_null;
    std::int64_t key_length = 0;
    for (const auto& [name, desc] : columns) {
        int idx = find_column(t, name);
        if (idx < 0) throw not_a_column(name, t);
        const column_def& c = t.columns[static_cast<std::size_t>(idx)];
        if (is_lob(c.type))
            throw sql_error(-350, "42962",
                            "Column \"" + name + "\" was implicitly or explicitly referenced in a context in which its "
                            "data type is not supported.");
        key_length += key_bytes(c);
        colnames += (desc ? "-" : "+") + name;
        sqlite_cols += (sqlite_cols.empty() ? "c" : ", c") + std::to_string(idx);
        all_null += (all_null.empty() ? "c" : " AND c") + std::to_string(idx) + " IS NULL";
    }
    // A key may take a quarter of an index page, overhead included ("SQL and XML limits"); the
    // indexes live in the table's table space, whose page size the database fixes.
    if (key_length > settings_.page_size / 4)
        throw sql_error(-614, "54008",
                        "The index or index extension \"" + index_name + "\" cannot be created or altered because the "
                        "combined length of the specified columns is too long.");
    sql_stmt ins(db_, "INSERT INTO sim_indexes(schema, name, table_id, colnames, uniquerule, nullkeys)"
                      " VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    ins.text(1, index_schema).text(2, index_name).integer(3, t.id).text(4, colnames).text(5, std::string(1, uniquerule));
    ins.text(6, exclude_null_keys ? "N" : "Y");
    ins.step();
    if (uniquerule == 'D') return;  // non-unique indexes change no result; nothing to enforce
    std::int64_t rowid = sqlite3_last_insert_rowid(db_);
    std::string ddl = "CREATE UNIQUE INDEX u" + std::to_string(rowid) + " ON t" + std::to_string(t.id) + "(" +
                      sqlite_cols + ")";
    char* message = nullptr;
    int rc = sqlite3_exec(db_, ddl.c_str(), nullptr, nullptr, &message);
    sqlite3_free(message);
    if (rc == SQLITE_CONSTRAINT)
        throw sql_error(-603, "23515",
                        "A unique index cannot be created because the table contains data that would result in "
                        "duplicate index entries.");
    if (rc != SQLITE_OK) fail_sqlite("index");
    // SQLite lets NULLs repeat in a unique index; DB2 does not (but for keys it leaves out), so
    // check existing rows here.
    std::string dup = "SELECT 1 FROM t" + std::to_string(t.id) +
                      (exclude_null_keys ? " WHERE NOT (" + all_null + ")" : std::string()) + " GROUP BY " +
                      sqlite_cols + " HAVING count(*) > 1";
    sql_stmt check(db_, dup.c_str());
    if (check.step())
        throw sql_error(-603, "23515",
                        "A unique index cannot be created because the table contains data that would result in "
                        "duplicate index entries.");
}

// The constraints of a table share one name space: primary key, unique keys, foreign keys and
// checks (SQL0601N for a name the table holds already).
bool database::constraint_taken(std::int64_t table_id, const std::string& name) {
    sql_stmt probe(db_, "SELECT 1 FROM sim_indexes WHERE table_id = ?1 AND constraint_name = ?2 UNION ALL "
                        "SELECT 1 FROM sim_references WHERE table_id = ?1 AND name = ?2 UNION ALL "
                        "SELECT 1 FROM sim_checks WHERE table_id = ?1 AND name = ?2");
    probe.integer(1, table_id).text(2, name);
    return probe.step();
}

void database::add_key(const table_def& t, const key_clause& key, bool from_create) {
    (void)from_create;
    std::vector<std::pair<std::string, bool>> columns;
    for (const std::string& name : key.columns) {
        int idx = find_column(t, name);
        if (idx < 0) throw not_a_column(name, t);
        if (t.columns[static_cast<std::size_t>(idx)].nullable)
            throw sql_error(-542, "42831",
                            "\"" + name + "\" cannot be a column of a primary key or unique key because it can "
                            "contain null values.");
        columns.emplace_back(name, false);
    }
    if (key.primary) {
        sql_stmt probe(db_, "SELECT 1 FROM sim_indexes WHERE table_id = ?1 AND uniquerule = 'P'");
        probe.integer(1, t.id);
        if (probe.step())
            throw sql_error(-624, "42889", "Table \"" + quote_name(t.schema, t.name) + "\" already has a \"PRIMARY KEY\".");
    }
    std::string constraint = key.constraint.empty() ? generated_name() : key.constraint;
    {
        if (constraint_taken(t.id, constraint)) throw duplicate_object(constraint, key.primary ? "PRIMARY KEY" : "UNIQUE");
    }
    // The index that enforces a key gets a system-generated name in the table's schema, as in DB2.
    // Another process may have named an index in the same second: the name must still be new.
    std::string index_name = generated_name();
    for (;;) {
        sql_stmt taken(db_, "SELECT 1 FROM sim_indexes WHERE schema = ?1 AND name = ?2");
        taken.text(1, t.schema).text(2, index_name);
        if (!taken.step()) break;
        index_name = generated_name();
    }
    make_index(t, t.schema, index_name, columns, key.primary ? 'P' : 'U');
    sql_stmt upd(db_, "UPDATE sim_indexes SET constraint_name = ?1 WHERE schema = ?2 AND name = ?3");
    upd.text(1, constraint).text(2, t.schema).text(3, index_name).step();
}

void database::alter_table(const alter_table_stmt& s) {
    table_def t = require_table(s.table);
    begin();
    try {
        if (s.what == alter_table_stmt::action::add_key) {
            add_key(t, s.key, false);
            commit();
            return;
        }
        if (s.what == alter_table_stmt::action::add_check) {
            add_check(t, s.key.constraint, s.check_text);
            commit();
            return;
        }
        if (s.what == alter_table_stmt::action::add_foreign_key) {
            add_foreign_key(t, s.foreign_key);
            commit();
            return;
        }
        int idx = find_column(t, s.column);
        if (idx < 0) throw not_a_column(s.column, t);
        column_def& c = t.columns[static_cast<std::size_t>(idx)];
        switch (s.what) {
            case alter_table_stmt::action::drop_identity:
                if (c.identity == 0)
                    throw sql_error(-372, "428C1", "Column \"" + c.name + "\" is not an identity column.");
                c.identity = 0;
                break;
            case alter_table_stmt::action::set_identity: {
                for (const column_def& other : t.columns)
                    if (other.identity != 0)
                        throw sql_error(-372, "428C1",
                                        "A column with data type or attribute ROWID, IDENTITY, security label, or row "
                                        "change timestamp can only be specified once for a table.");
                if (!(is_exact_integer(c.type) || (c.type == col_type::decimal && c.scale == 0)))
                    throw sql_error(-846, "42815", "Invalid specification of an identity column or sequence object \"" +
                                                       c.name + "\".  Reason code = \"1\".");
                check_identity_values(c, s.start, s.increment);
                if (c.has_default)
                    throw sql_error(-190, "42837", "ALTER TABLE \"" + quote_name(t.schema, t.name) +
                                                       "\" specified attributes for column \"" + c.name +
                                                       "\" that are not compatible with the existing column.");
                if (c.nullable) {
                    std::string sql = "SELECT 1 FROM t" + std::to_string(t.id) + " WHERE c" + std::to_string(idx) + " IS NULL";
                    sql_stmt probe(db_, sql.c_str());
                    if (probe.step())
                        throw sql_error(-407, "23502", "Assignment of a NULL value to a NOT NULL column \"" + c.name +
                                                           "\" is not allowed.");
                    c.nullable = false;
                }
                c.identity = s.identity;
                c.ident_start = s.start;
                c.ident_increment = s.increment;
                c.ident_next = s.start;
                break;
            }
            case alter_table_stmt::action::set_generated:
                if (c.identity == 0)
                    throw sql_error(-372, "428C1", "Column \"" + c.name + "\" is not an identity column.");
                c.identity = s.identity;
                break;
            case alter_table_stmt::action::restart:
                if (c.identity == 0)
                    throw sql_error(-372, "428C1", "Column \"" + c.name + "\" is not an identity column.");
                if (s.has_start) check_identity_values(c, s.start, c.ident_increment);
                c.ident_next = s.has_start ? s.start : c.ident_start;
                break;
            case alter_table_stmt::action::add_key: case alter_table_stmt::action::add_check:
            case alter_table_stmt::action::add_foreign_key:
                break;
        }
        store_column(t.id, idx, c);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void database::create_index(const create_index_stmt& s) {
    table_def t = require_table(s.table);
    std::string schema = resolve_schema(s.index);
    check_user_schema(schema);
    begin();
    try {
        make_index(t, schema, s.index.name, s.columns, s.unique ? 'U' : 'D', s.exclude_null_keys);
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void database::drop_index(const drop_index_stmt& s) {
    std::string schema = resolve_schema(s.index);
    sql_stmt probe(db_, "SELECT rowid, uniquerule FROM sim_indexes WHERE schema = ?1 AND name = ?2");
    probe.text(1, schema).text(2, s.index.name);
    if (!probe.step()) throw undefined_name(quote_name(schema, s.index.name));
    std::int64_t rowid = probe.column_int(0);
    if (probe.column_text(1) == "P")
        throw sql_error(-669, "42917", "A system required index cannot be dropped explicitly.");
    begin();
    try {
        exec_sql(("DROP INDEX IF EXISTS u" + std::to_string(rowid)).c_str());
        sql_stmt del(db_, "DELETE FROM sim_indexes WHERE rowid = ?1");
        del.integer(1, rowid).step();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

}  // namespace db2sim
