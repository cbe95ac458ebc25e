/*
 * Wraps the DB2 CLI for a single connection. initialize loads the library and allocates the
 * environment and connection handles. connect opens the link and remembers the credentials that
 * worked, so reconnect can put a fresh handle on the same database after a loss. Every CLI result
 * goes through check_err, which asks get_diag_text for the failing handle's records, maps known
 * native errors to friendly texts and trims the rest with cut_message. Lost-connection diagnostics
 * set the engine's flag, or the flag a thread registered through background_diagnostics.
 * Statements come from new_statement and are freed by their wrappers when they leave scope.
 */
#include "db2/db2_engine.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "db2/db2_database.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Thrown by initialize both when the CLI library fails to load and when the environment handle
// cannot be allocated; no diagnostics are read in either case.
const char* const no_environment_text =
    "Cannot find DB2 environment. Make sure you have valid DB2 installation on your system";

// Pairs a DB2 native error code with the text get_diag_text reports instead of the driver's own
// message.
struct native_message {
    SQLINTEGER native_error;
    const char* text;
};
// Friendly texts for the failures a user can fix; the error handler knows the same two.
const native_message message_table[] = {
    {-1032, "Cannot connect to DB2 server. Check to verify that DB2 server is launched and allows connection."},
    {-30082, "Incorrect username or password"},
};

// What DB2 answers when the connection is gone: a communication error (SQL30081N), a connection
// that cannot be made or no longer exists, a statement whose completion is unknown.
// The flag of the thread inside a db2_engine::background_diagnostics, null elsewhere.
thread_local bool* background_lost = nullptr;

// Building a u16string from state needs SQLWCHAR to be char16_t; the native error -30081 counts
// whatever the state is.
bool is_lost_connection(const SQLWCHAR* state, SQLINTEGER native_error) {
    const std::u16string code(state);
    return native_error == -30081 || code == u"08001" || code == u"08003" || code == u"40003";
}

// The CLI signatures take non-const SQLWCHAR pointers even for input strings; the text must
// outlive the call that receives the pointer.
SQLWCHAR* wide_arg(const std::u16string& text) { return const_cast<SQLWCHAR*>(text.c_str()); }

// A DB2 diagnostic as the user reads it: the message id (SQL0204N) and the message proper, up
// to "SQLSTATE", without the driver's tags and the blanks around the message. A text of another
// shape is kept whole.
std::string cut_message(const std::string& message) {
    // For [CLI Driver] SQL0204N  'S.T' is an undefined name.  SQLSTATE=42704 the id is SQL0204N
    // and the result is SQL0204N 'S.T' is an undefined name.
    const size_t sql = message.find(" SQL");
    if (sql == std::string::npos) return message;
    const size_t blank = message.find(' ', sql + 4);
    const size_t state = message.find("SQLSTATE");
    // When the first " SQL" found belongs to " SQLSTATE", state lies before blank and the text is
    // kept whole.
    if (blank == std::string::npos || state == std::string::npos || state < blank) return message;
    const std::string id = message.substr(sql + 1, blank - sql - 1);
    const size_t first = message.find_first_not_of(' ', blank);
    const size_t last = message.find_last_not_of(' ', state - 1);
    // Nothing but blanks between the id and SQLSTATE gives the id alone.
    if (first == std::string::npos || first >= state) return id;
    return id + " " + message.substr(first, last + 1 - first);
}

}  // namespace

db2_exception::db2_exception(SQLRETURN result, std::string message) : tk_exception(std::move(message), 0) {
    TK_TRACE(2, "db2_exception::ctor");
    (void)result;
}

db2_exception::db2_exception(SQLRETURN result, const std::u16string& message) : tk_exception(message, 0) {
    TK_TRACE(2, "db2_exception::ctor");
    (void)result;
}

// With delimiter '"', a"b gives "a""b"; the reserve covers the two outer delimiters only, and each
// doubled delimiter grows the string further.
std::u16string db2_enclose(std::u16string_view text, char16_t delimiter) {
    std::u16string enclosed;
    enclosed.reserve(text.size() + 2);
    enclosed += delimiter;
    for (char16_t c : text) {
        enclosed += c;
        if (c == delimiter) enclosed += delimiter;
    }
    enclosed += delimiter;
    return enclosed;
}

std::u16string db2_quote(const std::u16string& identifier) { return db2_enclose(identifier, u'"'); }

// MY_T% becomes MY\_T\%, so the catalog call no longer treats _ and % as wildcards.
std::u16string db2_pattern(const std::u16string& name) {
    std::u16string pattern;
    pattern.reserve(name.size());
    for (char16_t c : name) {
        if (c == u'%' || c == u'_' || c == u'\\') pattern += u'\\';
        pattern += c;
    }
    return pattern;
}

db2_engine::db2_engine() { TK_TRACE(2, "db2_engine::ctor"); }

db2_engine::~db2_engine() {
    TK_TRACE(2, "db2_engine::dtor");
    // The handle wrappers disconnect and free in reverse order of declaration; nothing here throws.
}

const cli_library& db2_engine::cli() const {
    if (!cli_) throw tk_mail_assertion("db2_engi", 96);
    return *cli_;
}

void db2_engine::initialize() {
    TK_TRACE(2, "db2_engine::initialize");
    // The library is loaded only once; a later initialize reuses it and allocates the handles
    // again.
    if (!cli_) {
        try {
            cli_ = std::make_unique<cli_library>();
        } catch (const tk_exception& e) {
            TK_TRACE(3, "db2_engine::initialize: %s", e.what());
            throw db2_exception(SQL_ERROR, no_environment_text);
        }
    }
    // On failure the wrapper is reset before the throw, so the engine keeps no half-made
    // environment handle.
    SQLRETURN rc = environment_.allocate(*cli_, SQL_NULL_HANDLE);
    if (rc != SQL_SUCCESS) {
        environment_.reset();
        throw db2_exception(rc, no_environment_text);
    }
    // ODBC requires the version attribute on the environment before any connection is allocated
    // from it, so this order cannot change.
    rc = cli_->SQLSetEnvAttr(environment_.get(), SQL_ATTR_ODBC_VERSION,
                             reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_OV_ODBC3)), 0);
    check_err(rc, SQL_HANDLE_ENV, environment_.get());
    rc = connection_.allocate(*cli_, environment_.get());
    // A failed connection allocation leaves its diagnostics on the input handle, which is why the
    // environment is checked here.
    check_err(rc, SQL_HANDLE_ENV, environment_.get());
    // The connect type must be set before SQLConnectW; reconnect sets it again on its new handle.
    rc = cli_->SQLSetConnectAttrW(connection_.get(), SQL_ATTR_CONNECTTYPE,
                                  reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_CONCURRENT_TRANS)), 0);
    check_err(rc, SQL_HANDLE_DBC, connection_.get());
    // Set last, so any throw above leaves initialized_ false and the next connect calls initialize
    // again.
    initialized_ = true;
}

void db2_engine::connect(const std::u16string& database, const std::u16string& user,
                         const std::u16string& password) {
    TK_TRACE(2, "db2_engine::connect(%s,%s,***)", TK_W(database), TK_W(user));
    if (!initialized_) initialize();
    if (connected_) {
        TK_TRACE(2, "Connection was established already - disconnecting...");
        // A failing disconnect throws through check_err with connected_ still true, and no new
        // connection is attempted.
        check_err(cli_->SQLDisconnect(connection_.get()), SQL_HANDLE_DBC, connection_.get());
        connected_ = false;
    }
    const SQLRETURN rc = cli_->SQLConnectW(connection_.get(), wide_arg(database), SQL_NTS, wide_arg(user), SQL_NTS,
                                           wide_arg(password), SQL_NTS);
    check_err(rc, SQL_HANDLE_DBC, connection_.get());
    // The credentials are stored only after a successful connect, so reconnect always uses the
    // last ones that worked.
    connected_ = true;
    // A successful connect clears the engine's lost flag; a thread-local background flag belongs
    // to its owner and is not touched.
    connection_lost_ = false;
    TK_TRACE(1, "The connection has been established");
    database_ = database;
    user_ = user;
    password_ = password;
}

void db2_engine::reconnect() {
    TK_TRACE(2, "db2_engine::reconnect");
    if (!initialized_) throw tk_mail_assertion("db2_engi", __LINE__);
    // The handle of the lost connection is freed (its disconnect failing is of no interest) and
    // a new one takes its place, with the same attributes.
    connection_.reset();
    connected_ = false;
    // As in initialize, allocation errors are read from the environment handle.
    check_err(connection_.allocate(*cli_, environment_.get()), SQL_HANDLE_ENV, environment_.get());
    check_err(cli_->SQLSetConnectAttrW(connection_.get(), SQL_ATTR_CONNECTTYPE,
                                       reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(SQL_CONCURRENT_TRANS)), 0),
              SQL_HANDLE_DBC, connection_.get());
    // connect assigns database_, user_ and password_ from its parameters, which would otherwise be
    // references to those same members.
    const std::u16string database = database_;
    const std::u16string user = user_;
    const std::u16string password = password_;
    connect(database, user, password);
}

std::unique_ptr<db2_database> db2_engine::open_db(const std::u16string& schema, const std::u16string& user,
                                                  const std::u16string& /*password*/) {
    TK_TRACE(2, "db2_engine::open_db( %s, %s, *** )", TK_W(schema), TK_W(user));
    // Makes no CLI call; whether the schema exists is not checked here.
    return std::make_unique<db2_database>(schema);
}

std::vector<std::u16string> db2_engine::get_contents() {
    TK_TRACE(2, "db2_engine::get_contents");
    if (!connected_) throw db2_exception(SQL_ERROR, "Not connected to DB2 server");
    return list_schemas();
}

cli_statement db2_engine::new_statement() {
    // The cli_statement returned by value owns the new handle; callers keep it alive for as long
    // as they use the raw handle.
    if (!connection_) throw tk_mail_assertion("db2_engi", 212);
    cli_statement statement;
    check_err(statement.allocate(*cli_, connection_.get()), SQL_HANDLE_DBC, connection_.get());
    return statement;
}

// The CLI's schema listing (catalog "", schema "%", table ""): one row per schema. Repeats are
// dropped all the same, so a driver that answers per table still gives each schema once.
std::vector<std::u16string> db2_engine::list_schemas() {
    cli_statement statement = new_statement();
    SQLHANDLE stmt = statement.get();
    std::u16string empty;
    std::u16string all = u"%";
    // An empty catalog and table, each with length 0, plus schema "%" asks for the schema list;
    // column 2 of the result is TABLE_SCHEM.
    check_err(cli_->SQLTablesW(stmt, wide_arg(empty), 0, wide_arg(all), SQL_NTS, wide_arg(empty), 0, nullptr, 0),
              SQL_HANDLE_STMT, stmt);
    // 129 units give SQLBindCol 258 bytes: room for 128 characters and the terminator.
    SQLWCHAR schema[129];
    SQLLEN schema_ind = 0;
    check_err(cli_->SQLBindCol(stmt, 2, SQL_C_WCHAR, schema, sizeof(schema), &schema_ind), SQL_HANDLE_STMT, stmt);
    std::vector<std::u16string> result;
    for (;;) {
        const SQLRETURN rc = cli_->SQLFetch(stmt);
        // SQL_NO_DATA ends the loop before check_err, which would throw on it as on any result
        // other than SQL_SUCCESS.
        if (rc == SQL_NO_DATA) break;
        check_err(rc, SQL_HANDLE_STMT, stmt);
        if (schema_ind == SQL_NULL_DATA) continue;
        std::u16string name(schema);
        TK_TRACE(1, "Found: %s", TK_W(name));
        // A linear search keeps the CLI's order and drops repeats; the cost grows with the square
        // of the schema count.
        if (std::find(result.begin(), result.end(), name) == result.end()) result.push_back(std::move(name));
    }
    // Unbinding stops the statement from pointing at the local buffers once they are gone; the
    // handle itself is freed when statement leaves scope.
    cli_->SQLFreeStmt(stmt, SQL_UNBIND);
    cli_->SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    cli_->SQLFreeStmt(stmt, SQL_CLOSE);
    return result;
}

std::vector<std::u16string> db2_engine::list_tables(const std::u16string& schema_pattern,
                                                    const std::u16string& table_pattern) {
    TK_TRACE(2, "schema_pattern=%s, table_pattern=%s", TK_W(schema_pattern), TK_W(table_pattern));
    // The first character decides the mode, so an empty pattern is refused before it is read.
    if (schema_pattern.empty()) throw tk_mail_assertion("db2_engi", 160);
    const bool schema_mode = schema_pattern[0] == u'%';
    cli_statement statement = new_statement();
    SQLHANDLE stmt = statement.get();
    std::u16string type = u"TABLE";
    SQLRETURN rc;
    if (schema_mode) {
        // In schema mode the table name and type are null, so each table of the matching schemas
        // gives a row and schema names repeat.
        rc = cli_->SQLTablesW(stmt, nullptr, 0, wide_arg(schema_pattern), SQL_NTS, nullptr, 0, nullptr, 0);
    } else {
        rc = cli_->SQLTablesW(stmt, nullptr, 0, wide_arg(schema_pattern), SQL_NTS, wide_arg(table_pattern), SQL_NTS,
                              wide_arg(type), SQL_NTS);
    }
    check_err(rc, SQL_HANDLE_STMT, stmt);
    // 129 units: names of up to 128 characters come back whole.
    SQLWCHAR schema[129];
    SQLWCHAR table[129];
    SQLLEN schema_ind = 0;
    SQLLEN table_ind = 0;
    check_err(cli_->SQLBindCol(stmt, 2, SQL_C_WCHAR, schema, sizeof(schema), &schema_ind), SQL_HANDLE_STMT, stmt);
    check_err(cli_->SQLBindCol(stmt, 3, SQL_C_WCHAR, table, sizeof(table), &table_ind), SQL_HANDLE_STMT, stmt);
    std::vector<std::u16string> result;
    for (;;) {
        rc = cli_->SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        check_err(rc, SQL_HANDLE_STMT, stmt);
        const SQLWCHAR* value = schema_mode ? schema : table;
        const SQLLEN indicator = schema_mode ? schema_ind : table_ind;
        // A NULL name in the chosen column becomes an empty string instead of being skipped,
        // keeping one entry per row.
        std::u16string name = indicator == SQL_NULL_DATA ? std::u16string() : std::u16string(value);
        TK_TRACE(1, "Found: %s", TK_W(name));
        result.push_back(std::move(name));
    }
    cli_->SQLFreeStmt(stmt, SQL_UNBIND);
    cli_->SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    cli_->SQLFreeStmt(stmt, SQL_CLOSE);
    return result;
}

void db2_engine::execute(const std::u16string& statement_text) {
    // The statement's wrapper frees it even when check_err throws.
    if (!connection_) throw tk_mail_assertion("db2_engi", 212);
    cli_statement statement = new_statement();
    check_err(cli_->SQLExecDirectW(statement.get(), wide_arg(statement_text), SQL_NTS), SQL_HANDLE_STMT,
              statement.get());
    cli_->SQLFreeStmt(statement.get(), SQL_CLOSE);
}

int32_t db2_engine::get_record_count(const std::u16string& table_expression) {
    // For "S"."T" the text is SELECT count(*) FROM "S"."T"; the expression is pasted as given.
    const std::u16string text = u"SELECT count(*) FROM " + table_expression;
    cli_statement statement = new_statement();
    SQLHANDLE stmt = statement.get();
    int32_t count = 0;
    try {
        check_err(cli_->SQLExecDirectW(stmt, wide_arg(text), SQL_NTS), SQL_HANDLE_STMT, stmt);
        SQLINTEGER value = 0;
        SQLLEN indicator = 0;
        // The column is bound after execution, once the result set exists; SQL_C_LONG fills a
        // 32-bit SQLINTEGER.
        check_err(cli_->SQLBindCol(stmt, 1, SQL_C_LONG, &value, sizeof(value), &indicator), SQL_HANDLE_STMT, stmt);
        // Only SQL_SUCCESS counts: a fetch with info, no row or a NULL count leaves 0.
        if (cli_->SQLFetch(stmt) == SQL_SUCCESS && indicator != SQL_NULL_DATA) count = value;
        check_err(cli_->SQLFreeStmt(stmt, SQL_UNBIND), SQL_HANDLE_STMT, stmt);
        check_err(cli_->SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt);
    } catch (const db2_exception&) {
        check_err(cli_->SQLFreeStmt(stmt, SQL_UNBIND), SQL_HANDLE_STMT, stmt);
        check_err(cli_->SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt);
        return 0;
    }
    return count;
}

std::string db2_engine::get_diag_text(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::string accumulated;
    // Without a loaded library or a handle there is nothing to read, and the text is empty.
    if (!cli_ || handle == nullptr) return accumulated;
    // Records are numbered from 1; the loop stops at the first call that returns neither success
    // nor success with info, normally SQL_NO_DATA after the last record.
    for (SQLSMALLINT record = 1;; ++record) {
        // Six units: the five SQLSTATE characters and the terminator.
        SQLWCHAR state[6] = {};
        SQLWCHAR message[1025] = {};
        SQLINTEGER native_error = 0;
        SQLSMALLINT length = 0;
        SQLRETURN rc = cli_->SQLGetDiagRecW(handle_type, handle, record, state, &native_error, message,
                                            static_cast<SQLSMALLINT>(std::size(message)), &length);
        if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
        std::u16string whole(message);
        // A record longer than the buffer was cut (SQL_SUCCESS_WITH_INFO): ask again for all of it.
        if (rc == SQL_SUCCESS_WITH_INFO && length >= SQLSMALLINT(std::size(message))) {
            // length counts characters without the terminator, so length + 1 units hold the whole
            // text; if the second call fails, the cut text stays.
            std::vector<SQLWCHAR> longer(size_t(length) + 1);
            rc = cli_->SQLGetDiagRecW(handle_type, handle, record, state, &native_error, longer.data(),
                                      static_cast<SQLSMALLINT>(longer.size()), &length);
            if (rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) whole.assign(longer.data());
        }
        // A thread inside background_diagnostics sets its own flag, leaving the engine's flag to
        // the caller that waits for it.
        if (is_lost_connection(state, native_error)) {
            if (background_lost != nullptr)
                *background_lost = true;
            else
                connection_lost_ = true;
        }
        const native_message* known = nullptr;
        // Should several entries match, the last one wins; with two distinct codes in the table,
        // at most one matches.
        for (const native_message& entry : message_table) {
            if (entry.native_error == native_error) known = &entry;
        }
        const std::string message_text = tk_to_ansi(whole);
        // The trace line is built only when trace level 2 is on.
        if (tk_trace_on(2)) {
            const std::string line = "ODBC error. SQLState: " + tk_trace_utf8(state) + " Message: " + message_text +
                                     "  Native Error: " + std::to_string(native_error);
            TK_TRACE(2, "db2_engine::check_err. %s", line.c_str());
        }
        // Records are joined by single blanks, each as its friendly text or its cut message.
        if (!accumulated.empty()) accumulated += ' ';
        accumulated += known != nullptr ? std::string(known->text) : cut_message(message_text);
    }
    return accumulated;
}

bool db2_engine::connection_lost() const noexcept {
    // On a background thread, either flag being set means the connection is lost.
    return connection_lost_ || (background_lost != nullptr && *background_lost);
}

// The pointer lives in thread-local storage, so guards on different threads do not interfere; the
// destructor sets it back to null.
db2_engine::background_diagnostics::background_diagnostics(bool* lost) noexcept { background_lost = lost; }

db2_engine::background_diagnostics::~background_diagnostics() { background_lost = nullptr; }

void db2_engine::check_err(SQLRETURN result, SQLSMALLINT handle_type, SQLHANDLE handle) {
    // Every other result, SQL_SUCCESS_WITH_INFO and SQL_NO_DATA included, throws; fetch loops test
    // SQL_NO_DATA themselves before calling.
    if (result == SQL_SUCCESS) return;
    throw db2_exception(result, get_diag_text(handle_type, handle));
}
