/*
 * Keeps the MySQL connection settings and dump switches, and hands them to sql_engine_.
 * store_mysql_settings trims the values and defaults the port. connect_mysql_server validates the
 * port before connecting, and the listing and opening methods forward to the engine. Profile load
 * and store walk one table that pairs each "dump ..." key with a member of mysql_dump_options, so
 * both directions handle the same switches the same way.
 */
#include "common/mysql_side.h"

#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"
#include "udb/database.h"
#include "udb/profile.h"

namespace {

const char16_t k_section[] = u"MySQL settings";

struct dump_key {
    const char16_t* key;
    // A pointer to a bool member lets a single loop read or write each switch of a given options
    // object.
    bool mysql_dump_options::*option;
};

const dump_key k_dump_keys[] = {
    {u"dump line break", &mysql_dump_options::line_break},
    {u"dump new version", &mysql_dump_options::new_version},
    {u"dump add lock to insert", &mysql_dump_options::add_lock_to_insert},
    {u"dump insert comments", &mysql_dump_options::insert_comments},
    {u"dump create database", &mysql_dump_options::create_database},
    {u"dump create table", &mysql_dump_options::create_table},
};

}  // namespace

mysql_converter_impl::mysql_converter_impl() {
    TK_TRACE(2, "mysql_converter_impl::ctor");
}

mysql_converter_impl::~mysql_converter_impl() {
    TK_TRACE(2, "mysql_converter_impl::dtor");
}

void mysql_converter_impl::store_mysql_settings(const std::string& host, const std::string& user,
                                                const std::string& password,
                                                const std::string& port) {
    TK_TRACE(1, "mysql_converter_impl::store_mysql_settings(%s, %s, ***, %s)", host.c_str(),
             user.c_str(), port.c_str());
    host_ = tk_trim(host);
    user_ = tk_trim(user);
    password_ = tk_trim(password);
    port_ = tk_trim(port);
    // An empty port becomes 3306, the standard MySQL port. Any other text is kept as typed and
    // checked only at connect.
    if (port_.empty()) port_ = "3306";
}

void mysql_converter_impl::connect_mysql_server() {
    TK_TRACE(2, "mysql_converter_impl::connect_mysql_server");
    const int32_t port = port_number(port_);
    // 0 is port_number's answer for every unusable text, so this single check covers them all.
    if (port == 0) throw tk_exception("Invalid port number", 1);
    sql_engine_.connect(host_, user_, password_, port);
}

int32_t mysql_converter_impl::port_number(const std::string& text) {
    // A mistyped port ("3306x") must not connect to the digits before the mistake, and a number
    // outside the range would reach the client library as some other port.
    const std::string digits = tk_trim(text);
    // Empty text never enters the loop and yields 0, so an empty port is refused too. Checking
    // after each digit keeps the value bounded: "70000" reaches 70000 > 65535 and gives 0, while
    // "3306" gives 3306.
    int32_t port = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return 0;
        port = port * 10 + (c - '0');
        if (port > 65535) return 0;
    }
    return port;
}

bool mysql_converter_impl::is_mysql_base_exist(const std::u16string& name) {
    TK_TRACE(2, "mysql_converter_impl::is_mysql_base_exist( %s )", TK_W(name));
    return sql_engine_.is_db_exist(name);
}

std::vector<std::u16string> mysql_converter_impl::get_mysql_databases() {
    return sql_engine_.get_contents();
}

std::unique_ptr<udb_database> mysql_converter_impl::open_mysql_db(const std::u16string& name) {
    return sql_engine_.open_db(name, 1, std::u16string());
}

void mysql_converter_impl::load_profile(const udb_profile& profile) {
    TK_TRACE(2, "mysql_converter_impl::load_profile");
    // Host and password are always replaced, even by empty text. User, port and the switches
    // change only when their key has a value.
    host_ = tk_to_utf8(profile.get(k_section, u"host"));
    password_ = tk_to_utf8(profile.get(k_section, u"password"));
    std::u16string value = profile.get(k_section, u"user");
    if (!value.empty()) user_ = tk_to_utf8(value);
    value = profile.get(k_section, u"port");
    if (!value.empty()) port_ = tk_to_utf8(value);
    value = profile.get(k_section, u"server time zone");
    // Any value other than "1", for example "yes", turns the setting off.
    if (!value.empty()) server_time_zone_ = value == u"1";
    for (const dump_key& dump : k_dump_keys) {
        value = profile.get(k_section, dump.key);
        if (!value.empty()) dump_options_.*dump.option = value == u"1";
    }
}

void mysql_converter_impl::store_profile(udb_profile& profile) const {
    TK_TRACE(2, "mysql_converter_impl::store_profile");
    // Store writes every key, even empty ones, so a later load resets host and password exactly as
    // saved.
    profile.set(k_section, u"host", tk_from_utf8(host_));
    profile.set(k_section, u"user", tk_from_utf8(user_));
    profile.set(k_section, u"password", tk_from_utf8(password_));
    profile.set(k_section, u"port", tk_from_utf8(port_));
    // Booleans are written as "1" or "0", the only form load_profile reads as true or false.
    profile.set(k_section, u"server time zone", server_time_zone_ ? u"1" : u"0");
    for (const dump_key& dump : k_dump_keys)
        profile.set(k_section, dump.key, dump_options_.*dump.option ? u"1" : u"0");
}
