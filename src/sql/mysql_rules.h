// What the MySQL table reader learns about a table's rules besides its columns: the value list of
// an ENUM column from its SHOW COLUMNS type, CHECK constraints from information_schema, the
// columns refreshed on UPDATE, and the comments. sql_table keeps them in its udb_rules.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The values of a SHOW COLUMNS type "enum('a','it''s')" as MySQL stores them; nullopt for any
// other type.
std::optional<std::vector<std::u16string>> sql_enum_values(std::u16string_view type);
