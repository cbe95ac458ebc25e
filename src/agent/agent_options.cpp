/*
 * Turns the agent's command line into settings on a quorvex_convertor, and ends the process with a
 * message when an invalid or missing value is found. parse_cmd_line traces every argument with
 * password values masked, then walks the options matched by tk_cmdli. Most options set the
 * converter at once, while DB2 and MySQL credentials, mode and array size wait in locals and are
 * applied only after the scan. When a profile was loaded, its connection settings are kept and the
 * command-line ones are dropped, though the command line's mode and array size still override it.
 * process_tab_file reads a table list, one name per line, and hands it to the converter.
 */
#include "agent/agent_options.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <system_error>
#include <vector>

#include "common/error_handler.h"
#include "common/convertor.h"
#include "tk/command_line.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {

// Ids returned by scanner.option(), which parse_cmd_line switches on.
enum option_number {
    opt_dest = 0,
    opt_help = 1,
    opt_logfile = 2,
    opt_mode = 3,
    opt_db2pswd = 4,
    opt_db2schema = 5,
    opt_db2user = 6,
    opt_mysqlh = 7,
    opt_mysqlu = 8,
    opt_mysqlp = 9,
    opt_port = 10,
    opt_profile = 11,
    opt_silent = 12,
    opt_skip_idx = 13,
    opt_src = 14,
    opt_tab_def = 15,
    opt_tab_file = 16,
    opt_loglevel = 17,
    opt_server_tz = 18,
    opt_skip_rules = 23,
    opt_skip_fk = 19,
    opt_verify = 24,
    opt_array = 25,
};

// Scanned in this order; the first prefix that starts an argument wins.
const tk_cmd_option k_options[] = {
    {opt_array, "--array="},
    {opt_db2pswd, "--db2pswd="}, {opt_db2schema, "--db2schema="}, {opt_db2user, "--db2user="},
    {opt_dest, "--dest="},       {opt_help, "--help"},            {opt_logfile, "--logfile="},
    {opt_loglevel, "--loglevel="},
    {opt_mode, "--mode="},       {opt_mysqlh, "--mysqlh="},       {opt_mysqlu, "--mysqlu="},
    {opt_mysqlp, "--mysqlp="},   {opt_port, "--port="},           {opt_profile, "--profile="},
    {opt_server_tz, "--server_tz"},
    {opt_silent, "--silent"},    {opt_skip_fk, "--skip_fk"},      {opt_skip_idx, "--skip_idx"},
    {opt_skip_rules, "--skip_rules"},                             {opt_src, "--src="},
    {opt_tab_def, "--tab_def"},  {opt_tab_file, "--tab_file="},   {opt_verify, "--verify"},
    {0, ""},
};

// Options whose value never reaches the trace file.
const char* const k_secret_prefixes[] = {"--db2pswd=", "--mysqlp="};

// Printed by usage_text after a version line and passed to agent_fatal, so --help ends the run
// like an error.
const char k_usage[] =
    "Usage: QVXAGENT.EXE OPTIONS\n"
    "\n"
    "   --array=...     rows sent to DB2 in one insert array (1 to 32767,\n"
    "                   default 1000)\n"
    "   --db2pswd=...   DB2 user password\n"
    "   --db2schema=... DB2 schema name\n"
    "   --db2user=...   DB2 user name\n"
    "   --dest=...      DB2 database name\n"
    "   --help          display this help message and exit\n"
    "   --logfile=...   path to the file where execution trace will be written\n"
    "   --loglevel=...  lowest level of the lines written to the trace\n"
    "                   (1 - every detail, 2 - no per-record lines (default),\n"
    "                   3 - errors and tables)\n"
    "   --mode=...      how to process tables that already exist in DB2 database\n"
    "                   (0 - overwrite, 1 - merge, 2 - skip)\n"
    "   --mysqlh=...    MySQL server IP address or network name\n"
    "   --mysqlu=...    MySQL user name\n"
    "   --mysqlp=...    MySQL user password\n"
    "   --port=...      MySQL port\n"
    "   --profile=...   path to the file to load conversion settings from\n"
    "   --server_tz     read TIMESTAMP columns in the MySQL server's time zone\n"
    "                   (default: UTC, which keeps every instant distinct)\n"
    "   --silent        disable program output\n"
    "   --skip_fk       create no foreign keys\n"
    "   --skip_idx      skip converting indexes\n"
    "   --skip_rules    skip check constraints, ENUM value lists, ON UPDATE\n"
    "                   triggers and comments\n"
    "   --src=...       MySQL database name\n"
    "   --tab_def       convert table definitions only\n"
    "   --tab_file=...  file containing the list of tables to convert\n"
    "                   (one table name per line)\n"
    "   --verify        read every copied table again on both sides and compare\n"
    "\n"
    "NOTES:\n"
    "   1) If you specified a profile, there is no need to specify any other\n"
    "      parameters\n"
    "   2) The default mode is 'overwrite'. You can change it using '--mode'\n"
    "      parameter\n"
    "   3) You can omit 'mysqlh' parameter to connect local MySQL server\n"
    "   4) It is necessary to specify 'port' parameter only if it deffers from\n"
    "      the default MySQL port 3306\n"
    "   5) If you omit 'tab_file' parameter, all database tables will be converted\n"
    "   6) If you omit 'mode' parameter, default mode 'overwrite the entire\n"
    "      database' will be used.\n"
    "   7) Command line parameters that contain spaces should be enclosed in\n"
    "      quotes (for example --dest=\"my database.mdb\")\n"
    "   8) Exit status: 0 when every table was converted (or skipped) and no\n"
    "      record or foreign key was refused, 1 when some table failed or some\n"
    "      record or foreign key was refused, 255 when nothing could run or a\n"
    "      failure ended the run,\n"
    "      130 or 143 when stopped by SIGINT or SIGTERM";

constexpr int k_version_major = 1;
constexpr int k_version_minor = 0;

void trace_arguments(int argc, const char* const* argv) {
    // argv[0] is traced too. A secret option keeps its prefix and loses its value, so --mysqlp=abc
    // is traced as --mysqlp=***.
    for (int arg_idx = 0; arg_idx < argc; ++arg_idx) {
        const char* argument = argv[arg_idx];
        const char* secret = nullptr;
        for (const char* prefix : k_secret_prefixes)
            if (std::strncmp(argument, prefix, std::strlen(prefix)) == 0) secret = prefix;
        // Level 2: the command line of a run is in every trace the agent writes by default.
        if (secret != nullptr)
            TK_TRACE(2, "parameter #%d: %s***", arg_idx, secret);
        else
            TK_TRACE(2, "parameter #%d: %s", arg_idx, argument);
    }
}

// A mode is accepted only as the plain decimal text of 0, 1 or 2 ("01", "+1" and "" are not).
int32_t parse_mode(const std::string& text) {
    // The value is turned back into text and compared with the input, so any leading zero, sign,
    // space or trailing character fails; for example, 2x parses as 2, and 2 differs from 2x. An
    // out-of-range strtol result also fails, since its text differs.
    long mode = std::strtol(text.c_str(), nullptr, 10);
    // The parsed number is traced before it is checked.
    TK_TRACE(2, "\tgot mode %ld", mode);
    if (std::to_string(mode) != text || mode < quorvex_convertor::mode_overwrite ||
        mode > quorvex_convertor::mode_skip)
        agent_fatal("Invalid merge/overwrite mode");
    return static_cast<int32_t>(mode);
}

// The trace threshold, given like a mode: the plain decimal text of 1, 2 or 3. Large migrations
// keep only levels 2 and 3, since level 1 writes several lines for every value copied.
void apply_loglevel(const std::string& text) {
    long level = std::strtol(text.c_str(), nullptr, 10);
    TK_TRACE(2, "\tgot loglevel %ld", level);
    if (std::to_string(level) != text || level < 1 || level > 3) agent_fatal("Invalid log level");
    // Without a log instance, the level is still validated but has no effect.
    if (tk_log::has_instance()) tk_log::get_instance().set_threshold(static_cast<int>(level));
}

// Rows per insert array, given like a mode: the plain decimal text of 1 to 32767.
int array_rows_of(const std::string& text) {
    long rows = std::strtol(text.c_str(), nullptr, 10);
    TK_TRACE(2, "\tgot array %ld", rows);
    // The upper bound is db2_engine::max_array_rows.
    if (std::to_string(rows) != text || rows < 1 || rows > db2_engine::max_array_rows)
        agent_fatal("Invalid array size");
    return static_cast<int>(rows);
}

bool agent_silent() {
    // The converter's flag is checked first; with neither singleton present, the agent is not
    // silent.
    if (quorvex_convertor::has_instance()) return quorvex_convertor::get_instance().silent();
    return error_handler::has_instance() && error_handler::get_instance().silent();
}

// rfind from position 0 can only match at the start, so this is a prefix test for the UTF-8 byte
// order mark.
bool starts_with_bom(const std::string& line) { return line.rfind("\xEF\xBB\xBF", 0) == 0; }

// MySQL's limit for a table name, in characters.
constexpr size_t k_max_table_name_chars = 64;

// Characters, not UTF-16 units: a pair of surrogates is one character.
size_t character_count(const std::u16string& text) {
    size_t count = 0;
    for (char16_t unit : text)
        if (unit < 0xDC00 || unit > 0xDFFF) ++count;
    return count;
}

// Ports are checked where they are given, like modes, not when the connection is made.
void check_port(const std::string& text) {
    // A result of 0 is taken as invalid, so the run stops at once.
    if (quorvex_convertor::port_number(text) == 0) agent_fatal("Invalid port number");
}

}  // namespace

std::string usage_text() {
    // For version 1.0 the line is QVXAGENT v1.0 plus a newline, well under 32 bytes.
    char first_line[32];
    std::snprintf(first_line, sizeof first_line, "QVXAGENT v%d.%d\n", k_version_major,
                  k_version_minor);
    return first_line + std::string(k_usage);
}

void agent_fatal(const std::string& text) {
    // Traced at level 3, the highest threshold apply_loglevel accepts, so the reason is kept at
    // any level.
    TK_TRACE(3, "%s", text.c_str());
    if (!agent_silent()) {
        std::fputs(text.c_str(), stderr);
        std::fputc('\n', stderr);
        std::fflush(stderr);
    }
    // Never returns, which is why callers put no break after it; on POSIX systems exit(-1) shows
    // as status 255.
    std::exit(-1);
}

bool parse_cmd_line(quorvex_convertor& converter, int argc, const char* const* argv) {
    TK_TRACE(1, "parse_cmd_line");
    trace_arguments(argc, argv);

    // Connection settings wait in locals because a profile, wherever it appears, replaces them.
    std::u16string db2_user, db2_password, db2_schema;
    // 3306 is used when --port is not given.
    std::string mysql_host, mysql_user, mysql_password, mysql_port = "3306";
    bool profile_loaded = false;
    // Given anywhere, --mode= wins over the mode a profile was saved with.
    std::optional<int32_t> mode;
    int array_rows = 0;  // 0: not given

    tk_cmdli scanner(k_options, argc, argv);
    // Options are applied in command-line order; for an option that sets one value, the last one
    // given wins.
    while (scanner.next()) {
        const std::string& value = scanner.value();
        switch (scanner.option()) {
            case opt_dest:
                TK_TRACE(1, "parse_cmd_line - got dest %s", value.c_str());
                converter.set_destination_name(tk_from_ansi(value));
                break;
            case opt_help:
                // agent_fatal exits, so no break follows; the help text goes to stderr with status
                // -1, and nothing is printed if --silent came earlier.
                agent_fatal(usage_text());
            case opt_logfile:
                TK_TRACE(1, "parse_cmd_line - got logfile %s", value.c_str());
                converter.set_logfile(value);
                break;
            case opt_loglevel:
                apply_loglevel(value);
                break;
            case opt_array:
                array_rows = array_rows_of(value);
                break;
            case opt_mode:
                mode = parse_mode(value);
                break;
            case opt_db2pswd:
                db2_password = tk_from_ansi(value);
                break;
            case opt_db2schema:
                db2_schema = tk_from_ansi(value);
                break;
            case opt_db2user:
                db2_user = tk_from_ansi(value);
                break;
            case opt_mysqlh:
                mysql_host = value;
                break;
            case opt_mysqlu:
                mysql_user = value;
                break;
            case opt_mysqlp:
                mysql_password = value;
                break;
            case opt_port:
                // An empty port is the default one.
                if (!tk_trim(value).empty()) check_port(value);
                // The value is stored even when empty or blank, which replaces the 3306 default.
                mysql_port = value;
                break;
            case opt_profile: {
                std::u16string path = tk_from_ansi(value);
                TK_TRACE(1, "parse_cmd_line - got profile %s", value.c_str());
                // A profile that cannot be read ends the agent (tk_exception, level 1).
                profile_loaded = converter.load_profile(path);
                break;
            }
            case opt_server_tz:
                TK_TRACE(2, "\tread TIMESTAMP columns in the server's time zone");
                converter.set_server_time_zone(true);
                break;
            case opt_silent:
                TK_TRACE(1, "parse_cmd_line - silent mode is ON");
                converter.set_silent(true);
                // Both singletons get the flag because agent_silent may consult either one.
                error_handler::get_instance().set_silent(true);
                break;
            case opt_skip_fk:
                TK_TRACE(2, "\tcreate no foreign keys");
                converter.set_skip_foreign_keys(true);
                break;
            case opt_skip_idx:
                TK_TRACE(2, "\tskip converting indexes");
                converter.set_skip_indexes(true);
                break;
            case opt_skip_rules:
                TK_TRACE(2, "\tskip the tables' rules");
                converter.set_skip_rules(true);
                break;
            case opt_src:
                TK_TRACE(1, "parse_cmd_line - got src %s", value.c_str());
                converter.set_source_name(tk_from_ansi(value));
                break;
            case opt_tab_def:
                TK_TRACE(2, "\tconvert table definitions only");
                converter.set_definitions_only(true);
                break;
            case opt_verify:
                TK_TRACE(2, "\tverify the copied tables");
                converter.set_verify(true);
                break;
            case opt_tab_file:
                TK_TRACE(2, "\tparse_cmd_line - got tab_file %s", value.c_str());
                // The file is read as soon as the option is met, so an invalid list stops the run
                // before later options are scanned.
                process_tab_file(converter, value);
                break;
            default:
                break;
        }
    }

    // An unknown argument makes the result false before any required setting is checked; options
    // scanned before it have already changed the converter.
    if (scanner.unmatched_count() > 0) return false;
    // Applied only after the scan, so the command line wins over a profile wherever --profile
    // stands.
    if (mode) converter.set_run_mode(*mode);
    // The command line's array size wins over a profile's, wherever --profile stands.
    if (array_rows != 0) converter.get_db2_engine().set_array_rows(array_rows);
    // Destination and source are required even with a profile, and they are checked in that order.
    if (converter.get_destination_name().empty())
        agent_fatal("You should enter DB2 database name");
    if (converter.source_name().empty()) agent_fatal("You should enter MySQL database name");
    // Without a profile, the schema must be given and the held credentials are stored; the
    // destination name also serves as the DB2 database.
    if (!profile_loaded) {
        if (db2_schema.empty()) agent_fatal("You should enter DB2 schema name");
        converter.store_db2_settings(converter.get_destination_name(), db2_user, db2_password);
        converter.set_schema(db2_schema);
        converter.store_mysql_settings(mysql_host, mysql_user, mysql_password, mysql_port);
    }
    // A profile brings its own schema and port; the command line's are not used then.
    if (converter.schema().empty()) agent_fatal("You should enter DB2 schema name");
    // The port is checked whichever source gave it.
    check_port(converter.mysql_port());
    return true;
}

void process_tab_file(quorvex_convertor& converter, const std::string& path) {
    TK_TRACE(1, "process_tab_file(%s)", path.c_str());
    // Prefix shared by the messages about the file as a whole.
    const std::string named = "Table names file \"" + path + "\"";
    tk_line_file file;
    // Only opened continues. not_regular has its own message, and every other result reports a
    // missing file; agent_fatal does not return, so the cases need no break.
    switch (file.open(path)) {
        case tk_line_file::open_result::opened:
            break;
        case tk_line_file::open_result::not_regular:
            agent_fatal(named + " is not a regular file.");
        default:
            agent_fatal(
                "Table names file does not exist.\nPlease verify the correct path/name was given.");
    }

    // One message serves both the read limit and the character count.
    const std::string too_long = "is longer than a table name can be (" +
                                 std::to_string(k_max_table_name_chars) + " characters).";
    std::vector<std::u16string> names;
    bool charset_known = false;
    bool utf8 = false;
    std::string line;
    int line_number = 0;
    for (;;) {
        // Room for the longest name in four-byte characters, a byte order mark and a CR.
        const tk_line_file::read_result read =
            file.next(line, k_max_table_name_chars * 4 + 3 + 1);
        if (read == tk_line_file::read_result::end) break;
        if (read == tk_line_file::read_result::failed) {
            agent_fatal(named + " cannot be read: " +
                        std::error_code(file.error_number(), std::generic_category()).message());
        }
        // Counted before blank lines are skipped, so reported numbers match the file's lines.
        ++line_number;
        auto refuse_line = [&](const std::string& why) {
            agent_fatal("Line " + std::to_string(line_number) + " of table names file \"" + path +
                        "\" " + why);
        };
        if (read == tk_line_file::read_result::too_long) refuse_line(too_long);
        // A CR is removed only before an LF, so CRLF lines lose it.
        if (file.ended_by_line_feed() && !line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        // The charset is chosen once, on the first non-blank line: a byte order mark there makes
        // the whole file UTF-8, and otherwise every line is read as ANSI text. A line that holds
        // only the mark is skipped.
        if (!charset_known) {
            charset_known = true;
            utf8 = starts_with_bom(line);
            if (utf8) line.erase(0, 3);
            if (line.empty()) continue;
        }
        // DB2 receives names as C strings: a NUL would cut the name short.
        if (line.find('\0') != std::string::npos) refuse_line("holds a NUL byte.");
        std::u16string name = utf8 ? tk_from_utf8(line) : tk_from_ansi(line);
        // Counted after conversion, so a four-byte character counts as one; the byte limit of the
        // read is only an outer bound.
        if (character_count(name) > k_max_table_name_chars) refuse_line(too_long);
        TK_TRACE(1, "process_tab_file - table '%s'", TK_W(name));
        names.push_back(std::move(name));
    }
    // Added to what a profile selected; a name given twice is one table to convert.
    converter.add_selected_tables(names);
}
