/*
 * Holds the DB2 connection and its settings for the converter. store_db2_settings sets the user
 * and password that connect_db2_server then passes to the engine. connected_ becomes true only
 * after the engine's connect returns, and open_db and get_db2_schemas refuse to run until then.
 * Profile loading changes only the keys that hold a value. Storing writes the non-empty settings
 * and an array size that differs from the engine default.
 */
#include "common/db2_side.h"

#include "db2/db2_database.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"
#include "udb/profile.h"

namespace {
const char16_t k_section[] = u"DB2 settings";
}  // namespace

db2_converter_impl::db2_converter_impl() {
    TK_TRACE(2, "db2_converter_impl::ctor");
}

db2_converter_impl::~db2_converter_impl() = default;

void db2_converter_impl::connect_db2_server(const std::u16string& database) {
    TK_TRACE(1, "db2_converter_impl::connect_db2_server(%s)", TK_W(database));
    db2_engine_.connect(database, user_, password_);
    // Set only after connect returns, so a connect that throws leaves the flag as it was.
    connected_ = true;
}

std::unique_ptr<udb_database> db2_converter_impl::open_db(const std::u16string& schema) {
    TK_TRACE(2, "db2_converter_impl::open_db(%s)", TK_W(schema));
    // Refuses with an internal error rather than asking an unconnected engine for a database.
    if (!connected_) throw tk_mail_assertion("db2_conv", 75);
    return db2_engine_.open_db(schema, user_, password_);
}

void db2_converter_impl::get_db2_schemas(std::vector<std::u16string>& list) {
    TK_TRACE(2, "db2_converter_impl::get_db2_schemas");
    if (!connected_) throw tk_mail_assertion("db2_conv", 85);
    list = db2_engine_.get_contents();
}

void db2_converter_impl::store_db2_settings(const std::u16string& database,
                                            const std::u16string& user,
                                            const std::u16string& password) {
    user_ = user;
    password_ = password;
    // The name goes through the converter's virtual setter, since this side keeps no destination
    // name of its own.
    set_destination_name(database);
}

void db2_converter_impl::set_schema(const std::u16string& schema) {
    std::u16string upper = schema;
    schema_ = tk_wstring::to_upper(upper);
}

void db2_converter_impl::load_profile(const udb_profile& profile) {
    std::u16string value = profile.get(k_section, u"user");
    // Empty values keep the current setting, so a profile without a key does not clear what the
    // front end already set.
    if (!value.empty()) user_ = value;
    value = profile.get(k_section, u"password");
    if (!value.empty()) password_ = value;
    value = profile.get(k_section, u"schema");
    if (!value.empty()) schema_ = value;
    value = profile.get(k_section, u"array");
    if (!value.empty()) {
        const int rows = parse_array_rows(value);
        // parse_array_rows gives 0 for every unusable text, so this one check covers them all. It
        // throws before set_array_rows, so the engine keeps its size.
        if (rows == 0) throw tk_exception("The profile's array size \"" + tk_to_utf8(value) + "\" is not 1 to 32767.", 1);
        db2_engine_.set_array_rows(rows);
    }
}

int db2_converter_impl::parse_array_rows(const std::u16string& text) {
    // A leading zero rejects both "0" and "007". The five-digit limit bounds the loop, so rows
    // cannot overflow: "120" builds 1, 12, 120, while "32768" passes here and is refused below.
    if (text.empty() || text.size() > 5 || text[0] == u'0') return 0;
    int rows = 0;
    for (char16_t unit : text) {
        if (unit < u'0' || unit > u'9') return 0;
        rows = rows * 10 + (unit - u'0');
    }
    return rows <= db2_engine::max_array_rows ? rows : 0;
}

void db2_converter_impl::store_profile(udb_profile& profile) const {
    if (!user_.empty()) profile.set(k_section, u"user", user_);
    if (!password_.empty()) profile.set(k_section, u"password", password_);
    if (!schema_.empty()) profile.set(k_section, u"schema", schema_);
    // The default size is left out, so a profile saved without a changed size has no "array" key,
    // and loading it keeps the engine's size.
    if (db2_engine_.array_rows() != db2_engine::default_array_rows)
        profile.set(k_section, u"array", tk_from_utf8(std::to_string(db2_engine_.array_rows())));
}
