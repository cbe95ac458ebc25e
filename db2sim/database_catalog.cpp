// The catalog as queries and the CLI see it: the SYSCAT views, the rules views (checks, triggers,
// foreign keys), and the catalog functions behind SQLTables and SQLColumns.
#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <tuple>

#include "database_internal.h"

namespace db2sim {

namespace {

// Matches `text` against a CLI search pattern from left to right, keeping one backtrack point: the
// position of the last `%` seen and the text byte where that `%` began matching. On a mismatch the
// pattern restarts after that `%` and the `%` absorbs one more byte. Example: text "ABC", pattern
// "%C": `%` sets star_p 0 and star_t 0; 'C' fails against 'A' and then 'B', each failure moving t
// on by one; 'C' then matches at t 2, and the pattern is used up, so the answer is true.
bool like_match(std::string_view text, std::string_view pattern) {
    // % any sequence, _ one character (a whole UTF-8 sequence), \ escapes (CLI search patterns)
    std::size_t t = 0, p = 0, star_p = std::string_view::npos, star_t = 0;
    // Length of the UTF-8 sequence whose lead byte is at `at`. The lead byte alone decides it:
    // below 0x80 one byte, below 0xE0 two, below 0xF0 three, otherwise four. This lets `_` consume
    // a whole multi-byte character.
    auto char_len = [&](std::size_t at) {
        unsigned char c = static_cast<unsigned char>(text[at]);
        return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    };
    // Only the text drives this loop. Pattern characters left over once the text is used up are
    // dealt with after the loop.
    while (t < text.size()) {
        // `%` consumes no text yet. It records where matching may resume if a later pattern
        // character fails.
        if (p < pattern.size() && pattern[p] == '%') {
            star_p = p++;
            star_t = t;
        } else if (p < pattern.size() && pattern[p] == '_') {
            ++p;
            t += static_cast<std::size_t>(char_len(t));
        } else if (p < pattern.size() && pattern[p] == '\\' && p + 1 < pattern.size() && pattern[p + 1] == text[t]) {
            p += 2;
            ++t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star_p != std::string_view::npos) {
            p = star_p + 1;
            t = ++star_t;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '%') ++p;
    // Trailing `%`s have been skipped, so this succeeds only if the whole pattern was used. An
    // empty pattern therefore matches only empty text.
    return p == pattern.size();
}

value text_value(const std::string& s) {
    value v;
    v.set_text(s);
    return v;
}
value int_value(std::int64_t i) {
    value v;
    v.set_int(i);
    return v;
}
// A default-constructed value is the SQL NULL used for absent columns in catalog rows.
value null_value() { return value{}; }

// Builds the description of one result-set column. Catalog columns are nullable unless the caller
// says otherwise.
column_def result_def(const char* name, col_type type, std::int64_t length, bool nullable = true) {
    column_def c;
    c.name = name;
    c.type = type;
    c.length = length;
    c.nullable = nullable;
    return c;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Catalog views

bool database::catalog_view(const qualified_name& q, table_def& def, std::vector<std::vector<value>>& rows) {
    // The schema is resolved first, so an unqualified name refers to a catalog view only when the
    // current schema is SYSIBM or SYSCAT.
    std::string schema = resolve_schema(q);
    // Appends a nullable column to the view. The order of the calls fixes the order in which every
    // row below must list its values.
    auto col = [&](const char* name, col_type type, std::int64_t length, int scale = 0) {
        column_def c = result_def(name, type, length, true);
        c.scale = scale;
        def.columns.push_back(c);
    };
    // `def` is reset so that nothing from the caller's table_def survives. The view is typed "V",
    // as a view rather than a base table.
    def = table_def{};
    def.schema = schema;
    def.name = q.name;
    def.type = "V";
    // SYSIBM.SYSDUMMY1 is answered before any catalog read: one CHAR(1) column holding a single
    // 'Y' row.
    if (schema == "SYSIBM" && q.name == "SYSDUMMY1") {
        col("IBMREQD", col_type::chr, 1);
        rows.push_back({text_value("Y")});
        return true;
    }
    // Any other non-SYSCAT name answers false, so the caller treats it as an ordinary table name.
    if (schema != "SYSCAT") return false;
    // All user tables are loaded once and shared by every view branch and by rules_view.
    std::vector<table_def> tables = load_all_tables();
    // CHECKS, TABCONST and TRIGGERS are handled by rules_view, which needs no remarks, so remarks
    // are read only for the remaining views.
    if (rules_view(q.name, tables, def, rows)) return true;
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks = load_remarks();
    // Remarks are keyed by (table id, column number). Column number -1 holds the table's own
    // comment, and a missing key gives NULL.
    const auto remark = [&](std::int64_t table_id, std::int64_t colno) {
        auto found = remarks.find({table_id, colno});
        return found == remarks.end() ? null_value() : text_value(found->second);
    };
    // SYSCAT.TABLES: one row per user table. CARD is always -1 because no statistics are kept.
    // OWNER comes from sim_tables.
    if (q.name == "TABLES") {
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("OWNER", col_type::varchar, 128);
        col("TYPE", col_type::chr, 1);
        col("STATUS", col_type::chr, 1);
        col("COLCOUNT", col_type::smallint, 0);
        col("CARD", col_type::bigint, 0);
        col("REMARKS", col_type::varchar, 254);
        col("TBSPACE", col_type::varchar, 128);
        col("INDEX_TBSPACE", col_type::varchar, 128);  // NULL: the indexes live in TBSPACE
        // Maps table id to owner. A table with no sim_tables row gets an empty owner, because
        // operator[] inserts an empty string for it.
        std::map<std::int64_t, std::string> owners;
        {
            sql_stmt s(db_, "SELECT id, owner FROM sim_tables");
            while (s.step()) owners[s.column_int(0)] = s.column_text(1);
        }
        for (const table_def& t : tables)
            rows.push_back({text_value(t.schema), text_value(t.name), text_value(owners[t.id]), text_value("T"),
                            text_value("N"), int_value(static_cast<std::int64_t>(t.columns.size())), int_value(-1),
                            remark(t.id, -1), text_value("USERSPACE1"), null_value()});
        return true;
    }
    // SYSCAT.TABLESPACES always has exactly one row. Its PAGESIZE is the value fixed by CREATE
    // DATABASE in database_settings.
    if (q.name == "TABLESPACES") {
        // The one table space of user tables; its page size was chosen when the database was made.
        col("TBSPACE", col_type::varchar, 128);
        col("TBSPACEID", col_type::integer, 0);
        col("DATATYPE", col_type::chr, 1);
        col("PAGESIZE", col_type::integer, 0);
        rows.push_back({text_value("USERSPACE1"), int_value(2), text_value("A"), int_value(settings_.page_size)});
        return true;
    }
    // SYSCAT.COLUMNS: COLNO counts from 0, in the table's column order.
    if (q.name == "COLUMNS") {
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("COLNAME", col_type::varchar, 128);
        col("COLNO", col_type::smallint, 0);
        col("TYPESCHEMA", col_type::varchar, 128);
        col("TYPENAME", col_type::varchar, 128);
        col("LENGTH", col_type::integer, 0);
        col("SCALE", col_type::smallint, 0);
        col("DEFAULT", col_type::varchar, 254);
        col("NULLS", col_type::chr, 1);
        col("CODEPAGE", col_type::smallint, 0);
        col("LOGGED", col_type::chr, 1);
        col("IDENTITY", col_type::chr, 1);
        col("GENERATED", col_type::chr, 1);
        col("REMARKS", col_type::varchar, 254);
        for (const table_def& t : tables) {
            for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
                const column_def& c = t.columns[idx];
                // LENGTH is the declared length except for fixed-size types, which report their
                // storage size, e.g. BIGINT 8 and TIMESTAMP 10. XML reports 0.
                std::int64_t length = c.length;
                switch (c.type) {
                    case col_type::smallint: length = 2; break;
                    case col_type::integer: case col_type::real: case col_type::date: length = 4; break;
                    case col_type::bigint: case col_type::dbl: length = 8; break;
                    case col_type::time: length = 3; break;
                    case col_type::timestamp: length = 10; break;
                    case col_type::xml: length = 0; break;
                    default: break;
                }
                // Binary types get code page 0. GRAPHIC, VARGRAPHIC and DBCLOB get 1200, other
                // character types 1208, and everything else 0.
                int codepage = is_binary(c.type) ? 0 : (c.type == col_type::graphic || c.type == col_type::vargraphic || c.type == col_type::dbclob) ? 1200 : is_character(c.type) ? 1208 : 0;
                // SCALE is nonzero only for DECIMAL and TIMESTAMP. LOGGED is 'Y' or 'N' only for
                // LOB columns, otherwise a blank. GENERATED is 'A' for identity kind 1, 'D' for
                // kind 2, otherwise a blank.
                rows.push_back({text_value(t.schema), text_value(t.name), text_value(c.name),
                                int_value(static_cast<std::int64_t>(idx)), text_value("SYSIBM"),
                                text_value(syscat_type_name(c.type)), int_value(length),
                                int_value(c.type == col_type::decimal || c.type == col_type::timestamp ? c.scale : 0),
                                c.has_default ? text_value(c.default_text) : null_value(),
                                text_value(c.nullable ? "Y" : "N"), int_value(codepage),
                                text_value(is_lob(c.type) ? (c.logged ? "Y" : "N") : " "),
                                text_value(c.identity ? "Y" : "N"),
                                text_value(c.identity == 1 ? "A" : c.identity == 2 ? "D" : " "),
                                remark(t.id, static_cast<std::int64_t>(idx))});
            }
        }
        return true;
    }
    if (q.name == "COLIDENTATTRIBUTES") {
        // One row per identity column (IBM's SYSCAT.COLIDENTATTRIBUTES page). The stand-in keeps
        // no MINVALUE, MAXVALUE, CYCLE, CACHE or ORDER of its own: it shows DB2's defaults (NO
        // MINVALUE and NO MAXVALUE bound an ascending sequence by its start and the type, a
        // descending one the other way round; NO CYCLE, CACHE 20, NO ORDER).
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("COLNAME", col_type::varchar, 128);
        col("START", col_type::decimal, 31);
        col("INCREMENT", col_type::decimal, 31);
        col("MINVALUE", col_type::decimal, 31);
        col("MAXVALUE", col_type::decimal, 31);
        col("CYCLE", col_type::chr, 1);
        col("CACHE", col_type::integer, 0);
        col("ORDER", col_type::chr, 1);
        col("NEXTCACHEFIRSTVALUE", col_type::decimal, 31);
        // Identity attributes are reported as DECIMAL(31,0) values built from 128-bit integers.
        auto number = [](__int128 v) {
            value n;
            n.set_decimal(v, 0);
            return n;
        };
        for (const table_def& t : tables) {
            for (const column_def& c : t.columns) {
                if (c.identity == 0) continue;
                // identity_range fills the bounds the column's type allows for its sequence.
                __int128 low = 0, high = 0;
                identity_range(c, low, high);
                // The sign of the increment picks which bound the start value supplies. Example:
                // start 1, increment 1 gives MINVALUE 1 and MAXVALUE `high`. Start 100, increment
                // -1 gives MINVALUE `low` and MAXVALUE 100.
                const bool ascending = c.ident_increment > 0;
                // NEXTCACHEFIRSTVALUE shows ident_next, the next value the counter will hand out.
                rows.push_back({text_value(t.schema), text_value(t.name), text_value(c.name), number(c.ident_start),
                                number(c.ident_increment), number(ascending ? c.ident_start : low),
                                number(ascending ? high : c.ident_start), text_value("N"), int_value(20),
                                text_value("N"), number(c.ident_next)});
            }
        }
        return true;
    }
    // Both views read the same foreign-key rows from sim_references, so one query serves both. In
    // KEYCOLUSE the foreign-key rows come first, ordered by table id and constraint name, and the
    // primary and unique key rows follow.
    if (q.name == "REFERENCES" || q.name == "KEYCOLUSE") {
        // SYSCAT.REFERENCES: one row per foreign key; its columns are listed in SYSCAT.KEYCOLUSE
        // (which also lists the columns of primary keys and unique constraints) rather than in
        // the FK_COLNAMES and PK_COLNAMES texts, whose layout the stand-in does not reproduce.
        const bool references = q.name == "REFERENCES";
        if (references) {
            for (const char* name : {"CONSTNAME", "TABSCHEMA", "TABNAME", "OWNER", "REFKEYNAME", "REFTABSCHEMA",
                                     "REFTABNAME"})
                col(name, col_type::varchar, 128);
            col("COLCOUNT", col_type::smallint, 0);
            col("DELETERULE", col_type::chr, 1);
            col("UPDATERULE", col_type::chr, 1);
        } else {
            for (const char* name : {"CONSTNAME", "TABSCHEMA", "TABNAME", "COLNAME"}) col(name, col_type::varchar, 128);
            col("COLSEQ", col_type::smallint, 0);
        }
        // operator[] on this map yields null for an id with no loaded table. Catalog rows that
        // point at such an id are skipped below.
        std::map<std::int64_t, const table_def*> by_id;
        for (const table_def& t : tables) by_id[t.id] = &t;
        sql_stmt s(db_, "SELECT table_id, name, ref_table_id, fk_colnos, refkeyname, deleterule, updaterule "
                        "FROM sim_references ORDER BY table_id, name");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(0)];
            const table_def* parent = by_id[s.column_int(2)];
            if (t == nullptr || parent == nullptr) continue;
            // fk_colnos holds the child's column numbers. They index t->columns to get the names
            // listed in KEYCOLUSE.
            const std::vector<int> columns = split_colnos(s.column_text(3));
            if (references) {
                rows.push_back({text_value(s.column_text(1)), text_value(t->schema), text_value(t->name),
                                text_value(user_), text_value(s.column_text(4)), text_value(parent->schema),
                                text_value(parent->name), int_value(static_cast<std::int64_t>(columns.size())),
                                text_value(s.column_text(5)), text_value(s.column_text(6))});
                continue;
            }
            // COLSEQ counts from 1 in key order. Example: a key on columns 2 and 0 lists the third
            // column with COLSEQ 1 and the first with COLSEQ 2.
            for (std::size_t k = 0; k < columns.size(); ++k)
                rows.push_back({text_value(s.column_text(1)), text_value(t->schema), text_value(t->name),
                                text_value(t->columns[static_cast<std::size_t>(columns[k])].name),
                                int_value(static_cast<std::int64_t>(k + 1))});
        }
        if (references) return true;
        // Only indexes that carry a constraint name, meaning primary keys and unique constraints,
        // contribute to KEYCOLUSE. Plain indexes have a NULL or empty name.
        sql_stmt keys(db_, "SELECT table_id, constraint_name, colnames FROM sim_indexes WHERE constraint_name IS NOT "
                           "NULL AND constraint_name <> '' ORDER BY table_id, constraint_name");
        while (keys.step()) {
            const table_def* t = by_id[keys.column_int(0)];
            if (t == nullptr) continue;
            // The column names are split out of the stored COLNAMES text.
            const std::vector<std::string> names = index_column_names(keys.column_text(2));
            for (std::size_t k = 0; k < names.size(); ++k)
                rows.push_back({text_value(keys.column_text(1)), text_value(t->schema), text_value(t->name),
                                text_value(names[k]), int_value(static_cast<std::int64_t>(k + 1))});
        }
        return true;
    }
    if (q.name == "INDEXES") {
        col("INDSCHEMA", col_type::varchar, 128);
        col("INDNAME", col_type::varchar, 128);
        col("OWNER", col_type::varchar, 128);
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("COLNAMES", col_type::varchar, 640);
        col("UNIQUERULE", col_type::chr, 1);
        col("COLCOUNT", col_type::smallint, 0);
        col("NULLKEYS", col_type::chr, 1);
        std::map<std::int64_t, const table_def*> by_id;
        for (const table_def& t : tables) by_id[t.id] = &t;
        // A null filter loads the indexes of every schema.
        for (const index_info& i : load_indexes(nullptr)) {
            const table_def* t = by_id[i.table_id];
            if (t == nullptr) continue;
            // COLCOUNT counts the '+' and '-' direction marks in COLNAMES. Example: "+A-B" gives
            // 2.
            std::int64_t count = static_cast<std::int64_t>(std::count_if(i.colnames.begin(), i.colnames.end(),
                                                                         [](char c) { return c == '+' || c == '-'; }));
            // NULLKEYS is 'N' for an index created with EXCLUDE NULL KEYS and 'Y' otherwise.
            rows.push_back({text_value(i.schema), text_value(i.name), text_value(user_), text_value(t->schema),
                            text_value(t->name), text_value(i.colnames), text_value(i.uniquerule), int_value(count),
                            text_value(i.null_keys_excluded ? "N" : "Y")});
        }
        return true;
    }
    return false;
}

// ---------------------------------------------------------------------------------------------
// Catalog functions

std::unique_ptr<cursor> database::tables(const std::string* catalog, const std::string* schema,
                                         const std::string* table, const std::string* types) {
    // The result is built fully in memory, then fetched row by row through rows_cursor.
    auto result = std::make_unique<rows_cursor>();
    // All five columns are VARCHAR(128), except REMARKS, which is VARCHAR(254).
    for (const char* name : {"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "TABLE_TYPE", "REMARKS"})
        result->columns.push_back({name, result_def(name, col_type::varchar, std::string(name) == "REMARKS" ? 254 : 128)});
    // Catalog "", schema "%", table "": the list of schemas (IBM CLI SQLTables usage notes).
    if (catalog != nullptr && catalog->empty() && schema != nullptr && *schema == "%" && table != nullptr &&
        table->empty()) {
        // In this schema-list form only TABLE_SCHEM is filled. Duplicates are removed after
        // sorting, so a user schema that matches a system schema appears once.
        std::vector<std::string> schemas;
        for (const table_def& t : load_all_tables()) schemas.push_back(t.schema);
        // The schemas every DB2 database is created with.
        for (const char* system : {"NULLID", "SYSCAT", "SYSFUN", "SYSIBM", "SYSIBMADM", "SYSPROC", "SYSSTAT", "SYSTOOLS"})
            schemas.push_back(system);
        std::sort(schemas.begin(), schemas.end());
        schemas.erase(std::unique(schemas.begin(), schemas.end()), schemas.end());
        for (const std::string& s : schemas)
            result->rows.push_back({null_value(), text_value(s), null_value(), null_value(), null_value()});
        return result;
    }
    // TABLE_TYPE is a comma list whose quotes and spaces are dropped and whose items are
    // uppercased. Example: "'TABLE', 'view'" becomes TABLE and VIEW. An absent or empty list keeps
    // every type.
    std::vector<std::string> wanted;
    if (types != nullptr && !types->empty()) {
        std::string item;
        for (std::size_t idx = 0; idx <= types->size(); ++idx) {
            // A comma appended past the end flushes the last item. Empty items, as in "TABLE,,",
            // are ignored.
            char c = idx < types->size() ? (*types)[idx] : ',';
            if (c == ',') {
                if (!item.empty()) wanted.push_back(to_upper(item));
                item.clear();
            } else if (c != '\'' && c != ' ') {
                item.push_back(c);
            }
        }
    }
    auto type_wanted = [&](const std::string& type) {
        return wanted.empty() || std::find(wanted.begin(), wanted.end(), type) != wanted.end();
    };
    // Every user table and every catalog view is collected first, so that a single sort orders
    // them before filtering.
    struct entry { std::string type, schema, name; value remarks; };
    std::vector<entry> entries;
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks = load_remarks();
    for (const table_def& t : load_all_tables()) {
        const auto found = remarks.find({t.id, -1});
        entries.push_back({"TABLE", t.schema, t.name, found == remarks.end() ? null_value() : text_value(found->second)});
    }
    // The catalog views catalog_view and rules_view answer are listed as views of SYSCAT. They
    // never carry remarks.
    for (const char* view : {"TABLES", "COLUMNS", "COLIDENTATTRIBUTES", "INDEXES", "KEYCOLUSE", "REFERENCES",
                             "TABLESPACES", "CHECKS", "TRIGGERS", "TABCONST"})
        entries.push_back({"VIEW", "SYSCAT", view, null_value()});
    entries.push_back({"VIEW", "SYSIBM", "SYSDUMMY1", null_value()});
    // Sorting by type comes first, so every TABLE row precedes the VIEW rows, then schema and name
    // order within each type.
    std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) {
        return std::tie(a.type, a.schema, a.name) < std::tie(b.type, b.schema, b.name);
    });
    for (const entry& e : entries) {
        if (!type_wanted(e.type)) continue;
        // A null schema or table argument applies no filter. A given one is a LIKE pattern matched
        // by like_match.
        if (schema != nullptr && !like_match(e.schema, *schema)) continue;
        if (table != nullptr && !like_match(e.name, *table)) continue;
        result->rows.push_back({null_value(), text_value(e.schema), text_value(e.name), text_value(e.type), e.remarks});
    }
    return result;
}

std::unique_ptr<cursor> database::columns(const std::string* schema, const std::string* table, const std::string* column) {
    auto result = std::make_unique<rows_cursor>();
    struct clause { const char* name; col_type type; std::int64_t length; };
    // The fixed ODBC layout of the SQLColumns result, in its standard column order.
    static const clause layout[] = {
        {"TABLE_CAT", col_type::varchar, 128}, {"TABLE_SCHEM", col_type::varchar, 128},
        {"TABLE_NAME", col_type::varchar, 128}, {"COLUMN_NAME", col_type::varchar, 128},
        {"DATA_TYPE", col_type::smallint, 0}, {"TYPE_NAME", col_type::varchar, 128},
        {"COLUMN_SIZE", col_type::integer, 0}, {"BUFFER_LENGTH", col_type::integer, 0},
        {"DECIMAL_DIGITS", col_type::smallint, 0}, {"NUM_PREC_RADIX", col_type::smallint, 0},
        {"NULLABLE", col_type::smallint, 0}, {"REMARKS", col_type::varchar, 254},
        {"COLUMN_DEF", col_type::varchar, 254}, {"SQL_DATA_TYPE", col_type::smallint, 0},
        {"SQL_DATETIME_SUB", col_type::smallint, 0}, {"CHAR_OCTET_LENGTH", col_type::integer, 0},
        {"ORDINAL_POSITION", col_type::integer, 0}, {"IS_NULLABLE", col_type::varchar, 254}};
    for (const clause& s : layout) result->columns.push_back({s.name, result_def(s.name, s.type, s.length)});
    const std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks = load_remarks();
    // Tables are filtered by schema and name pattern before their columns are visited.
    for (const table_def& t : load_all_tables()) {
        if (schema != nullptr && !like_match(t.schema, *schema)) continue;
        if (table != nullptr && !like_match(t.name, *table)) continue;
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
            const column_def& c = t.columns[idx];
            if (column != nullptr && !like_match(c.name, *column)) continue;
            // NUM_PREC_RADIX is 10 for exact numerics and DECFLOAT, 2 for REAL and DOUBLE, and
            // NULL for every other type.
            bool exact = is_exact_integer(c.type) || c.type == col_type::decimal;
            bool approximate = c.type == col_type::real || c.type == col_type::dbl || c.type == col_type::decfloat;
            // DECIMAL_DIGITS is the scale for DECIMAL and TIMESTAMP, 0 for exact integers, and
            // NULL otherwise.
            value digits = c.type == col_type::decimal || c.type == col_type::timestamp ? int_value(c.scale)
                           : is_exact_integer(c.type)                                 ? int_value(0)
                                                                                     : null_value();
            // Datetime subcodes 1, 2 and 3 for DATE, TIME and TIMESTAMP. For these types
            // SQL_DATA_TYPE becomes 9, the ODBC SQL_DATETIME code, instead of the concise type.
            std::int16_t sub = c.type == col_type::date ? 1 : c.type == col_type::time ? 2 : c.type == col_type::timestamp ? 3 : 0;
            bool chars = is_character(c.type) || is_binary(c.type);
            // COLUMN_DEF is NULL for identity columns even when a default text exists.
            // CHAR_OCTET_LENGTH is given for character and binary types other than XML.
            // ORDINAL_POSITION counts from 1, unlike SYSCAT COLNO.
            result->rows.push_back({
                null_value(), text_value(t.schema), text_value(t.name), text_value(c.name),
                int_value(odbc_type(c.type)), text_value(cli_type_name(c.type)), int_value(column_size(c)),
                int_value(buffer_length(c)), digits,
                exact ? int_value(10) : approximate ? int_value(c.type == col_type::decfloat ? 10 : 2) : null_value(),
                int_value(c.nullable ? 1 : 0),
                remarks.count({t.id, static_cast<std::int64_t>(idx)}) != 0
                    ? text_value(remarks.at({t.id, static_cast<std::int64_t>(idx)}))
                    : null_value(),
                c.has_default && c.identity == 0 ? text_value(c.default_text) : null_value(),
                int_value(sub != 0 ? 9 : odbc_type(c.type)), sub != 0 ? int_value(sub) : null_value(),
                chars && c.type != col_type::xml ? int_value(buffer_length(c)) : null_value(),
                int_value(static_cast<std::int64_t>(idx + 1)), text_value(c.nullable ? "YES" : "NO")});
        }
    }
    return result;
}

// Reads every comment into a map keyed by (table id, column number). If a key occurs twice, the
// later row overwrites the earlier.
std::map<std::pair<std::int64_t, std::int64_t>, std::string> database::load_remarks() {
    std::map<std::pair<std::int64_t, std::int64_t>, std::string> remarks;
    sql_stmt s(db_, "SELECT table_id, colno, remarks FROM sim_remarks");
    while (s.step()) remarks[{s.column_int(0), s.column_int(1)}] = s.column_text(2);
    return remarks;
}

bool database::rules_view(const std::string& name, const std::vector<table_def>& tables, table_def& def,
                          std::vector<std::vector<value>>& rows) {
    auto col = [&](const char* column, col_type type, std::int64_t length) {
        def.columns.push_back(result_def(column, type, length, true));
    };
    // Rows whose table id matches no loaded table give a null entry here and are skipped.
    std::map<std::int64_t, const table_def*> by_id;
    for (const table_def& t : tables) by_id[t.id] = &t;
    if (name == "CHECKS") {
        // IBM's SYSCAT.CHECKS: TYPE C for a check constraint; TEXT the condition as written.
        col("CONSTNAME", col_type::varchar, 128);
        col("OWNER", col_type::varchar, 128);
        col("OWNERTYPE", col_type::chr, 1);
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        col("CREATE_TIME", col_type::timestamp, 0);
        col("QUALIFIER", col_type::varchar, 128);
        col("TYPE", col_type::chr, 1);
        col("TEXT", col_type::clob, 2097152);
        // CREATE_TIME turns the stored text into DB2's timestamp form: spaces become '-', colons
        // become '.', and ".000000" is appended for the microseconds.
        sql_stmt s(db_, "SELECT table_id, name, text, owner, replace(replace(created, ' ', '-'), ':', '.') || '.000000' "
                        "FROM sim_checks ORDER BY rowid");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(0)];
            if (t == nullptr) continue;
            rows.push_back({text_value(s.column_text(1)), text_value(s.column_text(3)), text_value("U"),
                            text_value(t->schema), text_value(t->name), text_value(s.column_text(4)),
                            text_value(t->schema), text_value("C"), text_value(s.column_text(2))});
        }
        return true;
    }
    if (name == "TABCONST") {
        // IBM's SYSCAT.TABCONST: one row per constraint of a table, TYPE P primary key, U unique,
        // F foreign key, K check; every constraint of the stand-in is enforced.
        for (const char* column : {"CONSTNAME", "TABSCHEMA", "TABNAME", "OWNER"}) col(column, col_type::varchar, 128);
        for (const char* column : {"OWNERTYPE", "TYPE", "ENFORCED", "TRUSTED", "CHECKEXISTINGDATA", "ENABLEQUERYOPT"})
            col(column, col_type::chr, 1);
        col("DEFINER", col_type::varchar, 128);
        col("REMARKS", col_type::varchar, 254);
        // The three sources are concatenated, then ordered by table id and constraint name. Index
        // constraints use their uniquerule as TYPE, foreign keys 'F' and checks 'K'.
        sql_stmt s(db_, "SELECT table_id, constraint_name, uniquerule, NULL FROM sim_indexes WHERE constraint_name IS NOT "
                        "NULL AND constraint_name <> '' UNION ALL "
                        "SELECT table_id, name, 'F', NULL FROM sim_references UNION ALL "
                        "SELECT table_id, name, 'K', owner FROM sim_checks ORDER BY 1, 2");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(0)];
            if (t == nullptr) continue;
            // Only check rows carry an owner. Key and foreign-key rows have a NULL owner and show
            // the connection's user instead.
            const std::string owner = sqlite3_column_type(s.get(), 3) == SQLITE_NULL ? user_ : s.column_text(3);
            rows.push_back({text_value(s.column_text(1)), text_value(t->schema), text_value(t->name), text_value(owner),
                            text_value("U"), text_value(s.column_text(2)), text_value("Y"), text_value(" "),
                            text_value("I"), text_value("Y"), text_value(owner), null_value()});
        }
        return true;
    }
    if (name == "TRIGGERS") {
        // IBM's SYSCAT.TRIGGERS: TRIGTIME B before, TRIGEVENT U update, GRANULARITY R row, VALID Y;
        // TEXT the whole CREATE TRIGGER statement as written.
        for (const char* column : {"TRIGSCHEMA", "TRIGNAME", "OWNER"}) col(column, col_type::varchar, 128);
        col("OWNERTYPE", col_type::chr, 1);
        col("TABSCHEMA", col_type::varchar, 128);
        col("TABNAME", col_type::varchar, 128);
        for (const char* column : {"TRIGTIME", "TRIGEVENT", "EVENTUPDATE", "EVENTDELETE", "EVENTINSERT", "GRANULARITY", "VALID"})
            col(column, col_type::chr, 1);
        col("CREATE_TIME", col_type::timestamp, 0);
        col("QUALIFIER", col_type::varchar, 128);
        col("TEXT", col_type::clob, 2097152);
        // Unlike CHECKS, only "000" is appended to the reformatted created text. The trigger's
        // schema also serves as QUALIFIER.
        sql_stmt s(db_, "SELECT schema, name, owner, table_id, replace(replace(created, ' ', '-'), ':', '.') || '000', text "
                        "FROM sim_triggers ORDER BY schema, name");
        while (s.step()) {
            const table_def* t = by_id[s.column_int(3)];
            if (t == nullptr) continue;
            // Every trigger is reported as a BEFORE UPDATE row trigger that is valid. The event
            // flags are Y for update and N for delete and insert.
            rows.push_back({text_value(s.column_text(0)), text_value(s.column_text(1)), text_value(s.column_text(2)),
                            text_value("U"), text_value(t->schema), text_value(t->name), text_value("B"),
                            text_value("U"), text_value("Y"), text_value("N"), text_value("N"), text_value("R"),
                            text_value("Y"), text_value(s.column_text(4)), text_value(s.column_text(0)),
                            text_value(s.column_text(5))});
        }
        return true;
    }
    return false;
}

}  // namespace db2sim
