/*
 * Decides whether a destination name is acceptable and unused, and builds a replacement when it is
 * not, by cutting, replacing characters and appending a counter. get_safe_name goes through the
 * virtual is_acceptable and is_duplicated, so a subclass's limit, illegal characters, restricted
 * names and existing names all shape its result. It records nothing, so the caller must call
 * add_existing_name with the result, or the next call can hand out the same name again. The
 * t_names_map lookups scan every pair in key order.
 */
#include "udb/name_validator.h"

#include <algorithm>
#include <cstdio>

#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Cuts to at most `length` code units without splitting a surrogate pair.
void cut_to(std::u16string& name, size_t length) {
    if (name.size() <= length) return;
    name.resize(length);
    // A high surrogate (0xD800–0xDBFF) left at the end lost its low half, so it goes too and the
    // result can be one shorter than `length`: cutting a, b, 0xD83D, 0xDE00 to 3 keeps a, b,
    // 0xD83D, then drops 0xD83D.
    if (!name.empty() && name.back() >= 0xD800 && name.back() <= 0xDBFF) name.pop_back();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// t_names_map, udb_names_map

void t_names_map::add(const std::u16string& source, const std::u16string& generated) {
    TK_TRACE(1, "t_names_map::add(%s,%s)", TK_W(source), TK_W(generated));
    // Keys compare by code unit, so "Name" and "name" are two separate entries.
    map_.emplace(source, generated);
}

std::u16string t_names_map::get_mapped_name(std::u16string_view name, bool exact) const {
    TK_TRACE(1, "t_names_map::get_mapped_name(%s)", TK_W(name));
    // A scan rather than map_.find, because the match may ignore case; among case variants the
    // first in code-unit order wins, so "ABC" is found before "abc".
    for (const auto& [source, generated] : map_) {
        if (exact ? source == name : tk_equal_nocase(source, name)) {
            TK_TRACE(1, "Got mapped name: %s", TK_W(generated));
            return generated;
        }
    }
    // With no match the caller gets its own name back and cannot tell it apart from a name mapped
    // to itself.
    return std::u16string(name);
}

void udb_names_map::add_tn_mapping(const std::u16string& source, const std::u16string& generated) {
    TK_TRACE(2, "udb_names_map::add_tn_mapping(%s,%s)", TK_W(source), TK_W(generated));
    tn_map_.add(source, generated);
}

void udb_names_map::add_fn_map(const std::u16string& table, const t_names_map& field_map) {
    TK_TRACE(2, "udb_names_map::add_fn_map(%s)", TK_W(table));
    fn_maps_.emplace(table, field_map);
}

// ---------------------------------------------------------------------------------------------
// udb_validator

udb_validator::udb_validator(int32_t max_length) : max_length_(max_length) {
    TK_TRACE(2, "udb_validator::ctor");
}

udb_validator::~udb_validator() = default;

bool udb_validator::is_acceptable(std::u16string_view name) const {
    TK_TRACE(1, "udb_validator::is_acceptable(%s)", TK_W(name));
    // A limit of 0 turns the length test off.
    if (max_length_ != 0 && name.size() > static_cast<size_t>(max_length_)) {
        TK_TRACE(1, "The name is too long");
        return false;
    }
    for (const std::u16string& restricted : restricted_names_) {
        if (tk_equal_nocase(restricted, name)) {
            TK_TRACE(1, "The name is restricted");
            return false;
        }
    }
    for (char16_t illegal : illegal_chars_) {
        if (name.find(illegal) != std::u16string_view::npos) {
            TK_TRACE(1, "The name contains illegal: %s", TK_W(std::u16string_view(&illegal, 1)));
            return false;
        }
    }
    return true;
}

bool udb_validator::is_duplicated(std::u16string_view name) const {
    TK_TRACE(1, "udb_validator::is_duplicated(%s)", TK_W(name));
    for (const std::u16string& existing : existing_names_) {
        TK_TRACE(1, "Processing %s", TK_W(existing));
        if (tk_equal_nocase(existing, name)) return true;
    }
    return false;
}

std::u16string udb_validator::get_safe_name(std::u16string_view name) const {
    TK_TRACE(1, "udb_validator::get_safe_name(%s)", TK_W(name));
    // A limit of 0 or below means no cutting at all.
    const size_t limit = max_length_ > 0 ? static_cast<size_t>(max_length_) : 0;
    std::u16string safe(name);
    // One less than the limit: a 40-character name under a limit of 30 becomes 29 long.
    if (limit != 0 && safe.size() > limit) cut_to(safe, limit - 1);
    for (char16_t illegal : illegal_chars_) std::replace(safe.begin(), safe.end(), illegal, u'_');
    // The first candidate tried is the name without a counter.
    if (is_acceptable(safe) && !is_duplicated(safe)) return safe;

    // Room for the five counter digits.
    if (limit != 0 && safe.size() + 5 > limit) cut_to(safe, limit >= 6 ? limit - 6 : 0);
    std::u16string candidate;
    // Worked example with a limit of 30: a 29-long safe name gives 29 + 5 > 30, so it is cut to 24
    // and "…00000" is 29 long. Without a limit the name keeps its length.
    for (int counter = 0; counter < 100000; ++counter) {
        char digits[8];
        // "%05d" gives exactly five digits for 0..99999, so appending the first five characters of
        // the buffer never includes its NUL.
        std::snprintf(digits, sizeof digits, "%05d", counter);
        candidate = safe;
        candidate.append(digits, digits + 5);
        if (is_acceptable(candidate) && !is_duplicated(candidate)) return candidate;
    }
    // Reached only when every one of the 100,000 candidates is unacceptable or already taken.
    throw tk_mail_assertion("udb_vali", 54);
}

void udb_validator::add_existing_name(const std::u16string& name) {
    TK_TRACE(1, "udb_validator::add_existing_name(%s)", TK_W(name));
    // The list has no repeat check; is_duplicated scans it from the start, so each call costs time
    // linear in its length.
    existing_names_.push_back(name);
}

void udb_validator::add_mapped_pair(const std::u16string& source, const std::u16string& generated) {
    TK_TRACE(1, "udb_validator::add_mapped_pair(%s,%s)", TK_W(source), TK_W(generated));
    mapped_pairs_.add(source, generated);
}
