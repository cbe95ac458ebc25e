/*
 * Maps the toolkit's registry-style settings calls onto the user's QSettings file, and adds window
 * geometry storage, clipboard copying and a bug report by mailto link. tk_install_settings_store
 * registers a factory with tk_set_reg_store. Each call of that factory builds a settings_store
 * whose group comes from the root and the key path, so the wizard's own key lands at the top level
 * of the file and every other key lands under a "user/" or "machine/" group. The geometry
 * functions open the same file under the key "geometry". Failures show up only as return codes or
 * trace lines.
 */
#include "gui/platform_services.h"

#include <QClipboard>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QGuiApplication>
#include <QSettings>
#include <QUrl>
#include <QUrlQuery>

#include "tk/trace_log.h"
#include "tk/settings_key.h"
#include "tk/text_utils.h"

const char* const tk_support_address = "support@ferrovane.example";

namespace {
const QString k_wizard_key = "Software\\Ferrovane\\Tarnbridge";

// Each instance opens its own QSettings on the shared file and puts its group in front of every
// name it reads or writes.
class settings_store : public tk_reg_store {
public:
    explicit settings_store(QString group)
        : settings_(QSettings::NativeFormat, QSettings::UserScope, "Ferrovane", "Tarnbridge"),
          group_(std::move(group)) {}

    // An absent key returns tk_reg_not_found and leaves text as it was; a present one is read back
    // through QString whatever type was stored.
    long query(const std::string& name, std::u16string& text) override {
        QString key = full_name(name);
        if (!settings_.contains(key)) return tk_reg_not_found;
        text = settings_.value(key).toString().toStdU16String();
        return tk_reg_ok;
    }

    // Syncing right after the write lets the other QSettings objects on this file (other stores,
    // the geometry functions) read the value. The status after sync decides between ok and access
    // denied.
    long set(const std::string& name, const std::u16string& text) override {
        settings_.setValue(full_name(name), QString::fromStdU16String(text));
        settings_.sync();
        return settings_.status() == QSettings::NoError ? tk_reg_ok : tk_reg_access_denied;
    }

private:
    // An empty group keeps the name at the top level. Otherwise the group "user/Software/A" and
    // the name "Mode" give "user/Software/A/Mode".
    QString full_name(const std::string& name) const {
        QString value = QString::fromStdString(name);
        return group_.isEmpty() ? value : group_ + "/" + value;
    }
    QSettings settings_;
    QString group_;
};
}  // namespace

void tk_install_settings_store() {
    // The wizard key of the current user, matched in any case, gets an empty group. "Software\A\B"
    // of the current user becomes "user/Software/A/B". Any key of another root gets "machine/",
    // even when it spells the wizard key.
    tk_set_reg_store([](tk_reg_root root, const std::string& path) -> std::unique_ptr<tk_reg_store> {
        QString key = QString::fromStdString(path);
        QString group;
        if (root != tk_reg_root::current_user || key.compare(k_wizard_key, Qt::CaseInsensitive) != 0)
            group = QString(root == tk_reg_root::current_user ? "user/" : "machine/") +
                    key.replace('\\', '/');
        auto store = std::make_unique<settings_store>(group);
        return store;
    });
}

// An unsaved "geometry" gives an invalid QVariant, whose byte array is empty.
QByteArray tk_load_window_geometry() {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Ferrovane", "Tarnbridge");
    return settings.value("geometry").toByteArray();
}

void tk_store_window_geometry(const QByteArray& geometry) {
    QSettings settings(QSettings::NativeFormat, QSettings::UserScope, "Ferrovane", "Tarnbridge");
    settings.setValue("geometry", geometry);
    settings.sync();
    if (settings.status() != QSettings::NoError) TK_TRACE(2, "tk_store_window_geometry: not saved");
}

// Without a clipboard the text is dropped after a trace line.
void tk_copy_to_clipboard2(const std::u16string& text) {
    TK_TRACE(2, "tk_copy_to_clipboard2(%s)", TK_W(text));
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        TK_TRACE(2, "GetLastError() returns %08X", 0u);
        return;
    }
    clipboard->setText(QString::fromStdU16String(text));
    TK_TRACE(2, "OpenClipboard succeeded");
}

// The body ends with the local time, formatted with %d and no zero padding, so 9:05 shows as
// "9:5". The working directory is read before openUrl and set back after it, so the process keeps
// its current path whatever the desktop handler does. Whether the mail opened is only traced.
void tk_send_bug(const std::string& title, const std::string& text) {
    TK_TRACE(2, "tk_send_bug(%s|%s)", title.c_str(), text.c_str());
    QDateTime now = QDateTime::currentDateTime();
    QString received = QString::asprintf("%d/%d/%d %d:%d", now.date().year(), now.date().month(),
                                         now.date().day(), now.time().hour(), now.time().minute());
    QUrl url(QString("mailto:") + tk_support_address);
    QUrlQuery query;
    query.addQueryItem("subject",
                       "Bug report on " + QString::fromStdU16String(tk_from_ansi(title)));
    query.addQueryItem("body", QString::fromStdU16String(tk_from_ansi(text)) + "\n\n" + received);
    url.setQuery(query);
    QString here = QDir::currentPath();
    bool sent = QDesktopServices::openUrl(url);
    TK_TRACE(2, "lpfnMAPISendMail returns %d", sent ? 0 : 1);
    QDir::setCurrent(here);
}
