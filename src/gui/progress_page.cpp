// Step 5: the conversion on a worker thread, its progress on a 200 ms timer, and the error
// dialogs the conversion shows through the wizard's error handler.
#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "common/console_progress.h"
#include "common/error_messages.h"
#include "gui/wizard_convertor.h"
#include "gui/wizard_shell.h"
#include "gui/wizard_pages.h"
#include "gui/platform_services.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
// The period handed to the shell's timer when step 5 starts.
constexpr int k_progress_interval_ms = 200;

// Message text and error icon side by side, as both error dialogs show them.
void add_message(QDialog& dialog, QVBoxLayout* layout, const std::u16string& text) {
    // The row and labels are created without a parent; adding the row to the layout gives them to
    // the dialog.
    auto* row = new QHBoxLayout;
    auto* icon = new QLabel;
    icon->setPixmap(dialog.style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(32, 32));
    auto* message = new QLabel(QString::fromStdU16String(text));
    message->setObjectName("1320");
    message->setWordWrap(true);
    message->setTextInteractionFlags(Qt::TextSelectableByMouse);
    row->addWidget(icon, 0, Qt::AlignTop);
    row->addWidget(message, 1);
    layout->addLayout(row);
}

// Uses the shell's title plus " Error" when a shell exists, and plain "Error" otherwise.
QString error_caption() {
    return wizard_shell::is_initialized()
               ? QString::fromStdU16String(wizard_shell::get_instance().title()) + " Error"
               : QString("Error");
}

// The object name of each button is its result id, so a button can be found by the code that
// done() returns for it.
QPushButton* add_button(QDialogButtonBox* box, const QString& text, int id) {
    auto* button = box->addButton(text, QDialogButtonBox::ActionRole);
    button->setObjectName(QString::number(id));
    return button;
}

// Without a shell the dialog has no parent and opens as a top-level window.
QWidget* dialog_owner() {
    return wizard_shell::is_initialized() ? &wizard_shell::get_instance().sheet() : nullptr;
}
}  // namespace

uint32_t progress_position(uint32_t table_count, uint32_t tables_done, uint64_t records_in_table,
                           uint64_t current_record) {
    if (table_count == 0) return 0;
    // Each table holds an equal share of 100. Finished tables count whole shares and the current
    // table adds a fraction of its share by records. Example: 4 tables, 1 done, 250 of 1000
    // records gives 1*100/4 = 25, plus 250*100/1000/4 = 6 after integer division, so 31.
    uint32_t position = tables_done * 100 / table_count;
    // Rows added since the count was taken do not carry the bar into the next table's share.
    if (records_in_table != 0)
        position += static_cast<uint32_t>(std::min(current_record, records_in_table) * 100 /
                                          records_in_table / table_count);
    return position;
}

// "Table 3 of 3" is shown both while the third table runs and once all three are done, because
// done+1 is capped at the count. The figures are added only when one of the record counters is
// positive.
QString progress_figures(int32_t table_count, int32_t tables_done, int64_t records_in_table,
                         int64_t current_record, double seconds) {
    if (table_count <= 0) return QString();
    QString line =
        QString("Table %1 of %2").arg(std::min(tables_done + 1, table_count)).arg(table_count);
    if (records_in_table > 0 || current_record > 0)
        line += ": " + QString::fromStdString(console_progress::format_figures(
                           current_record, records_in_table, seconds));
    return line;
}

// -- progress page ----------------------------------------------------------------------------

progress_page::progress_page()
    : wizard_page(page_kind::interior, 107, "Step 5 of 5", "Database conversion is in progress",
                  help_default) {
    // The labels and the bar carry numeric tags, so the code can look them up through control<>()
    // by id. The page starts marked not complete.
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(
        new QLabel("Database conversion is in progress. Please wait until wizard completes"));
    layout->addWidget(new QLabel("moving your MySQL database to IBM DB2 server."));
    layout->addSpacing(16);
    status_ = tag(new QLabel, 1323);
    figures_ = tag(new QLabel, 1324);
    problems_ = tag(new QLabel, 1325);
    bar_ = tag(new QProgressBar, 1321);
    bar_->setRange(0, 100);
    verification_ = tag(new QLabel, 1326);
    layout->addWidget(status_);
    layout->addWidget(figures_);
    layout->addWidget(bar_);
    layout->addWidget(verification_);
    layout->addWidget(problems_);
    layout->addStretch();
    set_complete(false);
}

// Stops a running conversion so the worker does not outlive the page.
progress_page::~progress_page() {
    if (worker_.is_running()) stop_conversion();
}

// Every piece of per-run state is reset before the worker starts. The buttons are switched off in
// a zero-delay single shot, so the change runs from the event loop after page_init has returned.
bool progress_page::page_init() {
    TK_TRACE(2, "progress_page::page_init");
    QTimer::singleShot(0, this, [] {
        wizard_shell& shell = wizard_shell::get_instance();
        for (int id : {wizard_shell::button_back, wizard_shell::button_next,
                       wizard_shell::button_finish})
            shell.enable_button(id, false);
    });
    bar_->setValue(0);
    status_->clear();
    figures_->clear();
    problems_->clear();
    clock_table_.clear();
    // Together with the cleared name, -1 makes the first tick that reports a nonnegative table
    // count restart the table clock.
    clock_tables_done_ = -1;
    wizard_convertor& conv = wizard_conv();
    // The worker sets the finished flag only as the run ends, so a flag left over from an earlier
    // run would end this one on its first tick.
    conv.set_finished(false);
    conv.clear_stop_request();
    conv.clear_last_verification();
    verification_->clear();
    verification_->hide();
    wizard_shell& shell = wizard_shell::get_instance();
    // Restarting an active timer is skipped, so a second entry into step 5 keeps the shell's
    // running timer.
    if (!shell.timer_active()) shell.start_timer(k_progress_interval_ms);
    worker_.start();
    return true;
}

// Runs on the worker thread. run_worker_reported wraps conv.run, and the window thread's timer
// watches the finished flag set afterwards.
void progress_page::conversion_task::operator()() {
    wizard_convertor& conv = wizard_conv();
    run_worker_reported([&] { conv.run(); });
    // Whatever way the run ended, the page must leave step 5.
    conv.set_finished(true);
}

// Each tick copies the verification line and the shell's error and warning counts to the page.
// Once the run has finished it stops the timer, ends the worker, fills the bar and moves on.
// Otherwise it recomputes the bar and the per-table figures.
void progress_page::on_timer() {
    TK_TRACE(2, "progress_page::on_timer");
    wizard_convertor& conv = wizard_conv();
    // Shown once a table has been checked; a run without checks keeps the page as it was.
    verification_->setText(QString::fromStdU16String(tk_from_ansi(conv.last_verification())));
    verification_->setVisible(!verification_->text().isEmpty());
    wizard_shell& shell = wizard_shell::get_instance();
    const size_t errors = shell.count(wizard_shell::report_kind::error);
    const size_t warnings = shell.count(wizard_shell::report_kind::warning);
    problems_->setText(QString("Errors: %1    Warnings: %2").arg(errors).arg(warnings));
    if (conv.finished()) {
        shell.stop_timer();
        // The worker may still be unwinding after it set the flag, so it is ended here before
        // clean_up.
        if (worker_.is_running()) worker_.terminate();
        worker_.clean_up();
        // Only the end of the run fills the bar.
        bar_->setValue(100);
        // The wizard moves on only while this page is current, so a tick after the page was left
        // does not advance it.
        if (wizard() != nullptr && wizard()->currentPage() == this) wizard()->next();
        return;
    }
    const int32_t table_count = conv.table_count();
    const int32_t tables_done = conv.tables_done();
    // Negative counters are clamped to 0 before the unsigned casts; without this they would wrap
    // to huge values.
    const int64_t records = std::max<int64_t>(conv.records_in_table(), 0);
    const int64_t current = std::max<int64_t>(conv.current_record(), 0);
    uint32_t position =
        progress_position(static_cast<uint32_t>(std::max(table_count, 0)),
                          static_cast<uint32_t>(std::max(tables_done, 0)),
                          static_cast<uint64_t>(records), static_cast<uint64_t>(current));
    // The counters go back to 0 as the run ends: the bar never moves back, and it stays short
    // of 100 until the run has ended.
    int value = static_cast<int>(std::min<uint32_t>(position, 99));
    // If the bar shows 40 and the counters reset to give 12, the bar stays at 40.
    bar_->setValue(std::max(bar_->value(), value));

    std::u16string table = conv.current_table_name();
    // The clock restarts whenever the table name or the count of finished tables changes, so the
    // seconds in the figures belong to the current table.
    if (table != clock_table_ || tables_done != clock_tables_done_) {
        clock_table_ = table;
        clock_tables_done_ = tables_done;
        table_clock_.start();
    }
    status_->setText(table.empty() ? QString()
                                   : QString("Processing table '%1'").arg(
                                         QString::fromStdU16String(table)));
    figures_->setText(table.empty() ? QString()
                                    : progress_figures(table_count, tables_done, records, current,
                                                       table_clock_.elapsed() / 1000.0));
}

// With no worker running, the base class handles cancel. Answering no returns false and the wizard
// stays open.
bool progress_page::on_cancel() {
    if (!worker_.is_running()) return wizard_page::on_cancel();
    TK_TRACE(2, "progress_page::on_cancel");
    if (!wizard_shell::get_instance().question(u"Stop the conversion?", true)) return false;
    // The run may have ended while the question was open: the wizard closes all the same.
    stop_conversion();
    return true;
}

void progress_page::stop_conversion() {
    wizard_shell& shell = wizard_shell::get_instance();
    // Marking the shell as closing makes handle() skip its error dialogs, and stopping the timer
    // keeps on_timer from running while the loop below waits.
    shell.set_closing(true);
    shell.stop_timer();
    wizard_conv().request_stop();
    // The worker may be waiting for a dialog on this thread; keep answering until it ends.
    while (worker_.is_running()) {
        // Pumps events for at most 10 ms, then sleeps 5 ms, so gui_invoke calls from the worker
        // still run on this thread.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    worker_.clean_up();
}

// -- error dialogs ----------------------------------------------------------------------------

dlg_error_ex::dlg_error_ex(std::u16string text, QWidget* owner)
    : QDialog(owner), text_(std::move(text)) {
    TK_TRACE(2, "dlg_error_ex::ctor");
    setObjectName("dialog114");
    TK_TRACE(2, "dlg_error_ex::on_init");
    setWindowTitle(error_caption());
    // text_ is kept as a member because the copy and send handlers read it long after
    // construction. Send bug is the default button, so Enter sends the report.
    auto* layout = new QVBoxLayout(this);
    add_message(*this, layout, text_);
    auto* buttons = new QDialogButtonBox;
    auto* send = add_button(buttons, "Send bug", result_send_bug);
    auto* ok = add_button(buttons, "OK", result_ok);
    auto* copy = add_button(buttons, "Copy to clipboard", result_copy);
    send->setDefault(true);
    layout->addWidget(buttons);
    connect(ok, &QPushButton::clicked, this, [this] { done(result_ok); });
    connect(copy, &QPushButton::clicked, this, [this] {
        tk_copy_to_clipboard2(text_);
        done(result_copy);
    });
    connect(send, &QPushButton::clicked, this, [this] {
        // With no shell the subject gets an empty title.
        std::string title = wizard_shell::is_initialized()
                                ? tk_to_ansi(wizard_shell::get_instance().title())
                                : std::string();
        tk_send_bug(title, tk_to_ansi(text_));
        done(result_send_bug);
    });
}

// The checkbox state is held in do_not_show_, which handle() reads after exec.
dlg_error_continue::dlg_error_continue(std::u16string text, QWidget* owner) : QDialog(owner) {
    TK_TRACE(2, "dlg_error_continue::ctor");
    setObjectName("dialog115");
    TK_TRACE(2, "dlg_error_continue::on_init");
    setWindowTitle(error_caption());
    auto* layout = new QVBoxLayout(this);
    add_message(*this, layout, text);
    auto* check = new QCheckBox("&Do not show this dialog box again");
    check->setObjectName("1222");
    layout->addWidget(check);
    auto* buttons = new QDialogButtonBox;
    auto* go_on = add_button(buttons, "Continue", result_continue);
    auto* abort = add_button(buttons, "Abort", result_abort);
    go_on->setDefault(true);
    layout->addWidget(buttons);
    connect(go_on, &QPushButton::clicked, this, [this] { done(result_continue); });
    connect(abort, &QPushButton::clicked, this, [this] { done(result_abort); });
    connect(check, &QCheckBox::toggled, this, [this](bool on) { do_not_show_ = on; });
}

// -- error handler ----------------------------------------------------------------------------

wizard_error_handler::wizard_error_handler() : error_handler(0, qvx_error_messages) {}

// A warning is traced and, when the shell exists, added to its list; no dialog opens.
void wizard_error_handler::warn(const std::u16string& table_name, const std::u16string& text) {
    const std::string line = warning_line(table_name, text);
    TK_TRACE(3, "%s", line.c_str());
    if (wizard_shell::is_initialized()) wizard_shell::get_instance().append_warning(line);
}

// Level 2 shows the internal-error dialog and ends the process. Level 1 records the message, shows
// it unless silent or closing, and throws when stop is 0. Other levels ask to continue or abort.
void wizard_error_handler::handle(const tk_exception& e, int stop) {
    TK_TRACE(2, "error_handler::handle");
    if (e.level() == 2) {
        TK_TRACE(3, "Internal error:\n%s", e.what());
        std::u16string text = tk_from_ansi(e.what());
        // gui_invoke runs the dialog on the window thread; handle may be called from the
        // conversion worker.
        gui_invoke([&] {
            dlg_error_ex dialog(text, dialog_owner());
            dialog.exec();
        });
        // std::_Exit ends the process at once: no destructors, no atexit handlers and no stream
        // flush.
        std::_Exit(-1);
    }
    std::string message = build_message(e);
    TK_TRACE(3, "Error:\n%s", message.c_str());
    // Newlines become spaces so the message is a single line in the shell's error list.
    std::replace(message.begin(), message.end(), '\n', ' ');
    if (wizard_shell::is_initialized()) wizard_shell::get_instance().append_error(message);
    bool closing = wizard_shell::has_instance() && wizard_shell::get_instance().closing();

    if (e.level() == 1) {
        TK_TRACE(1, "Got 1-level error");
        if (!silent() && !closing) {
            TK_TRACE(1, "Step 1");
            if (wizard_shell::has_instance())
                wizard_shell::get_instance().error(message);
            else
                gui_invoke([&] {
                    QMessageBox box(QMessageBox::Critical, "Error", QString::fromLocal8Bit(message.c_str()));
                    box.exec();
                });
            TK_TRACE(1, "Step 2");
        }
        // Throws when stop is 0 whether or not a dialog was shown.
        if (stop == 0) throw tk_final_exception();
        return;
    }
    TK_TRACE(1, "Got 0-level error");
    if (silent() || closing) return;
    int answer = dlg_error_continue::result_continue;
    bool do_not_show = false;
    std::u16string text = tk_from_ansi(message);
    gui_invoke([&] {
        dlg_error_continue dialog(text, dialog_owner());
        answer = dialog.exec();
        do_not_show = dialog.do_not_show();
    });
    // With a nonzero stop, Abort returns normally, and the checkbox choice is still applied.
    if (answer == dlg_error_continue::result_abort && stop == 0) throw tk_final_exception();
    // Every level-0 dialog sets silent from its checkbox, so leaving the box unchecked turns
    // silent off again.
    set_silent(do_not_show);
}
