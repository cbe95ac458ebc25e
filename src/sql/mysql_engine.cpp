/*
 * Owns the single client connection and everything sent on it outside the databases and
 * record-sets. connect prepares a fresh handle, stores the login settings only once the server
 * accepts it, then sets the character set, foreign-key checking and write time-out, tracing those
 * failures without throwing. begin_run and end_run bracket a run with one read-only snapshot,
 * tracked by in_snapshot_. kill_query reuses the stored settings for a second, throw-away
 * connection. sql_exception packs the client library's error number into a tk_exception code, and
 * is_lost_connection unpacks it again.
 */
#include "sql/mysql_engine.h"

#include <errmsg.h>
#include <mysql.h>

#include <string>

#include "sql/mysql_database.h"
#include "sql/mysql_recordset.h"
#include "sql/mysql_types.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
// ER_CONNECTION_KILLED: MariaDB's answer on a session killed from another connection.
constexpr unsigned connection_killed = 1927;
}  // namespace

// The client handle lives inside the engine, prepared by mysql_init on it, with the settings of
// its connection (a second connection ends the statements it abandons).
struct sql_engine::client {
    // Held by value inside a heap-allocated client, so the address get_handle hands out stays the
    // same for the engine's life, even across reconnects, because mysql_init runs again on the
    // same storage.
    MYSQL handle;
    // Written only after mysql_real_connect succeeds, so a failed connect leaves the previous
    // settings for reconnect and kill_query.
    std::string host;
    std::string user;
    std::string password;
    int32_t port = 0;
};

// Uses the engine instance's handle; the message and number are whatever the last call on that
// connection left.
sql_exception::sql_exception() : sql_exception(sql_engine::get_instance().get_handle()) {}

sql_exception::sql_exception(st_mysql* handle) : sql_exception(handle, mysql_errno(handle)) {}

// Example: error 2013 gives code 0x400000 | 0x7DD = 0x4007DD. Numbers above 0xFFFF lose their high
// bits to the mask.
sql_exception::sql_exception(st_mysql* handle, unsigned error_number)
    : tk_exception(mysql_error(handle), code_base | (static_cast<int>(error_number) & 0xFFFF), 0) {
    TK_TRACE(2, "sql_exception::sql_exception( msg=%s)", what());
    TK_TRACE(2, "Got MySQL error code=%d", code());
}

bool sql_exception::is_lost_connection(unsigned error_number) noexcept {
    return error_number == CR_SERVER_GONE_ERROR || error_number == CR_SERVER_LOST ||
           error_number == CR_SERVER_LOST_EXTENDED || error_number == connection_killed;
}

bool sql_exception::is_lost_connection(const tk_exception& error) noexcept {
    // The bits above the low 16 must equal code_base exactly; a code of 0 or of another family
    // answers false before the number is looked at.
    if ((error.code() & ~0xFFFF) != code_base) return false;
    return is_lost_connection(static_cast<unsigned>(error.code() & 0xFFFF));
}

sql_auth_not_supported_exception::sql_auth_not_supported_exception()
    : tk_exception("The program does not support authentication protocol requested by server. "
                   "See 'Troubleshooting' article of the product documentation.",
                   0, 1) {}

sql_engine::sql_engine() : client_(std::make_unique<client>()) { initialize(); }

// Throwing and catching here reuses sql_exception's message text, so the destructor still never
// lets an exception out.
sql_engine::~sql_engine() {
    if (connected_) {
        try {
            if (mysql_query(&client_->handle, "SET FOREIGN_KEY_CHECKS = 1") != 0)
                throw sql_exception(&client_->handle);
        } catch (const tk_exception& e) {
            TK_TRACE(2, "Cannot turn ON foreign key check: %s", e.what());
        }
    }
    // An engine that never connected sends nothing; its handle still holds the options' memory.
    release_handle();
}

void sql_engine::initialize() {
    TK_TRACE(1, "sql_engine::initialize");
    // mysql_init prepares the handle in place; the options must be set before mysql_real_connect
    // reads them.
    mysql_init(&client_->handle);
    TK_TRACE(1, "sql_engine::initialize - 1");
    mysql_options(&client_->handle, MYSQL_READ_DEFAULT_GROUP, "Ferrovane MySQL Lib");
    TK_TRACE(1, "sql_engine::initialize - 2");
    const unsigned int connect_timeout = 10;
    mysql_options(&client_->handle, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
    TK_TRACE(1, "sql_engine::initialize - END");
}

void sql_engine::release_handle() noexcept {
    mysql_close(&client_->handle);
    connected_ = false;
}

st_mysql* sql_engine::get_handle() const noexcept { return &client_->handle; }

const char* sql_engine::read_server_info() { return mysql_get_server_info(&client_->handle); }

// The exception is built only for its message; a failure returns false instead of throwing.
bool sql_engine::send_quietly(const char* statement, const char* failure_format) {
    if (mysql_query(&client_->handle, statement) == 0) return true;
    const sql_exception failure(&client_->handle);
    TK_TRACE(2, failure_format, failure.what());
    return false;
}

void sql_engine::set_names() {
    TK_TRACE(3, "Setting UTF-8 collation...");
    // "utf8" is the 3-byte form on current servers and would turn every 4-byte character into
    // '?'; utf8mb4 (5.5.3 and later, every MariaDB) carries all of Unicode. A server that turns
    // utf8mb4 down gets the 3-byte form.
    uint32_t version = 0;
    // When the version text cannot be parsed, utf8mb4 is still tried first. Example: "5.1.73"
    // gives 0x050149, below 0x050503, so only SET NAMES UTF8 is sent.
    const bool known = sql_parse_version(read_server_info(), version);
    if (!known || version >= version_utf8mb4) {
        if (mysql_query(&client_->handle, "SET NAMES utf8mb4") == 0) return;
        const sql_exception failure(&client_->handle);
        TK_TRACE(2, "Cannot set UTF-8 collation: %s", failure.what());
    }
    if (mysql_query(&client_->handle, "SET NAMES UTF8") == 0) return;
    const sql_exception failure(&client_->handle);
    TK_TRACE(3, "Failed");
    TK_TRACE(2, "Cannot set UTF-8 collation: %s", failure.what());
}

void sql_engine::connect(const std::string& host, const std::string& user,
                         const std::string& password, int32_t port) {
    TK_TRACE(2, "sql_engine::connect(%s,%s,%s)", host.c_str(), user.c_str(), "***");
    if (connected_) {
        TK_TRACE(2, "Connection was established already - disconnecting...");
    }
    // A closed handle is released: it is prepared again, with its options, before reconnecting.
    // The same holds after a failed attempt, so every attempt starts from a fresh handle.
    release_handle();
    // Cleared before the attempt, so a connect that throws leaves version 0 and no snapshot
    // recorded.
    version_ = 0;
    in_snapshot_ = false;
    initialize();

    TK_TRACE(3, "Connecting to MySQL server...");
    // An empty host passes nullptr, so the library uses its local default; port 0 likewise leaves
    // the choice to the library.
    if (mysql_real_connect(&client_->handle, host.empty() ? nullptr : host.c_str(), user.c_str(),
                           password.c_str(), nullptr, static_cast<unsigned int>(port), nullptr,
                           0) == nullptr) {
        // MariaDB's client library reports a TCP server it cannot reach with 2002, the number the
        // MySQL library keeps for the local socket; callers know that failure as 2003.
        const bool over_tcp = !host.empty() && host != "localhost";
        if (over_tcp && mysql_errno(&client_->handle) == CR_CONNECTION_ERROR)
            throw sql_exception(&client_->handle, CR_CONN_HOST_ERROR);
        throw sql_exception(&client_->handle);
    }
    // Set before set_names and the version check, so an exception thrown below still leaves the
    // engine connected, and the destructor then re-enables foreign-key checks.
    connected_ = true;
    client_->host = host;
    client_->user = user;
    client_->password = password;
    client_->port = port;
    set_names();

    const char* version_text = read_server_info();
    // An empty or missing version text returns here: version_ stays 0, and the foreign-key and
    // time-out statements are not sent.
    if (version_text == nullptr || *version_text == '\0') return;
    TK_TRACE(2, "Got MySQL server version: %s", version_text);
    uint32_t version = 0;
    if (!sql_parse_version(version_text, version)) {
        TK_TRACE(3, "Invalid MySQL version: %s", version_text);
        throw tk_mail_assertion("sql_engi", 112);
    }
    version_ = version;
    TK_TRACE(1, "Hex version: %08X", version_);
    // Thrown after connected_ and the settings are stored, so the connection stays open.
    if (version_ == 0x040100 && !password.empty()) throw sql_auth_not_supported_exception();

    // The destructor sends the matching "= 1" while still connected.
    send_quietly("SET FOREIGN_KEY_CHECKS = 0", "Cannot turn off foreign key check: %s");
    // A table is read as one stream; while the converter waits (an error dialog), the server
    // must not give up on the rows it has not yet delivered.
    const std::string timeout =
        "SET SESSION net_write_timeout = " + std::to_string(net_write_timeout_seconds);
    send_quietly(timeout.c_str(), "Cannot set net_write_timeout: %s");
}

void sql_engine::reconnect() {
    TK_TRACE(2, "sql_engine::reconnect");
    // Copies: connect stores the settings again into the same places.
    const std::string host = client_->host;
    const std::string user = client_->user;
    const std::string password = client_->password;
    const int32_t port = client_->port;
    connect(host, user, password, port);
}

bool sql_engine::connection_lost() const noexcept {
    // mysql_errno reports only the most recent call, which is 0 after a success, so this answers
    // false then.
    return sql_exception::is_lost_connection(mysql_errno(&client_->handle));
}

void sql_engine::begin_run(bool server_time_zone) {
    TK_TRACE(2, "sql_engine::begin_run(server_time_zone=%d)", server_time_zone ? 1 : 0);
    // A run that follows another on the same connection starts from the server's own zone.
    const char* zone_statement =
        server_time_zone ? "SET time_zone = @@global.time_zone" : "SET time_zone = '+00:00'";
    // Only setting the zone must succeed; when reading it back fails, the trace falls back to the
    // descriptive text chosen above.
    if (mysql_query(&client_->handle, zone_statement) != 0) throw sql_exception(&client_->handle);
    std::string zone = server_time_zone ? "the server's" : "UTC";
    if (mysql_query(&client_->handle, "SELECT @@session.time_zone, @@system_time_zone") == 0) {
        const sql_result answer(mysql_store_result(&client_->handle));
        MYSQL_ROW row = answer == nullptr ? nullptr : mysql_fetch_row(answer.get());
        if (row != nullptr && row[0] != nullptr) {
            zone = row[0];
            // Example: session zone "SYSTEM" with system zone "CET" is traced as "SYSTEM (CET)".
            if (zone == "SYSTEM" && row[1] != nullptr) zone += std::string(" (") + row[1] + ")";
        }
    }
    TK_TRACE(3, "TIMESTAMP columns are read in time zone %s", zone.c_str());

    // Without REPEATABLE READ the snapshot would be taken afresh by every statement.
    if (mysql_query(&client_->handle, "SET SESSION TRANSACTION ISOLATION LEVEL REPEATABLE READ") != 0)
        throw sql_exception(&client_->handle);
    // A server that rejects the READ ONLY form gets the plain form; when both fail, the error
    // thrown is the second one's.
    if (mysql_query(&client_->handle, "START TRANSACTION WITH CONSISTENT SNAPSHOT, READ ONLY") != 0 &&
        mysql_query(&client_->handle, "START TRANSACTION WITH CONSISTENT SNAPSHOT") != 0)
        throw sql_exception(&client_->handle);
    // Set only once a transaction has started, so end_run sends COMMIT only for a snapshot that
    // exists.
    in_snapshot_ = true;
    TK_TRACE(3, "Reading every table in one consistent snapshot");
}

void sql_engine::end_run() noexcept {
    if (!in_snapshot_) return;
    // Cleared before COMMIT, so a second end_run sends nothing. On a lost connection the flag is
    // still cleared.
    in_snapshot_ = false;
    if (connected_) send_quietly("COMMIT", "Cannot end the snapshot: %s");
}

bool sql_engine::kill_query(unsigned long connection_id) noexcept {
    TK_TRACE(2, "sql_engine::kill_query(%lu)", connection_id);
    if (!connected_) return false;
    try {
        // A separate local handle with the same option group and connect time-out as initialize;
        // it is closed on both the success and the failure path.
        MYSQL killer;
        mysql_init(&killer);
        mysql_options(&killer, MYSQL_READ_DEFAULT_GROUP, "Ferrovane MySQL Lib");
        const unsigned int connect_timeout = 10;
        mysql_options(&killer, MYSQL_OPT_CONNECT_TIMEOUT, &connect_timeout);
        bool killed = false;
        if (mysql_real_connect(&killer, client_->host.empty() ? nullptr : client_->host.c_str(),
                               client_->user.c_str(), client_->password.c_str(), nullptr,
                               static_cast<unsigned int>(client_->port), nullptr, 0) == nullptr) {
            TK_TRACE(2, "Cannot connect to end the query: %s", mysql_error(&killer));
        } else {
            // KILL QUERY ends only the running statement; the target connection and its
            // transaction remain.
            const std::string statement = "KILL QUERY " + std::to_string(connection_id);
            killed = mysql_query(&killer, statement.c_str()) == 0;
            if (!killed) TK_TRACE(2, "Cannot end the query: %s", mysql_error(&killer));
        }
        mysql_close(&killer);
        return killed;
    } catch (...) {
        // Catches everything, so the noexcept promise holds even if building the statement throws.
        return false;
    }
}

std::unique_ptr<udb_database> sql_engine::create_db(const std::u16string& name) {
    TK_TRACE(2, "sql_engine::create_db(%s)", TK_W(name));
    // __LINE__ gives each refused operation its own assertion number.
    throw tk_mail_assertion("sql_engi", __LINE__);
}

void sql_engine::db_delete(const std::u16string& name) {
    TK_TRACE(2, "sql_engine::db_delete(%s)", TK_W(name));
    throw tk_mail_assertion("sql_engi", __LINE__);
}

bool sql_engine::is_db_exist(const std::u16string& name) {
    TK_TRACE(1, "sql_engine::is_db_exist(%s)", TK_W(name));
    // A successful check leaves this database selected on the shared connection, which changes
    // what later unqualified statements refer to.
    return mysql_select_db(&client_->handle, tk_to_utf8(name).c_str()) == 0;
}

std::unique_ptr<udb_database> sql_engine::open_db(const std::u16string& name, int32_t mode,
                                                  const std::u16string& /*extra*/) {
    TK_TRACE(2, "sql_engine::open_db (%s)", TK_W(name));
    TK_TRACE(3, "Opening MySQL database '%s'", TK_W(name));
    // The database must be selected before sql_database is built, because its constructor lists
    // the tables of the current database.
    if (mysql_select_db(&client_->handle, tk_to_utf8(name).c_str()) != 0)
        throw sql_exception(&client_->handle);
    return std::make_unique<sql_database>(name, &client_->handle, mode);
}

std::vector<std::u16string> sql_engine::get_contents() {
    TK_TRACE(2, "sql_engine::get_contents");
    TK_TRACE(2, "Step #1");
    // A null wildcard asks for every database.
    MYSQL_RES* result = mysql_list_dbs(&client_->handle, nullptr);
    if (result == nullptr) throw sql_exception(&client_->handle);
    sql_tmp_recordset reader(result);
    std::vector<std::u16string> names;
    for (reader.reset(); !reader.is_eof(); reader.next()) {
        // Only the first column is read; it carries the database name.
        names.push_back(reader.get_item()->at(0).to_wstring());
        TK_TRACE(2, "Got database %s", TK_W(names.back()));
    }
    return names;
}

std::u16string sql_engine::quote_name(std::u16string_view name) const {
    // Quoting follows the stored version_, which is 0 until a version is read and can be changed
    // through set_version.
    return sql_quote_name(name, version_);
}
