#include "sql/mysql_recordset.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdint>

#include "sql/mysql_engine.h"
#include "sql/mysql_types.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

sql_recordset::sql_recordset(sql_database& database, udb_relationships& relationships,
                             const std::u16string& name)
    : udb_recordset(name, true), database_(database), relationships_(relationships) {
    TK_TRACE(2, "sql_recordset::sql_recordset1");
    initialize();
}

sql_recordset::sql_recordset(sql_database& database, udb_relationships& relationships,
                             const std::u16string& name, const std::u16string& query_text)
    : udb_recordset(name, query_text, true), database_(database), relationships_(relationships) {
    TK_TRACE(2, "sql_recordset::sql_recordset2");
    initialize();
}

sql_recordset::~sql_recordset() { TK_TRACE(1, "sql_recordset::dtor"); }

void sql_recordset::initialize() {
    TK_TRACE(2, "sql_recordset::initialize");
    page_.clear();
    page_rows_ = 0;
    record_count_ = get_rec_count();
    TK_TRACE(1, "get_rec_count returns %lld", static_cast<long long>(record_count_));
    // The columns are described now, while the connection is free: once a stream is open no
    // other statement (the SHOW steps of a table) could run until its last row has been read.
    describe_columns();
}

int64_t sql_recordset::get_rec_count() {
    TK_TRACE(2, "sql_recordset::get_rec_count");
    const std::u16string statement =
        is_query() ? u"SELECT COUNT(*) FROM (" + query_text_ + u") as query"
                   : u"SELECT COUNT(*) FROM " + sql_engine::get_instance().quote_name(name_);
    std::unique_ptr<udb_recordset> reader = database_.query_records(statement);
    if (reader == nullptr) return -1;
    reader->reset();
    const udb_record* row = reader->get_item();
    if (row == nullptr || row->empty()) return -1;
    return count_of(row->at(0));
}

int64_t sql_recordset::count_of(const ole_variant& answer) {
    // COUNT(*) is a BIGINT: its low 32 bits alone would make 5,000,000,000 rows 705,032,704.
    switch (answer.vartype()) {
        case VT_I8:
            return answer.get_i8() < 0 ? -1 : answer.get_i8();
        case VT_UI8:
            return answer.get_ui8() > static_cast<uint64_t>(INT64_MAX)
                       ? -1
                       : static_cast<int64_t>(answer.get_ui8());
        case VT_I1:
        case VT_UI1:
        case VT_I2:
        case VT_UI2:
        case VT_I4:
        case VT_UI4:
        case VT_INT:
        case VT_UINT: {
            const int64_t value = answer.vartype() == VT_UI4 || answer.vartype() == VT_UINT
                                      ? static_cast<int64_t>(static_cast<uint32_t>(answer.to_long()))
                                      : answer.to_long();
            return value < 0 ? -1 : value;
        }
        case VT_BSTR: {
            const std::string text = tk_to_utf8(*answer.get_bstr());
            int64_t value = -1;
            const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), value);
            if (failure != std::errc() || end != text.data() + text.size() || value < 0) return -1;
            return value;
        }
        default:
            return -1;
    }
}

void sql_recordset::describe_columns() {
    std::u16string select = sql_database::select_all(is_query() ? query_text_ : name_, is_query());
    const sql_engine& engine = sql_engine::get_instance();
    if (!is_query() && engine.get_version() >= sql_engine::version_backticks) {
        // SELECT * leaves out INVISIBLE columns: a table is described, and streamed, through
        // the list of every column SHOW COLUMNS gives.
        // A default that is no Unicode text is left out later, with a warning.
        column_rows_ = database_.do_query2(tk_to_utf8(u"SHOW COLUMNS FROM " + engine.quote_name(name_)),
                                           sql_record::bad_text::refuse_value);
        std::u16string list;
        if (column_rows_ != nullptr) {
            for (column_rows_->reset(); !column_rows_->is_eof(); column_rows_->next())
                list += (list.empty() ? u"" : u", ") +
                        engine.quote_name(column_rows_->get_item()->at(0).to_wstring());
        }
        if (!list.empty()) select = u"SELECT " + list + u" FROM " + engine.quote_name(name_);
    }
    const std::string statement = tk_to_utf8(select + u" LIMIT 0");
    TK_TRACE(1, "sql_database::do_query2(%s)", statement.c_str());
    st_mysql* handle = database_.get_handle();
    if (mysql_query(handle, statement.c_str()) != 0) throw sql_exception(handle);
    const sql_result result(mysql_store_result(handle));
    if (result == nullptr) throw sql_exception(handle);
    const unsigned n_fields = mysql_num_fields(result.get());
    const MYSQL_FIELD* fields = mysql_fetch_fields(result.get());
    for (unsigned column_idx = 0; column_idx < n_fields; ++column_idx) {
        const MYSQL_FIELD& field = fields[column_idx];
        schema_.add_field(sql_make_ftd(field, column_idx + 1));
        if (field.type == MYSQL_TYPE_TIME && field.decimals > 0)
            add_warning(u"column \"" + schema_[column_idx].name +
                        u"\": fractions of seconds are dropped (DB2's TIME holds whole seconds)");
    }
}

std::u16string sql_recordset::stream_statement() {
    // A query is streamed as written: inside a derived table the server would drop its ORDER BY.
    const std::u16string as_written = is_query() ? query_text_ : sql_database::select_all(name_, false);
    // FLOAT columns are read as DOUBLE: the text protocol prints a FLOAT with 6 significant
    // digits, the double carries the float's value exactly. FLOAT(M,D) columns, refined to
    // decimals, are read as the server shows them.
    // A query's columns have distinct names already: it is counted as a derived table too.
    // A table is read through the list of its columns, INVISIBLE ones included.
    const sql_engine& engine = sql_engine::get_instance();
    bool listed = !is_query() && engine.get_version() >= sql_engine::version_backticks;
    for (size_t column_idx = 0; column_idx < schema_.size(); ++column_idx)
        listed = listed || schema_[column_idx].vartype == VT_R4;
    if (!listed || schema_.empty()) return as_written;
    std::u16string list;
    for (size_t column_idx = 0; column_idx < schema_.size(); ++column_idx) {
        const std::u16string name = engine.quote_name(schema_[column_idx].name);
        if (!list.empty()) list += u", ";
        list += schema_[column_idx].vartype == VT_R4 ? name + u" + 0e0 AS " + name : name;
    }
    if (is_query()) return u"SELECT " + list + u" FROM (" + query_text_ + u") as temp___table";
    return u"SELECT " + list + u" FROM " + engine.quote_name(name_);
}

void sql_recordset::set_key_order(const std::vector<udb_key_column>& key) {
    if (is_query()) throw tk_mail_assertion("sql_recs", 190);
    const sql_engine& engine = sql_engine::get_instance();
    std::u16string order;
    for (const udb_key_column& column : key) {
        const std::u16string name = engine.quote_name(schema_.at(column.column_idx).name);
        order += order.empty() ? u" ORDER BY " : u", ";
        switch (column.order) {
        case udb_key_order::value:
        case udb_key_order::unordered:
            order += name;
            break;
        case udb_key_order::utf16_units:
            order += u"HEX(CONVERT(" + name + u" USING utf16))";
            break;
        case udb_key_order::utf8_bytes:
            order += u"HEX(CONVERT(" + name + u" USING utf8mb4))";
            break;
        case udb_key_order::bytes:
            // A BIT value's bytes, not the hexadecimal digits of its number.
            order += u"HEX(CAST(" + name + u" AS BINARY))";
            break;
        }
    }
    order_by_ = order;
    statement_.clear();
    page_loaded_ = false;
}

void sql_recordset::open_stream() {
    // A new pass drops what is left of the previous one before its statement is sent.
    stream_.reset();
    page_rows_ = 0;
    rows_streamed_ = 0;
    page_loaded_ = false;
    if (statement_.empty()) statement_ = stream_statement() + order_by_;
    stream_ = std::make_unique<sql_database::sql_limited_query>(database_, statement_);
}

void sql_recordset::ensure_page() {
    if (page_loaded_) return;
    open_stream();
    load_page();
}

void sql_recordset::load_page() {
    page_rows_ = 0;
    page_loaded_ = true;
    if (stream_ == nullptr || !stream_->is_open()) return;
    // Every row the stream hands out is read, those added since the count was taken too; the
    // stream closes itself at its end, which gives the connection back.
    page_rows_ = stream_->store_to(page_, page_size, page_bytes_);
    rows_streamed_ += static_cast<int64_t>(page_rows_);
}

void sql_recordset::append_record(const udb_record& /*record*/) {
    throw tk_mail_assertion("sql_recs", 172);
}

udb_record* sql_recordset::get_item() {
    if (is_eof()) return nullptr;
    return page_[page_position_].get();
}

bool sql_recordset::is_eof() {
    ensure_page();
    return page_position_ >= page_rows_;
}

void sql_recordset::next() {
    TK_TRACE(1, "sql_recordset::next");
    ensure_page();
    // A page may hold fewer than page_size records (the byte budget): its own end loads the next.
    if (page_position_ + 1 < page_rows_) {
        ++page_position_;
    } else if (page_position_ >= page_rows_) {
        return;   // at the end already
    } else {
        TK_TRACE(2, "sql_recordset::clean");
        load_page();
        page_position_ = 0;
    }
    ++position_;
}

void sql_recordset::prev() {
    TK_TRACE(1, "sql_recordset::prev");
    if (position_ == 0) return;
    --position_;
    if (page_position_ > 0) --page_position_;
}

void sql_recordset::reset() {
    TK_TRACE(1, "sql_recordset::reset");
    position_ = 0;
    page_position_ = 0;
    open_stream();
    load_page();
}

sql_tmp_recordset::sql_tmp_recordset(st_mysql_res* result, sql_record::bad_text bad_text)
    : udb_recordset(std::u16string(), true) {
    TK_TRACE(1, "sql_tmp_recordset::sql_tmp_recordset");
    initialize(result, bad_text);
}

sql_tmp_recordset::~sql_tmp_recordset() = default;

void sql_tmp_recordset::initialize(st_mysql_res* result, sql_record::bad_text bad_text) {
    TK_TRACE(1, "sql_tmp_recordset::initialize");
    if (result == nullptr) throw tk_mail_assertion("sql_recs", 293);
    const sql_result owner(result);
    const unsigned n_fields = mysql_num_fields(result);
    const MYSQL_FIELD* fields = mysql_fetch_fields(result);
    while (MYSQL_ROW row = mysql_fetch_row(result)) {
        rows_.push_back(std::make_unique<sql_record>(n_fields, fields, mysql_fetch_lengths(result), row, bad_text));
        ++record_count_;
    }
    // A stream that stopped on an error (rather than at its end) must not pass for a short answer.
    if (!mysql_eof(result) && result->handle != nullptr && mysql_errno(result->handle) != 0)
        throw sql_exception(result->handle);
}

void sql_tmp_recordset::append_record(const udb_record& /*record*/) {
    throw tk_mail_assertion("sql_recs", 286);
}

udb_record* sql_tmp_recordset::get_item() {
    return index_ < rows_.size() ? rows_[index_].get() : nullptr;
}

bool sql_tmp_recordset::is_eof() { return index_ >= static_cast<uint32_t>(record_count_); }

void sql_tmp_recordset::next() { ++index_; }

void sql_tmp_recordset::prev() {}

void sql_tmp_recordset::reset() { index_ = 0; }
