#include "sql/mysql_table.h"

#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <optional>
#include <utility>

#include "ole/date_time.h"
#include "sql/mysql_engine.h"
#include "sql/mysql_types.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// information_schema of MariaDB 10.2.7 and later quotes literal defaults, which tells them from
// expressions (SHOW COLUMNS prints both bare). MySQL never numbered a release 10.
constexpr uint32_t version_quoted_defaults = 0x0A0207;

// DB2 keys hold at most a quarter of the index page: 1,024 bytes on the 4 KB pages a database
// has unless it was created otherwise.
constexpr uint64_t db2_key_limit = 1024;

// DB2 hexadecimal constants hold at most 32,672 digits.
constexpr size_t db2_hex_constant_bytes = 16336;

// Byte columns longer than DB2's VARCHAR FOR BIT DATA (32,672 bytes) become BLOBs, which the
// DB2 side creates without a default.
bool becomes_db2_blob(const t_ftd& column) {
    return column.vartype == VT_BLOB && (column.size == 0 || column.size > 32672);
}

std::u16string lower_ascii(std::u16string_view text) {
    std::u16string lower(text);
    for (char16_t& c : lower)
        if (c >= u'A' && c <= u'Z') c = char16_t(c - u'A' + u'a');
    return lower;
}

std::string escaped_literal(st_mysql* handle, const std::u16string& text) {
    const std::string utf8 = tk_to_utf8(text);
    std::string escaped(utf8.size() * 2 + 1, '\0');
    escaped.resize(mysql_real_escape_string(handle, escaped.data(), utf8.data(),
                                            static_cast<unsigned long>(utf8.size())));
    return escaped;
}

// The DB2 special register a default such as "current_timestamp(6)", "now()", "curdate()" or
// "(CURRENT_TIMESTAMP)" gives on a date column of `date_kind`; empty for any other text, and
// where the register's value would differ (curdate() on a DATETIME is midnight).
std::u16string special_register(std::u16string_view text, int date_kind) {
    std::u16string call = lower_ascii(tk_trim(std::u16string(text)));
    if (call.size() >= 2 && call.front() == u'(' && call.back() == u')')
        call = call.substr(1, call.size() - 2);
    const size_t open = call.find(u'(');
    if (open != std::u16string::npos) {
        // Only a precision may follow: "(6)" or "()".
        if (call.back() != u')') return {};
        for (size_t pos = open + 1; pos + 1 < call.size(); ++pos)
            if (call[pos] < u'0' || call[pos] > u'9') return {};
    }
    const std::u16string name = call.substr(0, open);
    const bool timestamp = name == u"current_timestamp" || name == u"now" ||
                           name == u"localtime" || name == u"localtimestamp";
    const bool date = name == u"current_date" || name == u"curdate";
    const bool time = name == u"current_time" || name == u"curtime";
    if (date_kind == ole_date::kind_date) return timestamp || date ? u"CURRENT DATE" : u"";
    if (date_kind == ole_date::kind_time) return timestamp || time ? u"CURRENT TIME" : u"";
    return timestamp ? u"CURRENT TIMESTAMP" : u"";
}

// "0000-00-00", "0000-00-00 00:00:00.000000", "00000000000000": the zero date of any precision.
bool is_zero_date(std::u16string_view text) {
    return text.find(u'0') != std::u16string_view::npos &&
           text.find_first_not_of(u"0-: .") == std::u16string_view::npos;
}

// A literal information_schema prints bare: a number or a bit value b'101'.
bool is_bare_literal(std::u16string_view text) {
    if (text.size() >= 3 && (text[0] == u'b' || text[0] == u'B') && text[1] == u'\'' &&
        text.back() == u'\'')
        return text.substr(2, text.size() - 3).find_first_not_of(u"01") == std::u16string_view::npos;
    size_t pos = text.empty() || (text[0] != u'-' && text[0] != u'+') ? 0 : 1;
    size_t digits = 0;
    bool point = false;
    for (; pos < text.size(); ++pos) {
        if (text[pos] >= u'0' && text[pos] <= u'9') {
            ++digits;
        } else if (text[pos] == u'.' && !point) {
            point = true;
        } else {
            break;
        }
    }
    if (digits == 0) return false;
    if (pos < text.size() && (text[pos] == u'e' || text[pos] == u'E')) {
        ++pos;
        if (pos < text.size() && (text[pos] == u'-' || text[pos] == u'+')) ++pos;
        const size_t exponent = pos;
        while (pos < text.size() && text[pos] >= u'0' && text[pos] <= u'9') ++pos;
        if (pos == exponent) return false;
    }
    return pos == text.size();
}

// The value of a literal between apostrophes as information_schema prints it: an apostrophe
// doubled or after a backslash, \0 \n \r \t \b \Z and \\ for the characters they stand for.
std::u16string unquote(std::u16string_view text) {
    std::u16string value;
    for (size_t pos = 1; pos + 1 < text.size(); ++pos) {
        char16_t c = text[pos];
        if (c == u'\'' && text[pos + 1] == u'\'') {
            ++pos;
        } else if (c == u'\\' && pos + 2 < text.size()) {
            c = text[++pos];
            switch (c) {
            case u'0': c = 0; break;
            case u'n': c = u'\n'; break;
            case u'r': c = u'\r'; break;
            case u't': c = u'\t'; break;
            case u'b': c = u'\b'; break;
            case u'Z': c = 0x1A; break;
            default: break;
            }
        }
        value += c;
    }
    return value;
}

// The bytes of hexadecimal digits ("00FF", as HEX() prints them).
bool read_hex_digits(std::u16string_view digits, std::string& bytes) {
    if (digits.size() % 2 != 0) return false;
    auto nibble = [](char16_t c) {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    };
    bytes.clear();
    for (size_t pos = 0; pos < digits.size(); pos += 2) {
        const int high = nibble(digits[pos]);
        const int low = nibble(digits[pos + 1]);
        if (high < 0 || low < 0) return false;
        bytes += static_cast<char>(high << 4 | low);
    }
    return true;
}

// A hexadecimal literal, 0x00ff or x'00ff': information_schema of MariaDB prints the default of a
// BLOB so.
bool read_hex_literal(std::u16string_view text, std::string& bytes) {
    if (text.size() >= 2 && text[0] == u'0' && (text[1] == u'x' || text[1] == u'X'))
        return text.size() > 2 && read_hex_digits(text.substr(2), bytes);
    if (text.size() >= 3 && (text[0] == u'x' || text[0] == u'X') && text[1] == u'\'' && text.back() == u'\'')
        return read_hex_digits(text.substr(2, text.size() - 3), bytes);
    return false;
}

// FLOAT(M,D), with M and D, when the column is refined to DECIMAL(M,D).
bool float_as_decimal(const std::string& type, int& length, int& scale) {
    return std::sscanf(type.c_str(), "float(%d,%d)", &length, &scale) == 2 && length != 0 && scale != 0 &&
           scale < length;
}

// A row's default: a literal's value, or an expression's text; neither when there is none.
struct row_default {
    std::optional<std::u16string> literal;
    bool hex = false;   // the literal is a hexadecimal literal of a byte column, not its value
    std::u16string expression;
};

row_default read_default(const sql_column_row& row, bool quoted_defaults, const t_ftd& ftd) {
    row_default found;
    if (!row.def_text.has_value()) return found;
    const std::u16string& text = *row.def_text;
    TK_TRACE(2, "Got default value: %s", TK_W(text));
    std::string bytes;
    if (quoted_defaults) {
        if (!text.empty() && text.front() == u'\'') {
            found.literal = unquote(text);
        } else if (is_bare_literal(text)) {
            found.literal = text;
        } else if (ftd.vartype == VT_BLOB && read_hex_literal(text, bytes)) {
            found.literal = text;
            found.hex = true;
        } else if (text != u"NULL") {
            found.expression = text;
        }
    } else if (lower_ascii(row.extra).find(u"default_generated") != std::u16string::npos ||
               (ftd.vartype == VT_DATE && !special_register(text, ftd.reserved).empty())) {
        // MySQL 8 marks expressions; older servers know CURRENT_TIMESTAMP as the only one.
        found.expression = text;
    } else {
        found.literal = text;
    }
    return found;
}

// Bytes a column takes in a DB2 key with its length and null indicator: VARGRAPHIC holds two
// units (four bytes) a character, binary columns their bytes. Columns without a limit become
// LOBs, which no key takes.
uint64_t key_bytes(const t_ftd& column) {
    constexpr uint64_t unbounded = UINT64_MAX / 2;
    if (udb_is_text_type(column.vartype))
        return column.size == 0 || column.size == 0xFFFFFFFF ? unbounded : uint64_t(column.size) * 4 + 3;
    if (udb_is_binary_type(column.vartype))
        return column.size == 0 || column.size == 0xFFFFFFFF ? unbounded : uint64_t(column.size) + 3;
    return 17;  // DECIMAL(31), DECFLOAT(34), TIMESTAMP: at most 16 bytes
}

}  // namespace

bool sql_wants_exact_default(const sql_column_row& row, bool quoted_defaults, const t_ftd& ftd) {
    int length = 0;
    int scale = 0;
    const bool is_float = ftd.vartype == VT_R4 && !float_as_decimal(tk_to_utf8(row.type), length, scale);
    if (!is_float && (ftd.vartype != VT_BLOB || becomes_db2_blob(ftd))) return false;
    const row_default found = read_default(row, quoted_defaults, ftd);
    return found.literal.has_value() && !found.literal->empty() && !found.hex;
}

void sql_refine_column(const sql_column_row& row, bool quoted_defaults, t_ftd& ftd,
                       std::vector<std::u16string>& warnings) {
    const std::string type = tk_to_utf8(row.type);
    TK_TRACE(2, "Got type: %s", type.c_str());
    int length = 0;
    int scale = 0;
    if (std::sscanf(type.c_str(), "varchar(%d)", &length) == 1) {
        // Characters, where the result description counted bytes.
        TK_TRACE(2, "Refining size for varchar: %d", length);
        ftd.size = static_cast<uint32_t>(length);
    } else if (float_as_decimal(type, length, scale)) {
        TK_TRACE(2, "Refining type for FLOAT(%d,%d)", length, scale);
        ftd.vartype = VT_DECIMAL;
        ftd.reserved = length << 8 | scale;
    }
    const std::u16string column = u"column \"" + ftd.name + u"\": ";
    // ON UPDATE CURRENT_TIMESTAMP is one of the table's rules (note_column_rules).
    const std::u16string extra = lower_ascii(row.extra);
    // "VIRTUAL GENERATED" and "STORED GENERATED"; MariaDB before 10.2 "VIRTUAL" and "PERSISTENT".
    if (extra.find(u"virtual") != std::u16string::npos || extra.find(u"stored generated") != std::u16string::npos ||
        extra.find(u"persistent") != std::u16string::npos)
        warnings.push_back(column + u"the generation expression is left out (the column holds the values "
                                    u"MySQL computed)");

    const row_default found = read_default(row, quoted_defaults, ftd);
    const std::optional<std::u16string>& literal = found.literal;
    const std::u16string& expression = found.expression;
    if (!expression.empty()) {
        const std::u16string special =
            ftd.vartype == VT_DATE ? special_register(expression, ftd.reserved) : std::u16string();
        if (!special.empty()) {
            ftd.def_value = ole_variant(special);
            return;
        }
        warnings.push_back(column + u"the default " + expression +
                           u" is left out (DB2 takes no expression as a default)");
        return;
    }
    if (ftd.vartype == VT_DATE && ftd.b_not_null && !literal.has_value()) {
        // MySQL fills a NOT NULL date column left out of an INSERT with the zero date, which
        // arrives as NULL.
        ftd.b_not_null = false;
        return;
    }
    if (!literal.has_value() || (!ftd.b_not_null && literal->empty())) return;
    TK_TRACE(2, "Default value's type: %08X", static_cast<unsigned>(ftd.vartype));
    if (ftd.vartype == VT_DATE && (literal->empty() || is_zero_date(*literal))) {
        // The zero date has no counterpart: the column takes NULL instead.
        TK_TRACE(2, "Skip empty def.values for date column");
        ftd.def_value.clear();
        ftd.b_not_null = false;
        return;
    }
    if (becomes_db2_blob(ftd)) {
        warnings.push_back(column + u"the default is left out (DB2 gets the column as a BLOB, which takes no "
                                    u"default)");
        return;
    }
    if (ftd.vartype == VT_BLOB) {
        std::string bytes;
        bool known = false;
        if (row.exact_def.has_value()) {
            known = read_hex_digits(*row.exact_def, bytes);
        } else if (found.hex) {
            known = read_hex_literal(*literal, bytes);
        } else {
            // The server prints the bytes as text, '?' for those that are not UTF-8; SHOW COLUMNS
            // of MySQL 8 may print them as 0x digits, which a text can hold as well.
            std::string ignored;
            known = literal->find(u'?') == std::u16string::npos &&
                    (quoted_defaults || !read_hex_literal(*literal, ignored));
            if (known) bytes = tk_to_utf8(*literal);
        }
        if (!known) {
            warnings.push_back(column + u"the default is left out (MySQL prints its bytes as text, which "
                                        u"does not tell them)");
        } else if (bytes.size() > db2_hex_constant_bytes) {
            warnings.push_back(column + u"the default is left out (its " + tk_u16(std::to_string(bytes.size())) +
                               u" bytes are more than a DB2 hexadecimal constant holds)");
        } else {
            ftd.def_value = ole_variant(bytes.size(), reinterpret_cast<const uint8_t*>(bytes.data()));
        }
        return;
    }
    if (ftd.vartype == VT_R4) {
        if (row.exact_def.has_value()) {
            ftd.def_value = sql_get_variant(std::u16string_view(*row.exact_def), VT_R4);
            return;
        }
        // Zero is the one value the printed digits tell exactly.
        if (literal->find_first_not_of(u"+-0.") != std::u16string::npos)
            warnings.push_back(column + u"the FLOAT default is known only as MySQL prints it (" + *literal + u")");
    }
    if (literal->find(u'\0') != std::u16string::npos) {
        // The CREATE TABLE text ends at the first U+0000.
        warnings.push_back(column + u"the default is left out (it holds U+0000, which the CREATE "
                                    u"TABLE statement cannot carry)");
        return;
    }
    const VARTYPE def_type = ftd.vartype == VT_DATE || ftd.vartype == VT_BSTR ? VT_BSTR : ftd.vartype;
    ftd.def_value = sql_get_variant(std::u16string_view(*literal), def_type);
}

std::vector<udb_index> sql_collect_indexes(const std::vector<sql_index_row>& rows,
                                           const udb_schema& schema,
                                           std::vector<std::u16string>& warnings) {
    struct collected {
        udb_index index;
        std::u16string refusal;   // why DB2 cannot have it; empty when it can
        std::vector<std::pair<std::u16string, uint32_t>> prefixes;   // column, characters or bytes
    };
    std::vector<collected> found;
    for (const sql_index_row& row : rows) {
        auto same = std::find_if(found.begin(), found.end(), [&](const collected& c) {
            return tk_equal_nocase(c.index.name, row.key_name);
        });
        if (same == found.end()) {
            found.push_back({udb_index(row.key_name, row.unique, row.key_name == u"PRIMARY"), {}, {}});
            same = found.end() - 1;
        }
        TK_TRACE(2, "Got index '%s' (unique=%d, type %s)", TK_W(row.key_name), row.unique ? 1 : 0,
                 TK_W(row.index_type));
        std::u16string refusal;
        const std::u16string kind = lower_ascii(row.index_type);
        if (!kind.empty() && kind != u"btree" && kind != u"hash") {
            refusal = u"DB2 has no " + row.index_type + u" index";
        } else if (!row.column.has_value()) {
            refusal = u"one of its key parts is an expression, not a column";
        } else if (!schema.find_field(*row.column)) {
            refusal = u"its key column \"" + *row.column + u"\" is not among the table's columns";
        } else {
            const std::u16string& name = schema.get_field(*row.column).name;
            same->index.fields.push_back(name);
            if (row.sub_part.has_value()) same->prefixes.emplace_back(name, *row.sub_part);
        }
        if (same->refusal.empty()) same->refusal = std::move(refusal);
    }
    std::vector<udb_index> indexes;
    for (collected& c : found) {
        const std::u16string index = u"index \"" + c.index.name + u"\"";
        if (!c.refusal.empty()) {
            warnings.push_back(index + u" is left out: " + c.refusal);
            continue;
        }
        if (!c.prefixes.empty()) {
            // A prefix key part stands for its whole column when the whole key fits.
            uint64_t bytes = 0;
            for (const std::u16string& name : c.index.fields) bytes += key_bytes(schema.get_field(name));
            const auto& [name, part] = c.prefixes.front();
            const bool text = udb_is_text_type(schema.get_field(name).vartype);
            const std::u16string first = u"first " + tk_u16(std::to_string(part)) +
                                         (text ? u" characters" : u" bytes");
            if (bytes > db2_key_limit) {
                warnings.push_back(index + u" is left out: it keys on the " + first + u" of \"" + name +
                                   u"\", and the whole column is too long for a DB2 index key");
                continue;
            }
            if (c.index.unique)
                warnings.push_back(u"unique " + index + u" keeps whole values of \"" + name +
                                   u"\" unique in DB2, not only their " + first);
        }
        indexes.push_back(std::move(c.index));
    }
    return indexes;
}

sql_table::sql_table(sql_database& database, const std::u16string& name)
    : sql_recordset(database, database.get_relationships(), name) {
    TK_TRACE(2, "sql_table::ctor");
    initialize();
}

void sql_table::initialize() {
    TK_TRACE(2, "sql_table::initialize");
    read_columns();
    read_indexes();
    read_rules();
    read_triggers();
    if (sql_engine::get_instance().get_version() >= sql_engine::version_foreign_keys)
        read_foreign_keys();
    if (sql_engine::get_instance().in_snapshot()) check_engine();
}

void sql_table::check_engine() {
    std::unique_ptr<sql_tmp_recordset> reader = database_.do_query2(
        "SELECT ENGINE FROM information_schema.TABLES WHERE TABLE_SCHEMA = DATABASE() AND "
        "TABLE_NAME = '" + escaped_literal(database_.get_handle(), name_) + "'");
    if (reader == nullptr) return;
    reader->reset();
    if (reader->is_eof()) return;
    const std::u16string engine = reader->get_item()->at(0).to_wstring();
    TK_TRACE(2, "Table engine: %s", TK_W(engine));
    // InnoDB (XtraDB reports itself so) and MyRocks keep versions of their rows; the others are
    // read as they stand when the table's turn comes.
    if (engine.empty() || engine == u"InnoDB" || engine == u"ROCKSDB") return;
    add_warning(u"the " + engine +
                u" engine takes no part in the run's consistent snapshot: rows written while the "
                u"run goes on may be copied or missed");
}

void sql_table::read_columns() {
    const sql_engine& engine = sql_engine::get_instance();
    std::map<std::u16string, std::optional<std::u16string>> quoted;
    const bool quoted_defaults = engine.get_version() >= version_quoted_defaults;
    if (quoted_defaults) {
        std::unique_ptr<sql_tmp_recordset> defaults = database_.do_query2(
            "SELECT COLUMN_NAME, COLUMN_DEFAULT FROM information_schema.COLUMNS WHERE "
            "TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '" +
            escaped_literal(database_.get_handle(), name_) + "'",
            sql_record::bad_text::refuse_value);
        for (defaults->reset(); !defaults->is_eof(); defaults->next()) {
            const udb_record& row = *defaults->get_item();
            std::optional<std::u16string> text;
            if (const std::u16string* bytes = row.at(1).get_error_text()) {
                // A default of a ucs2 column may hold a lone surrogate, which no Unicode text holds.
                add_warning(u"column \"" + row.at(0).to_wstring() + u"\": the default is left out (it is no Unicode text: " +
                            *bytes + u")");
            } else if (row.at(1).vartype() != VT_NULL) {
                text = row.at(1).to_wstring();
            }
            quoted.emplace(row.at(0).to_wstring(), std::move(text));
        }
    }
    std::unique_ptr<udb_recordset> reader = std::move(column_rows_);
    if (reader == nullptr)
        reader = database_.do_query2(tk_to_utf8(u"SHOW COLUMNS FROM " + engine.quote_name(name_)),
                                     sql_record::bad_text::refuse_value);
    if (reader == nullptr) return;
    // Rows and result columns are paired by name: the result may hold the columns in any order.
    std::vector<std::pair<sql_column_row, bool>> columns;   // the row, its default quoted
    std::vector<sql_column_row*> inexact;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        const udb_field& def_cell = row.at(row.size() - 2);
        // Only a default may be no Unicode text (a ucs2 column's lone surrogate); it is left out,
        // said once. Anything else that is no text describes the table wrongly: the table fails.
        for (size_t cell = 0; cell < row.size(); ++cell)
            if (&row.at(cell) != &def_cell && row.at(cell).get_error_text() != nullptr)
                throw tk_exception(u"Cannot convert to UNICODE string: SHOW COLUMNS answered " +
                                       *row.at(cell).get_error_text(),
                                   0);
        sql_column_row column{row.at(0).to_wstring(), row.at(1).to_wstring(), std::nullopt,
                              row.at(row.size() - 1).to_wstring()};
        if (!schema_.find_field(column.name)) {
            TK_TRACE(2, "Column '%s' is not in the result", TK_W(column.name));
            continue;
        }
        const auto from_schema = quoted.find(column.name);
        if (const std::u16string* bytes = def_cell.get_error_text()) {
            if (from_schema == quoted.end())
                add_warning(u"column \"" + column.name + u"\": the default is left out (it is no Unicode text: " +
                            *bytes + u")");
        } else if (def_cell.vartype() != VT_NULL) {
            column.def_text = def_cell.to_wstring();
        }
        if (from_schema != quoted.end()) column.def_text = from_schema->second;
        columns.emplace_back(std::move(column), from_schema != quoted.end());
    }
    for (auto& [column, quoted_default] : columns)
        if (sql_wants_exact_default(column, quoted_default, schema_.get_field(column.name)))
            inexact.push_back(&column);
    read_exact_defaults(inexact);
    for (const auto& [column, quoted_default] : columns) {
        std::vector<std::u16string> warnings;
        sql_refine_column(column, quoted_default, schema_.get_field(column.name), warnings);
        for (std::u16string& warning : warnings) add_warning(std::move(warning));
        note_column_rules(column);
    }
}

void sql_table::read_exact_defaults(const std::vector<sql_column_row*>& columns) {
    const sql_engine& engine = sql_engine::get_instance();
    if (columns.empty() || engine.get_version() < sql_engine::version_backticks) return;
    const std::u16string table = engine.quote_name(name_);
    std::u16string list;
    for (const sql_column_row* column : columns) {
        const std::u16string value = u"DEFAULT(" + table + u"." + engine.quote_name(column->name) + u")";
        if (!list.empty()) list += u", ";
        // + 0e0 gives a FLOAT's value as a double, which the server prints in full.
        list += schema_.get_field(column->name).vartype == VT_BLOB ? u"HEX(" + value + u")" : value + u" + 0e0";
    }
    // DEFAULT(c) needs a row of the table; for an empty table the row the outer join adds
    // serves, but there a NOT NULL column's default reads as NULL.
    const std::u16string sources[] = {table + u" LIMIT 1", u"(SELECT 1) AS one LEFT JOIN " + table + u" ON 0"};
    for (const std::u16string& source : sources) {
        std::unique_ptr<sql_tmp_recordset> reader;
        try {
            reader = database_.do_query2(tk_to_utf8(u"SELECT " + list + u" FROM " + source));
        } catch (const sql_exception& failure) {
            // The printed defaults stand in, each with its warning.
            TK_TRACE(2, "Cannot read the defaults: %s", failure.what());
            return;
        }
        if (reader == nullptr) return;
        reader->reset();
        if (reader->is_eof()) continue;
        const udb_record& row = *reader->get_item();
        for (size_t column_idx = 0; column_idx < columns.size() && column_idx < row.size(); ++column_idx)
            if (row.at(column_idx).vartype() != VT_NULL)
                columns[column_idx]->exact_def = row.at(column_idx).to_wstring();
        return;
    }
}

void sql_table::read_indexes() {
    std::unique_ptr<udb_recordset> reader =
        database_.query_records(u"SHOW INDEX FROM " + sql_engine::get_instance().quote_name(name_));
    if (reader == nullptr) return;
    std::vector<sql_index_row> rows;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        sql_index_row index;
        index.unique = !row.at(1).to_bool();
        index.key_name = row.at(2).to_wstring();
        if (row.at(4).vartype() != VT_NULL) index.column = row.at(4).to_wstring();
        const udb_field& sub_part = row.find_field(u"Sub_part");
        if (!sub_part.is_empty_or_null())
            index.sub_part = static_cast<uint32_t>(std::strtoul(sub_part.to_string().c_str(), nullptr, 10));
        index.index_type = row.find_field(u"Index_type").to_wstring();
        rows.push_back(std::move(index));
    }
    std::vector<std::u16string> warnings;
    for (const udb_index& index : sql_collect_indexes(rows, schema_, warnings)) add_index(index);
    for (std::u16string& warning : warnings) add_warning(std::move(warning));
}

void sql_table::read_foreign_keys() {
    TK_TRACE(2, "Extracting foreign keys");
    // One row per column of each key, in key order; the rules come from the constraint's row.
    std::unique_ptr<sql_tmp_recordset> reader;
    try {
        reader = database_.do_query2(
            "SELECT k.CONSTRAINT_NAME, k.COLUMN_NAME, k.REFERENCED_TABLE_SCHEMA, k.REFERENCED_TABLE_NAME, "
            "k.REFERENCED_COLUMN_NAME, r.DELETE_RULE, r.UPDATE_RULE, k.REFERENCED_TABLE_SCHEMA = DATABASE() FROM information_schema.REFERENTIAL_CONSTRAINTS r "
            "JOIN information_schema.KEY_COLUMN_USAGE k ON k.CONSTRAINT_SCHEMA = r.CONSTRAINT_SCHEMA AND "
            "k.CONSTRAINT_NAME = r.CONSTRAINT_NAME AND k.TABLE_NAME = r.TABLE_NAME WHERE "
            "r.CONSTRAINT_SCHEMA = DATABASE() AND r.TABLE_NAME = '" +
            escaped_literal(database_.get_handle(), name_) + "' ORDER BY k.CONSTRAINT_NAME, k.ORDINAL_POSITION");
    } catch (const sql_exception& failure) {
        // A server without these views: the table is copied, its keys are named as not read.
        TK_TRACE(2, "Cannot read the foreign keys: %s", failure.what());
        add_warning(u"its foreign keys cannot be read (" + tk_from_utf8(failure.what()) + u") and are not created");
        return;
    }
    if (reader == nullptr) return;
    std::optional<udb_relationship> key;
    for (reader->reset(); !reader->is_eof(); reader->next()) {
        const udb_record& row = *reader->get_item();
        const std::u16string name = row.at(0).to_wstring();
        if (!key || key->name != name) {
            if (key) relationships_.append(std::move(*key));
            key.emplace();
            key->name = name;
            key->table = name_;
            key->ref_table = row.at(3).to_wstring();
            key->on_delete = row.at(5).to_wstring();
            key->on_update = row.at(6).to_wstring();
            if (!row.at(7).to_bool()) key->ref_database = row.at(2).to_wstring();
        }
        key->fields.push_back(row.at(1).to_wstring());
        key->ref_fields.push_back(row.at(4).to_wstring());
        TK_TRACE(2, "Got foreign key '%s' column '%s'", TK_W(name), TK_W(row.at(1).to_wstring()));
    }
    if (key) relationships_.append(std::move(*key));
}
