// Real MySQL and MariaDB schemas through qvxagent into the stand-in (see e2e_support.h).
#include <gtest/gtest.h>

#include <string>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

class source_types_test : public migration_test {};

// A linestring of `points` points, long enough to span several buffers of the client library.
std::string long_linestring(int points) {
    std::string text = "LINESTRING(";
    for (int point_idx = 0; point_idx < points; ++point_idx)
        text += (point_idx == 0 ? "" : ", ") + std::to_string(point_idx) + ".25 -" +
                std::to_string(point_idx * 3) + ".5";
    return text + ")";
}

// Spatial values arrive as MySQL's bytes (SRID and WKB), JSON as its text, generated columns as
// plain columns holding the values MySQL computed, and DOUBLE and FLOAT defaults to the last bit:
// a row that takes them in DB2 holds what the same row holds in MySQL.
TEST_F(source_types_test, spatial_json_generated_columns_and_float_defaults_arrive_whole) {
    const std::string script =
        "CREATE TABLE shapes (id INT PRIMARY KEY, g GEOMETRY, p POINT NOT NULL, area POLYGON,"
        " j JSON, j_len INT AS (JSON_LENGTH(j)) VIRTUAL,"
        " label VARCHAR(40) AS (CONCAT(id, ':', JSON_VALUE(j, '$.name'))) STORED,"
        " d DOUBLE DEFAULT 0.30000000000000004,"
        " d_max DOUBLE NOT NULL DEFAULT 1.7976931348623157e308, f FLOAT DEFAULT 0.1);"
        "INSERT INTO shapes (id, g, p, area, j, d, f) VALUES"
        " (1, ST_GeomFromText('POINT(1 2)', 4326), POINT(3, 4),"
        "  ST_GeomFromText('POLYGON((0 0, 4 0, 4 4, 0 0))'),"
        "  '{\"name\": \"Zo\xC3\xAB \xF0\x9F\x98\x80\", \"tags\": [1, 2.5, null]}',"
        "  0.1 + 0.2, 3.4028234e38),"
        " (2, ST_GeomFromText('" + long_linestring(600) + "'),"
        "  ST_GeomFromText('POINT(-0.5 1e300)', 3857), NULL, '[]', -0.0, -1.5e-38);"
        "INSERT INTO shapes (id, p) VALUES (3, POINT(0, 0));";
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_source_types", script, database));
    const outcome result = migrate(database);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(
        std::string::npos,
        result.out.find(
            "Summary: 1 tables converted, 0 skipped, 0 failed; 3 records copied, 0 refused\n"))
        << result.out;

    mysql_select_db(mariadb_->handle(), database.c_str());
    const std::string values =
        "`id`, HEX(`g`), HEX(`p`), HEX(`area`), `j`, `j_len`, `label`, `d`, `d_max`, `f` + 0e0";
    const rows expected = mariadb_->query("SELECT " + values + " FROM shapes ORDER BY id");
    const rows arrived = db2_sql("SELECT * FROM APP.\"shapes\" ORDER BY \"id\"");
    ASSERT_EQ(3u, expected.size());
    ASSERT_EQ(expected.size(), arrived.size());
    const size_t first_real = 7;  // d, d_max and f: the same double, whichever way it is printed
    for (size_t row_idx = 0; row_idx < expected.size(); ++row_idx) {
        ASSERT_EQ(expected[row_idx].size(), arrived[row_idx].size());
        for (size_t column_idx = 0; column_idx < expected[row_idx].size(); ++column_idx) {
            const std::string where =
                "row " + std::to_string(row_idx + 1) + ", column " + std::to_string(column_idx + 1);
            if (column_idx < first_real || !expected[row_idx][column_idx] ||
                !arrived[row_idx][column_idx])
                EXPECT_EQ(expected[row_idx][column_idx], arrived[row_idx][column_idx]) << where;
            else
                EXPECT_EQ(std::stod(*expected[row_idx][column_idx]),
                          std::stod(*arrived[row_idx][column_idx]))
                    << where;
        }
    }

    // The defaults as the DB2 catalog holds them, and what a row that takes them receives.
    const rows defaults = db2_sql(
        "SELECT COLNAME, DEFAULT FROM SYSCAT.COLUMNS WHERE TABSCHEMA = 'APP' AND "
        "TABNAME = 'shapes' AND COLNO >= 7 ORDER BY COLNO");
    EXPECT_EQ((rows{{"d", "0.30000000000000004"},
                    {"d_max", "1.7976931348623157e+308"},
                    {"f", "0.10000000149011612"}}),
              defaults);
    db2_sql("INSERT INTO APP.\"shapes\" (\"id\", \"p\") VALUES (4, X'00')");
    const rows taken =
        db2_sql("SELECT \"d\", \"d_max\", \"f\" FROM APP.\"shapes\" WHERE \"id\" = 4");
    ASSERT_EQ(1u, taken.size());
    const char* const names[] = {"d", "d_max", "f"};
    for (size_t column_idx = 0; column_idx < 3; ++column_idx)
        EXPECT_EQ(std::stod(*expected[2][first_real + column_idx]),
                  std::stod(taken[0][column_idx].value_or("")))
            << "default of " << names[column_idx];
}

// A FLOAT default arrives to the last bit where the server can compute it (a table with rows, a
// nullable column), a byte default as its bytes; what MySQL prints only approximately, and a
// generated column's expression, are named once each.
TEST_F(source_types_test, float_and_byte_defaults_arrive_exactly_or_are_named) {
    const std::string script =
        "CREATE TABLE filled (id INT PRIMARY KEY, f FLOAT NOT NULL DEFAULT 1234567,"
        " g FLOAT DEFAULT 3.14159274, b VARBINARY(4) NOT NULL DEFAULT 0x00FF, qty INT, price INT,"
        " total INT AS (qty * price) VIRTUAL);"
        "INSERT INTO filled (id, qty, price) VALUES (1, 3, 4);"
        "CREATE TABLE empty (id INT PRIMARY KEY, f FLOAT NOT NULL DEFAULT 1234567,"
        " g FLOAT DEFAULT 3.14159274, b VARBINARY(4) DEFAULT 0x00FF, pad BINARY(3) DEFAULT 'a',"
        " n VARBINARY(4) NOT NULL DEFAULT 0x00FF);";
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_exact_defaults", script, database));
    const outcome result = migrate(database);
    EXPECT_EQ(0, result.status) << result.out << result.err;
    EXPECT_NE(std::string::npos,
              result.out.find("Summary: 2 tables converted, 0 skipped, 0 failed; 1 records copied, 0 refused\n"))
        << result.out;
    const std::string warnings[] = {
        "Warning: filled: column \"total\": the generation expression is left out (the column holds the values "
        "MySQL computed)\n",
        "Warning: empty: column \"f\": the FLOAT default is known only as MySQL prints it (1234570)\n",
        "Warning: empty: column \"n\": the default is left out (MySQL prints its bytes as text, which does not "
        "tell them)\n",
    };
    auto occurrences = [&](const std::string& part) {
        size_t found = 0;
        for (size_t at = result.out.find(part); at != std::string::npos; at = result.out.find(part, at + 1)) ++found;
        return found;
    };
    for (const std::string& warning : warnings) EXPECT_EQ(1u, occurrences(warning)) << warning << result.out;
    EXPECT_EQ(std::size(warnings), occurrences("Warning:")) << result.out;
    EXPECT_EQ((rows{{"1", "12"}}), db2_sql("SELECT \"id\", \"total\" FROM APP.\"filled\""));

    // Rows that leave the columns out take the defaults DB2 holds.
    const double pi_float = 3.14159274f;
    db2_sql("INSERT INTO APP.\"filled\" (\"id\") VALUES (2)");
    const rows filled = db2_sql("SELECT \"f\", \"g\", \"b\" FROM APP.\"filled\" WHERE \"id\" = 2");
    ASSERT_EQ(1u, filled.size());
    ASSERT_EQ(3u, filled[0].size());
    EXPECT_EQ(1234567.0, std::stod(filled[0][0].value_or("")));
    EXPECT_EQ(pi_float, std::stod(filled[0][1].value_or("")));
    EXPECT_EQ("00FF", filled[0][2].value_or("NULL"));
    db2_sql("INSERT INTO APP.\"empty\" (\"id\", \"n\") VALUES (1, X'01')");
    const rows empty = db2_sql("SELECT \"f\", \"g\", \"b\", \"pad\" FROM APP.\"empty\"");
    ASSERT_EQ(1u, empty.size());
    ASSERT_EQ(4u, empty[0].size());
    EXPECT_EQ(1234570.0, std::stod(empty[0][0].value_or("")));   // as MySQL prints it, named above
    EXPECT_EQ(pi_float, std::stod(empty[0][1].value_or("")));
    EXPECT_EQ((row{"00FF", "610000"}), row(empty[0].begin() + 2, empty[0].end()));
    // The byte default left out: DB2 refuses a row without it.
    const outcome no_n = db2sim({"sql", "E2E", "INSERT INTO APP.\"empty\" (\"id\") VALUES (2)"});
    EXPECT_NE(0, no_n.status);
}

// A ucs2 column holds code units that no Unicode text holds (a lone surrogate, which the server
// sends as three bytes that are no UTF-8): such a record is refused naming its column and showing
// the bytes, while the surrogate pairs of a utf16 column and the other rows arrive; such a
// default is left out with a warning.
TEST_F(source_types_test, a_lone_surrogate_refuses_its_record_only) {
    const std::string script =
        "CREATE TABLE wide (id INT PRIMARY KEY, u VARCHAR(10) CHARACTER SET ucs2,"
        " w VARCHAR(10) CHARACTER SET utf16);"
        "INSERT INTO wide VALUES (1, 0x00410042, 0xD83DDE00), (2, 0xD800, NULL), (3, 0x00E9DFFF, NULL),"
        " (4, NULL, 0xD800DC00);"
        "CREATE TABLE with_default (id INT PRIMARY KEY, u VARCHAR(10) CHARACTER SET ucs2 DEFAULT 0xD800);"
        "INSERT INTO with_default VALUES (1, 'ok');";
    std::string database;
    ASSERT_EQ("", mariadb_->load("qvx_lone_surrogate", script, database));
    const outcome result = migrate(database);
    EXPECT_EQ(1, result.status) << result.out << result.err;
    for (const std::string refused : {"wide, record #2: Value of column \"u\" cannot be stored: '\\xED\\xA0\\x80'.",
                                      "wide, record #3: Value of column \"u\" cannot be stored: '\xC3\xA9\\xED\\xBF\\xBF'."})
        EXPECT_NE(std::string::npos, result.out.find(refused)) << refused << "\n" << result.out;
    EXPECT_NE(std::string::npos,
              result.out.find("Summary: 2 tables converted, 0 skipped, 0 failed; 3 records copied, 2 refused\n"))
        << result.out;
    // A default that is no text is left out, said once; the table's rows arrive.
    EXPECT_NE(std::string::npos,
              result.out.find("Warning: with_default: column \"u\": the default is left out (it is no Unicode "
                              "text: '\\xED\\xA0\\x80')\n"))
        << result.out;
    EXPECT_EQ((rows{{"1", "ok"}}), db2_sql("SELECT * FROM APP.\"with_default\""));
    EXPECT_EQ((rows{{"1", "0041004200", "D83DDE00"}, {"4", std::nullopt, "D800DC00"}}),
              db2_sql("SELECT \"id\", HEX(\"u\") || '00', HEX(\"w\") FROM APP.\"wide\" ORDER BY \"id\""));
}

}  // namespace
