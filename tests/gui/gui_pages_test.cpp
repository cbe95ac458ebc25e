// The pages of the wizard: order, headers and buttons, the boxes and their captions, the
// connection page's Local/Remote switch, the checks of steps 3 and 4, moving tables between the
// lists, the Add Query dialog and the finish page.
#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QSettings>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <map>

#include "gui/finish_page.h"
#include "gui_harness.h"

namespace {
// The trailing blank belongs to the title, so box captions built as k_caption + " Error" contain
// two blanks.
const QString k_caption = "Tarnbridge 1.0 ";

QStringList items(const QListWidget* list) {
    QStringList names;
    for (int row = 0; row < list->count(); ++row) names << list->item(row)->text();
    return names;
}

bool usable(QAbstractButton* button) { return button->isVisible() && button->isEnabled(); }
}  // namespace

TEST_F(wizard_fixture, pages_come_in_order_with_headers_and_buttons) {
    open_wizard();
    struct expected_page {
        int dialog;
        const char* title;
        const char* subtitle;
    };
    // Listed in sheet order, with the welcome and finish pages having empty headers.
    const expected_page expected[] = {
        {103, "", ""},
        {123, "Step 1 of 5", "Connect to MySQL server"},
        {131, "Step 2 of 5", "Connect to IBM DB2 server"},
        {106, "Step 3 of 5", "Conversion Settings"},
        {127, "Step 4 of 5", "Select tables to convert"},
        {107, "Step 5 of 5", "Database conversion is in progress"},
        {116, "", ""},
    };
    QList<int> ids = sheet().pageIds();
    ASSERT_EQ(7, ids.size());
    for (int index = 0; index < 7; ++index) {
        auto* page = dynamic_cast<wizard_page*>(sheet().page(ids[index]));
        ASSERT_NE(nullptr, page) << index;
        EXPECT_EQ(expected[index].dialog, page->dialog_id()) << index;
        EXPECT_EQ(expected[index].title, page->title()) << index;
        EXPECT_EQ(expected[index].subtitle, page->subTitle()) << index;
    }
    EXPECT_EQ(k_caption, sheet().windowTitle());

    // The welcome page offers only Next; step 1 Back and Next; Back returns.
    EXPECT_FALSE(usable(sheet().button(QWizard::BackButton)));
    EXPECT_TRUE(usable(sheet().button(QWizard::NextButton)));
    EXPECT_TRUE(usable(sheet().button(QWizard::CancelButton)));
    press_next();
    ASSERT_NE(nullptr, dynamic_cast<sql_settings_page2*>(sheet().currentPage()));
    EXPECT_TRUE(usable(sheet().button(QWizard::BackButton)));
    EXPECT_TRUE(usable(sheet().button(QWizard::NextButton)));
    // Back from step 1 returns to the welcome page.
    press_back();
    EXPECT_NE(nullptr, dynamic_cast<welcome_page*>(sheet().currentPage()));
}

TEST_F(wizard_fixture, box_captions_follow_the_first_activation) {
    // The pages are added but the sheet is not shown, so boxes shown now get the bare caption and
    // no parent.
    shell_ = std::make_unique<wizard_shell>(wizard_title(), 501, 311, 312);
    add_wizard_pages(*shell_, false);
    seen_box unset = box_of([this] { shell_->error(u"before the sheet"); });
    EXPECT_EQ("Error", unset.title);
    EXPECT_EQ(nullptr, unset.parent);
    EXPECT_EQ(QMessageBox::Critical, unset.icon);

    sheet().show();
    settle();
    struct caption_case {
        const char* name;
        std::function<void()> show;
        QString caption;
        QMessageBox::Icon icon;
    };
    const caption_case cases[] = {
        {"error", [this] { shell_->error(u"e"); }, k_caption + " Error", QMessageBox::Critical},
        {"message", [this] { shell_->message(u"m"); }, k_caption + " Message",
         QMessageBox::Information},
        {"question", [this] { shell_->question(u"q", true); }, k_caption + " Question",
         QMessageBox::Question},
    };
    for (const auto& c : cases) {
        // answer_box fails when the box lacks the requested button, so the question is answered No
        // and the other boxes Ok.
        seen_box seen = box_of(c.show, c.icon == QMessageBox::Question ? QMessageBox::No
                                                                        : QMessageBox::Ok);
        EXPECT_EQ(c.caption, seen.title) << c.name;
        EXPECT_EQ(c.icon, seen.icon) << c.name;
        // Once the sheet has been shown, every box is parented to it.
        EXPECT_EQ(&sheet(), seen.parent) << c.name;
    }
}

TEST_F(wizard_fixture, cancel_asks_and_no_keeps_the_page) {
    open_wizard();
    press_next();
    // reject() asks first; answering No leaves the wizard open on the same page.
    seen_box asked = box_of([this] { sheet().reject(); }, QMessageBox::No);
    EXPECT_EQ("Are you sure you want to exit the wizard?", asked.text);
    EXPECT_EQ("&No", asked.default_button);
    EXPECT_TRUE(sheet().isVisible());
    EXPECT_NE(nullptr, dynamic_cast<sql_settings_page2*>(sheet().currentPage()));

    // Yes lets the rejection through, hiding the sheet.
    box_of([this] { sheet().reject(); }, QMessageBox::Yes);
    EXPECT_FALSE(sheet().isVisible());
    EXPECT_EQ(QDialog::Rejected, sheet().result());
}

// Window manners: the title names the program and the window has its icon; size and position
// come back after a restart; Enter presses the default button (Next) even from the editable
// schema box; Escape asks as Cancel does; Tab walks a page's fields in reading order, then the
// sheet's buttons.
TEST_F(wizard_fixture, window_remembers_its_place_and_answers_the_keyboard) {
    open_wizard();
    EXPECT_TRUE(sheet().windowTitle().startsWith("Tarnbridge 1.0"));
    EXPECT_FALSE(sheet().windowIcon().isNull());
    // The geometry is set, then close_wizard and SetUp reuse the same temporary settings folder,
    // so the restored geometry must come from settings saved by the first wizard.
    const QRect placed(123, 77, 731, 543);
    sheet().setGeometry(placed);
    settle();
    close_wizard();
    SetUp();
    open_wizard();
    EXPECT_EQ(placed, sheet().geometry());

    sheet().activateWindow();
    // Key clicks go to the focus widget, which exists only while the window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet()));
    auto key = [this](Qt::Key pressed) {
        QWidget* focused = QApplication::focusWidget();
        // Falls back to the sheet when nothing has focus.
        QTest::keyClick(focused != nullptr ? focused : &sheet(), pressed);
        settle();
    };
    // On the welcome page, Return presses the default Next button.
    key(Qt::Key_Return);
    ASSERT_NE(nullptr, dynamic_cast<sql_settings_page2*>(sheet().currentPage()));
    // Escape opens the exit question, so it is sent from inside box_of; No keeps the sheet
    // visible.
    seen_box escape = box_of([&] { key(Qt::Key_Escape); }, QMessageBox::No);
    EXPECT_EQ("Are you sure you want to exit the wizard?", escape.text);
    EXPECT_TRUE(sheet().isVisible());

    auto* mysql = page<sql_settings_page2>();
    // Remote mode enables host and port, so those fields take part in the Tab walk.
    mysql->control<QRadioButton>(1330)->click();
    sheet().activateWindow();  // back from the question box
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet()));
    mysql->control<QLineEdit>(1012)->setFocus();
    QStringList order;
    for (int step = 0; step < 5; ++step) {
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(nullptr, focused);
        // Buttons outside the page count as the sheet's buttons; page controls are named by their
        // object names.
        order << (qobject_cast<QAbstractButton*>(focused) && !mysql->isAncestorOf(focused)
                      ? "sheet button"
                      : focused->objectName());
        key(Qt::Key_Tab);
    }
    // Five presses: four fields in reading order, then a sheet button.
    EXPECT_EQ(QStringList({"1012", "1013", "1014", "1015", "sheet button"}), order);

    // The editable schema box hands Enter to the sheet: Next checks the page (opened on step 3
    // here, as a quick launch opens on a connection page).
    close_wizard();
    SetUp();
    auto* settings = open_on_settings_page();
    ASSERT_EQ(settings, sheet().currentPage());
    // An empty database makes the Next check fail with a box, proving that Enter reached Next.
    settings->control<QComboBox>(1302)->setEditText("");
    sheet().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet()));
    settings->control<QComboBox>(1317)->setFocus();
    seen_box enter = box_of([&] { key(Qt::Key_Return); });
    EXPECT_EQ("You should enter MySQL database name", enter.text);
}

TEST_F(wizard_fixture, help_opens_the_topic_page_or_says_it_is_missing) {
    open_wizard();
    // The topic of step 1 is 1017, which the file created below must match.
    press_next();  // step 1: topic 1017
    QTemporaryDir help;
    QFile page(help.path() + "/1017.html");
    ASSERT_TRUE(page.open(QIODevice::WriteOnly));
    // An empty file is enough, because only its existence is checked.
    page.close();
    shell_->set_help_folder(help.path());
    // The signal is emitted directly rather than by clicking the Help button.
    emit sheet().helpRequested();
    ASSERT_EQ(1u, urls_.urls.size());
    EXPECT_EQ(QUrl::fromLocalFile(help.path() + "/1017.html"), urls_.urls[0]);

    shell_->set_help_folder(help.path() + "/missing");
    seen_box missing = box_of([this] { emit sheet().helpRequested(); });
    EXPECT_EQ("Help file does not exist. Reinstall the program.", missing.text);
    EXPECT_EQ(k_caption + " Error", missing.title);
    // A missing topic shows a box and hands nothing to the desktop, so the count stays at one.
    EXPECT_EQ(1u, urls_.urls.size());
}

TEST_F(wizard_fixture, every_help_topic_ships_beside_the_program) {
    open_wizard();
    // Topic 0 maps to index.html and the others to their number plus .html, looked up in the real
    // help folder.
    for (int topic : {0, 1001, 1013, 1015, 1017, 1018, 1019, 1022}) {
        QString file = topic == 0 ? "index.html" : QString::number(topic) + ".html";
        EXPECT_TRUE(QFile::exists(shell_->help_folder() + "/" + file)) << topic;
    }
}

TEST_F(wizard_fixture, local_ignores_host_and_port_remote_uses_them) {
    open_wizard();
    press_next();
    auto* mysql = page<sql_settings_page2>();
    auto* local = mysql->control<QRadioButton>(1329);
    auto* remote = mysql->control<QRadioButton>(1330);
    auto* host = mysql->control<QLineEdit>(1014);
    auto* port = mysql->control<QLineEdit>(1015);
    EXPECT_TRUE(local->isChecked());  // no host saved: Local
    EXPECT_FALSE(host->isEnabled());
    EXPECT_FALSE(port->isEnabled());

    QTest::mouseClick(remote, Qt::LeftButton);
    EXPECT_TRUE(host->isEnabled());
    EXPECT_TRUE(port->isEnabled());
    // The blanks are trimmed on store: " db.example " becomes "db.example".
    host->setText(" db.example ");
    port->setText("3307");
    mysql->control<QLineEdit>(1012)->setText("ann");
    mysql->store_settings();
    EXPECT_EQ("db.example", conv_->mysql_host());
    EXPECT_EQ("3307", conv_->mysql_port());

    QTest::mouseClick(local, Qt::LeftButton);
    EXPECT_FALSE(host->isEnabled());
    mysql->store_settings();
    // In Local mode the host is stored empty and the port as 3306, even though the field still
    // holds 3307.
    EXPECT_EQ("", conv_->mysql_host());
    EXPECT_EQ("3306", conv_->mysql_port());
    EXPECT_EQ("ann", conv_->mysql_user());

    // A saved host opens the page in Remote mode with the saved values.
    conv_->store_mysql_settings("db.example", "ann", "", "3310");
    mysql->page_init();
    EXPECT_TRUE(remote->isChecked());
    EXPECT_EQ("3310", port->text());
}

TEST_F(wizard_fixture, settings_page_asks_for_database_and_schema) {
    open_wizard();
    auto* settings = page<sel_file_page>();
    auto* database = settings->control<QComboBox>(1302);
    auto* schemas = settings->control<QComboBox>(1317);
    ASSERT_TRUE(schemas->isEditable()) << "a new schema can be typed";
    struct check_case {
        const char* name;
        QString database;
        QString schema;
        QString message;
    };
    schemas->addItem("DB2INST1");
    const QString system =
        " belongs to DB2 itself and cannot receive the tables. Choose or type "
        "another schema name.";
    // The database is checked first, so an empty database is reported even when the schema is
    // valid.
    const check_case cases[] = {
        {"no database", "", "DB2INST1", "You should enter MySQL database name"},
        {"no schema", "shop", "", "You should enter DB2 schema name"},
        {"blanks only", "shop", "   ", "You should enter DB2 schema name"},
        {"a system schema typed", "shop", "SYSIBM", "The schema SYSIBM" + system},
        {"any SYS schema, in any case", "shop", "syscat2", "The schema SYSCAT2" + system},
        {"NULLID", "shop", "nullid", "The schema NULLID" + system},
    };
    for (const auto& c : cases) {
        database->setEditText(c.database);
        schemas->setEditText(c.schema);
        // on_next returns -1 to keep the page; the box appears while it runs.
        seen_box seen = box_of([&] { EXPECT_EQ(-1, settings->on_next()) << c.name; });
        EXPECT_EQ(c.message, seen.text) << c.name;
        EXPECT_EQ(QMessageBox::Information, seen.icon) << c.name;
    }
    // The database name is stored even though every check failed.
    EXPECT_EQ(u"shop", conv_->source_name());

    // The time zone TIMESTAMP columns are read in, and leaving the tables' rules out: each box
    // shows the setting and stores it.
    auto* server_time_zone = settings->control<QCheckBox>(1227);
    auto* skip_rules = settings->control<QCheckBox>(1233);
    conv_->set_server_time_zone(true);
    conv_->set_skip_rules(true);
    conv_->set_source_name(u"");  // no DB2 connection is asked for its schemas
    conv_->set_destination_name(u"");
    settings->page_init();
    EXPECT_TRUE(server_time_zone->isChecked());
    EXPECT_TRUE(skip_rules->isChecked());
    server_time_zone->setChecked(false);
    skip_rules->setChecked(false);
    settings->store_settings();
    EXPECT_FALSE(conv_->server_time_zone());
    EXPECT_FALSE(conv_->skip_rules());

    // A schema chosen from the list keeps its letter case; one typed is folded to upper case as
    // DB2 folds a name written without quotes.
    schemas->clear();
    schemas->addItem("MixedCase");
    struct store_case {
        QString typed;
        std::u16string stored;
    };
    const store_case stores[] = {
        {"MixedCase", u"MixedCase"}, {"mixedcase", u"MIXEDCASE"}, {" new_shop ", u"NEW_SHOP"}};
    for (const auto& c : stores) {
        schemas->setEditText(c.typed);
        settings->store_settings();
        EXPECT_EQ(c.stored, conv_->schema()) << c.typed.toStdString();
    }
    // A prefix match on SYS (in any case) and an exact match on NULLID are expected.
    EXPECT_TRUE(is_system_schema("SYSTOOLS") && is_system_schema("sysibmadm"));
    // "SY" is too short, "MYSYS" does not start with SYS, and "NULLIDS" is not exactly NULLID.
    EXPECT_FALSE(is_system_schema("SY") || is_system_schema("MYSYS") ||
                 is_system_schema("NULLIDS"));

    // The mode chosen is the mode of the run and the one a saved profile keeps.
    settings->control<QRadioButton>(1331)->setChecked(true);
    settings->store_settings();
    // The mode chosen on the page is expected both as the run mode and as the stored mode.
    EXPECT_EQ(quorvex_convertor::mode_skip, conv_->run_mode());
    EXPECT_EQ(quorvex_convertor::mode_skip, conv_->stored_mode());
}

TEST_F(wizard_fixture, tables_move_between_the_lists_and_queries_keep_their_text) {
    open_wizard();
    auto* tables = page<sel_tables_page>();
    auto* available = tables->control<QListWidget>(1317);
    auto* selected = tables->control<QListWidget>(1318);
    // A query that is already selected must appear in the selected list.
    conv_->tables_and_queries()[u"big_orders"] = u"SELECT * FROM orders WHERE total > 100";
    conv_->available_queries()[u"cheap"] = u"SELECT * FROM products WHERE price < 1";
    tables->show_names({u"orders", u"customers", u"products"});
    // The available list mixes queries and tables in name order; big_orders stays in the selected
    // list.
    EXPECT_EQ(QStringList({"cheap", "customers", "orders", "products"}), items(available));
    EXPECT_EQ(QStringList({"big_orders"}), items(selected));
    EXPECT_TRUE(tables->control<QPushButton>(1114)->isVisibleTo(tables));

    available->setCurrentRow(0);  // cheap, a query
    tables->on_add();
    EXPECT_EQ(1u, tables->selected_queries().count(u"cheap"));
    EXPECT_EQ(0u, tables->unselected_queries().count(u"cheap"));
    // After a move, the current row stays where it was, so the item that slid into it (customers)
    // is current.
    EXPECT_EQ("customers", available->currentItem()->text());
    tables->on_add();  // customers
    EXPECT_EQ(QStringList({"big_orders", "cheap", "customers"}), items(selected));

    // Row 1 of big_orders, cheap, customers is cheap.
    selected->setCurrentRow(1);  // cheap goes back to the available queries
    tables->on_delete();
    EXPECT_EQ(1u, tables->unselected_queries().count(u"cheap"));
    // customers slides up into row 1 and becomes current.
    EXPECT_EQ("customers", selected->currentItem()->text());

    tables->on_add_all();
    EXPECT_EQ(0, available->count());
    EXPECT_EQ(0, selected->currentRow());
    // 0 lets the sheet move on.
    ASSERT_EQ(0, tables->on_next());
    // Only tables are stored here, in the selected list's order.
    EXPECT_EQ((std::vector<std::u16string>{u"customers", u"orders", u"products"}),
              conv_->selected_tables());
    // The two selected queries, big_orders and cheap, are kept with their SQL.
    EXPECT_EQ(2u, conv_->tables_and_queries().size());
    EXPECT_TRUE(conv_->available_queries().empty());

    tables->on_del_all();
    EXPECT_EQ(0, selected->count());
    // Five items: three tables plus the two queries, now all available.
    EXPECT_EQ(5, available->count());
}

TEST_F(wizard_fixture, nothing_selected_asks_unless_there_is_nothing_to_select) {
    open_wizard();
    auto* tables = page<sel_tables_page>();
    tables->show_names({u"orders"});
    // No returns -1 and keeps the page, and No is the default button.
    seen_box asked = box_of([&] { EXPECT_EQ(-1, tables->on_next()); }, QMessageBox::No);
    EXPECT_EQ("There are no tables selected. Continue anyway?", asked.text);
    EXPECT_EQ("&No", asked.default_button);
    // Yes returns 0 with nothing stored.
    box_of([&] { EXPECT_EQ(0, tables->on_next()); }, QMessageBox::Yes);
    EXPECT_TRUE(conv_->selected_tables().empty());

    // With no names at all, on_next returns 0 and no box appears.
    tables->show_names({});
    seen_box none = box_of([&] { EXPECT_EQ(0, tables->on_next()); });
    EXPECT_FALSE(none.shown);
}

TEST(select_check, accepts_select_after_blanks_only) {
    struct select_case {
        const char* query;
        bool passes;
    };
    // Only leading whitespace is skipped and only the prefix is compared, so "selectx" passes and
    // "SELEC" does not; an empty query passes.
    const select_case cases[] = {
        {"   select * from t", true}, {"\t\r\nSELECT 1", true}, {"SELEC", false},
        {"", true},                   {"   ", false},          {"update t set a=1", false},
        {"selectx", true},
    };
    for (const auto& c : cases) EXPECT_EQ(c.passes, is_select_query(c.query)) << c.query;
}

TEST_F(wizard_fixture, add_query_checks_its_fields_and_refuses_a_duplicate_name) {
    open_wizard();
    auto* tables = page<sel_tables_page>();
    tables->show_names({u"Orders"});

    // OK's checks, in order, each keeping the dialog open.
    struct ok_case {
        const char* name;
        const char* query;
        const char* message;
        QMessageBox::Icon icon;
    };
    // The checks run in order: name, then the SELECT prefix, then emptiness, so an empty query
    // passes the prefix check and gets its own message.
    const ok_case ok_cases[] = {
        {"", "SELECT 1", "Table name is empty!", QMessageBox::Information},
        {"q", "SELEC", "The query must start with SELECT.", QMessageBox::Critical},
        {"q", "", "Query is empty!", QMessageBox::Critical},
    };
    for (const auto& c : ok_cases) {
        // The dialog is built with its values and on_ok is called directly; each failing check
        // shows a box and leaves the dialog unaccepted.
        set_query_dlg dialog(&sheet(), c.name, c.query);
        seen_box seen = box_of([&] { dialog.on_ok(); });
        EXPECT_EQ(c.message, seen.text) << c.message;
        EXPECT_EQ(c.icon, seen.icon) << c.message;
        EXPECT_NE(QDialog::Accepted, dialog.result()) << c.message;
    }

    // A name taken by a table, in another case: the box, then the dialog again with the values.
    seen_box duplicate;
    QString reopened_name, reopened_query;
    // Builds a step that fills the dialog's two fields and clicks the button named "1".
    auto fill_and_ok = [](const QString& name, const QString& query) {
        return [name, query](QWidget* modal) {
            modal->findChild<QLineEdit*>("1019")->setText(name);
            modal->findChild<QPlainTextEdit*>("1020")->setPlainText(query);
            modal->findChild<QPushButton*>("1")->click();
        };
    };
    // Steps are used in window order: the dialog, the duplicate box, then the reopened dialog.
    modal_script script({
        fill_and_ok("ORDERS", "SELECT * FROM orders"),
        answer_box(duplicate),
        [&](QWidget* modal) {
            reopened_name = modal->findChild<QLineEdit*>("1019")->text();
            reopened_query = modal->findChild<QPlainTextEdit*>("1020")->toPlainText();
            // The reopened query text is reused, so only the new name differs.
            fill_and_ok("recent_orders", reopened_query)(modal);
        },
    });
    script.run([&] { tables->on_add_query(); });
    EXPECT_EQ("Duplicate table name. Try again.", duplicate.text);
    EXPECT_EQ("ORDERS", reopened_name);
    EXPECT_EQ("SELECT * FROM orders", reopened_query);
    EXPECT_EQ(u"SELECT * FROM orders", tables->selected_queries().at(u"recent_orders"));
    EXPECT_EQ(QStringList({"recent_orders"}), items(tables->control<QListWidget>(1318)));
}

TEST_F(wizard_fixture, finish_page_shows_success_warnings_or_errors_one_per_paragraph) {
    open_wizard();
    auto* finish = page<gui_finish_page>();
    auto* report = finish->control<QPlainTextEdit>(1016);
    finish->page_init();
    EXPECT_TRUE(finish->control<QLabel>(1314)->text().startsWith("Wizard has migrated"));
    // With no errors, the report stays hidden.
    EXPECT_FALSE(report->isVisibleTo(finish));
    EXPECT_EQ("Tables: 0 converted, 0 skipped, 0 failed\nRecords: 0 copied, 0 refused",
              finish->control<QLabel>(1315)->text());

    // Warnings alone: no "successfully", and the list shows them.
    shell_->append_warning("Warning: orders: the comment is dropped");
    finish->page_init();
    EXPECT_TRUE(finish->control<QLabel>(1314)->text().contains("with the warnings below"));
    EXPECT_FALSE(finish->control<QLabel>(1314)->text().contains("successfully"));
    // Each entry is followed by a blank line.
    EXPECT_EQ("Warning: orders: the comment is dropped\n\n", report->toPlainText());
    // This also removes the warnings, as the expectations below show.
    shell_->clear_errors();

    shell_->append_error("orders, record #5: bad\nvalue");
    shell_->append_error("customers: gone");
    finish->page_init();
    EXPECT_TRUE(finish->control<QLabel>(1314)->text().startsWith("There were some errors"));
    EXPECT_TRUE(report->isVisibleTo(finish));
    EXPECT_TRUE(report->isReadOnly());
    // A line break inside an error becomes a blank, so each entry stays one paragraph.
    EXPECT_EQ("orders, record #5: bad value\n\ncustomers: gone\n\n", report->toPlainText());
    shell_->clear_errors();

    // Result lines alone (a verified copy) are listed under the success text.
    shell_->append_result("Verified orders: 3 rows equal");
    finish->page_init();
    EXPECT_TRUE(finish->control<QLabel>(1314)->text().contains("successfully"));
    EXPECT_EQ("Verified orders: 3 rows equal\n\n", report->toPlainText());

    // The figures gain a line for the checks when the run made them and one for the foreign
    // keys when DB2 refused some.
    struct figures_case {
        bool verify;
        int32_t verified;
        int32_t differ;
        int32_t keys_refused;
        QString more;
    };
    const figures_case figures[] = {
        {false, 0, 0, 0, ""},
        {true, 0, 0, 0, "\nVerification: 0 tables verified, 0 differ"},
        {true, 3, 1, 0, "\nVerification: 3 tables verified, 1 differ"},
        {false, 0, 0, 2, "\nForeign keys: 2 refused"},
        {true, 2, 0, 1, "\nVerification: 2 tables verified, 0 differ\nForeign keys: 1 refused"},
    };
    for (const auto& c : figures) {
        conversion_summary summary;
        summary.tables_converted = 3;
        summary.tables_failed = 1;
        summary.records_copied = 30;
        summary.verify = c.verify;
        summary.tables_verified = c.verified;
        summary.tables_differ = c.differ;
        summary.foreign_keys_refused = c.keys_refused;
        // The skipped and refused figures were left unset, so they read 0.
        EXPECT_EQ("Tables: 3 converted, 0 skipped, 1 failed\nRecords: 30 copied, 0 refused" +
                      c.more,
                  gui_finish_page::figures_text(summary));
    }
}

// The settings page: every control with a letter gets one of its own, none the sheet's buttons
// use, and Tab goes through the check boxes group by group after the modes.
TEST_F(wizard_fixture, settings_page_letters_are_unique_and_tab_follows_the_groups) {
    auto* settings = open_on_settings_page();
    ASSERT_EQ(settings, sheet().currentPage());

    QStringList texts;
    for (QAbstractButton* button : settings->findChildren<QAbstractButton*>()) {
        texts << button->text();
        // Every button on the page must have a shortcut letter.
        EXPECT_FALSE(QKeySequence::mnemonic(button->text()).isEmpty())
            << button->text().toStdString();
    }
    // Labels count only when they have a buddy.
    for (QLabel* label : settings->findChildren<QLabel*>())
        if (label->buddy() != nullptr) texts << label->text();
    for (QWizard::WizardButton which : {QWizard::BackButton, QWizard::NextButton,
                                        QWizard::FinishButton, QWizard::CancelButton,
                                        QWizard::HelpButton})
        texts << sheet().button(which)->text();
    std::map<QString, QString> owners;
    for (const QString& text : texts) {
        const QString letter = QKeySequence::mnemonic(text).toString();
        if (letter.isEmpty()) continue;
        // fresh is false when the letter already has an owner, and the failure names both texts.
        auto [at, fresh] = owners.emplace(letter, text);
        EXPECT_TRUE(fresh) << letter.toStdString() << ": " << at->second.toStdString() << " and "
                           << text.toStdString();
    }

    sheet().activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&sheet()));
    settings->control<QComboBox>(1317)->setFocus();
    QStringList order;
    // Nine Tab presses from the schema box: seven controls, then two sheet buttons.
    for (int step = 0; step < 9; ++step) {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        settle();
        QWidget* focused = QApplication::focusWidget();
        ASSERT_NE(nullptr, focused);
        order << (settings->isAncestorOf(focused) ? focused->objectName() : "sheet button");
    }
    EXPECT_EQ(QStringList({"1329", "1228", "1226", "1233", "1231", "1227", "1225", "sheet button",
                           "sheet button"}),
              order);
    // Definitions only copy nothing to verify.
    settings->control<QCheckBox>(1228)->setChecked(true);
    EXPECT_FALSE(settings->control<QCheckBox>(1225)->isEnabled());
    // Unchecking it enables the verify box again.
    settings->control<QCheckBox>(1228)->setChecked(false);
    EXPECT_TRUE(settings->control<QCheckBox>(1225)->isEnabled());
}

// Save Settings on the finish page writes a profile (the extension added to a bare name); Load
// profile on the welcome page of a later start brings its values into step 1.
TEST_F(wizard_fixture, a_saved_profile_loads_into_the_next_wizard) {
    QTemporaryDir folder;
    auto choose_file = [&](const QString& name) {
        return [&folder, name](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            // ASSERT inside the step only ends the step, because the lambda returns void.
            ASSERT_NE(nullptr, dialog);
            EXPECT_EQ("Select Profile File", dialog->windowTitle());
            // Typed into the name field, then confirmed once the dialog has taken it in.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(folder.path() + "/" + name);
            QTimer::singleShot(50, dialog, [dialog] { static_cast<QDialog*>(dialog)->accept(); });
        };
    };
    // These values are stored before the wizard opens so the saved profile carries them.
    conv_->store_mysql_settings("db.example", "ann", "pw", "3310");
    open_wizard();
    modal_script save({choose_file("shop")});
    save.run([this] { page<gui_finish_page>()->on_save_settings(); });
    // The bare name "shop" receives the .qvx extension.
    ASSERT_TRUE(QFile::exists(folder.path() + "/shop.qvx"));

    close_wizard();
    SetUp();
    EXPECT_EQ("db.example", conv_->mysql_host());  // the saved settings, not the profile yet
    // Cleared so that the values seen on step 1 can only come from the profile.
    conv_->store_mysql_settings("", "", "", "");
    open_wizard();
    modal_script load({choose_file("shop.qvx")});
    load.run([this] { page<welcome_page>()->on_load_profile(); });
    press_next();
    auto* mysql = page<sql_settings_page2>();
    EXPECT_TRUE(mysql->control<QRadioButton>(1330)->isChecked());
    EXPECT_EQ("db.example", mysql->control<QLineEdit>(1014)->text());
    EXPECT_EQ("3310", mysql->control<QLineEdit>(1015)->text());
    EXPECT_EQ("ann", mysql->control<QLineEdit>(1012)->text());
}

TEST(quick_launch, a_missing_profile_ends_the_program_after_its_message) {
    QTemporaryDir settings;
    // A plain TEST has no fixture, so it sets its own settings folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    seen_box seen;
    // -2 marks "not returned", so 0 proves quorvex_main ended normally.
    int result = -2;
    modal_script script({answer_box(seen)});
    script.run([&] { result = quorvex_main("\"/no/such/profile.qvx\""); });
    EXPECT_EQ(0, result);
    // No sheet is shown, so the box has the bare caption.
    EXPECT_EQ("Error", seen.title);
    EXPECT_EQ("Profile does not exist. Please verify the correct path/name was given.", seen.text);
}
