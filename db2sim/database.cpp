#include "database.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <locale>
#include <map>
#include <set>

namespace db2sim {

namespace {

// DB2 database aliases: 1 to 8 letters, digits, @, #, $ or _. Checking them also keeps an alias
// from naming a file outside DB2SIM_HOME.
bool valid_alias(const std::string& alias) {
    if (alias.empty() || alias.size() > 8) return false;
    for (unsigned char c : alias)
        if (!std::isalnum(c) && c != '@' && c != '#' && c != '$' && c != '_') return false;
    return true;
}

sim_error alias_not_found(const std::string& alias) {
    return sql_error(-1013, "42705",
                     "The database alias name or database name \"" + to_upper(alias) + "\" could not be found.");
}

std::string login_name() {
    if (const char* u = std::getenv("USER"); u != nullptr && *u != '\0') return u;
    if (const passwd* pw = getpwuid(getuid()); pw != nullptr) return pw->pw_name;
    return "DB2SIM";
}

void make_folders(const std::string& path) {
    std::string partial;
    for (std::size_t idx = 0; idx <= path.size(); ++idx) {
        if (idx == path.size() || path[idx] == '/') {
            if (!partial.empty() && mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST)
                throw sql_error(-1031, "58031", "The database directory cannot be found on the indicated file system.");
        }
        if (idx < path.size()) partial.push_back(path[idx]);
    }
}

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

// Identity values are kept as decimal text: a DECIMAL(31,0) counter does not fit SQLite's 64-bit
// integers. Databases made before hold them in INTEGER columns, read here the same way.
__int128 read_wide_integer(sqlite3_stmt* stmt, int idx) {
    const unsigned char* p = sqlite3_column_text(stmt, idx);
    std::string_view text;
    if (p != nullptr)
        text = {reinterpret_cast<const char*>(p), static_cast<std::size_t>(sqlite3_column_bytes(stmt, idx))};
    __int128 v = 0;
    int scale = 0;
    if (!parse_decimal(text, v, scale) || scale != 0)
        throw sql_error(-901, "58004", "Storage error: an identity value of the catalog is no integer.");
    return v;
}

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

// RAII for one sqlite3_stmt used within a function.
class sql_stmt {
public:
    sql_stmt(sqlite3* db, const char* sql) {
        if (sqlite3_prepare_v2(db, sql, -1, &stmt_, nullptr) != SQLITE_OK)
            throw sql_error(-901, "58004", std::string("SQL0901N internal storage error: ") + sqlite3_errmsg(db));
    }
    ~sql_stmt() { sqlite3_finalize(stmt_); }
    sql_stmt(const sql_stmt&) = delete;
    sql_stmt& operator=(const sql_stmt&) = delete;
    sqlite3_stmt* get() { return stmt_; }
    sql_stmt& text(int idx, const std::string& v) {
        sqlite3_bind_text(stmt_, idx, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
        return *this;
    }
    sql_stmt& integer(int idx, std::int64_t v) {
        sqlite3_bind_int64(stmt_, idx, v);
        return *this;
    }
    bool step() {
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_ROW) return true;
        if (rc == SQLITE_DONE) return false;
        throw sql_error(-901, "58004", std::string("Storage error: ") + sqlite3_errmsg(sqlite3_db_handle(stmt_)));
    }
    std::string column_text(int idx) {
        const unsigned char* p = sqlite3_column_text(stmt_, idx);
        return p ? std::string(reinterpret_cast<const char*>(p), sqlite3_column_bytes(stmt_, idx)) : std::string();
    }
    std::int64_t column_int(int idx) { return sqlite3_column_int64(stmt_, idx); }
    sql_stmt& wide_integer(int idx, __int128 v) { return text(idx, format_decimal(v, 0)); }
    __int128 column_wide_integer(int idx) { return read_wide_integer(stmt_, idx); }

private:
    sqlite3_stmt* stmt_ = nullptr;
};

// Databases made before identity values grew past 64 bits declare the counters INTEGER, where SQLite
// would turn a longer number into a double; their sim_columns is rebuilt with TEXT counters.
void upgrade_identity_counters(sqlite3* db) {
    auto counters_are_integer = [db] {
        sql_stmt s(db, "SELECT type FROM pragma_table_info('sim_columns') WHERE name = 'ident_next'");
        return s.step() && to_upper(s.column_text(0)) == "INTEGER";
    };
    if (!counters_are_integer()) return;
    auto run = [db](const std::string& sql) {
        char* message = nullptr;
        if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
            std::string text = message != nullptr ? message : "unknown";
            sqlite3_free(message);
            sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
            throw sql_error(-901, "58004", "Storage error: " + text);
        }
    };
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
    if (missing()) run("ALTER TABLE sim_indexes ADD COLUMN nullkeys TEXT");  // another connection may have
    run("COMMIT");
}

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

// Schemas beginning with SYS belong to the system: no object is created in one (SQL0553N).
void check_user_schema(const std::string& schema) {
    if (schema.rfind("SYS", 0) == 0)
        throw sql_error(-553, "42939", "An object cannot be created with the schema name \"" + schema + "\".");
}

bool like_match(std::string_view text, std::string_view pattern) {
    // % any sequence, _ one character (a whole UTF-8 sequence), \ escapes (CLI search patterns)
    std::size_t t = 0, p = 0, star_p = std::string_view::npos, star_t = 0;
    auto char_len = [&](std::size_t at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    };
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '%') {
            star_p = p++;
            star_t = t;
        } else if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            t += static_cast<std::size_t>(char_len(t));
        } else if (p < pattern.size() && pattern[p] == '\\' && p + 1 < pattern.size() && pattern[p + 1] == text[t]) {
            p += 2;
            ++t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    return p == pattern.size();
}

value text_value(const std::string& s) {
    value v;
    v.set_text(s);
    return v;
}
value int_value(std::int64_t i) {
    value v;
    v.set_int(i);
    return v;
}
value null_value() { return value{}; }

column_def result_def(const char* name, col_type type, std::int64_t length, bool nullable = true) {
    column_def c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.nullable = nullable;
    return c;
}

}  // namespace

bool rows_cursor::fetch(std::vector<value>& row) {
    if (next_row >= rows.size()) return false;
    row = rows[next_row++];
    return true;
}

prepared_statement::~prepared_statement() {
    sqlite3_finalize(insert_);
    sqlite3_finalize(identity_query_);
    for (sqlite3_stmt* s : null_key_checks_) sqlite3_finalize(s);
    for (foreign_key_check& check : fk_checks_) sqlite3_finalize(check.lookup);
}

// ---------------------------------------------------------------------------------------------
// Administration and connection

std::string database::home() {
    if (const char* h = std::getenv("DB2SIM_HOME"); h != nullptr && *h != '\0') return h;
    const char* user_home = std::getenv("HOME");
    return std::string(user_home != nullptr ? user_home : ".") + "/.local/share/db2sim";
}

std::string database::file_of(const std::string& alias) {
    if (!valid_alias(alias)) throw alias_not_found(alias);
    return home() + "/" + to_upper(alias) + ".db";
}

void database::create(const std::string& alias, const std::string& user, const std::string& password,
                      const database_settings& settings) {
    if (!valid_alias(alias))
        throw sql_error(-1001, "2E000", "\"" + alias + "\" is not a valid database name.");
    const int page = settings.page_size;
    if (page != 4096 && page != 8192 && page != 16384 && page != 32768)
        throw sql_error(-104, "42601", "An unexpected token \"" + std::to_string(page) +
                                           "\" was found following \"PAGESIZE\".  Expected tokens may include:  "
                                           "\"4096 8192 16384 32768\".");
    make_folders(home());
    std::string file = file_of(alias);
    if (access(file.c_str(), F_OK) == 0)
        throw sql_error(-1005, "42710", "The database alias \"" + to_upper(alias) +
                                            "\" already exists in either the local database directory or system "
                                            "database directory.");
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw sql_error(-1031, "58031", "The database directory cannot be found on the indicated file system.");
    }
    char* message = nullptr;
    std::string script = std::string("PRAGMA journal_mode=WAL;") + catalog_ddl;
    int rc = sqlite3_exec(db, script.c_str(), nullptr, nullptr, &message);
    if (rc == SQLITE_OK) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO sim_meta(key, value) VALUES ('user', ?1), ('password', ?2), ('stopped', '0'),"
                               " ('pagesize', ?3), ('extended_row_sz', ?4)",
                           -1, &s, nullptr);
        sqlite3_bind_text(s, 1, user.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, password.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_int(s, 3, page);
        sqlite3_bind_text(s, 4, settings.extended_row_size ? "ENABLE" : "DISABLE", -1, SQLITE_STATIC);
        rc = sqlite3_step(s) == SQLITE_DONE ? SQLITE_OK : SQLITE_ERROR;
        sqlite3_finalize(s);
    }
    sqlite3_free(message);
    sqlite3_close(db);
    if (rc != SQLITE_OK) {
        unlink(file.c_str());
        throw sql_error(-1031, "58031", "The database directory cannot be found on the indicated file system.");
    }
}

void database::drop(const std::string& alias) {
    std::string file = file_of(alias);
    if (access(file.c_str(), F_OK) != 0) throw alias_not_found(alias);
    unlink(file.c_str());
    unlink((file + "-wal").c_str());
    unlink((file + "-shm").c_str());
}

void database::set_stopped(const std::string& alias, bool stopped) {
    std::string file = file_of(alias);
    sqlite3* db = nullptr;
    if (access(file.c_str(), F_OK) != 0 ||
        sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        throw alias_not_found(alias);
    }
    sqlite3_busy_timeout(db, 10000);
    std::string sql = std::string("UPDATE sim_meta SET value = '") + (stopped ? "1" : "0") + "' WHERE key = 'stopped'";
    int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
    sqlite3_close(db);
    if (rc != SQLITE_OK) throw alias_not_found(alias);
}

database::database(const std::string& alias, const std::string& user, const std::string& password)
    : alias_(to_upper(alias)) {
    // DB2SIM_DISCARD=1: rows of INSERTs are checked as usual but not stored (measurements of the
    // client's own cost).
    if (const char* d = std::getenv("DB2SIM_DISCARD"); d != nullptr && std::string_view(d) == "1") discard_ = true;
    std::string file = file_of(alias);
    if (access(file.c_str(), F_OK) != 0) throw alias_not_found(alias);
    if (sqlite3_open_v2(file.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) != SQLITE_OK) {
        sqlite3_close(db_);
        db_ = nullptr;
        throw alias_not_found(alias);
    }
    sqlite3_busy_timeout(db_, 10000);
    try {
        exec_sql("PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;");
        exec_sql(catalog_ddl);
        upgrade_identity_counters(db_);
        upgrade_index_null_keys(db_);
        std::map<std::string, std::string> meta;
        sql_stmt s(db_, "SELECT key, value FROM sim_meta");
        while (s.step()) meta[s.column_text(0)] = s.column_text(1);
        if (meta["stopped"] == "1")
            throw sql_error(-1032, "57019", "No start database manager command was issued.");
        const std::string& expected_user = meta["user"];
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
    user_ = to_upper(user.empty() ? login_name() : user);
    current_schema_ = user_;
}

database::~database() { sqlite3_close_v2(db_); }

void database::exec_sql(const char* sql) {
    char* message = nullptr;
    if (sqlite3_exec(db_, sql, nullptr, nullptr, &message) != SQLITE_OK) {
        std::string text = message != nullptr ? message : "unknown";
        sqlite3_free(message);
        throw sql_error(-901, "58004", "Storage error: " + text);
    }
}

void database::begin() { exec_sql("BEGIN IMMEDIATE"); }
void database::commit() { exec_sql("COMMIT"); }
void database::rollback() noexcept {
    if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void database::fail_sqlite(const char* what) {
    throw sql_error(-901, "58004", std::string("Storage error (") + what + "): " + sqlite3_errmsg(db_));
}

std::string database::resolve_schema(const qualified_name& q) const {
    return q.schema.empty() ? current_schema_ : q.schema;
}

std::string database::generated_name() {
    // DB2 names system-generated constraints and indexes SQLyymmddhhmmssnnn.
    static int counter = 0;
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "SQL%02d%02d%02d%02d%02d%02d%03d", tm.tm_year % 100, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, (counter++) % 1000);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Catalog

bool database::load_table(const std::string& schema, const std::string& name, table_def& out) {
    sql_stmt s(db_, "SELECT id FROM sim_tables WHERE schema = ?1 AND name = ?2");
    s.text(1, schema).text(2, name);
    if (!s.step()) return false;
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
    if (!load_table(schema, q.name, t)) throw undefined_name(quote_name(schema, q.name));
    return t;
}

std::vector<table_def> database::load_all_tables() {
    std::vector<std::pair<std::string, std::string>> names;
    {
        sql_stmt s(db_, "SELECT schema, name FROM sim_tables ORDER BY schema, name");
        while (s.step()) names.emplace_back(s.column_text(0), s.column_text(1));
    }
    std::vector<table_def> out;
    for (const auto& [schema, name] : names) {
        table_def t;
        if (load_table(schema, name, t)) out.push_back(std::move(t));
    }
    return out;
}

std::vector<database::index_info> database::load_indexes(const std::string* schema_filter) {
    std::vector<index_info> out;
    sql_stmt s(db_, "SELECT schema, name, table_id, colnames, uniquerule, nullkeys FROM sim_indexes ORDER BY schema, name");
    while (s.step()) {
        index_info i{s.column_text(0), s.column_text(1), s.column_text(3), s.column_text(4), s.column_int(2),
                     s.column_text(5) == "N"};
        if (schema_filter == nullptr || *schema_filter == i.schema) out.push_back(std::move(i));
    }
    return out;
}

void database::store_column(std::int64_t table_id, int colno, const column_def& c) {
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
// DDL

namespace {

sim_error duplicate_object(const std::string& name, const char* type) {
    return sql_error(-601, "42710",
                     "The name of the object to be created is identical to the existing name \"" + name +
                         "\" of type \"" + type + "\".");
}

int find_column(const table_def& t, const std::string& name) {
    for (std::size_t idx = 0; idx < t.columns.size(); ++idx)
        if (t.columns[idx].name == name) return static_cast<int>(idx);
    return -1;
}

sim_error not_a_column(const std::string& column, const table_def& t) {
    return sql_error(-205, "42703",
                     "\"" + column + "\" is not a column of table or view \"" + quote_name(t.schema, t.name) + "\".");
}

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

}  // namespace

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


namespace {

std::string join_colnos(const std::vector<int>& columns) {
    std::string text;
    for (int column : columns) text += (text.empty() ? "" : ",") + std::to_string(column);
    return text;
}

std::vector<int> split_colnos(const std::string& text) {
    std::vector<int> columns;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        columns.push_back(std::atoi(text.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
    }
    return columns;
}

// The column names of an index's COLNAMES text (+A-B).
std::vector<std::string> index_column_names(const std::string& colnames) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < colnames.size()) {
        std::size_t next = colnames.find_first_of("+-", pos + 1);
        if (next == std::string::npos) next = colnames.size();
        names.push_back(colnames.substr(pos + 1, next - pos - 1));
        pos = next;
    }
    return names;
}

// "child.cX = parent.cA AND ..." over the two keys, position by position.
std::string key_join(const char* child, const std::vector<int>& fk_cols, const char* parent,
                     const std::vector<int>& pk_cols) {
    std::string text;
    for (std::size_t k = 0; k < fk_cols.size(); ++k)
        text += std::string(k ? " AND " : "") + parent + ".c" + std::to_string(pk_cols[k]) + " = " + child + ".c" +
                std::to_string(fk_cols[k]);
    return text;
}

// The rows of the child whose key is complete (no part NULL) and found in no parent row: the rows
// a foreign key forbids. A key with a NULL part is not checked, as in DB2.
std::string orphans_sql(std::int64_t child_id, const std::vector<int>& fk_cols, std::int64_t parent_id,
                        const std::vector<int>& pk_cols) {
    std::string sql = "SELECT c.rowid FROM t" + std::to_string(child_id) + " AS c WHERE ";
    for (int column : fk_cols) sql += "c.c" + std::to_string(column) + " IS NOT NULL AND ";
    return sql + "NOT EXISTS (SELECT 1 FROM t" + std::to_string(parent_id) + " AS p WHERE " +
           key_join("c", fk_cols, "p", pk_cols) + ") LIMIT 1";
}

std::string qualified_constraint(const table_def& t, const std::string& name) {
    return t.schema + "." + t.name + "." + name;
}

}  // namespace

std::vector<database::reference_info> database::load_references(const char* column, std::int64_t table_id) {
    std::vector<reference_info> out;
    const std::string sql = std::string("SELECT name, table_id, ref_table_id, fk_colnos, pk_colnos, refkeyname, "
                                        "deleterule, updaterule FROM sim_references WHERE ") +
                            column + " = ?1 ORDER BY table_id, name";
    sql_stmt s(db_, sql.c_str());
    s.integer(1, table_id);
    while (s.step()) {
        reference_info r;
        r.name = s.column_text(0);
        r.table_id = s.column_int(1);
        r.ref_table_id = s.column_int(2);
        r.fk_cols = split_colnos(s.column_text(3));
        r.pk_cols = split_colnos(s.column_text(4));
        r.refkeyname = s.column_text(5);
        r.delete_rule = s.column_text(6).empty() ? 'A' : s.column_text(6)[0];
        r.update_rule = s.column_text(7).empty() ? 'A' : s.column_text(7)[0];
        out.push_back(std::move(r));
    }
    return out;
}

table_def database::table_by_id(std::int64_t table_id) {
    sql_stmt s(db_, "SELECT schema, name FROM sim_tables WHERE id = ?1");
    s.integer(1, table_id);
    table_def t;
    if (!s.step() || !load_table(s.column_text(0), s.column_text(1), t))
        throw sql_error(-901, "58004", "Storage error: a foreign key refers to a table the catalog does not hold.");
    return t;
}

// ALTER TABLE ... ADD [CONSTRAINT name] FOREIGN KEY, as IBM's ALTER TABLE and references-clause pages
// describe it: the parent key is the parent's primary key or a unique constraint of exactly the
// listed columns (a unique index that is no constraint does not serve: SQL0573N), each column of
// the key has the type, length and scale of its parent column (SQL0538N), SET NULL needs a
// nullable column (SQL0629N), and the rows already in the table must satisfy the key (SQL0667N).
void database::add_foreign_key(const table_def& t, const foreign_key_clause& f) {
    const std::string name = f.constraint.empty() ? generated_name() : f.constraint;
    const table_def parent = require_table(f.parent);
    std::vector<int> fk_cols, pk_cols;
    for (const std::string& column : f.columns) {
        int idx = find_column(t, column);
        if (idx < 0) throw not_a_column(column, t);
        if (std::find(fk_cols.begin(), fk_cols.end(), idx) != fk_cols.end())
            throw sql_error(-537, "42709", "The PRIMARY KEY clause, a FOREIGN KEY clause, a UNIQUE clause, or a "
                                           "PARTITIONING KEY clause identifies column \"" + column +
                                               "\" more than once.");
        fk_cols.push_back(idx);
    }
    for (const std::string& column : f.parent_columns)
        if (find_column(parent, column) < 0) throw not_a_column(column, parent);
    std::vector<std::string> parent_names = f.parent_columns;
    std::string refkey;
    {
        std::vector<std::string> wanted = f.parent_columns;
        std::sort(wanted.begin(), wanted.end());
        sql_stmt keys(db_, "SELECT colnames, uniquerule, constraint_name FROM sim_indexes WHERE table_id = ?1 AND "
                           "uniquerule IN ('P', 'U') AND constraint_name IS NOT NULL AND constraint_name <> '' "
                           "ORDER BY uniquerule");
        keys.integer(1, parent.id);
        while (keys.step() && refkey.empty()) {
            std::vector<std::string> names = index_column_names(keys.column_text(0));
            if (f.parent_columns.empty()) {
                if (keys.column_text(1) != "P") continue;
                parent_names = names;
                refkey = keys.column_text(2);
                continue;
            }
            std::sort(names.begin(), names.end());
            if (names == wanted) refkey = keys.column_text(2);
        }
    }
    if (refkey.empty() && f.parent_columns.empty())
        throw sql_error(-539, "42888", "Table \"" + quote_name(parent.schema, parent.name) +
                                           "\" does not have a \"PRIMARY\" key.");
    if (refkey.empty())
        throw sql_error(-573, "42890", "A column list specified in the references clause of constraint \"" + name +
                                           "\" does not identify a unique constraint of the parent table or "
                                           "nickname \"" + quote_name(parent.schema, parent.name) + "\".");
    for (const std::string& column : parent_names) pk_cols.push_back(find_column(parent, column));
    const auto not_conforming = [&] {
        return sql_error(-538, "42830", "FOREIGN KEY \"" + name +
                                            "\" does not conform to the description of the parent key of table \"" +
                                            quote_name(parent.schema, parent.name) + "\".");
    };
    if (fk_cols.size() != pk_cols.size()) throw not_conforming();
    bool nullable = false;
    for (std::size_t k = 0; k < fk_cols.size(); ++k) {
        const column_def& child_column = t.columns[static_cast<std::size_t>(fk_cols[k])];
        const column_def& parent_column = parent.columns[static_cast<std::size_t>(pk_cols[k])];
        if (child_column.type != parent_column.type || child_column.length != parent_column.length ||
            child_column.scale != parent_column.scale)
            throw not_conforming();
        nullable = nullable || child_column.nullable;
    }
    if (f.delete_rule == 'N' && !nullable)
        throw sql_error(-629, "42834", "SET NULL cannot be specified because FOREIGN KEY \"" + name +
                                           "\" cannot contain null values.");
    if (constraint_taken(t.id, name)) throw duplicate_object(name, "FOREIGN KEY");
    check_delete_connections(t, parent, name, f.delete_rule);
    {
        sql_stmt orphans(db_, orphans_sql(t.id, fk_cols, parent.id, pk_cols).c_str());
        if (orphans.step())
            throw sql_error(-667, "23520", "The FOREIGN KEY \"" + name + "\" is not valid because the table contains "
                                           "rows with foreign key values that cannot be found in the parent key of "
                                           "the parent table.");
    }
    sql_stmt ins(db_, "INSERT INTO sim_references(table_id, name, ref_table_id, fk_colnos, pk_colnos, refkeyname, "
                      "deleterule, updaterule) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ins.integer(1, t.id).text(2, name).integer(3, parent.id).text(4, join_colnos(fk_cols)).text(5, join_colnos(pk_cols));
    ins.text(6, refkey).text(7, std::string(1, f.delete_rule)).text(8, std::string(1, f.update_rule));
    ins.step();
}

// The delete rules a new key may have beside the existing ones. Only IBM's z/OS pages state them
// (SQL0632N to SQL0634N); the stand-in holds to them: a self-referencing key is CASCADE or NO
// ACTION; no table may be delete-connected to itself through a cycle of two or more tables (a
// path from it back to it whose relationships all CASCADE but the last); and a table
// delete-connected to another through several paths has the same delete rule, not SET NULL, in the
// relationships that end those paths.
void database::check_delete_connections(const table_def& t, const table_def& parent, const std::string& name,
                                        char delete_rule) {
    const auto rule_name = [](char rule) {
        return rule == 'C' ? "CASCADE" : rule == 'N' ? "SET NULL" : rule == 'R' ? "RESTRICT" : "NO ACTION";
    };
    if (t.id == parent.id) {
        if (delete_rule == 'C' || delete_rule == 'A') return;
        throw sql_error(-633, "42915", "The delete rule of FOREIGN KEY \"" + name +
                                           "\" must be \"CASCADE\" or \"NO ACTION\" (reason code = \"01\").");
    }
    struct edge {
        std::int64_t parent, child;
        char rule;
        bool added;
    };
    std::vector<edge> edges;
    {
        sql_stmt all(db_, "SELECT ref_table_id, table_id, deleterule FROM sim_references WHERE ref_table_id <> table_id");
        while (all.step()) {
            const std::string rule = all.column_text(2);
            edges.push_back({all.column_int(0), all.column_int(1), rule.empty() ? 'A' : rule[0], false});
        }
    }
    edges.push_back({parent.id, t.id, delete_rule, true});
    std::set<std::int64_t> tables;
    for (const edge& e : edges) tables.insert(e.parent);
    for (const std::int64_t from : tables) {
        // The tables a delete in `from` cascades to, `from` itself included.
        std::set<std::int64_t> reached = {from};
        for (bool grew = true; grew;) {
            grew = false;
            for (const edge& e : edges)
                if (e.rule == 'C' && reached.count(e.parent) != 0 && reached.insert(e.child).second) grew = true;
        }
        // Every relationship out of a reached table ends a delete-connection from `from`.
        std::map<std::int64_t, std::vector<const edge*>> endings;
        for (const edge& e : edges)
            if (reached.count(e.parent) != 0) endings[e.child].push_back(&e);
        for (const auto& [child, ends] : endings) {
            bool involves_new = false;
            for (const edge* e : ends) involves_new = involves_new || e->added;
            if (!involves_new) continue;
            if (child == from)
                throw delete_rule == 'C'
                    ? sql_error(-634, "42915", "The delete rule of FOREIGN KEY \"" + name +
                                                   "\" must not be CASCADE (reason code = \"02\").")
                    : sql_error(-632, "42915", "FOREIGN KEY \"" + name +
                                                   "\" is not valid because the table cannot be defined as a "
                                                   "dependent of table \"" + quote_name(parent.schema, parent.name) +
                                                   "\" because of delete rule restrictions (reason code = \"02\").");
            if (ends.size() < 2) continue;
            for (const edge* e : ends) {
                if (e->added) continue;
                if (e->rule == 'N')
                    throw sql_error(-632, "42915", "FOREIGN KEY \"" + name +
                                                       "\" is not valid because the table cannot be defined as a "
                                                       "dependent of table \"" + quote_name(parent.schema, parent.name) +
                                                       "\" because of delete rule restrictions (reason code = \"03\").");
                if (e->rule != delete_rule || delete_rule == 'N')
                    throw sql_error(-633, "42915", "The delete rule of FOREIGN KEY \"" + name + "\" must be \"" +
                                                       rule_name(e->rule) + "\" (reason code = \"03\").");
            }
        }
    }
}

// Deletes the rows and applies the delete rules of the foreign keys whose parent is the table:
// RESTRICT refuses before anything is deleted, CASCADE deletes the dependent rows (and theirs),
// SET NULL sets the nullable columns of their keys to NULL. NO ACTION keys with dependents are
// added to `no_action`: the statement checks them once every rule has been applied.
void database::delete_rows(const table_def& t, const std::vector<std::int64_t>& rowids,
                           std::vector<reference_info>& no_action, nulled_rows& nulled) {
    const std::vector<reference_info> references = load_references("ref_table_id", t.id);
    std::vector<std::vector<std::int64_t>> dependents(references.size());
    for (std::size_t k = 0; k < references.size(); ++k) {
        const reference_info& r = references[k];
        const std::string sql = "SELECT DISTINCT c.rowid FROM t" + std::to_string(r.table_id) + " AS c, t" +
                                std::to_string(t.id) + " AS p WHERE p.rowid = ?1 AND " +
                                key_join("c", r.fk_cols, "p", r.pk_cols);
        sql_stmt find(db_, sql.c_str());
        std::set<std::int64_t> found;
        for (std::int64_t id : rowids) {
            sqlite3_reset(find.get());
            find.integer(1, id);
            while (find.step()) found.insert(find.column_int(0));
        }
        dependents[k].assign(found.begin(), found.end());
        if (r.delete_rule == 'R' && !found.empty())
            throw sql_error(-532, "23504", "A parent row cannot be deleted because the relationship \"" +
                                               qualified_constraint(table_by_id(r.table_id), r.name) +
                                               "\" restricts the deletion.");
    }
    {
        sql_stmt del(db_, ("DELETE FROM t" + std::to_string(t.id) + " WHERE rowid = ?1").c_str());
        for (std::int64_t id : rowids) {
            sqlite3_reset(del.get());
            del.integer(1, id).step();
        }
    }
    for (std::size_t k = 0; k < references.size(); ++k) {
        const reference_info& r = references[k];
        if (dependents[k].empty()) continue;
        const table_def child = table_by_id(r.table_id);
        // A self-referencing key may name rows that this statement deleted already.
        std::vector<std::int64_t> left;
        {
            sql_stmt exists(db_, ("SELECT 1 FROM t" + std::to_string(child.id) + " WHERE rowid = ?1").c_str());
            for (std::int64_t id : dependents[k]) {
                sqlite3_reset(exists.get());
                exists.integer(1, id);
                if (exists.step()) left.push_back(id);
            }
        }
        if (left.empty()) continue;
        if (r.delete_rule == 'C') {
            delete_rows(child, left, no_action, nulled);
        } else if (r.delete_rule == 'N') {
            std::string sets;
            for (int column : r.fk_cols)
                if (child.columns[static_cast<std::size_t>(column)].nullable)
                    sets += (sets.empty() ? "c" : ", c") + std::to_string(column) + " = NULL";
            sql_stmt upd(db_, ("UPDATE t" + std::to_string(child.id) + " SET " + sets + " WHERE rowid = ?1").c_str());
            for (std::int64_t id : left) {
                sqlite3_reset(upd.get());
                upd.integer(1, id).step();
            }
            nulled.emplace_back(child.id, left);
        } else {
            no_action.push_back(r);
        }
    }
}

void database::load_foreign_key_checks(prepared_statement& p) {
    for (prepared_statement::foreign_key_check& check : p.fk_checks_) sqlite3_finalize(check.lookup);
    p.fk_checks_.clear();
    const table_def& t = p.table_;
    for (const reference_info& r : load_references("table_id", t.id)) {
        prepared_statement::foreign_key_check check;
        check.columns = r.fk_cols;
        if (r.ref_table_id == t.id) check.self_columns = r.pk_cols;
        check.name = qualified_constraint(t, r.name);
        std::string sql = "SELECT 1 FROM t" + std::to_string(r.ref_table_id) + " WHERE ";
        for (std::size_t k = 0; k < r.pk_cols.size(); ++k)
            sql += (k ? " AND c" : "c") + std::to_string(r.pk_cols[k]) + " = ?" + std::to_string(k + 1);
        if (sqlite3_prepare_v2(db_, (sql + " LIMIT 1").c_str(), -1, &check.lookup, nullptr) != SQLITE_OK)
            fail_sqlite("prepare");
        p.fk_checks_.push_back(std::move(check));
    }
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

// =============================================================================================
// Queries and DML

namespace db2sim {

namespace {

sim_error invalid_context(const std::string& name) {
    return sql_error(-206, "42703", "\"" + name + "\" is not valid in the context where it is used.");
}
sim_error unknown_function(const std::string& name) {
    return sql_error(-440, "42884", "No authorized routine named \"" + name +
                                        "\" of type \"FUNCTION\" having compatible arguments was found.");
}
sim_error arithmetic_overflow() {
    return sql_error(-802, "22003", "Arithmetic overflow or other arithmetic exception occurred.");
}

bool is_aggregate(const expr& e) {
    if (e.o == expr::op::count_star) return true;
    return e.o == expr::op::func &&
           (e.name == "COUNT" || e.name == "COUNT_BIG" || e.name == "MIN" || e.name == "MAX" || e.name == "SUM");
}

bool contains_aggregate(const expr& e) {
    if (is_aggregate(e)) return true;
    for (const auto& a : e.args)
        if (contains_aggregate(*a)) return true;
    return false;
}

// Resolves column names against the table; `inside_aggregate` tells whether a column is allowed
// in an aggregate query.
void resolve(expr& e, const table_def& t, bool aggregate_query, bool inside_aggregate) {
    if (e.o == expr::op::column) {
        int idx = find_column(t, e.name);
        if (idx < 0) throw invalid_context(e.name);
        if (aggregate_query && !inside_aggregate)
            throw sql_error(-122, "42803",
                            "An expression starting with \"" + e.name +
                                "\" specified in a SELECT clause, HAVING clause, or ORDER BY clause is not specified "
                                "in the GROUP BY clause or it is in a SELECT clause, HAVING clause, or ORDER BY "
                                "clause with a column function and no GROUP BY clause is specified.");
        e.column_index = idx;
        return;
    }
    if (e.o == expr::op::func) {
        // Arguments each function takes; -2: two or more.
        static const std::pair<const char*, int> known[] = {
            {"COUNT", 1}, {"COUNT_BIG", 1}, {"MIN", 1}, {"MAX", 1}, {"SUM", 1}, {"LENGTH", 1}, {"HEX", 1},
            {"XML2CLOB", 1}, {"CHARACTER_LENGTH", 1}, {"CHAR_LENGTH", 1}, {"OCTET_LENGTH", 1}, {"VARCHAR", 1},
            {"UPPER", 1}, {"UCASE", 1}, {"LOWER", 1}, {"LCASE", 1}, {"ABS", 1}, {"MOD", 2}, {"TRIM", 1},
            {"LTRIM", 1}, {"RTRIM", 1}, {"COALESCE", -2}};
        int arity = 0;
        for (const auto& [name, count] : known)
            if (e.name == name) arity = count;
        const bool counted = arity == -2 ? e.args.size() >= 2 : static_cast<int>(e.args.size()) == arity;
        // The string unit belongs to CHARACTER_LENGTH, which cannot do without it.
        const bool character_length = e.name == "CHARACTER_LENGTH" || e.name == "CHAR_LENGTH";
        if (arity == 0 || !counted || character_length != !e.literal.text.empty()) throw unknown_function(e.name);
        if (is_aggregate(e) && inside_aggregate)
            throw sql_error(-112, "42607", "The operand of the column function \"" + e.name +
                                               "\" includes a column function, a scalar fullselect, or a subquery.");
    }
    bool inside = inside_aggregate || is_aggregate(e);
    for (auto& a : e.args) resolve(*a, t, aggregate_query, inside);
}

column_def literal_def(const expr& e) {
    column_def c;
    c.type = e.literal_type;
    const value& v = e.literal;
    c.nullable = v.is_null();
    switch (c.type) {
        case col_type::varchar: case col_type::varbinary: c.length = static_cast<std::int64_t>(v.text.size()); break;
        case col_type::vargraphic: c.length = static_cast<std::int64_t>(utf16_length(v.text)); break;
        case col_type::decimal: {
            int digits = 0;
            for (__int128 x = v.dec < 0 ? -v.dec : v.dec; x != 0; x /= 10) ++digits;
            c.length = std::max(digits, v.scale + 1);
            c.scale = v.scale;
            break;
        }
        case col_type::decfloat: c.length = 34; break;
        default: break;
    }
    if (c.length == 0 && (c.type == col_type::varchar || c.type == col_type::varbinary || c.type == col_type::vargraphic))
        c.length = 1;
    return c;
}

column_def numeric_result(const column_def& a, const column_def& b) {
    column_def c;
    c.nullable = a.nullable || b.nullable;
    auto rank = [](col_type t) {
        switch (t) {
            case col_type::smallint: return 1;
            case col_type::integer: return 2;
            case col_type::bigint: return 3;
            case col_type::decimal: return 4;
            case col_type::decfloat: return 5;
            case col_type::real: return 6;
            case col_type::dbl: return 7;
            default: return 0;
        }
    };
    if (rank(a.type) == 0 || rank(b.type) == 0) throw sql_error(-402, "42819", "The data type of an operand of an arithmetic function or operation \"+\" is not numeric.");
    col_type t = rank(a.type) >= rank(b.type) ? a.type : b.type;
    if (t == col_type::smallint) t = col_type::integer;
    if (t == col_type::real) t = col_type::dbl;
    c.type = t;
    if (t == col_type::decimal) {
        c.length = 31;
        c.scale = std::max(a.type == col_type::decimal ? a.scale : 0, b.type == col_type::decimal ? b.scale : 0);
    }
    if (t == col_type::decfloat) c.length = 34;
    return c;
}

column_def describe(const expr& e, const table_def& t) {
    column_def c;
    switch (e.o) {
        case expr::op::column: return t.columns[static_cast<std::size_t>(e.column_index)];
        case expr::op::literal: return literal_def(e);
        case expr::op::param: c.type = col_type::varchar; c.length = 32672; return c;
        case expr::op::neg: {
            c = describe(*e.args[0], t);
            c.identity = 0;
            return c;
        }
        case expr::op::add: case expr::op::sub: case expr::op::mul: case expr::op::div:
            return numeric_result(describe(*e.args[0], t), describe(*e.args[1], t));
        case expr::op::concat: {
            column_def a = describe(*e.args[0], t), b = describe(*e.args[1], t);
            c.type = col_type::varchar;
            c.length = std::min<std::int64_t>(a.length + b.length, 32672);
            c.nullable = a.nullable || b.nullable;
            return c;
        }
        case expr::op::count_star:
            c.type = e.name == "COUNT_BIG" ? col_type::decimal : col_type::integer;
            c.length = c.type == col_type::decimal ? 31 : 0;
            c.nullable = false;
            return c;
        case expr::op::func: {
            column_def a = describe(*e.args[0], t);
            a.identity = 0;
            a.has_default = false;
            if (e.name == "COUNT") { c.type = col_type::integer; c.nullable = false; return c; }
            if (e.name == "COUNT_BIG") { c.type = col_type::decimal; c.length = 31; c.nullable = false; return c; }
            if (e.name == "MIN" || e.name == "MAX") { a.nullable = true; return a; }
            if (e.name == "SUM") {
                if (!is_numeric(a.type)) throw unknown_function(e.name);
                c.type = a.type == col_type::smallint ? col_type::integer : a.type == col_type::real ? col_type::dbl : a.type;
                if (c.type == col_type::decimal) { c.length = 31; c.scale = a.scale; }
                if (c.type == col_type::decfloat) c.length = 34;
                return c;
            }
            if (e.name == "LENGTH") { c.type = col_type::integer; c.nullable = a.nullable; return c; }
            const bool text = is_character(a.type) || a.type == col_type::graphic || a.type == col_type::vargraphic ||
                              a.type == col_type::dbclob || a.type == col_type::clob;
            if (e.name == "CHARACTER_LENGTH" || e.name == "CHAR_LENGTH" || e.name == "OCTET_LENGTH") {
                if (!text) throw unknown_function(e.name);
                c.type = col_type::integer;
                c.nullable = a.nullable;
                return c;
            }
            if (e.name == "UPPER" || e.name == "UCASE" || e.name == "LOWER" || e.name == "LCASE" || e.name == "TRIM" ||
                e.name == "LTRIM" || e.name == "RTRIM") {
                if (!text) throw unknown_function(e.name);
                return a;
            }
            if (e.name == "VARCHAR") {
                c.type = col_type::varchar;
                c.length = std::min<std::int64_t>(std::max<std::int64_t>(column_size(a) * (is_character(a.type) ? 1 : 4), 1), 32672);
                c.nullable = a.nullable;
                return c;
            }
            if (e.name == "ABS") {
                if (!is_numeric(a.type)) throw unknown_function(e.name);
                return a;
            }
            if (e.name == "MOD") {
                column_def b = describe(*e.args[1], t);
                if (!is_exact_integer(a.type) || !is_exact_integer(b.type)) throw unknown_function(e.name);
                return numeric_result(a, b);
            }
            if (e.name == "COALESCE") {
                a.nullable = true;
                for (const auto& arg : e.args) a.nullable = a.nullable && describe(*arg, t).nullable;
                return a;
            }
            if (e.name == "HEX") {
                c.type = col_type::varchar;
                c.length = std::min<std::int64_t>(std::max<std::int64_t>(buffer_length(a), 1) * 2, 32672);
                c.nullable = a.nullable;
                return c;
            }
            if (e.name == "XML2CLOB") {
                if (a.type != col_type::xml) throw unknown_function(e.name);
                c.type = col_type::clob;
                c.length = 2147483647;
                c.nullable = a.nullable;
                return c;
            }
            throw unknown_function(e.name);
        }
        case expr::op::current_date: c.type = col_type::date; c.nullable = false; return c;
        case expr::op::current_time: c.type = col_type::time; c.nullable = false; return c;
        case expr::op::current_timestamp: c.type = col_type::timestamp; c.scale = 6; c.nullable = false; return c;
        case expr::op::current_schema: case expr::op::user:
            c.type = col_type::varchar; c.length = 128; c.nullable = false; return c;
        default:
            throw syntax_error("=", "SELECT", ",");  // a predicate is not a select-list value
    }
}

struct eval_env {
    const std::vector<value>* row = nullptr;
    const std::vector<value>* params = nullptr;
    const std::string* user = nullptr;
    const std::string* schema = nullptr;
    const std::map<const expr*, value>* aggregates = nullptr;
    const table_def* table = nullptr;
};

value eval(const expr& e, const eval_env& env);

value arithmetic(expr::op o, const value& a, const value& b) {
    value r;
    if (a.is_null() || b.is_null()) return r;
    auto as_number = [](const value& v) {
        if (v.k == value::kind::text) {
            value n;
            if (!parse_number(v.text, n))
                throw sql_error(-420, "22018", "Invalid character found in a character string argument of the function \"DECFLOAT\".");
            return n;
        }
        if (v.k == value::kind::bytes) throw sql_error(-402, "42819", "The data type of an operand of an arithmetic function or operation is not numeric.");
        return v;
    };
    value x = as_number(a), y = as_number(b);
    if (x.k == value::kind::integer && y.k == value::kind::integer) {
        std::int64_t out;
        bool overflow = false;
        switch (o) {
            case expr::op::add: overflow = __builtin_add_overflow(x.i, y.i, &out); break;
            case expr::op::sub: overflow = __builtin_sub_overflow(x.i, y.i, &out); break;
            case expr::op::mul: overflow = __builtin_mul_overflow(x.i, y.i, &out); break;
            default:
                if (y.i == 0) throw sql_error(-801, "22012", "Division by zero was attempted.");
                if (x.i == INT64_MIN && y.i == -1) throw arithmetic_overflow();
                out = x.i / y.i;
        }
        if (overflow) throw arithmetic_overflow();
        r.set_int(out);
        return r;
    }
    if (x.k != value::kind::dbl && y.k != value::kind::dbl && o != expr::op::div) {
        auto to_dec = [](const value& v, __int128& u, int& s) {
            if (v.k == value::kind::integer) { u = v.i; s = 0; } else { u = v.dec; s = v.scale; }
        };
        __int128 u1, u2;
        int s1, s2;
        to_dec(x, u1, s1);
        to_dec(y, u2, s2);
        // Only a DECFLOAT holds a negative scale or more than DECIMAL's 31 digits; with such an
        // operand a result too long for 38 digits is rounded to DECFLOAT(34), as DB2 computes.
        constexpr __int128 decimal_limit = static_cast<__int128>(10'000'000'000'000'000) * 1'000'000'000'000'000;
        auto decfloat_like = [&](__int128 u, int s) { return s < 0 || u >= decimal_limit || u <= -decimal_limit; };
        auto too_long = [&]() {
            if (!decfloat_like(u1, s1) && !decfloat_like(u2, s2)) throw arithmetic_overflow();
            char op = o == expr::op::mul ? '*' : o == expr::op::add ? '+' : '-';
            if (!decfloat_arithmetic(op, x, y, r)) throw arithmetic_overflow();
            return r;
        };
        if (o == expr::op::mul) {
            __int128 out;
            if (__builtin_mul_overflow(u1, u2, &out)) return too_long();
            r.set_decimal(out, s1 + s2);
            return r;
        }
        int s = std::max(s1, s2);
        for (; s1 < s; ++s1) if (__builtin_mul_overflow(u1, static_cast<__int128>(10), &u1)) return too_long();
        for (; s2 < s; ++s2) if (__builtin_mul_overflow(u2, static_cast<__int128>(10), &u2)) return too_long();
        __int128 out;
        if (o == expr::op::add ? __builtin_add_overflow(u1, u2, &out) : __builtin_sub_overflow(u1, u2, &out))
            return too_long();
        r.set_decimal(out, s);
        return r;
    }
    auto d = [](const value& v) {
        if (v.k == value::kind::integer) return static_cast<double>(v.i);
        if (v.k == value::kind::dbl) return v.d;
        return decimal_to_double(v.dec, v.scale);
    };
    double out;
    switch (o) {
        case expr::op::add: out = d(x) + d(y); break;
        case expr::op::sub: out = d(x) - d(y); break;
        case expr::op::mul: out = d(x) * d(y); break;
        default:
            if (d(y) == 0) throw sql_error(-801, "22012", "Division by zero was attempted.");
            out = d(x) / d(y);
    }
    r.set_double(out);
    return r;
}

// Brings a character constant to the type of the date/time value it is compared with.
void align_for_compare(value& a, const column_def& ta, value& b, const column_def& tb) {
    if (is_datetime(ta.type) && b.k == value::kind::text && !is_datetime(tb.type)) {
        column_def target = ta;
        assign(b, target, false);
    } else if (is_datetime(tb.type) && a.k == value::kind::text && !is_datetime(ta.type)) {
        column_def target = tb;
        assign(a, target, false);
    }
}

// 1 when a compares as `>= 0` (or equal, with `equal`), 0 when not, 2 when either is NULL.
int compare_values(const expr& left, const expr& right, const eval_env& env, bool equal = false);

// The LIKE predicate: % any characters, _ one character, `escape` (empty: none) before either
// stands for itself.
bool sql_like(std::string_view text, std::string_view pattern, std::string_view escape) {
    auto char_len = [](std::string_view s, std::size_t at) -> std::size_t {
        unsigned char c = static_cast<unsigned char>(s[at]);
        return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    };
    if (pattern.empty()) return text.empty();
    if (!escape.empty() && pattern.substr(0, escape.size()) == escape) {
        std::string_view rest = pattern.substr(escape.size());
        if (rest.empty() || (rest[0] != '%' && rest[0] != '_' && rest.substr(0, escape.size()) != escape))
            throw sql_error(-130, "22025", "The ESCAPE clause does not consist of a single character, or the pattern "
                                           "string contains an invalid occurrence of the escape character.");
        const std::size_t n = rest[0] == '%' || rest[0] == '_' ? 1 : escape.size();
        return text.substr(0, n) == rest.substr(0, n) && sql_like(text.substr(std::min(n, text.size())), rest.substr(n), escape) &&
               text.size() >= n;
    }
    if (pattern[0] == '%') {
        for (std::size_t at = 0;; at += char_len(text, at)) {
            if (sql_like(text.substr(at), pattern.substr(1), escape)) return true;
            if (at >= text.size()) return false;
        }
    }
    if (text.empty()) return false;
    const std::size_t n = char_len(text, 0);
    if (pattern[0] == '_') return sql_like(text.substr(n), pattern.substr(1), escape);
    const std::size_t m = char_len(pattern, 0);
    return text.substr(0, n) == pattern.substr(0, m) && sql_like(text.substr(n), pattern.substr(m), escape);
}

// Upper or lower case of UTF-8 text through the C.UTF-8 locale (ASCII alone when it is missing).
std::string change_case(const std::string& text, bool upper) {
    static const std::locale unicode = [] {
        try {
            return std::locale("C.UTF-8");
        } catch (const std::exception&) {
            return std::locale::classic();
        }
    }();
    const auto& facet = std::use_facet<std::ctype<wchar_t>>(unicode);
    std::string out;
    for (std::size_t at = 0; at < text.size();) {
        const unsigned char lead = static_cast<unsigned char>(text[at]);
        const std::size_t n = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        char32_t code = n == 1 ? lead : lead & (0xFF >> (n + 1));
        for (std::size_t k = 1; k < n && at + k < text.size(); ++k) code = (code << 6) | (text[at + k] & 0x3F);
        const char32_t changed = static_cast<char32_t>(upper ? facet.toupper(static_cast<wchar_t>(code))
                                                             : facet.tolower(static_cast<wchar_t>(code)));
        if (changed < 0x80) {
            out.push_back(static_cast<char>(changed));
        } else if (changed < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (changed >> 6)));
            out.push_back(static_cast<char>(0x80 | (changed & 0x3F)));
        } else if (changed < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (changed >> 12)));
            out.push_back(static_cast<char>(0x80 | ((changed >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (changed & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (changed >> 18)));
            out.push_back(static_cast<char>(0x80 | ((changed >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((changed >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (changed & 0x3F)));
        }
        at += n;
    }
    return out;
}

// The string functions of check conditions; false for any other function.
bool string_function(const expr& e, const value& a, const column_def& t, value& r) {
    const bool graphic = t.type == col_type::graphic || t.type == col_type::vargraphic || t.type == col_type::dbclob;
    if (e.name == "CHARACTER_LENGTH" || e.name == "CHAR_LENGTH") {
        const std::string& unit = e.literal.text;
        std::int64_t count = 0;
        if (unit == "CODEUNITS32") {
            for (char c : a.text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
        } else if (unit == "CODEUNITS16") {
            count = static_cast<std::int64_t>(utf16_length(a.text));
        } else {
            count = graphic ? 2 * static_cast<std::int64_t>(utf16_length(a.text)) : static_cast<std::int64_t>(a.text.size());
        }
        r.set_int(count);
        return true;
    }
    if (e.name == "OCTET_LENGTH") {
        r.set_int(graphic ? 2 * static_cast<std::int64_t>(utf16_length(a.text)) : static_cast<std::int64_t>(a.text.size()));
        return true;
    }
    if (e.name == "VARCHAR") {
        r.set_text(a.k == value::kind::text ? a.text : to_display(a, t.type));
        return true;
    }
    if (e.name == "UPPER" || e.name == "UCASE" || e.name == "LOWER" || e.name == "LCASE") {
        r.set_text(change_case(a.text, e.name == "UPPER" || e.name == "UCASE"));
        return true;
    }
    if (e.name == "TRIM" || e.name == "LTRIM" || e.name == "RTRIM") {
        std::size_t first = e.name == "RTRIM" ? 0 : a.text.find_first_not_of(' ');
        if (first == std::string::npos) first = a.text.size();
        std::size_t last = e.name == "LTRIM" ? a.text.size() : a.text.find_last_not_of(' ') + 1;
        if (last < first) last = first;
        r.set_text(a.text.substr(first, last - first));
        return true;
    }
    return false;
}

// 0 false, 1 true, 2 unknown
int truth(const expr& e, const eval_env& env) {
    switch (e.o) {
        case expr::op::and_: {
            int a = truth(*e.args[0], env);
            if (a == 0) return 0;
            int b = truth(*e.args[1], env);
            if (b == 0) return 0;
            return a == 1 && b == 1 ? 1 : 2;
        }
        case expr::op::or_: {
            int a = truth(*e.args[0], env);
            if (a == 1) return 1;
            int b = truth(*e.args[1], env);
            if (b == 1) return 1;
            return a == 0 && b == 0 ? 0 : 2;
        }
        case expr::op::not_: {
            int a = truth(*e.args[0], env);
            return a == 2 ? 2 : 1 - a;
        }
        case expr::op::between: {
            const int low = compare_values(*e.args[0], *e.args[1], env), high = compare_values(*e.args[2], *e.args[0], env);
            if (low == 0 || high == 0) return 0;  // decided even when the other bound is unknown
            if (low == 2 || high == 2) return 2;
            return 1;
        }
        case expr::op::in_list: {
            bool unknown = false;
            for (std::size_t idx = 1; idx < e.args.size(); ++idx) {
                const int equal = compare_values(*e.args[0], *e.args[idx], env, true);
                if (equal == 1) return 1;
                unknown = unknown || equal == 2;
            }
            return unknown ? 2 : 0;
        }
        case expr::op::like: {
            value text = eval(*e.args[0], env), pattern = eval(*e.args[1], env);
            value escape;
            if (e.args.size() > 2) {
                escape = eval(*e.args[2], env);
                if (!escape.is_null() && utf16_length(escape.text) != 1)
                    throw sql_error(-130, "22019", "The ESCAPE clause does not consist of a single character, or the "
                                                   "pattern string contains an invalid occurrence of the escape character.");
            }
            if (text.is_null() || pattern.is_null() || (e.args.size() > 2 && escape.is_null())) return 2;
            if (text.k != value::kind::text || pattern.k != value::kind::text)
                throw sql_error(-414, "42824", "A LIKE predicate is invalid because the first operand is not a string "
                                               "expression or the second operand is not a string.");
            return sql_like(text.text, pattern.text, escape.text) ? 1 : 0;
        }
        case expr::op::is_null: return eval(*e.args[0], env).is_null() ? 1 : 0;
        case expr::op::is_not_null: return eval(*e.args[0], env).is_null() ? 0 : 1;
        case expr::op::eq: case expr::op::ne: case expr::op::lt: case expr::op::le: case expr::op::gt: case expr::op::ge: {
            value a = eval(*e.args[0], env), b = eval(*e.args[1], env);
            if (a.is_null() || b.is_null()) return 2;
            align_for_compare(a, describe(*e.args[0], *env.table), b, describe(*e.args[1], *env.table));
            int c = compare(a, b);
            switch (e.o) {
                case expr::op::eq: return c == 0;
                case expr::op::ne: return c != 0;
                case expr::op::lt: return c < 0;
                case expr::op::le: return c <= 0;
                case expr::op::gt: return c > 0;
                default: return c >= 0;
            }
        }
        default:
            throw syntax_error("WHERE", "WHERE", "<predicate>");
    }
}

int compare_values(const expr& left, const expr& right, const eval_env& env, bool equal) {
    value a = eval(left, env), b = eval(right, env);
    if (a.is_null() || b.is_null()) return 2;
    align_for_compare(a, describe(left, *env.table), b, describe(right, *env.table));
    const int c = compare(a, b);
    return equal ? c == 0 : c >= 0 ? 1 : 0;
}

value eval(const expr& e, const eval_env& env) {
    value r;
    if (env.aggregates != nullptr) {
        auto found = env.aggregates->find(&e);
        if (found != env.aggregates->end()) return found->second;
    }
    switch (e.o) {
        case expr::op::column: return (*env.row)[static_cast<std::size_t>(e.column_index)];
        case expr::op::literal: return e.literal;
        case expr::op::param:
            if (env.params == nullptr || static_cast<std::size_t>(e.param_index) >= env.params->size())
                throw sql_error(-313, "07004", "The number of variables in the EXECUTE statement, the number of variables in "
                                               "the OPEN statement, or the number of arguments in an OPEN statement for a "
                                               "parameterized cursor is not equal to the number of values required.");
            return (*env.params)[static_cast<std::size_t>(e.param_index)];
        case expr::op::neg: {
            value zero;
            zero.set_int(0);
            return arithmetic(expr::op::sub, zero, eval(*e.args[0], env));
        }
        case expr::op::add: case expr::op::sub: case expr::op::mul: case expr::op::div:
            return arithmetic(e.o, eval(*e.args[0], env), eval(*e.args[1], env));
        case expr::op::concat: {
            value a = eval(*e.args[0], env), b = eval(*e.args[1], env);
            if (a.is_null() || b.is_null()) return r;
            r.set_text(to_display(a, col_type::varchar) + to_display(b, col_type::varchar));
            return r;
        }
        case expr::op::func: {
            if (e.name == "COALESCE") {
                for (const auto& arg : e.args) {
                    r = eval(*arg, env);
                    if (!r.is_null()) return r;
                }
                return r;
            }
            value a = eval(*e.args[0], env);
            if (a.is_null()) return r;
            column_def t = describe(*e.args[0], *env.table);
            if (string_function(e, a, t, r)) return r;
            if (e.name == "ABS") {
                if (a.k == value::kind::integer) {
                    if (a.i == INT64_MIN) throw arithmetic_overflow();
                    r.set_int(a.i < 0 ? -a.i : a.i);
                } else if (a.k == value::kind::decimal) {
                    r = a;
                    if (r.dec < 0) r.dec = -r.dec;
                } else {
                    r.set_double(a.d < 0 ? -a.d : a.d);
                }
                return r;
            }
            if (e.name == "MOD") {
                value b = eval(*e.args[1], env);
                if (b.is_null()) return r;
                if (b.i == 0) throw sql_error(-801, "22012", "Division by zero was attempted.");
                r.set_int(b.i == -1 ? 0 : a.i % b.i);
                return r;
            }
            if (e.name == "LENGTH") {
                switch (t.type) {
                    case col_type::graphic: case col_type::vargraphic: case col_type::dbclob:
                        r.set_int(static_cast<std::int64_t>(utf16_length(a.text))); break;
                    case col_type::date: r.set_int(4); break;
                    case col_type::time: r.set_int(3); break;
                    case col_type::timestamp: r.set_int(7 + (t.scale + 1) / 2); break;
                    case col_type::smallint: r.set_int(2); break;
                    case col_type::integer: case col_type::real: r.set_int(4); break;
                    case col_type::bigint: case col_type::dbl: r.set_int(8); break;
                    case col_type::decimal: r.set_int(t.length / 2 + 1); break;
                    default: r.set_int(static_cast<std::int64_t>(a.text.size()));
                }
                return r;
            }
            if (e.name == "HEX") {
                if (t.type == col_type::graphic || t.type == col_type::vargraphic || t.type == col_type::dbclob) {
                    std::u16string wide;
                    utf8_to_utf16(a.text, wide);
                    std::string be;
                    for (char16_t u : wide) {
                        be.push_back(static_cast<char>(u >> 8));
                        be.push_back(static_cast<char>(u & 0xFF));
                    }
                    r.set_text(hex_upper(be));
                } else if (a.k == value::kind::text || a.k == value::kind::bytes) {
                    r.set_text(hex_upper(a.text));
                } else {
                    throw unknown_function(e.name);
                }
                return r;
            }
            if (e.name == "XML2CLOB") return a;
            throw unknown_function(e.name);
        }
        case expr::op::current_date: case expr::op::current_time: case expr::op::current_timestamp: {
            column_def c;
            c.default_text = e.o == expr::op::current_date ? "CURRENT DATE" : e.o == expr::op::current_time ? "CURRENT TIME" : "CURRENT TIMESTAMP";
            return default_value(c, *env.user);
        }
        case expr::op::current_schema: r.set_text(*env.schema); return r;
        case expr::op::user: r.set_text(*env.user); return r;
        case expr::op::default_value:
            throw syntax_error("DEFAULT", "(", "<expression>");
        default: {
            throw syntax_error("=", "SELECT", "<expression>");
        }
    }
}

// Reads one stored cell into a value of the column's type.
void read_cell(sqlite3_stmt* s, int idx, const column_def& c, value& v) {
    int type = sqlite3_column_type(s, idx);
    if (type == SQLITE_NULL) { v.set_null(); return; }
    switch (c.type) {
        case col_type::smallint: case col_type::integer: case col_type::bigint:
            v.set_int(sqlite3_column_int64(s, idx));
            return;
        case col_type::real: case col_type::dbl:
            v.set_double(sqlite3_column_double(s, idx));
            return;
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
            const char* p = static_cast<const char*>(sqlite3_column_blob(s, idx));
            v.set_bytes(std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s, idx))));
            return;
        }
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
            std::string text = format_decimal(v.dec, v.scale);
            return sqlite3_bind_text(s, idx, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
        }
        case value::kind::text:
            return sqlite3_bind_text(s, idx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
        case value::kind::bytes:
            return sqlite3_bind_blob(s, idx, v.text.data(), static_cast<int>(v.text.size()), SQLITE_STATIC);
    }
    return SQLITE_MISUSE;
}

class row_source {
public:
    virtual ~row_source() = default;
    virtual bool next(std::vector<value>& row, std::int64_t& rowid) = 0;
};

class table_source : public row_source {
public:
    table_source(sqlite3* db, const table_def& t) : table_(t) {
        std::string sql = "SELECT rowid";
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) sql += ", c" + std::to_string(idx);
        sql += " FROM t" + std::to_string(t.id);
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt_, nullptr) != SQLITE_OK)
            throw sql_error(-901, "58004", std::string("Storage error: ") + sqlite3_errmsg(db));
    }
    ~table_source() override { sqlite3_finalize(stmt_); }
    bool next(std::vector<value>& row, std::int64_t& rowid) override {
        if (done_) return false;  // stepping again after the end would start the scan over
        int rc = sqlite3_step(stmt_);
        if (rc == SQLITE_DONE) {
            done_ = true;
            return false;
        }
        if (rc != SQLITE_ROW) throw sql_error(-901, "58004", "Storage error while reading.");
        rowid = sqlite3_column_int64(stmt_, 0);
        row.resize(table_.columns.size());
        for (std::size_t idx = 0; idx < table_.columns.size(); ++idx)
            read_cell(stmt_, static_cast<int>(idx + 1), table_.columns[idx], row[idx]);
        return true;
    }

private:
    table_def table_;
    sqlite3_stmt* stmt_ = nullptr;
    bool done_ = false;
};

class memory_source : public row_source {
public:
    explicit memory_source(std::vector<std::vector<value>> rows) : rows_(std::move(rows)) {}
    bool next(std::vector<value>& row, std::int64_t& rowid) override {
        if (next_ >= rows_.size()) return false;
        rowid = static_cast<std::int64_t>(next_);
        row = rows_[next_++];
        return true;
    }

private:
    std::vector<std::vector<value>> rows_;
    std::size_t next_ = 0;
};

// Streams the rows of one table through WHERE and the select list.
class scan_cursor : public cursor {
public:
    scan_cursor(std::unique_ptr<row_source> source, table_def table, std::shared_ptr<select_stmt> stmt,
                std::vector<const expr*> projection, std::vector<value> params, std::string user, std::string schema)
        : source_(std::move(source)), table_(std::move(table)), stmt_(std::move(stmt)), projection_(std::move(projection)),
          params_(std::move(params)), user_(std::move(user)), schema_(std::move(schema)) {}

    bool fetch(std::vector<value>& out) override {
        if (stmt_->fetch_first >= 0 && produced_ >= stmt_->fetch_first) return false;
        eval_env env{&row_, &params_, &user_, &schema_, nullptr, &table_};
        std::int64_t rowid;
        while (source_->next(row_, rowid)) {
            if (stmt_->where && truth(*stmt_->where, env) != 1) continue;
            out.resize(projection_.size());
            for (std::size_t idx = 0; idx < projection_.size(); ++idx) out[idx] = eval(*projection_[idx], env);
            ++produced_;
            return true;
        }
        return false;
    }

private:
    std::unique_ptr<row_source> source_;
    table_def table_;
    std::shared_ptr<select_stmt> stmt_;
    std::vector<const expr*> projection_;
    std::vector<value> params_;
    std::string user_, schema_;
    std::vector<value> row_;
    std::int64_t produced_ = 0;
};

// A row of a sorted query: its sort keys, then the values it hands out.
struct sorted_row {
    std::vector<value> keys;
    std::vector<value> out;
};

// Bytes a sort may hold in memory before it writes its rows out in sorted runs (DB2 sorts in its
// sort heap and spills to temporary table space the same way). DB2SIM_SORT_MEMORY overrides it.
std::size_t sort_memory_budget() {
    if (const char* text = std::getenv("DB2SIM_SORT_MEMORY"); text != nullptr && *text != '\0')
        return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
    return std::size_t(16) << 20;
}

std::size_t held_bytes(const sorted_row& r) {
    std::size_t bytes = sizeof(sorted_row);
    for (const auto* list : {&r.keys, &r.out})
        for (const value& v : *list) bytes += sizeof(value) + v.text.capacity();
    return bytes;
}

// Sorted runs of rows in an unnamed temporary file, merged while they are fetched: memory holds
// one row of each run.
class spilled_cursor : public cursor {
public:
    using less_fn = std::function<bool(const sorted_row&, const sorted_row&)>;

    spilled_cursor(less_fn less, std::int64_t fetch_first) : less_(std::move(less)), fetch_first_(fetch_first) {
        file_ = std::tmpfile();
        if (file_ == nullptr) throw sql_error(-968, "57011", "The file system is full (no temporary file for a sort).");
    }
    ~spilled_cursor() override { std::fclose(file_); }
    spilled_cursor(const spilled_cursor&) = delete;
    spilled_cursor& operator=(const spilled_cursor&) = delete;

    // Writes the rows, sorted, as the next run and empties the list.
    void add_run(std::vector<sorted_row>& rows) {
        run r;
        r.offset = end_;
        std::string record;
        for (const sorted_row& row : rows) {
            record.clear();
            encode(row, record);
            const std::uint32_t length = static_cast<std::uint32_t>(record.size());
            write(&length, sizeof length);
            write(record.data(), record.size());
        }
        r.end = end_;
        runs_.push_back(std::move(r));
        rows.clear();
    }

    bool fetch(std::vector<value>& row) override {
        if (!started_) {
            std::fflush(file_);
            for (run& r : runs_) r.has_head = read_row(r);
            started_ = true;
        }
        if (fetch_first_ >= 0 && produced_ >= fetch_first_) return false;
        run* best = nullptr;
        // Ties go to the earlier run: the merge keeps the order of equal rows, as the sort does.
        for (run& r : runs_)
            if (r.has_head && (best == nullptr || less_(r.head, best->head))) best = &r;
        if (best == nullptr) return false;
        row = std::move(best->head.out);
        best->has_head = read_row(*best);
        ++produced_;
        return true;
    }

private:
    struct run {
        std::int64_t offset = 0;
        std::int64_t end = 0;
        std::string buffer;
        std::size_t buffer_pos = 0;
        sorted_row head;
        bool has_head = false;
    };

    void write(const void* data, std::size_t count) {
        if (count != 0 && std::fwrite(data, 1, count, file_) != count)
            throw sql_error(-968, "57011", "The file system is full (a sort could not write its rows).");
        end_ += static_cast<std::int64_t>(count);
    }

    // Makes `count` bytes of the run available at buffer_pos; false at the run's end.
    bool fill(run& r, std::size_t count) {
        if (r.buffer.size() - r.buffer_pos >= count) return true;
        r.buffer.erase(0, r.buffer_pos);
        r.buffer_pos = 0;
        const std::size_t wanted = std::max<std::size_t>(count - r.buffer.size(), 64 * 1024);
        const std::size_t available = static_cast<std::size_t>(r.end - r.offset);
        const std::size_t take = std::min(wanted, available);
        const std::size_t kept = r.buffer.size();
        r.buffer.resize(kept + take);
        const ssize_t got = take == 0 ? 0 : ::pread(fileno(file_), r.buffer.data() + kept, take, r.offset);
        if (got < 0 || static_cast<std::size_t>(got) != take)
            throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
        r.offset += static_cast<std::int64_t>(take);
        return r.buffer.size() >= count;
    }

    bool read_row(run& r) {
        std::uint32_t length = 0;
        if (!fill(r, sizeof length)) return false;
        std::memcpy(&length, r.buffer.data() + r.buffer_pos, sizeof length);
        r.buffer_pos += sizeof length;
        if (!fill(r, length)) throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
        std::string_view record(r.buffer.data() + r.buffer_pos, length);
        r.buffer_pos += length;
        decode(record, r.head);
        return true;
    }

    static void put(std::string& out, const void* data, std::size_t count) {
        out.append(static_cast<const char*>(data), count);
    }
    static void encode(const std::vector<value>& values, std::string& out) {
        const std::uint32_t count = static_cast<std::uint32_t>(values.size());
        put(out, &count, sizeof count);
        for (const value& v : values) {
            out.push_back(static_cast<char>(v.k));
            switch (v.k) {
                case value::kind::null: break;
                case value::kind::integer: put(out, &v.i, sizeof v.i); break;
                case value::kind::dbl: put(out, &v.d, sizeof v.d); break;
                case value::kind::decimal:
                    put(out, &v.dec, sizeof v.dec);
                    put(out, &v.scale, sizeof v.scale);
                    break;
                case value::kind::text: case value::kind::bytes: {
                    const std::uint32_t length = static_cast<std::uint32_t>(v.text.size());
                    put(out, &length, sizeof length);
                    out += v.text;
                    break;
                }
            }
        }
    }
    static void encode(const sorted_row& row, std::string& out) {
        encode(row.keys, out);
        encode(row.out, out);
    }
    static void take(std::string_view& in, void* data, std::size_t count) {
        if (in.size() < count) throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
        std::memcpy(data, in.data(), count);
        in.remove_prefix(count);
    }
    static void decode(std::string_view& in, std::vector<value>& values) {
        std::uint32_t count = 0;
        take(in, &count, sizeof count);
        values.resize(count);
        for (value& v : values) {
            char kind = 0;
            take(in, &kind, 1);
            v.k = static_cast<value::kind>(kind);
            switch (v.k) {
                case value::kind::null: break;
                case value::kind::integer: take(in, &v.i, sizeof v.i); break;
                case value::kind::dbl: take(in, &v.d, sizeof v.d); break;
                case value::kind::decimal:
                    take(in, &v.dec, sizeof v.dec);
                    take(in, &v.scale, sizeof v.scale);
                    break;
                case value::kind::text: case value::kind::bytes: {
                    std::uint32_t length = 0;
                    take(in, &length, sizeof length);
                    if (in.size() < length) throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
                    v.text.assign(in.data(), length);
                    in.remove_prefix(length);
                    break;
                }
            }
        }
    }
    static void decode(std::string_view in, sorted_row& row) {
        decode(in, row.keys);
        decode(in, row.out);
    }

    less_fn less_;
    std::int64_t fetch_first_;
    std::FILE* file_ = nullptr;
    std::int64_t end_ = 0;
    std::vector<run> runs_;
    bool started_ = false;
    std::int64_t produced_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalog views

bool database::catalog_view(const qualified_name& q, table_def& def, std::vector<std::vector<value>>& rows) {
    std::string schema = resolve_schema(q);
    auto col = [&](const char* name, col_type type, std::int64_t length, int scale = 0) {
        column_def c = result_def(name, type, length, true);
        c.scale = scale;
        def.columns.push_back(c);
    };
    def = table_def{};
    def.schema = schema;
    def.name = q.name;
    def.type = "V";
    if (schema == "SYSIBM" && q.name == "SYSDUMMY1") {
        col("IBMREQD", col_type::chr, 1);
        rows.push_back({text_value("Y")});
        return true;
    }
    if (schema != "SYSCAT") return false;
    std::vector<table_def> tables = load_all_tables();
    if (rules_view(q.name, tables, def, rows)) return true;
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks = load_remarks();
    const auto remark = [&](std::int64_t table_id, std::int64_t colno) {
        auto found = remarks.find({table_id, colno});
        return found == remarks.end() ? null_value() : text_value(found->second);
    };
    if (q.name == "TABLES") {
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("OWNER", col_type::varchar, 128);
        col("TYPE", col_type::chr, 1);
        col("STATUS", col_type::chr, 1);
        col("COLCOUNT", col_type::smallint, 0);
        col("CARD", col_type::bigint, 0);
        col("REMARKS", col_type::varchar, 254);
        col("TBSPACE", col_type::varchar, 128);
        col("INDEX_TBSPACE", col_type::varchar, 128);  // NULL: the indexes live in TBSPACE
        std::map<std::int64_t, std::string> owners;
        {
            sql_stmt s(db_, "SELECT id, owner FROM sim_tables");
            while (s.step()) owners[s.column_int(0)] = s.column_text(1);
        }
        for (const table_def& t : tables)
            rows.push_back({text_value(t.schema), text_value(t.name), text_value(owners[t.id]), text_value("T"),
                            text_value("N"), int_value(static_cast<std::int64_t>(t.columns.size())), int_value(-1),
                            remark(t.id, -1), text_value("USERSPACE1"), null_value()});
        return true;
    }
    if (q.name == "TABLESPACES") {
        // The one table space of user tables; its page size was chosen when the database was made.
        col("TBSPACE", col_type::varchar, 128);
        col("TBSPACEID", col_type::integer, 0);
        col("DATATYPE", col_type::chr, 1);
        col("PAGESIZE", col_type::integer, 0);
        rows.push_back({text_value("USERSPACE1"), int_value(2), text_value("A"), int_value(settings_.page_size)});
        return true;
    }
    if (q.name == "COLUMNS") {
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("COLNAME", col_type::varchar, 128);
        col("COLNO", col_type::smallint, 0);
        col("TYPESCHEMA", col_type::varchar, 128);
        col("TYPENAME", col_type::varchar, 128);
        col("LENGTH", col_type::integer, 0);
        col("SCALE", col_type::smallint, 0);
        col("DEFAULT", col_type::varchar, 254);
        col("NULLS", col_type::chr, 1);
        col("CODEPAGE", col_type::smallint, 0);
        col("LOGGED", col_type::chr, 1);
        col("IDENTITY", col_type::chr, 1);
        col("GENERATED", col_type::chr, 1);
        col("REMARKS", col_type::varchar, 254);
        for (const table_def& t : tables) {
            for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
                const column_def& c = t.columns[idx];
                std::int64_t length = c.length;
                switch (c.type) {
                    case col_type::smallint: length = 2; break;
                    case col_type::integer: case col_type::real: case col_type::date: length = 4; break;
                    case col_type::bigint: case col_type::dbl: length = 8; break;
                    case col_type::time: length = 3; break;
                    case col_type::timestamp: length = 10; break;
                    case col_type::xml: length = 0; break;
                    default: break;
                }
                int codepage = is_binary(c.type) ? 0 : (c.type == col_type::graphic || c.type == col_type::vargraphic || c.type == col_type::dbclob) ? 1200 : is_character(c.type) ? 1208 : 0;
                rows.push_back({text_value(t.schema), text_value(t.name), text_value(c.name),
                                int_value(static_cast<std::int64_t>(idx)), text_value("SYSIBM"),
                                text_value(syscat_type_name(c.type)), int_value(length),
                                int_value(c.type == col_type::decimal || c.type == col_type::timestamp ? c.scale : 0),
                                c.has_default ? text_value(c.default_text) : null_value(),
                                text_value(c.nullable ? "Y" : "N"), int_value(codepage),
                                text_value(is_lob(c.type) ? (c.logged ? "Y" : "N") : " "),
                                text_value(c.identity ? "Y" : "N"),
                                text_value(c.identity == 1 ? "A" : c.identity == 2 ? "D" : " "),
                                remark(t.id, static_cast<std::int64_t>(idx))});
            }
        }
        return true;
    }
    if (q.name == "COLIDENTATTRIBUTES") {
        // One row per identity column (IBM's SYSCAT.COLIDENTATTRIBUTES page). The stand-in keeps
        // no MINVALUE, MAXVALUE, CYCLE, CACHE or ORDER of its own: it shows DB2's defaults (NO
        // MINVALUE and NO MAXVALUE bound an ascending sequence by its start and the type, a
        // descending one the other way round; NO CYCLE, CACHE 20, NO ORDER).
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("COLNAME", col_type::varchar, 128);
        col("START", col_type::decimal, 31);
        col("INCREMENT", col_type::decimal, 31);
        col("MINVALUE", col_type::decimal, 31);
        col("MAXVALUE", col_type::decimal, 31);
        col("CYCLE", col_type::chr, 1);
        col("CACHE", col_type::integer, 0);
        col("ORDER", col_type::chr, 1);
        col("NEXTCACHEFIRSTVALUE", col_type::decimal, 31);
        auto number = [](__int128 v) {
            value n;
            n.set_decimal(v, 0);
            return n;
        };
        for (const table_def& t : tables) {
            for (const column_def& c : t.columns) {
                if (c.identity == 0) continue;
                __int128 low = 0, high = 0;
                identity_range(c, low, high);
                const bool ascending = c.ident_increment > 0;
                rows.push_back({text_value(t.schema), text_value(t.name), text_value(c.name), number(c.ident_start),
                                number(c.ident_increment), number(ascending ? c.ident_start : low),
                                number(ascending ? high : c.ident_start), text_value("N"), int_value(20),
                                text_value("N"), number(c.ident_next)});
            }
        }
        return true;
    }
    if (q.name == "REFERENCES" || q.name == "KEYCOLUSE") {
        // SYSCAT.REFERENCES: one row per foreign key; its columns are listed in SYSCAT.KEYCOLUSE
        // (which also lists the columns of primary keys and unique constraints) rather than in
        // the FK_COLNAMES and PK_COLNAMES texts, whose layout the stand-in does not reproduce.
        const bool references = q.name == "REFERENCES";
        if (references) {
            for (const char* name : {"CONSTNAME", "TABSCHEMA", "TABNAME", "OWNER", "REFKEYNAME", "REFTABSCHEMA",
                                     "REFTABNAME"})
                col(name, col_type::varchar, 128);
            col("COLCOUNT", col_type::smallint, 0);
            col("DELETERULE", col_type::chr, 1);
            col("UPDATERULE", col_type::chr, 1);
        } else {
            for (const char* name : {"CONSTNAME", "TABSCHEMA", "TABNAME", "COLNAME"}) col(name, col_type::varchar, 128);
            col("COLSEQ", col_type::smallint, 0);
        }
        std::map<std::int64_t, const table_def*> by_id;
        for (const table_def& t : tables) by_id[t.id] = &t;
        sql_stmt s(db_, "SELECT table_id, name, ref_table_id, fk_colnos, refkeyname, deleterule, updaterule "
                        "FROM sim_references ORDER BY table_id, name");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(0)];
            const table_def* parent = by_id[s.column_int(2)];
            if (t == nullptr || parent == nullptr) continue;
            const std::vector<int> columns = split_colnos(s.column_text(3));
            if (references) {
                rows.push_back({text_value(s.column_text(1)), text_value(t->schema), text_value(t->name),
                                text_value(user_), text_value(s.column_text(4)), text_value(parent->schema),
                                text_value(parent->name), int_value(static_cast<std::int64_t>(columns.size())),
                                text_value(s.column_text(5)), text_value(s.column_text(6))});
                continue;
            }
            for (std::size_t k = 0; k < columns.size(); ++k)
                rows.push_back({text_value(s.column_text(1)), text_value(t->schema), text_value(t->name),
                                text_value(t->columns[static_cast<std::size_t>(columns[k])].name),
                                int_value(static_cast<std::int64_t>(k + 1))});
        }
        if (references) return true;
        sql_stmt keys(db_, "SELECT table_id, constraint_name, colnames FROM sim_indexes WHERE constraint_name IS NOT "
                           "NULL AND constraint_name <> '' ORDER BY table_id, constraint_name");
        while (keys.step()) {
            const table_def* t = by_id[keys.column_int(0)];
            if (t == nullptr) continue;
            const std::vector<std::string> names = index_column_names(keys.column_text(2));
            for (std::size_t k = 0; k < names.size(); ++k)
                rows.push_back({text_value(keys.column_text(1)), text_value(t->schema), text_value(t->name),
                                text_value(names[k]), int_value(static_cast<std::int64_t>(k + 1))});
        }
        return true;
    }
    if (q.name == "INDEXES") {
        col("INDSCHEMA", col_type::varchar, 128);
        col("INDNAME", col_type::varchar, 128);
        col("OWNER", col_type::varchar, 128);
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("COLNAMES", col_type::varchar, 640);
        col("UNIQUERULE", col_type::chr, 1);
        col("COLCOUNT", col_type::smallint, 0);
        col("NULLKEYS", col_type::chr, 1);
        std::map<std::int64_t, const table_def*> by_id;
        for (const table_def& t : tables) by_id[t.id] = &t;
        for (const index_info& i : load_indexes(nullptr)) {
            const table_def* t = by_id[i.table_id];
            if (t == nullptr) continue;
            std::int64_t count = static_cast<std::int64_t>(std::count_if(i.colnames.begin(), i.colnames.end(),
                                                                         [](char c) { return c == '+' || c == '-'; }));
            rows.push_back({text_value(i.schema), text_value(i.name), text_value(user_), text_value(t->schema),
                            text_value(t->name), text_value(i.colnames), text_value(i.uniquerule), int_value(count),
                            text_value(i.null_keys_excluded ? "N" : "Y")});
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// SELECT

std::unique_ptr<cursor> database::execute_select(select_stmt& s, const std::vector<value>& params) {
    table_def t;
    std::vector<std::vector<value>> memory_rows;
    std::unique_ptr<row_source> source;
    if (catalog_view(s.from, t, memory_rows)) {
        source = std::make_unique<memory_source>(std::move(memory_rows));
    } else {
        t = require_table(s.from);
    }
    // * expands to every column
    std::vector<select_item> items;
    for (select_item& item : s.items) {
        if (item.e) {
            items.push_back(std::move(item));
            continue;
        }
        for (const column_def& c : t.columns) {
            select_item star;
            star.e = std::make_unique<expr>();
            star.e->o = expr::op::column;
            star.e->name = c.name;
            items.push_back(std::move(star));
        }
    }
    s.items = std::move(items);
    bool aggregate_query = false;
    for (const select_item& item : s.items) aggregate_query = aggregate_query || contains_aggregate(*item.e);
    for (select_item& item : s.items) resolve(*item.e, t, aggregate_query, false);
    if (s.where) {
        if (contains_aggregate(*s.where))
            throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
        resolve(*s.where, t, false, false);
    }
    std::vector<result_column> columns;
    std::vector<const expr*> projection;
    for (std::size_t idx = 0; idx < s.items.size(); ++idx) {
        const select_item& item = s.items[idx];
        result_column rc;
        rc.def = describe(*item.e, t);
        rc.name = !item.alias.empty() ? item.alias
                  : item.e->o == expr::op::column ? item.e->name
                                                  : std::to_string(idx + 1);
        rc.def.name = rc.name;
        columns.push_back(std::move(rc));
        projection.push_back(item.e.get());
    }
    // ORDER BY: a position, a select-list name, or an expression over the table
    std::vector<std::pair<const expr*, int>> order;  // expression or projected position
    for (order_item& o : s.order) {
        if (o.position > 0) {
            if (o.position > static_cast<int>(projection.size()))
                throw sql_error(-208, "42707", "The ORDER BY clause is not valid because column \"" +
                                                   std::to_string(o.position) + "\" is not part of the result table.");
            order.emplace_back(nullptr, o.position - 1);
            continue;
        }
        int by_name = -1;
        if (o.e->o == expr::op::column)
            for (std::size_t idx = 0; idx < columns.size(); ++idx)
                if (columns[idx].name == o.e->name) { by_name = static_cast<int>(idx); break; }
        if (by_name >= 0) {
            order.emplace_back(nullptr, by_name);
            continue;
        }
        if (aggregate_query) throw invalid_context(o.e->name);
        resolve(*o.e, t, false, false);
        order.emplace_back(o.e.get(), -1);
    }
    if (!source) source = std::make_unique<table_source>(db_, t);

    if (!aggregate_query && order.empty()) {
        // A plain COUNT-free scan streams; nothing is held in memory.
        auto shared = std::make_shared<select_stmt>(std::move(s));
        auto c = std::make_unique<scan_cursor>(std::move(source), t, shared, projection, params, user_, current_schema_);
        c->columns = std::move(columns);
        return c;
    }

    auto result = std::make_unique<rows_cursor>();
    result->columns = columns;
    std::vector<value> row;
    std::int64_t rowid;
    eval_env env{&row, &params, &user_, &current_schema_, nullptr, &t};
    if (aggregate_query) {
        // One result row: collect every aggregate node, fold each row into it.
        struct aggregate_state {
            const expr* e;
            std::int64_t count = 0;
            value best;
            value sum;
        };
        std::vector<aggregate_state> states;
        std::function<void(const expr&)> collect = [&](const expr& e) {
            if (is_aggregate(e)) {
                states.push_back({&e, 0, value{}, value{}});
                return;
            }
            for (const auto& a : e.args) collect(*a);
        };
        for (const expr* p : projection) collect(*p);
        while (source->next(row, rowid)) {
            if (s.where && truth(*s.where, env) != 1) continue;
            for (aggregate_state& st : states) {
                if (st.e->o == expr::op::count_star) { ++st.count; continue; }
                value v = eval(*st.e->args[0], env);
                if (v.is_null()) continue;
                ++st.count;
                if (st.e->name == "MIN" || st.e->name == "MAX") {
                    if (st.best.is_null() || (compare(v, st.best) < 0) == (st.e->name == "MIN") ) {
                        if (st.best.is_null() || compare(v, st.best) != 0) st.best = v;
                    }
                } else if (st.e->name == "SUM") {
                    st.sum = st.sum.is_null() ? v : arithmetic(expr::op::add, st.sum, v);
                }
            }
        }
        std::map<const expr*, value> results;
        for (aggregate_state& st : states) {
            value v;
            if (st.e->o == expr::op::count_star || st.e->name == "COUNT" || st.e->name == "COUNT_BIG") {
                if (st.e->name == "COUNT_BIG") v.set_decimal(st.count, 0);
                else if (st.count > INT32_MAX) throw arithmetic_overflow();
                else v.set_int(st.count);
            } else if (st.e->name == "SUM") {
                v = st.sum;
            } else {
                v = st.best;
            }
            results[st.e] = v;
        }
        env.aggregates = &results;
        std::vector<value> out;
        for (const expr* p : projection) out.push_back(eval(*p, env));
        if (s.fetch_first != 0) result->rows.push_back(std::move(out));
        return result;
    }
    std::vector<bool> descending;
    for (const order_item& o : s.order) descending.push_back(o.descending);
    auto less = [descending](const sorted_row& a, const sorted_row& b) {
        for (std::size_t k = 0; k < descending.size(); ++k) {
            const value& x = a.keys[k];
            const value& y = b.keys[k];
            int c;
            if (x.is_null() || y.is_null()) c = x.is_null() == y.is_null() ? 0 : (x.is_null() ? 1 : -1);  // nulls high
            else c = compare(x, y);
            if (descending[k]) c = -c;
            if (c != 0) return c < 0;
        }
        return false;
    };
    // Past the sort's memory the rows go out in sorted runs, merged while they are fetched.
    const std::size_t budget = sort_memory_budget();
    std::unique_ptr<spilled_cursor> spilled;
    std::size_t held = 0;
    std::vector<sorted_row> sorted;
    while (source->next(row, rowid)) {
        if (s.where && truth(*s.where, env) != 1) continue;
        sorted_row r;
        for (const expr* p : projection) r.out.push_back(eval(*p, env));
        for (const auto& [e, position] : order)
            r.keys.push_back(e != nullptr ? eval(*e, env) : r.out[static_cast<std::size_t>(position)]);
        held += held_bytes(r);
        sorted.push_back(std::move(r));
        if (held > budget) {
            if (!spilled) spilled = std::make_unique<spilled_cursor>(less, s.fetch_first);
            std::stable_sort(sorted.begin(), sorted.end(), less);
            spilled->add_run(sorted);
            held = 0;
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), less);
    if (spilled) {
        if (!sorted.empty()) spilled->add_run(sorted);
        spilled->columns = std::move(columns);
        return spilled;
    }
    for (sorted_row& r : sorted) {
        if (s.fetch_first >= 0 && static_cast<std::int64_t>(result->rows.size()) >= s.fetch_first) break;
        result->rows.push_back(std::move(r.out));
    }
    return result;
}

std::int64_t database::execute_delete(delete_stmt& s, const std::vector<value>& params) {
    table_def t = require_table(s.table);
    if (s.where) resolve(*s.where, t, false, false);
    begin();
    try {
        std::vector<std::int64_t> doomed;
        {
            table_source source(db_, t);
            std::vector<value> row;
            std::int64_t rowid;
            eval_env env{&row, &params, &user_, &current_schema_, nullptr, &t};
            while (source.next(row, rowid))
                if (!s.where || truth(*s.where, env) == 1) doomed.push_back(rowid);
        }
        std::vector<reference_info> no_action;
        nulled_rows nulled;
        delete_rows(t, doomed, no_action, nulled);
        // A row whose key SET NULL emptied must still satisfy its table's checks (rows deleted
        // later by the statement are no longer there to check).
        for (const auto& [child_id, changed_rows] : nulled) {
            const table_def child = table_by_id(child_id);
            const std::vector<std::pair<std::string, expr_ptr>> checks = load_checks(child);
            if (checks.empty()) continue;
            const std::set<std::int64_t> wanted(changed_rows.begin(), changed_rows.end());
            table_source source(db_, child);
            std::vector<value> row;
            std::int64_t rowid;
            eval_env env{&row, nullptr, &user_, &current_schema_, nullptr, &child};
            while (source.next(row, rowid)) {
                if (wanted.count(rowid) == 0) continue;
                for (const auto& [name, condition] : checks)
                    if (truth(*condition, env) == 0)
                        throw sql_error(-543, "23511", "A row in a parent table cannot be deleted because the check "
                                                       "constraint \"" + qualified_constraint(child, name) +
                                                           "\" restricts the deletion.");
            }
        }
        // NO ACTION: once every rule has been applied, no dependent row may have lost its parent.
        for (const reference_info& r : no_action) {
            sql_stmt orphans(db_, orphans_sql(r.table_id, r.fk_cols, r.ref_table_id, r.pk_cols).c_str());
            if (orphans.step())
                throw sql_error(-532, "23504", "A parent row cannot be deleted because the relationship \"" +
                                                   qualified_constraint(table_by_id(r.table_id), r.name) +
                                                   "\" restricts the deletion.");
        }
        commit();
        return static_cast<std::int64_t>(doomed.size());
    } catch (...) {
        rollback();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// INSERT

void database::prepare_insert(prepared_statement& p) {
    auto& s = std::get<insert_stmt>(p.parsed.body);
    table_def catalog_probe;
    std::vector<std::vector<value>> ignored;
    if (catalog_view(s.table, catalog_probe, ignored))
        throw sql_error(-150, "42807", "The target fullselect, view, typed table, materialized query table, range-clustered "
                                       "table, or staging table in the INSERT, DELETE, UPDATE, MERGE, or TRUNCATE statement "
                                       "is a target for which the requested operation is not permitted.");
    p.table_ = require_table(s.table);
    const table_def& t = p.table_;
    if (s.columns.empty()) {
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) p.value_columns_.push_back(static_cast<int>(idx));
    } else {
        for (const std::string& name : s.columns) {
            int idx = find_column(t, name);
            if (idx < 0) throw invalid_context(name);
            if (std::find(p.value_columns_.begin(), p.value_columns_.end(), idx) != p.value_columns_.end())
                throw sql_error(-121, "42701", "The target name \"" + name + "\" is specified more than once for assignment in the same SQL statement.");
            p.value_columns_.push_back(idx);
        }
    }
    p.param_targets_.assign(static_cast<std::size_t>(p.parsed.param_count), nullptr);
    for (auto& row : s.rows) {
        if (row.size() != p.value_columns_.size())
            throw sql_error(-117, "42802", "The number of values assigned is not the same as the number of specified or implied columns or variables.");
        for (std::size_t k = 0; k < row.size(); ++k) {
            const column_def& c = t.columns[static_cast<std::size_t>(p.value_columns_[k])];
            expr& e = *row[k];
            if (e.o == expr::op::default_value) continue;
            if (c.identity == 1)
                throw sql_error(-798, "428C9", "A value cannot be specified for column \"" + c.name +
                                                   "\" which is defined as GENERATED ALWAYS.");
            if (contains_aggregate(e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
            std::function<void(const expr&)> check = [&](const expr& x) {
                if (x.o == expr::op::column) throw invalid_context(x.name);
                if (x.o == expr::op::func) throw unknown_function(x.name);
                for (const auto& a : x.args) check(*a);
            };
            check(e);
            if (e.o == expr::op::param) p.param_targets_[static_cast<std::size_t>(e.param_index)] = &c;
        }
    }
    std::string sql = "INSERT INTO t" + std::to_string(t.id) + "(";
    std::string marks;
    for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
        sql += (idx ? ", c" : "c") + std::to_string(idx);
        marks += (idx ? ", ?" : "?");
    }
    sql += ") VALUES (" + marks + ")";
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &p.insert_, nullptr) != SQLITE_OK)
        fail_sqlite("prepare");
    // Unique keys over nullable columns: SQLite lets NULL keys repeat, DB2 does not.
    sql_stmt ix(db_, "SELECT colnames, nullkeys FROM sim_indexes WHERE table_id = ?1 AND uniquerule <> 'D'");
    ix.integer(1, t.id);
    while (ix.step()) {
        std::string names = ix.column_text(0);
        std::vector<int> cols;
        bool nullable = false;
        std::size_t pos = 0;
        while (pos < names.size()) {
            std::size_t next = names.find_first_of("+-", pos + 1);
            std::string name = names.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            int idx = find_column(t, name);
            if (idx >= 0) {
                cols.push_back(idx);
                nullable = nullable || t.columns[static_cast<std::size_t>(idx)].nullable;
            }
            pos = next == std::string::npos ? names.size() : next;
        }
        if (!nullable) continue;
        std::string check = "SELECT 1 FROM t" + std::to_string(t.id) + " WHERE ";
        for (std::size_t k = 0; k < cols.size(); ++k)
            check += (k ? " AND c" : "c") + std::to_string(cols[k]) + " IS ?" + std::to_string(k + 1);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, (check + " LIMIT 1").c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail_sqlite("prepare");
        p.null_key_checks_.push_back(stmt);
        p.null_key_columns_.push_back(std::move(cols));
        p.null_key_excluded_.push_back(ix.column_text(1) == "N");
    }
    p.row_.resize(t.columns.size());
}

namespace {
sim_error duplicate_key(const table_def& t) {
    return sql_error(-803, "23505",
                     "One or more values in the INSERT statement, UPDATE statement, or foreign key update caused by a "
                     "DELETE statement are not valid because the primary key, unique constraint or unique index "
                     "identified by \"1\" constrains table \"" + quote_name(t.schema, t.name) +
                         "\" from having duplicate values for the index key.");
}
}  // namespace

void database::insert_row(prepared_statement& p, std::vector<value>& params,
                          std::vector<__int128>& identity_next) {
    auto& s = std::get<insert_stmt>(p.parsed.body);
    const table_def& t = p.table_;
    eval_env env{nullptr, &params, &user_, &current_schema_, nullptr, &t};
    for (auto& values : s.rows) {
        // Start every column as omitted, then fill those the statement names.
        std::vector<const expr*>& given = p.given_;
        given.assign(t.columns.size(), nullptr);
        for (std::size_t k = 0; k < values.size(); ++k) given[static_cast<std::size_t>(p.value_columns_[k])] = values[k].get();
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
            const column_def& c = t.columns[idx];
            value& v = p.row_[idx];
            const expr* e = given[idx];
            bool from_host = false;
            if (e == nullptr || e->o == expr::op::default_value) {
                if (c.identity != 0) {
                    // The counter may stand one increment past the column's range (the last value
                    // was given out); 128 bits hold that for every identity type.
                    __int128 next = identity_next[idx];
                    __int128 low = 0, high = 0;
                    identity_range(c, low, high);
                    if (next < low || next > high)
                        throw sql_error(-359, "23522", "The range of values for the identity column or sequence is exhausted.");
                    if (next >= INT64_MIN && next <= INT64_MAX) v.set_int(static_cast<std::int64_t>(next));
                    else v.set_decimal(next, 0);
                    assign(v, c, false);
                    identity_next[idx] = next + c.ident_increment;
                    continue;
                }
                if (c.has_default) v = default_value(c, user_);
                else v.set_null();
            } else if (e->o == expr::op::param) {
                // Each marker is used once and refilled for every row, so its value can be taken
                // over (swapping keeps both string buffers for reuse: no allocation per row).
                std::swap(v, params[static_cast<std::size_t>(e->param_index)]);
                from_host = true;
            } else {
                v = eval(*e, env);
            }
            if (v.is_null()) {
                if (!c.nullable)
                    throw sql_error(-407, "23502", "Assignment of a NULL value to a NOT NULL column \"" +
                                                       quote_name(quote_name(t.schema, t.name), c.name) +
                                                       "\" is not allowed.");
                continue;
            }
            assign(v, c, from_host);
        }
        enforce_checks(t, p.checks_, p.row_);
        // A discarding database has checked everything the row itself decides; keys against
        // stored rows cannot be checked, since none are stored.
        if (discard_) continue;
        for (std::size_t k = 0; k < p.null_key_checks_.size(); ++k) {
            const std::vector<int>& cols = p.null_key_columns_[k];
            bool any_null = false, all_null = true;
            for (int col : cols) {
                const bool is_null = p.row_[static_cast<std::size_t>(col)].is_null();
                any_null = any_null || is_null;
                all_null = all_null && is_null;
            }
            if (!any_null || (all_null && p.null_key_excluded_[k])) continue;
            sqlite3_stmt* check = p.null_key_checks_[k];
            sqlite3_reset(check);
            for (std::size_t m = 0; m < cols.size(); ++m) bind_cell(check, static_cast<int>(m + 1), p.row_[static_cast<std::size_t>(cols[m])]);
            bool duplicate = sqlite3_step(check) == SQLITE_ROW;
            sqlite3_reset(check);
            if (duplicate) throw duplicate_key(t);
        }
        // Checked before the row goes in, so that a refused row leaves nothing behind; a row of a
        // self-referencing table may be its own parent.
        for (prepared_statement::foreign_key_check& check : p.fk_checks_) {
            bool complete = true, own_parent = !check.self_columns.empty();
            for (std::size_t k = 0; k < check.columns.size(); ++k) {
                const value& part = p.row_[static_cast<std::size_t>(check.columns[k])];
                complete = complete && !part.is_null();
                if (!complete) break;
                if (own_parent) {
                    const value& parent_part = p.row_[static_cast<std::size_t>(check.self_columns[k])];
                    own_parent = !parent_part.is_null() && compare(part, parent_part) == 0;
                }
            }
            if (!complete || own_parent) continue;
            sqlite3_reset(check.lookup);
            for (std::size_t k = 0; k < check.columns.size(); ++k)
                bind_cell(check.lookup, static_cast<int>(k + 1), p.row_[static_cast<std::size_t>(check.columns[k])]);
            const int found = sqlite3_step(check.lookup);
            sqlite3_reset(check.lookup);
            if (found == SQLITE_DONE)
                throw sql_error(-530, "23503", "The INSERT or UPDATE value of the FOREIGN KEY \"" + check.name +
                                                   "\" is not equal to any value of the parent key of the parent table.");
            if (found != SQLITE_ROW) fail_sqlite("foreign key");
        }
        sqlite3_stmt* ins = p.insert_;
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx)
            if (bind_cell(ins, static_cast<int>(idx + 1), p.row_[idx]) != SQLITE_OK) fail_sqlite("bind");
        int rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        if (rc == SQLITE_CONSTRAINT) throw duplicate_key(t);
        if (rc != SQLITE_DONE) fail_sqlite("insert");
    }
}

exec_result database::execute_insert(prepared_statement& p, std::size_t rows, const param_source& params,
                                     array_mode mode) {
    exec_result result;
    result.row_status.assign(rows, 2);
    const table_def& t = p.table_;
    // Identity attributes and counters are read at every execution (another statement may have
    // altered them) with one statement kept prepared; no rows means the table was dropped.
    std::vector<__int128> identity_next(t.columns.size(), 0);
    std::vector<__int128> identity_start(t.columns.size(), 0);
    bool has_identity = false;
    {
        if (p.identity_query_ == nullptr &&
            sqlite3_prepare_v3(db_, "SELECT identity, ident_inc, ident_next FROM sim_columns WHERE table_id = ?1 ORDER BY colno",
                               -1, SQLITE_PREPARE_PERSISTENT, &p.identity_query_, nullptr) != SQLITE_OK)
            fail_sqlite("prepare");
        sqlite3_stmt* q = p.identity_query_;
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, t.id);
        std::size_t idx = 0;
        while (sqlite3_step(q) == SQLITE_ROW && idx < t.columns.size()) {
            p.table_.columns[idx].identity = sqlite3_column_int(q, 0);
            p.table_.columns[idx].ident_increment = read_wide_integer(q, 1);
            identity_next[idx] = identity_start[idx] = read_wide_integer(q, 2);
            has_identity = has_identity || p.table_.columns[idx].identity != 0;
            ++idx;
        }
        sqlite3_reset(q);
        if (idx != t.columns.size()) throw undefined_name(quote_name(t.schema, t.name));
    }
    // Read at every execution too: a check added since the statement was prepared applies.
    p.checks_ = load_checks(t);
    load_foreign_key_checks(p);
    std::vector<value> values(static_cast<std::size_t>(p.param_count()));
    std::int64_t inserted = 0;
    begin();
    for (std::size_t row = 0; row < rows; ++row) {
        try {
            if (params) params(row, values, p.param_targets());
            if (!p.param_targets().empty())
                for (std::size_t k = 0; k < values.size(); ++k) {
                    // a GENERATED ALWAYS column was refused at prepare; BY DEFAULT takes the value
                    (void)k;
                }
            insert_row(p, values, identity_next);
            result.row_status[row] = 0;
            ++inserted;
        } catch (const sim_error& e) {
            result.row_status[row] = 1;
            result.row_errors.emplace_back(row, e);
            if (mode == array_mode::atomic) {
                // IBM's CLI guide ("array input", SQLBindParameter usage): against DB2 LUW a
                // parameter array runs as ATOMIC compound SQL by default, so either every row is
                // processed or none is. The failing row is SQL_PARAM_ERROR; the others report
                // SQL_PARAM_UNUSED, since nothing of the array remains. SQL_ATTR_PARAMOPT_ATOMIC =
                // SQL_ATOMIC_NO selects NOT ATOMIC: the failing rows are skipped, the rest commit.
                rollback();
                result.rows_processed = row + 1;
                for (std::size_t other = 0; other < rows; ++other)
                    if (other != row) result.row_status[other] = 2;
                result.row_count = 0;
                return result;
            }
        }
    }
    try {
        if (has_identity) {
            sql_stmt upd(db_, "UPDATE sim_columns SET ident_next = ?1 WHERE table_id = ?2 AND colno = ?3");
            for (std::size_t idx = 0; idx < identity_next.size(); ++idx) {
                if (identity_next[idx] == identity_start[idx]) continue;
                sqlite3_reset(upd.get());
                upd.wide_integer(1, identity_next[idx]).integer(2, t.id).integer(3, static_cast<std::int64_t>(idx)).step();
            }
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    result.rows_processed = rows;
    result.row_count = inserted;
    return result;
}

// ---------------------------------------------------------------------------------------------
// Dispatch

std::unique_ptr<prepared_statement> database::prepare(const std::string& text) {
    auto p = std::make_unique<prepared_statement>();
    p->parsed = parse_statement(text);
    p->text = text;
    if (std::holds_alternative<insert_stmt>(p->parsed.body)) prepare_insert(*p);
    return p;
}

exec_result database::execute(prepared_statement& stmt, std::size_t rows, const param_source& params, array_mode mode) {
    if (std::holds_alternative<insert_stmt>(stmt.parsed.body)) return execute_insert(stmt, rows, params, mode);
    exec_result result;
    std::vector<value> values(static_cast<std::size_t>(stmt.param_count()));
    std::vector<const column_def*> no_targets(values.size(), nullptr);
    if (params && !values.empty()) params(0, values, no_targets);
    result.rows_processed = 1;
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

// ---------------------------------------------------------------------------------------------
// Catalog functions

std::unique_ptr<cursor> database::tables(const std::string* catalog, const std::string* schema,
                                         const std::string* table, const std::string* types) {
    auto result = std::make_unique<rows_cursor>();
    for (const char* name : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"})
        result->columns.push_back({name, result_def(name, col_type::varchar, std::string(name) == "REMARKS" ? 254 : 128)});
    // Catalog "", schema "%", table "": the list of schemas (IBM CLI SQLTables usage notes).
    if (catalog != nullptr && catalog->empty() && schema != nullptr && *schema == "%" && table != nullptr &&
        table->empty()) {
        std::vector<std::string> schemas;
        for (const table_def& t : load_all_tables()) schemas.push_back(t.schema);
        // The schemas every DB2 database is created with.
        for (const char* system : {"NULLID", "SYSCAT", "SYSFUN", "SYSIBM", "SYSIBMADM", "SYSPROC", "SYSSTAT", "SYSTOOLS"})
            schemas.push_back(system);
        std::sort(schemas.begin(), schemas.end());
        schemas.erase(std::unique(schemas.begin(), schemas.end()), schemas.end());
        for (const std::string& s : schemas)
            result->rows.push_back({null_value(), text_value(s), null_value(), null_value(), null_value()});
        return result;
    }
    std::vector<std::string> wanted;
    if (types != nullptr && !types->empty()) {
        std::string item;
        for (std::size_t idx = 0; idx <= types->size(); ++idx) {
            char c = idx < types->size() ? (*types)[idx] : ',';
            if (c == ',') {
                if (!item.empty()) wanted.push_back(to_upper(item));
                item.clear();
            } else if (c != '\'' && c != ' ') {
                item.push_back(c);
            }
        }
    }
    auto type_wanted = [&](const std::string& type) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), type) != wanted.end();
    };
    struct entry { std::string type, schema, name; value remarks; };
    std::vector<entry> entries;
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks = load_remarks();
    for (const table_def& t : load_all_tables()) {
        const auto found = remarks.find({t.id, -1});
        entries.push_back({"TABLE", t.schema, t.name, found == remarks.end() ? null_value() : text_value(found->second)});
    }
    for (const char* view : {"TABLES", "COLUMNS", "COLIDENTATTRIBUTES", "INDEXES", "KEYCOLUSE", "REFERENCES",
                             "TABLESPACES", "CHECKS", "TRIGGERS", "TABCONST"})
        entries.push_back({"VIEW", "SYSCAT", view, null_value()});
    entries.push_back({"VIEW", "SYSIBM", "SYSDUMMY1", null_value()});
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        return std::tie(a.type, a.schema, a.name) < std::tie(b.type, b.schema, b.name);
    });
    for (const entry& e : entries) {
        if (!type_wanted(e.type)) continue;
        if (schema != nullptr && !like_match(e.schema, *schema)) continue;
        if (table != nullptr && !like_match(e.name, *table)) continue;
        result->rows.push_back({null_value(), text_value(e.schema), text_value(e.name), text_value(e.type), e.remarks});
    }
    return result;
}

std::unique_ptr<cursor> database::columns(const std::string* schema, const std::string* table, const std::string* column) {
    auto result = std::make_unique<rows_cursor>();
    struct clause { const char* name; col_type type; std::int64_t length; };
    static const clause layout[] = {
        {"TABLE_CAT", col_type::varchar, 128}, {"TABLE_SCHEM", col_type::varchar, 128},
        {"TABLE_NAME", col_type::varchar, 128}, {"COLUMN_NAME", col_type::varchar, 128},
        {"DATA_TYPE", col_type::smallint, 0}, {"TYPE_NAME", col_type::varchar, 128},
        {"COLUMN_SIZE", col_type::integer, 0}, {"BUFFER_LENGTH", col_type::integer, 0},
        {"DECIMAL_DIGITS", col_type::smallint, 0}, {"NUM_PREC_RADIX", col_type::smallint, 0},
        {"NULLABLE", col_type::smallint, 0}, {"REMARKS", col_type::varchar, 254},
        {"COLUMN_DEF", col_type::varchar, 254}, {"SQL_DATA_TYPE", col_type::smallint, 0},
        {"SQL_DATETIME_SUB", col_type::smallint, 0}, {"CHAR_OCTET_LENGTH", col_type::integer, 0},
        {"ORDINAL_POSITION", col_type::integer, 0}, {"IS_NULLABLE", col_type::varchar, 254}};
    for (const clause& s : layout) result->columns.push_back({s.name, result_def(s.name, s.type, s.length)});
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks = load_remarks();
    for (const table_def& t : load_all_tables()) {
        if (schema != nullptr && !like_match(t.schema, *schema)) continue;
        if (table != nullptr && !like_match(t.name, *table)) continue;
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
            const column_def& c = t.columns[idx];
            if (column != nullptr && !like_match(c.name, *column)) continue;
            bool exact = is_exact_integer(c.type) || c.type == col_type::decimal;
            bool approximate = c.type == col_type::real || c.type == col_type::dbl || c.type == col_type::decfloat;
            value digits = c.type == col_type::decimal || c.type == col_type::timestamp ? int_value(c.scale)
                           : is_exact_integer(c.type)                                 ? int_value(0)
                                                                                     : null_value();
            std::int16_t sub = c.type == col_type::date ? 1 : c.type == col_type::time ? 2 : c.type == col_type::timestamp ? 3 : 0;
            bool chars = is_character(c.type) || is_binary(c.type);
            result->rows.push_back({
                null_value(), text_value(t.schema), text_value(t.name), text_value(c.name),
                int_value(odbc_type(c.type)), text_value(cli_type_name(c.type)), int_value(column_size(c)),
                int_value(buffer_length(c)), digits,
                exact ? int_value(10) : approximate ? int_value(c.type == col_type::decfloat ? 10 : 2) : null_value(),
                int_value(c.nullable ? 1 : 0),
                remarks.count({t.id, static_cast<std::int64_t>(idx)}) != 0
                    ? text_value(remarks.at({t.id, static_cast<std::int64_t>(idx)}))
                    : null_value(),
                c.has_default && c.identity == 0 ? text_value(c.default_text) : null_value(),
                int_value(sub != 0 ? 9 : odbc_type(c.type)), sub != 0 ? int_value(sub) : null_value(),
                chars && c.type != col_type::xml ? int_value(buffer_length(c)) : null_value(),
                int_value(static_cast<std::int64_t>(idx + 1)), text_value(c.nullable ? "YES" : "NO")});
        }
    }
    return result;
}

// ---------------------------------------------------------------------------------------------
// Rules: check constraints, BEFORE UPDATE triggers, comments, UPDATE

namespace {

// A check condition may hold neither host variables, nor special registers, nor column functions
// (IBM's CREATE TABLE, check-condition: SQL0548N for what makes it non-deterministic).
void check_condition_terms(const expr& e) {
    switch (e.o) {
        case expr::op::param:
            throw syntax_error("?", "CHECK", "<expression>");
        case expr::op::current_date: case expr::op::current_time: case expr::op::current_timestamp:
        case expr::op::current_schema: case expr::op::user: {
            const char* special = e.o == expr::op::current_date ? "CURRENT DATE"
                                  : e.o == expr::op::current_time ? "CURRENT TIME"
                                  : e.o == expr::op::current_timestamp ? "CURRENT TIMESTAMP"
                                  : e.o == expr::op::user ? "USER" : "CURRENT SCHEMA";
            throw sql_error(-548, "42621", std::string("A check constraint or generated column that is defined with \"") +
                                               special + "\" is invalid.");
        }
        default: break;
    }
    if (is_aggregate(e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
    for (const auto& a : e.args) check_condition_terms(*a);
}

bool is_predicate(const expr& e) {
    switch (e.o) {
        case expr::op::eq: case expr::op::ne: case expr::op::lt: case expr::op::le: case expr::op::gt: case expr::op::ge:
        case expr::op::is_null: case expr::op::is_not_null: case expr::op::between: case expr::op::in_list:
        case expr::op::like:
            return true;
        case expr::op::and_: case expr::op::or_: case expr::op::not_:
            for (const auto& a : e.args)
                if (!is_predicate(*a)) return false;
            return true;
        default:
            return false;
    }
}

// A trigger's names: `new_alias`.c is the row being written, `old_alias`.c the row as it was. The
// returned table holds the columns twice, the new row first; old columns are renamed so that
// resolve() finds them. A column without one of the two qualifiers is refused.
const char* const old_column_mark = "\x01OLD\x01";

table_def transition_table(const table_def& t) {
    table_def both = t;
    for (const column_def& c : t.columns) {
        column_def old = c;
        old.name = old_column_mark + c.name;
        both.columns.push_back(std::move(old));
    }
    return both;
}

void resolve_transition(expr& e, const table_def& both, const std::string& new_alias, const std::string& old_alias) {
    if (e.o == expr::op::column) {
        if (!old_alias.empty() && e.qualifier == old_alias) e.name = old_column_mark + e.name;
        else if (e.qualifier != new_alias) throw invalid_context(e.qualifier.empty() ? e.name : e.qualifier + "." + e.name);
    }
    for (auto& a : e.args) resolve_transition(*a, both, new_alias, old_alias);
}

// A trigger as it fires: its condition (null: none) and its assignments, resolved against the
// transition table.
struct fired_trigger {
    expr_ptr when;
    std::vector<std::pair<int, expr_ptr>> sets;
};

fired_trigger prepare_trigger(const create_trigger_stmt& s, const table_def& t, const table_def& both) {
    fired_trigger fired;
    if (!s.when_text.empty()) {
        fired.when = parse_expression(s.when_text);
        resolve_transition(*fired.when, both, s.new_alias, s.old_alias);
        if (!is_predicate(*fired.when) || contains_aggregate(*fired.when)) throw syntax_error(")", "WHEN (", "<predicate>");
        resolve(*fired.when, both, false, false);
    }
    for (const auto& [column, text] : s.sets) {
        const int idx = find_column(t, column);
        if (idx < 0) throw not_a_column(column, t);
        expr_ptr e = parse_expression(text);
        resolve_transition(*e, both, s.new_alias, s.old_alias);
        if (contains_aggregate(*e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
        resolve(*e, both, false, false);
        fired.sets.emplace_back(idx, std::move(e));
    }
    return fired;
}

}  // namespace

void database::add_check(const table_def& t, std::string name, const std::string& text) {
    if (name.empty()) name = generated_name();
    if (constraint_taken(t.id, name)) throw duplicate_object(name, "CHECK");
    expr_ptr condition = parse_expression(text);
    check_condition_terms(*condition);
    if (!is_predicate(*condition)) throw syntax_error(")", "CHECK (", "<predicate>");
    resolve(*condition, t, false, false);
    // The rows already there must satisfy it.
    {
        table_source source(db_, t);
        std::vector<value> row;
        std::int64_t rowid;
        eval_env env{&row, nullptr, &user_, &current_schema_, nullptr, &t};
        while (source.next(row, rowid))
            if (truth(*condition, env) == 0)
                throw sql_error(-544, "23512", "The check constraint \"" + name +
                                                   "\" cannot be added because the table contains a row that violates "
                                                   "the constraint.");
    }
    sql_stmt ins(db_, "INSERT INTO sim_checks(table_id, name, text, owner, created) VALUES (?1, ?2, ?3, ?4, datetime('now'))");
    ins.integer(1, t.id).text(2, name).text(3, text).text(4, user_).step();
}

std::vector<std::pair<std::string, expr_ptr>> database::load_checks(const table_def& t) {
    std::vector<std::pair<std::string, expr_ptr>> checks;
    sql_stmt s(db_, "SELECT name, text FROM sim_checks WHERE table_id = ?1 ORDER BY rowid");
    s.integer(1, t.id);
    while (s.step()) {
        expr_ptr condition = parse_expression(s.column_text(1));
        resolve(*condition, t, false, false);
        checks.emplace_back(s.column_text(0), std::move(condition));
    }
    return checks;
}

void database::enforce_checks(const table_def& t, const std::vector<std::pair<std::string, expr_ptr>>& checks,
                              const std::vector<value>& row) const {
    eval_env env{&row, nullptr, &user_, &current_schema_, nullptr, &t};
    for (const auto& [name, condition] : checks)
        if (truth(*condition, env) == 0)
            throw sql_error(-545, "23513", "The requested operation is not allowed because a row does not satisfy the "
                                           "check constraint \"" + t.schema + "." + t.name + "." + name + "\".");
}

std::int64_t database::execute_update(update_stmt& s, const std::vector<value>& params) {
    table_def catalog_probe;
    std::vector<std::vector<value>> ignored;
    if (catalog_view(s.table, catalog_probe, ignored))
        throw sql_error(-150, "42807", "The target fullselect, view, typed table, materialized query table, range-clustered "
                                       "table, or staging table in the INSERT, DELETE, UPDATE, MERGE, or TRUNCATE statement "
                                       "is a target for which the requested operation is not permitted.");
    table_def t = require_table(s.table);
    std::vector<int> targets;
    for (auto& [name, e] : s.sets) {
        const int idx = find_column(t, name);
        if (idx < 0) throw not_a_column(name, t);
        if (std::find(targets.begin(), targets.end(), idx) != targets.end())
            throw sql_error(-121, "42701", "The target name \"" + name + "\" is specified more than once for assignment in the same SQL statement.");
        if (t.columns[static_cast<std::size_t>(idx)].identity == 1)
            throw sql_error(-798, "428C9", "A value cannot be specified for column \"" + name +
                                               "\" which is defined as GENERATED ALWAYS.");
        if (contains_aggregate(*e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
        resolve(*e, t, false, false);
        targets.push_back(idx);
    }
    if (s.where) resolve(*s.where, t, false, false);
    // The BEFORE UPDATE triggers of the table, in the order they were created, each a list of
    // column, value.
    const table_def both = transition_table(t);
    std::vector<fired_trigger> triggers;
    {
        sql_stmt trig(db_, "SELECT text FROM sim_triggers WHERE table_id = ?1 ORDER BY created, rowid");
        trig.integer(1, t.id);
        while (trig.step()) {
            parsed_statement parsed = parse_statement(trig.column_text(0));
            triggers.push_back(prepare_trigger(std::get<create_trigger_stmt>(parsed.body), t, both));
        }
    }
    const std::vector<std::pair<std::string, expr_ptr>> checks = load_checks(t);
    // Unique keys over nullable columns: SQLite lets NULL keys repeat, DB2 does not.
    std::vector<std::pair<std::vector<int>, bool>> null_keys;  // columns, NULL keys excluded
    {
        sql_stmt ix(db_, "SELECT colnames, nullkeys FROM sim_indexes WHERE table_id = ?1 AND uniquerule <> 'D'");
        ix.integer(1, t.id);
        while (ix.step()) {
            const std::string names = ix.column_text(0);
            std::vector<int> cols;
            for (std::size_t pos = 0; pos < names.size();) {
                const std::size_t next = names.find_first_of("+-", pos + 1);
                const int idx = find_column(t, names.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
                if (idx >= 0) cols.push_back(idx);
                pos = next == std::string::npos ? names.size() : next;
            }
            null_keys.emplace_back(std::move(cols), ix.column_text(1) == "N");
        }
    }
    // The foreign keys the table is the child of, and those it is the parent of; the columns the
    // statement or a trigger may change.
    const std::vector<reference_info> as_child = load_references("table_id", t.id);
    const std::vector<reference_info> as_parent = load_references("ref_table_id", t.id);
    std::vector<bool> assigned(t.columns.size(), false);
    for (int idx : targets) assigned[static_cast<std::size_t>(idx)] = true;
    for (const fired_trigger& trigger : triggers)
        for (const auto& [idx, e] : trigger.sets) assigned[static_cast<std::size_t>(idx)] = true;
    begin();
    try {
        std::vector<std::pair<std::int64_t, std::vector<value>>> changed;
        std::vector<std::vector<value>> before;  // each changed row as it was
        {
            table_source source(db_, t);
            std::vector<value> row;
            std::int64_t rowid;
            eval_env env{&row, &params, &user_, &current_schema_, nullptr, &t};
            while (source.next(row, rowid)) {
                if (s.where && truth(*s.where, env) != 1) continue;
                std::vector<value> updated = row;
                for (std::size_t k = 0; k < targets.size(); ++k) {
                    const expr& e = *s.sets[k].second;
                    updated[static_cast<std::size_t>(targets[k])] =
                        e.o == expr::op::default_value ? default_value(t.columns[static_cast<std::size_t>(targets[k])], user_)
                                                       : eval(e, env);
                }
                changed.emplace_back(rowid, std::move(updated));
                before.push_back(row);
            }
        }
        // Each row as the statement and the triggers leave it, checked against its own column
        // types, NOT NULL and check constraints.
        for (std::size_t changed_idx = 0; changed_idx < changed.size(); ++changed_idx) {
            std::vector<value>& row = changed[changed_idx].second;
            const auto store = [&](int idx, value v) {
                const column_def& c = t.columns[static_cast<std::size_t>(idx)];
                if (!v.is_null()) assign(v, c, false);
                row[static_cast<std::size_t>(idx)] = std::move(v);
            };
            for (int idx : targets) store(idx, row[static_cast<std::size_t>(idx)]);
            // Each BEFORE UPDATE trigger sees the new row as the statement and the triggers before
            // it left it, and the old row.
            std::vector<value> transition;
            const eval_env env{&transition, &params, &user_, &current_schema_, nullptr, &both};
            for (const fired_trigger& trigger : triggers) {
                transition = row;
                transition.insert(transition.end(), before[changed_idx].begin(), before[changed_idx].end());
                if (trigger.when && truth(*trigger.when, env) != 1) continue;
                for (const auto& [idx, e] : trigger.sets) store(idx, eval(*e, env));
            }
            for (std::size_t idx = 0; idx < t.columns.size(); ++idx)
                if (row[idx].is_null() && !t.columns[idx].nullable)
                    throw sql_error(-407, "23502", "Assignment of a NULL value to a NOT NULL column \"" +
                                                       quote_name(quote_name(t.schema, t.name), t.columns[idx].name) +
                                                       "\" is not allowed.");
            enforce_checks(t, checks, row);
        }
        // The rows whose value of a parent key changes, per key this table is the parent of.
        const auto key_changed = [&](const reference_info& r, std::size_t changed_idx) {
            for (int col : r.pk_cols) {
                const value& old_part = before[changed_idx][static_cast<std::size_t>(col)];
                const value& new_part = changed[changed_idx].second[static_cast<std::size_t>(col)];
                if (old_part.is_null() != new_part.is_null()) return true;
                if (!old_part.is_null() && compare(old_part, new_part) != 0) return true;
            }
            return false;
        };
        const auto parent_key_refused = [&](const reference_info& r) {
            return sql_error(-531, "23504", "The parent key in a parent row of relationship \"" +
                                                qualified_constraint(table_by_id(r.table_id), r.name) +
                                                "\" cannot be updated.");
        };
        std::vector<const reference_info*> no_action;
        for (const reference_info& r : as_parent) {
            bool any_changed = false;
            for (std::size_t changed_idx = 0; changed_idx < changed.size(); ++changed_idx) {
                if (!key_changed(r, changed_idx)) continue;
                any_changed = true;
                if (r.update_rule != 'R') break;
                // RESTRICT: checked at once, against the dependents the old key has before the
                // statement changes anything.
                std::string sql = "SELECT 1 FROM t" + std::to_string(r.table_id) + " WHERE ";
                for (std::size_t k = 0; k < r.fk_cols.size(); ++k)
                    sql += (k ? " AND c" : "c") + std::to_string(r.fk_cols[k]) + " = ?" + std::to_string(k + 1);
                sql_stmt dependents(db_, (sql + " LIMIT 1").c_str());
                for (std::size_t k = 0; k < r.pk_cols.size(); ++k)
                    bind_cell(dependents.get(), static_cast<int>(k + 1),
                              before[changed_idx][static_cast<std::size_t>(r.pk_cols[k])]);
                if (dependents.step()) throw parent_key_refused(r);
            }
            if (any_changed && r.update_rule != 'R') no_action.push_back(&r);
        }
        std::string sql = "UPDATE t" + std::to_string(t.id) + " SET ";
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) sql += (idx ? ", c" : "c") + std::to_string(idx) + " = ?" + std::to_string(idx + 1);
        sql += " WHERE rowid = ?" + std::to_string(t.columns.size() + 1);
        sql_stmt upd(db_, sql.c_str());
        for (std::size_t changed_idx = 0; changed_idx < changed.size(); ++changed_idx) {
            const std::int64_t rowid = changed[changed_idx].first;
            const std::vector<value>& row = changed[changed_idx].second;
            for (const auto& [cols, excluded] : null_keys) {
                bool any_null = false, all_null = true;
                for (int col : cols) {
                    any_null = any_null || row[static_cast<std::size_t>(col)].is_null();
                    all_null = all_null && row[static_cast<std::size_t>(col)].is_null();
                }
                if (!any_null || (all_null && excluded)) continue;
                std::string probe_sql = "SELECT 1 FROM t" + std::to_string(t.id) + " WHERE rowid <> ?1";
                for (std::size_t k = 0; k < cols.size(); ++k)
                    probe_sql += " AND c" + std::to_string(cols[k]) + " IS ?" + std::to_string(k + 2);
                sql_stmt probe(db_, probe_sql.c_str());
                probe.integer(1, rowid);
                for (std::size_t k = 0; k < cols.size(); ++k)
                    bind_cell(probe.get(), static_cast<int>(k + 2), row[static_cast<std::size_t>(cols[k])]);
                if (probe.step()) throw duplicate_key(t);
            }
            sqlite3_reset(upd.get());
            for (std::size_t idx = 0; idx < t.columns.size(); ++idx) bind_cell(upd.get(), static_cast<int>(idx + 1), row[idx]);
            sqlite3_bind_int64(upd.get(), static_cast<int>(t.columns.size() + 1), rowid);
            const int rc = sqlite3_step(upd.get());
            if (rc == SQLITE_CONSTRAINT) throw duplicate_key(t);
            if (rc != SQLITE_DONE) fail_sqlite("update");
        }
        // Once every row is written (a row may refer to one the statement changed): a foreign key
        // the statement assigned must find its parent, whole keys only as in DB2.
        for (const reference_info& r : as_child) {
            bool touched = false;
            for (int col : r.fk_cols) touched = touched || assigned[static_cast<std::size_t>(col)];
            if (!touched) continue;
            std::string lookup_sql = "SELECT 1 FROM t" + std::to_string(r.ref_table_id) + " WHERE ";
            for (std::size_t k = 0; k < r.pk_cols.size(); ++k)
                lookup_sql += (k ? " AND c" : "c") + std::to_string(r.pk_cols[k]) + " = ?" + std::to_string(k + 1);
            sql_stmt lookup(db_, (lookup_sql + " LIMIT 1").c_str());
            for (const auto& [rowid, row] : changed) {
                bool complete = true;
                for (int col : r.fk_cols) complete = complete && !row[static_cast<std::size_t>(col)].is_null();
                if (!complete) continue;
                sqlite3_reset(lookup.get());
                for (std::size_t k = 0; k < r.fk_cols.size(); ++k)
                    bind_cell(lookup.get(), static_cast<int>(k + 1), row[static_cast<std::size_t>(r.fk_cols[k])]);
                if (!lookup.step())
                    throw sql_error(-530, "23503", "The INSERT or UPDATE value of the FOREIGN KEY \"" +
                                                       qualified_constraint(t, r.name) +
                                                       "\" is not equal to any value of the parent key of the parent "
                                                       "table.");
            }
        }
        // NO ACTION: at the end of the statement no dependent row may have lost its parent key.
        for (const reference_info* r : no_action) {
            sql_stmt orphans(db_, orphans_sql(r->table_id, r->fk_cols, r->ref_table_id, r->pk_cols).c_str());
            if (orphans.step()) throw parent_key_refused(*r);
        }
        commit();
        return static_cast<std::int64_t>(changed.size());
    } catch (...) {
        rollback();
        throw;
    }
}

void database::comment_on(const comment_stmt& s) {
    table_def t = require_table(s.table);
    std::int64_t colno = -1;
    if (!s.column.empty()) {
        colno = find_column(t, s.column);
        if (colno < 0) throw not_a_column(s.column, t);
    }
    // REMARKS is VARCHAR(254): the comment is refused, not cut (see README, doubts).
    if (s.text.size() > 254)
        throw sql_error(-107, "42622", "The name \"" + s.text.substr(0, 20) + "\" is too long.  The maximum length is \"254\".");
    sql_stmt ins(db_, "INSERT OR REPLACE INTO sim_remarks(table_id, colno, remarks) VALUES (?1, ?2, ?3)");
    ins.integer(1, t.id).integer(2, colno).text(3, s.text).step();
}

void database::create_trigger(const create_trigger_stmt& s, const std::string& text) {
    table_def t = require_table(s.table);
    const std::string schema = resolve_schema(s.trigger);
    check_user_schema(schema);
    {
        sql_stmt probe(db_, "SELECT 1 FROM sim_triggers WHERE schema = ?1 AND name = ?2");
        probe.text(1, schema).text(2, s.trigger.name);
        if (probe.step()) throw duplicate_object(quote_name(schema, s.trigger.name), "TRIGGER");
    }
    const table_def both = transition_table(t);
    const fired_trigger fired = prepare_trigger(s, t, both);
    for (const auto& [idx, e] : fired.sets) {
        const std::string& column = t.columns[static_cast<std::size_t>(idx)].name;
        if (t.columns[static_cast<std::size_t>(idx)].identity == 1)
            throw sql_error(-798, "428C9", "A value cannot be specified for column \"" + column +
                                               "\" which is defined as GENERATED ALWAYS.");
        // The value must be assignable to the column: a character value into a number is refused here.
        const column_def given = describe(*e, both), target = t.columns[static_cast<std::size_t>(idx)];
        const bool numeric_mismatch = is_numeric(target.type) != is_numeric(given.type);
        const bool date_mismatch = is_datetime(target.type) && is_numeric(given.type);
        if (numeric_mismatch || date_mismatch)
            throw sql_error(-408, "42821", "A value is not compatible with the data type of its assignment target. "
                                           "Target name is \"" + column + "\".");
    }
    begin();
    try {
        sql_stmt ins(db_, "INSERT INTO sim_triggers(schema, name, table_id, text, owner, created) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%d %H:%M:%f', 'now'))");
        ins.text(1, schema).text(2, s.trigger.name).integer(3, t.id).text(4, text).text(5, user_).step();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

void database::drop_trigger(const drop_trigger_stmt& s) {
    const std::string schema = resolve_schema(s.trigger);
    sql_stmt del(db_, "DELETE FROM sim_triggers WHERE schema = ?1 AND name = ?2");
    del.text(1, schema).text(2, s.trigger.name).step();
    if (sqlite3_changes(db_) == 0) throw undefined_name(quote_name(schema, s.trigger.name));
}

std::map<std::pair<std::int64_t, std::int64_t>, std::string> database::load_remarks() {
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks;
    sql_stmt s(db_, "SELECT table_id, colno, remarks FROM sim_remarks");
    while (s.step()) remarks[{s.column_int(0), s.column_int(1)}] = s.column_text(2);
    return remarks;
}

bool database::rules_view(const std::string& name, const std::vector<table_def>& tables, table_def& def,
                          std::vector<std::vector<value>>& rows) {
    auto col = [&](const char* column, col_type type, std::int64_t length) {
        def.columns.push_back(result_def(column, type, length, true));
    };
    std::map<std::int64_t, const table_def*> by_id;
    for (const table_def& t : tables) by_id[t.id] = &t;
    if (name == "CHECKS") {
        // IBM's SYSCAT.CHECKS: TYPE C for a check constraint; TEXT the condition as written.
        col("CONSTNAME", col_type::varchar, 128);
        col("OWNER", col_type::varchar, 128);
        col("OWNERTYPE", col_type::chr, 1);
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("CREATE_TIME", col_type::timestamp, 0);
        col("QUALIFIER", col_type::varchar, 128);
        col("TYPE", col_type::chr, 1);
        col("TEXT", col_type::clob, 2097152);
        sql_stmt s(db_, "SELECT table_id, name, text, owner, replace(replace(created, ' ', '-'), ':', '.') || '.000000' "
                        "FROM sim_checks ORDER BY rowid");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(0)];
            if (t == nullptr) continue;
            rows.push_back({text_value(s.column_text(1)), text_value(s.column_text(3)), text_value("U"),
                            text_value(t->schema), text_value(t->name), text_value(s.column_text(4)),
                            text_value(t->schema), text_value("C"), text_value(s.column_text(2))});
        }
        return true;
    }
    if (name == "TABCONST") {
        // IBM's SYSCAT.TABCONST: one row per constraint of a table, TYPE P primary key, U unique,
        // F foreign key, K check; every constraint of the stand-in is enforced.
        for (const char* column : {"CONSTNAME", "TABSCHEMA", "TABNAME", "OWNER"}) col(column, col_type::varchar, 128);
        for (const char* column : {"OWNERTYPE", "TYPE", "ENFORCED", "TRUSTED", "CHECKEXISTINGDATA", "ENABLEQUERYOPT"})
            col(column, col_type::chr, 1);
        col("DEFINER", col_type::varchar, 128);
        col("REMARKS", col_type::varchar, 254);
        sql_stmt s(db_, "SELECT table_id, constraint_name, uniquerule, NULL FROM sim_indexes WHERE constraint_name IS NOT "
                        "NULL AND constraint_name <> '' UNION ALL "
                        "SELECT table_id, name, 'F', NULL FROM sim_references UNION ALL "
                        "SELECT table_id, name, 'K', owner FROM sim_checks ORDER BY 1, 2");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(0)];
            if (t == nullptr) continue;
            const std::string owner = sqlite3_column_type(s.get(), 3) == SQLITE_NULL ? user_ : s.column_text(3);
            rows.push_back({text_value(s.column_text(1)), text_value(t->schema), text_value(t->name), text_value(owner),
                            text_value("U"), text_value(s.column_text(2)), text_value("Y"), text_value(" "),
                            text_value("I"), text_value("Y"), text_value(owner), null_value()});
        }
        return true;
    }
    if (name == "TRIGGERS") {
        // IBM's SYSCAT.TRIGGERS: TRIGTIME B before, TRIGEVENT U update, GRANULARITY R row, VALID Y;
        // TEXT the whole CREATE TRIGGER statement as written.
        for (const char* column : {"TRIGSCHEMA", "TRIGNAME", "OWNER"}) col(column, col_type::varchar, 128);
        col("OWNERTYPE", col_type::chr, 1);
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        for (const char* column : {"TRIGTIME", "TRIGEVENT", "EVENTUPDATE", "EVENTDELETE", "EVENTINSERT", "GRANULARITY", "VALID"})
            col(column, col_type::chr, 1);
        col("CREATE_TIME", col_type::timestamp, 0);
        col("QUALIFIER", col_type::varchar, 128);
        col("TEXT", col_type::clob, 2097152);
        sql_stmt s(db_, "SELECT schema, name, owner, table_id, replace(replace(created, ' ', '-'), ':', '.') || '000', text "
                        "FROM sim_triggers ORDER BY schema, name");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(3)];
            if (t == nullptr) continue;
            rows.push_back({text_value(s.column_text(0)), text_value(s.column_text(1)), text_value(s.column_text(2)),
                            text_value("U"), text_value(t->schema), text_value(t->name), text_value("B"),
                            text_value("U"), text_value("Y"), text_value("N"), text_value("N"), text_value("R"),
                            text_value("Y"), text_value(s.column_text(4)), text_value(s.column_text(0)),
                            text_value(s.column_text(5))});
        }
        return true;
    }
    return false;
}

}  // namespace db2sim
