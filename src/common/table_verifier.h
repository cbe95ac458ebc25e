// The check of a copied table: both sides read again and compared, value by value, after the
// conversion the copy applied (udb_recordset::stored_value of the destination). A table with a
// primary key is streamed from both sides in key order and merged; a table or query without one
// is compared by its row count and an order-independent checksum (the sum of a 64-bit hash of
// each row's converted values). Either way one row of each side is held at a time. The verifier
// borrows both record sets for the length of run(); one thread.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "udb/database.h"

// What a check found.
struct verify_result {
    bool keyed = false;
    // Keyed: rows merged (a key on either side counts once). Otherwise: the source's rows.
    int64_t rows = 0;
    // Keyed: rows that differ in a value or are on one side only.
    int64_t differing = 0;
    // Without a key: the destination's rows and whether the checksums agree.
    int64_t destination_rows = 0;
    bool checksums_equal = true;
    // The first few differences: "at key (<key values>): column <c>: <source> vs <destination>",
    // "at key (...): missing in DB2", "at key (...): only in DB2".
    std::vector<std::string> examples;

    bool differs() const {
        return keyed ? differing != 0 : rows != destination_rows || !checksums_equal;
    }
};

class table_verifier {
public:
    // How many differences a check keeps as examples.
    static constexpr size_t max_examples = 3;

    // `source` reads the MySQL table or query (its columns in the order of the destination's);
    // `destination` reads the DB2 table and has not started a pass. `stop` is polled between rows.
    table_verifier(udb_recordset& source, udb_recordset& destination, const std::atomic<bool>& stop);

    // Reads both sides to their ends. Throws what the readers throw; tk_final_exception when
    // `stop` is set; tk_exception (level 0) when the two sides do not have the same columns.
    verify_result run();

    // The lines a check prints: "Verified <table>: <n> rows equal", or "Verify <table>: <k> of <n>
    // rows differ; first at key (...): ..." with one "Verify <table>: also at key ..." line per
    // further example, or "Verify <table>: counts <a> vs <b>" / "Verify <table>: checksums differ".
    static std::vector<std::string> report_lines(const std::u16string& table, const verify_result& result);

    // Three-way comparison of two converted values as a key column ordered `order` sorts them
    // (NULL first); with udb_key_order::value also the equality of any two values: numbers by
    // value, dates by instant, texts by code units, bytes by bytes.
    static int compare_values(const ole_variant& a, const ole_variant& b, udb_key_order order);

private:
    void run_keyed(const std::vector<udb_key_column>& key, verify_result& result);
    void run_unkeyed(verify_result& result);
    // The source's current record converted column by column (a refused value becomes an
    // error value, which equals nothing).
    void convert_current(std::vector<ole_variant>& converted);
    void check_stop() const;

    udb_recordset& source_;
    udb_recordset& destination_;
    const std::atomic<bool>& stop_;
};
