// Foreign keys (adding them, their checks on insert, update and delete, and the delete rules),
// check constraints, BEFORE UPDATE triggers and comments.
#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>

#include "database_internal.h"

namespace db2sim {

namespace {

// Builds the comma-separated text of column positions that sim_references stores and split_colnos
// reads back: {2,0,5} gives "2,0,5", and an empty list gives an empty string.
std::string join_colnos(const std::vector<int>& columns) {
    std::string text;
    for (int column : columns) text += (text.empty() ? "" : ",") + std::to_string(column);
    return text;
}

// "child.cX = parent.cA AND ..." over the two keys, position by position.
std::string key_join(const char* child, const std::vector<int>& fk_cols, const char* parent,
                     const std::vector<int>& pk_cols) {
    // Pairs fk_cols[k] with pk_cols[k] by index, so pk_cols must hold at least as many entries as
    // fk_cols. For child "c", fk {3}, parent "p", pk {0} the result is "p.c0 = c.c3", with the
    // parent side written first.
    std::string text;
    for (std::size_t k = 0; k < fk_cols.size(); ++k)
        text += std::string(k ? " AND " : "") + parent + ".c" + std::to_string(pk_cols[k]) + " = " + child + ".c" +
                std::to_string(fk_cols[k]);
    return text;
}

}  // namespace

// Reads the text join_colnos writes: "2,0,5" gives {2,0,5}, and "" gives an empty list. A trailing
// comma adds nothing because pos then reaches the end, and atoi turns a non-numeric piece into 0.
std::vector<int> split_colnos(const std::string& text) {
    std::vector<int> columns;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t comma = text.find(',', pos);
        if (comma == std::string::npos) comma = text.size();
        columns.push_back(std::atoi(text.substr(pos, comma - pos).c_str()));
        pos = comma + 1;
    }
    return columns;
}

// The column names of an index's COLNAMES text (+A-B).
std::vector<std::string> index_column_names(const std::string& colnames) {
    std::vector<std::string> names;
    std::size_t pos = 0;
    while (pos < colnames.size()) {
        std::size_t next = colnames.find_first_of("+-", pos + 1);
        if (next == std::string::npos) next = colnames.size();
        names.push_back(colnames.substr(pos + 1, next - pos - 1));
        pos = next;
    }
    return names;
}

// The rows of the child whose key is complete (no part NULL) and found in no parent row: the rows
// a foreign key forbids. A key with a NULL part is not checked, as in DB2.
std::string orphans_sql(std::int64_t child_id, const std::vector<int>& fk_cols, std::int64_t parent_id,
                        const std::vector<int>& pk_cols) {
    // For child 7 with fk {1} and parent 3 with pk {0}, the query is "SELECT c.rowid FROM t7 AS c
    // WHERE c.c1 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM t3 AS p WHERE p.c0 = c.c1) LIMIT 1".
    // LIMIT 1 is enough because callers only need to know whether any such row exists.
    std::string sql = "SELECT c.rowid FROM t" + std::to_string(child_id) + " AS c WHERE ";
    for (int column : fk_cols) sql += "c.c" + std::to_string(column) + " IS NOT NULL AND ";
    return sql + "NOT EXISTS (SELECT 1 FROM t" + std::to_string(parent_id) + " AS p WHERE " +
           key_join("c", fk_cols, "p", pk_cols) + ") LIMIT 1";
}

// `column` is pasted into the SQL text: "table_id" gives the keys the table owns, and
// "ref_table_id" gives the keys that name it as parent. Ordering by table_id and name keeps the
// order of later rule application stable. A missing rule letter reads as 'A', which rule_name
// shows as NO ACTION.
std::vector<database::reference_info> database::load_references(const char* column, std::int64_t table_id) {
    std::vector<reference_info> out;
    const std::string sql = std::string("SELECT name, table_id, ref_table_id, fk_colnos, pk_colnos, refkeyname, "
                                        "deleterule, updaterule FROM sim_references WHERE ") +
                            column + " = ?1 ORDER BY table_id, name";
    sql_stmt s(db_, sql.c_str());
    s.integer(1, table_id);
    while (s.step()) {
        reference_info r;
        r.name = s.column_text(0);
        r.table_id = s.column_int(1);
        r.ref_table_id = s.column_int(2);
        r.fk_cols = split_colnos(s.column_text(3));
        r.pk_cols = split_colnos(s.column_text(4));
        r.refkeyname = s.column_text(5);
        r.delete_rule = s.column_text(6).empty() ? 'A' : s.column_text(6)[0];
        r.update_rule = s.column_text(7).empty() ? 'A' : s.column_text(7)[0];
        out.push_back(std::move(r));
    }
    return out;
}

// Resolves an id in two steps, first schema and name from sim_tables and then the full definition
// through load_table. A miss in either step raises -901.
table_def database::table_by_id(std::int64_t table_id) {
    sql_stmt s(db_, "SELECT schema, name FROM sim_tables WHERE id = ?1");
    s.integer(1, table_id);
    table_def t;
    if (!s.step() || !load_table(s.column_text(0), s.column_text(1), t))
        throw sql_error(-901, "58004", "Storage error: a foreign key refers to a table the catalog does not hold.");
    return t;
}

// ALTER TABLE ... ADD [CONSTRAINT name] FOREIGN KEY, as IBM's ALTER TABLE and references-clause pages
// describe it: the parent key is the parent's primary key or a unique constraint of exactly the
// listed columns (a unique index that is no constraint does not serve: SQL0573N), each column of
// the key has the type, length and scale of its parent column (SQL0538N), SET NULL needs a
// nullable column (SQL0629N), and the rows already in the table must satisfy the key (SQL0667N).
void database::add_foreign_key(const table_def& t, const foreign_key_clause& f) {
    // A constraint without a name gets a generated one; duplicates are only checked later, once
    // the key itself has been validated.
    const std::string name = f.constraint.empty() ? generated_name() : f.constraint;
    const table_def parent = require_table(f.parent);
    std::vector<int> fk_cols, pk_cols;
    // Child columns are kept as positions in the listed order, and naming the same column twice
    // raises -537.
    for (const std::string& column : f.columns) {
        int idx = find_column(t, column);
        if (idx < 0) throw not_a_column(column, t);
        if (std::find(fk_cols.begin(), fk_cols.end(), idx) != fk_cols.end())
            throw sql_error(-537, "42709", "The PRIMARY KEY clause, a FOREIGN KEY clause, a UNIQUE clause, or a "
                                           "PARTITIONING KEY clause identifies column \"" + column +
                                               "\" more than once.");
        fk_cols.push_back(idx);
    }
    // Only existence is checked here; whether the parent columns form a unique key is decided by
    // the index scan below.
    for (const std::string& column : f.parent_columns)
        if (find_column(parent, column) < 0) throw not_a_column(column, parent);
    // parent_names stays the listed columns when a list is given. Without a list it is replaced by
    // the primary key's columns.
    std::vector<std::string> parent_names = f.parent_columns;
    std::string refkey;
    {
        // Both lists are sorted before comparing, so the match ignores order: REFERENCES P(B, A)
        // matches a constraint index "+A+B". pk_cols is still built in the listed order B, A,
        // pairing each with its child column by position.
        std::vector<std::string> wanted = f.parent_columns;
        std::sort(wanted.begin(), wanted.end());
        // Only indexes that back a named primary or unique constraint count. ORDER BY uniquerule
        // puts 'P' before 'U', so when both match, the primary key is chosen.
        sql_stmt keys(db_, "SELECT colnames, uniquerule, constraint_name FROM sim_indexes WHERE table_id = ?1 AND "
                           "uniquerule IN ('P', 'U') AND constraint_name IS NOT NULL AND constraint_name <> '' "
                           "ORDER BY uniquerule");
        keys.integer(1, parent.id);
        // Scanning stops at the first matching index, since refkey is then set.
        while (keys.step() && refkey.empty()) {
            std::vector<std::string> names = index_column_names(keys.column_text(0));
            // Without a parent column list only the primary key qualifies, so unique-constraint
            // rows are skipped.
            if (f.parent_columns.empty()) {
                if (keys.column_text(1) != "P") continue;
                parent_names = names;
                refkey = keys.column_text(2);
                continue;
            }
            std::sort(names.begin(), names.end());
            if (names == wanted) refkey = keys.column_text(2);
        }
    }
    if (refkey.empty() && f.parent_columns.empty())
        throw sql_error(-539, "42888", "Table \"" + quote_name(parent.schema, parent.name) +
                                           "\" does not have a \"PRIMARY\" key.");
    if (refkey.empty())
        throw sql_error(-573, "42890", "A column list specified in the references clause of constraint \"" + name +
                                           "\" does not identify a unique constraint of the parent table or "
                                           "nickname \"" + quote_name(parent.schema, parent.name) + "\".");
    // With no parent list these positions follow the primary key index's column order.
    for (const std::string& column : parent_names) pk_cols.push_back(find_column(parent, column));
    const auto not_conforming = [&] {
        return sql_error(-538, "42830", "FOREIGN KEY \"" + name +
                                            "\" does not conform to the description of the parent key of table \"" +
                                            quote_name(parent.schema, parent.name) + "\".");
    };
    // A count mismatch raises -538, e.g. one child column against a two-column primary key.
    if (fk_cols.size() != pk_cols.size()) throw not_conforming();
    bool nullable = false;
    // Columns are compared position by position on type, length and scale only; nullability may
    // differ.
    for (std::size_t k = 0; k < fk_cols.size(); ++k) {
        const column_def& child_column = t.columns[static_cast<std::size_t>(fk_cols[k])];
        const column_def& parent_column = parent.columns[static_cast<std::size_t>(pk_cols[k])];
        if (child_column.type != parent_column.type || child_column.length != parent_column.length ||
            child_column.scale != parent_column.scale)
            throw not_conforming();
        // SET NULL is accepted when at least one key column is nullable; delete_rows then nulls
        // only those columns.
        nullable = nullable || child_column.nullable;
    }
    if (f.delete_rule == 'N' && !nullable)
        throw sql_error(-629, "42834", "SET NULL cannot be specified because FOREIGN KEY \"" + name +
                                           "\" cannot contain null values.");
    if (constraint_taken(t.id, name)) throw duplicate_object(name, "FOREIGN KEY");
    // The delete-connection rules are checked against the catalog before any data is read.
    check_delete_connections(t, parent, name, f.delete_rule);
    {
        sql_stmt orphans(db_, orphans_sql(t.id, fk_cols, parent.id, pk_cols).c_str());
        if (orphans.step())
            throw sql_error(-667, "23520", "The FOREIGN KEY \"" + name + "\" is not valid because the table contains "
                                           "rows with foreign key values that cannot be found in the parent key of "
                                           "the parent table.");
    }
    // The key is stored as column positions, with the rules as single letters that load_references
    // reads back.
    sql_stmt ins(db_, "INSERT INTO sim_references(table_id, name, ref_table_id, fk_colnos, pk_colnos, refkeyname, "
                      "deleterule, updaterule) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)");
    ins.integer(1, t.id).text(2, name).integer(3, parent.id).text(4, join_colnos(fk_cols)).text(5, join_colnos(pk_cols));
    ins.text(6, refkey).text(7, std::string(1, f.delete_rule)).text(8, std::string(1, f.update_rule));
    ins.step();
}

// The delete rules a new key may have beside the existing ones. Only IBM's z/OS pages state them
// (SQL0632N to SQL0634N); the stand-in holds to them: a self-referencing key is CASCADE or NO
// ACTION; no table may be delete-connected to itself through a cycle of two or more tables (a
// path from it back to it whose relationships all CASCADE but the last); and a table
// delete-connected to another through several paths has the same delete rule, not SET NULL, in the
// relationships that end those paths.
void database::check_delete_connections(const table_def& t, const table_def& parent, const std::string& name,
                                        char delete_rule) {
    // Any letter other than C, N and R, including 'A', is shown as NO ACTION.
    const auto rule_name = [](char rule) {
        return rule == 'C' ? "CASCADE" : rule == 'N' ? "SET NULL" : rule == 'R' ? "RESTRICT" : "NO ACTION";
    };
    // A self-referencing key returns here, so it never enters the graph analysis. The edge query
    // below also leaves out existing self-references.
    if (t.id == parent.id) {
        if (delete_rule == 'C' || delete_rule == 'A') return;
        throw sql_error(-633, "42915", "The delete rule of FOREIGN KEY \"" + name +
                                           "\" must be \"CASCADE\" or \"NO ACTION\" (reason code = \"01\").");
    }
    // One relationship, from parent table to child table. `added` marks the key being defined, the
    // only edge whose groups get checked.
    struct edge {
        std::int64_t parent, child;
        char rule;
        bool added;
    };
    std::vector<edge> edges;
    {
        sql_stmt all(db_, "SELECT ref_table_id, table_id, deleterule FROM sim_references WHERE ref_table_id <> table_id");
        while (all.step()) {
            const std::string rule = all.column_text(2);
            edges.push_back({all.column_int(0), all.column_int(1), rule.empty() ? 'A' : rule[0], false});
        }
    }
    edges.push_back({parent.id, t.id, delete_rule, true});
    // Each table that is parent of some relationship, the new parent included, serves as a
    // starting point for a delete.
    std::set<std::int64_t> tables;
    for (const edge& e : edges) tables.insert(e.parent);
    for (const std::int64_t from : tables) {
        // The tables a delete in `from` cascades to, `from` itself included.
        std::set<std::int64_t> reached = {from};
        // Grows `reached` to a fixed point along CASCADE edges only. With A→B CASCADE, B→C CASCADE
        // and C→D SET NULL, starting from A gives {A, B, C}.
        for (bool grew = true; grew;) {
            grew = false;
            for (const edge& e : edges)
                if (e.rule == 'C' && reached.count(e.parent) != 0 && reached.insert(e.child).second) grew = true;
        }
        // Every relationship out of a reached table ends a delete-connection from `from`.
        std::map<std::int64_t, std::vector<const edge*>> endings;
        // Groups every edge leaving a reached table by its child. In the example above: B gets
        // [A→B], C gets [B→C] and D gets [C→D].
        for (const edge& e : edges)
            if (reached.count(e.parent) != 0) endings[e.child].push_back(&e);
        // Groups without the new edge are skipped, so a conflict among existing keys alone is
        // never reported here.
        for (const auto& [child, ends] : endings) {
            bool involves_new = false;
            for (const edge* e : ends) involves_new = involves_new || e->added;
            if (!involves_new) continue;
            // The child is the starting table, so a path leaves `from` and comes back to it. A new
            // CASCADE key raises -634; any other rule raises -632 with reason 02.
            if (child == from)
                throw delete_rule == 'C'
                    ? sql_error(-634, "42915", "The delete rule of FOREIGN KEY \"" + name +
                                                   "\" must not be CASCADE (reason code = \"02\").")
                    : sql_error(-632, "42915", "FOREIGN KEY \"" + name +
                                                   "\" is not valid because the table cannot be defined as a "
                                                   "dependent of table \"" + quote_name(parent.schema, parent.name) +
                                                   "\" because of delete rule restrictions (reason code = \"02\").");
            // Two or more edges mean the child is delete-connected to `from` by several paths.
            if (ends.size() < 2) continue;
            // Each existing edge in the group is compared with the new one. For example, with A→B
            // CASCADE and A→C CASCADE in place, adding B→C RESTRICT puts [A→C, B→C] under C
            // starting from A. The rules differ, so -633 demands CASCADE. An existing SET NULL
            // raises -632 first.
            for (const edge* e : ends) {
                if (e->added) continue;
                if (e->rule == 'N')
                    throw sql_error(-632, "42915", "FOREIGN KEY \"" + name +
                                                       "\" is not valid because the table cannot be defined as a "
                                                       "dependent of table \"" + quote_name(parent.schema, parent.name) +
                                                       "\" because of delete rule restrictions (reason code = \"03\").");
                if (e->rule != delete_rule || delete_rule == 'N')
                    throw sql_error(-633, "42915", "The delete rule of FOREIGN KEY \"" + name + "\" must be \"" +
                                                       rule_name(e->rule) + "\" (reason code = \"03\").");
            }
        }
    }
}

// Deletes the rows and applies the delete rules of the foreign keys whose parent is the table:
// RESTRICT refuses before anything is deleted, CASCADE deletes the dependent rows (and theirs),
// SET NULL sets the nullable columns of their keys to NULL. NO ACTION keys with dependents are
// added to `no_action`: the statement checks them once every rule has been applied.
void database::delete_rows(const table_def& t, const std::vector<std::int64_t>& rowids,
                           std::vector<reference_info>& no_action, nulled_rows& nulled) {
    // Loads the keys whose parent is t, meaning the relationships this delete can reach.
    const std::vector<reference_info> references = load_references("ref_table_id", t.id);
    // Dependents are collected for every key before anything is deleted. The join needs the parent
    // rows present, and RESTRICT must refuse before any row is gone.
    std::vector<std::vector<std::int64_t>> dependents(references.size());
    for (std::size_t k = 0; k < references.size(); ++k) {
        const reference_info& r = references[k];
        // Joins a child row to one parent row by rowid. A child key with a NULL part never
        // satisfies '=', so such rows are not dependents. The set removes rows found through
        // several parent rows.
        const std::string sql = "SELECT DISTINCT c.rowid FROM t" + std::to_string(r.table_id) + " AS c, t" +
                                std::to_string(t.id) + " AS p WHERE p.rowid = ?1 AND " +
                                key_join("c", r.fk_cols, "p", r.pk_cols);
        sql_stmt find(db_, sql.c_str());
        std::set<std::int64_t> found;
        for (std::int64_t id : rowids) {
            // One prepared statement is reused per parent rowid, so it is reset before each new
            // binding.
            sqlite3_reset(find.get());
            find.integer(1, id);
            while (find.step()) found.insert(find.column_int(0));
        }
        dependents[k].assign(found.begin(), found.end());
        // A RESTRICT key with any dependent throws during this first pass, before the DELETE below
        // runs.
        if (r.delete_rule == 'R' && !found.empty())
            throw sql_error(-532, "23504", "A parent row cannot be deleted because the relationship \"" +
                                               qualified_constraint(table_by_id(r.table_id), r.name) +
                                               "\" restricts the deletion.");
    }
    {
        // All the given rows are removed before any rule is applied to their dependents.
        sql_stmt del(db_, ("DELETE FROM t" + std::to_string(t.id) + " WHERE rowid = ?1").c_str());
        for (std::int64_t id : rowids) {
            sqlite3_reset(del.get());
            del.integer(1, id).step();
        }
    }
    // Rules are applied key by key in load_references order (child table id, then name).
    for (std::size_t k = 0; k < references.size(); ++k) {
        const reference_info& r = references[k];
        if (dependents[k].empty()) continue;
        const table_def child = table_by_id(r.table_id);
        // A self-referencing key may name rows that this statement deleted already.
        std::vector<std::int64_t> left;
        {
            // A cascade through an earlier key, or this statement's own deletes, may already have
            // removed listed rows. Only rows still present are acted on.
            sql_stmt exists(db_, ("SELECT 1 FROM t" + std::to_string(child.id) + " WHERE rowid = ?1").c_str());
            for (std::int64_t id : dependents[k]) {
                sqlite3_reset(exists.get());
                exists.integer(1, id);
                if (exists.step()) left.push_back(id);
            }
        }
        if (left.empty()) continue;
        // Cascades recurse with the same no_action and nulled lists, so they gather results from
        // the whole chain. Rows already deleted drop out through the existence test, which ends a
        // cycle of cascades.
        if (r.delete_rule == 'C') {
            delete_rows(child, left, no_action, nulled);
        } else if (r.delete_rule == 'N') {
            // Only the nullable key columns are set to NULL. For a key (c1 nullable, c2 NOT NULL)
            // the assignment is "c1 = NULL", and c2 keeps its value.
            std::string sets;
            for (int column : r.fk_cols)
                if (child.columns[static_cast<std::size_t>(column)].nullable)
                    sets += (sets.empty() ? "c" : ", c") + std::to_string(column) + " = NULL";
            sql_stmt upd(db_, ("UPDATE t" + std::to_string(child.id) + " SET " + sets + " WHERE rowid = ?1").c_str());
            for (std::int64_t id : left) {
                sqlite3_reset(upd.get());
                upd.integer(1, id).step();
            }
            // Records which child rows were nulled, per child table, for the caller.
            nulled.emplace_back(child.id, left);
        } else {
            // Any other rule is deferred, so the same key may be pushed once per recursive call
            // that reached dependents.
            no_action.push_back(r);
        }
    }
}

// Lookups prepared by an earlier load are finalized first, so reloading does not keep stale
// statements. Then one lookup is prepared per key the table owns.
void database::load_foreign_key_checks(prepared_statement& p) {
    for (prepared_statement::foreign_key_check& check : p.fk_checks_) sqlite3_finalize(check.lookup);
    p.fk_checks_.clear();
    const table_def& t = p.table_;
    for (const reference_info& r : load_references("table_id", t.id)) {
        prepared_statement::foreign_key_check check;
        check.columns = r.fk_cols;
        // self_columns is filled only when the key refers to its own table; other keys leave it
        // empty.
        if (r.ref_table_id == t.id) check.self_columns = r.pk_cols;
        check.name = qualified_constraint(t, r.name);
        // For parent 3 with pk {0, 2} this builds "SELECT 1 FROM t3 WHERE c0 = ?1 AND c2 = ?2
        // LIMIT 1". Parameters are numbered by key position, so values must be bound in the order
        // of `columns`.
        std::string sql = "SELECT 1 FROM t" + std::to_string(r.ref_table_id) + " WHERE ";
        for (std::size_t k = 0; k < r.pk_cols.size(); ++k)
            sql += (k ? " AND c" : "c") + std::to_string(r.pk_cols[k]) + " = ?" + std::to_string(k + 1);
        // The raw statement handle is owned by the check and finalized at the next reload.
        if (sqlite3_prepare_v2(db_, (sql + " LIMIT 1").c_str(), -1, &check.lookup, nullptr) != SQLITE_OK)
            fail_sqlite("prepare");
        p.fk_checks_.push_back(std::move(check));
    }
}

// ---------------------------------------------------------------------------------------------
// Rules: check constraints, BEFORE UPDATE triggers, comments

namespace {

// A check condition may hold neither host variables, nor special registers, nor column functions
// (IBM's CREATE TABLE, check-condition: SQL0548N for what makes it non-deterministic).
void check_condition_terms(const expr& e) {
    // Examines each node before its children, so the outermost offending term decides the error: a
    // parameter gives a syntax error, a special register -548 and an aggregate -120.
    switch (e.o) {
        case expr::op::param:
            throw syntax_error("?", "CHECK", "<expression>");
        case expr::op::current_date: case expr::op::current_time: case expr::op::current_timestamp:
        case expr::op::current_schema: case expr::op::user: {
            const char* special = e.o == expr::op::current_date ? "CURRENT DATE"
                                  : e.o == expr::op::current_time ? "CURRENT TIME"
                                  : e.o == expr::op::current_timestamp ? "CURRENT TIMESTAMP"
                                  : e.o == expr::op::user ? "USER" : "CURRENT SCHEMA";
            throw sql_error(-548, "42621", std::string("A check constraint or generated column that is defined with \"") +
                                               special + "\" is invalid.");
        }
        default: break;
    }
    if (is_aggregate(e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
    for (const auto& a : e.args) check_condition_terms(*a);
}

// Comparisons, null tests, BETWEEN, IN and LIKE count as predicates. AND, OR and NOT count only
// when every argument does, so "A > 0 AND B" with B a bare column is refused, as is any arithmetic
// or column at the top.
bool is_predicate(const expr& e) {
    switch (e.o) {
        case expr::op::eq: case expr::op::ne: case expr::op::lt: case expr::op::le: case expr::op::gt: case expr::op::ge:
        case expr::op::is_null: case expr::op::is_not_null: case expr::op::between: case expr::op::in_list:
        case expr::op::like:
            return true;
        case expr::op::and_: case expr::op::or_: case expr::op::not_:
            for (const auto& a : e.args)
                if (!is_predicate(*a)) return false;
            return true;
        default:
            return false;
    }
}

// A trigger's names: `new_alias`.c is the row being written, `old_alias`.c the row as it was. The
// returned table holds the columns twice, the new row first; old columns are renamed so that
// resolve() finds them. A column without one of the two qualifiers is refused.
const char* const old_column_mark = "\x01OLD\x01";

}  // namespace

// With n columns, new column i stays at position i and its old copy sits at n + i under the marked
// name. Resolving against this table therefore reaches both rows.
table_def transition_table(const table_def& t) {
    table_def both = t;
    for (const column_def& c : t.columns) {
        column_def old = c;
        old.name = old_column_mark + c.name;
        both.columns.push_back(std::move(old));
    }
    return both;
}

namespace {

// A column qualified by old_alias is renamed to the marked old copy. One qualified by new_alias is
// left as it is, and any other, unqualified ones included, raises invalid_context. The old test
// comes first, so if both aliases are equal the old row wins.
void resolve_transition(expr& e, const table_def& both, const std::string& new_alias, const std::string& old_alias) {
    if (e.o == expr::op::column) {
        if (!old_alias.empty() && e.qualifier == old_alias) e.name = old_column_mark + e.name;
        else if (e.qualifier != new_alias) throw invalid_context(e.qualifier.empty() ? e.name : e.qualifier + "." + e.name);
    }
    for (auto& a : e.args) resolve_transition(*a, both, new_alias, old_alias);
}

}  // namespace

// The WHEN condition must be a predicate without aggregates. Each SET target is looked up in t,
// not in `both`, so only new-row columns can be assigned. Expressions are rewritten for the
// aliases before resolve, so resolve sees the marked old names.
fired_trigger prepare_trigger(const create_trigger_stmt& s, const table_def& t, const table_def& both) {
    fired_trigger fired;
    if (!s.when_text.empty()) {
        fired.when = parse_expression(s.when_text);
        resolve_transition(*fired.when, both, s.new_alias, s.old_alias);
        if (!is_predicate(*fired.when) || contains_aggregate(*fired.when)) throw syntax_error(")", "WHEN (", "<predicate>");
        resolve(*fired.when, both, false, false);
    }
    for (const auto& [column, text] : s.sets) {
        const int idx = find_column(t, column);
        if (idx < 0) throw not_a_column(column, t);
        expr_ptr e = parse_expression(text);
        resolve_transition(*e, both, s.new_alias, s.old_alias);
        if (contains_aggregate(*e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
        resolve(*e, both, false, false);
        fired.sets.emplace_back(idx, std::move(e));
    }
    return fired;
}

// The name is checked for duplicates before the text is parsed. Terms, predicate shape and
// resolution are then checked in that order, and the original text is stored for load_checks to
// parse again.
void database::add_check(const table_def& t, std::string name, const std::string& text) {
    if (name.empty()) name = generated_name();
    if (constraint_taken(t.id, name)) throw duplicate_object(name, "CHECK");
    expr_ptr condition = parse_expression(text);
    check_condition_terms(*condition);
    if (!is_predicate(*condition)) throw syntax_error(")", "CHECK (", "<predicate>");
    resolve(*condition, t, false, false);
    // The rows already there must satisfy it.
    {
        table_source source(db_, t);
        std::vector<value> row;
        std::int64_t rowid;
        eval_env env{&row, nullptr, &user_, &current_schema_, nullptr, &t};
        // Only a truth result of 0 refuses a row; any other result lets it pass, in line with
        // enforce_checks.
        while (source.next(row, rowid))
            if (truth(*condition, env) == 0)
                throw sql_error(-544, "23512", "The check constraint \"" + name +
                                                   "\" cannot be added because the table contains a row that violates "
                                                   "the constraint.");
    }
    // The creation time comes from SQLite's datetime('now').
    sql_stmt ins(db_, "INSERT INTO sim_checks(table_id, name, text, owner, created) VALUES (?1, ?2, ?3, ?4, datetime('now'))");
    ins.integer(1, t.id).text(2, name).text(3, text).text(4, user_).step();
}

// Parses and resolves each stored text on every call. Ordering by rowid keeps creation order, so
// enforce_checks reports the earliest-added check a row violates.
std::vector<std::pair<std::string, expr_ptr>> database::load_checks(const table_def& t) {
    std::vector<std::pair<std::string, expr_ptr>> checks;
    sql_stmt s(db_, "SELECT name, text FROM sim_checks WHERE table_id = ?1 ORDER BY rowid");
    s.integer(1, t.id);
    while (s.step()) {
        expr_ptr condition = parse_expression(s.column_text(1));
        resolve(*condition, t, false, false);
        checks.emplace_back(s.column_text(0), std::move(condition));
    }
    return checks;
}

// Stops at the first check whose truth is 0 and names it as schema.table.constraint.
void database::enforce_checks(const table_def& t, const std::vector<std::pair<std::string, expr_ptr>>& checks,
                              const std::vector<value>& row) const {
    eval_env env{&row, nullptr, &user_, &current_schema_, nullptr, &t};
    for (const auto& [name, condition] : checks)
        if (truth(*condition, env) == 0)
            throw sql_error(-545, "23513", "The requested operation is not allowed because a row does not satisfy the "
                                           "check constraint \"" + t.schema + "." + t.name + "." + name + "\".");
}

// colno -1 stands for a comment on the table itself rather than one of its columns.
void database::comment_on(const comment_stmt& s) {
    table_def t = require_table(s.table);
    std::int64_t colno = -1;
    if (!s.column.empty()) {
        colno = find_column(t, s.column);
        if (colno < 0) throw not_a_column(s.column, t);
    }
    // REMARKS is VARCHAR(254): the comment is refused, not cut (see README, doubts).
    if (s.text.size() > 254)
        throw sql_error(-107, "42622", "The name \"" + s.text.substr(0, 20) + "\" is too long.  The maximum length is \"254\".");
    // INSERT OR REPLACE lets a new comment replace a stored row that conflicts with it on a unique
    // key of sim_remarks.
    sql_stmt ins(db_, "INSERT OR REPLACE INTO sim_remarks(table_id, colno, remarks) VALUES (?1, ?2, ?3)");
    ins.integer(1, t.id).integer(2, colno).text(3, s.text).step();
}

// Every check runs before the transaction: table, schema permission, duplicate trigger name,
// expression preparation, then each SET target. Only the statement text is stored, not the
// prepared form.
void database::create_trigger(const create_trigger_stmt& s, const std::string& text) {
    table_def t = require_table(s.table);
    const std::string schema = resolve_schema(s.trigger);
    check_user_schema(schema);
    {
        sql_stmt probe(db_, "SELECT 1 FROM sim_triggers WHERE schema = ?1 AND name = ?2");
        probe.text(1, schema).text(2, s.trigger.name);
        if (probe.step()) throw duplicate_object(quote_name(schema, s.trigger.name), "TRIGGER");
    }
    const table_def both = transition_table(t);
    const fired_trigger fired = prepare_trigger(s, t, both);
    for (const auto& [idx, e] : fired.sets) {
        const std::string& column = t.columns[static_cast<std::size_t>(idx)].name;
        // A column whose identity value is 1 cannot be a SET target and raises the GENERATED
        // ALWAYS error.
        if (t.columns[static_cast<std::size_t>(idx)].identity == 1)
            throw sql_error(-798, "428C9", "A value cannot be specified for column \"" + column +
                                               "\" which is defined as GENERATED ALWAYS.");
        // The value must be assignable to the column: a character value into a number is refused here.
        const column_def given = describe(*e, both), target = t.columns[static_cast<std::size_t>(idx)];
        // A numeric value into a non-numeric column, or the reverse, is refused, and so is a
        // number into a datetime column. A character value into a DATE column passes both tests.
        const bool numeric_mismatch = is_numeric(target.type) != is_numeric(given.type);
        const bool date_mismatch = is_datetime(target.type) && is_numeric(given.type);
        if (numeric_mismatch || date_mismatch)
            throw sql_error(-408, "42821", "A value is not compatible with the data type of its assignment target. "
                                           "Target name is \"" + column + "\".");
    }
    // Any failure during the insert rolls the transaction back before the exception is rethrown.
    begin();
    try {
        sql_stmt ins(db_, "INSERT INTO sim_triggers(schema, name, table_id, text, owner, created) "
                          "VALUES (?1, ?2, ?3, ?4, ?5, strftime('%Y-%m-%d %H:%M:%f', 'now'))");
        ins.text(1, schema).text(2, s.trigger.name).integer(3, t.id).text(4, text).text(5, user_).step();
        commit();
    } catch (...) {
        rollback();
        throw;
    }
}

// The table is not looked up; only the schema and name are used to find the trigger.
void database::drop_trigger(const drop_trigger_stmt& s) {
    const std::string schema = resolve_schema(s.trigger);
    sql_stmt del(db_, "DELETE FROM sim_triggers WHERE schema = ?1 AND name = ?2");
    del.text(1, schema).text(2, s.trigger.name).step();
    // sqlite3_changes counts the rows the DELETE just removed, so 0 means no trigger had that
    // schema and name.
    if (sqlite3_changes(db_) == 0) throw undefined_name(quote_name(schema, s.trigger.name));
}

}  // namespace db2sim
