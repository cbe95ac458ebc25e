/*
 * Runs a test action while answering the modal windows it opens. A 10 ms timer keeps firing inside
 * each modal window's own event loop, hands every newly shown window to the next scripted step,
 * and tags it with the qvx_answered property so it is handled only once. box_of wraps this with a
 * single step that copies a message box into a seen_box. url_recorder catches desktop URLs for as
 * long as it lives. wizard_fixture points QSettings at a temporary folder, builds the handler and
 * converter, and then builds and shows the wizard; settle pumps events after each move.
 */
#include "gui_harness.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>

#include "common/error_messages.h"
#include "gui/platform_services.h"

// The timer is started before the action, so its ticks are delivered by the nested event loop of
// any modal exec() that the action enters. The action itself runs synchronously.
void modal_script::run(const std::function<void()>& action) {
    QTimer poll;
    QElapsedTimer waiting;
    waiting.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // Windows that are missing, hidden or already tagged are not answered again.
        if (modal == nullptr || !modal->isVisible() || modal->property("qvx_answered").toBool()) {
            // With no modal window up, the clock keeps resetting, so the 20 s limit counts only
            // while an answered window stays open.
            if (modal == nullptr) waiting.restart();
            if (modal != nullptr && waiting.elapsed() > 20000) {
                ADD_FAILURE() << "unanswered window: " << modal->windowTitle().toStdString();
                modal->setProperty("qvx_answered", true);
                if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            }
            return;
        }
        // The window is tagged before its step runs, because a click inside the step may enter
        // another nested loop where this timer fires again.
        modal->setProperty("qvx_answered", true);
        waiting.restart();
        if (next_ < steps_.size()) {
            // next_ is advanced before the step runs, so a window opened from inside this step
            // receives the following step.
            steps_[next_++](modal);
        } else {
            auto* message = modal->findChild<QLabel*>("1320");  // the error dialogs' text
            // Extra windows fail the test and are rejected so the action can still return.
            ADD_FAILURE() << "unexpected window: " << modal->windowTitle().toStdString() << " "
                          << modal->metaObject()->className() << " "
                          << (message != nullptr ? message->text().toStdString() : "");
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
        }
    });
    poll.start(10);
    action();
    // One more pass lets events posted while the action ended be delivered before the local timer
    // is destroyed.
    QApplication::processEvents();
}

modal_script::step answer_box(seen_box& seen, QMessageBox::StandardButton button) {
    // seen is captured by reference, so it must outlive the script's run.
    return [&seen, button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (box == nullptr) {
            ADD_FAILURE() << "expected a message box, got " << modal->metaObject()->className();
            if (auto* dialog = qobject_cast<QDialog*>(modal)) dialog->reject();
            return;
        }
        seen.shown = true;
        seen.title = box->windowTitle();
        seen.text = box->text();
        seen.icon = box->icon();
        // An empty text records a box with no default button.
        seen.default_button = box->defaultButton() ? box->defaultButton()->text() : QString();
        seen.parent = box->parentWidget();
        QAbstractButton* chosen = box->button(button);
        if (chosen == nullptr) {
            ADD_FAILURE() << "the box has not the button asked for: " << seen.text.toStdString();
            // Rejecting still ends the box's event loop so the action can return.
            box->reject();
            return;
        }
        chosen->click();
    };
}

// If no box appears, seen.shown stays false, which callers use to prove that nothing was asked.
seen_box box_of(const std::function<void()>& action, QMessageBox::StandardButton button) {
    seen_box seen;
    modal_script script({answer_box(seen, button)});
    script.run(action);
    return seen;
}

url_recorder::url_recorder() {
    // While these handlers are set, QDesktopServices::openUrl calls this object's open slot
    // instead of launching an application.
    for (const char* scheme : {"file", "mailto"})
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

url_recorder::~url_recorder() {
    // The handlers are removed so that later code never reaches a destroyed recorder.
    for (const char* scheme : {"file", "mailto"}) QDesktopServices::unsetUrlHandler(scheme);
}

void wizard_fixture::SetUp() {
    ASSERT_TRUE(settings_dir_.isValid());
    // The path is set before the store, handler and converter are created, so settings read or
    // written later land in this test's temporary folder.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings_dir_.path());
    tk_install_settings_store();
    handler_ = std::make_unique<wizard_error_handler>();
    handler_->load_err_map(qvx_error_message_count, qvx_error_messages);
    conv_ = std::make_unique<wizard_convertor>();
}

void wizard_fixture::TearDown() { close_wizard(); }

void wizard_fixture::open_wizard(bool quick_launch) {
    shell_ = std::make_unique<wizard_shell>(wizard_title(), 501, 311, 312);
    add_wizard_pages(*shell_, quick_launch);
    sheet().show();
    settle();
}

sel_file_page* wizard_fixture::open_on_settings_page() {
    shell_ = std::make_unique<wizard_shell>(wizard_title(), 501, 311, 312);
    add_wizard_pages(*shell_, false);
    auto* settings = page<sel_file_page>();
    shell_->open_on(settings);
    sheet().show();
    settle();
    return settings;
}

// The sheet is hidden and destroyed before the converter, and the handler goes last, in reverse
// order of creation.
void wizard_fixture::close_wizard() {
    if (shell_) {
        sheet().hide();
        shell_.reset();
    }
    conv_.reset();
    handler_.reset();
}

void wizard_fixture::restart_converter() {
    // The old converter is destroyed before the new one is built, as happens between two program
    // starts.
    conv_.reset();
    conv_ = std::make_unique<wizard_convertor>();
}

void wizard_fixture::press_next() {
    sheet().next();
    settle();
}

void wizard_fixture::press_back() {
    sheet().back();
    settle();
}

void wizard_fixture::settle() {
    // A round can post further events, so several rounds are pumped.
    for (int round = 0; round < 3; ++round) QApplication::processEvents();
}
