// Reading DB2: column texts, the catalog's column information (types, defaults, sizes) that
// init_schema learns, and the cursor that fetches a table in arrays of rows.
#include "db2/db2_recordset.h"

#include <cstdio>
#include <utility>

#include "db2/db2_recordset_internal.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// True for the six character types, the four wide and graphic ones included; init_schema gives
// only these columns a text_units count.
bool is_character_type(SQLSMALLINT sql_type) {
    switch (sql_type) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_GRAPHIC:
    case SQL_VARGRAPHIC:
        return true;
    default:
        return false;
    }
}

// The wide and graphic subset of is_character_type, whose catalog BUFFER_LENGTH holds two bytes
// per character unit, so init_schema halves it for them.
bool is_graphic_type(SQLSMALLINT sql_type) {
    return sql_type == SQL_WCHAR || sql_type == SQL_WVARCHAR || sql_type == SQL_GRAPHIC || sql_type == SQL_VARGRAPHIC;
}

}  // namespace

// Collects a column of the current row in parts of up to 1023 UTF-16 units by calling SQLGetData
// until the driver reports the last part. It returns the byte length of the whole text (units
// times two) or SQL_NULL_DATA. The caller must read columns in ascending order, as init_schema
// does for 13, 14 and 15.
SQLLEN db2_get_wide_text(const cli_library& cli, SQLHANDLE stmt, SQLUSMALLINT column, std::u16string& text) {
    text.clear();
    for (;;) {
        SQLWCHAR part[1024];
        SQLLEN indicator = 0;
        const SQLRETURN rc = cli.SQLGetData(stmt, column, SQL_C_WCHAR, part, sizeof part, &indicator);
        // SQL_NO_DATA comes once earlier calls have delivered everything; if nothing was collected
        // by then, the result counts as null rather than as empty text.
        if (rc == SQL_NO_DATA) return text.empty() ? SQL_NULL_DATA : SQLLEN(text.size() * 2);
        // SQL_SUCCESS_WITH_INFO: the part filled the buffer and more follows.
        if (rc != SQL_SUCCESS_WITH_INFO) engine().check_err(rc, SQL_HANDLE_STMT, stmt);
        if (indicator == SQL_NULL_DATA) return SQL_NULL_DATA;
        // One unit of the 1024 is kept for the terminator the driver writes, so a filled part
        // carries 1023 units of text.
        const size_t room = sizeof part / sizeof part[0] - 1;
        // The indicator gives the bytes still left before this part, or a negative value when the
        // total is unknown. Example: 5000 bytes left means 2500 units, more than 1023, so this
        // part holds a full 1023; a last part with indicator 400 holds 200 units.
        const size_t units = indicator < 0 || size_t(indicator) / 2 > room ? room : size_t(indicator) / 2;
        text.append(reinterpret_cast<const char16_t*>(part), units);
        // Plain success means this part was the last, so the total is returned without another
        // call.
        if (rc == SQL_SUCCESS) return SQLLEN(text.size() * 2);
    }
}

// Maps a CLI SQL type to the variant type the record set reports. Any type not listed, such as the
// character types, CLOB, XML or SQL_UNKNOWN_TYPE, becomes VT_BSTR, and every floating type becomes
// VT_R8.
VARTYPE db2_vartype_of(SQLSMALLINT sql_type) {
    TK_TRACE(1, "ora_type::get_vartype()");
    switch (sql_type) {
    case SQL_BLOB:
        return VT_BLOB;
    case SQL_DECFLOAT:
    case SQL_NUMERIC:
    case SQL_DECIMAL:
        return VT_DECIMAL;
    case SQL_BIT:
        return VT_BOOL;
    case SQL_TINYINT:
        return VT_I1;
    case SQL_BIGINT:
        return VT_I8;
    case SQL_VARBINARY:
    case SQL_BINARY:
        return VT_BYTE_ARRAY;
    case SQL_INTEGER:
        return VT_I4;
    case SQL_SMALLINT:
        return VT_I2;
    case SQL_FLOAT:
    case SQL_REAL:
    case SQL_DOUBLE:
        return VT_R8;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP:
        return VT_DATE;
    default:
        return VT_BSTR;
    }
}

// Turns a catalog default text into a variant of type vt. For quoted types, the outer apostrophes
// are dropped and doubled ones collapsed. DB2 date forms are rewritten or parsed here. Everything
// else goes to ole_variant::from_wstring, and a failure there gives an empty variant. A null
// pointer raises an assertion.
ole_variant db2_default_value(const std::u16string* text_ptr, VARTYPE vt) {
    TK_TRACE(1, "ora_field::get_variant");
    if (text_ptr == nullptr) throw tk_mail_assertion("db2_recs", 718);
    std::u16string text = *text_ptr;
    if (ole_variant::is_quoted_type(vt)) {
        // Both ends must be apostrophes: 'it''s' becomes it''s here and it's after the loop below.
        if (text.size() >= 2 && text.front() == u'\'' && text.back() == u'\'') text = text.substr(1, text.size() - 2);
        std::u16string single;
        single.reserve(text.size());
        for (size_t pos = 0; pos < text.size(); ++pos) {
            single += text[pos];
            // On a doubled apostrophe, the second one is skipped, so each pair yields one.
            if (text[pos] == u'\'' && pos + 1 < text.size() && text[pos + 1] == u'\'') ++pos;
        }
        text = std::move(single);
    }
    if (vt == VT_DATE) {
        TK_TRACE(1, "Extract date value");
        // DB2 keeps date and time defaults in ISO form: 'hh.mm.ss' and
        // 'yyyy-mm-dd-hh.mm.ss[.f...]' with as many fraction digits as the column's precision.
        if (text.size() == 8 && text[2] == u'.' && text[5] == u'.') {
            // The time form hh.mm.ss becomes hh:mm:ss so the generic parser below can read it.
            text[2] = u':';
            text[5] = u':';
        }
        // Nineteen characters is a timestamp without fraction; 32 allows a dot and up to twelve
        // fraction digits.
        if (text.size() >= 19 && text.size() <= 32 && text[10] == u'-' && text[13] == u'.') {
            TK_TRACE(1, "Trying timestamp format (yyyy-mm-dd-hh.mm.ss.mmmmmm)...");
            const std::string narrow = tk_to_ansi(text);
            int year, month, day, hour, minute, second, consumed = 0;
            int fraction = 0;
            // The %n conversion stores how many characters the six fields used; sscanf does not
            // count it in its result of 6.
            const bool whole = std::sscanf(narrow.c_str(), "%4d-%2d-%2d-%2d.%2d.%2d%n", &year, &month, &day, &hour,
                                           &minute, &second, &consumed) == 6;
            // Microseconds from the first six digits of the fraction, padded on the right.
            bool digits_only = whole && (size_t(consumed) == narrow.size() || narrow[size_t(consumed)] == '.');
            // Only digits may follow the dot, and only the first six of them count. Example:
            // .1234567 gives 123456.
            for (size_t pos = size_t(consumed) + 1; digits_only && pos < narrow.size(); ++pos) {
                if (narrow[pos] < '0' || narrow[pos] > '9') digits_only = false;
                else if (pos - size_t(consumed) <= 6) fraction = fraction * 10 + (narrow[pos] - '0');
            }
            // Pads the fraction to six digits on the right. Example: .5 has one digit, so it is
            // multiplied five times to 500000 microseconds. With no fraction the count is 0, and
            // the product of 0 stays 0.
            for (size_t count = narrow.size() > size_t(consumed) ? narrow.size() - size_t(consumed) - 1 : 0;
                 digits_only && count < 6; ++count)
                fraction *= 10;
            if (digits_only) {
                SYSTEMTIME st;
                st.wYear = uint16_t(year);
                st.wMonth = uint16_t(month);
                st.wDay = uint16_t(day);
                st.wHour = uint16_t(hour);
                st.wMinute = uint16_t(minute);
                st.wSecond = uint16_t(second);
                // Microseconds split into milliseconds for SYSTEMTIME and the remainder passed
                // separately. Example: 123456 gives 123 and 456.
                st.wMilliseconds = uint16_t(fraction / 1000);
                return ole_variant(st, uint16_t(fraction % 1000));
            }
        }
    }
    // Timestamps that did not parse as digits, and all other types, fall through to the generic
    // conversion.
    try {
        return ole_variant::from_wstring(text, vt);
    } catch (const tk_exception& e) {
        // A default this side cannot read is no reason to refuse the table.
        TK_TRACE(2, "Default value '%s' not usable: %s", TK_W(text), e.what());
        return ole_variant();
    }
}

// Lists the table's columns with SQLColumnsW on the cursor's statement. For each catalog row it
// appends one t_ftd to schema_ and one db2_column_info to infos_, so both share an index.
// init_cursor and the row cache rely on that shared index. Afterwards the statement is unbound and
// closed so the same handle can run the table query, and identities are learned only when columns
// were found.
void db2_recordset::init_schema() {
    TK_TRACE(2, "db2_recordset::init_schema");
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    SQLHANDLE stmt = cursor_.get();
    std::u16string all = u"%";
    // Names, not patterns: the columns of "a_b" must not include those of "axb".
    const std::u16string schema_pattern = db2_pattern(schema_name_);
    const std::u16string table_pattern = db2_pattern(table_name_);
    db2.check_err(cli.SQLColumnsW(stmt, nullptr, 0, wide_arg(schema_pattern), SQL_NTS, wide_arg(table_pattern), SQL_NTS,
                                  wide_arg(all), SQL_NTS),
                  SQL_HANDLE_STMT, stmt);
    // 129 units hold a name of up to 128 units plus the terminator.
    SQLWCHAR column_name[129] = {};

    SQLSMALLINT data_type = 0, digits = 0, nullable = 0, sql_data_type = 0, datetime_sub = 0;
    SQLINTEGER buffer_length = 0, column_size = 0;
    SQLLEN name_ind = 0, type_ind = 0, length_ind = 0, digits_ind = 0, nullable_ind = 0, default_ind = 0,
           sql_type_ind = 0, sub_ind = 0, size_ind = 0;
    auto bind = [&](SQLUSMALLINT column, SQLSMALLINT c_type, SQLPOINTER target, SQLLEN size, SQLLEN* indicator) {
        db2.check_err(cli.SQLBindCol(stmt, column, c_type, target, size, indicator), SQL_HANDLE_STMT, stmt);
    };
    // Result columns of SQLColumns: 4 is COLUMN_NAME, 5 DATA_TYPE, 7 COLUMN_SIZE, 8 BUFFER_LENGTH,
    // 9 DECIMAL_DIGITS and 11 NULLABLE. Bound values refresh with each SQLFetch.
    bind(4, SQL_C_WCHAR, column_name, sizeof(column_name), &name_ind);
    bind(5, SQL_C_SSHORT, &data_type, sizeof(data_type), &type_ind);
    bind(7, SQL_C_SLONG, &column_size, sizeof(column_size), &size_ind);
    bind(8, SQL_C_SLONG, &buffer_length, sizeof(buffer_length), &length_ind);
    bind(9, SQL_C_SSHORT, &digits, sizeof(digits), &digits_ind);
    bind(11, SQL_C_SSHORT, &nullable, sizeof(nullable), &nullable_ind);
    // COLUMN_DEF (a CLOB of up to 64K in the catalog) is read whole with SQLGetData, and so are
    // the columns after it, which SQLGetData must reach in order.
    auto get_short = [&](SQLUSMALLINT column, SQLSMALLINT& target, SQLLEN& indicator) {
        // A warning such as truncation leaves the value readable, so only other results are
        // checked.
        const SQLRETURN rc = cli.SQLGetData(stmt, column, SQL_C_SSHORT, &target, sizeof(target), &indicator);
        if (rc != SQL_SUCCESS_WITH_INFO) db2.check_err(rc, SQL_HANDLE_STMT, stmt);
    };
    for (;;) {
        const SQLRETURN rc = cli.SQLFetch(stmt);
        if (rc == SQL_NO_DATA) break;
        // A warning (a name cut to its buffer would be one) leaves the row readable.
        if (rc != SQL_SUCCESS_WITH_INFO) db2.check_err(rc, SQL_HANDLE_STMT, stmt);
        std::u16string default_text;
        // Column 13 has to be read before 14 and 15, because SQLGetData moves forward only.
        default_ind = db2_get_wide_text(cli, stmt, 13, default_text);
        get_short(14, sql_data_type, sql_type_ind);
        get_short(15, datetime_sub, sub_ind);
        db2_column_info info;
        // An unknown data type maps to VT_BSTR through db2_vartype_of.
        info.sql_type = type_ind == SQL_NULL_DATA ? SQL_UNKNOWN_TYPE : data_type;
        const VARTYPE vt = db2_vartype_of(info.sql_type);
        // Size is BUFFER_LENGTH in bytes, or 0 when the catalog gives none.
        const uint32_t size = length_ind == SQL_NULL_DATA ? 0 : uint32_t(buffer_length);
        ole_variant def_value;
        if (default_ind != SQL_NULL_DATA) {
            std::u16string text = default_text;
            // Example: a default stored as 'abc' keeps abc, and '' keeps the empty text. A single
            // apostrophe is left as it is.
            if (text.size() > 1 && text.front() == u'\'' && text.back() == u'\'') text = text.substr(1, text.size() - 2);
            TK_TRACE(2, "Got string def.value: %s", TK_W(text));
            // DEFAULT NULL (the bare word) is no default value: it must not become the text NULL.
            if (!(text == u"NULL" && default_text[0] != u'\'')) {
                info.has_default = true;
                info.default_text = text;
                try {
                    // A default that does not convert still keeps has_default and its text, with
                    // an empty variant.
                    def_value = ole_variant::from_wstring(text, vt);
                } catch (const tk_exception&) {
                    def_value = ole_variant();
                }
            }
        }
        // reserved carries the date kind from SQL_DATETIME_SUB for date, time and timestamp
        // columns, and stays 0 otherwise.
        int32_t reserved = 0;
        if (sub_ind != SQL_NULL_DATA) {
            if (datetime_sub == SQL_CODE_TIMESTAMP) reserved = ole_date::kind_datetime;
            if (datetime_sub == SQL_CODE_DATE) reserved = ole_date::kind_date;
            if (datetime_sub == SQL_CODE_TIME) reserved = ole_date::kind_time;
        }
        // Example: a VARGRAPHIC with BUFFER_LENGTH 40 gets 20 text units, and a VARCHAR of 40
        // bytes gets 40.
        if (is_character_type(info.sql_type)) info.text_units = is_graphic_type(info.sql_type) ? size / 2 : size;
        if (info.sql_type == SQL_DECIMAL || info.sql_type == SQL_NUMERIC) {
            // Example: DECIMAL(10,2) gives precision 10 from COLUMN_SIZE and scale 2 from
            // DECIMAL_DIGITS.
            info.precision = size_ind == SQL_NULL_DATA ? 0 : int(column_size);
            info.scale = digits_ind == SQL_NULL_DATA ? 0 : int(digits);
        } else if (info.sql_type == SQL_DECFLOAT) {
            // DECFLOAT(16) or DECFLOAT(34); a size reported otherwise is taken as the larger.
            info.precision = size_ind != SQL_NULL_DATA && column_size == 16 ? 16 : 34;
        }
        // A column counts as not null unless the catalog says SQL_NULLABLE, so an unknown or
        // missing nullability also counts as not null. The auto-increment flag starts false here.
        schema_.add_field(std::make_unique<t_ftd>(size, std::u16string(column_name), vt,
                                                  nullable_ind == SQL_NULL_DATA || nullable != SQL_NULLABLE, false,
                                                  def_value, reserved));
        infos_.push_back(std::move(info));
    }
    TK_TRACE(2, "Got %d columns", int(schema_.size()));
    // Unbinding first drops the bindings to the locals of this call before the statement is closed
    // for reuse.
    db2.check_err(cli.SQLFreeStmt(stmt, SQL_UNBIND), SQL_HANDLE_STMT, stmt);
    db2.check_err(cli.SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt);
    if (!schema_.empty()) learn_identities();
}

// Selects every schema column in schema order, with order_by appended right after the table name,
// so a non-empty order_by must bring its own leading blank. After execution, each result column
// found by name in the schema gets precision*256+scale in reserved. init_schema must have filled
// schema_ and infos_ first.
void db2_recordset::init_cursor(const std::u16string& order_by) {
    TK_TRACE(2, "db2_recordset::init_cursor");
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    std::u16string select;
    for (size_t column_idx = 0; column_idx < schema_.size(); ++column_idx) {
        if (column_idx != 0) select += u", ";
        const std::u16string column = db2_quote(schema_[column_idx].name);
        // XML columns are selected through XML2CLOB so they arrive as character data.
        select += infos_[column_idx].sql_type == SQL_XML ? u"XML2CLOB(" + column + u")" : column;
    }
    const std::u16string text =
        u"SELECT " + select + u" FROM " + db2_quote(schema_name_) + u"." + db2_quote(table_name_) + order_by;
    TK_TRACE(1, "Executing query: %s", TK_W(text));
    SQLHANDLE stmt = cursor_.get();
    // The driver writes the row count of each SQLFetch into rows_fetched_, which next() reads to
    // walk the fetched array.
    db2.check_err(cli.SQLSetStmtAttrW(stmt, SQL_ATTR_ROWS_FETCHED_PTR, &rows_fetched_, 0), SQL_HANDLE_STMT, stmt);
    db2.check_err(cli.SQLExecDirectW(stmt, wide_arg(text), SQL_NTS), SQL_HANDLE_STMT, stmt);
    SQLSMALLINT count = 0;
    db2.check_err(cli.SQLNumResultCols(stmt, &count), SQL_HANDLE_STMT, stmt);
    for (SQLSMALLINT column = 1; column <= count; ++column) {
        SQLWCHAR column_name[129] = {};
        SQLSMALLINT name_length = 0, data_type = 0, digits = 0, nullable = 0;
        SQLULEN column_size = 0;
        db2.check_err(cli.SQLDescribeColW(stmt, SQLUSMALLINT(column), column_name, SQLSMALLINT(std::size(column_name)),
                                          &name_length, &data_type, &column_size, &digits, &nullable),
                      SQL_HANDLE_STMT, stmt);
        // Precision and scale come from the result set's descriptor, not the catalog.
        SQLLEN precision = 0, scale = 0;
        db2.check_err(cli.SQLColAttributeW(stmt, SQLUSMALLINT(column), SQL_DESC_PRECISION, nullptr, 0, nullptr, &precision),
                      SQL_HANDLE_STMT, stmt);
        db2.check_err(cli.SQLColAttributeW(stmt, SQLUSMALLINT(column), SQL_DESC_SCALE, nullptr, 0, nullptr, &scale),
                      SQL_HANDLE_STMT, stmt);
        const std::u16string name(column_name);
        // Only the first field with the same name is updated. A result column whose name matches
        // no field changes nothing.
        for (t_ftd* field : schema_.get_fields()) {
            if (field->name != name) continue;
            // Example: precision 10 and scale 2 give 10*256+2 = 2562. Date fields keep the kind
            // that init_schema stored.
            if (field->vartype != VT_DATE) field->reserved = int32_t(precision * 256 + scale);
            break;
        }
    }
}

// Does nothing without a cursor. Otherwise it unbinds and closes the statement before releasing
// the handle.
void db2_recordset::deinit_cursor() {
    TK_TRACE(1, "db2_recordset::deinit_cursor");
    if (!cursor_) return;
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    SQLHANDLE stmt = cursor_.get();
    db2.check_err(cli.SQLFreeStmt(stmt, SQL_UNBIND), SQL_HANDLE_STMT, stmt);
    db2.check_err(cli.SQLFreeStmt(stmt, SQL_CLOSE), SQL_HANDLE_STMT, stmt);
    cursor_.reset();
}

// Prepares reading once. Later calls return at once while the cache is bound or the end was
// reached. With no cursor the set is empty. Otherwise the cache gets arrays for the columns in
// schema_ and infos_, binds them to the statement, and next() moves to the first row.
void db2_recordset::reset() {
    TK_TRACE(1, "db2_recordset::reset");
    wait_for_sending();
    if (end_ || cache_.is_bound()) return;
    if (!cursor_) {
        end_ = true;
        return;
    }
    cache_.allocate(schema_, infos_);
    cache_.bind_for_reading(cursor_.get());
    next();
}

// Walks rows held in the bound cache arrays. current_row_ of -1 means no array has been fetched.
// While rows of the last array remain, it only steps the index; after the last one it fetches the
// next array. The end is reached on SQL_NO_DATA or on a fetch of zero rows.
void db2_recordset::next() {
    TK_TRACE(1, "db2_recordset::next");
    if (end_) return;
    if (!cache_.is_bound()) throw tk_mail_assertion("db2_recs", 547);
    db2_engine& db2 = engine();
    const cli_library& cli = db2.cli();
    SQLHANDLE stmt = cursor_.get();
    if (current_row_ == -1) {
        const SQLRETURN rc = cli.SQLFetch(stmt);
        if (rc == SQL_NO_DATA) {
            end_ = true;
        } else {
            db2.check_err(rc, SQL_HANDLE_STMT, stmt);
        }
        current_row_ = 0;
        // A successful fetch of zero rows also ends the set.
        if (!end_ && rows_fetched_ == 0) end_ = true;
        return;
    }
    // Example: with 100 rows fetched, row 98 steps to 99, and row 99 triggers the next SQLFetch.
    if (SQLULEN(current_row_) + 1 < rows_fetched_) {
        ++current_row_;
        return;
    }
    const SQLRETURN rc = cli.SQLFetch(stmt);
    if (rc == SQL_NO_DATA) {
        end_ = true;
    } else {
        db2.check_err(rc, SQL_HANDLE_STMT, stmt);
    }
    // At the end current_row_ returns to -1, so get_item gives null from then on.
    if (end_ || rows_fetched_ == 0) {
        end_ = true;
        current_row_ = -1;
    } else {
        current_row_ = 0;
    }
}

bool db2_recordset::is_eof() {
    TK_TRACE(1, "db2_recordset::is_eof(%d)", int(end_));
    return end_;
}

// Builds a record from the cache values at current_row_ and keeps it in item_. The returned
// pointer is owned here and replaced by the next call. It returns null at the end, before reset
// binds the cache, or with no current row.
udb_record* db2_recordset::get_item() {
    TK_TRACE(1, "db2_recordset::get_item");
    if (end_ || !cache_.is_bound() || current_row_ < 0) return nullptr;
    auto record = std::make_unique<udb_record>();
    for (size_t column_idx = 0; column_idx < schema_.size(); ++column_idx) {
        const t_ftd& column = schema_[column_idx];
        record->add_field(std::make_unique<udb_field>(column.name, column.size, cache_.column(column_idx).read(current_row_),
                                                      column.b_not_null, column.b_auto_increment));
    }
    item_ = std::move(record);
    return item_.get();
}
