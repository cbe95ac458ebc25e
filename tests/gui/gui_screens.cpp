// quorvex_screens FOLDER: walks the real wizard through its seven pages into the DB2 stand-in
// and saves a picture of each page as FOLDER/NN-name.png (for the README): the progress page
// in the middle of a large table, the finish page after a run with a refused record and a
// failed query. The servers come from
// the environment: QVX_MYSQL_HOST/PORT/USER/PASSWORD, QVX_SCREENS_DATABASE (MySQL database),
// QVX_SCREENS_ALIAS, QVX_SCREENS_DB2USER, QVX_SCREENS_DB2PASSWORD and QVX_SCREENS_SCHEMA.
// Run by scripts/screenshots under Xvfb.
#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>

#include "common/error_messages.h"
#include "gui/wizard_convertor.h"
#include "gui/finish_page.h"
#include "gui/wizard_shell.h"
#include "gui/wizard_pages.h"
#include "gui/platform_services.h"

namespace {
QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

void settle(int ms = 300) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, 20);
}
}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: quorvex_screens FOLDER\n");
        return 2;
    }
    QDir folder(QString::fromLocal8Bit(argv[1]));
    folder.mkpath(".");
    QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    tk_install_settings_store();
    wizard_error_handler handler;
    handler.load_err_map(qvx_error_message_count, qvx_error_messages);
    wizard_convertor conv;
    wizard_shell shell(wizard_title(), 501, 311, 312);
    add_wizard_pages(shell, false);
    wizard_sheet& sheet = shell.sheet();
    sheet.resize(640, 480);
    sheet.show();

    int number = 0;
    auto shoot = [&](const char* name) {
        settle();
        QString file = folder.filePath(QString("%1-%2.png").arg(++number, 2, 10, QChar('0')).arg(name));
        bool saved = sheet.grab().save(file);
        std::printf("%s %s\n", saved ? "saved" : "FAILED", file.toLocal8Bit().constData());
        return saved;
    };
    auto page_is = [&](int dialog) {
        auto* current = dynamic_cast<wizard_page*>(sheet.currentPage());
        return current != nullptr && current->dialog_id() == dialog;
    };
    auto next = [&](int expected_dialog) {
        sheet.next();
        settle(100);
        if (!page_is(expected_dialog)) {
            std::fprintf(stderr, "the wizard did not reach dialog %d\n", expected_dialog);
            std::exit(1);
        }
    };
    bool ok = shoot("welcome");
    next(123);
    auto* mysql = dynamic_cast<wizard_page*>(sheet.currentPage());
    mysql->control<QRadioButton>(1330)->click();
    mysql->control<QLineEdit>(1014)->setText(env("QVX_MYSQL_HOST"));
    mysql->control<QLineEdit>(1015)->setText(env("QVX_MYSQL_PORT"));
    mysql->control<QLineEdit>(1012)->setText(env("QVX_MYSQL_USER"));
    mysql->control<QLineEdit>(1013)->setText(env("QVX_MYSQL_PASSWORD"));
    ok &= shoot("mysql-connection");
    next(131);
    auto* db2 = dynamic_cast<wizard_page*>(sheet.currentPage());
    db2->control<QLineEdit>(1014)->setText(env("QVX_SCREENS_ALIAS"));
    db2->control<QLineEdit>(1012)->setText(env("QVX_SCREENS_DB2USER"));
    db2->control<QLineEdit>(1013)->setText(env("QVX_SCREENS_DB2PASSWORD"));
    ok &= shoot("db2-connection");
    next(106);
    auto* settings_page = dynamic_cast<wizard_page*>(sheet.currentPage());
    settings_page->control<QComboBox>(1302)->setEditText(env("QVX_SCREENS_DATABASE"));
    auto* schemas = settings_page->control<QComboBox>(1317);
    int schema = schemas->findText(env("QVX_SCREENS_SCHEMA"));
    if (schema >= 0) schemas->setCurrentIndex(schema);
    // Every copy checked: the progress page shows the last check, the finish page all of them.
    settings_page->control<QAbstractButton>(1225)->click();
    ok &= shoot("conversion-settings");
    // A report query written against a column the table does not have: it fails at run time,
    // so that the finish page has an error to show besides the refused record.
    conv.tables_and_queries()[u"monthly_report"] =
        u"SELECT month, SUM(price) FROM products GROUP BY month";
    next(127);
    auto* tables = dynamic_cast<sel_tables_page*>(sheet.currentPage());
    tables->on_add_all();
    tables->control<QListWidget>(1318)->setCurrentRow(0);
    tables->on_delete();
    ok &= shoot("table-selection");
    tables->on_add_all();
    // The errors go to the finish page without stopping at a dialog each.
    handler.set_silent(true);
    next(107);
    // Mid-copy: the big table well under way, its figures shown.
    QElapsedTimer clock;
    clock.start();
    auto* figures = sheet.currentPage()->findChild<QLabel*>("1324");
    while (page_is(107) && clock.elapsed() < 120000 &&
           !(conv.current_table_name() == u"events" && conv.current_record() > 200000 &&
             figures != nullptr && figures->text().contains("left")))
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    ok &= shoot("progress");
    clock.restart();
    while (!page_is(116) && clock.elapsed() < 120000) QApplication::processEvents(QEventLoop::AllEvents, 50);
    ok &= page_is(116) && shoot("finish");
    sheet.button(QWizard::FinishButton)->click();
    settle(100);
    return ok ? 0 : 1;
}
