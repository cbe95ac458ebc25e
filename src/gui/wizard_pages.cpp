// Start-up of the wizard program and its welcome page.
#include "gui/wizard_pages.h"

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QVBoxLayout>
#include <memory>

#include "common/error_messages.h"
#include "gui/wizard_convertor.h"
#include "gui/file_dialog.h"
#include "gui/finish_page.h"
#include "gui/wizard_shell.h"
#include "gui/platform_services.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
constexpr int k_version_major = 1;
constexpr int k_version_minor = 0;
const char k_profile_extension[] = "qvx";

// Uses the shell's error box when a shell exists, otherwise a modal box, so failures before the
// shell is built are still shown.
void show_plain_error(const QString& text) {
    if (wizard_shell::has_instance()) {
        wizard_shell::get_instance().error(text.toStdU16String());
        return;
    }
    QMessageBox box(QMessageBox::Critical, "Error", text, QMessageBox::Ok);
    box.exec();
}
}  // namespace

wizard_convertor& wizard_conv() {
    // Relies on the converter singleton being the wizard_convertor created in quorvex_main.
    return static_cast<wizard_convertor&>(quorvex_convertor::get_instance());
}

void add_wizard_pages(wizard_shell& shell, bool quick_launch) {
    // At quick launch only the progress and finish pages are added.
    if (!quick_launch) {
        shell.add_page(new welcome_page(k_profile_extension));
        shell.add_page(new sql_settings_page2);
        shell.add_page(new db2_settings_page2);
        shell.add_page(new sel_file_page);
        shell.add_page(new sel_tables_page("There are no tables selected. Continue anyway?"));
    }
    shell.add_page(new progress_page);
    shell.add_page(new gui_finish_page(
        k_profile_extension,
        "Wizard has migrated your MySQL database to\nIBM DB2 server successfully.\n\nClick "
        "'Finish' to exit the wizard.",
        "There were some errors while converting the database.\nClick 'Finish' to exit the "
        "wizard."));
}

bool connect_for_quick_launch(wizard_shell& shell, wizard_convertor& converter) {
    // Kept as an exception_ptr so the connection page can rethrow and show it later. Only
    // tk_exception is caught here; others reach quorvex_main.
    std::exception_ptr failure;
    bool mysql_failed = false;
    try {
        converter.connect_mysql_server();
    } catch (const tk_exception& e) {
        TK_TRACE(2, "QUICK LAUNCH: MySQL connection failed: %s", e.what());
        failure = std::current_exception();
        mysql_failed = true;
    }
    // DB2 is tried only after MySQL connected, so at most one failure exists and mysql_failed
    // tells which.
    if (!failure) {
        try {
            converter.connect_db2_server(converter.get_destination_name());
        } catch (const tk_exception& e) {
            TK_TRACE(2, "QUICK LAUNCH: DB2 connection failed: %s", e.what());
            failure = std::current_exception();
        }
    }
    if (!failure) return true;
    // The user corrects the profile's values where they failed and goes on from there.
    add_wizard_pages(shell, false);
    wizard_sheet& sheet = shell.sheet();
    // Exactly one page is opened: the MySQL page when MySQL failed, otherwise the DB2 page. Each
    // lambda holds its own copy of the exception_ptr.
    for (int id : sheet.pageIds()) {
        if (auto* page = dynamic_cast<sql_settings_page2*>(sheet.page(id)); page && mysql_failed)
            shell.open_on(page, [page, failure] { page->report_connect_failure(failure); });
        if (auto* page = dynamic_cast<db2_settings_page2*>(sheet.page(id)); page && !mysql_failed)
            shell.open_on(page, [page, failure] { page->report_connect_failure(failure); });
    }
    return false;
}

std::string wizard_version() {
    // For example, 1 and 0 give the version "1.0" after the product name.
    return "Tarnbridge " + std::to_string(k_version_major) + "." + std::to_string(k_version_minor);
}

std::u16string wizard_title() {
    // The empty last argument leaves a trailing blank after the version. snprintf cuts anything
    // beyond 63 characters.
    char title[64];
    std::snprintf(title, sizeof title, "Tarnbridge %d.%d %s", k_version_major, k_version_minor,
                  "");
    return tk_u16(title);
}

int quorvex_main(const std::string& command_line) {
    tk_install_settings_store();
    wizard_error_handler handler;
    handler.load_err_map(qvx_error_message_count, qvx_error_messages);
    // The check of the window system's version that the original platform needed has no
    // counterpart here: Qt refuses to start on a platform it cannot serve.
    int result = 0;
    std::unique_ptr<wizard_convertor> converter;
    try {
        converter = std::make_unique<wizard_convertor>();
        std::u16string profile;
        // A command line that fails to convert starts the normal wizard instead of a quick launch.
        bool quick_launch = !command_line.empty() && tk_ansi_to_wide(command_line.c_str(), profile);
        if (quick_launch) {
            TK_TRACE(2, "QUICK LAUNCH: profile=%s", command_line.c_str());
            // An unreadable profile goes to the error handler below, and the result is 0.
            if (!converter->load_profile(profile))
                throw tk_exception("The profile " + command_line + " could not be read.", 1);
        }

        wizard_shell shell(wizard_title(), 501, 311, 312);
        // Short-circuit: the normal wizard always adds its pages. At quick launch pages are added
        // only if both servers connected; otherwise connect_for_quick_launch has already added all
        // pages.
        if (!quick_launch || connect_for_quick_launch(shell, *converter))
            add_wizard_pages(shell, quick_launch);
        result = shell.run();
    } catch (const tk_exception& e) {
        // The handler may end with tk_final_exception, which is swallowed here.
        try {
            handler.handle(e, 1);
        } catch (const tk_final_exception&) {
        }
        result = 0;
    } catch (const tk_final_exception&) {
        result = 0;
    } catch (const std::exception& e) {
        show_plain_error(QString::fromLocal8Bit(e.what()));
        result = 0;
    }
    // The converter's destructor saves the settings here, after the shell was destroyed on leaving
    // the try block.
    converter.reset();
    return result;
}

// ---------------------------------------------------------------------------------------------

welcome_page::welcome_page(QString profile_extension)
    : wizard_page(page_kind::first, 103, QString(), QString(), 1018),
      extension_(std::move(profile_extension)) {
    auto* layout = new QVBoxLayout(this);
    // The heading's font is set in page_init on every activation, not here.
    heading_ = tag(new QLabel("Welcome to the Database\nConversion Wizard\n"), 1337);
    layout->addWidget(heading_);
    for (const char* line :
         {"This wizard helps you move MySQL database to IBM DB2",
          "server. Click 'Next' to continue.", "", "WARNING: conversion productivity strongly depends",
          "on amount of available memory. It is recommended that",
          "you exit all programs before continue with the wizard."})
        layout->addWidget(new QLabel(line));
    layout->addStretch();
    auto* load = tag(new QPushButton("Load profile"), 1115);
    // The page opens with the focus here; Enter still means Next (Space presses this button).
    load->setAutoDefault(false);
    layout->addWidget(load, 0, Qt::AlignLeft);
    // Member function slot, so the button's slot is called only while the page exists.
    connect(load, &QPushButton::clicked, this, &welcome_page::on_load_profile);
}

bool welcome_page::page_init() {
    TK_TRACE(2, "welcome_page::page_init");
    // Reapplied on each activation, forward or back.
    set_title_font(heading_);
    return true;
}

void welcome_page::on_load_profile() {
    file_dialog dialog(wizard(), profile_filter(extension_), "Select Profile File", QString());
    QString path = dialog.open();
    // A cancelled dialog gives an empty path and changes nothing.
    if (path.isEmpty()) return;
    try {
        // A false result and a thrown tk_exception are both shown as errors; the page stays where
        // it is.
        if (!wizard_conv().load_profile(path.toStdU16String()))
            wizard_shell::get_instance().error(u"The profile could not be read: a setting comes "
                                               u"before the first section.");
    } catch (const tk_exception& e) {
        wizard_shell::get_instance().error(std::string(e.what()));
    }
}
