/*
 * Puts rows into one DB2 schema: the constructor chooses the schema name's case, makes it current
 * and lists its tables, and every statement built here names tables and columns quoted and
 * unqualified. create_table runs the CREATE TABLE through db2_schema_initializer, loads every
 * index name in the database into the engine's shared validator, and then lets
 * db2_indexes_initializer create the primary key and indexes within the key length that the index
 * table space's page size allows. create_relationships first reads the schema's constraints and
 * foreign keys from the catalog, so that a key already present is skipped and a new key gets a
 * name that no constraint of its table holds. Catalog reads go through for_each_row.
 */
#include "db2/db2_database.h"

#include <algorithm>
#include <map>

#include "db2/db2_engine.h"
#include "db2/db2_recordset.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Every call below uses the single engine that get_instance returns.
db2_engine& engine() { return db2_engine::get_instance(); }

// The CLI call takes a non-const pointer. The pointer stays valid only while `text` lives
// unchanged, so it is made inside each call expression.
SQLWCHAR* wide_arg(const std::u16string& text) { return const_cast<SQLWCHAR*>(text.c_str()); }

// The append record set of a table just created, carrying what the creation left out.
class db2_created_recordset : public db2_recordset {
public:
    db2_created_recordset(const std::u16string& schema, const std::u16string& table,
                          const std::vector<std::u16string>& warnings)
        : db2_recordset(schema, table, mode_append) {
        // Warnings are added in the order build_indexes produced them, one line per index left
        // out.
        for (const std::u16string& warning : warnings) add_warning(warning);
    }
};

}  // namespace

db2_database::db2_database(const std::u16string& schema) : udb_database(schema, 1, true) {
    TK_TRACE(2, "db2_database::ctor(%s)", TK_W(schema));
    // A schema of exactly this name (one made in mixed case) is used as it is; any other name
    // is folded to upper case, as DB2 folds a name written without quotes.
    const std::vector<std::u16string> schemas = engine().get_contents();
    // The match is exact and case-sensitive. Given "MySchema" with "MySchema" listed, the name is
    // kept as it is; given "myschema" with only "MYSCHEMA" listed, it becomes "MYSCHEMA".
    if (std::find(schemas.begin(), schemas.end(), schema) != schemas.end()) {
        current_schema_ = schema;
    } else {
        std::u16string upper = schema;
        current_schema_ = tk_wstring::to_upper(upper);
    }
    // Unqualified names would otherwise land in the user's own schema: a failure ends here.
    engine().execute(u"SET SCHEMA " + db2_quote(current_schema_));
    // The schema is a name, not a pattern: MY_SCHEMA must not list the tables of MYXSCHEMA.
    table_names_ = engine().list_tables(db2_pattern(current_schema_), u"%");
}

db2_database::~db2_database() = default;

std::unique_ptr<udb_recordset> db2_database::create_table(const std::u16string& name, const udb_schema& schema,
                                                          const udb_indexes& indexes) {
    TK_TRACE(2, "db2_database::create_table(%s)", TK_W(name));
    // Checked before any statement runs, so nothing is created for a name already listed.
    if (is_table_exist(name)) throw tk_mail_assertion("db2_db", 111);
    db2_schema_initializer initializer(name, schema, indexes);
    // A refused CREATE TABLE throws out of here, before any index work and before the table list
    // changes.
    initializer.get_init_str();
    std::vector<std::u16string> warnings;
    // With no indexes the catalog is not read and warnings stay empty.
    if (!indexes.empty()) {
        db2_validator& index_names = engine().get_in_validator().validator();
        // Every index name in the database is loaded, not only those of this schema, so that a
        // generated index name clashes with none of them.
        for_each_row(u"SELECT INDNAME FROM SYSCAT.INDEXES", [&](const udb_record& row) {
            index_names.add_existing_name(row.find_field(u"INDNAME").to_wstring());
        });
        // The column map lets the index builder use the DB2 names of renamed columns.
        db2_indexes_initializer index_builder(name, initializer.get_columns(), indexes,
                                              initializer.get_validator().get_mapped_pairs());
        try {
            // build_indexes throws db2_exception only for the primary key (too long or refused),
            // so a table whose ordinary indexes fail is kept and those failures become warnings.
            index_builder.build_indexes(index_page_size(name));
        } catch (const db2_exception&) {
            // The table is new and empty: nothing is lost, and a later run does not meet it.
            try {
                engine().execute(u"DROP TABLE " + db2_quote(name));
            } catch (const tk_exception& e) {
                TK_TRACE(3, "Cannot drop table %s again: %s", TK_W(name), e.what());
            }
            throw;
        }
        warnings = index_builder.get_warnings();
    }
    // The table is listed, and its column renames stored, only once its primary key exists; a
    // dropped table is never listed.
    table_names_.push_back(name);
    names_map_.add_fn_map(name, initializer.get_validator().get_mapped_pairs());
    return std::make_unique<db2_created_recordset>(current_schema_, name, warnings);
}

void db2_database::for_each_row(const std::u16string& query,
                                const std::function<void(const udb_record&)>& each) {
    std::unique_ptr<udb_recordset> rows = get_query(u"", query, 0);
    // The loop ends at end of rows or when there is no current item; each row is handed to `each`
    // in order.
    for (rows->reset(); !rows->is_eof() && rows->get_item() != nullptr; rows->next()) each(*rows->get_item());
    rows->close();
}

int32_t db2_database::index_page_size(const std::u16string& table) {
    // Catalog values are compared as single-quoted string literals, not as quoted identifiers.
    const auto literal = [](const std::u16string& text) { return db2_enclose(text, u'\''); };
    try {
        std::u16string space;
        {
            std::unique_ptr<udb_recordset> tables =
                get_query(u"", u"SELECT TBSPACE, INDEX_TBSPACE FROM SYSCAT.TABLES WHERE TABSCHEMA = " +
                                   literal(current_schema_) + u" AND TABNAME = " + literal(table), 0);
            tables->reset();
            if (!tables->is_eof() && tables->get_item() != nullptr) {
                const udb_record& row = *tables->get_item();
                space = row.find_field(u"INDEX_TBSPACE").to_wstring();
                // An empty INDEX_TBSPACE falls back to the table's own table space.
                if (space.empty()) space = row.find_field(u"TBSPACE").to_wstring();
            }
            tables->close();
        }
        // When the table is not in the catalog, or names no table space, the 4 KB default is used.
        if (space.empty()) return 4096;
        std::unique_ptr<udb_recordset> spaces = get_query(
            u"", u"SELECT PAGESIZE FROM SYSCAT.TABLESPACES WHERE TBSPACE = " + literal(space), 0);
        spaces->reset();
        int32_t page_size = 4096;
        if (!spaces->is_eof() && spaces->get_item() != nullptr) {
            const int32_t found = spaces->get_item()->find_field(u"PAGESIZE").to_long();
            // Only the three larger DB2 page sizes are taken; any other value keeps 4096.
            if (found == 8192 || found == 16384 || found == 32768) page_size = found;
        }
        spaces->close();
        return page_size;
    } catch (const tk_exception& e) {
        TK_TRACE(2, "Page size of table %s not read: %s", TK_W(table), e.what());
        // A failed catalog read is not fatal. The 4 KB limit is the smallest, so a key that passes
        // it also fits larger pages.
        return 4096;
    }
}

bool db2_database::delete_tab(const std::u16string& name) {
    try {
        // The drop runs first. Only when it succeeds does the base class update its list; a
        // refusal keeps the name listed and leaves the message in last_error_.
        engine().execute(u"DROP TABLE " + db2_quote(name));
    } catch (const tk_exception& e) {
        TK_TRACE(2, "db2_database::delete_tab: %s", e.what());
        last_error_ = e.what();
        return false;
    }
    return udb_database::delete_tab(name);
}

std::unique_ptr<udb_recordset> db2_database::get_table(const std::u16string& name, int32_t mode) {
    TK_TRACE(2, "db2_database::get_table(%s)", TK_W(name));
    if (!is_table_exist(name)) throw tk_mail_assertion("db2_db", 149);
    // The record set is built on current_schema_, the schema the constructor made current.
    return std::make_unique<db2_recordset>(current_schema_, name, mode);
}

std::unique_ptr<udb_recordset> db2_database::get_query(const std::u16string& name, const std::u16string& text,
                                                       int32_t mode) {
    TK_TRACE(2, "db2_database::get_table(%s)", TK_W(name));
    (void)mode;
    // mode is unused and name is only traced; the record set is built from the statement text
    // alone.
    return std::make_unique<db2_recordset>(name, text);
}

bool db2_database::query(const std::u16string& statement) {
    db2_engine& db2 = engine();
    try {
        // Both statements run on one handle. SET SCHEMA is sent again first, so unqualified names
        // in `statement` resolve in current_schema_.
        cli_statement handle = db2.new_statement();
        const std::u16string set_schema = u"SET SCHEMA " + db2_quote(current_schema_);
        db2.check_err(db2.cli().SQLExecDirectW(handle.get(), wide_arg(set_schema), SQL_NTS), SQL_HANDLE_STMT,
                      handle.get());
        db2.check_err(db2.cli().SQLExecDirectW(handle.get(), wide_arg(statement), SQL_NTS), SQL_HANDLE_STMT,
                      handle.get());
    } catch (const tk_exception& e) {
        TK_TRACE(2, "db2_database::query: %s", e.what());
        // A failure in either call gives false with only a trace; last_error_ is not set here.
        return false;
    }
    return true;
}

std::unique_ptr<udb_recordset> db2_database::query_records(const std::u16string& statement) {
    (void)statement;
    return nullptr;
}

namespace {

std::u16string column_list(const std::vector<std::u16string>& columns) {
    std::u16string text;
    // Comma-separated quoted names in input order; an empty list gives an empty string.
    for (const std::u16string& column : columns) text += (text.empty() ? u"" : u", ") + db2_quote(column);
    return text;
}

// DB2's rule for a source's referential action: ON DELETE keeps CASCADE, SET NULL, RESTRICT and
// NO ACTION, ON UPDATE only RESTRICT and NO ACTION; anything else becomes NO ACTION, with a warning.
// A self-referencing key's ON DELETE RESTRICT becomes NO ACTION, which DB2 takes there: MySQL
// checks both at once, so they mean the same to the source.
std::u16string db2_rule(const udb_relationship& key, bool on_delete, std::vector<std::u16string>& warnings) {
    const std::u16string& rule = on_delete ? key.on_delete : key.on_update;
    // This is checked before the general rule. A key from T to T with ON DELETE RESTRICT gives NO
    // ACTION and no warning.
    if (on_delete && rule == u"RESTRICT" && key.table == key.ref_table) return u"NO ACTION";
    // ON UPDATE CASCADE, for example, gives "ON UPDATE CASCADE becomes ON UPDATE NO ACTION (DB2
    // has ON UPDATE RESTRICT and NO ACTION only)" and NO ACTION. Any rule not listed, an empty one
    // too, takes this path.
    if (rule == u"RESTRICT" || rule == u"NO ACTION" || (on_delete && (rule == u"CASCADE" || rule == u"SET NULL")))
        return rule;
    const std::u16string clause = on_delete ? u"ON DELETE " : u"ON UPDATE ";
    warnings.push_back(u"foreign key " + key.name + u": " + clause + rule + u" becomes " + clause +
                       u"NO ACTION (DB2 has " + clause +
                       (on_delete ? u"CASCADE, SET NULL, RESTRICT and NO ACTION only)" : u"RESTRICT and NO ACTION only)"));
    return u"NO ACTION";
}

}  // namespace

std::vector<udb_relationship_outcome> db2_database::create_relationships(const udb_relationships& relationships) {
    TK_TRACE(2, "db2_database::create_relationships(%d)", static_cast<int>(relationships.size()));
    // One outcome per key, in the input order; with no keys the catalog is not read.
    std::vector<udb_relationship_outcome> outcomes(relationships.size());
    if (relationships.empty()) return outcomes;
    // What a key joins, to find one the schema holds already: its table, columns and parent.
    const auto join_of = [](const std::u16string& table, const std::vector<std::u16string>& columns,
                            const std::u16string& parent) {
        std::u16string join = table;
        for (const std::u16string& column : columns) join += u'\n' + column;
        // Table "orders", column "cust_id" and parent "customers" give
        // "orders\ncust_id\n\ncustomers". The blank line keeps the parent apart from the columns,
        // and the columns stay in order.
        return join + u"\n\n" + parent;
    };
    // The schema's foreign keys: their names, which new keys do not take, and their joins.
    db2_validator names;
    std::vector<std::u16string> existing;
    // The constraints of each table (keys, foreign keys, checks): DB2 keeps their names in one
    // name space per table, so a new key takes none of them.
    std::map<std::u16string, std::vector<std::u16string>> constraints;
    // Each catalog read has its own try, so a failed read leaves its map or list empty and every
    // key is still tried.
    try {
        for_each_row(u"SELECT TABNAME, CONSTNAME FROM SYSCAT.TABCONST WHERE TABSCHEMA = " +
                         db2_enclose(current_schema_, u'\''),
                     [&](const udb_record& row) {
                         constraints[row.find_field(u"TABNAME").to_wstring()].push_back(
                             row.find_field(u"CONSTNAME").to_wstring());
                     });
    } catch (const tk_exception& e) {
        TK_TRACE(3, "The schema's constraints are not read: %s", e.what());
    }
    try {
        const std::u16string schema = db2_enclose(current_schema_, u'\'');
        std::map<std::pair<std::u16string, std::u16string>, std::pair<std::vector<std::u16string>, std::u16string>>
            keys;  // (table, name) -> (columns, parent)
        // The first pass takes each foreign key's name and parent. KEYCOLUSE then adds its columns
        // in COLSEQ order, so a join matches one built from key.fields in the same order.
        for_each_row(u"SELECT CONSTNAME, TABNAME, REFTABNAME FROM SYSCAT.REFERENCES WHERE TABSCHEMA = " + schema,
                     [&](const udb_record& row) {
                         const std::u16string name = row.find_field(u"CONSTNAME").to_wstring();
                         names.add_existing_name(name);
                         keys[{row.find_field(u"TABNAME").to_wstring(), name}].second =
                             row.find_field(u"REFTABNAME").to_wstring();
                     });
        for_each_row(u"SELECT CONSTNAME, TABNAME, COLNAME FROM SYSCAT.KEYCOLUSE WHERE TABSCHEMA = " + schema +
                         u" ORDER BY TABNAME, CONSTNAME, COLSEQ",
                     [&](const udb_record& row) {
                         const auto key = keys.find(
                             {row.find_field(u"TABNAME").to_wstring(), row.find_field(u"CONSTNAME").to_wstring()});
                         // KEYCOLUSE also lists the columns of primary and unique keys; only names
                         // found in REFERENCES are kept.
                         if (key != keys.end()) key->second.first.push_back(row.find_field(u"COLNAME").to_wstring());
                     });
        for (const auto& [table_and_name, columns_and_parent] : keys)
            existing.push_back(join_of(table_and_name.first, columns_and_parent.first, columns_and_parent.second));
    } catch (const tk_exception& e) {
        // Without the catalog the names are still made unique among the keys of this run; DB2
        // refuses a name its table holds already.
        TK_TRACE(3, "The schema's foreign keys are not read: %s", e.what());
    }

    for (size_t key_idx = 0; key_idx < relationships.size(); ++key_idx) {
        const udb_relationship& key = relationships[key_idx];
        udb_relationship_outcome& outcome = outcomes[key_idx];
        // The rules are mapped before the existing-key check, so a skipped key still carries its
        // rule warnings.
        const std::u16string on_delete = db2_rule(key, true, outcome.warnings);
        const std::u16string on_update = db2_rule(key, false, outcome.warnings);
        const std::u16string join = join_of(key.table, key.fields, key.ref_table);
        // Same table, same columns in order and same parent: no statement runs and the outcome has
        // no failure.
        if (std::find(existing.begin(), existing.end(), join) != existing.end()) {
            TK_TRACE(2, "Foreign key %s is in the schema already", TK_W(key.name));
            continue;
        }
        // A table whose constraints were not read gets an empty list here, so only the validator's
        // checks apply.
        std::vector<std::u16string>& of_table = constraints[key.table];
        const auto held_by_table = [&](const std::u16string& candidate) {
            return std::any_of(of_table.begin(), of_table.end(),
                               [&](const std::u16string& held) { return tk_equal_nocase(held, candidate); });
        };
        std::u16string name = key.name;
        // The loop repeats until a candidate passes all three checks. The table's own constraint
        // names are compared without regard to case.
        while (!names.is_acceptable(name) || names.is_duplicated(name) || held_by_table(name)) {
            // A name the table holds is kept from every later key too, so that the next safe
            // name differs.
            if (held_by_table(name) && !names.is_duplicated(name)) names.add_existing_name(name);
            name = names.get_safe_name(key.name);
        }
        // The name is reserved schema-wide and for this table before the ALTER runs, so even a
        // refused key keeps its name from later keys.
        names.add_existing_name(name);
        of_table.push_back(name);
        const std::u16string text = u"ALTER TABLE " + db2_quote(key.table) + u" ADD CONSTRAINT " + db2_quote(name) +
                                    u" FOREIGN KEY (" + column_list(key.fields) + u") REFERENCES " +
                                    db2_quote(key.ref_table) + u" (" + column_list(key.ref_fields) +
                                    u") ON DELETE " + on_delete + u" ON UPDATE " + on_update;
        TK_TRACE(3, "Run SQL query: %s", TK_W(text));
        try {
            engine().execute(text);
            // Only a created key joins `existing`, so a later identical key in the same input is
            // skipped, not sent again.
            existing.push_back(join);
        } catch (const tk_exception& e) {
            TK_TRACE(3, "Foreign key %s refused: %s", TK_W(key.name), e.what());
            // The failure stays with this key and the loop goes on to the next.
            outcome.failure = tk_trim(std::string(e.what()));
        }
    }
    return outcomes;
}

// ---------------------------------------------------------------------------------------------

db2_schema_initializer::db2_schema_initializer(const std::u16string& table, const udb_schema& fields,
                                               const udb_indexes& indexes)
    : table_(table), columns_(true), validator_(fields), fields_(fields), indexes_(indexes) {
    TK_TRACE(1, "db2_schema_initializer::ctor");
    // Each source field gives one column, in order. A name the validator refuses is replaced by a
    // safe one and the pair is recorded, so indexes and record sets can find the DB2 name.
    for (const t_ftd* field : fields_.get_fields()) {
        std::u16string name = field->name;
        if (!validator_.is_acceptable(name)) name = validator_.get_safe_name(name);
        // Identity columns and primary-key columns are always made NOT NULL.
        bool not_null = field->b_auto_increment || field->b_not_null;
        // Checked on the source name, since the indexes still use source names.
        if (indexes_.is_idx_field(field->name, true)) {
            TK_TRACE(2, "Field is a part of Primary Key");
            not_null = true;
        }
        // An identity column takes no default; DB2 generates its values.
        const ole_variant def_value = field->b_auto_increment ? ole_variant() : field->def_value;
        columns_.add_field(std::make_unique<t_ftd>(field->size, name, field->vartype, not_null, field->b_auto_increment,
                                                   def_value, field->reserved));
        if (name != field->name) {
            TK_TRACE(2, "Store generated column name '%s'", TK_W(name));
            validator_.add_existing_name(name);
            validator_.add_mapped_pair(field->name, name);
        }
        // Every name taken, renamed or not, is recorded with the validator before the next field
        // is named.
        validator_.add_restricted_name(name);
        // With several auto-increment fields, the last one is kept.
        if (field->b_auto_increment) identity_column_ = name;
    }
}

std::u16string db2_schema_initializer::make_create_text() const {
    std::u16string text = u"CREATE TABLE " + db2_quote(table_) + u" (";
    // An auto-increment column, for example, gets its quoted name, its type, NOT NULL and
    // GENERATED BY DEFAULT AS IDENTITY, with no DEFAULT, since the constructor cleared it.
    for (size_t column_idx = 0; column_idx < columns_.size(); ++column_idx) {
        const t_ftd& column = columns_[column_idx];
        if (column_idx != 0) text += u", ";
        text += db2_quote(column.name) + u" " + make_db2_type(column);
        // The default is worked out for a large object too, where it is only traced.
        const std::u16string def_value = make_db2_def_val(&column);
        TK_TRACE(1, "got def value: %s", TK_W(def_value));
        // A large object takes no default and no identity; it keeps NOT NULL.
        if (is_db2_lob(column)) {
            if (column.b_not_null) text += u" NOT NULL";
            continue;
        }
        if (!def_value.empty()) text += u" DEFAULT " + def_value;
        if (column.b_not_null) text += u" NOT NULL";
        // BY DEFAULT: MySQL applications supply ids of their own, which ALWAYS would refuse.
        if (column.b_auto_increment) text += u" GENERATED BY DEFAULT AS IDENTITY ";
    }
    text += u")";
    return text;
}

void db2_schema_initializer::get_init_str() {
    TK_TRACE(1, "db2_schema_initializer::get_init_str(n_columns=%d)", int(columns_.size()));
    const std::u16string text = make_create_text();
    db2_engine& db2 = engine();
    cli_statement statement = db2.new_statement();
    // check_err throws when DB2 refuses the CREATE TABLE; create_table lets that pass to its
    // caller.
    db2.check_err(db2.cli().SQLExecDirectW(statement.get(), wide_arg(text), SQL_NTS), SQL_HANDLE_STMT, statement.get());
}

// ---------------------------------------------------------------------------------------------

db2_indexes_initializer::db2_indexes_initializer(const std::u16string& table, const udb_schema& columns,
                                                 const udb_indexes& indexes, const t_names_map& column_map)
    : table_(table), columns_(columns), column_map_(column_map) {
    db2_in_validator& index_names = engine().get_in_validator();
    // The source index names go to the engine-wide validator before any of them is checked.
    index_names.add_index_names(indexes);
    db2_validator& validator = index_names.validator();
    // Two passes put the primary key first in indexes_, so build_indexes creates it first and a
    // primary-key failure stops before any other index is tried.
    for (const bool primary_pass : {true, false}) {
        for (const udb_index& index : indexes) {
            if (index.primary != primary_pass) continue;
            // `refused` means only that the name is refused; the index itself may still be taken.
            const bool refused = !validator.is_acceptable(index.name);
            const std::u16string name = refused ? validator.get_safe_name(index.name) : index.name;
            std::vector<std::u16string> fields;
            bool usable = true;
            for (const std::u16string& source_field : index.fields) {
                // Source column names are turned into the DB2 names that the schema initializer
                // chose.
                const std::u16string field_name = column_map_.get_mapped_name(source_field, false);
                TK_TRACE(1, "db2_indexes_initializer::can_be_part_of_index");
                const t_ftd& column = columns_.get_index_field(field_name);
                TK_TRACE(1, "GOT FIELD: vt=%d, size=%d", int(column.vartype), int(column.size));
                // An index over a large-object column is dropped whole, with a trace and no
                // warning line.
                if (is_db2_lob(column)) {
                    TK_TRACE(2, "Field '%s' cannot be part of index", TK_W(column.name));
                    usable = false;
                    break;
                }
                fields.push_back(column.name);
            }
            if (!usable) continue;
            TK_TRACE(1, "udb_indexes::has_index_on_fields");
            // An index is skipped when has_index_on_fields reports one already taken on these
            // columns.
            if (indexes_.has_index_on_fields(fields)) continue;
            indexes_.append(udb_index(name, index.unique, index.primary, fields));
            // source_names_ grows in step with indexes_, so build_indexes finds each index's
            // source name at the same position.
            source_names_.push_back(index.name);
            if (refused) {
                TK_TRACE(2, "Store generated index name '%s'", TK_W(name));
                validator.add_existing_name(name);
            }
            validator.add_restricted_name(name);
        }
    }
}

void db2_indexes_initializer::build_indexes(int32_t page_size) {
    TK_TRACE(1, "db2_indexes_initializer::build_indexes(n_indexes=%d)", int(indexes_.size()));
    if (indexes_.empty()) return;
    db2_engine& db2 = engine();
    db2_validator& validator = db2.get_in_validator().validator();
    cli_statement statement = db2.new_statement();
    for (size_t index_idx = 0; index_idx < indexes_.size(); ++index_idx) {
        const udb_index& index = indexes_[index_idx];
        std::u16string text;
        bool nullable = false;
        if (index.primary) {
            text = u"ALTER TABLE " + db2_quote(table_) + u" ADD CONSTRAINT " + db2_quote(index.name) + u" PRIMARY KEY (";
        } else {
            // The primary key keeps the name fixed in the constructor. Other names are checked
            // again here and replaced by a safe one when the validator refuses them.
            const std::u16string name = validator.is_acceptable(index.name) ? index.name : validator.get_safe_name(index.name);
            text = std::u16string(u"CREATE ") + (index.unique ? u"UNIQUE " : u"") + u"INDEX " + db2_quote(name) + u" ON " +
                   db2_quote(table_) + u" (";
        }
        uint64_t key_bytes = 0;
        for (size_t field_idx = 0; field_idx < index.fields.size(); ++field_idx) {
            TK_TRACE(1, "Process idx.field %s", TK_W(index.fields[field_idx]));
            if (field_idx != 0) text += u", ";
            text += db2_quote(index.fields[field_idx]);
            const t_ftd& column = columns_.get_index_field(index.fields[field_idx]);
            // The key counts as nullable when any of its columns may hold NULL.
            nullable = nullable || !column.b_not_null;
            key_bytes += db2_key_bytes(column);
        }
        text += u")";
        const std::u16string& source_name = source_names_[index_idx];
        // The limit follows from the page size; the warning gives the size in KB, so 8192 reads "8
        // KB pages".
        const uint64_t key_limit = db2_index_key_limit(page_size);
        if (key_bytes > key_limit) {
            const std::u16string why = u"its key takes " + tk_u16(std::to_string(key_bytes)) +
                                       u" bytes, more than the " + tk_u16(std::to_string(key_limit)) +
                                       u" an index key takes on DB2's " + tk_u16(std::to_string(page_size / 1024)) +
                                       u" KB pages";
            // A primary key too long to create throws, and create_table then drops the new table.
            if (index.primary)
                throw db2_exception(SQL_ERROR, u"The primary key \"" + source_name + u"\" cannot be created in DB2: " +
                                                   why + u"; without it the rows could not be kept unique");
            warnings_.push_back(u"index \"" + source_name + u"\" is left out: " + why);
            // No statement is sent for this index; later indexes are still tried.
            continue;
        }
        // MySQL lets rows whose unique key holds NULL repeat; DB2 does so for keys left out of the
        // index, those whose parts are all NULL (DB2 10.5 and later).
        if (index.unique && !index.primary && nullable) text += u" EXCLUDE NULL KEYS";
        TK_TRACE(3, "Run SQL query: %s\n", TK_W(text));
        try {
            // One statement handle is reused for every index.
            db2.check_err(db2.cli().SQLExecDirectW(statement.get(), wide_arg(text), SQL_NTS), SQL_HANDLE_STMT,
                          statement.get());
        } catch (const db2_exception& e) {
            // The narrow exception text is converted back to UTF-16 for the warning.
            const std::u16string message = tk_trim(tk_from_ansi(e.what()));
            // The primary key comes first, so its refusal throws before any other index is
            // created.
            if (index.primary)
                throw db2_exception(SQL_ERROR, u"DB2 refused the primary key \"" + source_name + u"\" (" + message +
                                                   u"); without it the rows could not be kept unique");
            TK_TRACE(3, "Index %s refused: %s", TK_W(source_name), e.what());
            warnings_.push_back(u"index \"" + source_name + u"\" is left out: DB2 refused it (" + message + u")");
        }
    }
}
