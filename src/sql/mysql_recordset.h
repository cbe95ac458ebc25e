// The MySQL record readers. sql_recordset reads a table or a named query: its record count comes
// from SELECT COUNT(*) and its columns from a description taken before any row is read; the rows
// then come in one unbuffered stream per pass (opened by reset, or by the first read), handed out
// in pages of at most 256 records and at most a byte budget of values (64 MiB unless set), so
// that at most about one page is held in memory whatever the table's size and its rows' sizes.
// A pass reads until the stream ends, not until the count: a table outside the run's snapshot
// (MyISAM) may hand out rows added since it was counted. A stream left unfinished (a new pass,
// or the reader released) is ended on the server (sql_engine::kill_query) before its rest is
// dropped, so that the connection, and the run's snapshot on it, is free again at once.
// sql_tmp_recordset holds the complete answer of one statement (catalog and SHOW steps).
// Readers belong to their caller and are deleted before their database. A record handed out by
// sql_recordset stays valid until the reader loads its next page. One thread at a time.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sql/mysql_database.h"
#include "sql/mysql_record.h"
#include "udb/database.h"

class sql_recordset : public udb_recordset {
public:
    static constexpr size_t page_size = 256;
    // Bytes of values (as the server sends them) after which a page takes no further record.
    static constexpr size_t default_page_bytes = size_t{64} << 20;

    // A table reader (sql_table builds on it) or a reader of a named SELECT query. Counts the
    // records and describes the columns; no row is read yet. Throws sql_exception.
    sql_recordset(sql_database& database, udb_relationships& relationships,
                  const std::u16string& name);
    sql_recordset(sql_database& database, udb_relationships& relationships,
                  const std::u16string& name, const std::u16string& query_text);
    // Ends an unfinished stream on the server and drops what is left of it. Never throws.
    ~sql_recordset() override;

    // MySQL readers are never written: tk_mail_assertion (sql_recs 172).
    void append_record(const udb_record& record) override;
    // The current record, nullptr at the end. Opens the stream when no page has been read yet.
    udb_record* get_item() override;
    // True when the stream has no further row, whatever the count said (rows deleted or added
    // since). Opens the stream when no page has been read yet.
    bool is_eof() override;
    // Moves on; leaving the last record of a page loads the next page from the stream.
    void next() override;
    // Moves back within the loaded page only (no page is read again).
    void prev() override;
    // Starts a new pass: a new stream from the first row, its first page loaded.
    void reset() override;
    // A table's next pass is streamed ORDER BY the key: a text by HEX of its UTF-16 or UTF-8 form,
    // bytes by HEX, so that the server's collation does not decide the order. A query is not
    // sorted (tk_mail_assertion sql_recs 190).
    void set_key_order(const std::vector<udb_key_column>& key) override;

    // SELECT COUNT(*) of the table or the query; -1 when the answer is not a number.
    int64_t get_rec_count();
    // The count a COUNT(*) answer holds: integers of any width, or the digits of a text; -1 for
    // anything else (NULL, a negative or fractional number, other text).
    static int64_t count_of(const ole_variant& answer);

    // The page's byte budget: records are added to a page until the values of those already in
    // it reach `bytes` (a page always takes at least one record). Takes effect at the next page.
    void set_page_byte_budget(size_t bytes) noexcept { page_bytes_ = bytes; }
    size_t page_byte_budget() const noexcept { return page_bytes_; }

protected:
    sql_database& database_;
    udb_relationships& relationships_;
    // A table's SHOW COLUMNS rows, read to describe it; null for a query and for servers
    // before 4.1.0, which are described by SELECT *.
    std::unique_ptr<udb_recordset> column_rows_;

private:
    void initialize();
    void describe_columns();
    std::u16string stream_statement();
    void open_stream();
    void ensure_page();
    void load_page();

    int64_t position_ = 0;
    size_t page_position_ = 0;
    std::vector<std::unique_ptr<sql_record>> page_;
    size_t page_rows_ = 0;          // records of the loaded page in slots 0..page_rows_-1
    int64_t rows_streamed_ = 0;     // rows read from the current stream
    size_t page_bytes_ = default_page_bytes;
    bool page_loaded_ = false;
    std::u16string statement_;      // the SELECT of the stream, built at the first pass
    std::u16string order_by_;       // " ORDER BY ..." of a sorted pass, empty otherwise
    std::unique_ptr<sql_database::sql_limited_query> stream_;
};

class sql_tmp_recordset : public udb_recordset {
public:
    // Reads every row of the result and frees it (null raises tk_mail_assertion sql_recs 293).
    // Throws sql_exception when the rows stop on an error.
    explicit sql_tmp_recordset(st_mysql_res* result, sql_record::bad_text bad_text = sql_record::bad_text::fail);
    ~sql_tmp_recordset() override;

    // tk_mail_assertion (sql_recs 286).
    void append_record(const udb_record& record) override;
    udb_record* get_item() override;
    bool is_eof() override;
    void next() override;
    void prev() override;
    void reset() override;

private:
    void initialize(st_mysql_res* result, sql_record::bad_text bad_text);

    uint32_t index_ = 0;
    std::vector<std::unique_ptr<sql_record>> rows_;
};
