// Record sets over DB2 tables and statements. A db2_recordset opened on a table learns its columns
// from the DB2 catalog and either reads the table through a cursor in arrays of 100 rows, or (mode
// 2, and mode 8 from the first append on) appends records: each value goes into a column-wise
// parameter array (db2_cache, one db2_cache_column per column) that a prepared INSERT sends
// whenever the engine's array size of rows is buffered (db2_engine::array_rows, fewer when the
// cells of a row are wide or the large objects many), and once more at close(). Large objects of
// up to 32 KiB travel inside the array, longer ones as data at execution.
//
// With the engine's send_in_background (the converter's choice) and arrays of at least
// min_background_rows rows there are two arrays, each with its own prepared INSERT on the
// connection: a full one is handed to the record set's sending thread (db2_array_sender, started
// by the first full array, ended at close() or destruction) and the next one fills meanwhile.
// Before handing an array over, append_record waits for the one in flight; so does every other
// call that reaches the connection (close(), reading, restoring identities, the destructor), so
// that one thread at a time calls the CLI. What an array gave is reported on the caller's thread
// once it has been waited for: its refused records by the append that hands over the next array
// (one array later than without a background) or by close(), a failure thrown from there. The
// two arrays share one array's budgets (cells, large-object bytes, the block of small large
// objects), so memory stays where one array kept it.
//
// Identity columns are learnt from SYSCAT.COLUMNS (the CLI does not flag them) and keep
// their identity during the copy: a GENERATED ALWAYS column is switched to BY DEFAULT before the
// first row and back at close(), and every identity is restarted after the largest copied value
// keeping its other options. A run ended in the middle of a copy leaves identity columns.
//
// A record that DB2 refuses inside an array does not cost the other rows: the good rows are
// stored and every refused record goes to the engine's record error handler with its own number.
// A value that cannot fit its column is refused by append_record itself (db2_exception), before it
// enters the array. A failure of what the first append sets up (identities, the INSERT's prepare,
// the second array's) is the table's failure: a plain tk_exception with DB2's message, and the next
// append tries again. An array that fails as a whole throws a db2_exception when the connection
// is lost (the caller reconnects), else the table's failure as well: no record of it is to blame.
//
// The caller owns a record set and releases it before its database; one thread at a time calls it.
#pragma once

#include <cstdint>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "db2/cli_library.h"
#include "udb/database.h"

// What the catalog says about a column beyond its field descriptor.
struct db2_column_info {
    SQLSMALLINT sql_type = SQL_UNKNOWN_TYPE;
    // COLUMN_DEF without its outer apostrophes; has_default is false when the column has none.
    bool has_default = false;
    std::u16string default_text;
    // Capacity of a text cell in UTF-16 units, terminator not counted.
    uint32_t text_units = 0;
    // DECIMAL: digits and those after the point; DECFLOAT: significant digits (16 or 34).
    int precision = 0;
    int scale = 0;
};

// Reads a character column of the fetched row whole, part by part; returns SQL_NULL_DATA for NULL,
// else the byte length read. Throws db2_exception when the CLI fails.
SQLLEN db2_get_wide_text(const cli_library& cli, SQLHANDLE stmt, SQLUSMALLINT column, std::u16string& text);
// The integer text of a DB2 number as printed ("-12", "12.", "12.000"), the fraction dropped.
// Throws db2_exception for a text that is not a number.
std::u16string db2_integer_text(const std::u16string& number);

// One column of the parameter or row array: a block of cells, one per row, and their
// length/indicator words. Cells are written by write() (append) or by the CLI (fetch).
class db2_cache_column {
public:
    // How a cell holds its value.
    enum class cell_kind : uint8_t {
        text, decimal_text, int32, int16, int8, bit, dbl, real, int64, date, time, timestamp, bytes,
        blob_at_exec, text_at_exec,
    };

    db2_cache_column(int index, const t_ftd& column, const db2_column_info& info, int rows);
    db2_cache_column(const db2_cache_column&) = delete;
    db2_cache_column& operator=(const db2_cache_column&) = delete;

    // Puts the value into the cell of `row`: the column's default for VT_EMPTY, and for VT_NULL in a
    // NOT NULL column; NULL when nothing remains. Throws db2_exception for a value that does not
    // fit the column (too long, out of range, a date or time outside DB2's calendar and clock) and
    // for a VT_ERROR value (a source value that did not convert, named in the message); the row is
    // then left for the next record to reuse.
    void write(int row, const ole_variant& value);
    // The value of the fetched cell; a NULL cell gives VT_EMPTY. Large objects are read through
    // their locators on the two extra statements.
    ole_variant read(int row) const;

    // Binds the cells as parameter `index + 1` starting at `first_row` (column-wise arrays).
    void bind_parameter(SQLHANDLE stmt, int first_row);
    // Binds the cells as result column `index + 1` (locators for large objects).
    void bind_column(SQLHANDLE stmt);
    // Data at execution: whether `token` (the value pointer SQLParamData hands back) belongs to this
    // column, and the next row of [first, last] whose value is due.
    bool owns_token(const void* token) const;
    int next_pending_row(int first, int last);
    void reset_pending(int first) { pending_row_ = first; }
    // Sends the pending value of `row` with SQLPutData.
    SQLRETURN put_data(SQLHANDLE stmt, int row);
    bool is_at_exec() const { return kind_ == cell_kind::blob_at_exec || kind_ == cell_kind::text_at_exec; }
    // Cells for `rows` rows, all NULL; the values held before are gone.
    void resize(int rows);
    // Large objects of rows [first, first + count): when none is longer than inline_lob_max and
    // the block stays within inline_block_max, they are copied into one block that the next
    // bind_parameter(stmt, first) binds in place of data at execution, so that they travel with
    // the array instead of one exchange each. Otherwise they stay data at execution.
    void stage_lobs(int first, int count);
    static constexpr size_t inline_lob_max = size_t(32) << 10;
    static constexpr size_t inline_block_max = size_t(8) << 20;
    // A smaller block than inline_block_max (two arrays that fill and travel in turn share it).
    void set_inline_block(size_t bytes) { inline_block_ = bytes; }

    const std::u16string& name() const { return name_; }
    int index() const { return index_; }
    SQLSMALLINT sql_type() const { return sql_type_; }
    uint32_t cell_size() const { return cell_size_; }
    cell_kind kind() const { return kind_; }
    const ole_variant& default_value() const { return default_; }
    SQLLEN indicator(int row) const { return indicators_[row]; }

private:
    unsigned char* cell(int row) const { return cells_.get() + size_t(row) * cell_size_; }
    [[noreturn]] void refuse(const std::string& reason) const;
    void write_text(int row, const ole_variant& value);
    // Refuses a decimal with more significant digits than the DB2 column holds.
    void check_digits(const DECIMAL& dec) const;
    void write_decimal_text(int row, const ole_variant& value);
    void write_integer(int row, const ole_variant& value);
    void write_float(int row, const ole_variant& value);
    // DATE, TIME and TIMESTAMP cells, each in its own CLI structure.
    void write_timestamp(int row, const ole_variant& value);
    void write_bytes(int row, const ole_variant& value);
    void write_at_exec(int row, const ole_variant& value);
    ole_variant read_locator(int row) const;

public:
    // The value the column holds once `value` is stored in it: written into row 0 and read back
    // as a fetch would give it (a large object's value as sent). Throws what write throws.
    ole_variant stored_form(const ole_variant& value);
    // Bytes the large-object value of `row` holds while it waits for its array (0 for others).
    size_t lob_size(int row) const;
    // Gives the memory of the sent large-object values back.
    void release_lobs();

private:

    std::u16string name_;
    int index_;
    SQLSMALLINT sql_type_;
    uint32_t size_;
    uint32_t cell_size_ = 0;
    uint32_t text_units_ = 0;   // text cells: capacity in units, terminator not counted
    int scale_;
    int precision_;
    // What the DB2 column holds: a decimal value with more digits is refused, not rounded.
    int db2_precision_ = 0;
    int db2_scale_ = 0;
    bool not_null_;
    ole_variant default_;
    cell_kind kind_ = cell_kind::text;
    SQLSMALLINT c_type_ = SQL_C_WCHAR;
    SQLSMALLINT bound_sql_type_ = SQL_WCHAR;
    int rows_;
    std::unique_ptr<unsigned char[]> cells_;
    std::unique_ptr<SQLLEN[]> indicators_;
    // Data at execution: one value per row, kept between arrays so that their buffers are reused.
    std::vector<std::vector<unsigned char>> lob_bytes_;
    std::vector<std::u16string> lob_texts_;
    int pending_row_ = 0;
    // Large objects staged to travel in the array (stage_lobs): rows from inline_first_ (-1: none).
    std::vector<unsigned char> inline_cells_;
    std::vector<SQLLEN> inline_lengths_;
    size_t inline_stride_ = 0;
    int inline_first_ = -1;
    size_t inline_block_ = inline_block_max;
    // Reading large objects: SQLGetLength runs on the first, SQLGetSubString on the second.
    cli_statement length_statement_;
    cli_statement substring_statement_;
};

// The array of rows shared by every column: parameters of the INSERT, or the row array of a cursor.
class db2_cache {
public:
    static constexpr int default_rows = 100;
    // Bytes the cells of an array may take: rows beyond it are left out of the array.
    static constexpr size_t cell_budget = size_t(64) << 20;

    // A row the CLI refused when its array was sent, with DB2's message.
    struct refused_row {
        int row;
        std::string message;
    };

    explicit db2_cache(int rows = default_rows);
    ~db2_cache();
    db2_cache(const db2_cache&) = delete;
    db2_cache& operator=(const db2_cache&) = delete;

    // One column per described column, in order.
    void allocate(const udb_schema& columns, const std::vector<db2_column_info>& infos);
    // Prepares "INSERT INTO "table"(...) VALUES (?, ...)" and binds every column. Throws
    // db2_exception when DB2 refuses that; is_insert() is true only once all of it succeeded.
    void prepare_insert(const std::u16string& table);
    // Binds the columns to the cursor `stmt` with a row array of `rows` rows.
    void bind_for_reading(SQLHANDLE stmt);
    // Sends rows 0..n-1. The rows DB2 refuses are found and returned; every other row is stored.
    // A lost connection (db2_engine::connection_lost) throws db2_exception: no row is stored.
    std::vector<refused_row> execute(int n);

    bool has_columns() const { return !columns_.empty(); }
    bool is_insert() const { return insert_; }
    bool is_bound() const { return bound_; }
    int rows() const { return rows_; }
    // Rows wanted in the arrays of the next allocate() (fewer when the cell budget says so).
    void set_rows(int rows) { wanted_rows_ = rows; }
    // The cell budget of the next allocate() (cell_budget unless set), and the block of small
    // large objects of each large-object column (db2_cache_column::set_inline_block).
    void set_budgets(size_t cells, size_t inline_block) {
        cell_budget_ = cells;
        inline_block_ = inline_block;
    }
    size_t inline_block() const { return inline_block_; }
    size_t size() const { return columns_.size(); }
    // Bytes the large-object values of `row` hold; `longest` receives those of the longest one.
    size_t lob_size(int row, size_t* longest = nullptr) const;
    void release_lobs();
    db2_cache_column& column(size_t column_idx) { return *columns_[column_idx]; }
    const db2_cache_column& column(size_t column_idx) const { return *columns_[column_idx]; }

private:
    void bind_parameters(int first_row);
    // Stages the large objects of rows [first, first + n) and binds their columns again.
    void stage_lobs(int first, int n);
    void set_paramset_size(int n);
    // SQLExecute of rows [first, first + n) including their data at execution.
    SQLRETURN run(int first, int n);

    int rows_;
    int wanted_rows_;
    size_t cell_budget_ = cell_budget;
    size_t inline_block_ = db2_cache_column::inline_block_max;
    std::vector<std::unique_ptr<db2_cache_column>> columns_;
    std::vector<const db2_cache_column*> lob_columns_;  // those that hold large objects
    cli_statement insert_statement_;
    bool insert_ = false;
    bool bound_ = false;
    int paramset_size_ = 0;
    // Whether the CLI processes an array row by row and reports each row in status_.
    bool non_atomic_ = false;
    bool status_bound_ = false;
    std::vector<SQLUSMALLINT> status_;
};

class db2_array_sender;
struct db2_array_sender_outcome;

class db2_recordset : public udb_recordset {
public:
    static constexpr int32_t mode_append = 2;
    static constexpr int32_t mode_merge = 8;

    // A table of the schema: columns and identity columns from the catalog, the row count, and a
    // cursor that learns precision and scale; in append mode the cursor is closed at once. The
    // schema is the one the statements run in (the upper-cased current schema).
    db2_recordset(const std::u16string& schema, const std::u16string& table, int32_t mode);
    // A statement: executed at once; its result columns are described.
    db2_recordset(const std::u16string& name, const std::u16string& statement_text);
    // Finishes an append that close() did not finish (failures are only traced), then cleans up.
    ~db2_recordset() override;

    void append_record(const udb_record& record) override;
    udb_record* get_item() override;
    bool is_eof() override;
    void next() override;
    void reset() override;
    // Waits for the array in flight and reports it, sends the buffered rows and switches identities
    // on again; throws db2_exception when DB2 refuses that, or whatever the record error handler
    // throws (the buffered rows are still sent), or the failure of the array in flight.
    void close() override;
    // Every identity as a close after appending leaves it: continuing after the largest value
    // the table holds, GENERATED ALWAYS again where the catalog had it so before the append
    // switched it. Throws db2_exception when DB2 refuses that.
    void restore_after_lost_append() override;
    // Sorts the table's cursor by the key (before the first pass; tk_mail_assertion db2_recs 1330
    // after it): a GRAPHIC text by HEX of its UTF-16 units, another character or binary column
    // by HEX of its bytes, anything else by value.
    void set_key_order(const std::vector<udb_key_column>& key) override;
    // utf16_units for GRAPHIC texts, utf8_bytes for other character columns (the database's
    // UTF-8), bytes for binary columns, unordered for large objects, value otherwise.
    udb_key_order key_order_of(size_t column_idx) const override;
    // Through a one-row array of the table's own columns, as append_record converts.
    ole_variant stored_value(size_t column_idx, const ole_variant& value) override;

    // Catalog details of a column, in column order.
    const db2_column_info& get_column_info(size_t column_idx) const { return infos_[column_idx]; }
    // Records received by append_record so far.
    int32_t get_appended_count() const { return appended_count_; }
    // Large-object bytes the arrays may wait with before they are sent, half each when two take
    // turns (tests set a small one).
    static constexpr size_t default_lob_budget = size_t(64) << 20;
    // Arrays of fewer rows go on the caller's thread even with send_in_background: handing an
    // array over and waiting for it costs two thread switches (about 50 us each on a busy 2-core
    // machine), more than reading and converting so few rows saves. Sent in the background, the
    // 100,000 rows of bench/migrate's database took 3 times as long in arrays of 1 row, 1.7
    // times in arrays of 10, 1.5 times in arrays of 30.
    static constexpr int min_background_rows = 200;
    void set_lob_budget(size_t bytes) { lob_budget_ = bytes; }

private:
    void init_schema();
    // Runs the table's SELECT on the cursor, sorted by order_by (" ORDER BY ..." or empty).
    void init_cursor(const std::u16string& order_by = std::u16string());
    void deinit_cursor();
    void learn_identities();
    void disable_all_identities();
    void enable_all_identities();
    // An insert array: its cache, the number of the record in each of its rows, the rows written,
    // the large-object bytes they hold and the longest of those (see db2_cache_column::stage_lobs).
    struct insert_array {
        db2_cache* cache = nullptr;
        std::vector<int32_t> records;
        int rows = 0;
        size_t lob_bytes = 0;
        size_t longest_lob = 0;
        void start(db2_cache& array_cache);
        bool full() const { return rows == cache->rows(); }
    };
    // What the first append sets up: identities, the first array and its prepared INSERT.
    void begin_append();
    // Sends the array being filled: in the background after waiting for the one in flight (whose
    // outcome it then reports), else here and now. Throws what the array waited for failed with.
    void send_filling();
    // Waits for the array in flight, if any; its outcome is kept for take_outcome().
    void wait_for_sending();
    db2_array_sender_outcome take_outcome();
    // Throws the failure of a sent array: as it was for a lost connection, else as the table's
    // (a plain tk_exception), not as a refused record of the array being filled.
    [[noreturn]] void throw_failure(const std::exception_ptr& failure);
    // Sends the array being filled on this thread and reports its outcome (close()).
    void send_last();
    void report(const insert_array& array, const std::vector<db2_cache::refused_row>& refused);
    // LOB bytes one array may hold: the budget, shared by two arrays when they go in the background.
    size_t array_lob_budget() const { return background_ ? lob_budget_ / 2 : lob_budget_; }

    std::u16string table_name_;
    std::u16string schema_name_;
    std::vector<db2_column_info> infos_;
    cli_statement cursor_;
    SQLULEN rows_fetched_ = 0;
    int current_row_ = -1;
    int last_row_ = -1;
    bool end_ = false;
    // An identity column as SYSCAT knows it: GENERATED ALWAYS or BY DEFAULT, and its increment
    // (decimal text; DB2 keeps it as DECIMAL(31,0)).
    struct identity_column {
        std::u16string name;
        bool always = false;
        std::u16string increment;
    };
    std::vector<identity_column> identities_;
    // Set once the copy has touched the identities: from then on close() restarts them after the
    // copied values and gives GENERATED ALWAYS columns their ALWAYS back.
    bool identities_off_ = false;
    bool closed_ = false;
    int32_t appended_count_ = 0;
    // Large-object bytes the rows of an array may hold: past the budget the array goes early, so
    // that a table of large BLOBs is not held a thousand rows at a time.
    size_t lob_budget_ = default_lob_budget;
    std::unique_ptr<udb_record> item_;
    // Reads the table's rows, and is the first insert array; the second fills while the first
    // travels and the other way round (engine's send_in_background, fixed at the first append).
    db2_cache cache_;
    db2_cache second_cache_;
    bool background_ = false;
    insert_array arrays_[2];
    int filling_ = 0;
    // The outcome of the array waited for, until reported.
    std::unique_ptr<db2_array_sender_outcome> waited_;
    // One row of the table's columns for stored_value, made at its first use.
    std::unique_ptr<db2_cache> probe_;
    // Last: it waits for the array in flight before the caches go.
    std::unique_ptr<db2_array_sender> sender_;
};

// The type code of a CLI SQL type.
VARTYPE db2_vartype_of(SQLSMALLINT sql_type);
// The value of a catalog default text (outer apostrophes already removed) for a column of this type:
// text and dates lose a further pair of apostrophes and doubled apostrophes become one, a DB2
// timestamp text (yyyy-mm-dd-hh.mm.ss.ffffff) becomes its date. A null text is an internal error
// (db2_recs 718).
ole_variant db2_default_value(const std::u16string* text, VARTYPE vt);
