// db2_recordset: construction over a table or a statement, destruction, the key order of a
// copy and close(). Reading is in db2_recordset_read.cpp, appending in db2_recordset_append.cpp,
// the parameter arrays in db2_parameter_cache.cpp and db2_parameter_write.cpp.
#include "db2/db2_recordset.h"

#include <algorithm>
#include <climits>
#include <exception>

#include "db2/db2_array_sender.h"
#include "db2/db2_recordset_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

// ---------------------------------------------------------------------------------------------
// db2_recordset

db2_recordset::db2_recordset(const std::u16string& schema, const std::u16string& table, int32_t mode)
    : udb_recordset(table, true), table_name_(table), schema_name_(schema) {
    TK_TRACE(2, "db2_recordset::db2_recordset(%s)", TK_W(table));
    cursor_ = engine().new_statement();
    init_schema();
    if (!schema_.empty()) {
        record_count_ = engine().get_record_count(db2_quote(schema_name_) + u"." + db2_quote(table_name_));
        TK_TRACE(2, "Got %d records", int(record_count_));
    } else {
        TK_TRACE(2, "Empty table");
    }
    init_cursor();
    if (mode == mode_append) deinit_cursor();
}

db2_recordset::db2_recordset(const std::u16string& name, const std::u16string& statement_text)
    : udb_recordset(name, statement_text, true) {
    TK_TRACE(2, "db2_recordset::db2_recordset(%s)", TK_W(name));
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    cursor_ = db2.new_statement();
    SQLHANDLE stmt = cursor_.get();
    // Registered before execution so that every later fetch writes its number of rows into
    // rows_fetched_.
    db2.check_err(cli.SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rows_fetched_, 0), SQL_HANDLE_STMT, stmt);
    db2.check_err(cli.SQLExecDirectW(stmt, wide_arg(query_text_), SQL_NTS), SQL_HANDLE_STMT, stmt);
    SQLSMALLINT count = 0;
    db2.check_err(cli.SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt);
    for (SQLSMALLINT column = 1; column <= count; ++column) {
        SQLWCHAR column_name[258] = {};
        SQLSMALLINT name_length = 0;
        SQLSMALLINT data_type = 0;
        SQLULEN column_size = 0;
        SQLSMALLINT digits = 0;
        SQLSMALLINT nullable = 0;
        db2.check_err(cli.SQLDescribeColW(stmt, SQLUSMALLINT(column), column_name, SQLSMALLINT(std::size(column_name)),
                                          &name_length, &data_type, &column_size, &digits, &nullable),
                      SQL_HANDLE_STMT, stmt);
        // The CLI size is clamped so that it fits the 32-bit size of the field descriptor.
        const uint32_t size = uint32_t(std::min<SQLULEN>(column_size, UINT32_MAX));
        // Any nullability other than SQL_NULLABLE marks the field NOT NULL. The last argument
        // packs digits into the low byte and the size above it: digits 2 with size 10 gives 2 +
        // 2560 = 2562.
        schema_.add_field(std::make_unique<t_ftd>(size, std::u16string(column_name), db2_vartype_of(data_type),
                                                  nullable != SQL_NULLABLE, false, ole_variant(),
                                                  int32_t(digits + 256 * size)));
        db2_column_info info;
        info.sql_type = data_type;
        // At least one unit, so that a column described with size 0 still gets a text cell.
        info.text_units = std::max<uint32_t>(size, 1);
        infos_.push_back(std::move(info));
    }
}

// A destructor must not throw, so failures of close() and deinit_cursor() are only traced.
db2_recordset::~db2_recordset() {
    if (!closed_) {
        try {
            close();
        } catch (const std::exception& e) {
            TK_TRACE(3, "db2_recordset::~db2_recordset: %s", e.what());
        } catch (...) {
            TK_TRACE(3, "db2_recordset::~db2_recordset: unknown failure");
        }
    }
    // An array still in flight (close() failed before waiting) is waited for here.
    sender_.reset();
    try {
        deinit_cursor();
    } catch (const std::exception& e) {
        TK_TRACE(3, "db2_recordset::~db2_recordset: %s", e.what());
    }
}

void db2_recordset::set_key_order(const std::vector<udb_key_column>& key) {
    // The array in flight is waited for first because the statement below calls the CLI, and only
    // one thread at a time may.
    wait_for_sending();
    // Reordering is allowed only before the first pass has bound the cache, and only on a table
    // opened with a cursor.
    if (cache_.is_bound() || !cursor_) throw tk_mail_assertion("db2_recs", 1330);
    std::u16string order;
    for (const udb_key_column& column : key) {
        const std::u16string name = db2_quote(schema_.at(column.column_idx).name);
        // The first key column opens the clause and later ones are joined by commas. Value-ordered
        // keys go bare, others are wrapped in HEX(...). For example, a value key A then a bytes
        // key B gives " ORDER BY A, HEX(B)", with names as db2_quote writes them.
        order += order.empty() ? u" ORDER BY " : u", ";
        order += column.order == udb_key_order::value ? name : u"HEX(" + name + u")";
    }
    db2_engine& db2 = engine();
    SQLHANDLE stmt = cursor_.get();
    // Closes the open result so that init_cursor can run the sorted SELECT on the same statement
    // handle.
    db2.check_err(db2.cli().SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt);
    init_cursor(order);
}

udb_key_order db2_recordset::key_order_of(size_t column_idx) const {
    switch (infos_.at(column_idx).sql_type) {
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
        return udb_key_order::utf16_units;
    case SQL_BINARY:
    case SQL_VARBINARY:
        return udb_key_order::bytes;
    case SQL_CLOB:
    case SQL_DBCLOB:
    case SQL_BLOB:
    case SQL_XML:
        // DB2 sorts no large object (SQL0134N).
        return udb_key_order::unordered;
    default:
        // Other character columns compare by the bytes of their UTF-8 text, and everything else by
        // value.
        return schema_.at(column_idx).vartype == VT_BSTR ? udb_key_order::utf8_bytes : udb_key_order::value;
    }
}

ole_variant db2_recordset::stored_value(size_t column_idx, const ole_variant& value) {
    // Made on first use from the same schema and infos as the insert arrays, so the conversion
    // matches append_record's.
    if (probe_ == nullptr) {
        probe_ = std::make_unique<db2_cache>(1);
        probe_->allocate(schema_, infos_);
    }
    return probe_->column(column_idx).stored_form(value);
}

void db2_recordset::close() {
    if (closed_) return;
    // Set before any work, so a second call or the destructor does nothing even when this close
    // throws.
    closed_ = true;
    std::exception_ptr failure;
    try {
        // With a cursor open the record set was reading. Otherwise the buffered rows go only if an
        // INSERT was prepared.
        if (cursor_) {
            deinit_cursor();
        } else if (cache_.is_insert()) {
            send_last();
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // Identities are restored even after a failure above. The first failure is the one rethrown.
    try {
        enable_all_identities();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
}
