/*
 * Holds the code-to-message map. load_map adds pairs from a table, and convert looks a code up,
 * giving empty text when it is absent. build_message reads that empty text as "use the exception's
 * own text".
 */
#include "common/error_message_map.h"

#include "tk/exceptions.h"
#include "tk/trace_log.h"

tk_error_converter::tk_error_converter(int count, const tk_error_pair* table) {
    TK_TRACE(2, "tk_error_converter::ctor (map size=%d)", count);
    load_map(count, table);
}

void tk_error_converter::load_map(int count, const tk_error_pair* table) {
    TK_TRACE(2, "tk_error_converter::load_map (map size=%d)", count);
    // A null table is rejected before the loop; a count of 0 or less simply adds nothing.
    if (table == nullptr) throw tk_mail_assertion("tk_errco", 43);
    for (int pair_idx = 0; pair_idx < count; ++pair_idx)
        messages_.emplace(table[pair_idx].code, table[pair_idx].message);
}

std::string tk_error_converter::convert(int32_t code) const {
    TK_TRACE(2, "tk_error_converter::convert(%d)", code);
    auto found = messages_.find(code);
    if (found == messages_.end()) {
        TK_TRACE(1, "Error message not found!");
        return std::string();
    }
    TK_TRACE(1, "Error message has been found: %s", found->second.c_str());
    return found->second;
}
