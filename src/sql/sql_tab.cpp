/*
 * Builds the reader of one MySQL table: the constructor passes the name and the database's
 * relationships to sql_recordset, then refines what that base set up by sending statements through
 * the database's connection. The column descriptors in schema_ are matched row by row with SHOW
 * COLUMNS to correct sizes, FLOAT types and defaults, and the rows of SHOW INDEX are folded into
 * indexes. The text of SHOW CREATE TABLE goes to the foreign-key parser when the server version
 * allows it. During a snapshot run, the table's storage engine is looked up. Each step returns
 * quietly when its query gives no reader, so the table keeps what the earlier steps produced.
 */
#include "sql/sql_tab.h"

#include <mysql.h>

#include <cstdio>

#include "sql/sql_engi.h"
#include "sql/sql_util.h"
#include "tk/tk_log.h"
#include "tk/tk_utils.h"

sql_table::sql_table(sql_database& database, const std::u16string& name)
    : sql_recordset(database, database.get_relationships(), name) {
    TK_TRACE(2, "sql_table::ctor");
    // All reading happens inside the constructor, so the table is fully described before its first
    // row is read.
    initialize();
}

void sql_table::initialize() {
    TK_TRACE(2, "sql_table::initialize");
    read_columns();
    read_indexes();
    // Below sql_engine::version_foreign_keys this step is skipped, and relationships_ is left as
    // it is.
    if (sql_engine::get_instance().get_version() >= sql_engine::version_foreign_keys)
        read_foreign_keys();
    // The engine is looked up only while the run is inside a consistent snapshot, the only case
    // its warning is about.
    if (sql_engine::get_instance().in_snapshot()) check_engine();
}

void sql_table::check_engine() {
    const std::string name = tk_to_utf8(name_);
    // mysql_real_escape_string needs room for twice the input plus a terminator. The resize trims
    // the buffer to the length it returns, so a name like o'b stands as o\'b inside the literal.
    std::string escaped(name.size() * 2 + 1, '\0');
    escaped.resize(mysql_real_escape_string(database_.get_handle(), escaped.data(), name.data(),
                                            static_cast<unsigned long>(name.size())));
    std::unique_ptr<sql_tmp_recordset> reader = database_.do_query2(
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = '" + escaped + "'");
    // No reader or no matching row ends the check without a warning.
    if (reader == nullptr) return;
    reader->reset();
    if (reader->is_eof()) return;
    const std::u16string engine = reader->get_item()->at(0).to_wstring();
    TK_TRACE(2, "Table engine: %s", TK_W(engine));
    // InnoDB (XtraDB reports itself so) and MyRocks keep versions of their rows; the others are
    // read as they stand when the table's turn comes.
    if (engine.empty() || engine == u"InnoDB" || engine == u"ROCKSDB") return;
    add_warning(u"the " + engine +
                u" engine takes no part in the run's consistent snapshot: rows written while the "
                u"run goes on may be copied or missed");
}

void sql_table::read_columns() {
    std::unique_ptr<udb_recordset> reader =
        database_.query_records(u"SHOW COLUMNS FROM " + sql_engine::get_instance().quote_name(name_));
    if (reader == nullptr) return;
    // Row i describes column i of the result.
    size_t column_idx = 0;
    // The loop stops at the shorter of the two. Extra SHOW COLUMNS rows are ignored, and
    // descriptors past the last row keep what the result description gave them.
    for (reader->reset(); !reader->is_eof() && column_idx < schema_.size(); reader->next(), ++column_idx) {
        const udb_record& row = *reader->get_item();
        t_ftd& ftd = schema_[column_idx];
        const std::string type = row.at(1).to_string();
        TK_TRACE(2, "Got type: %s", type.c_str());
        int length = 0;
        int scale = 0;
        if (std::sscanf(type.c_str(), "varchar(%d)", &length) == 1) {
            // Characters, where the result description counted bytes.
            TK_TRACE(2, "Refining size for varchar: %d", length);
            ftd.size = static_cast<uint32_t>(length);
        } else if (std::sscanf(type.c_str(), "float(%d,%d)", &length, &scale) == 2) {
            TK_TRACE(2, "Refining type for FLOAT(%d,%d)", length, scale);
            // FLOAT(7,3) gives length 7 and scale 3, so reserved = 7 << 8 | 3 = 1795. FLOAT(7,0),
            // or a scale not below the length, keeps the column's type as it was.
            if (length != 0 && scale != 0 && scale < length) {
                ftd.vartype = VT_DECIMAL;
                ftd.reserved = length << 8 | scale;
            }
        }
        // In the SHOW COLUMNS layout Field, Type, Null, Key, Default, Extra, the second column
        // from the end is Default.
        const std::u16string def_text = row.at(row.size() - 2).to_wstring();
        TK_TRACE(2, "Got default value: %s", TK_W(def_text));
        // A nullable column with an empty default gets no default at all. A NOT NULL column goes
        // on even when its default text is empty.
        if (!ftd.b_not_null && def_text.empty()) continue;
        TK_TRACE(2, "Default value's type: %08X", static_cast<unsigned>(ftd.vartype));
        if (ftd.vartype == VT_DATE &&
            (def_text.empty() || def_text == u"0000-00-00" || def_text == u"0000-00-00 00:00:00" ||
             def_text == u"00000000000000")) {
            // The zero date has no counterpart: the column takes NULL instead.
            TK_TRACE(2, "Skip empty def.values for date column");
            ftd.def_value.clear();
            // Clearing b_not_null makes the column nullable, so NULL can stand where the server
            // has the zero date.
            ftd.b_not_null = false;
            continue;
        }
        // Date and text defaults are kept as their text. Any other column converts the default to
        // its own type, such as "5" on an integer column.
        const VARTYPE def_type =
            ftd.vartype == VT_DATE || ftd.vartype == VT_BSTR ? VT_BSTR : ftd.vartype;
        ftd.def_value = sql_get_variant(std::u16string_view(def_text), def_type);
    }
}

void sql_table::read_indexes() {
    std::unique_ptr<udb_recordset> reader =
        database_.query_records(u"SHOW INDEX FROM " + sql_engine::get_instance().quote_name(name_));
    if (reader == nullptr) return;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        // SHOW INDEX reports Non_unique, so a 0 in that column means a unique index.
        const bool unique = !row.at(1).to_bool();
        const std::u16string key_name = row.at(2).to_wstring();
        const bool primary = key_name == u"PRIMARY";
        std::u16string column_name = row.at(4).to_wstring();
        TK_TRACE(2, "Got index '%s' (primary=%d, unique=%d)", TK_W(key_name), primary ? 1 : 0,
                 unique ? 1 : 0);
        // A name that is_acceptable_name accepts starts a new index with this row's column. Any
        // other name adds the column to the index already held under that name, so a two-column
        // key gives one index of two fields in the server's row order.
        if (indexes_.is_acceptable_name(key_name))
            add_index(udb_index(key_name, unique, primary, {std::move(column_name)}));
        else
            indexes_.get_index(key_name).fields.push_back(std::move(column_name));
    }
}

void sql_table::read_foreign_keys() {
    TK_TRACE(2, "Extracting foreign keys");
    std::unique_ptr<udb_recordset> reader = database_.query_records(
        u"SHOW CREATE TABLE " + sql_engine::get_instance().quote_name(name_));
    if (reader == nullptr) return;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        // The last column of a SHOW CREATE TABLE row holds the statement text. Each row gets its
        // own parser bound to the shared relationships_.
        sql_fk_parser parser(row.at(row.size() - 1).to_string(), name_, relationships_);
        parser.do_parse();
    }
}
