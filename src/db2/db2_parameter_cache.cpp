// The parameter cache: column-wise parameter arrays (db2_cache_column, one per column) and the
// db2_cache that binds them to a prepared INSERT, executes them and reads their cells back.
// Writing values into the cells is in db2_parameter_write.cpp.
#include "db2/db2_recordset.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <utility>

#include "db2/db2_recordset_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Text cells of numbers: room for a sign, a point and the digits, and for the "%.15e" form that a
// floating-point value prints (merge into an existing DECIMAL column).
constexpr uint32_t min_number_units = 32;
// DECFLOAT(34) receives text as well: a MySQL DECIMAL prints up to 65 digits, a sign and a point.
constexpr uint32_t decfloat_units = 80;
// The CLI's timestamp column size and fraction digits (microseconds); DATE and TIME parameters
// are described by the length of their text forms, yyyy-mm-dd and hh:mm:ss (IBM's "Data type
// precision (CLI) table").
constexpr SQLULEN timestamp_column_size = 26;
constexpr SQLSMALLINT timestamp_digits = 6;
constexpr SQLULEN date_column_size = 10;
constexpr SQLULEN time_column_size = 8;
// The longest parameter each variable-length character type takes: VARGRAPHIC 16,336 characters
// (a Unicode text bound as SQL_WVARCHAR), VARCHAR 32,672 bytes, LONG VARCHAR 32,700 bytes.
constexpr uint32_t wvarchar_max_units = 16336;
constexpr uint32_t varchar_max_bytes = 32672;
// DECIMAL holds at most 31 digits; a column the catalog gives no precision for is sent as text.
constexpr int decimal_max_precision = 31;
// An XML value is sent as a CLOB parameter of the largest length (XML has none).
constexpr SQLULEN xml_column_size = 2147483647;

// Numbers, dates and times: each in a cell of its C type's size, bound as the column's own type.
struct fixed_cell {
    SQLSMALLINT sql_type;
    db2_cache_column::cell_kind kind;
    SQLSMALLINT c_type;
    uint32_t size;
};
const fixed_cell fixed_cells[] = {
    {SQL_INTEGER, db2_cache_column::cell_kind::int32, SQL_C_LONG, 4},
    {SQL_SMALLINT, db2_cache_column::cell_kind::int16, SQL_C_SHORT, 2},
    {SQL_FLOAT, db2_cache_column::cell_kind::dbl, SQL_C_DOUBLE, 8},
    {SQL_DOUBLE, db2_cache_column::cell_kind::dbl, SQL_C_DOUBLE, 8},
    {SQL_REAL, db2_cache_column::cell_kind::real, SQL_C_FLOAT, 4},
    {SQL_BIGINT, db2_cache_column::cell_kind::int64, SQL_C_SBIGINT, 8},
    {SQL_TINYINT, db2_cache_column::cell_kind::int8, SQL_C_TINYINT, 1},
    {SQL_BIT, db2_cache_column::cell_kind::bit, SQL_C_BIT, 1},
    {SQL_TYPE_DATE, db2_cache_column::cell_kind::date, SQL_C_TYPE_DATE, sizeof(SQL_DATE_STRUCT)},
    {SQL_TYPE_TIME, db2_cache_column::cell_kind::time, SQL_C_TYPE_TIME, sizeof(SQL_TIME_STRUCT)},
    {SQL_TYPE_TIMESTAMP, db2_cache_column::cell_kind::timestamp, SQL_C_TYPE_TIMESTAMP, sizeof(SQL_TIMESTAMP_STRUCT)},
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// db2_cache_column

db2_cache_column::db2_cache_column(int index, const t_ftd& column, const db2_column_info& info, int rows)
    : name_(column.name),
      index_(index),
      sql_type_(info.sql_type),
      size_(column.size),
      scale_(column.reserved & 0xFF),
      precision_((column.reserved >> 8) & 0xFF),
      not_null_(column.b_not_null),
      rows_(rows) {
    TK_TRACE(2, "db2_cache_column::db2_cache_column(N%d)", index);
    TK_TRACE(1, "ora_type::get_buffer_size()");
    text_units_ = info.text_units;
    db2_precision_ = info.precision;
    db2_scale_ = info.scale;
    const auto fixed = std::find_if(std::begin(fixed_cells), std::end(fixed_cells),
                                    [this](const fixed_cell& cell) { return cell.sql_type == sql_type_; });
    if (fixed != std::end(fixed_cells)) {
        kind_ = fixed->kind;
        c_type_ = fixed->c_type;
        bound_sql_type_ = sql_type_;
        cell_size_ = fixed->size;
    } else switch (sql_type_) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
        kind_ = cell_kind::text;
        break;
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        kind_ = cell_kind::decimal_text;
        text_units_ = std::max<uint32_t>(uint32_t(precision_) + 4, min_number_units);
        // DB2 reads the text as DECIMAL(p,s) of the column: the engine has refused a value with
        // more digits before it is sent (check_digits).
        if (db2_precision_ >= 1 && db2_precision_ <= decimal_max_precision) bound_sql_type_ = SQL_DECIMAL;
        break;
    case SQL_DECFLOAT:
        kind_ = cell_kind::decimal_text;
        bound_sql_type_ = SQL_DECFLOAT;
        text_units_ = decfloat_units;
        break;
    case SQL_BINARY:
    case SQL_VARBINARY:
        kind_ = cell_kind::bytes;
        c_type_ = SQL_C_BINARY;
        bound_sql_type_ = sql_type_;
        cell_size_ = std::max<uint32_t>(size_, 1);
        break;
    case SQL_BLOB:
        kind_ = cell_kind::blob_at_exec;
        c_type_ = SQL_C_BINARY;
        bound_sql_type_ = SQL_BLOB;
        cell_size_ = 4;
        break;
    case SQL_CLOB:
    case SQL_DBCLOB:
    case SQL_XML:
        kind_ = cell_kind::text_at_exec;
        c_type_ = SQL_C_WCHAR;
        // A DBCLOB's length counts characters, a CLOB's bytes: each is described as itself.
        bound_sql_type_ = sql_type_ == SQL_DBCLOB ? SQL_DBCLOB : SQL_CLOB;
        cell_size_ = 4;
        break;
    default:
        kind_ = cell_kind::text;
        break;
    }
    if (kind_ == cell_kind::text || kind_ == cell_kind::decimal_text) {
        if (text_units_ == 0) text_units_ = std::max<uint32_t>(size_, 1);
        cell_size_ = 2 * text_units_ + 2;
    }
    // Texts travel variable-length: a Unicode parameter up to VARGRAPHIC's length; a longer one can
    // only be meant for a VARCHAR or LONG VARCHAR column, whose length counts bytes as the cell's
    // capacity does.
    if (kind_ == cell_kind::text || (kind_ == cell_kind::decimal_text && bound_sql_type_ == SQL_WCHAR)) {
        bound_sql_type_ = text_units_ <= wvarchar_max_units ? SQL_WVARCHAR
                          : text_units_ <= varchar_max_bytes ? SQL_VARCHAR
                                                             : SQL_LONGVARCHAR;
    }
    resize(rows_);
    if (info.has_default) {
        default_ = db2_default_value(&info.default_text, column.vartype);
        TK_TRACE(2, "Def.value=%s", TK_W(default_.to_wstring()));
    }
}

void db2_cache_column::bind_parameter(SQLHANDLE stmt, int first_row) {
    TK_TRACE(1, "ora_type::set_bind_params()");
    const cli_library& cli = engine().cli();
    SQLULEN column_size = 0;
    SQLSMALLINT digits = 0;
    switch (kind_) {
    case cell_kind::text:
    case cell_kind::decimal_text:
        if (bound_sql_type_ == SQL_DECIMAL) {
            column_size = SQLULEN(db2_precision_);
            digits = SQLSMALLINT(db2_scale_);
        } else if (bound_sql_type_ == SQL_DECFLOAT) {
            // DECFLOAT(16) or DECFLOAT(34): the only precisions DB2 describes it with.
            column_size = db2_precision_ == 16 ? 16 : 34;
        } else {
            // The capacity of the cell: the CLI must not cut a value the cell holds.
            column_size = text_units_;
        }
        break;
    case cell_kind::date:
        column_size = date_column_size;
        break;
    case cell_kind::time:
        column_size = time_column_size;
        break;
    case cell_kind::timestamp:
        column_size = timestamp_column_size;
        digits = timestamp_digits;
        break;
    case cell_kind::bytes:
        column_size = cell_size_;
        break;
    case cell_kind::blob_at_exec:
    case cell_kind::text_at_exec:
        // A large object's column size is its longest value.
        column_size = sql_type_ == SQL_XML ? xml_column_size : std::max<SQLULEN>(size_, 1);
        break;
    default:
        column_size = SQLULEN(precision_);
        digits = SQLSMALLINT(scale_);
        break;
    }
    const bool staged = is_at_exec() && inline_first_ == first_row;
    const SQLLEN buffer_length = staged ? SQLLEN(inline_stride_) : SQLLEN(cell_size_);
    const SQLRETURN rc = cli.SQLBindParameter(
        stmt, SQLUSMALLINT(index_ + 1), SQL_PARAM_INPUT, c_type_, bound_sql_type_, column_size, digits,
        staged ? static_cast<SQLPOINTER>(inline_cells_.data()) : static_cast<SQLPOINTER>(cell(first_row)), buffer_length,
        staged ? inline_lengths_.data() : indicators_.get() + first_row);
    engine().check_err(rc, SQL_HANDLE_STMT, stmt);
}

void db2_cache_column::stage_lobs(int first, int count) {
    inline_first_ = -1;
    if (!is_at_exec() || count <= 0) return;
    size_t longest = 0;
    for (int row = first; row < first + count; ++row) {
        if (indicators_[row] == SQL_NULL_DATA) continue;
        longest = std::max(longest, lob_size(row));
        if (longest > inline_lob_max) return;
    }
    // Room for an empty value too: the CLI takes no buffer of length 0.
    const size_t stride = std::max<size_t>(longest, sizeof(char16_t));
    if (stride * size_t(count) > inline_block_) return;
    inline_cells_.resize(stride * size_t(count));
    inline_lengths_.resize(size_t(count));
    for (int row = first; row < first + count; ++row) {
        const size_t slot = size_t(row - first);
        if (indicators_[row] == SQL_NULL_DATA) {
            inline_lengths_[slot] = SQL_NULL_DATA;
            continue;
        }
        const size_t bytes = lob_size(row);
        const void* data = kind_ == cell_kind::blob_at_exec ? static_cast<const void*>(lob_bytes_[size_t(row)].data())
                                                            : static_cast<const void*>(lob_texts_[size_t(row)].data());
        if (bytes != 0) std::memcpy(inline_cells_.data() + slot * stride, data, bytes);
        inline_lengths_[slot] = SQLLEN(bytes);
    }
    inline_stride_ = stride;
    inline_first_ = first;
}

void db2_cache_column::bind_column(SQLHANDLE stmt) {
    const cli_library& cli = engine().cli();
    SQLSMALLINT c_type = c_type_;
    SQLLEN buffer_length = SQLLEN(cell_size_);
    if (is_at_exec()) {
        c_type = sql_type_ == SQL_BLOB ? SQL_C_BLOB_LOCATOR : sql_type_ == SQL_DBCLOB ? SQL_C_DBCLOB_LOCATOR : SQL_C_CLOB_LOCATOR;
        buffer_length = 0;
        length_statement_ = engine().new_statement();
        substring_statement_ = engine().new_statement();
    }
    engine().check_err(cli.SQLBindCol(stmt, SQLUSMALLINT(index_ + 1), c_type, cell(0), buffer_length, indicators_.get()),
                       SQL_HANDLE_STMT, stmt);
}

bool db2_cache_column::owns_token(const void* token) const {
    const unsigned char* address = static_cast<const unsigned char*>(token);
    return address >= cells_.get() && address < cells_.get() + size_t(rows_) * cell_size_;
}

int db2_cache_column::next_pending_row(int first, int last) {
    for (int row = std::max(pending_row_, first); row <= last; ++row) {
        const SQLLEN indicator = indicators_[row];
        if (indicator == SQL_DATA_AT_EXEC || indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET) {
            pending_row_ = row + 1;
            return row;
        }
    }
    return -1;
}

size_t db2_cache_column::lob_size(int row) const {
    if (kind_ == cell_kind::blob_at_exec) return lob_bytes_[size_t(row)].size();
    if (kind_ == cell_kind::text_at_exec) return lob_texts_[size_t(row)].size() * sizeof(char16_t);
    return 0;
}

void db2_cache_column::release_lobs() {
    for (std::vector<unsigned char>& bytes : lob_bytes_) std::vector<unsigned char>().swap(bytes);
    for (std::u16string& text : lob_texts_) std::u16string().swap(text);
    // The block of small ones (at most inline_block_max) is kept for the next array.
}

size_t db2_cache::lob_size(int row, size_t* longest) const {
    size_t bytes = 0;
    size_t longest_bytes = 0;
    for (const db2_cache_column* column : lob_columns_) {
        const size_t column_bytes = column->lob_size(row);
        bytes += column_bytes;
        longest_bytes = std::max(longest_bytes, column_bytes);
    }
    if (longest != nullptr) *longest = longest_bytes;
    return bytes;
}

void db2_cache::release_lobs() {
    for (const auto& column : columns_) column->release_lobs();
}

SQLRETURN db2_cache_column::put_data(SQLHANDLE stmt, int row) {
    const cli_library& cli = engine().cli();
    if (kind_ == cell_kind::blob_at_exec) {
        std::vector<unsigned char>& bytes = lob_bytes_[row];
        return cli.SQLPutData(stmt, bytes.data(), SQLLEN(bytes.size()));
    }
    std::u16string& text = lob_texts_[row];
    return cli.SQLPutData(stmt, text.data(), SQLLEN(text.size() * sizeof(char16_t)));
}

ole_variant db2_cache_column::read(int row) const {
    const SQLLEN indicator = indicators_[row];
    if (indicator == SQL_NULL_DATA) return ole_variant();
    const unsigned char* source = cell(row);
    auto cell_text = [&]() {
        const char16_t* text = reinterpret_cast<const char16_t*>(source);
        size_t length = indicator >= 0 ? size_t(indicator) / sizeof(char16_t) : std::char_traits<char16_t>::length(text);
        return std::u16string(text, std::min<size_t>(length, text_units_));
    };
    switch (kind_) {
    case cell_kind::text:
        return ole_variant(cell_text());
    case cell_kind::decimal_text:
        return ole_variant::from_wstring(cell_text(), VT_DECIMAL);
    case cell_kind::int32: {
        int32_t value;
        std::memcpy(&value, source, 4);
        return ole_variant(int(value));
    }
    case cell_kind::int16: {
        int16_t value;
        std::memcpy(&value, source, 2);
        return ole_variant(short(value));
    }
    case cell_kind::int8: {
        signed char value;
        std::memcpy(&value, source, 1);
        return ole_variant(value);
    }
    case cell_kind::bit:
        return ole_variant(bool(source[0] != 0));
    case cell_kind::dbl: {
        double value;
        std::memcpy(&value, source, 8);
        return ole_variant(value);
    }
    case cell_kind::real: {
        float value;
        std::memcpy(&value, source, 4);
        return ole_variant(value);
    }
    case cell_kind::int64: {
        int64_t value;
        std::memcpy(&value, source, 8);
        return ole_variant(static_cast<long long>(value));
    }
    case cell_kind::date: {
        SQL_DATE_STRUCT day;
        std::memcpy(&day, source, sizeof(day));
        SYSTEMTIME st{};
        st.wYear = uint16_t(day.year);
        st.wMonth = day.month;
        st.wDay = day.day;
        return ole_variant(st, uint16_t(0));
    }
    case cell_kind::time: {
        SQL_TIME_STRUCT clock;
        std::memcpy(&clock, source, sizeof(clock));
        SYSTEMTIME st{};
        st.wHour = clock.hour;
        st.wMinute = clock.minute;
        st.wSecond = clock.second;
        return ole_variant(st, uint16_t(0));
    }
    case cell_kind::timestamp: {
        TK_TRACE(1, "Extract date value");
        SQL_TIMESTAMP_STRUCT ts;
        std::memcpy(&ts, source, sizeof(ts));
        SYSTEMTIME st;
        st.wYear = uint16_t(ts.year);
        st.wMonth = ts.month;
        st.wDay = ts.day;
        st.wHour = ts.hour;
        st.wMinute = ts.minute;
        st.wSecond = ts.second;
        st.wMilliseconds = uint16_t(ts.fraction / 1000000u);
        return ole_variant(st, uint16_t(ts.fraction / 1000u % 1000u));
    }
    case cell_kind::bytes:
        return ole_variant(std::min<size_t>(size_t(std::max<SQLLEN>(indicator, 0)), cell_size_), source);
    case cell_kind::blob_at_exec:
    case cell_kind::text_at_exec:
        return read_locator(row);
    }
    return ole_variant();
}

ole_variant db2_cache_column::stored_form(const ole_variant& value) {
    write(0, value);
    if (indicators_[0] == SQL_NULL_DATA) return ole_variant();
    if (kind_ == cell_kind::blob_at_exec) return ole_variant(std::vector<uint8_t>(lob_bytes_[0].begin(), lob_bytes_[0].end()));
    if (kind_ == cell_kind::text_at_exec) return ole_variant(lob_texts_[0]);
    return read(0);
}

ole_variant db2_cache_column::read_locator(int row) const {
    const cli_library& cli = engine().cli();
    SQLINTEGER locator = 0;
    std::memcpy(&locator, cell(row), sizeof(locator));
    const SQLSMALLINT locator_type =
        sql_type_ == SQL_BLOB ? SQL_C_BLOB_LOCATOR : sql_type_ == SQL_DBCLOB ? SQL_C_DBCLOB_LOCATOR : SQL_C_CLOB_LOCATOR;
    if (cli.SQLGetLength == nullptr || cli.SQLGetSubString == nullptr)
        throw db2_exception(SQL_ERROR, "Column \"" + tk_to_ansi(name_) +
                                           "\" holds a large object, which this DB2 CLI library "
                                           "cannot read (it has no LOB locator functions).");
    SQLINTEGER length = 0;
    SQLINTEGER indicator = 0;
    engine().check_err(cli.SQLGetLength(length_statement_.get(), locator_type, locator, &length, &indicator),
                       SQL_HANDLE_STMT, length_statement_.get());
    if (indicator == SQL_NULL_DATA) return ole_variant();
    SQLINTEGER returned = 0;
    if (sql_type_ == SQL_BLOB) {
        std::vector<uint8_t> bytes(size_t(std::max<SQLINTEGER>(length, 0)));
        if (length > 0) {
            engine().check_err(cli.SQLGetSubString(substring_statement_.get(), locator_type, locator, 1,
                                                   SQLUINTEGER(length), SQL_C_BINARY, bytes.data(), length, &returned,
                                                   &indicator),
                               SQL_HANDLE_STMT, substring_statement_.get());
            if (returned >= 0 && size_t(returned) < bytes.size()) bytes.resize(size_t(returned));
        }
        return ole_variant(bytes);
    }
    // length + 1 characters: a character never takes fewer units than the length counts.
    std::u16string text(size_t(std::max<SQLINTEGER>(length, 0)) + 1, u'\0');
    if (length > 0) {
        engine().check_err(cli.SQLGetSubString(substring_statement_.get(), locator_type, locator, 1,
                                               SQLUINTEGER(length), SQL_C_WCHAR, text.data(),
                                               SQLINTEGER(text.size() * sizeof(char16_t)), &returned, &indicator),
                           SQL_HANDLE_STMT, substring_statement_.get());
    }
    size_t units = std::char_traits<char16_t>::length(text.c_str());
    if (returned >= 0 && size_t(returned) / sizeof(char16_t) < text.size()) units = size_t(returned) / sizeof(char16_t);
    text.resize(units);
    return ole_variant(std::move(text));
}

void db2_cache_column::resize(int rows) {
    rows_ = rows;
    cells_ = std::make_unique<unsigned char[]>(size_t(rows_) * cell_size_);
    indicators_ = std::make_unique<SQLLEN[]>(size_t(rows_));
    std::fill_n(indicators_.get(), rows_, SQL_NULL_DATA);
    if (kind_ == cell_kind::blob_at_exec) lob_bytes_.assign(size_t(rows_), {});
    if (kind_ == cell_kind::text_at_exec) lob_texts_.assign(size_t(rows_), {});
    pending_row_ = 0;
}

// ---------------------------------------------------------------------------------------------
// db2_cache

db2_cache::db2_cache(int rows) : rows_(rows), wanted_rows_(rows) {}

db2_cache::~db2_cache() = default;

void db2_cache::allocate(const udb_schema& columns, const std::vector<db2_column_info>& infos) {
    TK_TRACE(1, "db2_cache::allocate");
    columns_.clear();
    columns_.reserve(columns.size());
    // The cells are sized once the columns know their cell sizes: a table of wide texts gets as
    // many rows as fit the cell budget, at least one.
    size_t row_bytes = 0;
    for (size_t column_idx = 0; column_idx < columns.size(); ++column_idx) {
        columns_.push_back(std::make_unique<db2_cache_column>(int(column_idx), columns[column_idx], infos[column_idx], 1));
        row_bytes += columns_.back()->cell_size() + sizeof(SQLLEN);
    }
    lob_columns_.clear();
    for (const auto& column : columns_)
        if (column->is_at_exec()) lob_columns_.push_back(column.get());
    rows_ = wanted_rows_;
    if (row_bytes != 0 && size_t(rows_) * row_bytes > cell_budget_)
        rows_ = int(std::max<size_t>(1, cell_budget_ / row_bytes));
    if (rows_ != wanted_rows_) TK_TRACE(2, "Arrays of %d rows: the cells of a row take %zu bytes", rows_, row_bytes);
    for (auto& column : columns_) {
        column->resize(rows_);
        column->set_inline_block(inline_block_);
    }
}

void db2_cache::prepare_insert(const std::u16string& table) {
    insert_ = false;
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    std::u16string text = u"INSERT INTO " + db2_quote(table) + u"(";
    std::u16string markers;
    for (size_t column_idx = 0; column_idx < columns_.size(); ++column_idx) {
        if (column_idx != 0) {
            text += u", ";
            markers += u", ";
        }
        text += db2_quote(columns_[column_idx]->name());
        markers += u"?";
    }
    text += u") VALUES (" + markers + u")";
    insert_statement_ = db2.new_statement();
    paramset_size_ = 0;  // a new statement: an earlier attempt's size is not on it
    SQLHANDLE stmt = insert_statement_.get();
    db2.check_err(cli.SQLPrepareW(stmt, wide_arg(text), SQL_NTS), SQL_HANDLE_STMT, stmt);
    TK_TRACE(2, "Insert arrays of %d rows", rows_);
    set_paramset_size(rows_);
    db2.check_err(cli.SQLSetStmtAttrW(stmt, SQL_ATTR_PARAM_BIND_TYPE, int_attr(SQL_BIND_BY_COLUMN), 0), SQL_HANDLE_STMT,
                  stmt);
    // Row by row processing with a status per row lets a failed array keep its good rows. A CLI
    // that refuses either attribute is treated as atomic: a failed array stored nothing.
    non_atomic_ = cli.SQLSetStmtAttrW(stmt, SQL_ATTR_PARAMOPT_ATOMIC, int_attr(SQL_ATOMIC_NO), 0) == SQL_SUCCESS;
    status_.assign(size_t(rows_), SQL_PARAM_UNUSED);
    status_bound_ = cli.SQLSetStmtAttrW(stmt, SQL_ATTR_PARAM_STATUS_PTR, status_.data(), 0) == SQL_SUCCESS;
    bind_parameters(0);
    insert_ = true;
}

void db2_cache::bind_parameters(int first_row) {
    for (auto& column : columns_) column->bind_parameter(insert_statement_.get(), first_row);
}

void db2_cache::stage_lobs(int first, int n) {
    for (auto& column : columns_) {
        if (!column->is_at_exec()) continue;
        column->stage_lobs(first, n);
        column->bind_parameter(insert_statement_.get(), first);
    }
}

void db2_cache::set_paramset_size(int n) {
    if (n == paramset_size_) return;
    engine().check_err(engine().cli().SQLSetStmtAttrW(insert_statement_.get(), SQL_ATTR_PARAMSET_SIZE, int_attr(SQLULEN(n)), 0),
                       SQL_HANDLE_STMT, insert_statement_.get());
    paramset_size_ = n;
}

void db2_cache::bind_for_reading(SQLHANDLE stmt) {
    TK_TRACE(1, "db2_cache::bind");
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    db2.check_err(cli.SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_ARRAY_SIZE, int_attr(SQLULEN(rows_)), 0), SQL_HANDLE_STMT, stmt);
    db2.check_err(cli.SQLSetStmtAttrW(stmt, SQL_ATTR_ROW_BIND_TYPE, int_attr(SQL_BIND_BY_COLUMN), 0), SQL_HANDLE_STMT, stmt);
    for (auto& column : columns_) column->bind_column(stmt);
    bound_ = true;
}

SQLRETURN db2_cache::run(int first, int n) {
    const cli_library& cli = engine().cli();
    SQLHANDLE stmt = insert_statement_.get();
    SQLRETURN rc = cli.SQLExecute(stmt);
    if (rc != SQL_NEED_DATA) return rc;
    for (auto& column : columns_) column->reset_pending(first);
    for (;;) {
        SQLPOINTER token = nullptr;
        rc = cli.SQLParamData(stmt, &token);
        if (rc != SQL_NEED_DATA) return rc;
        db2_cache_column* due = nullptr;
        for (auto& column : columns_) {
            if (column->is_at_exec() && column->owns_token(token)) due = column.get();
        }
        const int row = due != nullptr ? due->next_pending_row(first, first + n - 1) : -1;
        if (row < 0) throw tk_mail_assertion("db2_recs", 431);
        rc = due->put_data(stmt, row);
        if (rc != SQL_SUCCESS) return rc;
    }
}

std::vector<db2_cache::refused_row> db2_cache::execute(int n) {
    std::vector<refused_row> refused;
    if (!insert_ || n <= 0) return refused;
    db2_engine& db2 = engine();
    SQLHANDLE stmt = insert_statement_.get();
    set_paramset_size(n);
    stage_lobs(0, n);
    const SQLUSMALLINT not_reported = 0xFFFF;
    std::fill(status_.begin(), status_.end(), not_reported);
    const SQLRETURN rc = run(0, n);
    if (rc == SQL_SUCCESS) return refused;
    const std::string message = db2.get_diag_text(SQL_HANDLE_STMT, stmt);
    // Without a connection no row can be tried alone: the array fails, not its records.
    if (db2.connection_lost()) throw db2_exception(rc, message);
    // A non-atomic array also answers "with info" when some of its rows failed: their statuses
    // say which, and those rows are refused below like the rows of a failed array.
    const bool rows_failed = non_atomic_ && status_bound_ &&
                             std::any_of(status_.begin(), status_.begin() + n,
                                         [](SQLUSMALLINT s) { return s == SQL_PARAM_ERROR; });
    if (rc == SQL_SUCCESS_WITH_INFO && !rows_failed) {
        // Every row is stored; the warning is kept in the trace.
        TK_TRACE(2, "db2_cache::execute: %s", message.c_str());
        return refused;
    }
    TK_TRACE(2, "db2_cache::execute(%d) failed: %s", n, message.c_str());
    // Which rows are still to be stored: those a non-atomic CLI did not report as stored, or all of
    // them after an atomic array. Each is sent alone, so DB2 names its own failure.
    const bool statuses_known =
        non_atomic_ && status_bound_ && std::any_of(status_.begin(), status_.begin() + n, [&](SQLUSMALLINT s) {
            return s != not_reported;
        });
    std::vector<int> retry;
    for (int row = 0; row < n; ++row) {
        const SQLUSMALLINT status = status_[size_t(row)];
        if (statuses_known && (status == SQL_PARAM_SUCCESS || status == SQL_PARAM_SUCCESS_WITH_INFO)) continue;
        retry.push_back(row);
    }
    set_paramset_size(1);
    for (int row : retry) {
        bind_parameters(row);
        stage_lobs(row, 1);
        const SQLRETURN row_rc = run(row, 1);
        if (row_rc == SQL_SUCCESS || row_rc == SQL_SUCCESS_WITH_INFO) continue;
        std::string row_message = db2.get_diag_text(SQL_HANDLE_STMT, stmt);
        if (row_message.empty()) row_message = message;
        refused.push_back({row, std::move(row_message)});
    }
    stage_lobs(0, 0);
    bind_parameters(0);
    return refused;
}
