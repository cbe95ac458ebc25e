// Foreign keys through qvxagent into the stand-in (see e2e_support.h): read from MariaDB, created
// in DB2 after the copy under the names the run chose, and enforced there.
#include <gtest/gtest.h>

#include "e2e_support.h"

namespace {

using namespace qvx_test;

class foreign_keys_test : public migration_test {
protected:
    void SetUp() override {
        migration_test::SetUp();
        // payments holds an order that does not exist: loaded with the checks off.
        ASSERT_EQ("", mariadb_->load(
                          "qvx_foreign_keys",
                          "SET FOREIGN_KEY_CHECKS = 0;"
                          "CREATE TABLE regions (country CHAR(2), code CHAR(2), name VARCHAR(30),"
                          " PRIMARY KEY (country, code));"
                          "CREATE TABLE customers (id INT PRIMARY KEY, name VARCHAR(20), country CHAR(2),"
                          " region CHAR(2), referrer_id INT NULL,"
                          " CONSTRAINT fk_customer_region FOREIGN KEY (country, region) REFERENCES regions (country, code)"
                          " ON DELETE RESTRICT ON UPDATE CASCADE,"
                          " CONSTRAINT fk_customer_referrer FOREIGN KEY (referrer_id) REFERENCES customers (id)"
                          " ON DELETE CASCADE ON UPDATE RESTRICT);"
                          "CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT NOT NULL,"
                          " CONSTRAINT fk_order_customer FOREIGN KEY (customer_id) REFERENCES customers (id)"
                          " ON DELETE CASCADE ON UPDATE NO ACTION);"
                          "CREATE TABLE products (id INT PRIMARY KEY);"
                          "CREATE TABLE `order-lines` (`order-id` INT, n INT, product_id INT, PRIMARY KEY (`order-id`, n),"
                          " CONSTRAINT fk_line_order FOREIGN KEY (`order-id`) REFERENCES orders (id) ON DELETE CASCADE"
                          " ON UPDATE NO ACTION,"
                          " CONSTRAINT fk_line_product FOREIGN KEY (product_id) REFERENCES products (id));"
                          "CREATE TABLE payments (id INT PRIMARY KEY, order_id INT,"
                          " CONSTRAINT fk_payment_order FOREIGN KEY (order_id) REFERENCES orders (id));"
                          "INSERT INTO regions VALUES ('DK', '84', 'Hovedstaden'), ('DK', '85', 'Sjælland');"
                          "INSERT INTO customers VALUES (1, 'Ann', 'DK', '84', NULL), (2, 'Bo', 'DK', '85', 1),"
                          " (3, 'Cy', NULL, NULL, 2);"
                          "INSERT INTO orders VALUES (1, 1), (2, 1), (3, 2);"
                          "INSERT INTO products VALUES (100), (101);"
                          "INSERT INTO `order-lines` VALUES (1, 1, 100), (1, 2, 101), (3, 1, 100);"
                          "INSERT INTO payments VALUES (1, 1), (2, 99);",
                          database_));
        write_text(folder_ / "tables.txt", "regions\ncustomers\norders\norder-lines\npayments\n");
    }

    outcome run(const std::vector<std::string>& more = {}) {
        std::vector<std::string> args = {"--tab_file=" + (folder_ / "tables.txt").string()};
        args.insert(args.end(), more.begin(), more.end());
        return migrate(database_, args);
    }

    rows references() const {
        return db2_sql("SELECT CONSTNAME, TABNAME, REFTABNAME, DELETERULE, UPDATERULE FROM SYSCAT.REFERENCES "
                       "WHERE TABSCHEMA = 'APP' ORDER BY CONSTNAME");
    }

    std::string database_;
};

// Every kind of key the fixture holds: composite, self-referencing, cascading, one whose ON UPDATE
// CASCADE DB2 does not have, one that the rows break and one to a table outside the run. What is
// created DB2 enforces afterwards.
TEST_F(foreign_keys_test, keys_are_created_after_the_copy_and_enforced) {
    const outcome result = run();
    EXPECT_EQ(1, result.status) << "the refused key\n" << result.out << result.err;
    EXPECT_NE(std::string::npos,
              result.out.find("Summary: 5 tables converted, 0 skipped, 0 failed; 13 records copied, 0 refused; "
                              "1 foreign keys refused"))
        << result.out;
    for (const char* line :
         {"Warning: customers: foreign key fk_customer_region: ON UPDATE CASCADE becomes ON UPDATE NO ACTION (DB2 "
          "has ON UPDATE RESTRICT and NO ACTION only)\n",
          "Warning: order-lines: foreign key fk_line_product refers to products, which is outside the run: the key "
          "is not created\n",
          "payments: foreign key fk_payment_order is not created: SQL0667N The FOREIGN KEY \"fk_payment_order\" is "
          "not valid because the table contains rows with foreign key values that cannot be found in the parent key "
          "of the parent table.\n"})
        EXPECT_NE(std::string::npos, result.out.find(line)) << line << "\n" << result.out;

    EXPECT_EQ((rows{{"fk_customer_referrer", "customers", "customers", "C", "R"},
                    {"fk_customer_region", "customers", "regions", "R", "A"},
                    {"fk_line_order", "order_lines", "orders", "C", "A"},
                    {"fk_order_customer", "orders", "customers", "C", "A"}}),
              references());
    // Key order, and the column names DB2 took.
    EXPECT_EQ((rows{{"country"}, {"region"}}),
              db2_sql("SELECT COLNAME FROM SYSCAT.KEYCOLUSE WHERE CONSTNAME = 'fk_customer_region' ORDER BY COLSEQ"));
    EXPECT_EQ((rows{{"order_id"}}), db2_sql("SELECT COLNAME FROM SYSCAT.KEYCOLUSE WHERE CONSTNAME = 'fk_line_order'"));

    struct statement_case {
        const char* statement;
        const char* refused_with;  // nullptr: accepted
    };
    const statement_case statements[] = {
        {"INSERT INTO APP.\"orders\" VALUES (10, 999)", "SQL0530N"},
        {"INSERT INTO APP.\"customers\" VALUES (4, 'Di', 'DK', '99', NULL)", "SQL0530N"},
        {"INSERT INTO APP.\"customers\" VALUES (4, 'Di', 'SE', NULL, 4)", nullptr},
        {"DELETE FROM APP.\"regions\" WHERE \"code\" = '84'", "SQL0532N"},
        {"UPDATE APP.\"orders\" SET \"customer_id\" = 999 WHERE \"id\" = 1", "SQL0530N"},
        {"UPDATE APP.\"customers\" SET \"id\" = 20 WHERE \"id\" = 2", "SQL0531N"},          // ON UPDATE RESTRICT
        {"UPDATE APP.\"regions\" SET \"code\" = '86' WHERE \"code\" = '85'", "SQL0531N"},  // CASCADE became NO ACTION
        {"UPDATE APP.\"orders\" SET \"customer_id\" = 2 WHERE \"id\" = 2", nullptr},
        // Customer 1 goes with those it referred (and theirs), their orders and the orders' lines.
        {"DELETE FROM APP.\"customers\" WHERE \"id\" = 1", nullptr},
    };
    for (const statement_case& c : statements) {
        const outcome done = db2sim({"sql", "E2E", c.statement});
        if (c.refused_with == nullptr) {
            EXPECT_EQ(0, done.status) << c.statement << "\n" << done.err;
        } else {
            EXPECT_NE(0, done.status) << c.statement;
            EXPECT_NE(std::string::npos, done.err.find(c.refused_with)) << c.statement << "\n" << done.err;
        }
    }
    EXPECT_EQ((rows{{"4", "4"}}), db2_sql("SELECT \"id\", \"referrer_id\" FROM APP.\"customers\""));
    EXPECT_EQ(rows{}, db2_sql("SELECT \"id\" FROM APP.\"orders\""));
    EXPECT_EQ(rows{}, db2_sql("SELECT \"order_id\" FROM APP.\"order_lines\""));
}

// Runs over the first: skipping the existing tables adds no key twice, --skip_fk creates none (the
// tables dropped took the earlier keys with them), --tab_def creates every key on the empty
// tables, the broken one too.
TEST_F(foreign_keys_test, skip_fk_creates_none_and_tab_def_creates_them_on_empty_tables) {
    ASSERT_EQ(1, run().status);
    const rows created = references();
    ASSERT_EQ(4u, created.size());
    // Tables skipped by the mode keep their keys, none added twice; the broken one fails again.
    const outcome kept = run({"--mode=2"});
    EXPECT_EQ(1, kept.status) << kept.out << kept.err;
    EXPECT_NE(std::string::npos, kept.out.find("payments: foreign key fk_payment_order is not created: SQL0667N"))
        << kept.out;
    EXPECT_EQ(created, references());

    const outcome skipped = run({"--skip_fk"});
    EXPECT_EQ(0, skipped.status) << skipped.out << skipped.err;
    EXPECT_EQ(std::string::npos, skipped.out.find("foreign key")) << skipped.out;
    EXPECT_EQ(rows{}, references());

    const outcome definitions = run({"--tab_def"});
    EXPECT_EQ(0, definitions.status) << definitions.out << definitions.err;
    EXPECT_EQ((rows{{"fk_customer_referrer"}, {"fk_customer_region"}, {"fk_line_order"}, {"fk_order_customer"},
                    {"fk_payment_order"}}),
              db2_sql("SELECT CONSTNAME FROM SYSCAT.REFERENCES ORDER BY CONSTNAME"));
}

}  // namespace
