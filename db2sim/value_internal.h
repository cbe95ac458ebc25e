// What the parts of DB2's value rules share (value_rules.cpp, value_dates.cpp): the checks of
// date, time and timestamp text that assignment applies.
#pragma once

#include <string>
#include <string_view>

#include "common_types.h"

namespace db2sim {

void parse_date_text(std::string_view text, std::string& out);
void parse_time_text(std::string_view text, std::string& out);
void parse_timestamp_text(std::string_view text, int precision, std::string& out);

}  // namespace db2sim
