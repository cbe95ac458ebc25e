// Whole conversions through the wizard: from a private MariaDB database into a fresh stand-in
// DB2 database, driven page by page as a user would or by quick launch with a profile; what the
// progress and finish pages show of a run; a quick launch that cannot connect. The MariaDB server
// comes from the test script (QVX_MYSQL_*); without it these tests fail.
#include <unistd.h>
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "gui/finish_page.h"
#include "gui/platform_services.h"
#include "gui_harness.h"
#include "tk/text_utils.h"

namespace {
const char k_db2_user[] = "qvx";
const char k_db2_password[] = "secret";

std::string env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs a program; its standard output, or a failure of the test with its error output.
QString run_tool(const QString& program, const QStringList& arguments) {
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        ADD_FAILURE() << program.toStdString() << " " << arguments.join(' ').toStdString()
                      << ": " << process.readAllStandardError().toStdString();
        return QString();
    }
    return QString::fromUtf8(process.readAllStandardOutput());
}

class server_fixture : public wizard_fixture {
protected:
    void SetUp() override {
        for (const char* name : {"QVX_MYSQL_HOST", "QVX_MYSQL_PORT", "QVX_MYSQL_USER"})
            ASSERT_FALSE(env(name).empty()) << name << " is not set: start scripts/mariadb";
        if (std::getenv("QVX_DB2_CLI") == nullptr) setenv("QVX_DB2_CLI", QVX_TEST_DB2SIM_LIB, 1);
        if (std::getenv("DB2SIM_HOME") == nullptr) {
            home_ = std::make_unique<QTemporaryDir>();
            setenv("DB2SIM_HOME", home_->path().toLocal8Bit().constData(), 1);
        }
        suffix_ = std::to_string(::getpid());
        database_ = "qvx_gui_" + suffix_;
        alias_ = "G" + suffix_;
        mysql("DROP DATABASE IF EXISTS " + database_ + "; CREATE DATABASE " + database_ +
              " CHARACTER SET utf8mb4; USE " + database_ +
              "; CREATE TABLE customers (id INT AUTO_INCREMENT PRIMARY KEY, name VARCHAR(40) "
              "NOT NULL, city VARCHAR(30)) ENGINE=InnoDB;"
              " INSERT INTO customers (name, city) VALUES ('Zoë Ørsted', 'Århus'), ('Ann', NULL);"
              " CREATE TABLE orders (id INT PRIMARY KEY, customer_id INT, total DECIMAL(10,2),"
              " placed DATETIME, INDEX by_customer (customer_id), CONSTRAINT fk_orders_customer"
              " FOREIGN KEY (customer_id) REFERENCES customers (id));"
              " INSERT INTO orders VALUES (1, 1, 12.50, '2024-02-29 13:45:00'),"
              " (2, 2, 7.25, '2023-12-31 23:59:59'), (3, 1, 100.00, NULL);");
        db2sim({"drop", alias_.c_str()}, true);
        db2sim({"create", alias_.c_str(), "--user", k_db2_user, "--password", k_db2_password});
        db2_sql("CREATE TABLE GUISHOP.MARKER (ID INTEGER)");
        wizard_fixture::SetUp();
    }

    void TearDown() override {
        wizard_fixture::TearDown();
        mysql("DROP DATABASE IF EXISTS " + database_);
        db2sim({"drop", alias_.c_str()}, true);
    }

    void mysql(const std::string& statements) {
        QStringList arguments = {"--no-defaults", "--batch", "-h", env("QVX_MYSQL_HOST").c_str(),
                                 "-P", env("QVX_MYSQL_PORT").c_str(),
                                 "-u", env("QVX_MYSQL_USER").c_str(),
                                 QString("-p") + env("QVX_MYSQL_PASSWORD").c_str(),
                                 "-e", QString::fromStdString(statements)};
        run_tool("mariadb", arguments);
    }

    void db2sim(const QStringList& arguments, bool may_fail = false) {
        QProcess process;
        process.start(QVX_TEST_DB2SIM_BIN, arguments);
        process.waitForFinished(60000);
        if (!may_fail) {
            EXPECT_EQ(0, process.exitCode()) << process.readAllStandardError().toStdString();
        }
    }

    // The rows of a DB2 query as CSV lines.
    QStringList db2_sql(const std::string& statement) {
        QString out = run_tool(QVX_TEST_DB2SIM_BIN,
                               {"sql", alias_.c_str(), "--user", k_db2_user, "--password",
                                k_db2_password, "--csv", statement.c_str()});
        QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        for (QString& line : lines)
            if (line.endsWith('\r')) line.chop(1);
        return lines;
    }

    // Keeps the event loop going until the finish page shows (at most a minute).
    bool wait_for_finish_page() {
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000) {
            if (dynamic_cast<gui_finish_page*>(sheet().currentPage()) != nullptr) {
                // The page sets its buttons from a queued call once it is shown.
                QApplication::processEvents(QEventLoop::AllEvents, 50);
                return true;
            }
            QApplication::processEvents(QEventLoop::AllEvents, 50);
        }
        return false;
    }

    std::unique_ptr<QTemporaryDir> home_;
    std::string suffix_;
    std::string database_;
    std::string alias_;
};

// The rows of the converted tables, as the stand-in prints them.
void expect_converted_rows(const QStringList& customers, const QStringList& orders) {
    ASSERT_EQ(3, customers.size()) << customers.join('|').toStdString();
    EXPECT_TRUE(customers[1].contains("Zoë Ørsted") && customers[1].contains("Århus"))
        << customers[1].toStdString();
    EXPECT_TRUE(customers[2].startsWith("2,Ann,")) << customers[2].toStdString();
    ASSERT_EQ(4, orders.size()) << orders.join('|').toStdString();
    EXPECT_TRUE(orders[1].contains("12.5") && orders[1].contains("2024-02-29"))
        << orders[1].toStdString();
    EXPECT_TRUE(orders[3].startsWith("3,1,100")) << orders[3].toStdString();
}
}  // namespace

TEST_F(server_fixture, a_user_walks_all_five_steps_into_db2) {
    open_wizard();
    press_next();

    // Step 1: the server, remote with the test port.
    auto* mysql_page = page<sql_settings_page2>();
    mysql_page->control<QRadioButton>(1330)->click();
    mysql_page->control<QLineEdit>(1014)->setText(env("QVX_MYSQL_HOST").c_str());
    mysql_page->control<QLineEdit>(1015)->setText("abc");
    mysql_page->control<QLineEdit>(1012)->setText(env("QVX_MYSQL_USER").c_str());
    mysql_page->control<QLineEdit>(1013)->setText(env("QVX_MYSQL_PASSWORD").c_str());
    seen_box bad_port = box_of([this] { press_next(); });
    EXPECT_EQ("Invalid port number", bad_port.text);
    ASSERT_EQ(mysql_page, sheet().currentPage());
    mysql_page->control<QLineEdit>(1015)->setText(env("QVX_MYSQL_PORT").c_str());
    mysql_page->control<QLineEdit>(1013)->setText("wrong password");
    seen_box denied = box_of([this] { press_next(); });
    EXPECT_TRUE(denied.text.startsWith("Access denied. Verify the user name and password are "
                                       "correct, and you have\nthe necessary"))
        << denied.text.toStdString();
    ASSERT_EQ(mysql_page, sheet().currentPage());
    mysql_page->control<QLineEdit>(1013)->setText(env("QVX_MYSQL_PASSWORD").c_str());
    press_next();
    ASSERT_NE(nullptr, dynamic_cast<db2_settings_page2*>(sheet().currentPage()));

    // Step 2: the stand-in database.
    auto* db2_page = page<db2_settings_page2>();
    db2_page->control<QLineEdit>(1014)->setText(alias_.c_str());
    db2_page->control<QLineEdit>(1012)->setText(k_db2_user);
    db2_page->control<QLineEdit>(1013)->setText(k_db2_password);
    press_next();
    ASSERT_NE(nullptr, dynamic_cast<sel_file_page*>(sheet().currentPage()));

    // Step 3: the database list comes behind the wait dialog; an unknown name is refused.
    auto* settings = page<sel_file_page>();
    auto* databases = settings->control<QComboBox>(1302);
    databases->showPopup();
    databases->hidePopup();
    EXPECT_TRUE(settings->databases_fetched());
    EXPECT_GE(databases->findText(database_.c_str()), 0);
    auto* schemas = settings->control<QComboBox>(1317);
    int shop = schemas->findText("GUISHOP");
    ASSERT_LE(0, shop);
    schemas->setCurrentIndex(shop);
    databases->setEditText("no_such_database_here");
    seen_box unknown = box_of([this] { press_next(); });
    EXPECT_EQ("MySQL database does not exist", unknown.text);
    databases->setEditText(database_.c_str());
    // The run creates no foreign keys when the user says so.
    auto* skip_foreign_keys = settings->control<QCheckBox>(1231);
    EXPECT_FALSE(skip_foreign_keys->isChecked());
    skip_foreign_keys->setChecked(true);
    press_next();
    ASSERT_NE(nullptr, dynamic_cast<sel_tables_page*>(sheet().currentPage()));

    // Step 4: both tables and one query.
    auto* tables = page<sel_tables_page>();
    EXPECT_EQ(2, tables->control<QListWidget>(1317)->count());
    tables->on_add_all();
    // The dialog's Test Query runs the statement on the server first.
    QWidget* query_dialog = nullptr;
    seen_box tested;
    auto press_later = [](QWidget* dialog, const char* id) {
        QTimer::singleShot(0, dialog, [dialog, id] { dialog->findChild<QPushButton*>(id)->click(); });
    };
    modal_script query({
        [&](QWidget* modal) {
            query_dialog = modal;
            modal->findChild<QLineEdit*>("1019")->setText("big_orders");
            modal->findChild<QPlainTextEdit*>("1020")->setPlainText(
                "  SELECT id, total FROM orders WHERE total > 10");
            press_later(modal, "129");
        },
        [&](QWidget* modal) {
            answer_box(tested)(modal);
            press_later(query_dialog, "1");
        },
    });
    query.run([&] { tables->on_add_query(); });
    EXPECT_EQ("The query is correct.", tested.text);
    press_next();

    // Step 5 runs on its own and hands over to the finish page.
    ASSERT_TRUE(wait_for_finish_page());
    EXPECT_TRUE(shell_->errors().empty()) << shell_->errors().front();
    EXPECT_FALSE(page<gui_finish_page>()->control<QPlainTextEdit>(1016)->isVisibleTo(
        page<gui_finish_page>()));
    EXPECT_FALSE(sheet().button(QWizard::CancelButton)->isEnabled());

    expect_converted_rows(
        db2_sql("SELECT \"id\", \"name\", \"city\" FROM GUISHOP.\"customers\" ORDER BY \"id\""),
        db2_sql("SELECT \"id\", \"customer_id\", \"total\", \"placed\" FROM GUISHOP.\"orders\" "
                "ORDER BY \"id\""));
    QStringList big = db2_sql("SELECT \"id\" FROM GUISHOP.\"big_orders\" ORDER BY \"id\"");
    EXPECT_EQ(QStringList({"id", "1", "3"}), big);
    EXPECT_EQ(QStringList({"CONSTNAME"}), db2_sql("SELECT CONSTNAME FROM SYSCAT.REFERENCES"));
}

// Quick launch: the program's own start-up with a profile converts without any input and opens
// on the progress page; the test only presses Finish.
TEST_F(server_fixture, quick_launch_converts_a_profile_without_input) {
    conv_->store_mysql_settings(env("QVX_MYSQL_HOST"), env("QVX_MYSQL_USER"),
                                env("QVX_MYSQL_PASSWORD"), env("QVX_MYSQL_PORT"));
    conv_->store_db2_settings(tk_u16(alias_), tk_u16(k_db2_user), tk_u16(k_db2_password));
    conv_->set_schema(u"guishop");
    conv_->set_source_name(tk_u16(database_));
    conv_->tables_and_queries() = {{u"customers", u""}, {u"orders", u""}};
    QTemporaryDir folder;
    std::string profile = folder.path().toStdString() + "/shop.qvx";
    conv_->store_profile(tk_u16(profile));
    close_wizard();  // quorvex_main makes its own handler, converter and sheet

    std::vector<int> visited;
    bool back_seen = false;
    QTimer finisher;
    QObject::connect(&finisher, &QTimer::timeout, [&] {
        if (!wizard_shell::has_instance()) return;
        wizard_sheet& sheet = wizard_shell::get_instance().sheet();
        auto* current = dynamic_cast<wizard_page*>(sheet.currentPage());
        if (current == nullptr) return;
        if (visited.empty() || visited.back() != current->dialog_id())
            visited.push_back(current->dialog_id());
        // Back must do nothing on either page, however the sheet shows it.
        sheet.button(QWizard::BackButton)->click();
        back_seen = back_seen || dynamic_cast<wizard_page*>(sheet.currentPage()) != current;
        if (current->dialog_id() == 116) sheet.button(QWizard::FinishButton)->click();
    });
    finisher.start(20);
    quorvex_main(profile);
    finisher.stop();

    EXPECT_EQ(std::vector<int>({107, 116}), visited);
    EXPECT_FALSE(back_seen);
    // Left unchecked, the box lets the run create the foreign key.
    EXPECT_EQ(QStringList({"CONSTNAME,TABNAME,REFTABNAME", "fk_orders_customer,orders,customers"}),
              db2_sql("SELECT CONSTNAME, TABNAME, REFTABNAME FROM SYSCAT.REFERENCES"));
    expect_converted_rows(
        db2_sql("SELECT \"id\", \"name\", \"city\" FROM GUISHOP.\"customers\" ORDER BY \"id\""),
        db2_sql("SELECT \"id\", \"customer_id\", \"total\", \"placed\" FROM GUISHOP.\"orders\" "
                "ORDER BY \"id\""));
}

TEST_F(server_fixture, stored_schema_selects_the_first_schema_it_begins) {
    db2_sql("CREATE TABLE DBADMIN.T (ID INTEGER)");
    db2_sql("CREATE TABLE DB2INST1.T (ID INTEGER)");
    conv_->store_db2_settings(tk_u16(alias_), tk_u16(k_db2_user), tk_u16(k_db2_password));
    conv_->connect_db2_server(tk_u16(alias_));
    open_wizard();
    auto* settings = page<sel_file_page>();
    auto* schemas = settings->control<QComboBox>(1317);
    // A stored schema that no listed one begins with is a new one: it stays as typed.
    struct schema_case {
        const char16_t* stored;
        const char* shown;
        bool listed;
    };
    const schema_case cases[] = {{u"db", "DB2INST1", true},
                                 {u"DBA", "DBADMIN", true},
                                 {u"NONE", "NONE", false},
                                 {u"", "", false}};
    for (const auto& c : cases) {
        conv_->set_schema(c.stored);
        settings->page_init();
        EXPECT_EQ(c.shown, schemas->currentText()) << c.shown;
        EXPECT_EQ(c.listed, schemas->currentIndex() >= 0) << c.shown;
    }
    // DB2's own schemas are not offered; the user's are, sorted.
    QStringList offered;
    for (int index = 0; index < schemas->count(); ++index) offered << schemas->itemText(index);
    EXPECT_EQ(QStringList({"DB2INST1", "DBADMIN", "GUISHOP"}), offered);
}

// Cancel while a table is half copied asks first; closing the window is the same as Cancel. On
// Yes the wizard closes at once and the run stops at the next record instead of copying the rest.
// Meanwhile the page shows the table's figures and the bar stays short of 100.
TEST_F(server_fixture, cancel_during_the_copy_closes_without_waiting_for_the_rest) {
    const int rows = 200000;
    mysql("USE " + database_ + "; CREATE TABLE numbers (n INT PRIMARY KEY, label VARCHAR(20));"
          " INSERT INTO numbers SELECT seq, CONCAT('row ', seq) FROM seq_1_to_" +
          std::to_string(rows) + ";");
    conv_->store_mysql_settings(env("QVX_MYSQL_HOST"), env("QVX_MYSQL_USER"),
                                env("QVX_MYSQL_PASSWORD"), env("QVX_MYSQL_PORT"));
    conv_->store_db2_settings(tk_u16(alias_), tk_u16(k_db2_user), tk_u16(k_db2_password));
    conv_->set_schema(u"GUISHOP");
    conv_->set_source_name(tk_u16(database_));
    conv_->set_selected_tables({u"numbers"});
    // Ten rows an insert and a millisecond a round trip: the whole copy takes tens of seconds
    // however fast the machine is, so the cancel always lands mid-table.
    setenv("DB2SIM_LATENCY_US", "1000", 1);
    struct unset_latency {
        ~unset_latency() { unsetenv("DB2SIM_LATENCY_US"); }
    } unset_at_end;
    conv_->get_db2_engine().set_array_rows(10);
    conv_->connect_mysql_server();
    conv_->connect_db2_server(tk_u16(alias_));
    open_wizard(true);
    auto* progress = page<progress_page>();
    ASSERT_EQ(progress, sheet().currentPage());

    QElapsedTimer clock;
    clock.start();
    auto* status = progress->control<QLabel>(1323);
    while ((conv_->current_record() < 1000 || status->text().isEmpty()) && clock.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ASSERT_FALSE(conv_->finished()) << "the copy ended before it could be cancelled";
    EXPECT_EQ("Processing table 'numbers'", status->text());
    // Rate and time left come once the table has run for a tick or two.
    QRegularExpression figures(
        "^Table 1 of 1: \\d+ of 200000 records, \\d+ records/s, "
        "\\d+:\\d\\d left$");
    clock.restart();
    while (!figures.match(progress->control<QLabel>(1324)->text()).hasMatch() &&
           !conv_->finished() && clock.elapsed() < 30000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_TRUE(figures.match(progress->control<QLabel>(1324)->text()).hasMatch())
        << progress->control<QLabel>(1324)->text().toStdString();
    EXPECT_EQ("Errors: 0    Warnings: 0", progress->control<QLabel>(1325)->text());
    EXPECT_LT(progress->control<QProgressBar>(1321)->value(), 100);

    // No keeps the run going; Cancel, Escape and the close box all ask.
    seen_box kept = box_of([this] { sheet().reject(); }, QMessageBox::No);
    EXPECT_EQ("Stop the conversion?", kept.text);
    EXPECT_EQ("&No", kept.default_button);
    EXPECT_TRUE(sheet().isVisible());
    EXPECT_TRUE(progress->is_converting());
    kept = box_of([this] { QTest::keyClick(&sheet(), Qt::Key_Escape); }, QMessageBox::No);
    EXPECT_EQ("Stop the conversion?", kept.text);
    EXPECT_TRUE(progress->is_converting());

    clock.restart();
    seen_box asked = box_of([this] { sheet().close(); }, QMessageBox::Yes);
    EXPECT_EQ("Stop the conversion?", asked.text);
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_FALSE(progress->is_converting());
    EXPECT_LT(clock.elapsed(), 10000);
    EXPECT_TRUE(conv_->finished());
    QStringList copied = db2_sql("SELECT COUNT(*) FROM GUISHOP.\"numbers\"");
    ASSERT_EQ(2, copied.size());
    EXPECT_LT(copied[1].toInt(), rows);
}

// The settings page's Verify box: a run in skip mode checks the table already in DB2, shows each
// check on the progress page and lists the difference, with its key, on the finish page.
TEST_F(server_fixture, the_verify_box_checks_every_table_and_lists_differences) {
    db2_sql("CREATE TABLE GUISHOP.\"customers\" (\"id\" INTEGER NOT NULL PRIMARY KEY, "
            "\"name\" VARGRAPHIC(80) NOT NULL, \"city\" VARGRAPHIC(60))");
    db2_sql("INSERT INTO GUISHOP.\"customers\" VALUES (1, 'Zoë Ørsted', 'Århus')");
    conv_->store_mysql_settings(env("QVX_MYSQL_HOST"), env("QVX_MYSQL_USER"),
                                env("QVX_MYSQL_PASSWORD"), env("QVX_MYSQL_PORT"));
    conv_->store_db2_settings(tk_u16(alias_), tk_u16(k_db2_user), tk_u16(k_db2_password));
    conv_->set_schema(u"GUISHOP");
    conv_->set_source_name(tk_u16(database_));
    open_wizard();
    go_to<sel_file_page>();
    auto* settings = page<sel_file_page>();
    ASSERT_EQ(settings, sheet().currentPage());
    auto* verify = settings->control<QAbstractButton>(1225);
    EXPECT_FALSE(verify->isChecked());
    verify->click();
    settings->control<QRadioButton>(1331)->click();  // skip existing tables
    // A table that differs counts as failed, and keys to it would only add their warnings.
    settings->control<QAbstractButton>(1231)->click();
    settings->control<QComboBox>(1317)->setEditText("GUISHOP");
    settings->control<QComboBox>(1302)->setEditText(database_.c_str());
    press_next();
    ASSERT_NE(nullptr, dynamic_cast<sel_tables_page*>(sheet().currentPage()));
    page<sel_tables_page>()->on_add_all();
    press_next();

    ASSERT_TRUE(wait_for_finish_page());
    EXPECT_TRUE(conv_->verify());
    // The difference is an error of the run, the equal copy a result line; the finish page
    // lists both and counts them in its figures, and never says "successfully".
    const std::string differs =
        "Verify customers: 1 of 2 rows differ; first at key (2): missing in DB2";
    EXPECT_EQ(std::vector<std::string>({differs, "Verified orders: 3 rows equal"}),
              shell_->errors());
    EXPECT_EQ(1u, shell_->count(wizard_shell::report_kind::error));
    EXPECT_EQ(1u, shell_->count(wizard_shell::report_kind::result));
    auto* finish = page<gui_finish_page>();
    EXPECT_EQ(QString::fromStdString(differs) + "\n\nVerified orders: 3 rows equal\n\n",
              finish->control<QPlainTextEdit>(1016)->toPlainText());
    EXPECT_EQ("Tables: 1 converted, 0 skipped, 1 failed\nRecords: 3 copied, 0 refused\n"
              "Verification: 2 tables verified, 1 differ",
              finish->control<QLabel>(1315)->text());
    EXPECT_TRUE(finish->control<QLabel>(1314)->text().startsWith("There were some errors"));
    // The last table checked, as the progress page showed it.
    EXPECT_EQ("Verified orders: 3 rows equal",
              page<progress_page>()->control<QLabel>(1326)->text());
    EXPECT_EQ(1, conv_->last_summary().tables_differ);
    EXPECT_EQ(2, conv_->last_summary().tables_verified);
}

// A run with a record DB2 refuses, a table that fails and a foreign key DB2 refuses, into a
// schema typed on the settings page: the finish page gives the figures and lists every message;
// it never says "successfully".
// The bar fills only when the run has ended.
TEST_F(server_fixture, finish_page_reports_a_refused_record_and_a_failed_table) {
    mysql("USE " + database_ +
          "; SET FOREIGN_KEY_CHECKS = 0; CREATE TABLE big (id INT PRIMARY KEY, n DECIMAL(40,0),"
          " customer_id INT, CONSTRAINT big_customer FOREIGN KEY (customer_id) REFERENCES"
          " customers (id)); INSERT INTO big VALUES (1, 5, 1),"
          " (2, 1234567890123456789012345678901234567890, 1), (3, 7, 99);");
    conv_->store_mysql_settings(env("QVX_MYSQL_HOST"), env("QVX_MYSQL_USER"),
                                env("QVX_MYSQL_PASSWORD"), env("QVX_MYSQL_PORT"));
    conv_->store_db2_settings(tk_u16(alias_), tk_u16(k_db2_user), tk_u16(k_db2_password));
    conv_->set_source_name(tk_u16(database_));
    conv_->set_schema(u"");
    open_wizard();
    go_to<sel_file_page>();
    auto* settings = page<sel_file_page>();
    ASSERT_EQ(settings, sheet().currentPage());
    auto* schemas = settings->control<QComboBox>(1317);
    EXPECT_EQ(-1, schemas->findText("GUINEW"));
    schemas->setEditText("guinew");
    press_next();
    auto* tables = page<sel_tables_page>();
    ASSERT_EQ(tables, sheet().currentPage());
    tables->on_add_all();
    // Gone from the server after it was chosen: the table fails, the run goes on.
    mysql("DROP TABLE " + database_ + ".orders");

    // The first error asks whether to go on; "Do not show" keeps the rest of the run quiet.
    modal_script go_on({[](QWidget* modal) {
        modal->findChild<QCheckBox*>("1222")->click();
        modal->findChild<QPushButton*>("2")->click();
    }});
    std::vector<int> bar_seen;
    auto* bar = page<progress_page>()->control<QProgressBar>(1321);
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (dynamic_cast<progress_page*>(sheet().currentPage())) bar_seen.push_back(bar->value());
    });
    watch.start(5);
    go_on.run([this] {
        press_next();
        ASSERT_TRUE(wait_for_finish_page());
    });
    watch.stop();
    EXPECT_EQ(1u, go_on.handled());
    for (int value : bar_seen) EXPECT_LT(value, 100);
    EXPECT_EQ(100, bar->value());

    auto* finish = page<gui_finish_page>();
    EXPECT_TRUE(finish->control<QLabel>(1314)->text().startsWith("There were some errors"));
    for (QLabel* label : finish->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("successfully")) << label->text().toStdString();
    EXPECT_EQ(
        "Tables: 2 converted, 0 skipped, 1 failed\nRecords: 4 copied, 1 refused\nForeign keys: 1 "
        "refused",
        finish->control<QLabel>(1315)->text());
    auto* report = finish->control<QPlainTextEdit>(1016);
    EXPECT_TRUE(report->isVisibleTo(finish));
    EXPECT_TRUE(report->isReadOnly());
    EXPECT_TRUE(report->textInteractionFlags() & Qt::TextSelectableByKeyboard);
    QStringList lines = report->toPlainText().split("\n\n", Qt::SkipEmptyParts);
    ASSERT_EQ(3, lines.size()) << report->toPlainText().toStdString();
    EXPECT_TRUE(lines[0].startsWith("big, record #2: Value of column \"n\" cannot be stored"))
        << lines[0].toStdString();
    EXPECT_EQ("orders: The table does not exist in the MySQL database.", lines[1]);
    // The orphan row (customer 99) keeps DB2 from creating the key.
    EXPECT_TRUE(lines[2].startsWith("big: foreign key big_customer is not created: "))
        << lines[2].toStdString();
    finish->control<QPushButton>(1117)->click();
    EXPECT_EQ(finish->control<QLabel>(1315)->text() + "\n\n" + report->toPlainText(),
              QApplication::clipboard()->text());

    EXPECT_EQ(QStringList({"id,n", "1,5", "3,7"}),
              db2_sql("SELECT \"id\", \"n\" FROM GUINEW.\"big\" ORDER BY \"id\""));
    EXPECT_EQ(3, db2_sql("SELECT \"id\" FROM GUINEW.\"customers\"").size());
}

// Quick launch with a profile whose server refuses: the wizard opens on that server's connection
// page with the profile's values and the failure in a box, instead of ending; Back leads to the
// page before it.
TEST_F(server_fixture, quick_launch_that_cannot_connect_opens_the_connection_page) {
    struct landing_case {
        const char* name;
        std::string mysql_port;
        std::string db2_alias;
        int dialog;
        int field;  // the field that shows the profile's failing value
        const char* shown;
        int back_dialog;
    };
    const landing_case cases[] = {
        {"MySQL refuses", "1", alias_, 123, 1015, "1", 103},
        {"DB2 refuses", env("QVX_MYSQL_PORT"), "NOSUCHDB", 131, 1014, "NOSUCHDB", 123},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!conv_) wizard_fixture::SetUp();
        conv_->store_mysql_settings(env("QVX_MYSQL_HOST"), env("QVX_MYSQL_USER"),
                                    env("QVX_MYSQL_PASSWORD"), c.mysql_port);
        conv_->store_db2_settings(tk_u16(c.db2_alias), tk_u16(k_db2_user), tk_u16(k_db2_password));
        conv_->set_schema(u"GUISHOP");
        conv_->set_source_name(tk_u16(database_));
        conv_->tables_and_queries() = {{u"customers", u""}};
        QTemporaryDir folder;
        std::string profile = folder.path().toStdString() + "/shop.qvx";
        conv_->store_profile(tk_u16(profile));
        close_wizard();

        seen_box failure, leave;
        int landed = 0, after_back = 0;
        QString shown;
        auto current = [] {
            return dynamic_cast<wizard_page*>(wizard_shell::get_instance().sheet().currentPage());
        };
        modal_script script({
            [&](QWidget* modal) {
                // The box stands over the page the wizard opened on, already filled in.
                landed = current()->dialog_id();
                if (auto* line = current()->control<QLineEdit>(c.field)) shown = line->text();
                answer_box(failure)(modal);
                QTimer::singleShot(0, [&] {
                    wizard_sheet& sheet = wizard_shell::get_instance().sheet();
                    sheet.button(QWizard::BackButton)->click();
                    after_back = current()->dialog_id();
                    sheet.reject();
                });
            },
            answer_box(leave, QMessageBox::Yes),
        });
        int result = -2;
        script.run([&] { result = quorvex_main(profile); });
        EXPECT_EQ(0, result);
        EXPECT_EQ(c.dialog, landed);
        EXPECT_EQ("Tarnbridge 1.0  Error", failure.title);
        EXPECT_FALSE(failure.text.isEmpty());
        EXPECT_EQ(c.shown, shown);
        EXPECT_EQ(c.back_dialog, after_back);
        EXPECT_EQ("Are you sure you want to exit the wizard?", leave.text);
    }
}
