// What the parts of libdb2sim.so's CLI functions share (cli_functions.cpp, cli_parameters.cpp,
// cli_results.cpp): the handles, the process-wide lock, the set of live handles and the helpers
// every exported function uses.
#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <unordered_set>
#include <vector>

#include "db2/cli_api.h"
#include "database.h"

// Marks a function for export with C linkage and default visibility, so it is found in the shared
// object under its plain, unmangled name even when everything else is built hidden.
#define SIM_EXPORT extern "C" __attribute__((visibility("default")))

namespace db2sim::cli {

// Every exported function shown takes this lock for its whole body. Because the mutex is
// recursive, a thread that already holds it can lock it again without deadlocking.
extern std::recursive_mutex g_lock;
// Holds the addresses of the handles that are currently live. as() refuses any pointer not in this
// set, so a freed or made-up handle yields SQL_INVALID_HANDLE instead of being cast and read.
extern std::unordered_set<const void*> g_live;

// as() compares type against the requested kind before it downcasts. diags collects the call's
// diagnostics: each exported function clears it at the start, and fail() and the warning paths
// append to it.
struct handle_base {
    SQLSMALLINT type;
    std::vector<sim_error> diags;
    explicit handle_base(SQLSMALLINT t) : type(t) {}
};

struct dbc_handle;
struct stmt_handle;

struct env_handle : handle_base {
    env_handle() : handle_base(SQL_HANDLE_ENV) {}
    std::vector<dbc_handle*> connections;
};

// Records a LOB value copied at fetch time, the type it answers to (put_value records XML as
// clob), and the statement whose next fetch releases it.
struct locator_entry {
    value v;
    col_type type;
    const stmt_handle* owner;
};

struct dbc_handle : handle_base {
    dbc_handle() : handle_base(SQL_HANDLE_DBC) {}
    env_handle* env = nullptr;
    std::unique_ptr<database> db;
    std::vector<stmt_handle*> statements;
    // Locator ids are shared by all statements on the connection. next_locator starts at 1, and
    // put_value sets it back to 1 whenever it stops being positive, so every id handed out is
    // positive.
    std::map<SQLINTEGER, locator_entry> locators;
    SQLINTEGER next_locator = 1;
    // A communication error broke the link (an injected SQL30081N): every later call on the
    // connection fails until it is disconnected and connected again.
    bool lost = false;
};

// For an array of parameter sets, set r is read from data + r * stride_of(c_type, buffer_length)
// and from indicator[r].
struct param_binding {
    bool bound = false;
    SQLSMALLINT c_type = 0;
    SQLSMALLINT sql_type = 0;
    SQLPOINTER data = nullptr;
    SQLLEN buffer_length = 0;
    SQLLEN* indicator = nullptr;
    // What the parameter was described as: length, precision or fraction digits of sql_type.
    SQLULEN column_size = 0;
    SQLSMALLINT decimal_digits = 0;
};

struct column_binding {
    SQLSMALLINT c_type = 0;
    SQLPOINTER data = nullptr;
    SQLLEN buffer_length = 0;
    SQLLEN* indicator = nullptr;
};

// Holds a value the application supplied later for one (row, parameter) pair. When such an entry
// exists, convert_c_value reads it instead of the bound buffer, and is_null turns the value into
// NULL.
struct pending_value {
    std::size_t row;
    std::size_t param;
    std::string data;
    bool is_null = false;
};

struct stmt_handle : handle_base {
    stmt_handle() : handle_base(SQL_HANDLE_STMT) {}
    dbc_handle* dbc = nullptr;
    std::unique_ptr<prepared_statement> prepared;
    std::unique_ptr<cursor> rows;
    std::vector<param_binding> params;
    std::vector<column_binding> columns;
    SQLULEN paramset_size = 1;
    // Sets how many rows one SQLFetch writes into the bound arrays. SQLFetch fills rows_fetched
    // and row_status for that batch.
    SQLULEN row_array_size = 1;
    SQLULEN* rows_fetched = nullptr;
    SQLUSMALLINT* param_status = nullptr;
    SQLULEN* params_processed = nullptr;
    SQLUSMALLINT* row_status = nullptr;
    SQLULEN atomic = SQL_ATOMIC_YES;
    SQLLEN row_count = -1;
    std::vector<pending_value> pending;
    std::ptrdiff_t pending_index = -1;
    bool need_data = false;
    std::vector<value> current_row;
    bool has_row = false;
    // Tracks, for each result column, how much SQLGetData has already handed out. SIZE_MAX means
    // everything has been returned. Each fetch resets the entries to 0, and SQLTablesW and
    // SQLColumnsW size the vector to the column count.
    std::vector<std::size_t> get_offsets;
    std::vector<SQLINTEGER> fetch_locators;  // locators made by the last fetch
};

// Defined in cli_functions.cpp.
bool injected(const char* function, handle_base* h);
void round_trip();

// Defined in cli_parameters.cpp.
void convert_param(const stmt_handle* s, std::size_t row, std::size_t idx, const column_def* target, value& v);

namespace {

// ---------------------------------------------------------------------------------------------

template <class T>
T* as(SQLHANDLE h, SQLSMALLINT type) {
    // Liveness is checked first, so the type field is only ever read from a handle that is still
    // live.
    if (h == nullptr || g_live.count(h) == 0) return nullptr;
    auto* base = static_cast<handle_base*>(h);
    return base->type == type ? static_cast<T*>(base) : nullptr;
}

inline SQLRETURN fail(handle_base* h, sim_error e) {
    h->diags.push_back(std::move(e));
    return SQL_ERROR;
}

inline sim_error sequence_error() { return cli_error("CLI0125E", "HY010", "Function sequence error."); }
inline sim_error cursor_state() { return cli_error("CLI0115E", "24000", "Invalid cursor state."); }
inline sim_error bad_length() { return cli_error("CLI0124E", "HY090", "Invalid string or buffer length."); }
inline sim_error bad_column() { return cli_error("CLI0144E", "07009", "Invalid column number."); }
inline sim_error truncated() { return cli_error("CLI0002W", "01004", "Data truncated."); }
inline sim_error out_of_range() { return cli_error("CLI0111E", "22003", "Numeric value out of range."); }
inline sim_error restricted_type() { return cli_error("CLI0112E", "07006", "Invalid conversion."); }

// Runs the body and turns exceptions into diagnostics.
template <class F>
inline SQLRETURN guarded(handle_base* h, F&& body) {
    try {
        return body();
    } catch (const sim_error& e) {
        return fail(h, e);
    } catch (const std::bad_alloc&) {
        return fail(h, cli_error("CLI0120E", "HY001", "Memory allocation failure."));
    } catch (const std::exception& e) {
        return fail(h, cli_error("CLI0150E", "HY000", std::string("Internal error: ") + e.what()));
    }
}

// Returns false only for a null pointer, which optional_arg turns into an absent argument. SQL_NTS
// scans to the 0 terminator. Any other negative length gives an empty string, and length 3 takes
// exactly three UTF-16 units.
inline bool wide_arg(const SQLWCHAR* text, SQLINTEGER length, std::string& out) {
    if (text == nullptr) return false;
    std::size_t n;
    if (length == SQL_NTS) {
        n = 0;
        while (text[n] != 0) ++n;
    } else {
        n = length < 0 ? 0 : static_cast<std::size_t>(length);
    }
    utf16_to_utf8(std::u16string_view(text, n), out);
    return true;
}

// Gives the byte width of the C types whose size does not depend on buffer_length. Locators are 4
// bytes wide because they carry an SQLINTEGER id.
inline bool fixed_size(SQLSMALLINT c_type, std::size_t& size) {
    switch (c_type) {
        case SQL_C_LONG: case SQL_C_SLONG: case SQL_C_ULONG: case SQL_C_FLOAT:
        case SQL_C_BLOB_LOCATOR: case SQL_C_CLOB_LOCATOR: case SQL_C_DBCLOB_LOCATOR: size = 4; return true;
        case SQL_C_SHORT: case SQL_C_SSHORT: case SQL_C_USHORT: size = 2; return true;
        case SQL_C_TINYINT: case SQL_C_STINYINT: case SQL_C_UTINYINT: case SQL_C_BIT: size = 1; return true;
        case SQL_C_SBIGINT: case SQL_C_UBIGINT: case SQL_C_DOUBLE: size = 8; return true;
        case SQL_C_TYPE_DATE: size = sizeof(SQL_DATE_STRUCT); return true;
        case SQL_C_TYPE_TIME: size = sizeof(SQL_TIME_STRUCT); return true;
        case SQL_C_TYPE_TIMESTAMP: size = sizeof(SQL_TIMESTAMP_STRUCT); return true;
        default: return false;
    }
}

// Gives the distance between consecutive cells of an array binding. For example, SQL_C_CHAR with
// buffer_length 21 puts row 2 at byte 42, while SQL_C_LONG always steps 4 bytes.
inline std::size_t stride_of(SQLSMALLINT c_type, SQLLEN buffer_length) {
    std::size_t size;
    if (fixed_size(c_type, size)) return size;
    return buffer_length > 0 ? static_cast<std::size_t>(buffer_length) : 0;
}

}  // namespace

}  // namespace db2sim::cli
