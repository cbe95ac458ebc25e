/*
 * Wraps Qt's non-native open and save dialogs around an owner, filter, title and start folder, and
 * puts the process working directory back after each dialog. save also adds the default extension
 * to a chosen name that lacks it.
 */
#include "gui/file_dialog.h"

#include <QDir>
#include <QFileDialog>

#include "tk/exceptions.h"

QString profile_filter(const QString& extension) {
    return QString("Profile Files (.%1) (*.%1);;All Files (*.*) (*)").arg(extension);
}

file_dialog::file_dialog(QWidget* owner, QString filter, QString title, QString folder)
    : owner_(owner), filter_(std::move(filter)), title_(std::move(title)), folder_(std::move(folder)) {}

QString file_dialog::open() {
    // The working directory is saved before the dialog runs and restored after it, so a folder
    // browsed in the dialog does not change later relative paths.
    QString here = QDir::currentPath();
    QString path = QFileDialog::getOpenFileName(owner_, title_, folder_, filter_, nullptr,
                                                QFileDialog::DontUseNativeDialog);
    QDir::setCurrent(here);
    return path;
}

QString file_dialog::save(const QString& default_extension) {
    if (default_extension.isEmpty()) throw tk_mail_assertion("g_f_dlg", 88);
    QString here = QDir::currentPath();
    QString path = QFileDialog::getSaveFileName(owner_, title_, folder_, filter_, nullptr,
                                                QFileDialog::DontUseNativeDialog);
    QDir::setCurrent(here);
    // A cancelled dialog returns the empty path unchanged, with no extension added.
    return path.isEmpty() ? path : with_extension(path, default_extension);
}

QString file_dialog::with_extension(const QString& path, const QString& default_extension) {
    if (default_extension.isEmpty()) throw tk_mail_assertion("g_f_dlg", 88);
    QString dotted = default_extension.startsWith('.') ? default_extension : "." + default_extension;
    // The test is a substring match anywhere in the path: "a.qvx.bak" is kept as it is, and
    // "report" becomes "report.qvx".
    return path.contains(dotted) ? path : path + dotted;
}
