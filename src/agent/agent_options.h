// Option handling of the console agent: the option table, parse_cmd_line, the table-names file,
// the usage text and the agent's fatal messages. Everything runs on the agent's one thread and
// writes into the converter's single instance.
#pragma once

#include <string>

class quorvex_convertor;

// Applies every option in command-line order, then checks that the DB2 database, the MySQL
// database and the DB2 schema (from the options or the profile) were given and that the port is
// a number. Returns false when an argument matched no option (the caller prints the usage text).
// Ends the process through a fatal message for "--help", a bad mode, log level or port, a missing
// name or a table-names file that cannot be used; toolkit failures (a log file that cannot be
// used, a profile that cannot be read, text that cannot be converted) are raised.
bool parse_cmd_line(quorvex_convertor& converter, int argc, const char* const* argv);

// Reads the table-names file (one name per line, empty lines skipped, a UTF-8 byte order mark
// makes every line UTF-8, otherwise the locale's charset) and makes its names, each once, the
// converter's selected tables. A fatal message ends the process when the file cannot be opened,
// is no regular file or cannot be read to its end, or when a line holds a NUL byte or is longer
// than a MySQL table name (64 characters).
void process_tab_file(quorvex_convertor& converter, const std::string& path);

// The usage text, without a final line feed.
std::string usage_text();

// Traces the text at level 3, prints it with a line feed on standard error unless the agent is
// silent, and ends the process with status -1.
[[noreturn]] void agent_fatal(const std::string& text);
