/*
 * Wraps one MySQL connection handle as a udb_database. The constructor lists the base tables,
 * get_table and get_query hand out recordsets on them, and query, query_records and do_query2 run
 * statements; the last two read rows through an unbuffered result. objects_left_out reports the
 * views, sequences, routines and events that are not copied, grouped by kind. sql_limited_query
 * streams one SELECT page by page through store_to: until close its result holds the connection,
 * and close ends an unfinished stream on the server before freeing it. Server version checks go
 * through the sql_engine instance.
 */
#include "sql/mysql_database.h"

#include <mysql.h>

#include <algorithm>
#include <map>

#include "sql/mysql_engine.h"
#include "sql/mysql_recordset.h"
#include "sql/mysql_table.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
// Servers below this version get an empty report from objects_left_out.
constexpr uint32_t version_objects = 0x050106;   // 5.1.6: information_schema.EVENTS
}  // namespace

// Lets a smart pointer own a MySQL result and free it with mysql_free_result.
void sql_result_free::operator()(st_mysql_res* result) const noexcept { mysql_free_result(result); }

// The table list is read here, so a failed listing throws out of the constructor.
sql_database::sql_database(const std::u16string& name, st_mysql* handle, int32_t mode)
    : udb_database(name, mode, false), handle_(handle) {
    TK_TRACE(2, "sql_database::sql_database(%s, mode=%d)", TK_W(name), static_cast<int>(mode));
    init_tables();
}

sql_database::~sql_database() = default;

void sql_database::init_tables() {
    TK_TRACE(2, "sql_database::init_tables");
    std::unique_ptr<sql_tmp_recordset> reader;
    // Newer servers use SHOW FULL TABLES filtered to base tables, which leaves views out; older
    // ones use mysql_list_tables, where a null result is a failure.
    if (sql_engine::get_instance().get_version() >= sql_engine::version_full_tables) {
        TK_TRACE(2, "Extracting tables in new way");
        reader = do_query2("show full tables where Table_type='BASE TABLE'");
    } else {
        TK_TRACE(2, "Extracting tables in old way");
        MYSQL_RES* result = mysql_list_tables(handle_, nullptr);
        if (result == nullptr) throw sql_exception(handle_);
        reader = std::make_unique<sql_tmp_recordset>(result);
    }
    // do_query2 gives null when the statement returns no result set; the table list then stays
    // empty.
    if (reader == nullptr) return;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        // Column 0 of each row is the table name.
        table_names_.push_back(reader->get_item()->at(0).to_wstring());
        TK_TRACE(2, "Got table name: '%s'", TK_W(table_names_.back()));
    }
}

std::unique_ptr<udb_recordset> sql_database::get_table(const std::u16string& name, int32_t /*mode*/) {
    TK_TRACE(2, "sql_database::get_table (%s)", TK_W(name));
    // A name that is_table_exist rejects ends in an assertion exception.
    if (!is_table_exist(name)) throw tk_mail_assertion("sql_db", 120);
    // Names are found whatever their letter case, but a server on a case-sensitive file system
    // knows a table only by its own spelling: a name written otherwise reads the listed table.
    if (std::find(table_names_.begin(), table_names_.end(), name) == table_names_.end()) {
        // The first listed name equal under names_equal is used, e.g. a request for "orders" opens
        // the listed "Orders"; an exact match goes straight to the last line.
        for (const std::u16string& listed : table_names_)
            if (names_equal(listed, name)) return std::make_unique<sql_table>(*this, listed);
    }
    return std::make_unique<sql_table>(*this, name);
}

std::unique_ptr<udb_recordset> sql_database::get_query(const std::u16string& name,
                                                       const std::u16string& text, int32_t /*mode*/) {
    TK_TRACE(2, "sql_database::get_query(%s,%s)", TK_W(name), TK_W(text));
    return std::make_unique<sql_recordset>(*this, get_relationships(), name, text);
}

bool sql_database::query(const std::u16string& statement) {
    TK_TRACE(2, "sql_database::query(%s)", TK_W(statement));
    std::string text;
    try {
        // A statement that cannot be converted to UTF-8 returns false instead of throwing, unlike
        // query_records.
        text = tk_to_utf8(statement);
    } catch (const tk_exception& e) {
        TK_TRACE(2, "sql_database::query: %s", e.what());
        return false;
    }
    const bool succeeded = mysql_query(handle_, text.c_str()) == 0;
    // A result set the statement produces must be taken and freed before the connection runs
    // another statement; dropped frees it at the end of the scope, and for statements without rows
    // mysql_use_result gives null.
    const sql_result dropped(mysql_use_result(handle_));
    return succeeded;
}

std::unique_ptr<udb_recordset> sql_database::query_records(const std::u16string& statement) {
    TK_TRACE(2, "sql_database::query(%s)", TK_W(statement));
    return do_query2(tk_to_utf8(statement));
}

std::unique_ptr<sql_tmp_recordset> sql_database::do_query2(const std::string& statement,
                                                             sql_record::bad_text bad_text) {
    TK_TRACE(1, "sql_database::do_query2(%s)", statement.c_str());
    // The return of mysql_query is not checked: mysql_errno after mysql_use_result reports a
    // failure of either call.
    mysql_query(handle_, statement.c_str());
    MYSQL_RES* result = mysql_use_result(handle_);
    if (mysql_errno(handle_) != 0) {
        // The exception reads the connection's error before the result is freed.
        sql_exception failure(handle_);
        mysql_free_result(result);
        throw failure;
    }
    // No error and no result means a statement without rows, given back as null.
    if (result == nullptr) return nullptr;
    // The result is unbuffered, so rows arrive as the recordset advances and the connection is
    // busy until it is freed.
    return std::make_unique<sql_tmp_recordset>(result, bad_text);
}

std::vector<std::u16string> sql_database::objects_left_out() {
    TK_TRACE(2, "sql_database::objects_left_out");
    if (sql_engine::get_instance().get_version() < version_objects) return {};
    // ORDER BY 1, 2 sorts rows by kind and then name, which the grouping below relies on;
    // LOWER(ROUTINE_TYPE) makes routine kinds match the keys of reasons.
    std::unique_ptr<sql_tmp_recordset> reader = do_query2(
        "SELECT 'view', TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_TYPE = 'VIEW' UNION ALL "
        "SELECT 'sequence', TABLE_NAME FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_TYPE = 'SEQUENCE' UNION ALL "
        "SELECT LOWER(ROUTINE_TYPE), ROUTINE_NAME FROM information_schema.ROUTINES WHERE ROUTINE_SCHEMA = DATABASE() "
        "AND ROUTINE_TYPE <> 'PACKAGE BODY' "
        "UNION ALL SELECT 'event', EVENT_NAME FROM information_schema.EVENTS WHERE EVENT_SCHEMA = DATABASE() "
        "ORDER BY 1, 2");
    if (reader == nullptr) return {};
    // Why each kind stays behind, for the user who meets its absence in DB2.
    static const std::map<std::u16string, std::u16string> reasons = {
        {u"view", u"the run creates no views; a view's rows can be copied as a named query"},
        {u"sequence", u"the run creates no sequences; their next values stay in MySQL"},
        {u"procedure", u"DB2 does not run MySQL routines"},
        {u"function", u"DB2 does not run MySQL routines"},
        {u"package", u"DB2 does not run MySQL routines"},
        {u"event", u"DB2 has no scheduled events"},
    };
    std::vector<std::pair<std::u16string, std::vector<std::u16string>>> kinds;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        const std::u16string kind = row.at(0).to_wstring();
        // A new group starts whenever the kind changes, so each kind forms a single group only
        // because the rows are sorted.
        if (kinds.empty() || kinds.back().first != kind) kinds.emplace_back(kind, std::vector<std::u16string>());
        kinds.back().second.push_back(row.at(1).to_wstring());
    }
    std::vector<std::u16string> lines;
    for (const auto& [kind, names] : kinds) {
        const auto reason = reasons.find(kind);
        // E.g. rows (procedure, a), (procedure, b), (view, v) give "2 procedures not converted
        // (DB2 does not run MySQL routines): a, b" and "1 view not converted (...): v"; a kind
        // missing from reasons gets the tables-only text.
        std::u16string line = tk_u16(std::to_string(names.size())) + u" " + kind + (names.size() == 1 ? u"" : u"s") +
                              u" not converted (" +
                              (reason != reasons.end() ? reason->second : u"the run converts tables only") + u"): ";
        for (size_t name_idx = 0; name_idx < names.size(); ++name_idx)
            line += (name_idx == 0 ? u"" : u", ") + names[name_idx];
        lines.push_back(std::move(line));
    }
    return lines;
}

std::unique_ptr<udb_recordset> sql_database::create_table(const std::u16string& name,
                                                          const udb_schema& /*schema*/,
                                                          const udb_indexes& /*indexes*/) {
    TK_TRACE(2, "sql_database::create_table(%s)", TK_W(name));
    // Always throws: this database creates no tables.
    throw tk_mail_assertion("sql_db", __LINE__);
}

std::u16string sql_database::select_all(const std::u16string& source, bool is_query) {
    // A query becomes a derived table, which MySQL accepts only with an alias; a table name is
    // quoted by the engine.
    if (is_query) return u"SELECT * FROM (" + source + u") as temp___table";
    return u"SELECT * FROM " + sql_engine::get_instance().quote_name(source);
}

sql_database::sql_limited_query::sql_limited_query(sql_database& database,
                                                   const std::u16string& select)
    : handle_(database.get_handle()) {
    const std::string statement = tk_to_utf8(select);
    TK_TRACE(1, "sql_database::sql_limited_query::sql_limited_query(%s)", statement.c_str());
    mysql_query(handle_, statement.c_str());
    // Rows are fetched later by store_to; n_fields_ and fields_ point into this result and are
    // valid only until close.
    result_.reset(mysql_use_result(handle_));
    // Unlike do_query2, a null result throws as well; the exception takes the connection's error
    // before the result is freed.
    if (result_ == nullptr || mysql_errno(handle_) != 0) {
        sql_exception failure(handle_);
        result_.reset();
        throw failure;
    }
    n_fields_ = mysql_num_fields(result_.get());
    fields_ = mysql_fetch_fields(result_.get());
}

sql_database::sql_limited_query::~sql_limited_query() {
    TK_TRACE(1, "sql_database::sql_limited_query::~sql_limited_query");
    // Closing here ends an unfinished stream, so dropping the query early does not read the
    // remaining rows.
    close();
}

void sql_database::sql_limited_query::close() noexcept {
    // Returns at once when already closed, so close can be called more than once.
    if (result_ == nullptr) return;
    // Freeing an unbuffered result reads every row the server still has to send: millions of
    // them for a table failed or stopped early. Ended on the server first, the query sends an
    // error after the rows already on their way, and only those are read.
    if (!ended_ && sql_engine::has_instance()) {
        TK_TRACE(2, "Ending the unfinished stream on the server");
        sql_engine::get_instance().kill_query(mysql_thread_id(handle_));
    }
    result_.reset();
    fields_ = nullptr;
    ended_ = true;
}

// Fills page slots from index 0 with up to count rows, stopping early at the end of the rows or
// once byte_budget is reached, and returns how many it stored; a closed query stores none.
size_t sql_database::sql_limited_query::store_to(std::vector<std::unique_ptr<sql_record>>& page,
                                                 size_t count, size_t byte_budget) {
    TK_TRACE(1, "sql_database::sql_limited_query::store_to");
    TK_TRACE(1, "Step #1");
    if (result_ == nullptr) return 0;
    // page grows to count slots but never shrinks.
    if (page.size() < count) page.resize(count);
    size_t stored = 0;
    size_t bytes = 0;
    try {
        // The budget is checked before each row, so the last row can pass it: with a budget of
        // 1000 and rows of 600 bytes, two rows are stored, 1200 bytes.
        for (; stored < count && bytes < byte_budget; ++stored) {
            MYSQL_ROW row = mysql_fetch_row(result_.get());
            if (row == nullptr) {
                ended_ = true;
                // The end of the rows, or a failure (a lost connection) that must not pass for
                // the end of the table.
                if (mysql_errno(handle_) != 0) throw sql_exception(handle_);
                close();
                break;
            }
            const unsigned long* lengths = mysql_fetch_lengths(result_.get());
            // Bytes are the raw column lengths, which are zero for NULL columns.
            for (unsigned column_idx = 0; column_idx < n_fields_; ++column_idx)
                bytes += lengths[column_idx];
            std::unique_ptr<sql_record>& slot = page[stored];
            // A slot with the same column count is refilled in place; otherwise a new record is
            // built with bad_text::refuse_value.
            if (slot == nullptr || slot->size() != n_fields_)
                slot = std::make_unique<sql_record>(n_fields_, fields_, lengths, row,
                                                    sql_record::bad_text::refuse_value);
            else
                slot->assign(fields_, lengths, row);
            TK_TRACE(1, "Step #2.%d", static_cast<int>(stored));
        }
    } catch (...) {
        // Any failure ends and frees the stream before it propagates, so the query stores nothing
        // after a throw.
        close();
        throw;
    }
    // A short page (large values, or the end) lets go of what earlier pages left in its
    // other slots: with large values those would double what the page holds.
    if (stored < count)
        for (size_t slot_idx = stored; slot_idx < page.size(); ++slot_idx) page[slot_idx].reset();
    // Slots from stored onward are empty now, so callers use only the first stored ones.
    return stored;
}
