// Steps 3 and 4: the conversion settings (MySQL database, DB2 schema, existing-table mode,
// options) and the choice of tables and named queries.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QVBoxLayout>
#include <cstdlib>

#include "gui/wizard_convertor.h"
#include "gui/wizard_shell.h"
#include "gui/wizard_pages.h"
#include "gui/platform_services.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
// An empty prefix always matches. "salesdb" begins with "SALES".
bool begins_nocase(const std::u16string& text, const std::u16string& prefix) {
    return text.size() >= prefix.size() &&
           tk_equal_nocase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

std::u16string wide(const QString& text) { return text.toStdU16String(); }

// The row of the first entry equal to the name without regard to case, or -1.
int find_nocase(const QListWidget* list, const QString& name) {
    // A linear scan; the first match wins, even when several names differ only in case.
    std::u16string wanted = wide(name);
    for (int row = 0; row < list->count(); ++row)
        if (tk_equal_nocase(wide(list->item(row)->text()), wanted)) return row;
    return -1;
}
}  // namespace

// The name is trimmed and then checked for a SYS prefix in any case, or for NULLID. " sysibm " and
// "SYSTEMDATA" both count as system schemas.
bool is_system_schema(const QString& schema) {
    QString name = schema.trimmed();
    return name.startsWith("SYS", Qt::CaseInsensitive) ||
           name.compare("NULLID", Qt::CaseInsensitive) == 0;
}

// -- wait dialog ------------------------------------------------------------------------------

void database_combo::showPopup() {
    // The signal reaches a slot on the same thread directly, so on_dropdown fills the list before
    // the popup opens.
    emit dropping_down();
    QComboBox::showPopup();
}

// Every 500 ms the icon steps through pictures 502 to 509 and wraps back to 502 after 509.
wait_dialog::wait_dialog(QWidget* owner) : QDialog(owner) {
    setObjectName("dialog101");
    setWindowTitle(wizard_shell::is_initialized()
                       ? QString::fromStdU16String(wizard_shell::get_instance().title())
                       : QString());
    auto* layout = new QHBoxLayout(this);
    icon_ = new QLabel;
    icon_->setObjectName("1301");
    icon_->setPixmap(wizard_picture(502));
    layout->addWidget(icon_);
    layout->addWidget(new QLabel("Connecting to MySQL server. Please wait..."));
    timer_ = new QTimer(this);
    connect(timer_, &QTimer::timeout, this, [this] {
        frame_ = (frame_ + 1) % 8;
        icon_->setPixmap(wizard_picture(502 + frame_));
    });
    timer_->start(500);
}

// Called by the worker's queued call before accept, so no frame change is left after the dialog
// closes.
void wait_dialog::stop_timer() { timer_->stop(); }

// -- step 3 -----------------------------------------------------------------------------------

sel_file_page::sel_file_page()
    : wizard_page(page_kind::interior, 106, "Step 3 of 5", "Conversion Settings", 1013),
      worker_(*this) {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(
        "Enter source database name and conversion settings. Drop down the combo box to see"));
    layout->addWidget(
        new QLabel("all available MySQL databases (you must have sufficient permissions)."));

    auto* grid = new QGridLayout;
    // NoInsert keeps typed text out of the list; only a fetch fills it.
    database_ = tag(new database_combo, 1302);
    database_->setEditable(true);
    database_->setInsertPolicy(QComboBox::NoInsert);
    auto* database_label = new QLabel("&MySQL database name:");
    database_label->setBuddy(database_);
    schemas_ = tag(new QComboBox, 1317);
    schemas_->setEditable(true);
    schemas_->setInsertPolicy(QComboBox::NoInsert);
    // A schema name is at most 128 bytes; typing stops well before a name DB2 refuses anyway.
    schemas_->lineEdit()->setMaxLength(128);
    schemas_->lineEdit()->setPlaceholderText("choose a schema or type a new one");
    auto* schema_label = new QLabel("&DB2 schema name:");
    schema_label->setBuddy(schemas_);
    grid->addWidget(database_label, 0, 0);
    grid->addWidget(database_, 0, 1);
    grid->addWidget(schema_label, 1, 0);
    grid->addWidget(schemas_, 1, 1);
    layout->addLayout(grid);

    auto* modes = new QGroupBox(" How to process existing tables: ");
    auto* modes_layout = new QHBoxLayout(modes);
    const char* mode_texts[] = {"&Overwrite", "M&erge", "&Skip"};
    // The index of each radio button is the mode number that store_settings hands to set_run_mode
    // and set_stored_mode.
    for (int mode = 0; mode < 3; ++mode) {
        modes_[mode] = tag(new QRadioButton(mode_texts[mode]), 1329 + mode);
        modes_layout->addWidget(modes_[mode]);
    }
    modes_layout->addStretch();
    layout->addWidget(modes);
    // What goes into DB2 beside the tables, and how the run reads and checks the rows, side by
    // side; each box has a letter of its own on the page (Alt+letter), none of the sheet's.
    auto* convert = new QGroupBox(" What to convert: ");
    auto* convert_layout = new QVBoxLayout(convert);
    definitions_only_ = tag(new QCheckBox("&Convert table definitions only"), 1228);
    definitions_only_->setToolTip("Create the tables without copying their records");
    skip_indexes_ = tag(new QCheckBox("Skip converting &indexes"), 1226);
    skip_rules_ = tag(new QCheckBox("Skip the tables' r&ules"), 1233);
    skip_rules_->setToolTip("Create no checks, ENUM value lists, ON UPDATE triggers or comments");
    skip_foreign_keys_ = tag(new QCheckBox("Skip creating foreign &keys"), 1231);
    for (QCheckBox* box : {definitions_only_, skip_indexes_, skip_rules_, skip_foreign_keys_})
        convert_layout->addWidget(box);
    auto* reading = new QGroupBox(" Reading and checking: ");
    auto* reading_layout = new QVBoxLayout(reading);
    // TIMESTAMP values are instants: read in UTC they stay distinct where daylight saving ends.
    server_time_zone_ = tag(new QCheckBox("TIMESTAMP in the server's &time zone"), 1227);
    server_time_zone_->setToolTip(
        "Read TIMESTAMP columns in the MySQL server's time zone (wall-clock times) instead of UTC");
    verify_ = tag(new QCheckBox("&Verify every copied table"), 1225);
    verify_->setToolTip("Read both sides again once a table is copied and compare them");
    reading_layout->addWidget(server_time_zone_);
    reading_layout->addWidget(verify_);
    reading_layout->addStretch();
    auto* options = new QHBoxLayout;
    options->addWidget(convert);
    options->addWidget(reading);
    layout->addLayout(options);
    layout->addStretch();
    // A run of definitions only copies no records, so there is nothing to verify; the choice
    // is kept for the next run.
    connect(definitions_only_, &QCheckBox::toggled, verify_,
            [this](bool only) { verify_->setEnabled(!only); });

    // Dropping down fetches the databases. Picking an entry clears the convertor's table
    // selection.
    connect(database_, &database_combo::dropping_down, this, &sel_file_page::on_dropdown);
    connect(database_, qOverload<int>(&QComboBox::activated), this,
            [this](int) { on_sel_change(); });
}

sel_file_page::~sel_file_page() = default;

// Copies the convertor's options into the widgets. The database list is cleared only while no
// fetch has succeeded, so a good list survives later visits. The schema list is reloaded only when
// a source or destination name is known.
bool sel_file_page::page_init() {
    TK_TRACE(2, "sel_file_page::page_init");
    wizard_convertor& conv = wizard_conv();
    definitions_only_->setChecked(conv.definitions_only());
    skip_indexes_->setChecked(conv.skip_indexes());
    skip_rules_->setChecked(conv.skip_rules());
    skip_foreign_keys_->setChecked(conv.skip_foreign_keys());
    server_time_zone_->setChecked(conv.server_time_zone());
    verify_->setChecked(conv.verify());
    verify_->setEnabled(!conv.definitions_only());
    if (!fetched_) database_->clear();
    int32_t mode = conv.stored_mode();
    // A stored mode outside 0 to 2 would index past modes_, so it throws instead.
    if (mode < 0 || mode > 2) throw tk_mail_assertion("qvx_shel", 1187);
    modes_[mode]->setChecked(true);
    if (!conv.source_name().empty() || !conv.get_destination_name().empty()) {
        database_->setEditText(QString::fromStdU16String(conv.source_name()));
        schemas_->clear();
        // If the schema fetch fails, an error is shown and the page still opens, with an empty
        // schema list.
        try {
            std::vector<std::u16string> schemas;
            conv.get_db2_schemas(schemas);
            QStringList names;
            // DB2's own schemas take no tables of a conversion: they are not offered.
            for (const auto& schema : schemas)
                if (!is_system_schema(QString::fromStdU16String(schema)))
                    names << QString::fromStdU16String(schema);
            // QStringList::sort is case sensitive. With stored "APP", the list "APP_OLD",
            // "APPDATA" sorts to "APPDATA" first ('D' comes before '_'), and that item is
            // selected.
            names.sort();
            schemas_->addItems(names);
        } catch (const tk_exception& e) {
            wizard_shell::get_instance().error(std::string(e.what()));
        }
        // The first schema (in sorted order) that begins with the stored one; a stored schema
        // that none begins with is a new one, shown as it was typed.
        const std::u16string& stored = conv.schema();
        // Clearing the index before setting the text means a stored schema that matches no item is
        // shown exactly as stored.
        schemas_->setCurrentIndex(-1);
        schemas_->setEditText(QString::fromStdU16String(stored));
        if (!stored.empty()) {
            for (int row = 0; row < schemas_->count(); ++row) {
                if (begins_nocase(wide(schemas_->itemText(row)), stored)) {
                    schemas_->setCurrentIndex(row);
                    break;
                }
            }
        }
    }
    return true;
}

// The first entry that begins with the source name, ignoring case, becomes current. An empty
// source selects the first entry, and no match leaves the combo as it was.
void sel_file_page::select_source_entry() {
    std::u16string source = wizard_conv().source_name();
    for (int index = 0; index < database_->count(); ++index) {
        if (begins_nocase(wide(database_->itemText(index)), source)) {
            database_->setCurrentIndex(index);
            return;
        }
    }
}

void sel_file_page::on_dropdown() {
    TK_TRACE(2, "sel_file_page::on_dropdown");
    if (!fetched_) {
        // The typed text is saved because clearing the combo would lose it.
        QString typed = database_->currentText();
        listed_ = false;
        wait_dialog dialog(wizard());
        // wait_ must be set before start, because the worker reads it to close the dialog.
        wait_ = &dialog;
        worker_.start();
        // exec blocks in its own event loop until the worker's queued call accepts the dialog.
        dialog.exec();
        if (worker_.is_running()) worker_.terminate();
        worker_.clean_up();
        wait_ = nullptr;
        // listed_ is set only when the fetch succeeded. After a failure the list is left alone and
        // fetched_ stays false, so the next drop-down tries again.
        if (listed_) {
            database_->clear();
            for (const auto& name : names_) database_->addItem(QString::fromStdU16String(name));
            database_->setEditText(typed);
            fetched_ = true;
        }
    }
    select_source_entry();
}

// Runs on the worker thread. The queued invokeMethod makes stop_timer and accept run on the
// dialog's thread instead.
void sel_file_page::animation::operator()() {
    TK_TRACE(2, "sel_file_page::animation::operator()");
    page_.names_.clear();
    run_worker_reported([this] {
        page_.names_ = wizard_conv().get_mysql_databases();
        page_.listed_ = true;
    });
    wait_dialog* dialog = page_.wait_;
    QMetaObject::invokeMethod(
        dialog,
        [dialog] {
            dialog->stop_timer();
            dialog->accept();
        },
        Qt::QueuedConnection);
}

void sel_file_page::on_sel_change() {
    TK_TRACE(2, "sel_file_page::on_sel_change");
    wizard_conv().clear_selection();
}

// Copies every widget into the convertor; both on_back and on_next call it.
void sel_file_page::store_settings() {
    wizard_convertor& conv = wizard_conv();
    conv.set_definitions_only(definitions_only_->isChecked());
    conv.set_skip_indexes(skip_indexes_->isChecked());
    conv.set_skip_rules(skip_rules_->isChecked());
    conv.set_skip_foreign_keys(skip_foreign_keys_->isChecked());
    conv.set_server_time_zone(server_time_zone_->isChecked());
    conv.set_verify(verify_->isChecked());
    QString source = database_->currentText();
    if (source.isEmpty()) TK_TRACE(2, "Failed to exract text of selected item");
    conv.set_source_name(wide(source));
    const QString schema = schemas_->currentText().trimmed();
    // Only an exact, case-sensitive match counts as listed. With "MyData" in the list, typed
    // "mydata" is treated as typed text.
    const int listed =
        schema.isEmpty()
            ? -1
            : schemas_->findText(schema, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    if (schema.isEmpty()) {
        TK_TRACE(2, "Failed to exract select item from list");
        conv.set_schema(std::u16string());
    } else if (listed >= 0) {
        // An item of the database's list: its exact name, which may be in mixed case.
        conv.set_schema_as_chosen(wide(schema));
    } else {
        // Typed: folded to upper case as DB2 folds a name written without quotes.
        conv.set_schema(wide(schema));
    }
    // The mode chosen is also the one a saved profile keeps.
    for (int mode = 0; mode < 3; ++mode) {
        // Only the checked button writes; if none is checked, both modes keep their old values.
        if (!modes_[mode]->isChecked()) continue;
        conv.set_run_mode(mode);
        conv.set_stored_mode(mode);
    }
}

// Settings are saved even when going back, and 0 lets the wizard leave the page.
int sel_file_page::on_back() {
    store_settings();
    return 0;
}

// Checks run in this order and the first failure returns -1, so the wizard stays on step 3. The
// database check asks the server, so it runs last.
int sel_file_page::on_next() {
    store_settings();
    wizard_convertor& conv = wizard_conv();
    wizard_shell& shell = wizard_shell::get_instance();
    if (conv.source_name().empty()) {
        shell.message(u"You should enter MySQL database name");
        return -1;
    }
    if (conv.schema().empty()) {
        shell.message(u"You should enter DB2 schema name");
        return -1;
    }
    if (is_system_schema(QString::fromStdU16String(conv.schema()))) {
        shell.message(u"The schema " + conv.schema() +
                      u" belongs to DB2 itself and cannot receive the tables. Choose or type "
                      u"another schema name.");
        schemas_->setFocus();
        return -1;
    }
    try {
        if (!conv.is_mysql_base_exist(conv.source_name())) {
            shell.message(u"MySQL database does not exist");
            return -1;
        }
    } catch (const tk_exception& e) {
        shell.error(std::string(e.what()));
        return -1;
    }
    return 0;
}

// -- Add Query dialog -------------------------------------------------------------------------

bool is_select_query(const QString& query) {
    // Leading tabs, newlines, carriage returns and spaces are skipped before the first six
    // characters are compared. "  select * from t" passes, and so does "SELECTED" because only six
    // characters are compared. A query of blanks only fails.
    qsizetype start = 0;
    while (start < query.size() && QString("\t\n\r ").contains(query[start])) ++start;
    // An empty query passes, so on_ok can show its own "Query is empty!" message.
    if (query.isEmpty()) return true;
    if (query.size() - start < 6) return false;
    return query.mid(start, 6).compare("SELECT", Qt::CaseInsensitive) == 0;
}

// name_ and query_ hold the starting values and are replaced only by an accepted entry.
set_query_dlg::set_query_dlg(QWidget* owner, QString name, QString query)
    : QDialog(owner), name_(std::move(name)), query_(std::move(query)) {
    setObjectName("dialog128");
    setWindowTitle("Add Query");
    auto* layout = new QVBoxLayout(this);
    name_edit_ = new QLineEdit;
    name_edit_->setObjectName("1019");
    name_edit_->setMaxLength(2047);
    query_edit_ = new QPlainTextEdit;
    query_edit_->setObjectName("1020");
    auto* name_label = new QLabel("Store as Table:");
    name_label->setBuddy(name_edit_);
    auto* query_label = new QLabel("Query:");
    query_label->setBuddy(query_edit_);
    layout->addWidget(name_label);
    layout->addWidget(name_edit_);
    layout->addWidget(query_label);
    layout->addWidget(query_edit_, 1);
    auto* buttons = new QDialogButtonBox;
    auto* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setObjectName("1");
    auto* cancel = buttons->addButton(QDialogButtonBox::Cancel);
    cancel->setObjectName("2");
    auto* test = buttons->addButton("Test Query", QDialogButtonBox::ActionRole);
    test->setObjectName("129");
    auto* help = buttons->addButton(QDialogButtonBox::Help);
    help->setObjectName("9");
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, &set_query_dlg::on_ok);
    connect(cancel, &QPushButton::clicked, this, &set_query_dlg::on_cancel);
    connect(test, &QPushButton::clicked, this, &set_query_dlg::on_test_query);
    connect(help, &QPushButton::clicked, this, &set_query_dlg::on_help);

    TK_TRACE(2, "set_query_dlg::on_init");
    name_edit_->setText(name_);
    query_edit_->setPlainText(query_);
    resize(520, 360);
}

// The query text is cut to 9999 characters before any check or store.
QString set_query_dlg::read_query() const { return query_edit_->toPlainText().left(9999); }

// The SELECT check runs first; only a query that passes it is sent to the convertor's test_query.
void set_query_dlg::on_test_query() {
    wizard_shell& shell = wizard_shell::get_instance();
    QString query = read_query();
    if (!is_select_query(query)) {
        shell.error(u"The query must start with SELECT.");
        return;
    }
    if (wizard_conv().test_query(wide(query)))
        shell.message(u"The query is correct.");
    else
        shell.error(tk_u16(std::string("You have an error in your query syntax. Make sure that it "
                                       "is a correct SQL SELECT-statement. Contact ") +
                           tk_support_address + " if the error persists."));
}

// An empty query passes is_select_query, so it reaches the empty check that follows. The dialog
// closes only once the name is set and the query both starts with SELECT and is nonempty.
void set_query_dlg::on_ok() {
    TK_TRACE(2, "set_query_dlg::on_ok");
    wizard_shell& shell = wizard_shell::get_instance();
    QString name = name_edit_->text();
    QString query = read_query();
    if (name.isEmpty()) {
        shell.message(u"Table name is empty!");
        return;
    }
    if (!is_select_query(query)) {
        shell.error(u"The query must start with SELECT.");
        return;
    }
    if (query.isEmpty()) {
        shell.error(u"Query is empty!");
        return;
    }
    name_ = name;
    query_ = query;
    accept();
}

void set_query_dlg::on_cancel() {
    TK_TRACE(2, "set_query_dlg::on_cancel");
    reject();
}

void set_query_dlg::on_help() { wizard_shell::get_instance().display_help(1019); }

// -- step 4 -----------------------------------------------------------------------------------

sel_tables_page::sel_tables_page(QString no_tables_question)
    : wizard_page(page_kind::interior, 127, "Step 4 of 5", "Select tables to convert", 1015),
      question_(std::move(no_tables_question)) {
    // Both lists sort their items, so moved and added entries always appear in alphabetical order.
    // The Add Query button stays hidden until show_names.
    auto* layout = new QVBoxLayout(this);
    auto* heading = tag(new QLabel, 1337);
    layout->addWidget(heading);
    auto* grid = new QGridLayout;
    auto* available_label = tag(new QLabel, 1334);
    auto* selected_label = tag(new QLabel, 1312);
    available_ = tag(new QListWidget, 1317);
    selected_ = tag(new QListWidget, 1318);
    for (QListWidget* list : {available_, selected_}) list->setSortingEnabled(true);
    available_label->setBuddy(available_);
    selected_label->setBuddy(selected_);
    auto* buttons = new QVBoxLayout;
    auto* add = tag(new QPushButton("A&dd >"), 1101);
    auto* add_all = tag(new QPushButton("Add a&ll >"), 1102);
    auto* remove = tag(new QPushButton("< &Remove"), 1111);
    auto* remove_all = tag(new QPushButton("< Re&move all"), 1110);
    add_query_ = tag(new QPushButton("&Add Query"), 1114);
    add_query_->setVisible(false);
    buttons->addStretch();
    for (QPushButton* button : {add, add_all, remove, remove_all}) buttons->addWidget(button);
    buttons->addSpacing(12);
    buttons->addWidget(add_query_);
    buttons->addStretch();
    grid->addWidget(available_label, 0, 0);
    grid->addWidget(selected_label, 0, 2);
    grid->addWidget(available_, 1, 0);
    grid->addLayout(buttons, 1, 1);
    grid->addWidget(selected_, 1, 2);
    layout->addLayout(grid);
    // Tab follows the page from left to right: the tables, the buttons, the chosen tables.
    QWidget* tab_order[] = {available_, add, add_all, remove, remove_all, add_query_, selected_};
    // Chains each widget to the next one in the array.
    for (size_t index = 1; index < std::size(tab_order); ++index)
        setTabOrder(tab_order[index - 1], tab_order[index]);

    connect(add, &QPushButton::clicked, this, &sel_tables_page::on_add);
    connect(add_all, &QPushButton::clicked, this, &sel_tables_page::on_add_all);
    connect(remove, &QPushButton::clicked, this, &sel_tables_page::on_delete);
    connect(remove_all, &QPushButton::clicked, this, &sel_tables_page::on_del_all);
    connect(add_query_, &QPushButton::clicked, this, &sel_tables_page::on_add_query);
    // A double click in the available list adds the entry. In the selected list it edits the
    // entry, which does nothing for plain tables.
    connect(available_, &QListWidget::itemDoubleClicked, this, [this] { on_add(); });
    connect(selected_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { on_edit_query(item->text()); });
}

// Names are unique across both lists, ignoring case.
bool sel_tables_page::in_lists(const QString& name) const {
    return find_nocase(available_, name) >= 0 || find_nocase(selected_, name) >= 0;
}

// If the table fetch fails, an error is shown and the lists are filled from an empty name list.
bool sel_tables_page::page_init() {
    control<QLabel>(1337)->setText("Select MySQL tables to convert into DB2 format.");
    control<QLabel>(1334)->setText("&Available tables:");
    control<QLabel>(1312)->setText("&Selected tables:");
    std::vector<std::u16string> names;
    try {
        wizard_conv().get_all_tables(names);
    } catch (const tk_exception& e) {
        wizard_shell::get_instance().error(std::string(e.what()));
    }
    show_names(std::move(names));
    return true;
}

// Every table starts in the available list. Only queries with text from the convertor's selected
// map come back into the selected list, and each one is skipped if its name is already listed.
// Queries not yet selected are added to the available list.
void sel_tables_page::show_names(std::vector<std::u16string> names) {
    wizard_convertor& conv = wizard_conv();
    all_names_ = std::move(names);
    do_page_init();
    add_query_->setVisible(true);
    selected_queries_.clear();
    for (const auto& [name, text] : conv.tables_and_queries()) {
        QString qname = QString::fromStdU16String(name);
        if (text.empty() || in_lists(qname)) continue;
        selected_->addItem(qname);
        selected_queries_[name] = text;
    }
    unselected_queries_ = conv.available_queries();
    for (const auto& [name, text] : unselected_queries_) {
        QString qname = QString::fromStdU16String(name);
        if (!text.empty() && find_nocase(available_, qname) < 0) available_->addItem(qname);
    }
}

void sel_tables_page::do_page_init() {
    TK_TRACE(2, "sel_tables_page::do_page_init");
    available_->clear();
    selected_->clear();
    for (const auto& name : all_names_) available_->addItem(QString::fromStdU16String(name));
    // Selecting the first row lets Add work without a click.
    if (available_->count() > 0) available_->setCurrentRow(0);
}

// takeItem gives up ownership, so the unique_ptr deletes the old item after its text is copied
// into the new one. The query text moves between the maps with an exact-name lookup, so a plain
// table has no entry and moves only in the list.
void sel_tables_page::move_entry(QListWidget* from, QListWidget* to, int row) {
    std::unique_ptr<QListWidgetItem> item(from->takeItem(row));
    std::u16string name = wide(item->text());
    to->addItem(item->text());
    query_map& source = from == available_ ? unselected_queries_ : selected_queries_;
    query_map& target = from == available_ ? selected_queries_ : unselected_queries_;
    auto query = source.find(name);
    if (query != source.end()) {
        target[query->first] = query->second;
        source.erase(query);
    }
}

// The current row stays at the same index or falls back to the last one: removing row 2 of 3
// leaves row 1 current. Once the list is empty, focus moves to the selected list.
void sel_tables_page::on_add() {
    TK_TRACE(2, "sel_tables_page::on_add");
    int row = available_->currentRow();
    if (row < 0) return;
    move_entry(available_, selected_, row);
    if (available_->count() > 0) {
        available_->setCurrentRow(std::min(row, available_->count() - 1));
    } else {
        selected_->setFocus();
        selected_->setCurrentRow(0);
    }
}

void sel_tables_page::on_add_all() {
    TK_TRACE(2, "sel_tables_page::on_add_all");
    while (available_->count() > 0) move_entry(available_, selected_, 0);
    selected_->setFocus();
    if (selected_->count() > 0) selected_->setCurrentRow(0);
}

void sel_tables_page::on_delete() {
    TK_TRACE(2, "sel_tables_page::on_delete");
    int row = selected_->currentRow();
    if (row < 0) return;
    move_entry(selected_, available_, row);
    if (selected_->count() > 0) {
        selected_->setCurrentRow(std::min(row, selected_->count() - 1));
    } else {
        available_->setFocus();
        available_->setCurrentRow(0);
    }
}

void sel_tables_page::on_del_all() {
    TK_TRACE(2, "sel_tables_page::on_del_all");
    while (selected_->count() > 0) move_entry(selected_, available_, 0);
    available_->setFocus();
    if (available_->count() > 0) available_->setCurrentRow(0);
}

// After a duplicate name the dialog reopens with the last entries, so they can be corrected.
// Cancel drops the new query.
void sel_tables_page::on_add_query() {
    TK_TRACE(2, "sel_tables_page::on_add_query");
    QString name, query;
    for (;;) {
        set_query_dlg dialog(wizard(), name, query);
        if (dialog.exec() != QDialog::Accepted) return;
        name = dialog.name();
        query = dialog.query();
        if (!in_lists(name)) {
            selected_->addItem(name);
            selected_queries_[wide(name)] = wide(query);
            return;
        }
        wizard_shell::get_instance().message(u"Duplicate table name. Try again.");
    }
}

// Only names in selected_queries_ can be edited, by an exact lookup. Keeping the same name or
// changing only its case is allowed; any other name already in the lists is refused.
void sel_tables_page::on_edit_query(const QString& old_name) {
    auto entry = selected_queries_.find(wide(old_name));
    if (entry == selected_queries_.end()) return;
    QString name = old_name;
    QString query = QString::fromStdU16String(entry->second);
    for (;;) {
        set_query_dlg dialog(wizard(), name, query);
        if (dialog.exec() != QDialog::Accepted) return;
        name = dialog.name();
        query = dialog.query();
        // A new name must not take the place of another table or query.
        bool renamed = !tk_equal_nocase(wide(name), wide(old_name));
        if (!renamed || !in_lists(name)) break;
        wizard_shell::get_instance().message(u"Duplicate table name. Try again.");
    }
    selected_queries_.erase(wide(old_name));
    selected_queries_[wide(name)] = wide(query);
    int row = find_nocase(selected_, old_name);
    // find_nocase returns the first match ignoring case. The item is deleted because takeItem
    // hands over ownership.
    if (row >= 0) delete selected_->takeItem(row);
    selected_->addItem(name);
}

// The question is asked only when tables are offered, none is selected and a question text exists;
// answering no keeps the page. tables_ gets only the plain tables, because names found in
// selected_queries_ are queries.
int sel_tables_page::on_next() {
    if (available_->count() > 0 && selected_->count() == 0 && !question_.isEmpty() &&
        !wizard_shell::get_instance().question(wide(question_), true))
        return -1;
    tables_.clear();
    for (int row = 0; row < selected_->count(); ++row) {
        QListWidgetItem* item = selected_->item(row);
        // A missing item stops the step with -1, and nothing is stored in the convertor.
        if (item == nullptr) return -1;
        std::u16string name = wide(item->text());
        if (selected_queries_.count(name) == 0) tables_.push_back(name);
    }
    wizard_convertor& conv = wizard_conv();
    conv.set_selected_tables(tables_);
    // The convertor's maps are replaced only when they differ from the page's.
    if (conv.tables_and_queries() != selected_queries_) conv.tables_and_queries() = selected_queries_;
    if (conv.available_queries() != unselected_queries_)
        conv.available_queries() = unselected_queries_;
    return 0;
}
