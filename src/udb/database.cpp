/*
 * Base implementations shared by every source and destination. Readers report no record at once,
 * cursor moves and close do nothing, and operations that only a subclass can serve raise
 * tk_mail_assertion. Table names are matched through names_equal, so the database's case_sensitive
 * flag decides each lookup.
 */
#include "udb/database.h"

#include <utility>

#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

// ---------------------------------------------------------------------------------------------
// udb_recordset

udb_recordset::udb_recordset(std::u16string name, bool owns) : name_(std::move(name)), schema_(owns) {}

udb_recordset::udb_recordset(std::u16string name, std::u16string query_text, bool owns)
    : query_text_(std::move(query_text)), name_(std::move(name)), schema_(owns) {}

udb_recordset::~udb_recordset() = default;

void udb_recordset::update(const udb_record&) { TK_TRACE(1, "udb_recordset::update"); }

// With get_item null and is_eof true, a read loop over a base record-set ends before its first
// record.
udb_record* udb_recordset::get_item() { return nullptr; }

bool udb_recordset::is_eof() { return true; }

bool udb_recordset::is_query() const { return !query_text_.empty(); }

void udb_recordset::next() {}

void udb_recordset::prev() {}

void udb_recordset::reset() {}

void udb_recordset::close() {}

void udb_recordset::restore_after_lost_append() {}
void udb_recordset::set_key_order(const std::vector<udb_key_column>&) {
    throw tk_mail_assertion("udb_db", 40);
}

udb_key_order udb_recordset::key_order_of(size_t) const { return udb_key_order::value; }

// No conversion is applied: the caller gets back a copy of the value it passed.
ole_variant udb_recordset::stored_value(size_t, const ole_variant& value) { return value; }

void udb_recordset::add_index(const udb_index& index) {
    TK_TRACE(1, "udb_recordset::add_index (%s)", TK_W(index.name));
    // A name already present in any letter case is skipped silently, so the first index of that
    // name is the one kept.
    if (!indexes_.is_acceptable_name(index.name)) return;
    // first_key only decides the trace line. A primary or unique index is appended either way,
    // even when one already exists.
    if (index.primary || index.unique) {
        bool first_key = true;
        for (const udb_index& existing : indexes_)
            if (existing.primary || existing.unique) first_key = false;
        if (first_key) TK_TRACE(1, "Store primary/unique key");
    }
    indexes_.append(index);
}

// ---------------------------------------------------------------------------------------------
// udb_database

udb_database::udb_database(std::u16string name, int32_t mode, bool case_sensitive)
    : mode_(mode), name_(std::move(name)), case_sensitive_(case_sensitive) {
    TK_TRACE(1, "udb_database::ctor(%s)", TK_W(name_));
}

udb_database::~udb_database() { TK_TRACE(1, "udb_database::dtor"); }

bool udb_database::names_equal(std::u16string_view a, std::u16string_view b) const {
    // When case-sensitive, names must match code unit for code unit. Otherwise the user's locale
    // decides, as tk_equal_nocase collates.
    return case_sensitive_ ? a == b : tk_equal_nocase(a, b);
}

bool udb_database::delete_tab(const std::u16string& name) {
    TK_TRACE(1, "udb_database::delete_tab (%s)", TK_W(name));
    // Returning right after erase avoids using the invalidated iterator. If a name appears twice,
    // only its first entry is removed.
    for (auto it = table_names_.begin(); it != table_names_.end(); ++it) {
        if (names_equal(*it, name)) {
            table_names_.erase(it);
            return true;
        }
    }
    throw tk_mail_assertion("udb_db", 44);
}

std::unique_ptr<udb_recordset> udb_database::query_records(const std::u16string&) {
    throw tk_mail_assertion("udb_db", 70);
}

void udb_database::create_views(const std::map<std::u16string, std::u16string>&) {}

std::vector<std::u16string> udb_database::objects_left_out() { return {}; }

std::vector<udb_relationship_outcome> udb_database::create_relationships(const udb_relationships&) { return {}; }

bool udb_database::is_table_exist(const std::u16string& name) const {
    TK_TRACE(1, "udb_database::is_table_exist(%s)", TK_W(name));
    // Every compared name is traced at level 1, so a fine threshold writes one line per table in
    // the list.
    for (const std::u16string& table : table_names_) {
        TK_TRACE(1, "Compare with %s", TK_W(table));
        if (names_equal(table, name)) {
            TK_TRACE(1, "table exists");
            return true;
        }
    }
    TK_TRACE(1, "table not found");
    return false;
}
