// INSERT (prepared once, run for each row of a parameter array), UPDATE and DELETE.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

#include "database_internal.h"

namespace db2sim {

// ---------------------------------------------------------------------------------------------
// DELETE

std::int64_t database::execute_delete(delete_stmt& s, const std::vector<value>& params) {
    // require_table gives a table_def by value, and the WHERE is resolved against it before
    // begin(), so an unknown column fails without opening a transaction.
    table_def t = require_table(s.table);
    if (s.where) resolve(*s.where, t, false, false);
    begin();
    try {
        // Rowids are collected in full before anything is deleted, so the scan never runs over
        // rows this statement is removing. The inner block closes the table_source before
        // delete_rows writes.
        std::vector<std::int64_t> doomed;
        {
            table_source source(db_, t);
            std::vector<value> row;
            std::int64_t rowid;
            // The environment points at `row`, so each refill by source.next() is seen by truth()
            // without rebuilding the environment.
            eval_env env{&row, &params, &user_, &current_schema_, nullptr, &t};
            while (source.next(row, rowid))
                if (!s.where || truth(*s.where, env) == 1) doomed.push_back(rowid);
        }
        // delete_rows collects the relationships whose check must wait for the end of the
        // statement into no_action. It collects the rows its SET NULL rules changed, keyed by
        // child table id, into nulled.
        std::vector<reference_info> no_action;
        nulled_rows nulled;
        delete_rows(t, doomed, no_action, nulled);
        // A row whose key SET NULL emptied must still satisfy its table's checks (rows deleted
        // later by the statement are no longer there to check).
        for (const auto& [child_id, changed_rows] : nulled) {
            const table_def child = table_by_id(child_id);
            const std::vector<std::pair<std::string, expr_ptr>> checks = load_checks(child);
            if (checks.empty()) continue;
            // A set makes each rowid test logarithmic and folds any repeated rowid into one entry.
            const std::set<std::int64_t> wanted(changed_rows.begin(), changed_rows.end());
            // The whole child table is scanned and filtered by rowid. A row that a later rule
            // deleted is simply not met.
            table_source source(db_, child);
            std::vector<value> row;
            std::int64_t rowid;
            // There are no parameters here. A marker inside a check condition would reach eval's
            // parameter-count error.
            eval_env env{&row, nullptr, &user_, &current_schema_, nullptr, &child};
            while (source.next(row, rowid)) {
                if (wanted.count(rowid) == 0) continue;
                for (const auto& [name, condition] : checks)
                    if (truth(*condition, env) == 0)
                        throw sql_error(-543, "23511", "A row in a parent table cannot be deleted because the check "
                                                       "constraint \"" + qualified_constraint(child, name) +
                                                           "\" restricts the deletion.");
            }
        }
        // NO ACTION: once every rule has been applied, no dependent row may have lost its parent.
        for (const reference_info& r : no_action) {
            // One row from the orphan query is enough to refuse. Nothing further is read.
            sql_stmt orphans(db_, orphans_sql(r.table_id, r.fk_cols, r.ref_table_id, r.pk_cols).c_str());
            if (orphans.step())
                throw sql_error(-532, "23504", "A parent row cannot be deleted because the relationship \"" +
                                                   qualified_constraint(table_by_id(r.table_id), r.name) +
                                                   "\" restricts the deletion.");
        }
        commit();
        // The count is the number of rows the WHERE selected. Rows removed by cascading rules are
        // not included.
        return static_cast<std::int64_t>(doomed.size());
    } catch (...) {
        rollback();
        throw;
    }
}

// ---------------------------------------------------------------------------------------------
// INSERT

void database::refuse_catalog_target(const qualified_name& q) {
    // Only the boolean result of catalog_view is used. The table definition and rows it fills are
    // thrown away.
    table_def catalog_probe;
    std::vector<std::vector<value>> ignored;
    if (catalog_view(q, catalog_probe, ignored))
        throw sql_error(-150, "42807", "The target fullselect, view, typed table, materialized query table, range-clustered "
                                       "table, or staging table in the INSERT, DELETE, UPDATE, MERGE, or TRUNCATE statement "
                                       "is a target for which the requested operation is not permitted.");
}

void database::prepare_insert(prepared_statement& p) {
    // The caller must pass a statement parsed as INSERT; std::get throws std::bad_variant_access
    // for any other body.
    auto& s = std::get<insert_stmt>(p.parsed.body);
    refuse_catalog_target(s.table);
    // The definition is kept in the prepared statement for each execution. execute_insert
    // refreshes its identity attributes every time.
    p.table_ = require_table(s.table);
    const table_def& t = p.table_;
    // With no column list, every column is taken in table order, so value k of each VALUES row
    // goes to column k.
    if (s.columns.empty()) {
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) p.value_columns_.push_back(static_cast<int>(idx));
    } else {
        for (const std::string& name : s.columns) {
            int idx = find_column(t, name);
            if (idx < 0) throw invalid_context(name);
            // A linear search catches a repeated name. For example, INSERT INTO T(A, B, A) is
            // refused at the second A.
            if (std::find(p.value_columns_.begin(), p.value_columns_.end(), idx) != p.value_columns_.end())
                throw sql_error(-121, "42701", "The target name \"" + name + "\" is specified more than once for assignment in the same SQL statement.");
            p.value_columns_.push_back(idx);
        }
    }
    // There is one slot per parameter marker. A slot records a column only when the marker is a
    // whole value on its own; a marker inside an expression leaves its slot null.
    p.param_targets_.assign(static_cast<std::size_t>(p.parsed.param_count), nullptr);
    for (auto& row : s.rows) {
        // Each VALUES row must match the column count. For example, columns (A, B) with VALUES (1,
        // 2, 3) is refused.
        if (row.size() != p.value_columns_.size())
            throw sql_error(-117, "42802", "The number of values assigned is not the same as the number of specified or implied columns or variables.");
        for (std::size_t k = 0; k < row.size(); ++k) {
            const column_def& c = t.columns[static_cast<std::size_t>(p.value_columns_[k])];
            expr& e = *row[k];
            // DEFAULT is skipped before the identity test, so DEFAULT stays allowed for a
            // GENERATED ALWAYS column.
            if (e.o == expr::op::default_value) continue;
            if (c.identity == 1)
                throw sql_error(-798, "428C9", "A value cannot be specified for column \"" + c.name +
                                                   "\" which is defined as GENERATED ALWAYS.");
            if (contains_aggregate(e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
            // The walk covers the whole expression tree. A column reference or a function call
            // anywhere in an INSERT value is refused, however deeply it is nested.
            std::function<void(const expr&)> check = [&](const expr& x) {
                if (x.o == expr::op::column) throw invalid_context(x.name);
                if (x.o == expr::op::func) throw unknown_function(x.name);
                for (const auto& a : x.args) check(*a);
            };
            check(e);
            // Only a bare marker records its target. In VALUES (? + 1) the slot stays null.
            if (e.o == expr::op::param) p.param_targets_[static_cast<std::size_t>(e.param_index)] = &c;
        }
    }
    // Every column of the stored table tN is bound on every row, so omitted columns get the values
    // computed in insert_row. For example, table 5 with three columns gives INSERT INTO t5(c0, c1,
    // c2) VALUES (?, ?, ?).
    std::string sql = "INSERT INTO t" + std::to_string(t.id) + "(";
    std::string marks;
    for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
        sql += (idx ? ", c" : "c") + std::to_string(idx);
        marks += (idx ? ", ?" : "?");
    }
    sql += ") VALUES (" + marks + ")";
    // The persistent flag tells SQLite the statement will be reused, since it runs once per
    // inserted row.
    if (sqlite3_prepare_v3(db_, sql.c_str(), -1, SQLITE_PREPARE_PERSISTENT, &p.insert_, nullptr) != SQLITE_OK)
        fail_sqlite("prepare");
    // Unique keys over nullable columns: SQLite lets NULL keys repeat, DB2 does not.
    sql_stmt ix(db_, "SELECT colnames, nullkeys FROM sim_indexes WHERE table_id = ?1 AND uniquerule <> 'D'");
    ix.integer(1, t.id);
    while (ix.step()) {
        // Each name in colnames follows a + or - sign. For example, "+ID-NAME" gives next = 3 and
        // "ID" first, then next = npos and "NAME" from position 4.
        std::string names = ix.column_text(0);
        std::vector<int> cols;
        bool nullable = false;
        std::size_t pos = 0;
        while (pos < names.size()) {
            // The search starts at pos + 1 so the sign at pos itself is not found again.
            std::size_t next = names.find_first_of("+-", pos + 1);
            std::string name = names.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            int idx = find_column(t, name);
            // A name that matches no column is left out of the key.
            if (idx >= 0) {
                cols.push_back(idx);
                nullable = nullable || t.columns[static_cast<std::size_t>(idx)].nullable;
            }
            pos = next == std::string::npos ? names.size() : next;
        }
        // A key with no nullable column is left to SQLite's own unique index. A clash there
        // surfaces as SQLITE_CONSTRAINT when the row is inserted.
        if (!nullable) continue;
        // IS makes a NULL part match a stored NULL. For example, columns {1, 3} of table 5 give
        // SELECT 1 FROM t5 WHERE c1 IS ?1 AND c3 IS ?2 LIMIT 1.
        std::string check = "SELECT 1 FROM t" + std::to_string(t.id) + " WHERE ";
        for (std::size_t k = 0; k < cols.size(); ++k)
            check += (k ? " AND c" : "c") + std::to_string(cols[k]) + " IS ?" + std::to_string(k + 1);
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db_, (check + " LIMIT 1").c_str(), -1, &stmt, nullptr) != SQLITE_OK) fail_sqlite("prepare");
        // null_key_checks_, null_key_columns_ and null_key_excluded_ are parallel; entry k of each
        // describes the same key.
        p.null_key_checks_.push_back(stmt);
        p.null_key_columns_.push_back(std::move(cols));
        // When nullkeys is "N", a key whose parts are all NULL is not probed; see insert_row.
        p.null_key_excluded_.push_back(ix.column_text(1) == "N");
    }
    // row_ is a reused buffer holding one value per table column, refilled for each inserted row.
    p.row_.resize(t.columns.size());
}

// One call inserts every VALUES row of the statement for one set of parameters. identity_next
// carries the identity counters from one call to the next within an execution.
void database::insert_row(prepared_statement& p, std::vector<value>& params,
                          std::vector<__int128>& identity_next) {
    auto& s = std::get<insert_stmt>(p.parsed.body);
    const table_def& t = p.table_;
    eval_env env{nullptr, &params, &user_, &current_schema_, nullptr, &t};
    for (auto& values : s.rows) {
        // Start every column as omitted, then fill those the statement names.
        std::vector<const expr*>& given = p.given_;
        // given maps each table column to the expression that supplies it, or to null when the
        // statement omits it.
        given.assign(t.columns.size(), nullptr);
        for (std::size_t k = 0; k < values.size(); ++k) given[static_cast<std::size_t>(p.value_columns_[k])] = values[k].get();
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) {
            const column_def& c = t.columns[idx];
            value& v = p.row_[idx];
            const expr* e = given[idx];
            bool from_host = false;
            if (e == nullptr || e->o == expr::op::default_value) {
                // A nonzero identity generates a value whenever the column is omitted or given
                // DEFAULT, for ALWAYS and BY DEFAULT columns alike.
                if (c.identity != 0) {
                    // The counter may stand one increment past the column's range (the last value
                    // was given out); 128 bits hold that for every identity type.
                    __int128 next = identity_next[idx];
                    __int128 low = 0, high = 0;
                    identity_range(c, low, high);
                    // Suppose the range tops out at H. Issuing H stores H + increment, so the next
                    // row finds the counter above high and stops here.
                    if (next < low || next > high)
                        throw sql_error(-359, "23522", "The range of values for the identity column or sequence is exhausted.");
                    // A value that fits 64 bits is stored as an integer; anything wider is stored
                    // as a decimal with scale 0.
                    if (next >= INT64_MIN && next <= INT64_MAX) v.set_int(static_cast<std::int64_t>(next));
                    else v.set_decimal(next, 0);
                    assign(v, c, false);
                    // The counter moves as soon as a value is issued. If the row fails later, that
                    // value is not given back.
                    identity_next[idx] = next + c.ident_increment;
                    // continue skips the NULL test and the assign below, since the generated value
                    // has already been converted.
                    continue;
                }
                // default_value receives the user so that a default depending on it is computed at
                // insert time.
                if (c.has_default) v = default_value(c, user_);
                else v.set_null();
            } else if (e->o == expr::op::param) {
                // Each marker is used once and refilled for every row, so its value can be taken
                // over (swapping keeps both string buffers for reuse: no allocation per row).
                std::swap(v, params[static_cast<std::size_t>(e->param_index)]);
                // from_host tells assign that the value came from the application, not from an SQL
                // expression.
                from_host = true;
            } else {
                // The environment has no row, which is why column references were refused at
                // prepare.
                v = eval(*e, env);
            }
            if (v.is_null()) {
                if (!c.nullable)
                    throw sql_error(-407, "23502", "Assignment of a NULL value to a NOT NULL column \"" +
                                                       quote_name(quote_name(t.schema, t.name), c.name) +
                                                       "\" is not allowed.");
                // A NULL in a nullable column stays as it is and skips type conversion.
                continue;
            }
            assign(v, c, from_host);
        }
        // Checks run on the finished row, after defaults and identity values are filled in.
        enforce_checks(t, p.checks_, p.row_);
        // A discarding database has checked everything the row itself decides; keys against
        // stored rows cannot be checked, since none are stored.
        if (discard_) continue;
        for (std::size_t k = 0; k < p.null_key_checks_.size(); ++k) {
            const std::vector<int>& cols = p.null_key_columns_[k];
            bool any_null = false, all_null = true;
            for (int col : cols) {
                const bool is_null = p.row_[static_cast<std::size_t>(col)].is_null();
                any_null = any_null || is_null;
                all_null = all_null && is_null;
            }
            // Take key (A, B). A=NULL with B=1 is probed, and A=1 with B=1 is left to SQLite's
            // index. A=NULL with B=NULL is skipped only when the key excludes NULL keys.
            if (!any_null || (all_null && p.null_key_excluded_[k])) continue;
            sqlite3_stmt* check = p.null_key_checks_[k];
            // The statement is reset before binding and again after the step, so it never stays
            // open between rows.
            sqlite3_reset(check);
            for (std::size_t m = 0; m < cols.size(); ++m) bind_cell(check, static_cast<int>(m + 1), p.row_[static_cast<std::size_t>(cols[m])]);
            bool duplicate = sqlite3_step(check) == SQLITE_ROW;
            sqlite3_reset(check);
            if (duplicate) throw duplicate_key(t);
        }
        // Checked before the row goes in, so that a refused row leaves nothing behind; a row of a
        // self-referencing table may be its own parent.
        for (prepared_statement::foreign_key_check& check : p.fk_checks_) {
            // own_parent can only be true when the check has self columns, that is, when the table
            // refers to itself.
            bool complete = true, own_parent = !check.self_columns.empty();
            for (std::size_t k = 0; k < check.columns.size(); ++k) {
                const value& part = p.row_[static_cast<std::size_t>(check.columns[k])];
                complete = complete && !part.is_null();
                // Once any part is NULL, the key is incomplete and is not looked up at all.
                if (!complete) break;
                if (own_parent) {
                    const value& parent_part = p.row_[static_cast<std::size_t>(check.self_columns[k])];
                    // Take a table with ID and PARENT referring to ID. The row ID=7, PARENT=7
                    // skips the lookup, because its parent is the row itself and that row is not
                    // stored yet.
                    own_parent = !parent_part.is_null() && compare(part, parent_part) == 0;
                }
            }
            if (!complete || own_parent) continue;
            sqlite3_reset(check.lookup);
            for (std::size_t k = 0; k < check.columns.size(); ++k)
                bind_cell(check.lookup, static_cast<int>(k + 1), p.row_[static_cast<std::size_t>(check.columns[k])]);
            // SQLITE_DONE means no parent row exists. Any result other than SQLITE_ROW or
            // SQLITE_DONE is a SQLite failure.
            const int found = sqlite3_step(check.lookup);
            sqlite3_reset(check.lookup);
            if (found == SQLITE_DONE)
                throw sql_error(-530, "23503", "The INSERT or UPDATE value of the FOREIGN KEY \"" + check.name +
                                                   "\" is not equal to any value of the parent key of the parent table.");
            if (found != SQLITE_ROW) fail_sqlite("foreign key");
        }
        sqlite3_stmt* ins = p.insert_;
        // All columns are bound in table order to ?1 through ?n of the statement built in
        // prepare_insert.
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx)
            if (bind_cell(ins, static_cast<int>(idx + 1), p.row_[idx]) != SQLITE_OK) fail_sqlite("bind");
        int rc = sqlite3_step(ins);
        sqlite3_reset(ins);
        // SQLITE_CONSTRAINT here comes from a unique key over non-nullable columns. All the other
        // refusals happened earlier, so a refused row leaves nothing stored.
        if (rc == SQLITE_CONSTRAINT) throw duplicate_key(t);
        if (rc != SQLITE_DONE) fail_sqlite("insert");
    }
}

exec_result database::execute_insert(prepared_statement& p, std::size_t rows, const param_source& params,
                                     array_mode mode) {
    exec_result result;
    // Every row starts at status 2. Status 0 marks an inserted row and status 1 a failed one.
    result.row_status.assign(rows, 2);
    const table_def& t = p.table_;
    // Identity attributes and counters are read at every execution (another statement may have
    // altered them) with one statement kept prepared; no rows means the table was dropped.
    std::vector<__int128> identity_next(t.columns.size(), 0);
    std::vector<__int128> identity_start(t.columns.size(), 0);
    bool has_identity = false;
    {
        // The query is prepared on the first execution only and kept in the prepared statement for
        // later ones.
        if (p.identity_query_ == nullptr &&
            sqlite3_prepare_v3(db_, "SELECT identity, ident_inc, ident_next FROM sim_columns WHERE table_id = ?1 ORDER BY colno",
                               -1, SQLITE_PREPARE_PERSISTENT, &p.identity_query_, nullptr) != SQLITE_OK)
            fail_sqlite("prepare");
        sqlite3_stmt* q = p.identity_query_;
        sqlite3_reset(q);
        sqlite3_bind_int64(q, 1, t.id);
        std::size_t idx = 0;
        // Rows are read only up to the column count. Fewer rows than columns means the table no
        // longer exists.
        while (sqlite3_step(q) == SQLITE_ROW && idx < t.columns.size()) {
            // These writes go to p.table_, which `t` refers to, so insert_row sees the current
            // identity settings.
            p.table_.columns[idx].identity = sqlite3_column_int(q, 0);
            p.table_.columns[idx].ident_increment = read_wide_integer(q, 1);
            identity_next[idx] = identity_start[idx] = read_wide_integer(q, 2);
            has_identity = has_identity || p.table_.columns[idx].identity != 0;
            ++idx;
        }
        sqlite3_reset(q);
        // For example, after a DROP the query returns no rows, idx stays 0, and the table name is
        // reported as undefined.
        if (idx != t.columns.size()) throw undefined_name(quote_name(t.schema, t.name));
    }
    // Read at every execution too: a check added since the statement was prepared applies.
    p.checks_ = load_checks(t);
    load_foreign_key_checks(p);
    // One buffer per marker is reused for all rows. The callback refills it, and insert_row swaps
    // values out of it.
    std::vector<value> values(static_cast<std::size_t>(p.param_count()));
    std::int64_t inserted = 0;
    // All rows share one transaction, and the identity counters are written back in the same
    // transaction.
    begin();
    for (std::size_t row = 0; row < rows; ++row) {
        try {
            if (params) params(row, values, p.param_targets());
            if (!p.param_targets().empty())
                for (std::size_t k = 0; k < values.size(); ++k) {
                    // a GENERATED ALWAYS column was refused at prepare; BY DEFAULT takes the value
                    (void)k;
                }
            insert_row(p, values, identity_next);
            // Status and count change only after insert_row returns, so a row that throws is never
            // counted.
            result.row_status[row] = 0;
            ++inserted;
        } catch (const sim_error& e) {
            result.row_status[row] = 1;
            result.row_errors.emplace_back(row, e);
            // In the non-atomic mode, the failure is recorded and the loop goes on with the next
            // row. A failed row stored nothing, because insert_row inserts last.
            if (mode == array_mode::atomic) {
                // IBM's CLI guide ("array input", SQLBindParameter usage): against DB2 LUW a
                // parameter array runs as ATOMIC compound SQL by default, so either every row is
                // processed or none is. The failing row is SQL_PARAM_ERROR; the others report
                // SQL_PARAM_UNUSED, since nothing of the array remains. SQL_ATTR_PARAMOPT_ATOMIC =
                // SQL_ATOMIC_NO selects NOT ATOMIC: the failing rows are skipped, the rest commit.
                rollback();
                // rows_processed counts through the failing row; in atomic mode later rows are
                // never attempted.
                result.rows_processed = row + 1;
                for (std::size_t other = 0; other < rows; ++other)
                    if (other != row) result.row_status[other] = 2;
                result.row_count = 0;
                return result;
            }
        }
    }
    try {
        // Counters are written back only for a table with an identity column, and only before the
        // commit, so a rolled-back atomic array leaves them as they were.
        if (has_identity) {
            sql_stmt upd(db_, "UPDATE sim_columns SET ident_next = ?1 WHERE table_id = ?2 AND colno = ?3");
            for (std::size_t idx = 0; idx < identity_next.size(); ++idx) {
                // A counter no row advanced is left untouched in the catalog.
                if (identity_next[idx] == identity_start[idx]) continue;
                sqlite3_reset(upd.get());
                upd.wide_integer(1, identity_next[idx]).integer(2, t.id).integer(3, static_cast<std::int64_t>(idx)).step();
            }
        }
        commit();
    } catch (...) {
        rollback();
        throw;
    }
    result.rows_processed = rows;
    // row_count counts only successful rows. rows_processed counts all rows, including those that
    // failed in non-atomic mode.
    result.row_count = inserted;
    return result;
}

// ---------------------------------------------------------------------------------------------
// UPDATE

std::int64_t database::execute_update(update_stmt& s, const std::vector<value>& params) {
    refuse_catalog_target(s.table);
    table_def t = require_table(s.table);
    std::vector<int> targets;
    // targets[k] is the column index for s.sets[k]; the update loop below relies on that
    // alignment.
    for (auto& [name, e] : s.sets) {
        const int idx = find_column(t, name);
        if (idx < 0) throw not_a_column(name, t);
        if (std::find(targets.begin(), targets.end(), idx) != targets.end())
            throw sql_error(-121, "42701", "The target name \"" + name + "\" is specified more than once for assignment in the same SQL statement.");
        // Only identity 1 is refused; an identity column of the other kind may be assigned.
        if (t.columns[static_cast<std::size_t>(idx)].identity == 1)
            throw sql_error(-798, "428C9", "A value cannot be specified for column \"" + name +
                                               "\" which is defined as GENERATED ALWAYS.");
        if (contains_aggregate(*e)) throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
        // SET expressions are resolved against the table, so they read the old row.
        resolve(*e, t, false, false);
        targets.push_back(idx);
    }
    if (s.where) resolve(*s.where, t, false, false);
    // The BEFORE UPDATE triggers of the table, in the order they were created, each a list of
    // column, value.
    const table_def both = transition_table(t);
    std::vector<fired_trigger> triggers;
    {
        // Triggers created at the same moment keep their order through rowid.
        sql_stmt trig(db_, "SELECT text FROM sim_triggers WHERE table_id = ?1 ORDER BY created, rowid");
        trig.integer(1, t.id);
        while (trig.step()) {
            parsed_statement parsed = parse_statement(trig.column_text(0));
            triggers.push_back(prepare_trigger(std::get<create_trigger_stmt>(parsed.body), t, both));
        }
    }
    const std::vector<std::pair<std::string, expr_ptr>> checks = load_checks(t);
    // Unique keys over nullable columns: SQLite lets NULL keys repeat, DB2 does not.
    std::vector<std::pair<std::vector<int>, bool>> null_keys;  // columns, NULL keys excluded
    {
        sql_stmt ix(db_, "SELECT colnames, nullkeys FROM sim_indexes WHERE table_id = ?1 AND uniquerule <> 'D'");
        ix.integer(1, t.id);
        while (ix.step()) {
            const std::string names = ix.column_text(0);
            std::vector<int> cols;
            for (std::size_t pos = 0; pos < names.size();) {
                const std::size_t next = names.find_first_of("+-", pos + 1);
                const int idx = find_column(t, names.substr(pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1));
                if (idx >= 0) cols.push_back(idx);
                pos = next == std::string::npos ? names.size() : next;
            }
            // Unlike prepare_insert, keys are kept even when none of their columns is nullable.
            // The probe later skips any row whose key has no NULL part.
            null_keys.emplace_back(std::move(cols), ix.column_text(1) == "N");
        }
    }
    // The foreign keys the table is the child of, and those it is the parent of; the columns the
    // statement or a trigger may change.
    const std::vector<reference_info> as_child = load_references("table_id", t.id);
    const std::vector<reference_info> as_parent = load_references("ref_table_id", t.id);
    // assigned marks each column the statement or any trigger may write. Only foreign keys
    // touching these columns are checked again later.
    std::vector<bool> assigned(t.columns.size(), false);
    for (int idx : targets) assigned[static_cast<std::size_t>(idx)] = true;
    for (const fired_trigger& trigger : triggers)
        for (const auto& [idx, e] : trigger.sets) assigned[static_cast<std::size_t>(idx)] = true;
    begin();
    try {
        // changed[i] and before[i] describe the same row, new values and old values, with the same
        // index.
        std::vector<std::pair<std::int64_t, std::vector<value>>> changed;
        std::vector<std::vector<value>> before;  // each changed row as it was
        {
            table_source source(db_, t);
            std::vector<value> row;
            std::int64_t rowid;
            eval_env env{&row, &params, &user_, &current_schema_, nullptr, &t};
            while (source.next(row, rowid)) {
                if (s.where && truth(*s.where, env) != 1) continue;
                // Every SET expression reads the old row, so SET A = B, B = A swaps the two
                // values.
                std::vector<value> updated = row;
                for (std::size_t k = 0; k < targets.size(); ++k) {
                    const expr& e = *s.sets[k].second;
                    updated[static_cast<std::size_t>(targets[k])] =
                        e.o == expr::op::default_value ? default_value(t.columns[static_cast<std::size_t>(targets[k])], user_)
                                                       : eval(e, env);
                }
                changed.emplace_back(rowid, std::move(updated));
                before.push_back(row);
            }
        }
        // Each row as the statement and the triggers leave it, checked against its own column
        // types, NOT NULL and check constraints.
        for (std::size_t changed_idx = 0; changed_idx < changed.size(); ++changed_idx) {
            std::vector<value>& row = changed[changed_idx].second;
            // store converts non-NULL values to the column type. A NULL is stored as it is and
            // checked for NOT NULL further down.
            const auto store = [&](int idx, value v) {
                const column_def& c = t.columns[static_cast<std::size_t>(idx)];
                if (!v.is_null()) assign(v, c, false);
                row[static_cast<std::size_t>(idx)] = std::move(v);
            };
            // The statement's own values are converted before any trigger sees them.
            for (int idx : targets) store(idx, row[static_cast<std::size_t>(idx)]);
            // Each BEFORE UPDATE trigger sees the new row as the statement and the triggers before
            // it left it, and the old row.
            std::vector<value> transition;
            const eval_env env{&transition, &params, &user_, &current_schema_, nullptr, &both};
            for (const fired_trigger& trigger : triggers) {
                // The transition row is rebuilt for each trigger, so a trigger sees the changes
                // the triggers before it made.
                transition = row;
                transition.insert(transition.end(), before[changed_idx].begin(), before[changed_idx].end());
                // A trigger whose WHEN is false or unknown changes nothing.
                if (trigger.when && truth(*trigger.when, env) != 1) continue;
                for (const auto& [idx, e] : trigger.sets) store(idx, eval(*e, env));
            }
            // NOT NULL is checked only after the triggers ran, so a trigger may replace a NULL the
            // statement assigned.
            for (std::size_t idx = 0; idx < t.columns.size(); ++idx)
                if (row[idx].is_null() && !t.columns[idx].nullable)
                    throw sql_error(-407, "23502", "Assignment of a NULL value to a NOT NULL column \"" +
                                                       quote_name(quote_name(t.schema, t.name), t.columns[idx].name) +
                                                       "\" is not allowed.");
            enforce_checks(t, checks, row);
        }
        // The rows whose value of a parent key changes, per key this table is the parent of.
        const auto key_changed = [&](const reference_info& r, std::size_t changed_idx) {
            for (int col : r.pk_cols) {
                const value& old_part = before[changed_idx][static_cast<std::size_t>(col)];
                const value& new_part = changed[changed_idx].second[static_cast<std::size_t>(col)];
                if (old_part.is_null() != new_part.is_null()) return true;
                if (!old_part.is_null() && compare(old_part, new_part) != 0) return true;
            }
            return false;
        };
        // The error is returned, not thrown; each caller throws it.
        const auto parent_key_refused = [&](const reference_info& r) {
            return sql_error(-531, "23504", "The parent key in a parent row of relationship \"" +
                                                qualified_constraint(table_by_id(r.table_id), r.name) +
                                                "\" cannot be updated.");
        };
        std::vector<const reference_info*> no_action;
        for (const reference_info& r : as_parent) {
            bool any_changed = false;
            for (std::size_t changed_idx = 0; changed_idx < changed.size(); ++changed_idx) {
                if (!key_changed(r, changed_idx)) continue;
                any_changed = true;
                // For a rule other than RESTRICT, one changed row is enough to schedule the
                // end-of-statement orphan check, so the loop stops there.
                if (r.update_rule != 'R') break;
                // RESTRICT: checked at once, against the dependents the old key has before the
                // statement changes anything.
                std::string sql = "SELECT 1 FROM t" + std::to_string(r.table_id) + " WHERE ";
                for (std::size_t k = 0; k < r.fk_cols.size(); ++k)
                    sql += (k ? " AND c" : "c") + std::to_string(r.fk_cols[k]) + " = ?" + std::to_string(k + 1);
                sql_stmt dependents(db_, (sql + " LIMIT 1").c_str());
                for (std::size_t k = 0; k < r.pk_cols.size(); ++k)
                    bind_cell(dependents.get(), static_cast<int>(k + 1),
                              before[changed_idx][static_cast<std::size_t>(r.pk_cols[k])]);
                if (dependents.step()) throw parent_key_refused(r);
            }
            if (any_changed && r.update_rule != 'R') no_action.push_back(&r);
        }
        // For example, table 5 with two columns gives UPDATE t5 SET c0 = ?1, c1 = ?2 WHERE rowid =
        // ?3.
        std::string sql = "UPDATE t" + std::to_string(t.id) + " SET ";
        for (std::size_t idx = 0; idx < t.columns.size(); ++idx) sql += (idx ? ", c" : "c") + std::to_string(idx) + " = ?" + std::to_string(idx + 1);
        sql += " WHERE rowid = ?" + std::to_string(t.columns.size() + 1);
        sql_stmt upd(db_, sql.c_str());
        for (std::size_t changed_idx = 0; changed_idx < changed.size(); ++changed_idx) {
            const std::int64_t rowid = changed[changed_idx].first;
            const std::vector<value>& row = changed[changed_idx].second;
            // The probe runs just before each row is written and excludes the row's own rowid.
            // Rows earlier in `changed` already show their new values, and later rows still show
            // their old ones.
            for (const auto& [cols, excluded] : null_keys) {
                bool any_null = false, all_null = true;
                for (int col : cols) {
                    any_null = any_null || row[static_cast<std::size_t>(col)].is_null();
                    all_null = all_null && row[static_cast<std::size_t>(col)].is_null();
                }
                if (!any_null || (all_null && excluded)) continue;
                std::string probe_sql = "SELECT 1 FROM t" + std::to_string(t.id) + " WHERE rowid <> ?1";
                for (std::size_t k = 0; k < cols.size(); ++k)
                    probe_sql += " AND c" + std::to_string(cols[k]) + " IS ?" + std::to_string(k + 2);
                sql_stmt probe(db_, probe_sql.c_str());
                probe.integer(1, rowid);
                for (std::size_t k = 0; k < cols.size(); ++k)
                    bind_cell(probe.get(), static_cast<int>(k + 2), row[static_cast<std::size_t>(cols[k])]);
                if (probe.step()) throw duplicate_key(t);
            }
            sqlite3_reset(upd.get());
            for (std::size_t idx = 0; idx < t.columns.size(); ++idx) bind_cell(upd.get(), static_cast<int>(idx + 1), row[idx]);
            sqlite3_bind_int64(upd.get(), static_cast<int>(t.columns.size() + 1), rowid);
            const int rc = sqlite3_step(upd.get());
            // A clash with SQLite's own unique index on a non-nullable key is reported as a
            // duplicate key.
            if (rc == SQLITE_CONSTRAINT) throw duplicate_key(t);
            if (rc != SQLITE_DONE) fail_sqlite("update");
        }
        // Once every row is written (a row may refer to one the statement changed): a foreign key
        // the statement assigned must find its parent, whole keys only as in DB2.
        for (const reference_info& r : as_child) {
            bool touched = false;
            // A foreign key whose columns neither the statement nor a trigger can assign keeps its
            // old, already valid value.
            for (int col : r.fk_cols) touched = touched || assigned[static_cast<std::size_t>(col)];
            if (!touched) continue;
            std::string lookup_sql = "SELECT 1 FROM t" + std::to_string(r.ref_table_id) + " WHERE ";
            for (std::size_t k = 0; k < r.pk_cols.size(); ++k)
                lookup_sql += (k ? " AND c" : "c") + std::to_string(r.pk_cols[k]) + " = ?" + std::to_string(k + 1);
            sql_stmt lookup(db_, (lookup_sql + " LIMIT 1").c_str());
            for (const auto& [rowid, row] : changed) {
                bool complete = true;
                for (int col : r.fk_cols) complete = complete && !row[static_cast<std::size_t>(col)].is_null();
                // A foreign key with any NULL part is not looked up.
                if (!complete) continue;
                sqlite3_reset(lookup.get());
                for (std::size_t k = 0; k < r.fk_cols.size(); ++k)
                    bind_cell(lookup.get(), static_cast<int>(k + 1), row[static_cast<std::size_t>(r.fk_cols[k])]);
                if (!lookup.step())
                    throw sql_error(-530, "23503", "The INSERT or UPDATE value of the FOREIGN KEY \"" +
                                                       qualified_constraint(t, r.name) +
                                                       "\" is not equal to any value of the parent key of the parent "
                                                       "table.");
            }
        }
        // NO ACTION: at the end of the statement no dependent row may have lost its parent key.
        for (const reference_info* r : no_action) {
            sql_stmt orphans(db_, orphans_sql(r->table_id, r->fk_cols, r->ref_table_id, r->pk_cols).c_str());
            if (orphans.step()) throw parent_key_refused(*r);
        }
        commit();
        // The count is the rows the WHERE selected, including rows whose values end up unchanged.
        return static_cast<std::int64_t>(changed.size());
    } catch (...) {
        rollback();
        throw;
    }
}

}  // namespace db2sim
