/*
 * Shows the outcome of a conversion run on the wizard's last page. page_init reads the convertor's
 * last_summary and the shell's collected messages, picks the failure, warning or success text,
 * formats the figures and fills a read-only list with every message. Copy puts the figures and the
 * list on the clipboard, and Save Settings writes a profile through a file_dialog. The success and
 * error texts and the profile extension come from the constructor.
 */
#include "gui/finish_page.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

#include "gui/wizard_convertor.h"
#include "gui/file_dialog.h"
#include "gui/wizard_shell.h"
#include "gui/wizard_pages.h"
#include "gui/platform_services.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

// A last page with no title and no help; the report list stays hidden until page_init has lines
// for it.
gui_finish_page::gui_finish_page(QString profile_extension, QString success_text,
                                 QString error_text)
    : wizard_page(page_kind::last, 116, QString(), QString(), help_none),
      extension_(std::move(profile_extension)),
      success_text_(std::move(success_text)),
      error_text_(std::move(error_text)) {
    auto* layout = new QVBoxLayout(this);
    heading_ = tag(new QLabel("Conversion is Completed"), 1313);
    result_ = tag(new QLabel, 1314);
    result_->setWordWrap(true);
    figures_ = tag(new QLabel, 1315);
    figures_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    report_ = tag(new QPlainTextEdit, 1016);
    report_->setVisible(false);
    report_->setReadOnly(true);
    report_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    report_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    auto* buttons = new QHBoxLayout;
    auto* save = tag(new QPushButton("&Save Settings"), 1116);
    copy_ = tag(new QPushButton("Copy"), 1117);
    copy_->setToolTip("Copy the figures and the list to the clipboard");
    buttons->addWidget(save);
    buttons->addWidget(copy_);
    buttons->addStretch();
    layout->addWidget(heading_);
    layout->addSpacing(12);
    layout->addWidget(result_);
    layout->addWidget(figures_);
    layout->addWidget(report_, 1);
    layout->addStretch();
    layout->addLayout(buttons);
    // Neither button takes Enter from Finish.
    save->setAutoDefault(false);
    copy_->setAutoDefault(false);
    connect(save, &QPushButton::clicked, this, &gui_finish_page::on_save_settings);
    connect(copy_, &QPushButton::clicked, this, &gui_finish_page::on_copy);
}

QString gui_finish_page::figures_text(const conversion_summary& summary) {
    // Record counts are cast to qlonglong so that QString::arg formats them with its 64-bit
    // overload.
    QString text =
        QString("Tables: %1 converted, %2 skipped, %3 failed\nRecords: %4 copied, %5 refused")
            .arg(summary.tables_converted)
            .arg(summary.tables_skipped)
            .arg(summary.tables_failed)
            .arg(static_cast<qlonglong>(summary.records_copied))
            .arg(static_cast<qlonglong>(summary.records_refused));
    if (summary.verify)
        text += QString("\nVerification: %1 tables verified, %2 differ")
                    .arg(summary.tables_verified)
                    .arg(summary.tables_differ);
    // As the console's summary: only a run whose keys DB2 refused speaks of them.
    if (summary.foreign_keys_refused > 0)
        text += QString("\nForeign keys: %1 refused").arg(summary.foreign_keys_refused);
    return text;
}

bool gui_finish_page::page_init() {
    TK_TRACE(2, "gui_finish_page::page_init");
    set_title_font(heading_);
    // Cancel and Help are disabled on the next turn of the event loop rather than now, so the
    // change comes after whatever runs in the current event once page_init returns.
    QTimer::singleShot(0, this, [] {
        wizard_shell& shell = wizard_shell::get_instance();
        shell.enable_button(wizard_shell::button_cancel, false);
        shell.enable_button(wizard_shell::button_help, false);
    });
    wizard_shell& shell = wizard_shell::get_instance();
    // This is a copy, so clearing verify below changes only what this page prints, not the
    // convertor's summary.
    conversion_summary summary = wizard_conv().last_summary();
    // A run of definitions only copies nothing, so it has nothing to verify.
    if (wizard_conv().definitions_only()) summary.verify = false;
    figures_->setText(figures_text(summary));
    const size_t errors = shell.count(wizard_shell::report_kind::error);
    const size_t warnings = shell.count(wizard_shell::report_kind::warning);
    // A refused record, a failed table, a copy that differs or a refused foreign key is an error
    // even when no message came with it.
    const bool failed = errors > 0 || summary.tables_failed > 0 || summary.records_refused > 0 ||
                        summary.tables_differ > 0 || summary.foreign_keys_refused > 0 ||
                        summary.run_failed || summary.stopped;
    std::vector<wizard_shell::report_line> lines = shell.report();
    if (failed) {
        TK_TRACE(2, "Display errors");
        result_->setText(error_text_);
    } else if (warnings > 0) {
        TK_TRACE(2, "Display warnings");
        result_->setText(
            "Wizard has migrated your MySQL database to\nIBM DB2 server with the warnings "
            "below.\n\nClick 'Finish' to exit the wizard.");
    } else {
        TK_TRACE(2, "Display success-message");
        result_->setText(success_text_);
    }
    QString report;
    for (const wizard_shell::report_line& line : lines) {
        std::string message = line.text;
        // Line breaks inside a message become spaces so each entry stays one paragraph, with
        // entries separated by a blank line.
        std::replace(message.begin(), message.end(), '\n', ' ');
        report += QString::fromStdU16String(tk_from_ansi(message)) + "\n\n";
    }
    // Messages the shell dropped are counted here, not listed.
    if (shell.dropped() > 0)
        report += QString("%1 more messages were not kept.\n\n").arg(shell.dropped());
    report_->setPlainText(report);
    // The list is shown only when there is a message or a dropped count to display.
    report_->setVisible(!report.isEmpty());
    copy_->setEnabled(true);
    return true;
}

void gui_finish_page::on_copy() {
    // The clipboard text is the figures, a blank line, then the list exactly as displayed.
    QString text = figures_->text() + "\n\n" + report_->toPlainText();
    tk_copy_to_clipboard2(text.toStdU16String());
}

void gui_finish_page::on_save_settings() {
    // The dialog is owned by the wizard window and opens in no given folder; its filter and
    // default extension both come from extension_.
    file_dialog dialog(wizard(), profile_filter(extension_), "Select Profile File", QString());
    QString path = dialog.save(extension_);
    // Cancelling saves nothing. A failed store is reported as an error and the page stays as it
    // is.
    if (path.isEmpty()) return;
    try {
        wizard_conv().store_profile(path.toStdU16String());
    } catch (const tk_exception& e) {
        wizard_shell::get_instance().error(std::string(e.what()));
    }
}
