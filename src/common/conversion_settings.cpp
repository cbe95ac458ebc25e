/*
 * Fills and stores the selection and options of udb_converter. load_profile and store_profile use
 * the same three sections and keys, and flags are written as "1" or "0" so that read_flag takes
 * them back. add_selected_tables keeps the selected tables free of repeats, in the order each name
 * first appears.
 */
#include "common/conversion_settings.h"

#include <set>

#include "tk/trace_log.h"
#include "tk/text_utils.h"
#include "udb/profile.h"

namespace {

const char16_t k_selected_tables[] = u"Selected Tables";
const char16_t k_available_queries[] = u"Available Queries";
const char16_t k_generic[] = u"Generic settings";

// A flag given in a profile: any value but "0" switches it on; an empty value leaves it.
void read_flag(const udb_profile& profile, const char16_t* key, bool& flag) {
    // Example: "1" or "yes" sets the flag, "0" clears it.
    std::u16string value = profile.get(k_generic, key);
    if (!value.empty()) flag = value != u"0";
}

}  // namespace

udb_converter::udb_converter() {
    TK_TRACE(2, "udb_converter::ctor");
}

udb_converter::~udb_converter() = default;

void udb_converter::clear_selection() {
    selected_tables_.clear();
    tables_and_queries_.clear();
    available_queries_.clear();
}

std::u16string udb_converter::current_table_name() const {
    // The wizard's window thread reads the name while the run sets it; the copy is taken under the
    // lock so that no half-assigned string is seen.
    std::lock_guard<std::mutex> lock(current_table_lock_);
    return current_table_name_;
}

void udb_converter::set_current_table_name(const std::u16string& name) {
    std::lock_guard<std::mutex> lock(current_table_lock_);
    current_table_name_ = name;
}

void udb_converter::add_selected_tables(const std::vector<std::u16string>& tables) {
    // The set starts with the names already selected, so repeats are dropped both against them and
    // within `tables`: {a} plus {b, a, b, c} gives {a, b, c}.
    std::set<std::u16string> selected(selected_tables_.begin(), selected_tables_.end());
    for (const std::u16string& name : tables)
        if (selected.insert(name).second) selected_tables_.push_back(name);
}

void udb_converter::load_profile(const udb_profile& profile) {
    TK_TRACE(1, "udb_converter::load_profile");
    std::vector<std::u16string> tables;
    for (const auto& [name, text] : profile.get_section(k_selected_tables)) {
        // emplace keeps an entry the map already has, together with its text.
        tables_and_queries_.emplace(name, text);
        if (text.empty()) {
            TK_TRACE(1, "Push back table '%s'", TK_W(name));
            tables.push_back(name);
        }
    }
    add_selected_tables(tables);
    for (const auto& [name, text] : profile.get_section(k_available_queries))
        available_queries_.emplace(name, text);

    std::u16string value = profile.get(k_generic, u"src");
    if (!value.empty()) source_name_ = value;
    value = profile.get(k_generic, u"dest");
    if (!value.empty()) destination_name_ = value;
    value = profile.get(k_generic, u"logfile");
    // A throw from set_logfile leaves the flags and the mode below unread.
    if (!value.empty()) set_logfile(tk_to_ansi(value));
    read_flag(profile, u"only definitions", definitions_only_);
    read_flag(profile, u"skip indexes", skip_indexes_);
    read_flag(profile, u"skip rules", skip_rules_);
    read_flag(profile, u"skip foreign keys", skip_foreign_keys_);
    read_flag(profile, u"verify", verify_);
    // Only the three modes there are; any other character would preselect no mode at all.
    value = profile.get(k_generic, u"mode");
    // Subtracting u'0' maps "0" to "2" onto 0 to 2; "3", "12" or an empty value leave the mode as
    // it was.
    if (value.size() == 1 && value[0] >= u'0' && value[0] <= u'2') stored_mode_ = value[0] - u'0';
}

void udb_converter::store_profile(udb_profile& profile) const {
    TK_TRACE(2, "udb_converter::store_profile");
    for (const auto& [name, text] : available_queries_) {
        TK_TRACE(1, "Available Query: (%s,%s)", TK_W(name), TK_W(text));
        profile.set(k_available_queries, name, text);
    }
    for (const auto& [name, text] : tables_and_queries_) {
        TK_TRACE(1, "Selected Query: (%s,%s)", TK_W(name), TK_W(text));
        profile.set(k_selected_tables, name, text);
    }
    profile.set(k_generic, u"src", source_name_);
    profile.set(k_generic, u"dest", destination_name_);
    profile.set(k_generic, u"logfile", tk_from_ansi(log_file_name_));
    profile.set(k_generic, u"skip indexes", skip_indexes_ ? u"1" : u"0");
    profile.set(k_generic, u"skip rules", skip_rules_ ? u"1" : u"0");
    profile.set(k_generic, u"only definitions", definitions_only_ ? u"1" : u"0");
    profile.set(k_generic, u"skip foreign keys", skip_foreign_keys_ ? u"1" : u"0");
    profile.set(k_generic, u"verify", verify_ ? u"1" : u"0");
    // Written as decimal text; load_profile takes it back only as one digit from 0 to 2.
    profile.set(k_generic, u"mode", tk_u16(std::to_string(stored_mode_)));
}
