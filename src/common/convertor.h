// The converter: the one object of a process that holds every setting of a conversion, both
// connections and the progress of the run. Front ends create exactly one, fill its settings,
// connect both sides through it and start its run. It is a single instance: a second one, or an
// access when there is none, is an internal error.
//
// The run converts every selected table and query into a DB2 table of the chosen schema. It
// works on the two sides only through udb_database and udb_recordset; a failure of one record or
// one entry is reported through the error_handler and the run goes on. This class is the console
// agent's converter; the wizard derives from it (is_console, report_unexpected_failure).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/db2_side.h"
#include "common/mysql_side.h"
#include "common/conversion_settings.h"
#include "tk/single_instance.h"

class console_progress;
class db2_tn_validator;
class tk_exception;
class udb_database;
class udb_recordset;

// What a run did, counted per entry and per record.
struct conversion_summary {
    // Entries created and filled (also those with no records or definitions only).
    int32_t tables_converted = 0;
    // Entries left alone because the DB2 table existed (skip mode).
    int32_t tables_skipped = 0;
    // Entries reported as failed, and selected tables that MySQL does not have.
    int32_t tables_failed = 0;
    // Records the DB2 side accepted and did not refuse afterwards.
    int64_t records_copied = 0;
    // Records DB2 refused (each reported with its table and number).
    int64_t records_refused = 0;
    // Foreign keys DB2 refused (each reported with its table and DB2's message); their tables
    // count as converted.
    int32_t foreign_keys_refused = 0;
    // A failure ended the run before every entry was tried (a database that cannot be opened).
    bool run_failed = false;
    // The user stopped the run (request_stop: the wizard's Cancel, the agent's SIGINT/SIGTERM).
    bool stopped = false;
    // The run verified its copies: tables compared, and those of them that differ (counted as
    // failed, not converted).
    bool verify = false;
    int32_t tables_verified = 0;
    int32_t tables_differ = 0;
};

class quorvex_convertor : public udb_converter,
                          public db2_converter_impl,
                          public mysql_converter_impl,
                          public tk_single_instance<quorvex_convertor> {
public:
    // Existing-table modes of the run.
    static constexpr int32_t mode_overwrite = 0;
    static constexpr int32_t mode_merge = 1;
    static constexpr int32_t mode_skip = 2;

    // The console agent's converter: run mode overwrite, nothing read from saved settings.
    quorvex_convertor();
    ~quorvex_convertor() override;

    // The conversion run. Failures are reported through the error_handler and do not leave it
    // (the console handler ends the process for levels 1 and 2); tk_final_exception (the user
    // stopped the run) ends it quietly. The finished flag is set when it returns.
    void run() override;
    // Whether the statement runs on the MySQL database named by the source name; any failure
    // answers false.
    bool test_query(const std::u16string& statement) override;

    std::u16string get_destination_name() const override { return destination_name_; }
    void set_destination_name(const std::u16string& name) override { destination_name_ = name; }

    // Appends the table names of the MySQL database named by the source name. Throws
    // sql_exception.
    void get_all_tables(std::vector<std::u16string>& list);

    // Reads the profile file into the settings (adding to the selection); the run mode becomes
    // the stored mode, so that a run from the profile treats existing tables as it was saved.
    // Returns true. Throws tk_exception (level 1), with nothing changed, for a file that cannot
    // be read (udb_profile::load), and for an unusable "logfile".
    bool load_profile(const std::u16string& path);
    // Writes the settings to the profile file (owner-only; failures are silent).
    void store_profile(const std::u16string& path);

    // Reports one record DB2 refused after accepting it into an insert array (the DB2 side
    // calls this through the engine's record error handler): the current table and the record's
    // number counted from 1 as context, level as the error says. May throw what the
    // error_handler throws (tk_final_exception in the wizard).
    void report_refused_record(int32_t record_number, const tk_exception& error);

    // Existing-table mode of the run: mode_overwrite, mode_merge or mode_skip.
    int32_t run_mode() const { return run_mode_; }
    void set_run_mode(int32_t mode) { run_mode_ = mode; }

    // The counts of the last run (complete once the finished flag is set).
    const conversion_summary& last_summary() const { return summary_; }
    // The summary line printed and traced at the end of a run.
    static std::string format_summary(const conversion_summary& summary);

protected:
    // True for the console agent: an empty selection converts every table, missing tables and
    // progress are printed. The wizard's converter answers false.
    virtual bool is_console() const { return true; }
    // Shows the text of a failure outside the toolkit family (memory, containers). The console
    // prints it on standard error unless silent.
    virtual void report_unexpected_failure(const char* text);
    // Shows the lines of one table's check (table_verifier::report_lines); `differs` when the
    // copy is not equal. The console prints them unless silent.
    virtual void report_verification(const std::u16string& table, const std::vector<std::string>& lines,
                                     bool differs);
    // The two databases of a run; the caller owns them. Tests replace them with their own.
    virtual std::unique_ptr<udb_database> open_source_database();
    virtual std::unique_ptr<udb_database> open_destination_database();

    // Connecting again after a lost connection: this many attempts, this pause between two.
    static constexpr int32_t reconnect_attempts = 4;
    static constexpr int32_t reconnect_pause_ms = 1000;

private:
    enum class entry_outcome { converted, skipped, failed };

    void convert_all(std::unique_ptr<udb_database>& source,
                     std::unique_ptr<udb_database>& destination);
    // The DB2 name of an entry, taken for the whole run.
    std::u16string take_db2_name(const std::u16string& name, db2_tn_validator& validator,
                                 udb_database& destination);
    // Converts an entry; when a connection is lost on the way, connects again (replacing the
    // database of that side), reports the entry and converts it once more from the start, unless
    // merge mode had begun appending to the DB2 table (failed, with the rows appended told).
    entry_outcome convert_entry_recovering(const std::u16string& name, const std::u16string& text,
                                           const std::u16string& target,
                                           std::unique_ptr<udb_database>& source,
                                           std::unique_ptr<udb_database>& destination);
    entry_outcome convert_entry(const std::u16string& name, const std::u16string& text,
                                const std::u16string& target, udb_database& source,
                                udb_database& destination);
    // Connects the side again (a few attempts) and opens its database anew; the MySQL side
    // starts a new snapshot. A side that cannot be connected again ends the run (tk_exception
    // level 1).
    void reconnect_mysql(const std::u16string& name, std::unique_ptr<udb_database>& source);
    void reconnect_db2(std::unique_ptr<udb_database>& destination);
    void pause_before_reconnecting();
    void copy_records(udb_recordset& source, udb_recordset& destination);
    // Creates the foreign keys of the run's tables once every table has been copied.
    void create_foreign_keys(const udb_database& source, udb_database& destination);
    // Compares the copied table with its source; false when they differ.
    bool verify_copy(const std::u16string& name, const std::u16string& target, udb_recordset& reader,
                     udb_database& destination);
    void report_entry_failure(const std::u16string& name, const tk_exception& error);
    void print_summary();
    bool console_output() const { return is_console() && !silent_; }

    int32_t run_mode_ = mode_overwrite;
    conversion_summary summary_;
    // What the entry being converted did to its DB2 table: created it, began appending to it
    // (and how many rows it held then).
    bool entry_created_table_ = false;
    bool entry_appending_ = false;
    int64_t entry_rows_before_ = 0;
    // Each table of the run under its DB2 name, and the tables whose DB2 table exists after their
    // turn (converted or skipped): a foreign key is created between two of these.
    std::map<std::u16string, std::u16string> db2_names_;
    std::set<std::u16string> tables_in_db2_;
    // The live progress line of the run going on (never null during a run).
    std::unique_ptr<console_progress> progress_;
};
