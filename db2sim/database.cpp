// A stand-in database: administration (create, drop, start, stop), the connection and its
// transactions, the catalog tables kept in the SQLite file and the table definitions read from
// them, stored cells, and the dispatch of prepared statements. DDL, constraints, expressions,
// queries, DML and the catalog views live in the database_*.cpp files beside it.
#include "database.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <map>

#include "database_internal.h"

namespace db2sim {

namespace {

// DB2 database aliases: 1 to 8 letters, digits, @, #, $ or _. Checking them also keeps an alias
// from naming a file outside DB2SIM_HOME.
bool valid_alias(const std::string& alias) {
    // The alias must be 1 to 8 characters, and every byte must pass the test below. For example
    // "SAMPLE" and "DB_1" pass, while "A.B", "../X" and a nine-letter name fail.
    if (alias.empty() || alias.size() > 8) return false;
    for (unsigned char c : alias)
        if (!std::isalnum(c) && c != '@' && c != '#' && c != '$' && c != '_') return false;
    return true;
}

// The alias is upper-cased in the message, matching the file name that file_of builds from it.
sim_error alias_not_found(const std::string& alias) {
    return sql_error(-1013, "42705",
                     "The database alias name or database name \"" + to_upper(alias) + "\" could not be found.");
}

// Falls back in order: the USER environment variable if it is set and non-empty, then the account
// name for the process's user ID, then the fixed name "DB2SIM". It is used when a connection gives
// no user name.
std::string login_name() {
    if (const char* u = std::getenv("USER"); u != nullptr && *u != '\0') return u;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr) return pw->pw_name;
    return "DB2SIM";
}

// Creates each prefix of the path that ends before a '/', and then the whole path, one mkdir at a
// time. For "/h/a/x" it creates "/h", "/h/a" and "/h/a/x". The empty prefix before a leading slash
// is skipped, and folders that already exist (EEXIST) are accepted.
void make_folders(const std::string& path) {
    std::string partial;
    for (std::size_t idx = 0; idx <= path.size(); ++idx) {
        if (idx == path.size() || path[idx] == '/') {
            // The slash at idx is appended only after this check, so the folder created here is
            // the prefix without it.
            if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                throw sql_error(-1031, "58031", "The database directory cannot be found on the indicated file system.");
        }
        if (idx < path.size()) partial.push_back(path[idx]);
    }
}

// Every statement is CREATE TABLE IF NOT EXISTS, so the script can run on each connect and leave
// existing tables alone. The identity upgrade also reuses it to recreate sim_columns alone after
// renaming the old one. The other tables refer to sim_tables through table_id.
const char* const catalog_ddl =
    "CREATE TABLE IF NOT EXISTS sim_meta(key TEXT PRIMARY KEY, value TEXT);"
    "CREATE TABLE IF NOT EXISTS sim_tables(id INTEGER PRIMARY KEY, schema TEXT NOT NULL, name TEXT NOT NULL,"
    " owner TEXT, created TEXT, UNIQUE(schema, name));"
    "CREATE TABLE IF NOT EXISTS sim_columns(table_id INTEGER NOT NULL, colno INTEGER NOT NULL, name TEXT NOT NULL,"
    " type INTEGER, length INTEGER, scale INTEGER, nullable INTEGER, has_default INTEGER, default_text TEXT,"
    " identity INTEGER, ident_start TEXT, ident_inc TEXT, ident_next TEXT, logged INTEGER,"
    " PRIMARY KEY(table_id, colno));"
    "CREATE TABLE IF NOT EXISTS sim_indexes(schema TEXT NOT NULL, name TEXT NOT NULL, table_id INTEGER NOT NULL,"
    " colnames TEXT, uniquerule TEXT, constraint_name TEXT, nullkeys TEXT, PRIMARY KEY(schema, name));"
    "CREATE TABLE IF NOT EXISTS sim_checks(table_id INTEGER NOT NULL, name TEXT NOT NULL, text TEXT NOT NULL,"
    " owner TEXT, created TEXT, PRIMARY KEY(table_id, name));"
    "CREATE TABLE IF NOT EXISTS sim_triggers(schema TEXT NOT NULL, name TEXT NOT NULL, table_id INTEGER NOT NULL,"
    " text TEXT NOT NULL, owner TEXT, created TEXT, PRIMARY KEY(schema, name));"
    "CREATE TABLE IF NOT EXISTS sim_remarks(table_id INTEGER NOT NULL, colno INTEGER NOT NULL, remarks TEXT,"
    " PRIMARY KEY(table_id, colno));"
    // Foreign keys: the column numbers of the child's key and of the parent key, comma-separated,
    // position by position; the rules as SYSCAT.REFERENCES shows them.
    "CREATE TABLE IF NOT EXISTS sim_references(table_id INTEGER NOT NULL, name TEXT NOT NULL,"
    " ref_table_id INTEGER NOT NULL, fk_colnos TEXT, pk_colnos TEXT, refkeyname TEXT, deleterule TEXT,"
    " updaterule TEXT, PRIMARY KEY(table_id, name));";

// Databases made before identity values grew past 64 bits declare the counters INTEGER, where SQLite
// would turn a longer number into a double; their sim_columns is rebuilt with TEXT counters.
void upgrade_identity_counters(sqlite3* db) {
    // Reads the declared type of ident_next. When sim_columns has no such column, step finds no
    // row and the answer is false.
    auto counters_are_integer = [db] {
        sql_stmt s(db, "SELECT type FROM pragma_table_info('sim_columns') WHERE name = 'ident_next'");
        return s.step() && to_upper(s.column_text(0)) == "INTEGER";
    };
    // Counters already declared as TEXT need nothing.
    if (!counters_are_integer()) return;
    // On failure, any open transaction is rolled back before the storage error is thrown, so the
    // connection is not left inside BEGIN.
    auto run = [db](const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "unknown";
            sqlite3_free(message);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw sql_error(-901, "58004", "Storage error: " + text);
        }
    };
    // BEGIN IMMEDIATE takes the write lock before the second check. A concurrent connection doing
    // the same upgrade waits on the busy timeout and then finds TEXT counters.
    run("BEGIN IMMEDIATE");
    if (counters_are_integer())  // another connection may have done it meanwhile
        run(std::string("ALTER TABLE sim_columns RENAME TO sim_columns_old;") + catalog_ddl +
            "INSERT INTO sim_columns SELECT * FROM sim_columns_old; DROP TABLE sim_columns_old;");
    run("COMMIT");
}

// Databases made before EXCLUDE NULL KEYS have no nullkeys column; their indexes keep NULL keys
// (NULL reads as 'Y').
void upgrade_index_null_keys(sqlite3* db) {
    auto missing = [db] {
        sql_stmt s(db, "SELECT 1 FROM pragma_table_info('sim_indexes') WHERE name = 'nullkeys'");
        return !s.step();
    };
    if (!missing()) return;
    auto run = [db](const char* sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql, nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "unknown";
            sqlite3_free(message);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw sql_error(-901, "58004", "Storage error: " + text);
        }
    };
    run("BEGIN IMMEDIATE");
    // ADD COLUMN leaves existing index rows NULL in nullkeys. load_indexes treats only 'N' as
    // excluding NULL keys.
    if (missing()) run("ALTER TABLE sim_indexes ADD COLUMN nullkeys TEXT");  // another connection may have
    run("COMMIT");
}

}  // namespace

// Identity values are kept as decimal text: a DECIMAL(31,0) counter does not fit SQLite's 64-bit
// integers. Databases made before hold them in INTEGER columns, read here the same way.
__int128 read_wide_integer(sqlite3_stmt* stmt, int idx) {
    // sqlite3_column_text also renders an INTEGER cell as decimal text, so both catalog layouts go
    // through the same parse.
    const unsigned char* p = sqlite3_column_text(stmt, idx);
    std::string_view text;
    if (p != nullptr)
        text = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, idx))};
    __int128 v = 0;
    int scale = 0;
    // Anything that does not parse, or has fractional digits (a nonzero scale), is rejected rather
    // than truncated.
    if (!parse_decimal(text, v, scale) || scale != 0)
        throw sql_error(-901, "58004", "Storage error: an identity value of the catalog is no integer.");
    return v;
}

// Reads one stored cell into a value of the column's type.
void read_cell(sqlite3_stmt* s, int idx, const column_def& c, value& v) {
    int type = sqlite3_column_type(s, idx);
    // SQL NULL is checked first, whatever the column's declared type.
    if (type == SQLITE_NULL) { v.set_null(); return; }
    switch (c.type) {
        case col_type::smallint: case col_type::integer: case col_type::bigint:
            v.set_int(sqlite3_column_int64(s, idx));
            return;
        case col_type::real: case col_type::dbl:
            v.set_double(sqlite3_column_double(s, idx));
            return;
        // Decimals are stored as text (bind_cell formats them). Text that parse_decimal rejects is
        // kept as a text value, not dropped.
        case col_type::decimal: case col_type::decfloat: {
            std::string_view text(reinterpret_cast<const char*>(sqlite3_column_text(s, idx)),
                                  static_cast<std::size_t>(sqlite3_column_bytes(s, idx)));
            __int128 u;
            int scale;
            if (parse_decimal(text, u, scale)) v.set_decimal(u, scale);
            else v.set_text(text);
            return;
        }
        case col_type::binary: case col_type::varbinary: case col_type::blob: {
            // For a zero-length blob the pointer may be null. An empty string with size 0 then
            // gives an empty byte value.
            const char* p = static_cast<const char*>(sqlite3_column_blob(s, idx));
            v.set_bytes(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, idx))));
            return;
        }
        // All remaining column types are read as text, with a null pointer treated as empty.
        default: {
            const char* p = reinterpret_cast<const char*>(sqlite3_column_text(s, idx));
            v.set_text(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, idx))));
        }
    }
}

// Binds a checked value to an SQLite statement; the text stays owned by the value until the step.
int bind_cell(sqlite3_stmt* s, int idx, const value& v) {
    switch (v.k) {
        case value::kind::null: return sqlite3_bind_null(s, idx);
        case value::kind::integer: return sqlite3_bind_int64(s, idx, v.i);
        case value::kind::dbl: return sqlite3_bind_double(s, idx, v.d);
        case value::kind::decimal: {
            // The formatted text lives only in this local string, so SQLITE_TRANSIENT makes SQLite
            // copy it before the function returns.
            std::string text = format_decimal(v.dec, v.scale);
            return sqlite3_bind_text(s, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        case value::kind::text:
            return sqlite3_bind_text(s, idx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
        case value::kind::bytes:
            // Byte values share the text buffer and are bound without a copy, like text.
            return sqlite3_bind_blob(s, idx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
    }
    // Reached only for a kind outside the cases above.
    return SQLITE_MISUSE;
}

bool rows_cursor::fetch(std::vector<value>& row) {
    // Rows are served from the buffered vector by copy. Once next_row passes the end, every later
    // call returns false.
    if (next_row >= rows.size()) return false;
    row = rows[next_row++];
    return true;
}

prepared_statement::~prepared_statement() {
    // sqlite3_finalize on a null handle is a no-op, so statements that were never prepared need no
    // check.
    sqlite3_finalize(insert_);
    sqlite3_finalize(identity_query_);
    for (sqlite3_stmt* s : null_key_checks_) sqlite3_finalize(s);
    for (foreign_key_check& check : fk_checks_) sqlite3_finalize(check.lookup);
}

// ---------------------------------------------------------------------------------------------
// Administration and connection

std::string database::home() {
    // A non-empty DB2SIM_HOME wins. Otherwise the path is $HOME/.local/share/db2sim, or
    // ./.local/share/db2sim when HOME is unset.
    if (const char* h = std::getenv("DB2SIM_HOME"); h != nullptr && *h != '\0') return h;
    const char* user_home = std::getenv("HOME");
    return std::string(user_home != nullptr ? user_home : ".") + "/.local/share/db2sim";
}

std::string database::file_of(const std::string& alias) {
    if (!valid_alias(alias)) throw alias_not_found(alias);
    // The alias is upper-cased, so "sample" and "SAMPLE" both map to SAMPLE.db.
    return home() + "/" + to_upper(alias) + ".db";
}

void database::create(const std::string& alias, const std::string& user, const std::string& password,
                      const database_settings& settings) {
    // Creation reports an invalid alias as a bad name (-1001). file_of would instead report it as
    // not found.
    if (!valid_alias(alias))
        throw sql_error(-1001, "2E000", "\"" + alias + "\" is not a valid database name.");
    const int page = settings.page_size;
    // Only the four DB2 page sizes are accepted. A value such as 2048 gives the syntax error that
    // DB2 gives for PAGESIZE.
    if (page != 4096 && page != 8192 && page != 16384 && page != 32768)
        throw sql_error(-104, "42601", "An unexpected token \"" + std::to_string(page) +
                                           "\" was found following \"PAGESIZE\".  Expected tokens may include:  "
                                           "\"4096 8192 16384 32768\".");
    // The home folders must exist before SQLite can create the file inside them.
    make_folders(home());
    std::string file = file_of(alias);
    // An existing file means the alias is taken, so nothing is opened or overwritten.
    if (access(file.c_str(), F_OK) == 0)
        throw sql_error(-1005, "42710", "The database alias \"" + to_upper(alias) +
                                            "\" already exists in either the local database directory or system "
                                            "database directory.");
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can allocate a handle even when it fails, so the handle is closed before
    // throwing.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw sql_error(-1031, "58031", "The database directory cannot be found on the indicated file system.");
    }
    char* message = nullptr;
    // The WAL journal mode is recorded in the file itself, so the mode set at creation persists.
    // The catalog tables are made in the same script.
    std::string script = std::string("PRAGMA journal_mode=WAL;") + catalog_ddl;
    int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        // The metadata is seeded: user and password for connection checks, stopped=0 so the
        // database starts out usable, and the page size and extended row size read back by the
        // constructor.
        sqlite3_prepare_v2(db, "INSERT INTO sim_meta(key, value) VALUES ('user', ?1), ('password', ?2), ('stopped', '0'),"
                               " ('pagesize', ?3), ('extended_row_sz', ?4)",
                           -1, &s, nullptr);
        sqlite3_bind_text(s, 1, user.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, password.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 3, page);
        sqlite3_bind_text(s, 4, settings.extended_row_size ? "ENABLE" : "DISABLE", -1, SQLITE_STATIC);
        // A failed insert is folded into rc, so a single check below handles both the script and
        // the insert.
        rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        sqlite3_finalize(s);
    }
    sqlite3_free(message);
    sqlite3_close(db);
    // The partly made file is removed, so a retry does not fail with "already exists".
    if (rc != SQLITE_OK) {
        unlink(file.c_str());
        throw sql_error(-1031, "58031", "The database directory cannot be found on the indicated file system.");
    }
}

void database::drop(const std::string& alias) {
    std::string file = file_of(alias);
    if (access(file.c_str(), F_OK) != 0) throw alias_not_found(alias);
    // The WAL and shared-memory side files are removed with the main file. A later database of the
    // same name then starts from an empty state.
    unlink(file.c_str());
    unlink((file + "-wal").c_str());
    unlink((file + "-shm").c_str());
}

// Only the stopped flag in sim_meta changes. The constructor refuses connections while it reads
// "1". The file is opened without SQLITE_OPEN_CREATE, so a missing database is never created here.
void database::set_stopped(const std::string& alias, bool stopped) {
    std::string file = file_of(alias);
    sqlite3* db = nullptr;
    if (access(file.c_str(), F_OK) != 0 ||
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw alias_not_found(alias);
    }
    // Waits up to 10 seconds for a lock held by open connections before the update fails.
    sqlite3_busy_timeout(db, 10000);
    std::string sql = std::string("UPDATE sim_meta SET value = '") + (stopped ? "1" : "0") + "' WHERE key = 'stopped'";
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // Every failure, including a busy timeout, is reported as an unknown alias.
    if (rc != SQLITE_OK) throw alias_not_found(alias);
}

database::database(const std::string& alias, const std::string& user, const std::string& password)
    : alias_(to_upper(alias)) {
    // DB2SIM_DISCARD=1: rows of INSERTs are checked as usual but not stored (measurements of the
    // client's own cost).
    if (const char* d = std::getenv("DB2SIM_DISCARD"); d != nullptr && std::string_view(d) == "1") discard_ = true;
    std::string file = file_of(alias);
    if (access(file.c_str(), F_OK) != 0) throw alias_not_found(alias);
    // With SQLITE_OPEN_NOMUTEX, SQLite does not serialize calls on this handle, so one connection
    // object must not be used from several threads at once.
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw alias_not_found(alias);
    }
    // The busy timeout is set before the upgrades below, which need the write lock.
    sqlite3_busy_timeout(db_, 10000);
    try {
        exec_sql("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        // Re-running the catalog script adds any catalog table the file lacks and leaves existing
        // ones untouched.
        exec_sql(catalog_ddl);
        upgrade_identity_counters(db_);
        upgrade_index_null_keys(db_);
        std::map<std::string, std::string> meta;
        sql_stmt s(db_, "SELECT key, value FROM sim_meta");
        while (s.step()) meta[s.column_text(0)] = s.column_text(1);
        if (meta["stopped"] == "1")
            throw sql_error(-1032, "57019", "No start database manager command was issued.");
        const std::string& expected_user = meta["user"];
        // An empty stored user disables the check. The user name is compared case-insensitively
        // and the password exactly.
        if (!expected_user.empty() && (to_upper(expected_user) != to_upper(user) || meta["password"] != password))
            throw sql_error(-30082, "08001",
                            "Security processing failed with reason \"24\" (\"USERNAME AND/OR PASSWORD INVALID\").");
        // Databases made before these settings existed have DB2's defaults.
        if (!meta["pagesize"].empty()) settings_.page_size = std::atoi(meta["pagesize"].c_str());
        settings_.extended_row_size = meta["extended_row_sz"] != "DISABLE";
    } catch (...) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw;
    }
    // An empty user falls back to the login name. Both are upper-cased, and the default schema
    // starts equal to the user.
    user_ = to_upper(user.empty() ? login_name() : user);
    current_schema_ = user_;
}

// sqlite3_close_v2 accepts a null handle and delays the real close until every outstanding
// statement is finalized.
database::~database() { sqlite3_close_v2(db_); }

void database::exec_sql(const char* sql) {
    char* message = nullptr;
    // sqlite3_exec runs every statement of a multi-statement script in order, stopping at the
    // first error. The error is mapped to SQLCODE -901.
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : "unknown";
        sqlite3_free(message);
        throw sql_error(-901, "58004", "Storage error: " + text);
    }
}

// IMMEDIATE takes the write lock at BEGIN, so a conflicting writer shows up here, after the busy
// timeout, rather than at the first write.
void database::begin() { exec_sql("BEGIN IMMEDIATE"); }
void database::commit() { exec_sql("COMMIT"); }
void database::rollback() noexcept {
    // A rollback is issued only while a transaction is open (autocommit off). Calling it outside a
    // transaction does nothing, and errors are ignored to keep it noexcept.
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void database::fail_sqlite(const char* what) {
    throw sql_error(-901, "58004", std::string("Storage error (") + what + "): " + sqlite3_errmsg(db_));
}

std::string database::resolve_schema(const qualified_name& q) const {
    // An unqualified name takes the current schema, which starts as the user and changes with SET
    // SCHEMA.
    return q.schema.empty() ? current_schema_ : q.schema;
}

std::string database::generated_name() {
    // DB2 names system-generated constraints and indexes SQLyymmddhhmmssnnn.
    static int counter = 0;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    // The timestamp is taken in UTC. The year is two digits (tm_year % 100) and the month is made
    // 1-based.
    gmtime_r(&t, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "SQL%02d%02d%02d%02d%02d%02d%03d", tm.tm_year % 100, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (counter++) % 1000);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Catalog

bool database::load_table(const std::string& schema, const std::string& name, table_def& out) {
    // Schema and name must match the stored text exactly; no case folding is done here.
    sql_stmt s(db_, "SELECT id FROM sim_tables WHERE schema = ?1 AND name = ?2");
    s.text(1, schema).text(2, name);
    if (!s.step()) return false;
    // out is reset so no columns from an earlier load remain.
    out = table_def{};
    out.id = s.column_int(0);
    out.schema = schema;
    out.name = name;
    sql_stmt c(db_,
               "SELECT name, type, length, scale, nullable, has_default, default_text, identity, ident_start, "
               "ident_inc, ident_next, logged FROM sim_columns WHERE table_id = ?1 ORDER BY colno");
    c.integer(1, out.id);
    while (c.step()) {
        column_def d;
        d.name = c.column_text(0);
        // The type is stored as the integer value of col_type (see store_column) and cast back, so
        // the enum's numbering must stay stable for existing files.
        d.type = static_cast<col_type>(c.column_int(1));
        d.length = c.column_int(2);
        d.scale = static_cast<int>(c.column_int(3));
        d.nullable = c.column_int(4) != 0;
        d.has_default = c.column_int(5) != 0;
        d.default_text = c.column_text(6);
        d.identity = static_cast<int>(c.column_int(7));
        d.ident_start = c.column_wide_integer(8);
        d.ident_increment = c.column_wide_integer(9);
        d.ident_next = c.column_wide_integer(10);
        d.logged = c.column_int(11) != 0;
        out.columns.push_back(std::move(d));
    }
    return true;
}

table_def database::require_table(const qualified_name& q) {
    table_def t;
    std::string schema = resolve_schema(q);
    // The error names the resolved schema, so an unqualified name is reported with the current
    // schema.
    if (!load_table(schema, q.name, t)) throw undefined_name(quote_name(schema, q.name));
    return t;
}

std::vector<table_def> database::load_all_tables() {
    std::vector<std::pair<std::string, std::string>> names;
    {
        // The inner block finalizes the listing statement before load_table issues its own queries
        // for each name.
        sql_stmt s(db_, "SELECT schema, name FROM sim_tables ORDER BY schema, name");
        while (s.step()) names.emplace_back(s.column_text(0), s.column_text(1));
    }
    std::vector<table_def> out;
    for (const auto& [schema, name] : names) {
        table_def t;
        // A name that load_table cannot find is skipped rather than reported.
        if (load_table(schema, name, t)) out.push_back(std::move(t));
    }
    return out;
}

std::vector<database::index_info> database::load_indexes(const std::string* schema_filter) {
    std::vector<index_info> out;
    // Filtering by schema happens after reading, so every index row is scanned either way.
    sql_stmt s(db_, "SELECT schema, name, table_id, colnames, uniquerule, nullkeys FROM sim_indexes ORDER BY schema, name");
    while (s.step()) {
        // The constructor takes table_id fifth, after colnames and uniquerule, unlike the SELECT
        // order. Only nullkeys 'N' excludes NULL keys; NULL and 'Y' keep them.
        index_info i{s.column_text(0), s.column_text(1), s.column_text(3), s.column_text(4), s.column_int(2),
                     s.column_text(5) == "N"};
        if (schema_filter == nullptr || *schema_filter == i.schema) out.push_back(std::move(i));
    }
    return out;
}

void database::store_column(std::int64_t table_id, int colno, const column_def& c) {
    // INSERT OR REPLACE on the (table_id, colno) key overwrites an existing column row, so the
    // same call adds a column or rewrites its definition, such as its next identity value.
    sql_stmt s(db_,
               "INSERT OR REPLACE INTO sim_columns(table_id, colno, name, type, length, scale, nullable, has_default,"
               " default_text, identity, ident_start, ident_inc, ident_next, logged)"
               " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
    s.integer(1, table_id).integer(2, colno).text(3, c.name).integer(4, static_cast<int>(c.type));
    s.integer(5, c.length).integer(6, c.scale).integer(7, c.nullable).integer(8, c.has_default);
    s.text(9, c.default_text).integer(10, c.identity).wide_integer(11, c.ident_start);
    s.wide_integer(12, c.ident_increment).wide_integer(13, c.ident_next).integer(14, c.logged);
    s.step();
}

// ---------------------------------------------------------------------------------------------
// Dispatch

std::unique_ptr<prepared_statement> database::prepare(const std::string& text) {
    auto p = std::make_unique<prepared_statement>();
    // Parsing happens once, at prepare time. Only INSERT gets extra per-statement preparation, and
    // the destructor finalizes those SQLite statements.
    p->parsed = parse_statement(text);
    p->text = text;
    if (std::holds_alternative<insert_stmt>(p->parsed.body)) prepare_insert(*p);
    return p;
}

exec_result database::execute(prepared_statement& stmt, std::size_t rows, const param_source& params, array_mode mode) {
    // INSERT handles row arrays itself. Every other statement reads only parameter row 0 and
    // reports one processed row.
    if (std::holds_alternative<insert_stmt>(stmt.parsed.body)) return execute_insert(stmt, rows, params, mode);
    exec_result result;
    std::vector<value> values(static_cast<std::size_t>(stmt.param_count()));
    // Null targets tell the parameter source that no column type applies to these markers.
    std::vector<const column_def*> no_targets(values.size(), nullptr);
    // The source is called only when one is given and the statement has parameter markers.
    if (params && !values.empty()) params(0, values, no_targets);
    result.rows_processed = 1;
    // Each requested row gets status 0, even though only the first row's parameters were used.
    result.row_status.assign(rows, 0);
    statement& body = stmt.parsed.body;
    if (auto* s = std::get_if<select_stmt>(&body)) {
        // The cursor takes the parsed statement apart, so each execution works on a fresh parse.
        (void)s;
        parsed_statement fresh = parse_statement(stmt.text);
        result.rows = execute_select(std::get<select_stmt>(fresh.body), values);
        return result;
    }
    if (auto* s = std::get_if<delete_stmt>(&body)) {
        // DELETE runs directly on the stored parse.
        result.row_count = execute_delete(*s, values);
        return result;
    }
    if (auto* s = std::get_if<update_stmt>(&body)) {
        // Like a query, each execution resolves a fresh parse against the catalog of the moment.
        (void)s;
        parsed_statement fresh = parse_statement(stmt.text);
        result.row_count = execute_update(std::get<update_stmt>(fresh.body), values);
        return result;
    }
    // These statements give no row count. SET SCHEMA USER returns to the connecting user's schema,
    // and any other form takes the named schema. A statement kind not listed falls through with
    // the empty result.
    if (auto* s = std::get_if<comment_stmt>(&body)) comment_on(*s);
    else if (auto* s = std::get_if<create_trigger_stmt>(&body)) create_trigger(*s, stmt.text);
    else if (auto* s = std::get_if<drop_trigger_stmt>(&body)) drop_trigger(*s);
    else if (auto* s = std::get_if<create_table_stmt>(&body)) create_table(*s);
    else if (auto* s = std::get_if<drop_table_stmt>(&body)) drop_table(*s);
    else if (auto* s = std::get_if<alter_table_stmt>(&body)) alter_table(*s);
    else if (auto* s = std::get_if<create_index_stmt>(&body)) create_index(*s);
    else if (auto* s = std::get_if<drop_index_stmt>(&body)) drop_index(*s);
    else if (auto* s = std::get_if<set_schema_stmt>(&body)) current_schema_ = s->user ? user_ : s->schema;
    return result;
}

}  // namespace db2sim
