// The verified copy: qvxagent --verify reads every copied table again on both sides and compares
// the values after the copy's own conversion. A clean copy verifies equal whatever the copy
// converted; differences made in the stand-in afterwards are found by a run in skip mode, which
// verifies the tables it leaves alone, and reported with their keys.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

const char k_fixture[] = R"sql(
SET SESSION sql_mode = '';
CREATE TABLE typed (
    id INT PRIMARY KEY,
    t_tiny TINYINT, t_utiny TINYINT UNSIGNED, t_ubig BIGINT UNSIGNED, t_float FLOAT,
    t_float_md FLOAT(7,3), t_double DOUBLE, t_dec DECIMAL(20,6), t_bit BIT(1), t_bool BOOLEAN,
    t_date DATE, t_datetime DATETIME(6), t_time TIME(3), t_year YEAR,
    t_char CHAR(10), t_varchar VARCHAR(100), t_text TEXT, t_enum ENUM('a','b'), t_set SET('x','y'),
    t_blob BLOB, t_varbinary VARBINARY(10)
) ENGINE=InnoDB;
INSERT INTO typed VALUES
 (1, -128, 255, 18446744073709551615, 3.4028e38, 1234.5, -1.5e300, -99999999999999.999999, b'1',
  TRUE, '0000-00-00', '0000-00-00 00:00:00', '12:34:56.789', 2155, 'café  ', 'Ärger 🌻 ﬀ',
  REPEAT('naïve ', 500), 'b', 'x,y', X'00FF10', X'00'),
 (2, 127, 0, 0, -0.1, -0.001, 2.5e-300, 0.000001, b'0', FALSE, '2024-02-29',
  '2024-02-29 12:34:56.123456', '00:00:00', 1901, '', '', ' ', 'a', '', X'', X''),
 (3, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL,
  NULL, NULL, NULL, NULL, NULL);

-- Text keys that MySQL's collation orders otherwise than their code units.
CREATE TABLE words (word VARCHAR(20) PRIMARY KEY, n INT) ENGINE=InnoDB;
INSERT INTO words VALUES ('apple', 1), ('Banana', 2), ('cherry', 3), ('Éclair', 4), ('zebra', 5),
    ('Zulu', 6), ('ähnlich', 7), ('a b', 8), ('a', 9), ('a\t', 10), ('ﬀ', 11), ('🌻', 12);

CREATE TABLE pairs (grp INT, name VARCHAR(10), qty DECIMAL(8,2), PRIMARY KEY (grp, name))
    ENGINE=InnoDB;
INSERT INTO pairs VALUES (2, 'b', 1.50), (1, 'B', 2), (1, 'a', 0), (2, 'Á', -3.25);

CREATE TABLE loose (n INT, label VARCHAR(10), at DATE) ENGINE=InnoDB;
INSERT INTO loose VALUES (1, 'x', '0000-00-00'), (1, 'x', '0000-00-00'), (2, NULL, '2020-01-01');
)sql";

class verify_test : public migration_test {
protected:
    static void SetUpTestSuite() {
        migration_test::SetUpTestSuite();
        if (setup_failure_->empty()) *setup_failure_ = mariadb_->load("qvx_verify", k_fixture, database_);
    }

    static bool has_line(const std::string& out, const std::string& line) {
        return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
    }

    static inline std::string database_;
};

// Everything the copy converts (zero dates to NULL, TINYINT to SMALLINT, FLOAT, DECIMAL, BIT,
// accented and astral text, BLOBs) compares equal through the copy's rule; a table without a key
// and a named query are compared by count and checksum. The profile's key switches it on.
TEST_F(verify_test, a_clean_copy_verifies_equal_through_the_copys_conversions) {
    write_text(folder_ / "run.qvx",
               "[DB2 settings]\nschema=app\n[Generic settings]\nsrc=" + database_ +
                   "\ndest=E2E\nverify=1\n[MySQL settings]\nhost=" + mariadb_->host() +
                   "\nport=" + mariadb_->port() + "\nuser=" + mariadb_->user() +
                   "\npassword=" + mariadb_->password() +
                   "\n[Selected Tables]\ntyped\nwords\npairs\nloose\n"
                   "big_words=SELECT word, n * 2 AS twice FROM words WHERE n > 4\n");
    outcome run = agent({"--profile=run.qvx"});
    EXPECT_EQ(0, run.status) << run.out << run.err;
    for (const char* line :
         {"Verified typed: 3 rows equal", "Verified words: 12 rows equal", "Verified pairs: 4 rows equal",
          "Verified loose: 3 rows equal", "Verified big_words: 8 rows equal",
          "Summary: 5 tables converted, 0 skipped, 0 failed; 30 records copied, 0 refused; "
          "5 tables verified, 0 differ"})
        EXPECT_TRUE(has_line(run.out, line)) << line << "\n" << run.out;

    // Without --verify nothing is compared and the summary keeps its form.
    outcome plain = migrate(database_);
    EXPECT_EQ(0, plain.status) << plain.out;
    EXPECT_EQ(std::string::npos, plain.out.find("Verif")) << plain.out;
    EXPECT_EQ(std::string::npos, plain.out.find("tables verified")) << plain.out;
}

// Each case copies the database, changes the stand-in's table, and verifies in skip mode.
TEST_F(verify_test, differences_made_in_db2_are_found_with_their_keys) {
    struct difference_case {
        const char* name;
        std::vector<std::string> statements;
        std::vector<std::string> lines;
    };
    const difference_case cases[] = {
        {"a changed value of a keyed table",
         {"DELETE FROM APP.\"words\" WHERE \"word\" = 'Éclair'",
          "INSERT INTO APP.\"words\" VALUES ('Éclair', 40)"},
         {"Verify words: 1 of 12 rows differ; first at key (Éclair): column n: 4 vs 40"}},
        {"a deleted row of a keyed table",
         {"DELETE FROM APP.\"words\" WHERE \"word\" = 'a\t'"},
         {"Verify words: 1 of 12 rows differ; first at key (a\t): missing in DB2"}},
        {"an extra row of a keyed table, found in code unit order beside a changed one",
         {"INSERT INTO APP.\"words\" VALUES ('Zz', 13)", "DELETE FROM APP.\"words\" WHERE \"word\" = 'ﬀ'",
          "INSERT INTO APP.\"words\" VALUES ('ﬀ', 0)"},
         {"Verify words: 2 of 13 rows differ; first at key (Zz): only in DB2",
          "Verify words: also at key (ﬀ): column n: 11 vs 0"}},
        {"a changed value of a composite key's table",
         {"DELETE FROM APP.\"pairs\" WHERE \"grp\" = 2 AND \"name\" = 'Á'",
          "INSERT INTO APP.\"pairs\" VALUES (2, 'Á', -3.3)"},
         {"Verify pairs: 1 of 4 rows differ; first at key (2, Á): column qty: -3.25 vs -3.30"}},
        {"a changed value of a table without a key",
         {"DELETE FROM APP.\"loose\" WHERE \"n\" = 2", "INSERT INTO APP.\"loose\" VALUES (2, 'y', '2020-01-01')"},
         {"Verify loose: checksums differ"}},
        {"a deleted row of a table without a key",
         {"DELETE FROM APP.\"loose\" WHERE \"n\" = 2"},
         {"Verify loose: counts 3 vs 2"}},
        {"an extra row of a table without a key",
         {"INSERT INTO APP.\"loose\" VALUES (1, 'x', NULL)"},
         {"Verify loose: counts 3 vs 4"}},
    };
    for (const auto& c : cases) {
        outcome copied = migrate(database_);
        ASSERT_EQ(0, copied.status) << c.name << copied.out;
        for (const std::string& statement : c.statements) db2_sql(statement);
        outcome checked = migrate(database_, {"--mode=2", "--verify"});
        EXPECT_EQ(1, checked.status) << c.name << checked.out;
        for (const std::string& line : c.lines)
            EXPECT_TRUE(has_line(checked.out, line)) << c.name << ": " << line << "\n" << checked.out;
        EXPECT_TRUE(has_line(checked.out, "Summary: 0 tables converted, 3 skipped, 1 failed; 0 records "
                                          "copied, 0 refused; 4 tables verified, 1 differ"))
            << c.name << "\n" << checked.out;
    }
}

}  // namespace
