// The wizard's last page: the result of the run (success only when nothing was refused, failed,
// found different or reported), its figures (tables converted, skipped, failed; records copied,
// refused; tables verified and differing; foreign keys refused), every error, warning and result
// line the run reported (a table's verification, say) in a scrollable, selectable list with
// "Copy", and "&Save Settings" to keep the conversion as a profile.
#pragma once

#include <QString>

#include "gui/wizard_page.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;
struct conversion_summary;

class gui_finish_page : public wizard_page {
    Q_OBJECT
public:
    gui_finish_page(QString profile_extension, QString success_text, QString error_text);
    bool page_init() override;
    // The run is over: Escape (and the window's close box) closes without asking.
    bool on_cancel() override { return true; }
    void on_save_settings();
    // Puts the figures and the whole list on the clipboard.
    void on_copy();

    // "Tables: 2 converted, 0 skipped, 1 failed\nRecords: 30 copied, 1 refused", then
    // "\nVerification: 3 tables verified, 1 differ" when the run verified its copies and
    // "\nForeign keys: 2 refused" when DB2 refused some.
    static QString figures_text(const conversion_summary& summary);

private:
    QString extension_;
    QString success_text_;
    QString error_text_;
    QLabel* heading_;
    QLabel* result_;
    QLabel* figures_;
    QPlainTextEdit* report_;
    QPushButton* copy_;
};
