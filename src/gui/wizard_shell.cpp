/*
 * Draws the wizard's pictures and icon, moves calls from worker threads onto the window thread,
 * and implements the QWizard subclass and the shell that owns it. wizard_sheet hands Back, Cancel,
 * Help, F1 and page changes to the current wizard_page, and has the shell save its geometry when
 * it is hidden. wizard_shell builds the sheet and picks the help folder. It sets the title, icon
 * and position on first_activation, and shows message boxes through gui_invoke so that any thread
 * may call it. The report is a mutex-guarded vector capped at max_errors, with counts per kind and
 * a count of the lines past the cap.
 */
#include "gui/wizard_shell.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHideEvent>
#include <QIcon>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QShortcut>
#include <QThread>
#include <QUrl>
#include <QtMath>
#include <cmath>
#include <cstdlib>
#include <map>

#include "common/error_handler.h"
#include "gui/wizard_page.h"
#include "gui/platform_services.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
QString to_q(const std::u16string& text) { return QString::fromStdU16String(text); }

const QColor k_deep(20, 62, 110), k_light(96, 160, 210);

// A transparent picture of the logical size, with as many pixels as the screen shows for it.
QPixmap canvas(int width, int height) {
    // The ratio comes from the application when there is one and is never below 1. At ratio 2, a
    // 164×434 canvas gets 328×868 pixels, while painters still draw in logical units.
    qreal ratio = qApp != nullptr ? qApp->devicePixelRatio() : 1.0;
    if (ratio < 1.0) ratio = 1.0;
    QPixmap pixmap(qCeil(width * ratio), qCeil(height * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// The program's icon: three white disks on a blue rounded square, drawn for a square of `size`
// pixels.
QPixmap draw_icon(int size, qreal ratio) {
    // Unlike canvas, the ratio is the caller's: wizard_icon passes 1.0 for each size, while id 501
    // passes the screen's ratio read from a 1×1 canvas.
    QPixmap pixmap(qCeil(size * ratio), qCeil(size * ratio));
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // Everything is drawn on a 32-unit grid, and scaling by size/32 makes the same coordinates
    // fill any square; at size 64 every coordinate doubles.
    painter.scale(size / 32.0, size / 32.0);
    painter.setBrush(k_deep);
    painter.setPen(Qt::NoPen);
    painter.drawRoundedRect(QRectF(2, 2, 28, 28), 6, 6);
    painter.setBrush(Qt::white);
    for (int row = 0; row < 3; ++row) painter.drawEllipse(QRectF(8, 7 + row * 6, 16, 6));
    return pixmap;
}

// An id not handled below yields a null QPixmap, which wizard_picture still caches.
QPixmap draw_picture(int id) {
    const QColor deep = k_deep, light = k_light;
    if (id == 311) {  // watermark: the tall picture of the welcome and finish pages
        // As tall as the page area of the wizard's window, so the panel reaches the buttons.
        QPixmap pixmap = canvas(164, 434);
        QPainter painter(&pixmap);
        QLinearGradient gradient(0, 0, 0, 434);
        gradient.setColorAt(0, deep);
        gradient.setColorAt(1, light);
        painter.fillRect(QRect(0, 0, 164, 434), gradient);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 200), 3));
        for (int row = 0; row < 3; ++row) {  // two stacks of disks: one database into another
            painter.drawEllipse(QRectF(24, 60 + row * 22, 50, 16));
            painter.drawEllipse(QRectF(90, 190 + row * 22, 50, 16));
        }
        // The stroke joins the two stacks, running from below the upper-left stack to above the
        // lower-right one.
        painter.drawLine(QPointF(60, 140), QPointF(104, 180));
        return pixmap;
    }
    if (id == 312) {  // header picture of the interior pages
        QPixmap pixmap = canvas(49, 49);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(light);
        painter.setPen(QPen(deep, 2));
        for (int row = 0; row < 3; ++row) painter.drawEllipse(QRectF(8, 6 + row * 12, 33, 12));
        return pixmap;
    }
    if (id == 501) return draw_icon(32, canvas(1, 1).devicePixelRatio());
    // Each of the eight ids is one frame, and id minus 502 picks the one opaque dot while the
    // other seven get alpha 70. For id 504, step 2 lies at angle π/2, which puts the dot at (27,
    // 16), right of the centre.
    if (id >= 502 && id <= 509) {  // the wait animation: a dot running round a circle
        QPixmap pixmap = canvas(32, 32);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int step = 0; step < 8; ++step) {
            double angle = step * M_PI / 4;
            int alpha = step == id - 502 ? 255 : 70;
            painter.setBrush(QColor(deep.red(), deep.green(), deep.blue(), alpha));
            painter.setPen(Qt::NoPen);
            // Angles run clockwise from the top: step 0 sits at (16, 5).
            painter.drawEllipse(QPointF(16 + 11 * std::sin(angle), 16 - 11 * std::cos(angle)), 3.5,
                                3.5);
        }
        return pixmap;
    }
    return QPixmap();
}
}  // namespace

QPixmap wizard_picture(int id) {
    // Each id is drawn only on its first request, and later calls return the stored pixmap, still
    // at the pixel ratio of that first drawing.
    static std::map<int, QPixmap> pictures;
    auto found = pictures.find(id);
    if (found == pictures.end()) found = pictures.emplace(id, draw_picture(id)).first;
    return found->second;
}

QIcon wizard_icon() {
    QIcon icon;
    // Each size is drawn at ratio 1, so the icon holds exact pixmaps from which QIcon picks the
    // closest.
    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) icon.addPixmap(draw_icon(size, 1.0));
    return icon;
}

void gui_invoke(const std::function<void()>& function) {
    QCoreApplication* app = QCoreApplication::instance();
    // With no application, or when already on its thread, the function runs directly, since a
    // blocking queued call to one's own thread would never return.
    if (app == nullptr || QThread::currentThread() == app->thread()) {
        function();
        return;
    }
    // The caller blocks until the function has run on the application's thread, so references
    // captured by the lambda stay valid throughout.
    QMetaObject::invokeMethod(app, function, Qt::BlockingQueuedConnection);
}

void run_worker_reported(const std::function<void()>& work) {
    try {
        work();
    } catch (const tk_final_exception&) {
    } catch (const tk_exception& e) {
        // A tk_final_exception raised by the handler itself is swallowed, so the worker ends
        // quietly.
        try {
            error_handler::get_instance().handle(e, 1);
        } catch (const tk_final_exception&) {
        }
    } catch (const std::exception& e) {
        // Capturing e by reference holds because gui_invoke waits for the box to close. _Exit then
        // ends the process without running destructors or atexit handlers.
        gui_invoke([&] { wizard_shell::get_instance().error(std::string(e.what())); });
        std::_Exit(-1);
    }
}

// ---------------------------------------------------------------------------------------------

wizard_sheet::wizard_sheet(wizard_shell& shell) : shell_(shell) {
    setWizardStyle(QWizard::ModernStyle);
    setOptions(QWizard::HaveHelpButton | QWizard::NoBackButtonOnStartPage |
               QWizard::DisabledBackButtonOnLastPage);
    // The sheet re-enables Back whenever it refreshes its buttons; the page has the last word.
    QAbstractButton* back_button = button(QWizard::BackButton);
    // Removes the sheet's own links from the Back button so that only the handler below reacts to
    // a click.
    back_button->disconnect(this);
    connect(back_button, &QAbstractButton::clicked, this, [this] {
        auto* page = dynamic_cast<wizard_page*>(currentPage());
        // Pages that are not wizard_page always go back; a wizard_page can refuse.
        if (page == nullptr || page->back_allowed()) go_back();
    });
    // F1 asks the current page for its help, as the Help button does.
    auto* help_key = new QShortcut(QKeySequence::HelpContents, this);
    // F1 emits the same helpRequested signal as the Help button, so both reach the page's on_help.
    connect(help_key, &QShortcut::activated, this, &QWizard::helpRequested);
    connect(this, &QWizard::currentIdChanged, this, &wizard_sheet::on_page_changed);
    connect(this, &QWizard::helpRequested, this, [this] {
        if (auto* page = dynamic_cast<wizard_page*>(currentPage())) page->on_help();
    });
}

void wizard_sheet::reject() {
    auto* page = dynamic_cast<wizard_page*>(currentPage());
    // An on_cancel that returns false keeps the sheet open.
    if (page != nullptr && !page->on_cancel()) return;
    QWizard::reject();
}

void wizard_sheet::go_back() {
    // The ordinary back() is used when there is history to return through, or when the current id
    // is 0 or -1.
    if (visitedIds().size() > 1 || currentId() <= 0) {
        back();
        return;
    }
    // Opened on this page: the one before it becomes the first of the way.
    QList<int> ids = pageIds();
    qsizetype index = ids.indexOf(currentId());
    // Index 0, or a page not found, has nothing before it.
    if (index <= 0) return;
    if (auto* current = dynamic_cast<wizard_page*>(currentPage())) current->on_back();
    // on_back was called just above, and resetting previous_id_ keeps the page change from
    // restart() from calling it a second time. With pages 0, 1, 2 and the sheet opened on 2, page
    // 1 becomes the start.
    previous_id_ = -1;
    setStartId(ids[index - 1]);
    restart();
}

void wizard_sheet::hideEvent(QHideEvent* event) {
    // Only hides the program causes, not spontaneous ones from the window system, and only for the
    // shell's own sheet after first_activation. This keeps the geometry from before set-up from
    // being saved.
    if (!event->spontaneous() && wizard_shell::has_instance() &&
        &wizard_shell::get_instance().sheet() == this && wizard_shell::is_initialized())
        wizard_shell::get_instance().save_geometry();
    QWizard::hideEvent(event);
}

void wizard_sheet::on_page_changed(int id) {
    auto* previous = dynamic_cast<wizard_page*>(page(previous_id_));
    // The page left is told on_back only when the new id is lower, since addPage gives ascending
    // ids. When previous_id_ is -1, page() returns null and nothing is called.
    if (previous != nullptr && id >= 0 && id < previous_id_) previous->on_back();
    previous_id_ = id;
    // An id of -1 (no current page) finds no page, so nothing is activated.
    if (auto* current = dynamic_cast<wizard_page*>(page(id))) current->on_set_active();
}

// ---------------------------------------------------------------------------------------------

wizard_shell::wizard_shell(std::u16string title, int icon_id, int watermark_id, int header_id)
    : title_(std::move(title)), icon_id_(icon_id), sheet_(new wizard_sheet(*this)) {
    // An id of 0 means no picture, and the watermark stays a null pixmap.
    if (watermark_id != 0) watermark_ = wizard_picture(watermark_id);
    if (header_id != 0) sheet_->setPixmap(QWizard::LogoPixmap, wizard_picture(header_id));
    // Beside the program in the build tree; in <prefix>/share/quorvex once installed.
    QString folder = QString::fromStdString(tk_get_module_folder());
    // The "help" folder beside the program wins; the shared location one level up is used only
    // when index.html is missing here and present there.
    help_folder_ = folder + "help";
    if (!QFileInfo(help_folder_ + "/index.html").isFile() &&
        QFileInfo(folder + "../share/quorvex/help/index.html").isFile())
        help_folder_ = QDir::cleanPath(folder + "../share/quorvex/help");
    // The sheet is the context, so ticks are no longer delivered once the sheet is destroyed.
    QObject::connect(&timer_, &QTimer::timeout, sheet_, [this] {
        if (auto* page = dynamic_cast<wizard_page*>(sheet_->currentPage())) page->on_timer();
    });
}

wizard_shell::~wizard_shell() {
    TK_TRACE(2, "wizard_shell::dtor");
    // The timer is stopped before the sheet is deleted so no tick reaches a page being torn down.
    // If the sheet is already gone, the QPointer yields null and the delete does nothing.
    timer_.stop();
    timer_active_ = false;
    delete sheet_.data();
    clear_errors();
}

void wizard_shell::add_page(wizard_page* page) {
    // Only the exterior pages (welcome and finish) carry the tall picture; the interior pages
    // have their header instead.
    if (page->kind() != page_kind::interior) page->setPixmap(QWizard::WatermarkPixmap, watermark_);
    sheet_->addPage(page);
}

int wizard_shell::run() {
    QWidget* owner = QApplication::activeWindow();
    // Keeping the sheet's window flags leaves it a top-level window while it takes the active
    // window as owner.
    if (owner != nullptr && owner != sheet_) sheet_->setParent(owner, sheet_->windowFlags());
    return sheet_->exec();
}

void wizard_shell::open_on(wizard_page* page, std::function<void()> when_shown) {
    for (int id : sheet_->pageIds())
        if (sheet_->page(id) == page) sheet_->setStartId(id);
    if (!when_shown) return;
    // Runs from the event loop of the shown sheet, once the page is up.
    QTimer::singleShot(0, sheet_, std::move(when_shown));
}

QByteArray wizard_shell::saved_geometry() const {
    return tk_load_window_geometry();
}

void wizard_shell::save_geometry() {
    tk_store_window_geometry(sheet_->saveGeometry());
}

void wizard_shell::first_activation() {
    if (initialized_) return;
    sheet_->setWindowTitle(to_q(title_));
    // Id 501 gets the icon drawn at every size; another nonzero id becomes a one-pixmap icon; 0
    // leaves the icon untouched.
    if (icon_id_ == 501)
        sheet_->setWindowIcon(wizard_icon());
    else if (icon_id_ != 0)
        sheet_->setWindowIcon(QIcon(wizard_picture(icon_id_)));
    // Set before the geometry is restored, so hideEvent may save the geometry from now on.
    initialized_ = true;
    // Where the user left it last time; the first time centred on the owner or the screen.
    QByteArray geometry = saved_geometry();
    // A saved geometry is used when restoreGeometry accepts it; otherwise the sheet is centred.
    if (!geometry.isEmpty() && sheet_->restoreGeometry(geometry)) return;
    QWidget* parent = sheet_->parentWidget();
    QRect area = parent != nullptr ? parent->frameGeometry()
                 : sheet_->screen() != nullptr ? sheet_->screen()->availableGeometry()
                                               : QRect();
    if (area.isValid()) {
        // Takes the larger of each dimension: a hint of 600×500 and a size of 640×480 give
        // 640×500, placed 320 left and 250 above the centre.
        QSize size = sheet_->sizeHint().expandedTo(sheet_->size());
        sheet_->move(area.center() - QPoint(size.width() / 2, size.height() / 2));
    }
}

bool wizard_shell::is_initialized() {
    TK_TRACE(2, "wizard_shell::is_initialized");
    wizard_shell* shell = peek_instance();
    if (shell != nullptr && shell->initialized_) {
        TK_TRACE(2, "Singleton has been initialized");
        return true;
    }
    TK_TRACE(2, "Before return false");
    return false;
}

// Boxes have no parent until the sheet is set up.
QWidget* wizard_shell::owner() const { return is_initialized() ? sheet_.data() : nullptr; }

void wizard_shell::show_box(int icon, const char* caption_word, const std::u16string& text) {
    gui_invoke([&] {
        // closing_ is read on the window thread, at the moment the box would open, so boxes
        // requested after set_closing(true) are skipped.
        if (closing_) return;
        // A title of "Copy" gives the caption "Copy Error"; before set-up the caption is just the
        // word.
        QString caption = is_initialized() ? to_q(title_) + " " + caption_word : caption_word;
        QMessageBox box(static_cast<QMessageBox::Icon>(icon), caption, to_q(text), QMessageBox::Ok,
                        owner());
        box.exec();
    });
}

void wizard_shell::error(const std::u16string& text) {
    TK_TRACE(2, "wizard_shell::error(%s)", TK_W(text));
    show_box(QMessageBox::Critical, "Error", text);
    TK_TRACE(3, "%s", TK_W(text));
}

void wizard_shell::error(const std::string& text) { error(tk_from_ansi(text)); }

void wizard_shell::message(const std::u16string& text) {
    TK_TRACE(2, "wizard_shell::message(%s)", TK_W(text));
    show_box(QMessageBox::Information, "Message", text);
}

bool wizard_shell::question(const std::u16string& text, bool no_is_default) {
    // Stays false when closing_ skips the box, so a skipped question counts as No.
    bool yes = false;
    gui_invoke([&] {
        if (closing_) return;
        QString caption = is_initialized() ? to_q(title_) + " Question" : "Question";
        QMessageBox box(QMessageBox::Question, caption, to_q(text),
                        QMessageBox::Yes | QMessageBox::No, owner());
        box.setDefaultButton(no_is_default ? QMessageBox::No : QMessageBox::Yes);
        yes = box.exec() == QMessageBox::Yes;
    });
    return yes;
}

void wizard_shell::enable_button(int id, bool enable) {
    static const std::map<int, QWizard::WizardButton> buttons = {
        {button_cancel, QWizard::CancelButton}, {button_help, QWizard::HelpButton},
        {button_back, QWizard::BackButton},     {button_next, QWizard::NextButton},
        {button_finish, QWizard::FinishButton}};
    auto found = buttons.find(id);
    // Only the five button constants from the header are known; any other id throws.
    if (found == buttons.end()) throw tk_mail_assertion("g_wiz_sh", 212);
    QAbstractButton* button = sheet_->button(found->second);
    TK_TRACE(2, "wizard_shell::enable_button(%08X)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(button)));
    button->setEnabled(enable);
}

void wizard_shell::start_timer(int interval_ms) {
    bool was_active = false;
    gui_invoke([&] {
        was_active = timer_active_;
        // The check and the start happen together on the window thread, so two callers cannot both
        // start the timer. The throw comes afterwards on the caller's own thread.
        if (was_active) return;
        timer_.start(interval_ms);
        timer_active_ = true;
    });
    if (was_active) throw tk_mail_assertion("g_wiz_sh", 240);
}

void wizard_shell::stop_timer() {
    gui_invoke([&] {
        // Stopping a timer that is not running does nothing and raises no assertion.
        timer_.stop();
        timer_active_ = false;
    });
}

void wizard_shell::display_help() {
    TK_TRACE(2, "wizard_shell::display_help");
    open_help_page("index.html");
}

void wizard_shell::display_help(int topic_id) {
    TK_TRACE(2, "wizard_shell::display_help(%d)", topic_id);
    // Topic 42 opens "42.html" in the help folder.
    open_help_page(QString::number(topic_id) + ".html");
}

void wizard_shell::open_help_page(const QString& file) {
    QFileInfo page(help_folder_ + "/" + file);
    if (!page.isFile()) {
        error(u"Help file does not exist. Reinstall the program.");
        return;
    }
    // A failure to open the browser is only traced; the user sees no box.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(page.absoluteFilePath())))
        TK_TRACE(2, "wizard_shell::display_help: no browser opened %s",
                 page.absoluteFilePath().toUtf8().constData());
}

void wizard_shell::append_report(report_kind kind, std::string text) {
    std::lock_guard lock(errors_mutex_);
    // Every line is counted, kept or not. With 10000 lines already kept, a new line raises its
    // kind's count and dropped_ and is not stored.
    ++counts_[static_cast<int>(kind)];
    if (errors_.size() < max_errors)
        errors_.push_back({kind, std::move(text)});
    else
        ++dropped_;
}

std::vector<std::string> wizard_shell::errors() const {
    std::lock_guard lock(errors_mutex_);
    std::vector<std::string> texts;
    texts.reserve(errors_.size());
    // Only the texts are copied; the kinds are left out.
    for (const report_line& line : errors_) texts.push_back(line.text);
    return texts;
}

std::vector<wizard_shell::report_line> wizard_shell::report() const {
    std::lock_guard lock(errors_mutex_);
    // The copy is made under the lock, so the caller gets a consistent snapshot.
    return errors_;
}

size_t wizard_shell::count(report_kind kind) const {
    std::lock_guard lock(errors_mutex_);
    return counts_[static_cast<int>(kind)];
}

size_t wizard_shell::dropped() const {
    std::lock_guard lock(errors_mutex_);
    return dropped_;
}

void wizard_shell::clear_errors() {
    std::lock_guard lock(errors_mutex_);
    errors_.clear();
    // The counts and dropped_ are reset along with the lines, so a new run starts from zero.
    for (size_t& counted : counts_) counted = 0;
    dropped_ = 0;
}
