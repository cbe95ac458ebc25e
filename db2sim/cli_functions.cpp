// The exported CLI functions of libdb2sim.so, part one: handles, environment and connection
// attributes, connecting, preparing and executing statements (data at execution included),
// statement attributes and diagnostics; also the fault injection and the round-trip latency every
// call honours. Every call runs under one process-wide lock, so handles may be used from any
// thread, one call at a time. Handles are checked against the set of live handles before use: a
// stale or foreign pointer gives SQL_INVALID_HANDLE instead of a crash. Binding and converting
// parameters is in cli_parameters.cpp; columns, fetching, descriptions, catalog result sets and
// LOB locators are in cli_results.cpp.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "cli_internal.h"

using namespace db2sim;
using namespace db2sim::cli;

namespace db2sim::cli {

// Recursive, so a thread that already holds it may lock it again without deadlocking. The exported
// functions take it once on entry and hold it for the whole call.
std::recursive_mutex g_lock;
// Each handle's address is inserted right after allocation and erased just before delete, so a
// pointer stays here only while its handle exists.
std::unordered_set<const void*> g_live;

}  // namespace db2sim::cli

namespace {

// ---------------------------------------------------------------------------------------------
// Fault injection: DB2SIM_FAIL=<function>:<n>:<sqlcode>[,...] makes the n-th call of that
// function (counted from the allocation of an environment) fail with that SQLCODE.

struct fault_rule {
    // Compared with the exported name that each call passes to injected, e.g. "SQLExecute"; one
    // rule matches only calls under that exact name.
    std::string function;
    // Matched against the per-name call count, which starts at 1, so a rule whose count parsed as
    // 0 or a negative number never fires.
    long nth;
    int sqlcode;
};
// Refilled by load_faults at each environment allocation; while it is empty, injected returns
// false at once.
std::vector<fault_rule> g_faults;
// Counts are kept per function name across all handles and connections, not per handle.
std::map<std::string, long> g_call_counts;

// Splits the setting on commas and each item on its first two colons. For example,
// "SQLExecute:3:-911,SQLConnectW:1:-30081" yields two rules. An item without two colons, such as
// an empty one between ",,", is skipped. Text that atol or atoi cannot read becomes 0.
void load_faults() {
    g_faults.clear();
    g_call_counts.clear();
    const char* setting = std::getenv("DB2SIM_FAIL");
    if (setting == nullptr) return;
    std::string all = setting;
    std::size_t start = 0;
    while (start < all.size()) {
        std::size_t end = all.find(',', start);
        std::string item = all.substr(start, end == std::string::npos ? std::string::npos : end - start);
        // The second colon is searched for only after the first one, so the function name ends at
        // c1 and the count lies strictly between c1 and c2.
        std::size_t c1 = item.find(':'), c2 = item.find(':', c1 == std::string::npos ? 0 : c1 + 1);
        if (c1 != std::string::npos && c2 != std::string::npos)
            g_faults.push_back({item.substr(0, c1), std::atol(item.substr(c1 + 1, c2 - c1 - 1).c_str()),
                                std::atoi(item.substr(c2 + 1).c_str())});
        if (end == std::string::npos) break;
        start = end + 1;
    }
}

// Known SQLCODEs get their own SQLSTATE and message text. Any other code falls back to SQLSTATE
// 58004 with a generic text, so a rule may name any negative code.
sim_error injected_error(int sqlcode) {
    switch (sqlcode) {
        case -911: return sql_error(-911, "40001", "The current transaction has been rolled back because of a deadlock or timeout.  Reason code \"2\".");
        case -1032: return sql_error(-1032, "57019", "No start database manager command was issued.");
        case -1013: return sql_error(-1013, "42705", "The database alias name or database name could not be found.");
        case -30081: return sql_error(-30081, "08001", "A communication error has been detected.  Communication protocol being used: \"TCP/IP\".");
        case -30082: return sql_error(-30082, "08001", "Security processing failed with reason \"24\" (\"USERNAME AND/OR PASSWORD INVALID\").");
        case -964: return sql_error(-964, "57011", "The transaction log for the database is full.");
        case -803: return sql_error(-803, "23505", "One or more values in the INSERT statement, UPDATE statement, or foreign key update caused by a DELETE statement are not valid because the primary key, unique constraint or unique index identified by \"1\" constrains table from having duplicate values for the index key.");
        default: return sql_error(sqlcode, "58004", "Failure injected by DB2SIM_FAIL.");
    }
}

// The connection a connection or statement handle belongs to; null for others.
dbc_handle* connection_of(handle_base* h) {
    if (h == nullptr) return nullptr;
    if (h->type == SQL_HANDLE_DBC) return static_cast<dbc_handle*>(h);
    // A statement reaches its connection through its dbc back pointer, so statement calls see the
    // lost flag of their connection.
    if (h->type == SQL_HANDLE_STMT) return static_cast<stmt_handle*>(h)->dbc;
    return nullptr;
}

}  // namespace

namespace db2sim::cli {

// True when this call must fail; the diagnostic goes on `h` (may be null). An injected
// communication error (-30081) loses the connection: every later call on it, other than
// disconnecting and freeing, fails with SQLSTATE 08003 as DB2 answers on a connection that no
// longer exists.
bool injected(const char* function, handle_base* h) {
    if (g_faults.empty()) return false;
    dbc_handle* connection = connection_of(h);
    const std::string name = function;
    // Once a connection is lost, this check comes before the counting below. Calls refused here do
    // not advance the count for that function name.
    if (connection != nullptr && connection->lost && name != "SQLDisconnect" && name != "SQLFreeStmt") {
        h->diags.push_back(sql_error(-900, "08003", "The application state is in error.  A database connection does not exist."));
        return true;
    }
    // The count grows only for calls that reach this line. For example, with the rule
    // SQLExecute:3:-911, the first two SQLExecute calls pass, the third fails with -911 and
    // SQLSTATE 40001, and the fourth passes again.
    long count = ++g_call_counts[name];
    for (const fault_rule& rule : g_faults) {
        if (rule.function == name && rule.nth == count) {
            // With a null handle, as in allocating an environment, the call still fails but leaves
            // no diagnostic record.
            if (h != nullptr) h->diags.push_back(injected_error(rule.sqlcode));
            if (rule.sqlcode == -30081 && connection != nullptr) connection->lost = true;
            return true;
        }
    }
    return false;
}

}  // namespace db2sim::cli

namespace {

// ---------------------------------------------------------------------------------------------
// Round trips: DB2SIM_LATENCY_US=<n> makes every call that a DB2 client would send to its server
// wait n microseconds before it takes the lock, so that the waits of several connections overlap
// as they would across a network. Read when an environment is allocated, like DB2SIM_FAIL.

std::atomic<long> g_latency_us{0};

// Any text that is not wholly a non-negative decimal number gives no delay: "abc", "50x" and "-5"
// all become 0. Values above ten seconds are clamped, so "20000000" becomes 10000000.
void load_latency() {
    const char* setting = std::getenv("DB2SIM_LATENCY_US");
    long us = 0;
    if (setting != nullptr) {
        char* end = nullptr;
        us = std::strtol(setting, &end, 10);
        if (end == setting || *end != '\0' || us < 0) us = 0;
        us = std::min(us, 10L * 1000 * 1000);  // at most 10 s a call
    }
    g_latency_us.store(us, std::memory_order_relaxed);
}

}  // namespace

namespace db2sim::cli {

// One round trip to the server; called before the lock is taken.
void round_trip() {
    // Relaxed ordering is enough because only the number itself is read; no other data depends on
    // it.
    const long us = g_latency_us.load(std::memory_order_relaxed);
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
}

}  // namespace db2sim::cli

namespace {

// Drops the result set and the current row. It also walks the connection's locator map and erases
// each locator owned by this statement, using the iterator that erase returns, while keeping those
// of other statements.
void close_cursor(stmt_handle* s) {
    s->rows.reset();
    s->has_row = false;
    s->current_row.clear();
    for (auto it = s->dbc->locators.begin(); it != s->dbc->locators.end();)
        it = it->second.owner == s ? s->dbc->locators.erase(it) : std::next(it);
    s->fetch_locators.clear();
}

// Closing the cursor first removes the locators that point at this statement before it is deleted.
// Removing it from the connection's list and from g_live means SQLDisconnect will not visit it
// again, and a later call with the same pointer is refused as an invalid handle.
void free_statement(stmt_handle* s) {
    close_cursor(s);
    auto& list = s->dbc->statements;
    list.erase(std::remove(list.begin(), list.end(), s), list.end());
    g_live.erase(s);
    delete s;
}

// ---------------------------------------------------------------------------------------------
// Execution

SQLRETURN finish_execute(stmt_handle* s) {
    // A query runs once; any other statement runs once per parameter set. For example,
    // SQL_ATTR_PARAMSET_SIZE 100 on an INSERT gives 100 rows.
    prepared_statement& p = *s->prepared;
    std::size_t rows = p.is_query() ? 1 : static_cast<std::size_t>(s->paramset_size);
    // Called back by execute for each row. It converts the bound value of each parameter for that
    // row into values, passing the target column when one exists and nullptr for parameters beyond
    // the targets.
    auto source = [s](std::size_t row, std::vector<value>& values, const std::vector<const column_def*>& targets) {
        for (std::size_t idx = 0; idx < values.size(); ++idx)
            convert_param(s, row, idx, idx < targets.size() ? targets[idx] : nullptr, values[idx]);
    };
    exec_result r = s->dbc->db->execute(p, rows, source, s->atomic == SQL_ATOMIC_NO ? array_mode::not_atomic : array_mode::atomic);
    // Data supplied at execution time has now been consumed, so it is discarded whether the rows
    // succeeded or not.
    s->pending.clear();
    // Only the first min(rows, row_status.size()) entries of the caller's status array are
    // written. A status of 0 maps to SQL_PARAM_SUCCESS, 1 to SQL_PARAM_ERROR, and anything else to
    // SQL_PARAM_UNUSED.
    if (s->param_status != nullptr)
        for (std::size_t row = 0; row < rows && row < r.row_status.size(); ++row)
            s->param_status[row] = r.row_status[row] == 0 ? SQL_PARAM_SUCCESS
                                   : r.row_status[row] == 1 ? SQL_PARAM_ERROR
                                                            : SQL_PARAM_UNUSED;
    if (s->params_processed != nullptr) *s->params_processed = r.rows_processed;
    s->row_count = r.row_count;
    if (r.rows) {
        s->rows = std::move(r.rows);
        // A new result set starts with one zero offset per result column.
        s->get_offsets.assign(s->rows->columns.size(), 0);
    }
    if (r.row_errors.empty()) return SQL_SUCCESS;
    for (auto& [row, error] : r.row_errors) s->diags.push_back(error);
    // Each failed row adds one diagnostic record. For example, row statuses {0,1,0} give one
    // record and SQL_SUCCESS_WITH_INFO; statuses {1,1} give two records and SQL_ERROR.
    bool some_ok = std::any_of(r.row_status.begin(), r.row_status.end(), [](std::uint8_t st) { return st == 0; });
    return some_ok ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
}

SQLRETURN start_execute(stmt_handle* s) {
    // A statement with an open result set cannot run again until its cursor is closed.
    if (s->rows) return fail(s, cursor_state());
    prepared_statement& p = *s->prepared;
    std::size_t count = static_cast<std::size_t>(p.param_count());
    // Only the first param_count bindings must be bound. Extra bindings beyond that count are
    // ignored, but any gap below it fails with 07002.
    if (s->params.size() < count ||
        std::any_of(s->params.begin(), s->params.begin() + static_cast<std::ptrdiff_t>(count),
                    [](const param_binding& b) { return !b.bound; }))
        return fail(s, cli_error("CLI0100E", "07002", "Wrong number of parameters."));
    std::size_t rows = p.is_query() ? 1 : static_cast<std::size_t>(s->paramset_size);
    s->pending.clear();
    // Values are queued row by row, and within a row in parameter order. With two parameters at
    // execution time over two rows, the order is (row 0, p0), (0, p1), (1, p0), (1, p1), which is
    // the order in which SQLParamData asks for them.
    for (std::size_t row = 0; row < rows; ++row)
        for (std::size_t idx = 0; idx < count; ++idx) {
            const param_binding& b = s->params[idx];
            if (b.indicator == nullptr) continue;
            SQLLEN ind = b.indicator[row];
            // An indicator of SQL_DATA_AT_EXEC, or one produced by SQL_LEN_DATA_AT_EXEC, which
            // lies at or below the offset, means the value will come later through SQLPutData.
            if (ind == SQL_DATA_AT_EXEC || ind <= SQL_LEN_DATA_AT_EXEC_OFFSET) s->pending.push_back({row, idx, {}, false});
        }
    if (!s->pending.empty()) {
        s->need_data = true;
        // Starts before the first entry so that the first SQLParamData call moves it to index 0.
        s->pending_index = -1;
        return SQL_NEED_DATA;
    }
    return finish_execute(s);
}

}  // namespace

// =============================================================================================
// Exported functions

SIM_EXPORT SQLRETURN SQLAllocHandle(SQLSMALLINT handle_type, SQLHANDLE input, SQLHANDLE* output) {
    std::lock_guard lock(g_lock);
    // Without a place to store the handle nothing is allocated, and no diagnostic can be recorded.
    if (output == nullptr) return SQL_ERROR;
    *output = nullptr;
    try {
        switch (handle_type) {
            case SQL_HANDLE_ENV: {
                // Allocating an environment rereads DB2SIM_FAIL and DB2SIM_LATENCY_US and restarts
                // every call count, even for handles that already exist.
                load_faults();
                load_latency();
                if (injected("SQLAllocHandle", nullptr)) return SQL_ERROR;
                auto* env = new env_handle;
                g_live.insert(env);
                *output = env;
                return SQL_SUCCESS;
            }
            case SQL_HANDLE_DBC: {
                auto* env = as<env_handle>(input, SQL_HANDLE_ENV);
                if (env == nullptr) return SQL_INVALID_HANDLE;
                env->diags.clear();
                if (injected("SQLAllocHandle", env)) return SQL_ERROR;
                auto* dbc = new dbc_handle;
                dbc->env = env;
                env->connections.push_back(dbc);
                g_live.insert(dbc);
                *output = dbc;
                return SQL_SUCCESS;
            }
            case SQL_HANDLE_STMT: {
                auto* dbc = as<dbc_handle>(input, SQL_HANDLE_DBC);
                if (dbc == nullptr) return SQL_INVALID_HANDLE;
                dbc->diags.clear();
                if (injected("SQLAllocHandle", dbc)) return SQL_ERROR;
                // A statement needs an open connection. Allocation is checked for injection before
                // this test, so an injected failure takes precedence.
                if (!dbc->db) return fail(dbc, cli_error("CLI0106E", "08003", "Connection is closed."));
                auto* s = new stmt_handle;
                s->dbc = dbc;
                dbc->statements.push_back(s);
                g_live.insert(s);
                *output = s;
                return SQL_SUCCESS;
            }
            default:
                return SQL_ERROR;
        }
    } catch (const std::bad_alloc&) {
        // Out of memory leaves *output null and records no diagnostic.
        return SQL_ERROR;
    }
}

// This function makes no round trip and checks no injected faults. It only refuses to free a
// parent that still has children or an open connection.
SIM_EXPORT SQLRETURN SQLFreeHandle(SQLSMALLINT handle_type, SQLHANDLE handle) {
    std::lock_guard lock(g_lock);
    switch (handle_type) {
        case SQL_HANDLE_ENV: {
            auto* env = as<env_handle>(handle, SQL_HANDLE_ENV);
            if (env == nullptr) return SQL_INVALID_HANDLE;
            env->diags.clear();
            // An environment can be freed only after all of its connections have been freed.
            if (!env->connections.empty()) return fail(env, sequence_error());
            g_live.erase(env);
            delete env;
            return SQL_SUCCESS;
        }
        case SQL_HANDLE_DBC: {
            auto* dbc = as<dbc_handle>(handle, SQL_HANDLE_DBC);
            if (dbc == nullptr) return SQL_INVALID_HANDLE;
            dbc->diags.clear();
            // A connection can be freed only after SQLDisconnect has released its database.
            if (dbc->db) return fail(dbc, sequence_error());
            auto& list = dbc->env->connections;
            list.erase(std::remove(list.begin(), list.end(), dbc), list.end());
            g_live.erase(dbc);
            delete dbc;
            return SQL_SUCCESS;
        }
        case SQL_HANDLE_STMT: {
            auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
            if (s == nullptr) return SQL_INVALID_HANDLE;
            // Freeing a statement closes its cursor and drops its locators, and it is allowed even
            // while a result set is open.
            free_statement(s);
            return SQL_SUCCESS;
        }
        default:
            return SQL_INVALID_HANDLE;
    }
}

SIM_EXPORT SQLRETURN SQLSetEnvAttr(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value_ptr, SQLINTEGER) {
    std::lock_guard lock(g_lock);
    auto* env = as<env_handle>(handle, SQL_HANDLE_ENV);
    if (env == nullptr) return SQL_INVALID_HANDLE;
    env->diags.clear();
    if (injected("SQLSetEnvAttr", env)) return SQL_ERROR;
    auto v = reinterpret_cast<SQLULEN>(value_ptr);
    // The value is carried in the pointer itself; the length argument is ignored. Only the ODBC
    // versions 2, 3 and 3.80 are accepted; every other attribute or value gives HY092.
    if (attribute == SQL_ATTR_ODBC_VERSION && (v == 2 || v == 3 || v == 380)) return SQL_SUCCESS;
    return fail(env, cli_error("CLI0024E", "HY092", "Invalid attribute value."));
}

// Both spellings share one implementation, so injection rules for either one must name
// SQLSetEnvAttr.
SIM_EXPORT SQLRETURN SQLSetEnvAttrW(SQLHENV handle, SQLINTEGER attribute, SQLPOINTER value_ptr, SQLINTEGER length) {
    return SQLSetEnvAttr(handle, attribute, value_ptr, length);
}

SIM_EXPORT SQLRETURN SQLSetConnectAttrW(SQLHDBC handle, SQLINTEGER attribute, SQLPOINTER value_ptr, SQLINTEGER length) {
    std::lock_guard lock(g_lock);
    auto* dbc = as<dbc_handle>(handle, SQL_HANDLE_DBC);
    if (dbc == nullptr) return SQL_INVALID_HANDLE;
    dbc->diags.clear();
    if (injected("SQLSetConnectAttrW", dbc)) return SQL_ERROR;
    auto v = reinterpret_cast<SQLULEN>(value_ptr);
    switch (attribute) {
        case SQL_ATTR_CONNECTTYPE:
            // Both connection types are accepted, but the choice is not stored.
            if (v == SQL_CONCURRENT_TRANS || v == SQL_COORDINATED_TRANS) return SQL_SUCCESS;
            break;
        case SQL_ATTR_AUTOCOMMIT:
            if (v == 1) return SQL_SUCCESS;
            // The stand-in commits every statement; it cannot hold a unit of work open.
            return fail(dbc, cli_error("CLI0150E", "HYC00", "Driver not capable."));
        case SQL_ATTR_CURRENT_SCHEMA: {
            if (!dbc->db) return fail(dbc, cli_error("CLI0106E", "08003", "Connection is closed."));
            std::string schema;
            // The length arrives in bytes and is halved into 16-bit characters. For example, 12
            // bytes become 6 characters, while SQL_NTS is passed on unchanged.
            wide_arg(static_cast<const SQLWCHAR*>(value_ptr), length == SQL_NTS ? SQL_NTS : length / 2, schema);
            dbc->db->set_current_schema(schema);
            return SQL_SUCCESS;
        }
        default:
            break;
    }
    return fail(dbc, cli_error("CLI0024E", "HY092", "Invalid attribute value."));
}

SIM_EXPORT SQLRETURN SQLConnectW(SQLHDBC handle, SQLWCHAR* server, SQLSMALLINT server_length, SQLWCHAR* user,
                                 SQLSMALLINT user_length, SQLWCHAR* password, SQLSMALLINT password_length) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* dbc = as<dbc_handle>(handle, SQL_HANDLE_DBC);
    if (dbc == nullptr) return SQL_INVALID_HANDLE;
    dbc->diags.clear();
    if (injected("SQLConnectW", dbc)) return SQL_ERROR;
    // A connected handle must be disconnected before it can connect again.
    if (dbc->db) return fail(dbc, cli_error("CLI0117E", "08002", "Connection in use."));
    return guarded(dbc, [&] {
        std::string alias, user_name, secret;
        wide_arg(server, server_length, alias);
        wide_arg(user, user_length, user_name);
        wide_arg(password, password_length, secret);
        dbc->db = std::make_unique<database>(alias, user_name, secret);
        return SQL_SUCCESS;
    });
}

SIM_EXPORT SQLRETURN SQLDisconnect(SQLHDBC handle) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* dbc = as<dbc_handle>(handle, SQL_HANDLE_DBC);
    if (dbc == nullptr) return SQL_INVALID_HANDLE;
    dbc->diags.clear();
    if (injected("SQLDisconnect", dbc)) return SQL_ERROR;
    if (!dbc->db) return fail(dbc, cli_error("CLI0106E", "08003", "Connection is closed."));
    // Clearing the lost flag lets the same handle connect again after an injected communication
    // failure.
    dbc->lost = false;
    while (!dbc->statements.empty()) free_statement(dbc->statements.back());
    dbc->locators.clear();
    // Releasing the database is what lets SQLFreeHandle free this connection.
    dbc->db.reset();
    return SQL_SUCCESS;
}

namespace {

SQLRETURN prepare_text(stmt_handle* s, SQLWCHAR* text, SQLINTEGER length) {
    if (s->rows) return fail(s, cursor_state());
    if (text == nullptr) return fail(s, cli_error("CLI0124E", "HY009", "Invalid argument value."));
    std::string sql;
    wide_arg(text, length, sql);
    // The old statement is dropped before prepare runs. Should prepare throw, SQLExecute then
    // finds no prepared statement and gives a sequence error instead of running the previous text.
    s->prepared.reset();
    // SQLRowCount reports -1 until the newly prepared statement has executed.
    s->row_count = -1;
    s->prepared = s->dbc->db->prepare(sql);
    return SQL_SUCCESS;
}

}  // namespace

SIM_EXPORT SQLRETURN SQLExecDirectW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLExecDirectW", s)) return SQL_ERROR;
    return guarded(s, [&] {
        SQLRETURN rc = prepare_text(s, text, length);
        // Execution runs only if preparing succeeded; otherwise the prepare result is returned.
        return rc == SQL_SUCCESS ? start_execute(s) : rc;
    });
}

SIM_EXPORT SQLRETURN SQLPrepareW(SQLHSTMT handle, SQLWCHAR* text, SQLINTEGER length) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLPrepareW", s)) return SQL_ERROR;
    return guarded(s, [&] { return prepare_text(s, text, length); });
}

SIM_EXPORT SQLRETURN SQLExecute(SQLHSTMT handle) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLExecute", s)) return SQL_ERROR;
    // SQLExecute needs an earlier successful SQLPrepareW or SQLExecDirectW on this handle.
    if (!s->prepared) return fail(s, sequence_error());
    return guarded(s, [&] { return start_execute(s); });
}

SIM_EXPORT SQLRETURN SQLParamData(SQLHSTMT handle, SQLPOINTER* token) {
    round_trip();
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLParamData", s)) return SQL_ERROR;
    // SQLParamData is valid only after an execution has returned SQL_NEED_DATA.
    if (!s->need_data) return fail(s, sequence_error());
    ++s->pending_index;
    if (s->pending_index < static_cast<std::ptrdiff_t>(s->pending.size())) {
        const pending_value& p = s->pending[static_cast<std::size_t>(s->pending_index)];
        const param_binding& b = s->params[p.param];
        if (token != nullptr)
            *token = static_cast<char*>(b.data) + p.row * stride_of(b.c_type, b.buffer_length);
        return SQL_NEED_DATA;
    }
    // Once every queued value has been requested, the next call runs the statement with the
    // collected data.
    s->need_data = false;
    return guarded(s, [&] {
        SQLRETURN rc = finish_execute(s);
        s->pending.clear();
        return rc;
    });
}

// This function makes no round trip, since the data is only gathered locally until SQLParamData
// executes the statement.
SIM_EXPORT SQLRETURN SQLPutData(SQLHSTMT handle, SQLPOINTER data, SQLLEN length) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLPutData", s)) return SQL_ERROR;
    // SQLPutData is allowed only after SQLParamData has returned SQL_NEED_DATA for the current
    // value.
    if (!s->need_data || s->pending_index < 0 || s->pending_index >= static_cast<std::ptrdiff_t>(s->pending.size()))
        return fail(s, sequence_error());
    pending_value& p = s->pending[static_cast<std::size_t>(s->pending_index)];
    const param_binding& b = s->params[p.param];
    // A null marks the value as null; data already appended is kept but the flag is set.
    if (length == SQL_NULL_DATA) {
        p.is_null = true;
        return SQL_SUCCESS;
    }
    if (data == nullptr && length != 0) return fail(s, cli_error("CLI0124E", "HY009", "Invalid argument value."));
    std::size_t bytes;
    if (length == SQL_NTS) {
        if (b.c_type == SQL_C_WCHAR) {
            std::size_t n = 0;
            while (static_cast<const SQLWCHAR*>(data)[n] != 0) ++n;
            bytes = n * 2;
        } else if (b.c_type == SQL_C_CHAR) {
            bytes = std::strlen(static_cast<const char*>(data));
        } else {
            return fail(s, bad_length());
        }
    } else if (length < 0) {
        return fail(s, bad_length());
    } else {
        bytes = static_cast<std::size_t>(length);
    }
    // Each call appends to the value, so several calls send it in chunks. For example, "ab"
    // followed by "cd" yields "abcd".
    p.data.append(static_cast<const char*>(data), bytes);
    return SQL_SUCCESS;
}

SIM_EXPORT SQLRETURN SQLSetStmtAttrW(SQLHSTMT handle, SQLINTEGER attribute, SQLPOINTER value_ptr, SQLINTEGER) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    if (injected("SQLSetStmtAttrW", s)) return SQL_ERROR;
    // Integer attributes are carried in the pointer itself. Pointer attributes are stored as given
    // and written by later executions and fetches, so their buffers must outlive those calls.
    auto v = reinterpret_cast<SQLULEN>(value_ptr);
    switch (attribute) {
        case SQL_ATTR_PARAMSET_SIZE:
            // IBM documents at most 32,767 parameter sets per execution.
            if (v < 1 || v > 32767) return fail(s, cli_error("CLI0191E", "HY024", "Invalid attribute value."));
            s->paramset_size = v;
            return SQL_SUCCESS;
        case SQL_ATTR_ROW_ARRAY_SIZE:
            // The row array size follows the same range of 1 to 32,767 as the parameter set size.
            if (v < 1 || v > 32767) return fail(s, cli_error("CLI0191E", "HY024", "Invalid attribute value."));
            s->row_array_size = v;
            return SQL_SUCCESS;
        case SQL_ATTR_PARAM_BIND_TYPE: case SQL_ATTR_ROW_BIND_TYPE:
            // Only column-wise binding is accepted, and it needs no state because it is the only
            // layout in use.
            if (v == SQL_BIND_BY_COLUMN) return SQL_SUCCESS;
            return fail(s, cli_error("CLI0150E", "HYC00", "Driver not capable."));  // row-wise binding
        case SQL_ATTR_ROWS_FETCHED_PTR: s->rows_fetched = static_cast<SQLULEN*>(value_ptr); return SQL_SUCCESS;
        case SQL_ATTR_PARAM_STATUS_PTR: s->param_status = static_cast<SQLUSMALLINT*>(value_ptr); return SQL_SUCCESS;
        case SQL_ATTR_PARAMS_PROCESSED_PTR: s->params_processed = static_cast<SQLULEN*>(value_ptr); return SQL_SUCCESS;
        case SQL_ATTR_ROW_STATUS_PTR: s->row_status = static_cast<SQLUSMALLINT*>(value_ptr); return SQL_SUCCESS;
        case SQL_ATTR_PARAMOPT_ATOMIC:
            if (v != SQL_ATOMIC_YES && v != SQL_ATOMIC_NO) break;
            // SQL_ATOMIC_NO makes finish_execute run arrays in not_atomic mode; SQL_ATOMIC_YES
            // selects atomic mode.
            s->atomic = v;
            return SQL_SUCCESS;
        default:
            break;
    }
    return fail(s, cli_error("CLI0024E", "HY092", "Invalid attribute value."));
}

SIM_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT handle, SQLUSMALLINT option) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    // Injection checks come before the handle is used, so an injected SQL_DROP failure leaves the
    // statement alive.
    if (injected("SQLFreeStmt", s)) return SQL_ERROR;
    switch (option) {
        case SQL_CLOSE: close_cursor(s); return SQL_SUCCESS;
        // After SQL_DROP the handle is deleted and no longer live, so any later call with it
        // returns SQL_INVALID_HANDLE.
        case SQL_DROP: free_statement(s); return SQL_SUCCESS;
        case SQL_UNBIND: s->columns.clear(); return SQL_SUCCESS;
        // Once its parameter bindings are cleared, a statement that has parameters fails its next
        // execution with 07002 until they are bound again.
        case SQL_RESET_PARAMS: s->params.clear(); return SQL_SUCCESS;
        default: return fail(s, cli_error("CLI0126E", "HY092", "Option type out of range."));
    }
}

SIM_EXPORT SQLRETURN SQLRowCount(SQLHSTMT handle, SQLLEN* count) {
    std::lock_guard lock(g_lock);
    auto* s = as<stmt_handle>(handle, SQL_HANDLE_STMT);
    if (s == nullptr) return SQL_INVALID_HANDLE;
    s->diags.clear();
    // This gives the count from the last execution, or -1 after a prepare with no execution since.
    if (count != nullptr) *count = s->row_count;
    return SQL_SUCCESS;
}

SIM_EXPORT SQLRETURN SQLGetDiagRecW(SQLSMALLINT handle_type, SQLHANDLE handle, SQLSMALLINT record, SQLWCHAR* state,
                                    SQLINTEGER* native_error, SQLWCHAR* message, SQLSMALLINT buffer_length,
                                    SQLSMALLINT* text_length) {
    // Reading diagnostics leaves the records in place, so they can be read again. Records are
    // cleared only by the next call on the same handle.
    std::lock_guard lock(g_lock);
    handle_base* h = nullptr;
    switch (handle_type) {
        case SQL_HANDLE_ENV: h = as<env_handle>(handle, handle_type); break;
        case SQL_HANDLE_DBC: h = as<dbc_handle>(handle, handle_type); break;
        case SQL_HANDLE_STMT: h = as<stmt_handle>(handle, handle_type); break;
        default: break;
    }
    if (h == nullptr) return SQL_INVALID_HANDLE;
    // Records are numbered from 1. A number beyond the last record gives SQL_NO_DATA rather than
    // an error.
    if (record < 1 || buffer_length < 0) return SQL_ERROR;
    if (static_cast<std::size_t>(record) > h->diags.size()) return SQL_NO_DATA;
    const sim_error& e = h->diags[static_cast<std::size_t>(record - 1)];
    // A non-empty ODBC state takes precedence over the SQLSTATE. The value is cut or space-padded
    // to five characters and then terminated.
    const std::string& st = e.odbc_state.empty() ? e.sqlstate : e.odbc_state;
    if (state != nullptr) {
        for (std::size_t idx = 0; idx < 5; ++idx) state[idx] = idx < st.size() ? static_cast<SQLWCHAR>(st[idx]) : u' ';
        state[5] = 0;
    }
    if (native_error != nullptr) *native_error = e.sqlcode;
    std::u16string wide;
    utf8_to_utf16(format_diagnostic(e), wide);
    // text_length is the full message length in characters, capped at INT16_MAX, even when the
    // message is truncated below.
    if (text_length != nullptr) *text_length = static_cast<SQLSMALLINT>(std::min<std::size_t>(wide.size(), INT16_MAX));
    if (message != nullptr && buffer_length > 0) {
        // buffer_length counts characters, including the terminator. For example, an 80-character
        // message with buffer_length 50 copies 49 characters, sets text_length to 80 and returns
        // SQL_SUCCESS_WITH_INFO.
        std::size_t n = std::min(wide.size(), static_cast<std::size_t>(buffer_length - 1));
        std::memcpy(message, wide.data(), n * 2);
        message[n] = 0;
        if (n < wide.size()) return SQL_SUCCESS_WITH_INFO;
    }
    return SQL_SUCCESS;
}

// The exported functions have exactly the types the binding resolves.
static_assert(std::is_same_v<decltype(&SQLAllocHandle), SQLAllocHandle_fn>);
static_assert(std::is_same_v<decltype(&SQLFreeHandle), SQLFreeHandle_fn>);
static_assert(std::is_same_v<decltype(&SQLSetEnvAttr), SQLSetEnvAttr_fn>);
static_assert(std::is_same_v<decltype(&SQLSetConnectAttrW), SQLSetConnectAttrW_fn>);
static_assert(std::is_same_v<decltype(&SQLConnectW), SQLConnectW_fn>);
static_assert(std::is_same_v<decltype(&SQLDisconnect), SQLDisconnect_fn>);
static_assert(std::is_same_v<decltype(&SQLExecDirectW), SQLExecDirectW_fn>);
static_assert(std::is_same_v<decltype(&SQLPrepareW), SQLPrepareW_fn>);
static_assert(std::is_same_v<decltype(&SQLExecute), SQLExecute_fn>);
static_assert(std::is_same_v<decltype(&SQLParamData), SQLParamData_fn>);
static_assert(std::is_same_v<decltype(&SQLPutData), SQLPutData_fn>);
static_assert(std::is_same_v<decltype(&SQLSetStmtAttrW), SQLSetStmtAttrW_fn>);
static_assert(std::is_same_v<decltype(&SQLFreeStmt), SQLFreeStmt_fn>);
static_assert(std::is_same_v<decltype(&SQLRowCount), SQLRowCount_fn>);
static_assert(std::is_same_v<decltype(&SQLGetDiagRecW), SQLGetDiagRecW_fn>);
