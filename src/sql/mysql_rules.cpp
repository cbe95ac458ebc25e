/*
 * Gathers a MySQL table's rules beyond its column types into `rules_`: ENUM value lists and ON
 * UPDATE columns from each SHOW COLUMNS row, CHECK constraints, and the table and column comments
 * from information_schema. Triggers are only reported as warnings. `sql_table::initialize` runs
 * `read_columns` first, which calls `note_column_rules` for each column row, and then `read_rules`
 * and `read_triggers`. Which queries run depends on the server version that `sql_engine` reports.
 */
#include "sql/mysql_rules.h"

#include <mysql.h>

#include "sql/mysql_engine.h"
#include "sql/mysql_recordset.h"
#include "sql/mysql_table.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// information_schema.CHECK_CONSTRAINTS: MariaDB 10.3.10 (with the table's name and the
// column-level checks), MySQL 8.0.16. Older servers parse CHECK and enforce nothing.
constexpr uint32_t version_mariadb_checks = 0x0A030A;
// Versions are packed as major << 16 | minor << 8 | patch, so 0x080010 is 8.0.16 and 0x0A030A is
// 10.3.10; anything at or above 0x0A0000 is taken to be MariaDB.
constexpr uint32_t version_mariadb = 0x0A0000;   // MySQL never numbered a release 10
constexpr uint32_t version_mysql_checks = 0x080010;
constexpr uint32_t version_triggers = 0x050002;   // information_schema.TRIGGERS

// The 2n+1 buffer covers the worst case, where every byte is escaped, plus the terminator. The
// string is then cut to the length the escape returns and wrapped in apostrophes for use as an SQL
// string literal.
std::string literal(st_mysql* handle, const std::u16string& text) {
    const std::string utf8 = tk_to_utf8(text);
    std::string escaped(utf8.size() * 2 + 1, '\0');
    escaped.resize(mysql_real_escape_string(handle, escaped.data(), utf8.data(),
                                            static_cast<unsigned long>(utf8.size())));
    return "'" + escaped + "'";
}

bool starts_with_nocase(std::u16string_view text, std::u16string_view prefix) {
    return text.size() >= prefix.size() && tk_equal_nocase(text.substr(0, prefix.size()), prefix);
}

}  // namespace

// Empty or short text fails the prefix test, so `back()` is never reached on an empty view. For
// example, "enum('a','it''s')" gives {"a", "it's"}, with each doubled apostrophe turned into one.
std::optional<std::vector<std::u16string>> sql_enum_values(std::u16string_view type) {
    if (!starts_with_nocase(type, u"enum(") || type.back() != u')') return std::nullopt;
    std::vector<std::u16string> values;
    size_t pos = 5;
    while (pos < type.size() && type[pos] == u'\'') {
        std::u16string value;
        for (++pos; pos < type.size(); ++pos) {
            if (type[pos] == u'\'') {
                if (pos + 1 < type.size() && type[pos + 1] == u'\'') {
                    value += u'\'';
                    ++pos;
                    continue;
                }
                break;
            }
            value += type[pos];
        }
        values.push_back(std::move(value));
        // If a value is unterminated, `pos` ends past the end here, and the check after the loop
        // then rejects the type.
        ++pos;                                  // the closing apostrophe
        if (pos < type.size() && type[pos] == u',') ++pos;
    }
    // The scan must stop exactly on the closing ')'. Any stray character, or a value that is not
    // quoted, gives nullopt, while "enum()" gives an empty list.
    if (pos + 1 != type.size()) return std::nullopt;
    return values;
}

// Only ASCII letters are lowercased. "on update" anywhere in Extra, for example "on update
// CURRENT_TIMESTAMP", marks the column as refreshed on UPDATE.
void sql_table::note_column_rules(const sql_column_row& row) {
    std::u16string extra = row.extra;
    for (char16_t& c : extra)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    if (extra.find(u"on update") != std::u16string::npos) rules_.refreshed_columns.push_back(row.name);
    std::optional<std::vector<std::u16string>> values = sql_enum_values(row.type);
    if (!values.has_value()) return;
    bool has_empty = false;
    for (const std::u16string& value : *values) has_empty = has_empty || value.empty();
    if (!has_empty) {
        // Outside strict mode MySQL stores an invalid value as '' (index 0): the list keeps it
        // when rows hold it, so that the copied rows pass the check.
        const sql_engine& engine = sql_engine::get_instance();
        // `column + 0` is the ENUM's index, so this finds a row holding the invalid '' value; one
        // such row is enough to add '' to the list.
        std::unique_ptr<sql_tmp_recordset> probe = database_.do_query2(
            tk_to_utf8(u"SELECT 1 FROM " + engine.quote_name(name_) + u" WHERE " + engine.quote_name(row.name) +
                       u" + 0 = 0 LIMIT 1"));
        probe->reset();
        if (!probe->is_eof()) values->push_back(std::u16string());
    }
    rules_.value_lists.push_back({row.name, std::move(*values)});
}

void sql_table::read_rules() {
    const uint32_t version = sql_engine::get_instance().get_version();
    st_mysql* handle = database_.get_handle();
    const std::string table = literal(handle, name_);
    std::string checks;
    // The MariaDB test comes first because its numbers also pass the MySQL threshold. The `<
    // version_mariadb` bound keeps MariaDB 10.0 to 10.3.9, which has no such view, from getting
    // the MySQL query. MariaDB's query selects a constant 'YES', while MySQL's takes ENFORCED from
    // TABLE_CONSTRAINTS, so column 2 can be tested the same way for both.
    if (version >= version_mariadb_checks) {
        checks = "SELECT CONSTRAINT_NAME, CHECK_CLAUSE, 'YES' FROM information_schema.CHECK_CONSTRAINTS "
                 "WHERE CONSTRAINT_SCHEMA = DATABASE() AND TABLE_NAME = " + table + " ORDER BY CONSTRAINT_NAME";
    } else if (version >= version_mysql_checks && version < version_mariadb) {
        checks = "SELECT c.CONSTRAINT_NAME, c.CHECK_CLAUSE, t.ENFORCED FROM information_schema.CHECK_CONSTRAINTS c "
                 "JOIN information_schema.TABLE_CONSTRAINTS t ON t.CONSTRAINT_SCHEMA = c.CONSTRAINT_SCHEMA AND "
                 "t.CONSTRAINT_NAME = c.CONSTRAINT_NAME AND t.CONSTRAINT_TYPE = 'CHECK' "
                 "WHERE c.CONSTRAINT_SCHEMA = DATABASE() AND t.TABLE_NAME = " + table + " ORDER BY c.CONSTRAINT_NAME";
    }
    if (!checks.empty()) {
        std::unique_ptr<sql_tmp_recordset> reader = database_.do_query2(checks);
        for (reader->reset(); !reader->is_eof(); reader->next()) {
            const udb_record& row = *reader->get_item();
            const std::u16string name = row.at(0).to_wstring();
            if (row.at(2).to_wstring() != u"YES") {
                TK_TRACE(2, "Check %s is not enforced", TK_W(name));
                continue;   // MySQL itself does not keep the rule
            }
            rules_.checks.push_back({name, row.at(1).to_wstring()});
        }
    }
    // Servers below this version have no information_schema, so they get no comments here; checks
    // were already skipped for them by the version tests above.
    if (version < sql_engine::version_full_tables) return;   // no information_schema
    std::unique_ptr<sql_tmp_recordset> comment = database_.do_query2(
        "SELECT TABLE_COMMENT FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = " +
        table);
    comment->reset();
    if (!comment->is_eof()) rules_.table_comment = comment->get_item()->at(0).to_wstring();
    // MySQL before 5.5 reports an InnoDB table's free space there, not a comment of the user's.
    if (rules_.table_comment.rfind(u"InnoDB free:", 0) == 0) rules_.table_comment.clear();
    std::unique_ptr<sql_tmp_recordset> columns = database_.do_query2(
        "SELECT COLUMN_NAME, COLUMN_COMMENT FROM information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = " + table + " AND COLUMN_COMMENT <> '' ORDER BY ORDINAL_POSITION");
    // The query already drops empty comments, and `find_field` keeps only comments of columns
    // present in the described schema.
    for (columns->reset(); !columns->is_eof(); columns->next()) {
        const udb_record& row = *columns->get_item();
        const std::u16string column = row.at(0).to_wstring();
        if (schema_.find_field(column)) rules_.column_comments.emplace_back(column, row.at(1).to_wstring());
    }
}

void sql_table::read_triggers() {
    // Servers before 5.0.2 have no TRIGGERS view, so no trigger warnings are given for them.
    if (sql_engine::get_instance().get_version() < version_triggers) return;
    std::unique_ptr<sql_tmp_recordset> reader = database_.do_query2(
        "SELECT TRIGGER_NAME, ACTION_TIMING, EVENT_MANIPULATION FROM information_schema.TRIGGERS WHERE "
        "EVENT_OBJECT_SCHEMA = DATABASE() AND EVENT_OBJECT_TABLE = " + literal(database_.get_handle(), name_) +
        " ORDER BY TRIGGER_NAME");
    // A trigger's body is MySQL's procedural code: the rule it keeps is named, not lost quietly.
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        // Each trigger is reported by its name, timing and event (for example BEFORE INSERT);
        // nothing about it is added to `rules_`.
        add_warning(u"trigger " + row.at(0).to_wstring() + u" (" + row.at(1).to_wstring() + u" " +
                    row.at(2).to_wstring() + u") is not converted: DB2 does not run a MySQL trigger's body");
    }
}
