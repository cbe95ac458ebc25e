/*
 * Keeps the wizard's connection and conversion settings under a per-user registry key, loaded when
 * the object is built and saved when it is destroyed. serialize opens the key, resets the flags to
 * their defaults before a load, moves each value in the chosen direction and closes the key again.
 * The MySQL texts pass through transfer_utf8, which stores them as UTF-16. Verification reports
 * are cached under a mutex for readers on other threads and forwarded to the wizard shell when one
 * exists.
 */
#include "gui/wizard_convertor.h"

#include "gui/wizard_shell.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

wizard_convertor::wizard_convertor() : reg_key_("Software\\Ferrovane\\Tarnbridge") {
    // A load that cannot open the key or read a value leaves the defaults that serialize sets
    // first.
    serialize(false);
}

wizard_convertor::~wizard_convertor() {
    // A destructor must not throw, so a failed save is only traced and the object still closes its
    // key.
    try {
        serialize(true);
    } catch (const std::exception& e) {
        TK_TRACE(3, "wizard_convertor::dtor: settings not saved: %s", e.what());
    }
    // Covers a save that threw before serialize reached its own close.
    reg_key_.close();
}

// The MySQL settings are UTF-8 whatever the locale's charset; they travel as text of their own.
bool wizard_convertor::transfer_utf8(bool store, std::string& value, const char* name) {
    // On a load the converted text is written back only after the transfer succeeded, so a missing
    // value keeps the old setting.
    std::u16string wide = tk_from_utf8(value);
    if (!reg_key_.transfer(store, wide, name)) return false;
    if (!store) value = tk_to_utf8(wide);
    return true;
}

std::string wizard_convertor::last_verification() const {
    std::lock_guard<std::mutex> lock(verification_lock_);
    return last_verification_;
}

void wizard_convertor::report_verification(const std::u16string&, const std::vector<std::string>& lines,
                                           bool differs) {
    {
        std::lock_guard<std::mutex> lock(verification_lock_);
        // Only the first line is cached; an empty vector clears it, which is how
        // clear_last_verification works.
        last_verification_ = lines.empty() ? std::string() : lines.front();
    }
    // The finish page lists every check: a difference with the errors of the run, an equal copy
    // as a result line.
    if (!wizard_shell::has_instance()) return;
    wizard_shell& shell = wizard_shell::get_instance();
    const wizard_shell::report_kind kind =
        differs ? wizard_shell::report_kind::error : wizard_shell::report_kind::result;
    for (const std::string& line : lines) shell.append_report(kind, line);
}

void wizard_convertor::report_unexpected_failure(const char* text) {
    // A null text becomes an empty message.
    std::string message = text != nullptr ? text : "";
    if (wizard_shell::has_instance()) wizard_shell::get_instance().error(message);
}

bool wizard_convertor::serialize(bool store) {
    TK_TRACE(1, "serialize( %d )", store ? 1 : 0);
    // If the key cannot be opened, nothing is changed and false is returned.
    if (reg_key_.open(tk_reg_root::current_user, reg_key_.path()) != tk_reg_ok) return false;
    if (!store) {
        // Defaults applied before the transfers, so a value absent from the key keeps them.
        convert_views_ = true;
        skip_indexes_ = false;
        skip_rules_ = false;
        definitions_only_ = false;
        server_time_zone_ = false;
        skip_foreign_keys_ = false;
        verify_ = false;
    }
    // The destination goes through a copy and is set with set_destination_name on a load, not
    // written to the field directly.
    std::u16string destination = destination_name_;
    // &= does not short-circuit, so every later value is still transferred after one fails.
    bool all = true;
    all &= reg_key_.transfer(store, convert_views_, "convert_views");
    all &= reg_key_.transfer(store, db2_converter_impl::password_, "db2pswd");
    all &= reg_key_.transfer(store, schema_, "db2schema");
    all &= reg_key_.transfer(store, db2_converter_impl::user_, "db2user");
    all &= reg_key_.transfer(store, destination, "dest");
    all &= transfer_utf8(store, port_, "myport");
    all &= transfer_utf8(store, host_, "mysqlh");
    all &= transfer_utf8(store, mysql_converter_impl::password_, "mysqlp");
    all &= transfer_utf8(store, mysql_converter_impl::user_, "mysqlu");
    all &= reg_key_.transfer(store, skip_indexes_, "skip_idx");
    all &= reg_key_.transfer(store, source_name_, "src");
    all &= reg_key_.transfer(store, definitions_only_, "tab_def");
    // Absent in settings written before the choice existed: UTC, the default, stays.
    reg_key_.transfer(store, server_time_zone_, "server_tz");
    // These results are ignored, so a missing value here never makes serialize return false.
    reg_key_.transfer(store, skip_rules_, "skip_rules");
    reg_key_.transfer(store, skip_foreign_keys_, "skip_fk");
    reg_key_.transfer(store, verify_, "verify");
    if (!store) set_destination_name(destination);
    reg_key_.close();
    return all;
}

