// SELECT: rows streamed from a table or from memory, the sort that spills sorted runs to a
// temporary file, aggregates, and the cursor a query hands to the CLI.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "database_internal.h"

namespace db2sim {

namespace {

class memory_source : public row_source {
public:
    explicit memory_source(std::vector<std::vector<value>> rows) : rows_(std::move(rows)) {}
    bool next(std::vector<value>& row, std::int64_t& rowid) override {
        if (next_ >= rows_.size()) return false;
        rowid = static_cast<std::int64_t>(next_);
        row = rows_[next_++];
        return true;
    }

private:
    std::vector<std::vector<value>> rows_;
    std::size_t next_ = 0;
};

// Streams the rows of one table through WHERE and the select list.
class scan_cursor : public cursor {
public:
    scan_cursor(std::unique_ptr<row_source> source, table_def table, std::shared_ptr<select_stmt> stmt,
                std::vector<const expr*> projection, std::vector<value> params, std::string user, std::string schema)
        : source_(std::move(source)), table_(std::move(table)), stmt_(std::move(stmt)), projection_(std::move(projection)),
          params_(std::move(params)), user_(std::move(user)), schema_(std::move(schema)) {}

    bool fetch(std::vector<value>& out) override {
        // A negative fetch_first means no FETCH FIRST limit; once the limit is reached every later
        // call returns false without reading the source again.
        if (stmt_->fetch_first >= 0 && produced_ >= stmt_->fetch_first) return false;
        // The environment points at row_, which source_->next refills on each pass, so truth and
        // eval always see the current row.
        eval_env env{&row_, &params_, &user_, &schema_, nullptr, &table_};
        std::int64_t rowid;
        while (source_->next(row_, rowid)) {
            // Only a WHERE that evaluates to true (1) keeps the row; false and unknown both skip
            // it.
            if (stmt_->where && truth(*stmt_->where, env) != 1) continue;
            out.resize(projection_.size());
            for (std::size_t idx = 0; idx < projection_.size(); ++idx) out[idx] = eval(*projection_[idx], env);
            ++produced_;
            return true;
        }
        return false;
    }

private:
    std::unique_ptr<row_source> source_;
    table_def table_;
    std::shared_ptr<select_stmt> stmt_;
    std::vector<const expr*> projection_;
    std::vector<value> params_;
    std::string user_, schema_;
    std::vector<value> row_;
    std::int64_t produced_ = 0;
};

// A row of a sorted query: its sort keys, then the values it hands out.
struct sorted_row {
    // Sort keys in ORDER BY order; a key taken from a select-list position is a copy of that
    // output value.
    std::vector<value> keys;
    std::vector<value> out;
};

// Bytes a sort may hold in memory before it writes its rows out in sorted runs (DB2 sorts in its
// sort heap and spills to temporary table space the same way). DB2SIM_SORT_MEMORY overrides it.
std::size_t sort_memory_budget() {
    // A set, non-empty variable is read as a byte count with strtoull; text that is not a number
    // yields 0, which makes every row its own run.
    if (const char* text = std::getenv("DB2SIM_SORT_MEMORY"); text != nullptr && *text != '\0')
        return static_cast<std::size_t>(std::strtoull(text, nullptr, 10));
    // The default is 16 MiB (16 << 20 = 16777216 bytes).
    return std::size_t(16) << 20;
}

// Estimates a row's memory as the struct plus, for each key and output value, the value object and
// its text capacity; the sort compares the running sum with the budget.
std::size_t held_bytes(const sorted_row& r) {
    std::size_t bytes = sizeof(sorted_row);
    for (const auto* list : {&r.keys, &r.out})
        for (const value& v : *list) bytes += sizeof(value) + v.text.capacity();
    return bytes;
}

// Sorted runs of rows in an unnamed temporary file, merged while they are fetched: memory holds
// one row of each run.
class spilled_cursor : public cursor {
public:
    using less_fn = std::function<bool(const sorted_row&, const sorted_row&)>;

    // The comparator must be the one the runs were sorted with, or the merge in fetch would
    // interleave them wrongly.
    spilled_cursor(less_fn less, std::int64_t fetch_first) : less_(std::move(less)), fetch_first_(fetch_first) {
        file_ = std::tmpfile();
        if (file_ == nullptr) throw sql_error(-968, "57011", "The file system is full (no temporary file for a sort).");
    }
    ~spilled_cursor() override { std::fclose(file_); }
    spilled_cursor(const spilled_cursor&) = delete;
    spilled_cursor& operator=(const spilled_cursor&) = delete;

    // Writes the rows, sorted, as the next run and empties the list.
    void add_run(std::vector<sorted_row>& rows) {
        // A run is the byte range [offset, end) of the file; end_ is the file's write end, so runs
        // lie back to back.
        run r;
        r.offset = end_;
        std::string record;
        for (const sorted_row& row : rows) {
            record.clear();
            encode(row, record);
            // Each record is a 32-bit length followed by the encoded keys and output values.
            const std::uint32_t length = static_cast<std::uint32_t>(record.size());
            write(&length, sizeof length);
            write(record.data(), record.size());
        }
        r.end = end_;
        runs_.push_back(std::move(r));
        // The caller's vector is emptied so the next batch starts from no rows.
        rows.clear();
    }

    bool fetch(std::vector<value>& row) override {
        if (!started_) {
            // Buffered writes must reach the file before fill reads it with pread, which bypasses
            // the stdio buffer.
            std::fflush(file_);
            // The first fetch loads the first row of each run; an empty run has no head and takes
            // no part in the merge.
            for (run& r : runs_) r.has_head = read_row(r);
            started_ = true;
        }
        if (fetch_first_ >= 0 && produced_ >= fetch_first_) return false;
        // Each fetch scans every run's head, so one row costs time linear in the number of runs.
        run* best = nullptr;
        // Ties go to the earlier run: the merge keeps the order of equal rows, as the sort does.
        for (run& r : runs_)
            if (r.has_head && (best == nullptr || less_(r.head, best->head))) best = &r;
        if (best == nullptr) return false;
        // The head's values are moved out and the head is then overwritten with the run's next
        // row.
        row = std::move(best->head.out);
        best->has_head = read_row(*best);
        ++produced_;
        return true;
    }

private:
    struct run {
        // offset is the next unread file position of the run; it climbs toward end as fill reads
        // ahead.
        std::int64_t offset = 0;
        std::int64_t end = 0;
        std::string buffer;
        // Bytes before buffer_pos have been consumed; fill discards them before reading more.
        std::size_t buffer_pos = 0;
        sorted_row head;
        bool has_head = false;
    };

    void write(const void* data, std::size_t count) {
        // A short write means the disk is full and raises SQL0968; end_ advances only after a
        // complete write.
        if (count != 0 && std::fwrite(data, 1, count, file_) != count)
            throw sql_error(-968, "57011", "The file system is full (a sort could not write its rows).");
        end_ += static_cast<std::int64_t>(count);
    }

    // Makes `count` bytes of the run available at buffer_pos; false at the run's end.
    bool fill(run& r, std::size_t count) {
        // Enough unread bytes already buffered: nothing is read.
        if (r.buffer.size() - r.buffer_pos >= count) return true;
        r.buffer.erase(0, r.buffer_pos);
        r.buffer_pos = 0;
        // Reads at least 64 KiB at a time, capped by what is left of the run: with 2 bytes
        // buffered and count 4, it asks for max(2, 65536) and takes min(65536, end - offset).
        const std::size_t wanted = std::max<std::size_t>(count - r.buffer.size(), 64 * 1024);
        const std::size_t available = static_cast<std::size_t>(r.end - r.offset);
        const std::size_t take = std::min(wanted, available);
        const std::size_t kept = r.buffer.size();
        r.buffer.resize(kept + take);
        // pread reads at the run's own offset without moving the stream position, so runs are read
        // independently of each other.
        const ssize_t got = take == 0 ? 0 : ::pread(fileno(file_), r.buffer.data() + kept, take, r.offset);
        if (got < 0 || static_cast<std::size_t>(got) != take)
            throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
        r.offset += static_cast<std::int64_t>(take);
        // False when the run ends before count bytes are buffered; read_row treats this as the
        // run's end only at a record boundary.
        return r.buffer.size() >= count;
    }

    bool read_row(run& r) {
        std::uint32_t length = 0;
        // No length prefix left: the run is exhausted.
        if (!fill(r, sizeof length)) return false;
        std::memcpy(&length, r.buffer.data() + r.buffer_pos, sizeof length);
        r.buffer_pos += sizeof length;
        // A prefix without its full record means the run is truncated, which is a storage error
        // rather than an end.
        if (!fill(r, length)) throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
        std::string_view record(r.buffer.data() + r.buffer_pos, length);
        r.buffer_pos += length;
        decode(record, r.head);
        return true;
    }

    static void put(std::string& out, const void* data, std::size_t count) {
        out.append(static_cast<const char*>(data), count);
    }
    // Layout: a 32-bit value count, then for each value one kind byte and its payload: nothing for
    // null, the raw integer, double or decimal and scale, or a 32-bit length and the bytes of
    // text.
    static void encode(const std::vector<value>& values, std::string& out) {
        const std::uint32_t count = static_cast<std::uint32_t>(values.size());
        put(out, &count, sizeof count);
        for (const value& v : values) {
            out.push_back(static_cast<char>(v.k));
            switch (v.k) {
                case value::kind::null: break;
                case value::kind::integer: put(out, &v.i, sizeof v.i); break;
                case value::kind::dbl: put(out, &v.d, sizeof v.d); break;
                case value::kind::decimal:
                    put(out, &v.dec, sizeof v.dec);
                    put(out, &v.scale, sizeof v.scale);
                    break;
                case value::kind::text: case value::kind::bytes: {
                    const std::uint32_t length = static_cast<std::uint32_t>(v.text.size());
                    put(out, &length, sizeof length);
                    out += v.text;
                    break;
                }
            }
        }
    }
    static void encode(const sorted_row& row, std::string& out) {
        encode(row.keys, out);
        encode(row.out, out);
    }
    static void take(std::string_view& in, void* data, std::size_t count) {
        // Every read is checked against the bytes left, so a malformed record throws instead of
        // reading past the view.
        if (in.size() < count) throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
        std::memcpy(data, in.data(), count);
        in.remove_prefix(count);
    }
    static void decode(std::string_view& in, std::vector<value>& values) {
        std::uint32_t count = 0;
        take(in, &count, sizeof count);
        // resize reuses the head's existing values, so the assignments that follow overwrite
        // fields of a previous row.
        values.resize(count);
        for (value& v : values) {
            char kind = 0;
            take(in, &kind, 1);
            v.k = static_cast<value::kind>(kind);
            switch (v.k) {
                case value::kind::null: break;
                case value::kind::integer: take(in, &v.i, sizeof v.i); break;
                case value::kind::dbl: take(in, &v.d, sizeof v.d); break;
                case value::kind::decimal:
                    take(in, &v.dec, sizeof v.dec);
                    take(in, &v.scale, sizeof v.scale);
                    break;
                case value::kind::text: case value::kind::bytes: {
                    std::uint32_t length = 0;
                    take(in, &length, sizeof length);
                    if (in.size() < length) throw sql_error(-901, "58004", "Storage error while reading a sort's rows.");
                    v.text.assign(in.data(), length);
                    in.remove_prefix(length);
                    break;
                }
            }
        }
    }
    // The view is taken by value and then advanced by the vector decoder, so the output values are
    // decoded from where the keys ended.
    static void decode(std::string_view in, sorted_row& row) {
        decode(in, row.keys);
        decode(in, row.out);
    }

    less_fn less_;
    std::int64_t fetch_first_;
    std::FILE* file_ = nullptr;
    std::int64_t end_ = 0;
    std::vector<run> runs_;
    bool started_ = false;
    std::int64_t produced_ = 0;
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// SELECT

std::unique_ptr<cursor> database::execute_select(select_stmt& s, const std::vector<value>& params) {
    table_def t;
    std::vector<std::vector<value>> memory_rows;
    std::unique_ptr<row_source> source;
    // When catalog_view returns true, its rows are served from memory; otherwise the name must be
    // a table, read through table_source below.
    if (catalog_view(s.from, t, memory_rows)) {
        source = std::make_unique<memory_source>(std::move(memory_rows));
    } else {
        t = require_table(s.from);
    }
    // * expands to every column
    std::vector<select_item> items;
    for (select_item& item : s.items) {
        // An item without an expression is *, replaced by one column reference per table column in
        // table order.
        if (item.e) {
            items.push_back(std::move(item));
            continue;
        }
        for (const column_def& c : t.columns) {
            select_item star;
            star.e = std::make_unique<expr>();
            star.e->o = expr::op::column;
            star.e->name = c.name;
            items.push_back(std::move(star));
        }
    }
    // The expanded list replaces the statement's, so ORDER BY positions and result names refer to
    // the expanded columns.
    s.items = std::move(items);
    bool aggregate_query = false;
    // Any item holding an aggregate makes the whole query produce a single aggregated row.
    for (const select_item& item : s.items) aggregate_query = aggregate_query || contains_aggregate(*item.e);
    for (select_item& item : s.items) resolve(*item.e, t, aggregate_query, false);
    // Aggregates in WHERE are rejected with SQL0120 before the clause is resolved.
    if (s.where) {
        if (contains_aggregate(*s.where))
            throw sql_error(-120, "42903", "Invalid use of an aggregate function or OLAP function.");
        resolve(*s.where, t, false, false);
    }
    std::vector<result_column> columns;
    std::vector<const expr*> projection;
    for (std::size_t idx = 0; idx < s.items.size(); ++idx) {
        const select_item& item = s.items[idx];
        result_column rc;
        rc.def = describe(*item.e, t);
        // The result name is the alias, else the column name, else the 1-based position as text: a
        // third item that is an expression is named "3".
        rc.name = !item.alias.empty() ? item.alias
                  : item.e->o == expr::op::column ? item.e->name
                                                  : std::to_string(idx + 1);
        rc.def.name = rc.name;
        columns.push_back(std::move(rc));
        projection.push_back(item.e.get());
    }
    // ORDER BY: a position, a select-list name, or an expression over the table
    std::vector<std::pair<const expr*, int>> order;  // expression or projected position
    for (order_item& o : s.order) {
        // A position is 1-based and must name one of the projected columns, else SQL0208.
        if (o.position > 0) {
            if (o.position > static_cast<int>(projection.size()))
                throw sql_error(-208, "42707", "The ORDER BY clause is not valid because column \"" +
                                                   std::to_string(o.position) + "\" is not part of the result table.");
            order.emplace_back(nullptr, o.position - 1);
            continue;
        }
        int by_name = -1;
        // A bare column name is first matched against result names, which include aliases, and
        // then sorts by that projected value.
        if (o.e->o == expr::op::column)
            for (std::size_t idx = 0; idx < columns.size(); ++idx)
                if (columns[idx].name == o.e->name) { by_name = static_cast<int>(idx); break; }
        if (by_name >= 0) {
            order.emplace_back(nullptr, by_name);
            continue;
        }
        // In an aggregate query, sort keys can only be result columns, since no table row exists
        // after folding.
        if (aggregate_query) throw invalid_context(o.e->name);
        resolve(*o.e, t, false, false);
        order.emplace_back(o.e.get(), -1);
    }
    if (!source) source = std::make_unique<table_source>(db_, t);

    if (!aggregate_query && order.empty()) {
        // A plain COUNT-free scan streams; nothing is held in memory.
        auto shared = std::make_shared<select_stmt>(std::move(s));
        auto c = std::make_unique<scan_cursor>(std::move(source), t, shared, projection, params, user_, current_schema_);
        c->columns = std::move(columns);
        return c;
    }

    auto result = std::make_unique<rows_cursor>();
    result->columns = columns;
    std::vector<value> row;
    std::int64_t rowid;
    // The aggregate and sort paths share this environment; row is refilled by source->next on each
    // pass.
    eval_env env{&row, &params, &user_, &current_schema_, nullptr, &t};
    if (aggregate_query) {
        // One result row: collect every aggregate node, fold each row into it.
        struct aggregate_state {
            const expr* e;
            std::int64_t count = 0;
            value best;
            value sum;
        };
        std::vector<aggregate_state> states;
        // Collection stops at an aggregate node, so each aggregate in the select list gets one
        // state, keyed by its node.
        std::function<void(const expr&)> collect = [&](const expr& e) {
            if (is_aggregate(e)) {
                states.push_back({&e, 0, value{}, value{}});
                return;
            }
            for (const auto& a : e.args) collect(*a);
        };
        for (const expr* p : projection) collect(*p);
        while (source->next(row, rowid)) {
            if (s.where && truth(*s.where, env) != 1) continue;
            for (aggregate_state& st : states) {
                // COUNT(*) counts every row passing WHERE; the other aggregates count and fold
                // only non-null arguments.
                if (st.e->o == expr::op::count_star) { ++st.count; continue; }
                value v = eval(*st.e->args[0], env);
                if (v.is_null()) continue;
                ++st.count;
                if (st.e->name == "MIN" || st.e->name == "MAX") {
                    // MIN replaces when the new value is lower; MAX when it is not lower, and the
                    // check below keeps the first of equal values instead of replacing it.
                    if (st.best.is_null() || (compare(v, st.best) < 0) == (st.e->name == "MIN") ) {
                        if (st.best.is_null() || compare(v, st.best) != 0) st.best = v;
                    }
                } else if (st.e->name == "SUM") {
                    // The first non-null value seeds the sum; over no qualifying rows SUM, MIN and
                    // MAX stay null.
                    st.sum = st.sum.is_null() ? v : arithmetic(expr::op::add, st.sum, v);
                }
            }
        }
        std::map<const expr*, value> results;
        for (aggregate_state& st : states) {
            value v;
            // COUNT_BIG returns a scale-0 decimal; COUNT must fit a 32-bit integer or raises an
            // overflow.
            if (st.e->o == expr::op::count_star || st.e->name == "COUNT" || st.e->name == "COUNT_BIG") {
                if (st.e->name == "COUNT_BIG") v.set_decimal(st.count, 0);
                else if (st.count > INT32_MAX) throw arithmetic_overflow();
                else v.set_int(st.count);
            } else if (st.e->name == "SUM") {
                v = st.sum;
            } else {
                v = st.best;
            }
            results[st.e] = v;
        }
        // Evaluating the projection with this map substitutes the folded results for the aggregate
        // nodes.
        env.aggregates = &results;
        std::vector<value> out;
        for (const expr* p : projection) out.push_back(eval(*p, env));
        // One row is returned even when no row qualified, unless FETCH FIRST 0 ROWS asked for
        // none.
        if (s.fetch_first != 0) result->rows.push_back(std::move(out));
        return result;
    }
    std::vector<bool> descending;
    for (const order_item& o : s.order) descending.push_back(o.descending);
    // Compares keys in ORDER BY order; equal rows compare false, so stable_sort keeps their scan
    // order.
    auto less = [descending](const sorted_row& a, const sorted_row& b) {
        for (std::size_t k = 0; k < descending.size(); ++k) {
            const value& x = a.keys[k];
            const value& y = b.keys[k];
            int c;
            // Nulls compare above every value: last when ascending, first once a descending key
            // negates the result.
            if (x.is_null() || y.is_null()) c = x.is_null() == y.is_null() ? 0 : (x.is_null() ? 1 : -1);  // nulls high
            else c = compare(x, y);
            if (descending[k]) c = -c;
            if (c != 0) return c < 0;
        }
        return false;
    };
    // Past the sort's memory the rows go out in sorted runs, merged while they are fetched.
    const std::size_t budget = sort_memory_budget();
    std::unique_ptr<spilled_cursor> spilled;
    std::size_t held = 0;
    std::vector<sorted_row> sorted;
    while (source->next(row, rowid)) {
        if (s.where && truth(*s.where, env) != 1) continue;
        sorted_row r;
        for (const expr* p : projection) r.out.push_back(eval(*p, env));
        // Keys are evaluated after the output values, so a positional key copies the already
        // projected value.
        for (const auto& [e, position] : order)
            r.keys.push_back(e != nullptr ? eval(*e, env) : r.out[static_cast<std::size_t>(position)]);
        held += held_bytes(r);
        sorted.push_back(std::move(r));
        // When the estimate passes the budget, the batch so far is sorted and written as one run;
        // each run holds at least one row.
        if (held > budget) {
            // The temporary file is created only on the first spill, so queries within budget
            // never touch disk.
            if (!spilled) spilled = std::make_unique<spilled_cursor>(less, s.fetch_first);
            std::stable_sort(sorted.begin(), sorted.end(), less);
            spilled->add_run(sorted);
            held = 0;
        }
    }
    std::stable_sort(sorted.begin(), sorted.end(), less);
    if (spilled) {
        // The last batch becomes the final run; an empty remainder adds no run.
        if (!sorted.empty()) spilled->add_run(sorted);
        spilled->columns = std::move(columns);
        return spilled;
    }
    for (sorted_row& r : sorted) {
        // In memory, FETCH FIRST is applied after the full sort, copying out only the leading
        // rows.
        if (s.fetch_first >= 0 && static_cast<std::int64_t>(result->rows.size()) >= s.fetch_first) break;
        result->rows.push_back(std::move(r.out));
    }
    return result;
}

}  // namespace db2sim
