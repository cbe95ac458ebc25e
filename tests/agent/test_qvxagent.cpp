/*
 * Runs the built qvxagent as a child process, each test in a fresh temporary folder, and checks
 * its exit status, standard output, standard error and trace file against exact text. Every run
 * sets QVX_DB2_CLI to a path that does not exist, so a run whose options and files all pass the
 * agent's checks ends at the DB2 connection with k_no_db2 on standard output. expect_parsed
 * recognises that ending, and expect_fatal recognises a refusal with status 255, empty standard
 * output and a given standard error. qvxagent_files_test adds expect_cases, which writes each
 * case's files into the shared folder and runs with a 10-second limit. Most tests are tables of
 * cases run in a loop against one folder, so files left by an earlier case stay visible to later
 * ones.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "child_process.h"

namespace {

namespace fs = std::filesystem;

// The exact text the agent writes to standard error when --help or an unmatched argument ends it.
// expect_fatal compares it byte for byte, so any change to the agent's help text, spelling or
// spacing must be made here as well.
const char k_usage[] = R"(QVXAGENT v1.0
Usage: QVXAGENT.EXE OPTIONS

   --array=...     rows sent to DB2 in one insert array (1 to 32767,
                   default 1000)
   --db2pswd=...   DB2 user password
   --db2schema=... DB2 schema name
   --db2user=...   DB2 user name
   --dest=...      DB2 database name
   --help          display this help message and exit
   --logfile=...   path to the file where execution trace will be written
   --loglevel=...  lowest level of the lines written to the trace
                   (1 - every detail, 2 - no per-record lines (default),
                   3 - errors and tables)
   --mode=...      how to process tables that already exist in DB2 database
                   (0 - overwrite, 1 - merge, 2 - skip)
   --mysqlh=...    MySQL server IP address or network name
   --mysqlu=...    MySQL user name
   --mysqlp=...    MySQL user password
   --port=...      MySQL port
   --profile=...   path to the file to load conversion settings from
   --server_tz     read TIMESTAMP columns in the MySQL server's time zone
                   (default: UTC, which keeps every instant distinct)
   --silent        disable program output
   --skip_fk       create no foreign keys
   --skip_idx      skip converting indexes
   --skip_rules    skip check constraints, ENUM value lists, ON UPDATE
                   triggers and comments
   --src=...       MySQL database name
   --tab_def       convert table definitions only
   --tab_file=...  file containing the list of tables to convert
                   (one table name per line)
   --verify        read every copied table again on both sides and compare

NOTES:
   1) If you specified a profile, there is no need to specify any other
      parameters
   2) The default mode is 'overwrite'. You can change it using '--mode'
      parameter
   3) You can omit 'mysqlh' parameter to connect local MySQL server
   4) It is necessary to specify 'port' parameter only if it deffers from
      the default MySQL port 3306
   5) If you omit 'tab_file' parameter, all database tables will be converted
   6) If you omit 'mode' parameter, default mode 'overwrite the entire
      database' will be used.
   7) Command line parameters that contain spaces should be enclosed in
      quotes (for example --dest="my database.mdb")
   8) Exit status: 0 when every table was converted (or skipped) and no
      record or foreign key was refused, 1 when some table failed or some
      record or foreign key was refused, 255 when nothing could run or a
      failure ended the run,
      130 or 143 when stopped by SIGINT or SIGTERM
)";

// A parse that succeeds goes on to connect DB2; these tests give the agent no DB2 library, so it
// ends there, reported by the error handler.
const char k_no_db2[] =
    "Error:\nCannot find DB2 environment. Make sure you have valid DB2 installation on your "
    "system\n";

using qvx_test::outcome;
using qvx_test::read_text;
using qvx_test::write_text;

// Each test runs the agent in a fresh folder of its own, where its "debug.log" lands.
class qvxagent_test : public ::testing::Test {
protected:
    // mkdtemp replaces the trailing XXXXXX of the buffer in place and creates the directory.
    // pattern.data() gives it a writable buffer, and pattern then holds the real name. The ASSERT
    // stops the test before any run if the folder cannot be made.
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "qvxagent_XXXXXX").string();
        ASSERT_NE(nullptr, mkdtemp(pattern.data()));
        folder_ = pattern;
    }
    // Removes the folder with everything the agent or the test left in it: trace files, profiles,
    // table files and the FIFO.
    void TearDown() override { fs::remove_all(folder_); }

    // The child runs with folder_ as its working directory, so relative names such as "p.qvx",
    // "t.txt" and the default "debug.log" all resolve inside the test's folder.
    outcome run(const std::vector<std::string>& args,
                const std::map<std::string, std::string>& env = {}, int timeout_seconds = 0) const {
        // No DB2 library: a parse that succeeds ends at the DB2 connection.
        std::vector<std::pair<std::string, std::string>> variables{
            {"QVX_DB2_CLI", "/nonexistent/libdb2o.so"}};
        // Caller variables go after the DB2 library path, for example LOCPATH and LC_ALL for the
        // Latin-1 locale test below.
        variables.insert(variables.end(), env.begin(), env.end());
        return qvx_test::run_child(QVXAGENT_PATH, args, folder_, variables, timeout_seconds);
    }

    // With no name this reads "debug.log", where the agent traces when --logfile is absent or
    // empty, as the logfile test below shows.
    std::string trace(const char* name = "debug.log") const { return read_text(folder_ / name); }
    // Absolute path inside the folder, for options whose value must not depend on the working
    // directory, e.g. "--tab_file=" + path("absent.txt").
    std::string path(const char* name) const { return (folder_ / name).string(); }

    // Set by SetUp for each test. All runs and cases of one test share it.
    fs::path folder_;
};

// Options that pass every check.
const std::vector<std::string> k_complete = {"--dest=SAMPLE", "--src=shop", "--db2schema=app"};

// args is taken by value, so k_complete stays unchanged. with(k_complete, {"--mode=1"}) returns
// four arguments with the new one last, which matters where the last occurrence of an option wins.
std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& more) {
    args.insert(args.end(), more.begin(), more.end());
    return args;
}

// One row of a test where the expected outcome is a fatal refusal, described only by its standard
// error.
struct output_case {
    const char* name;
    std::vector<std::string> args;
    std::string err;  // standard output stays empty in all of these
};

// A refusal: status 255 with nothing on standard output. An empty err is what the --silent cases
// expect, because --silent suppresses the message too.
void expect_fatal(const outcome& result, const std::string& err, const char* name) {
    EXPECT_EQ(255, result.status) << name;
    EXPECT_EQ("", result.out) << name;
    EXPECT_EQ(err, result.err) << name;
}

// The options were accepted: the agent went on to connect DB2.
void expect_parsed(const outcome& result, const char* name) {
    // k_no_db2 alone on standard output shows that every option and file check passed, since the
    // DB2 connection is attempted only after parsing.
    EXPECT_EQ(255, result.status) << name;
    EXPECT_EQ(k_no_db2, result.out) << name;
    EXPECT_EQ("", result.err) << name;
}

// Anything not matched exactly, whether a prefix, a single dash or a bare word, prints the usage.
// --silent hides it only when it comes before --help, so options take effect left to right and
// --help ends the run where it stands.
TEST_F(qvxagent_test, usage_text_for_help_and_unmatched_arguments) {
    const output_case cases[] = {
        {"no arguments", {}, k_usage},
        {"--help", {"--help"}, k_usage},
        {"prefix match --helpful", {"--helpful"}, k_usage},
        {"single dash -help", {"-help"}, k_usage},
        {"bare word help", {"help"}, k_usage},
        {"unmatched among complete options", with(k_complete, {"extra"}), k_usage},
        {"--help before other options", {"--help", "--mode=x"}, k_usage},
        {"--silent before --help", {"--silent", "--help"}, ""},
        {"--silent then unmatched", {"--silent", "help"}, ""},
        {"--help before --silent", {"--help", "--silent"}, k_usage},
    };
    for (const auto& c : cases) expect_fatal(run(c.args), c.err, c.name);
}

// Accepted values are exactly one digit from 0 to 2.
TEST_F(qvxagent_test, mode_accepts_only_plain_0_1_2) {
    for (const char* mode : {"0", "1", "2"})
        expect_parsed(run(with(k_complete, {std::string("--mode=") + mode})), mode);
    // Leading zeros, signs, values out of range, letters, an empty value and surrounding spaces
    // are all refused with one message.
    for (const char* mode : {"01", "+1", "3", "x", "", "-0", " 1"})
        expect_fatal(run(with(k_complete, {std::string("--mode=") + mode})),
                     "Invalid merge/overwrite mode\n", mode);
}

// The trace threshold takes effect where the option stands: "parameter #N" lines (level 2, the
// default threshold) come before it, "got src" (level 1) and "got mode" (level 2) after it.
TEST_F(qvxagent_test, loglevel_sets_the_trace_threshold_from_where_it_stands) {
    struct level_case {
        const char* level;
        bool details;  // level-1 lines after the option
        bool entries;  // level-2 lines after the option
    };
    // Level 1 writes both marker lines. Level 2 drops "got src" (level 1) and keeps "got mode"
    // (level 2). Level 3 drops both and keeps only the failure.
    const level_case cases[] = {{"1", true, true}, {"2", false, true}, {"3", false, false}};
    for (const auto& c : cases) {
        // --loglevel stands first, so its own "parameter #1" line is written under the default
        // threshold 2 before the new level applies. That is why the line shows even with level 3.
        expect_parsed(run({std::string("--loglevel=") + c.level, "--dest=SAMPLE", "--src=shop",
                           "--db2schema=app", "--mode=1"}),
                      c.level);
        const std::string log = trace();
        EXPECT_NE(std::string::npos, log.find("parameter #1: --loglevel=")) << c.level;
        EXPECT_EQ(c.details, log.find("got src shop") != std::string::npos) << c.level;
        EXPECT_EQ(c.entries, log.find("got mode 1") != std::string::npos) << c.level;
        // Failures are level 3: always written.
        EXPECT_NE(std::string::npos, log.find("Cannot find DB2 environment")) << c.level;
    }
    // Zero and 4 fall outside 1 to 3; a leading zero, a sign, a letter, an empty value and a
    // leading space are refused too.
    for (const char* level : {"0", "4", "02", "+2", "x", "", " 2"})
        expect_fatal(run(with(k_complete, {std::string("--loglevel=") + level})),
                     "Invalid log level\n", level);
}

// Checks run in the order dest, src, schema, and only the first missing name is reported: "no
// --dest nor --src" reports only the DB2 database. An empty value counts as missing, and a later
// empty --dest= erases an earlier value.
TEST_F(qvxagent_test, missing_names_are_fatal_in_order) {
    const output_case cases[] = {
        {"no --dest", {"--src=shop", "--db2schema=app"}, "You should enter DB2 database name\n"},
        {"no --dest nor --src", {"--db2schema=app"}, "You should enter DB2 database name\n"},
        {"no --src",
         {"--dest=SAMPLE", "--db2schema=app"},
         "You should enter MySQL database name\n"},
        {"--src without value",
         {"--dest=SAMPLE", "--src=", "--db2schema=app"},
         "You should enter MySQL database name\n"},
        {"no --db2schema", {"--dest=SAMPLE", "--src=shop"}, "You should enter DB2 schema name\n"},
        {"last occurrence wins (emptied)", with(k_complete, {"--dest="}),
         "You should enter DB2 database name\n"},
        {"silent", {"--silent", "--src=shop"}, ""},
    };
    for (const auto& c : cases) expect_fatal(run(c.args), c.err, c.name);
    // The reverse of the emptied case: an empty --src= followed by a real one passes.
    expect_parsed(run({"--src=", "--dest=SAMPLE", "--db2schema=app", "--src=shop"}),
                  "last occurrence wins (given)");
}

// A directory given as the table-names file gets the same message as a missing file.
TEST_F(qvxagent_test, missing_table_names_file_is_fatal) {
    const char message[] =
        "Table names file does not exist.\nPlease verify the correct path/name was given.\n";
    expect_fatal(run(with(k_complete, {"--tab_file=" + path("absent.txt")})), message, "absent");
    expect_fatal(run(with(k_complete, {"--tab_file=" + folder_.string()})), message, "folder");
}

// Files written into the agent's folder, the options, and what the agent prints (status 255 in
// every case: a run that parses ends at the missing DB2 library). Each run has 10 seconds: a
// file that blocked the agent or grew it without end fails the case instead of hanging.
struct file_case {
    const char* name;
    // Written into folder_ before the run, keyed by file name. They are never removed between
    // cases.
    std::map<std::string, std::string> files;
    std::vector<std::string> args;
    std::string out;
    std::string err;
};

const std::string k_profile_head = "[Generic settings]\r\nsrc=shop\r\ndest=SAMPLE\r\n";

// Returns count copies of text joined together; a count of 0 or less gives an empty string.
std::string repeat(const std::string& text, int count) {
    std::string out;
    for (int idx = 0; idx < count; ++idx) out += text;
    return out;
}

class qvxagent_files_test : public qvxagent_test {
protected:
    // Files are written before each run and left in place afterwards. The 10-second limit turns a
    // blocked or runaway agent into a timed_out failure instead of a hung test.
    void expect_cases(const std::vector<file_case>& cases) const {
        for (const auto& c : cases) {
            for (const auto& [name, text] : c.files) write_text(folder_ / name, text);
            outcome result = run(c.args, {}, 10);
            // Checked first, so a hang is reported by name before the status and output mismatches
            // that follow from it.
            EXPECT_FALSE(result.timed_out) << c.name << ": the agent did not end";
            EXPECT_EQ(255, result.status) << c.name;
            EXPECT_EQ(c.out, result.out) << c.name;
            EXPECT_EQ(c.err, result.err) << c.name;
        }
    }
};

// Only regular files are read: a FIFO or a device is refused before it is opened, a read error
// ends the agent, and a table-names line can be no longer than a MySQL table name (64
// characters, whatever their bytes) while a profile line may be of any length. Files are named
// as the user wrote them.
TEST_F(qvxagent_files_test, profiles_and_table_files_must_be_regular_readable_and_short_lined) {
    // A reader that opens a FIFO waits for a writer, so refusing the FIFO before opening it is
    // what keeps these cases inside the time limit.
    ASSERT_EQ(0, mkfifo(path("fifo").c_str(), 0600));
    // name_64 is 64 one-byte characters. emoji_64 is 64 four-byte characters (256 bytes) and is
    // accepted, showing that the limit counts characters, not bytes.
    const std::string name_64 = repeat("n", 64), emoji_64 = repeat("\xF0\x9F\x8C\xBB", 64);
    expect_cases({
        {"FIFO as profile",
         {},
         {"--profile=fifo"},
         "Error:\nProfile \"fifo\" is not a regular file: the profile cannot be read.\n",
         ""},
        {"device as profile",
         {},
         {"--profile=/dev/zero"},
         "Error:\nProfile \"/dev/zero\" is not a regular file: the profile cannot be read.\n",
         ""},
        {"profile that cannot be read",
         {},
         {"--profile=/proc/self/mem"},
         "Error:\nProfile \"/proc/self/mem\" cannot be read: Input/output error\n",
         ""},
        {"FIFO as table file",
         {},
         with(k_complete, {"--tab_file=fifo"}),
         "",
         "Table names file \"fifo\" is not a regular file.\n"},
        {"device as table file",
         {},
         with(k_complete, {"--tab_file=/dev/zero"}),
         "",
         "Table names file \"/dev/zero\" is not a regular file.\n"},
        {"table file that cannot be read",
         {},
         with(k_complete, {"--tab_file=/proc/self/mem"}),
         "",
         "Table names file \"/proc/self/mem\" cannot be read: Input/output error\n"},
        {"65 characters",
         {{"t.txt", "orders\n" + name_64 + "x\n"}},
         with(k_complete, {"--tab_file=t.txt"}),
         "",
         "Line 2 of table names file \"t.txt\" is longer than a table name can be (64 "
         "characters).\n"},
        {"65 two-byte characters",
         {{"t.txt", "\n" + repeat("\xC3\xA9", 65)}},
         with(k_complete, {"--tab_file=t.txt"}),
         "",
         "Line 2 of table names file \"t.txt\" is longer than a table name can be (64 "
         "characters).\n"},
        {"a line without end",
         {{"t.txt", repeat("x", 1 << 20)}},
         with(k_complete, {"--tab_file=t.txt"}),
         "",
         "Line 1 of table names file \"t.txt\" is longer than a table name can be (64 "
         "characters).\n"},
        {"64 four-byte characters after a mark, 64 characters",
         {{"t.txt", "\xEF\xBB\xBF" + emoji_64 + "\r\n" + name_64 + "\r\n"}},
         with(k_complete, {"--tab_file=t.txt"}),
         k_no_db2,
         ""},
        {"profile line of 4095 bytes and CR LF",
         {{"p.qvx", k_profile_head + "[DB2 settings]\r\nschema=" + repeat("s", 4088) + "\r\n"}},
         {"--profile=p.qvx"},
         k_no_db2,
         ""},
        {"profile line of 70,000 bytes",
         {{"p.qvx", k_profile_head + "[DB2 settings]\r\nschema=" + repeat("s", 69993) + "\r\n"}},
         {"--profile=p.qvx"},
         k_no_db2,
         ""},
    });
}

// Rows per insert array: the plain decimal text of 1 to 32767, on the command line or as the
// profile's "array" key (where a bad value fails the profile).
TEST_F(qvxagent_files_test, array_size_is_1_to_32767_on_the_command_line_or_in_a_profile) {
    // Both bounds and a middle value are accepted on the command line.
    for (const char* rows : {"1", "250", "32767"})
        expect_parsed(run(with(k_complete, {std::string("--array=") + rows})), rows);
    // Out of range, signed, zero-padded, empty, space-led, exponent and overflowing values are all
    // refused, so only plain decimal digits in range pass.
    for (const char* rows : {"0", "32768", "-1", "+5", "05", "x", "", " 5", "1e3", "99999999999"})
        expect_fatal(run(with(k_complete, {std::string("--array=") + rows})), "Invalid array size\n", rows);
    // Carries the schema, so the array value is the only thing a case can get wrong; each case
    // appends its value and CR LF.
    const std::string head = k_profile_head + "[DB2 settings]\r\nschema=app\r\narray=";
    // A bad profile value goes through the error handler ("Error:" on standard output), unlike the
    // command line's "Invalid array size" on standard error.
    const auto refused = [](const std::string& value) {
        return "Error:\nThe profile's array size \"" + value + "\" is not 1 to 32767.\n";
    };
    expect_cases({
        {"profile of 32767", {{"p.qvx", head + "32767\r\n"}}, {"--profile=p.qvx"}, k_no_db2, ""},
        {"profile of 0", {{"p.qvx", head + "0\r\n"}}, {"--profile=p.qvx"}, refused("0"), ""},
        {"profile of 32768", {{"p.qvx", head + "32768\r\n"}}, {"--profile=p.qvx"}, refused("32768"), ""},
        {"profile of 1k", {{"p.qvx", head + "1k\r\n"}}, {"--profile=p.qvx"}, refused("1k"), ""},
    });
}

// A profile without a schema ends like a command line without --db2schema=.
TEST_F(qvxagent_files_test, a_profile_without_a_schema_is_a_missing_schema) {
    // Same message, on standard error, as a command line without --db2schema=. A value of only
    // spaces also counts as missing.
    const std::string missing = "You should enter DB2 schema name\n";
    expect_cases({
        {"no DB2 section", {{"p.qvx", k_profile_head}}, {"--profile=p.qvx"}, "", missing},
        {"empty schema",
         {{"p.qvx", k_profile_head + "[DB2 settings]\r\nuser=db2\r\nschema=\r\n"}},
         {"--profile=p.qvx"},
         "",
         missing},
        {"blank schema",
         {{"p.qvx", k_profile_head + "[DB2 settings]\r\nschema=   \r\n"}},
         {"--profile=p.qvx"},
         "",
         missing},
        {"silent", {{"p.qvx", k_profile_head}}, {"--silent", "--profile=p.qvx"}, "", ""},
        {"schema given",
         {{"p.qvx", k_profile_head + "[DB2 settings]\r\nschema=app\r\n"}},
         {"--profile=p.qvx"},
         k_no_db2,
         ""},
    });
}

// A NUL byte would cut a name or value short on its way to DB2; a port is a number and nothing
// after it. (A command-line argument cannot hold a NUL byte.)
TEST_F(qvxagent_files_test, nul_bytes_and_malformed_ports_are_refused) {
    const std::string schema = k_profile_head + "[DB2 settings]\r\nschema=app\r\n";
    const std::string bad_port = "Invalid port number\n";
    std::vector<file_case> cases = {
        {"NUL in a profile value",
         {{"p.qvx",
           k_profile_head + "[DB2 settings]\r\nschema=ap" + std::string(1, '\0') + "p\r\n"}},
         {"--profile=p.qvx"},
         "Error:\nLine 5 of profile \"p.qvx\" holds a NUL byte: the profile cannot be read.\n",
         ""},
        {"NUL in a profile table name",
         {{"p.qvx", schema + "[Selected Tables]\r\n" + std::string(1, '\0') + "a\r\n"}},
         {"--profile=p.qvx"},
         "Error:\nLine 7 of profile \"p.qvx\" holds a NUL byte: the profile cannot be read.\n",
         ""},
        {"NUL starting a table name",
         {{"t.txt", std::string(1, '\0') + "a\n"}},
         with(k_complete, {"--tab_file=t.txt"}),
         "",
         "Line 1 of table names file \"t.txt\" holds a NUL byte.\n"},
        {"NUL inside a UTF-8 table name",
         {{"t.txt", "\xEF\xBB\xBForders\r\n\r\nor" + std::string(1, '\0') + "ders\r\n"}},
         with(k_complete, {"--tab_file=t.txt"}),
         "",
         "Line 3 of table names file \"t.txt\" holds a NUL byte.\n"},
        {"profile port with a letter after it",
         {{"p.qvx", schema + "[MySQL settings]\r\nport=3306x\r\n"}},
         {"--profile=p.qvx"},
         "",
         bad_port},
    };
    // Refused: a trailing letter, a sign, 0, 65536 beyond the 16-bit range, hex, an inner space
    // and an overflowing value.
    for (const char* port : {"3306x", "+3306", "-1", "0", "65536", "0x10", "33 06", "99999999999"})
        cases.push_back(
            {port, {}, with(k_complete, {std::string("--port=") + port}), "", bad_port});
    // Accepted: an empty value, both range ends, and a value with spaces around it. Surrounding
    // spaces pass here although " 5" is refused for --array.
    for (const char* port : {"", "1", "65535", " 3307 "})
        cases.push_back(
            {port, {}, with(k_complete, {std::string("--port=") + port}), k_no_db2, ""});
    expect_cases(cases);
}

// A byte order mark makes every line UTF-8; without one every line is in the locale charset,
// here Latin-1, even when it looks like UTF-8. The names read show in the trace (as UTF-8).
TEST_F(qvxagent_test, byte_order_mark_selects_utf8_for_every_line) {
    // localedef compiles an ISO-8859-1 locale into the test folder. LOCPATH points the agent's C
    // library at it and LC_ALL selects it, so no system locale has to be installed.
    std::string locales = path("locales");
    fs::create_directory(locales);
    ASSERT_EQ(0, std::system(("localedef -i en_US -f ISO-8859-1 '" + locales +
                              "/en_US.ISO-8859-1' >/dev/null 2>&1")
                                 .c_str()))
        << "localedef failed (package locales)";
    const std::map<std::string, std::string> latin1 = {{"LOCPATH", locales},
                                                       {"LC_ALL", "en_US.ISO-8859-1"}};
    struct bom_case {
        const char* name;
        std::string file;
        std::map<std::string, std::string> env;
        std::vector<std::string> names;  // as UTF-8
    };
    // Worked case "no mark, Latin-1 locale": byte E9 reads as é and is traced as UTF-8 C3 A9. The
    // bytes C3 A9 read as the two Latin-1 characters Ã and ©, traced as C3 83 C2 A9. Empty lines
    // give no name, spaces inside a name are kept, and a last line without a newline is still
    // read.
    const bom_case cases[] = {
        {"mark, UTF-8 locale",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\r\n\r\n order s\n\xC3\xBC",
         {},
         {"caf\xC3\xA9", " order s", "\xC3\xBC"}},
        {"mark, Latin-1 locale",
         "\xEF\xBB\xBF"
         "caf\xC3\xA9\n\xC3\xBC\n",
         latin1,
         {"caf\xC3\xA9", "\xC3\xBC"}},
        {"mark alone on the first line", "\n\xEF\xBB\xBF\ncaf\xC3\xA9\n", latin1, {"caf\xC3\xA9"}},
        {"no mark, Latin-1 locale",
         "caf\xE9\ncaf\xC3\xA9\n",
         latin1,
         {"caf\xC3\xA9", "caf\xC3\x83\xC2\xA9"}},
    };
    for (const auto& c : cases) {
        write_text(path("tables.txt"), c.file);
        // The most detailed trace level is given so the per-table trace lines are checked at every
        // level of detail.
        expect_parsed(run(with(k_complete, {"--loglevel=1", "--tab_file=tables.txt"}), c.env), c.name);
        std::string expected;
        for (const auto& name : c.names) expected += "process_tab_file - table '" + name + "'\r\n";
        std::string log = trace();
        // The span from the first table line through the last "'\r\n". end + 3 keeps the quote and
        // the CR LF, so it compares with expected exactly. With no table line the span is empty.
        size_t first = log.find("process_tab_file - table");
        size_t end = log.rfind("'\r\n");
        std::string read = first == std::string::npos ? "" : log.substr(first, end + 3 - first);
        EXPECT_EQ(expected, read) << c.name;
    }
}

TEST_F(qvxagent_test, passwords_never_reach_the_trace) {
    outcome result =
        run(with(k_complete, {"--loglevel=1", "--mysqlp=s3cret", "--db2pswd=pa55", "--mysqlu=bob"}));
    expect_parsed(result, "passwords");
    std::string log = trace();
    EXPECT_EQ(std::string::npos, log.find("s3cret"));
    EXPECT_EQ(std::string::npos, log.find("pa55"));
    // Numbered 5 and 6 because the three k_complete options and --loglevel=1 come first.
    EXPECT_NE(std::string::npos, log.find("parameter #5: --mysqlp=***\r\n"));
    EXPECT_NE(std::string::npos, log.find("parameter #6: --db2pswd=***\r\n"));
    // No --mysqlh, so the host is empty, and with no --port the port shown is 3306.
    EXPECT_NE(std::string::npos, log.find("store_mysql_settings(, bob, ***, 3306)"));
}

// Lines before --logfile land in debug.log; later lines are appended to old.log after its existing
// content, which stays as the first line.
TEST_F(qvxagent_test, logfile_switch_keeps_earlier_lines_and_appends_later_ones) {
    write_text(path("old.log"), "earlier run\r\n");
    outcome result =
        run({"--loglevel=1", "--dest=SAMPLE", "--logfile=old.log", "--src=shop", "--db2schema=app"});
    expect_parsed(result, "switch");
    std::string first = trace(), second = trace("old.log");
    EXPECT_NE(std::string::npos, first.find("parse_cmd_line - got dest SAMPLE"));
    EXPECT_EQ(std::string::npos, first.find("got src"));
    EXPECT_EQ(0u, second.find("earlier run\r\n"));
    EXPECT_NE(std::string::npos, second.find("parse_cmd_line - got src shop"));

    // An empty value keeps tracing into debug.log.
    run({"--loglevel=1", "--logfile=", "--dest=SAMPLE", "--src=shop", "--db2schema=app"});
    // The second run, with an empty --logfile=, has its later "got src" line in debug.log.
    EXPECT_NE(std::string::npos, trace().find("got src shop"));
}

// Toolkit failures reach the error handler: "Error:" and the message as one line on standard
// output, status -1 (also for level 0: nothing was converted).
TEST_F(qvxagent_test, toolkit_failures_are_reported_by_the_error_handler) {
    // Only a section header: the profile reads without error but names nothing, so the run fails
    // later on the missing DB2 database name, on standard error.
    write_text(path("saved.qvx"), "[Generic settings]\r\n");
    struct handler_case {
        const char* name;
        std::vector<std::string> args;
        std::string out;
        std::string err;
    };
    const handler_case cases[] = {
        {"log folder missing", with(k_complete, {"--logfile=" + path("no/such/trace.log")}),
         "Error:\nLogfile path does not exist. Please verify the correct path was given.\n", ""},
        {"profile missing",
         {"--profile=" + path("absent.qvx")},
         "Error:\nProfile does not exist. Please verify the correct path/name was given.\n",
         ""},
        {"silent profile missing", {"--silent", "--profile=" + path("absent.qvx")}, "", ""},
        {"profile without names",
         {"--profile=" + path("saved.qvx")},
         "",
         "You should enter DB2 database name\n"},
        {"option not in the locale charset", with(k_complete, {"--src=\xff"}),
         "Error:\nCannot convert to UNICODE string: Invalid or incomplete multibyte or wide "
         "character\n",
         ""},
    };
    // All expect 255, whether the message came from the error handler on standard output or from a
    // check on standard error.
    for (const auto& c : cases) {
        outcome result = run(c.args);
        EXPECT_EQ(255, result.status) << c.name;
        EXPECT_EQ(c.out, result.out) << c.name;
        EXPECT_EQ(c.err, result.err) << c.name;
    }
}

}  // namespace
