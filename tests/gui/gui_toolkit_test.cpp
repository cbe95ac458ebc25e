// The wizard's toolkit and engine room: the saved settings, the progress computation, the error
// dialogs and the error handler across threads, clipboard and bug mail.
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryDir>
#include <QThread>
#include <QUrlQuery>
#include <thread>

#include "gui/platform_services.h"
#include "gui_harness.h"
#include "tk/settings_key.h"

// Stores both sets of credentials and every option, then rebuilds the converter through
// restart_converter, so each value checked below must come back from the settings store rather
// than from the old object; the MySQL password holds a non-ASCII letter to prove it survives the
// round trip.
TEST_F(wizard_fixture, settings_survive_a_restart) {
    conv_->store_mysql_settings("db.example", "ann", "pässword", "3310");
    conv_->store_db2_settings(u"SAMPLE", u"db2inst1", u"secret");
    conv_->set_schema(u"shop");
    conv_->set_source_name(u"shop");
    conv_->set_skip_indexes(true);
    conv_->set_skip_rules(true);
    conv_->set_definitions_only(true);
    conv_->set_convert_views(false);
    conv_->set_server_time_zone(true);
    restart_converter();
    EXPECT_EQ("db.example", conv_->mysql_host());
    EXPECT_EQ("ann", conv_->mysql_user());
    EXPECT_EQ("pässword", conv_->mysql_password());
    EXPECT_EQ("3310", conv_->mysql_port());
    EXPECT_EQ(u"SAMPLE", conv_->get_destination_name());
    EXPECT_EQ(u"db2inst1", conv_->db2_user());
    EXPECT_EQ(u"secret", conv_->db2_password());
    // The schema comes back upper-cased ("shop" becomes "SHOP") while source_name keeps its case,
    // so the two are not interchangeable.
    EXPECT_EQ(u"SHOP", conv_->schema());
    EXPECT_EQ(u"shop", conv_->source_name());
    EXPECT_TRUE(conv_->skip_indexes());
    EXPECT_TRUE(conv_->skip_rules());
    EXPECT_TRUE(conv_->definitions_only());
    EXPECT_FALSE(conv_->convert_views());
    EXPECT_TRUE(conv_->server_time_zone());
}

TEST_F(wizard_fixture, empty_settings_load_the_defaults_and_report_failure) {
    // SetUp's converter found an empty settings file.
    EXPECT_TRUE(conv_->convert_views());
    EXPECT_FALSE(conv_->skip_indexes());
    EXPECT_FALSE(conv_->definitions_only());
    EXPECT_FALSE(conv_->server_time_zone()) << "TIMESTAMP columns are read in UTC unless asked";
    EXPECT_EQ("3306", conv_->mysql_port());
    // With nothing stored, serialize(false) reports failure even though the defaults above were
    // loaded.
    EXPECT_FALSE(conv_->serialize(false));

    tk_reg_key key("Software\\Ferrovane\\Tarnbridge");
    ASSERT_EQ(tk_reg_ok, key.open(tk_reg_root::current_user, key.path()));
    bool flag = true;
    // In the transfers below, the first argument chooses writing (true) or reading (false). A read
    // of a missing value fails and leaves the variable as it was, here still true.
    EXPECT_FALSE(key.transfer(false, flag, "missing"));
    EXPECT_TRUE(flag);
    std::u16string empty, text = u"kept";
    ASSERT_TRUE(key.transfer(true, empty, "empty"));
    // An empty string can be written, but reading it back counts as failure and keeps the caller's
    // value "kept".
    EXPECT_FALSE(key.transfer(false, text, "empty"));
    EXPECT_EQ(u"kept", text);
    EXPECT_THROW(key.open(tk_reg_root::none, "x"), tk_mail_assertion);
    key.close();
    // Once the key is closed, even a write is refused.
    EXPECT_FALSE(key.transfer(true, flag, "convert_views"));
}

// Each row is traced as (done + current/records) / tables, truncated to a whole percent. For
// example, (2 + 50/100) / 4 = 62.5 gives 62, and (1 + 0) / 3 gives 33. The table's fraction is
// capped at 1, so 150 of 100 on the first of two tables gives 50. The 5000000000 row needs the
// 64-bit record counts, and zero tables gives 0 whatever the other figures are.
TEST(progress, bar_position_uses_whole_percent_steps) {
    struct progress_case {
        const char* name;
        uint32_t tables, done;
        uint64_t records, current;
        uint32_t position;
    };
    const progress_case cases[] = {
        {"four tables, two done, third half copied", 4, 2, 100, 50, 62},
        {"no tables", 0, 3, 10, 5, 0},
        {"empty current table", 3, 1, 0, 0, 33},
        {"last record of the last table", 2, 1, 7, 7, 100},
        {"billions of records, half copied", 1, 0, 5000000000ULL, 2500000000ULL, 50},
        {"more copied than counted fills the table's share only", 2, 0, 100, 150, 50},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.position, progress_position(c.tables, c.done, c.records, c.current)) << c.name;
}

TEST_F(wizard_fixture, internal_error_dialog_copies_or_mails_the_text) {
    open_wizard();
    // The text has a line break and an "&" so that both the clipboard copy and the mail body can
    // be checked for whole, unaltered text.
    std::u16string text = u"Internal error: \ncode=746b5f73696e676c5c3539 & more";
    {
        dlg_error_ex dialog(text, &sheet());
        EXPECT_EQ("Tarnbridge 1.0  Error", dialog.windowTitle());
        // Button 1112 is the default, so Enter sends the bug report rather than copying.
        EXPECT_TRUE(dialog.findChild<QPushButton*>("1112")->isDefault());
        dialog.findChild<QPushButton*>("1108")->click();
        EXPECT_EQ(dlg_error_ex::result_copy, dialog.result());
        EXPECT_EQ(QString::fromStdU16String(text), QApplication::clipboard()->text());
    }
    {
        dlg_error_ex dialog(text, &sheet());
        dialog.findChild<QPushButton*>("1112")->click();
        EXPECT_EQ(dlg_error_ex::result_send_bug, dialog.result());
        // After the send button, exactly one URL is recorded in urls_, and it is inspected here
        // instead of being opened.
        ASSERT_EQ(1u, urls_.urls.size());
        const QUrl& mail = urls_.urls[0];
        EXPECT_EQ("mailto", mail.scheme());
        EXPECT_EQ(tk_support_address, mail.path().toStdString());
        QUrlQuery query(mail);
        // The subject ends with a space after the version.
        EXPECT_EQ("Bug report on Tarnbridge 1.0 ",
                  query.queryItemValue("subject", QUrl::FullyDecoded));
        // The text arrives whole: its "&" does not start another field of the mail.
        EXPECT_TRUE(query.queryItemValue("body", QUrl::FullyDecoded)
                        .startsWith(QString::fromStdU16String(text)));
    }
}

// The handler of a conversion thread: the dialog appears on the window thread while the worker
// waits for the answer.
TEST_F(wizard_fixture, continue_dialog_runs_on_the_window_thread_and_can_silence_the_rest) {
    open_wizard();
    QThread* dialog_thread = nullptr;
    QString caption;
    // The script answers the modal: it ticks check box 1222, which silences later dialogs, then
    // presses button "2". It also records the thread and title of the modal for the checks below.
    modal_script script({[&](QWidget* modal) {
        dialog_thread = modal->thread();
        caption = modal->windowTitle();
        modal->findChild<QCheckBox*>("1222")->click();
        modal->findChild<QPushButton*>("2")->click();
    }});
    bool returned = false;
    script.run([&] {
        std::thread worker([&] {
            // With context "orders" and record 5, the message becomes "orders, record #5: bad
            // value", and the line break in the exception text turns into a space.
            handler_->set_context(u"orders", 5);
            handler_->handle(tk_exception("bad\nvalue", 0), 0);
            returned = true;
        });
        while (!returned) QApplication::processEvents(QEventLoop::AllEvents, 20);
        worker.join();
    });
    EXPECT_EQ(QApplication::instance()->thread(), dialog_thread);
    EXPECT_EQ("Tarnbridge 1.0  Error", caption);
    EXPECT_TRUE(handler_->silent());
    // Silenced: later errors show nothing but are still collected.
    handler_->set_context(std::string());
    handler_->handle(tk_exception("second", 0), 0);
    EXPECT_EQ((std::vector<std::string>{"orders, record #5: bad value", "second"}),
              shell_->errors());
}

TEST_F(wizard_fixture, abort_ends_the_run_and_the_report_keeps_its_limit) {
    open_wizard();
    // Button "1" aborts: handle throws tk_final_exception, and silence stays off.
    modal_script script({[](QWidget* modal) { modal->findChild<QPushButton*>("1")->click(); }});
    script.run([&] {
        EXPECT_THROW(handler_->handle(tk_exception("refused", 0), 0), tk_final_exception);
    });
    EXPECT_FALSE(handler_->silent());

    seen_box level_one;
    modal_script error_box({answer_box(level_one)});
    error_box.run([&] {
        // A level-1 exception shows a plain error box with the message as its text and still ends
        // the run.
        EXPECT_THROW(handler_->handle(tk_exception("connection lost", 1), 0), tk_final_exception);
    });
    EXPECT_EQ("connection lost", level_one.text);
    EXPECT_EQ("Tarnbridge 1.0  Error", level_one.title);

    // Every error and warning is kept up to the limit, and counted past it.
    handler_->set_silent(true);
    handler_->warn(u"orders", u"the comment is dropped");
    const size_t more = wizard_shell::max_errors + 5;
    // Two errors ("refused", "connection lost") and one warning are recorded before this loop, so
    // of the more = max_errors + 5 errors, only e0 to e(max_errors - 4) fit, which is max_errors -
    // 3 entries. The remaining 8 are dropped but still counted, giving more + 2 errors in total
    // and one warning.
    for (size_t error_idx = 0; error_idx < more; ++error_idx)
        handler_->handle(tk_exception("e" + std::to_string(error_idx), 0), 1);
    std::vector<std::string> errors = shell_->errors();
    ASSERT_EQ(wizard_shell::max_errors, errors.size());
    EXPECT_EQ("refused", errors.front());
    EXPECT_EQ("Warning: orders: the comment is dropped", errors[2]);
    EXPECT_EQ("e" + std::to_string(wizard_shell::max_errors - 4), errors.back());
    EXPECT_EQ(8u, shell_->dropped());
    EXPECT_EQ(more + 2, shell_->count(wizard_shell::report_kind::error));
    EXPECT_EQ(1u, shell_->count(wizard_shell::report_kind::warning));
}

// The install step puts the wizard, its help pages, its desktop entry and the entry's icon where
// a Linux desktop looks for them; the installed program answers --help and --version on standard
// output without a display, so without opening a window.
TEST(command_line, installed_wizard_prints_help_and_version_without_a_window) {
    QTemporaryDir prefix;
    QProcess install;
    // cmake installs only the "wizard" component into a temporary prefix, so the checks see just
    // what that component places.
    install.start(QVX_TEST_CMAKE, {"--install", QVX_TEST_BINARY_DIR, "--component", "wizard",
                                   "--prefix", prefix.path()});
    ASSERT_TRUE(install.waitForFinished(60000));
    ASSERT_EQ(0, install.exitCode()) << install.readAllStandardError().toStdString();
    const QString root = prefix.path();
    for (const char* file : {"bin/quorvex", "share/applications/quorvex.desktop",
                             "share/icons/hicolor/scalable/apps/quorvex.svg",
                             "share/quorvex/help/index.html", "share/quorvex/help/1017.html"})
        EXPECT_TRUE(QFileInfo::exists(root + "/" + file)) << file;

    QFile entry(root + "/share/applications/quorvex.desktop");
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList lines = QString::fromUtf8(entry.readAll()).split('\n');
    EXPECT_EQ("[Desktop Entry]", lines.value(0));
    for (const char* line : {"Type=Application", "Name=Tarnbridge", "Exec=quorvex %f",
                             "Icon=quorvex", "Terminal=false"})
        EXPECT_TRUE(lines.contains(line)) << line;

    struct option_case {
        const char* option;
        const char* output_starts;
    };
    const option_case cases[] = {{"--version", "quorvex (Tarnbridge) 1.0\n"},
                                 {"--help", "Usage: quorvex [PROFILE]\n"}};
    for (const auto& c : cases) {
        QProcess program;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // With both display variables removed and the xcb platform forced, any attempt to open a
        // window has no server to reach.
        environment.remove("DISPLAY");
        environment.remove("WAYLAND_DISPLAY");
        // A window would need the X server that is not there: the program would fail.
        environment.insert("QT_QPA_PLATFORM", "xcb");
        program.setProcessEnvironment(environment);
        program.start(root + "/bin/quorvex", {c.option});
        ASSERT_TRUE(program.waitForFinished(30000)) << c.option;
        EXPECT_EQ(0, program.exitCode()) << c.option;
        EXPECT_TRUE(QString::fromUtf8(program.readAllStandardOutput()).startsWith(c.output_starts))
            << c.option;
        // An empty standard error together with exit code 0 shows the option was answered on
        // standard output alone.
        EXPECT_TRUE(program.readAllStandardError().isEmpty()) << c.option;
    }
}
