#include "common/convertor.h"

#include <chrono>
#include <cstdio>
#include <thread>

#include "common/console_progress.h"
#include "common/error_handler.h"
#include "common/run_guard.h"
#include "common/table_verifier.h"
#include "db2/db2_names.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"
#include "udb/database.h"
#include "udb/profile.h"

namespace {

const char16_t k_not_conforming[] =
    u"The structure of data source does not conform to the destination table.";

// The text as a sentence followed by another: a full stop and a blank after it.
std::string sentence(const std::string& text) {
    return text.empty() || text.back() == '.' ? text + " " : text + ". ";
}

}  // namespace

quorvex_convertor::quorvex_convertor() : progress_(std::make_unique<console_progress>(false)) {
    TK_TRACE(2, "quorvex_convertor::ctor");
    // Records refused inside an insert array come back after their append returned; they are
    // reported like the records refused at once.
    db2_engine_.set_record_error_handler(
        [this](const std::u16string&, int32_t record_number, const db2_exception& error) {
            report_refused_record(record_number, error);
        });
    // Each insert array travels while the next is read and converted.
    db2_engine_.set_send_in_background(true);
}

quorvex_convertor::~quorvex_convertor() {
    TK_TRACE(2, "quorvex_convertor::dtor");
    db2_engine_.set_record_error_handler(nullptr);
}

// ---------------------------------------------------------------------------------------------
// The run

void quorvex_convertor::run() {
    TK_TRACE(2, "quorvex_convertor::operator()");
    init_conversion guard(&finished_, false);
    summary_ = conversion_summary();
    summary_.verify = verify_;
    progress_ = std::make_unique<console_progress>(console_output() &&
                                                   console_progress::stderr_is_terminal());
    try {
        std::unique_ptr<udb_database> source = open_source_database();
        std::unique_ptr<udb_database> destination = open_destination_database();
        convert_all(source, destination);
        // The destination goes first, then the source (declaration order).
    } catch (const tk_final_exception&) {
        // The user stopped the run: the console says so and what was done; the wizard knows.
        progress_->clear();
        summary_.stopped = true;
        if (console_output()) {
            std::printf("Stopped by the user\n");
            print_summary();
        }
    } catch (const tk_exception& e) {
        progress_->clear();
        summary_.run_failed = true;
        if (is_console() && e.level() != 2) {
            // The failure ends the run, not the process: the summary line still follows and the
            // exit status tells the failure. Internal errors keep their own ending.
            const tk_exception reported(e.what(), e.code(), 0);
            error_handler::get_instance().handle(reported, 1);
            print_summary();
        } else {
            error_handler::get_instance().handle(e, 1);
        }
    } catch (const std::exception& e) {
        progress_->clear();
        summary_.run_failed = true;
        TK_TRACE(3, "ERROR:\n%s", e.what());
        report_unexpected_failure(e.what());
        if (is_console()) print_summary();
    }
    end_mysql_run();
    progress_->clear();
}

void quorvex_convertor::convert_all(std::unique_ptr<udb_database>& source,
                                    std::unique_ptr<udb_database>& destination) {
    // The console converts a whole database when nothing is chosen; the wizard converts nothing.
    if (is_console() && selected_tables_.empty() && tables_and_queries_.empty())
        selected_tables_ = source->get_table_names();

    const int32_t table_count = static_cast<int32_t>(selected_tables_.size());
    table_count_ = table_count;
    TK_TRACE(3, "Converting database %s (%d tables)", TK_W(source_name_), table_count);
    if (console_output()) {
        std::printf("Converting database %s (%d tables)\n",
                    tk_to_ansi_lenient(source_name_).c_str(), table_count);
        std::fflush(stdout);
    }
    // What the database holds besides its tables stays behind: said once, before the tables.
    try {
        for (const std::u16string& line : source->objects_left_out())
            error_handler::get_instance().warn(source_name_, line);
    } catch (const tk_exception& e) {
        if (e.level() != 0) throw;
        error_handler::get_instance().warn(
            source_name_, u"its views, routines, sequences and events cannot be listed (" + tk_from_ansi(e.what()) + u")");
    }

    // Generated names depend on the run's own names only, never on what the schema already
    // holds: a re-run gives every table the name of the earlier run, so the mode applies to it.
    db2_tn_validator validator(selected_tables_, {});
    // Queries (and tables a profile or an earlier run left in the map) take names too.
    for (const auto& entry : tables_and_queries_) {
        TK_TRACE(1, "udb_validator::add_existing_name(%s)", TK_W(entry.first));
        validator.add_existing_name(entry.first);
    }
    for (const std::u16string& name : selected_tables_)
        tables_and_queries_.emplace(name, std::u16string());
    db2_names_.clear();
    tables_in_db2_.clear();

    for (const auto& [name, text] : tables_and_queries_) {
        if (stop_requested_) throw tk_final_exception();
        entry_outcome outcome = entry_outcome::failed;
        try {
            set_current_table_name(name);
            current_record_ = 0;
            records_in_table_ = 0;
            if (text.empty() && !source->is_table_exist(name)) {
                // Chosen in the wizard or named by a profile, and gone from the server since: the
                // table fails with a message, the run goes on.
                if (!is_console())
                    throw tk_exception(u"The table does not exist in the MySQL database.", 0);
                if (!silent_)
                    std::fprintf(stderr, "Table %s not exists\n", tk_to_ansi_lenient(name).c_str());
            } else {
                const std::u16string target = take_db2_name(name, validator, *destination);
                if (text.empty()) db2_names_[name] = target;
                outcome = convert_entry_recovering(name, text, target, source, destination);
            }
        } catch (const tk_exception& e) {
            // A failure that ends the run leaves this loop; the run reports it and the summary.
            if (e.level() != 0) {
                ++summary_.tables_failed;
                throw;
            }
            report_entry_failure(name, e);
        }
        if (outcome != entry_outcome::failed && text.empty()) tables_in_db2_.insert(name);
        switch (outcome) {
            case entry_outcome::converted:
                ++summary_.tables_converted;
                break;
            case entry_outcome::skipped:
                ++summary_.tables_skipped;
                break;
            case entry_outcome::failed:
                ++summary_.tables_failed;
                break;
        }
        ++tables_done_;
    }
    if (!skip_foreign_keys_) create_foreign_keys(*source, *destination);

    print_summary();
    error_handler::get_instance().set_context(std::string());
    tables_done_ = 0;
    table_count_ = 0;
}

std::u16string quorvex_convertor::take_db2_name(const std::u16string& name,
                                                db2_tn_validator& validator,
                                                udb_database& destination) {
    // The DB2 name is taken before anything can fail or be skipped, so that the names of the
    // later entries do not depend on how this one ends.
    const bool acceptable = validator.is_acceptable(name);
    const std::u16string target = acceptable ? name : validator.get_safe_name(name);
    if (!acceptable) {
        TK_TRACE(2, "Store generated table name '%s'", TK_W(target));
        TK_TRACE(1, "udb_validator::add_existing_name(%s)", TK_W(target));
        validator.add_existing_name(target);
        destination.get_names_map().add_tn_mapping(name, target);
    }
    // No later entry may take this name in any letter case.
    validator.add_restricted_name(target);
    return target;
}

quorvex_convertor::entry_outcome quorvex_convertor::convert_entry_recovering(
    const std::u16string& name, const std::u16string& text, const std::u16string& target,
    std::unique_ptr<udb_database>& source, std::unique_ptr<udb_database>& destination) {
    // What a second conversion starts from: the counts and the index names before the first.
    const int64_t copied_before = summary_.records_copied;
    const int64_t refused_before = summary_.records_refused;
    const db2_validator index_names = db2_engine_.get_in_validator().validator();
    for (int32_t attempt = 1;; ++attempt) {
        current_record_ = 0;
        records_in_table_ = 0;
        entry_created_table_ = false;
        entry_appending_ = false;
        entry_rows_before_ = 0;
        std::string cause;
        bool mysql_lost = false;
        bool db2_lost = false;
        try {
            return convert_entry(name, text, target, *source, *destination);
        } catch (const tk_exception& e) {
            if (e.level() != 0) throw;
            mysql_lost = sql_exception::is_lost_connection(e) || sql_engine_.connection_lost();
            db2_lost = db2_engine_.connection_lost();
            if (!mysql_lost && !db2_lost) throw;
            TK_TRACE(3, "Table %s: the connection was lost: %s", TK_W(name), e.what());
            // The client's own texts for a lost connection vary (the server "has gone away", the
            // session was killed); the cause is the same.
            cause = mysql_lost ? "Lost connection to MySQL server during query" : e.what();
        }
        const bool appended = run_mode_ == mode_merge && entry_appending_;
        const bool again = attempt == 1 && !appended;
        // Reported before reconnecting: a connection that cannot be made again ends the run.
        if (again) report_entry_failure(name, tk_exception(cause, 0));
        try {
            if (mysql_lost) reconnect_mysql(name, source);
            if (db2_lost) reconnect_db2(destination);
        } catch (const tk_final_exception&) {
            // Stopped while waiting to reconnect: the table lost its connection and is not done.
            ++summary_.tables_failed;
            throw;
        }

        if (appended) {
            // The rows appended stay in the table: its rows before the run plus those are all
            // one can know of it, and a second copy would append them twice.
            std::string rows_appended = "an unknown number of rows";
            std::string identities;
            try {
                std::unique_ptr<udb_recordset> table = destination->get_table(target, 8);
                const int64_t count = table->get_record_count() - entry_rows_before_;
                summary_.records_copied = copied_before + count;
                rows_appended = std::to_string(count) + (count == 1 ? " row" : " rows");
                // A DB2 connection lost before the close left the identities switched.
                if (db2_lost) {
                    try {
                        table->restore_after_lost_append();
                    } catch (const tk_exception& e) {
                        identities = "; its identity could not be restored: " + std::string(e.what());
                    }
                }
                table->close();
            } catch (const tk_exception& e) {
                TK_TRACE(3, "Counting the rows of %s: %s", TK_W(target), e.what());
            }
            report_entry_failure(name, tk_exception(sentence(cause) + "Merge mode: " + rows_appended +
                                                        " had been appended; the table is not "
                                                        "converted once more" + identities,
                                                    0));
            return entry_outcome::failed;
        }
        if (!again) {
            report_entry_failure(name, tk_exception(sentence(cause) + "Lost again while converted once more", 0));
            return entry_outcome::failed;
        }
        // Once more from the start: what this run wrote goes, the counts and the index names are
        // those before the first attempt.
        if (entry_created_table_ && destination->is_table_exist(target) &&
            !destination->delete_tab(target)) {
            report_entry_failure(name, tk_exception("The table could not be dropped to convert it once more: " +
                                                        destination->get_last_error(),
                                                    0));
            return entry_outcome::failed;
        }
        summary_.records_copied = copied_before;
        summary_.records_refused = refused_before;
        db2_engine_.get_in_validator().validator() = index_names;
        TK_TRACE(3, "Converting table %s once more from the start", TK_W(name));
        if (console_output()) {
            std::printf("Converting table %s once more from the start\n",
                        tk_to_ansi_lenient(name).c_str());
            std::fflush(stdout);
        }
    }
}

void quorvex_convertor::pause_before_reconnecting() {
    const auto until = std::chrono::steady_clock::now() +
                       std::chrono::milliseconds(reconnect_pause_ms);
    while (std::chrono::steady_clock::now() < until) {
        if (stop_requested_) throw tk_final_exception();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void quorvex_convertor::reconnect_mysql(const std::u16string& name,
                                        std::unique_ptr<udb_database>& source) {
    // The foreign keys read from the tables before go with the run to the new connection.
    udb_relationships keys = source ? source->get_relationships() : udb_relationships();
    source.reset();
    for (int32_t attempt = 1;; ++attempt) {
        if (stop_requested_) throw tk_final_exception();
        try {
            sql_engine_.reconnect();
            source = open_source_database();
            for (const udb_relationship& key : keys) source->get_relationships().append(key);
            break;
        } catch (const tk_exception& e) {
            TK_TRACE(3, "Reconnecting to MySQL, attempt %d: %s", attempt, e.what());
            if (e.level() == 2) throw;
            if (attempt >= reconnect_attempts)
                throw tk_exception("The connection to the MySQL server was lost and could not be made again: " +
                                       std::string(e.what()),
                                   1);
        }
        pause_before_reconnecting();
    }
    // The rows read from now on are those of a later moment than the tables copied before.
    error_handler::get_instance().warn(
        name, u"reconnected to the MySQL server; snapshot renewed: this table and the tables "
              u"after it are read in a newer snapshot than the tables before");
}

void quorvex_convertor::reconnect_db2(std::unique_ptr<udb_database>& destination) {
    // The old destination goes first: nothing of the lost connection is used after the new one.
    udb_names_map names = destination->get_names_map();
    destination.reset();
    for (int32_t attempt = 1;; ++attempt) {
        if (stop_requested_) throw tk_final_exception();
        try {
            db2_engine_.reconnect();
            destination = open_destination_database();
            break;
        } catch (const tk_exception& e) {
            TK_TRACE(3, "Reconnecting to DB2, attempt %d: %s", attempt, e.what());
            if (e.level() == 2) throw;
            if (attempt >= reconnect_attempts)
                throw tk_exception("The connection to the DB2 server was lost and could not be made again: " +
                                       std::string(e.what()),
                                   1);
        }
        pause_before_reconnecting();
    }
    destination->get_names_map() = names;
    TK_TRACE(3, "Reconnected to DB2 database %s", TK_W(get_destination_name()));
    if (console_output()) {
        std::printf("Reconnected to DB2 database %s\n",
                    tk_to_ansi_lenient(get_destination_name()).c_str());
        std::fflush(stdout);
    }
}

quorvex_convertor::entry_outcome quorvex_convertor::convert_entry(const std::u16string& name,
                                                                  const std::u16string& text,
                                                                  const std::u16string& target,
                                                                  udb_database& source,
                                                                  udb_database& destination) {
    // Declared before the destination so that the destination is released first.
    std::unique_ptr<udb_recordset> reader =
        text.empty() ? source.get_table(name, 1) : source.get_query(name, text, 1);

    if (destination.is_table_exist(target)) {
        TK_TRACE(2, "Table %s already exists", TK_W(target));
        if (run_mode_ == mode_overwrite) {
            // A table DB2 does not drop is left as it was, never appended to.
            if (!destination.delete_tab(target))
                throw tk_exception("The existing table could not be dropped and is left as it was: " +
                                       destination.get_last_error(),
                                   0);
        } else if (run_mode_ == mode_skip) {
            TK_TRACE(2, "Skip existing table");
            // A table left alone is still checked: a run in skip mode verifies an earlier copy.
            if (verify_ && !definitions_only_ && !verify_copy(name, target, *reader, destination))
                return entry_outcome::failed;
            return entry_outcome::skipped;
        }
    }

    std::unique_ptr<udb_recordset> writer;
    const bool created = !destination.is_table_exist(target);
    if (!created) {
        writer = destination.get_table(target, 8);
    } else {
        const udb_indexes no_indexes;
        writer = destination.create_table(target, reader->get_schema(),
                                          skip_indexes_ ? no_indexes : reader->get_indexes());
        entry_created_table_ = true;
    }

    if (run_mode_ == mode_merge && !reader->get_schema().conform_to(writer->get_schema()))
        throw tk_exception(std::u16string(k_not_conforming), 0);

    // The count taken when the reader opened; inside the run's snapshot it is exact, a table
    // outside it (MyISAM) may hand out more or fewer rows, and every row it hands out is copied.
    const int64_t record_count = reader->get_record_count();
    records_in_table_ = record_count;
    TK_TRACE(3, "Converting table %s (%lld records)", TK_W(name),
             static_cast<long long>(record_count));
    if (console_output()) {
        std::printf("Converting table %s (%lld records)\n", tk_to_ansi_lenient(name).c_str(),
                    static_cast<long long>(record_count));
        // Seen at once by whoever follows the output of a long run.
        std::fflush(stdout);
    }
    // What the source holds that DB2 cannot (read from MySQL), then what the DB2 table left out.
    for (const udb_recordset* side : {reader.get(), writer.get()})
        for (const std::u16string& warning : side->get_warnings())
            error_handler::get_instance().warn(name, warning);

    if (!definitions_only_) {
        entry_rows_before_ = writer->get_record_count();
        entry_appending_ = true;
        try {
            copy_records(*reader, *writer);
        } catch (const tk_final_exception&) {
            // Stopped in the middle: the rows read so far are sent and the table is closed as at
            // a normal end (its identity put back); the table counts as failed, then the run ends.
            ++summary_.tables_failed;
            try {
                writer->close();
            } catch (const tk_exception& e) {
                report_entry_failure(name, e);
            }
            throw;
        } catch (const tk_exception&) {
            // A table failed in the middle is closed too, so that what it holds is complete
            // and its identity is put back; a second failure there is only traced.
            try {
                writer->close();
            } catch (const tk_exception& e) {
                TK_TRACE(3, "Closing %s after its failure: %s", TK_W(name), e.what());
            }
            throw;
        }
    }
    // The last array goes now, while a failure can still be reported for this entry.
    writer->close();
    // The rules come once the rows are in, so that the copy is not checked row by row; a table
    // merged into keeps the rules it has.
    if (created && !skip_rules_)
        for (const std::u16string& warning : destination.create_rules(target, reader->get_rules()))
            error_handler::get_instance().warn(name, warning);
    writer.reset();
    if (verify_ && !definitions_only_ && !verify_copy(name, target, *reader, destination))
        return entry_outcome::failed;
    return entry_outcome::converted;
}

void quorvex_convertor::copy_records(udb_recordset& source, udb_recordset& destination) {
    progress_->start(current_table_name_, records_in_table_);
    source.reset();
    int64_t record_number = 0;
    // Until the rows end, not until the count: rows added since it was taken are copied too.
    while (!source.is_eof()) {
        if (stop_requested_) throw tk_final_exception();
        TK_TRACE(1, "Converting %lld record", static_cast<long long>(record_number));
        udb_record* record = source.get_item();
        if (record == nullptr) throw tk_mail_assertion("qvx_conv", 170);
        try {
            destination.append_record(*record);
            ++summary_.records_copied;
        } catch (const db2_exception& e) {
            // A lost connection fails the table, not this record.
            if (db2_engine_.connection_lost()) throw;
            TK_TRACE(2, "n_mode=%d, error=%d", run_mode_, e.code());
            ++summary_.records_refused;
            progress_->clear();
            error_handler& handler = error_handler::get_instance();
            handler.set_context(current_table_name_, record_number + 1);
            handler.handle(e, 0);
        }
        source.next();
        current_record_.store(++record_number, std::memory_order_relaxed);
        progress_->update(record_number);
    }
    progress_->clear();
    if (record_number != records_in_table_)
        TK_TRACE(3, "Table %s: %lld records read, %lld counted before the copy",
                 TK_W(current_table_name_), static_cast<long long>(record_number),
                 static_cast<long long>(records_in_table_.load()));
}

void quorvex_convertor::create_foreign_keys(const udb_database& source, udb_database& destination) {
    error_handler& handler = error_handler::get_instance();
    udb_relationships keys;
    std::vector<const udb_relationship*> source_keys;
    const auto column_names = [&](const std::u16string& table, const std::vector<std::u16string>& columns) {
        const auto& maps = destination.get_names_map().get_fn_maps();
        const auto map = maps.find(table);
        if (map == maps.end()) return columns;
        std::vector<std::u16string> names;
        for (const std::u16string& column : columns) names.push_back(map->second.get_mapped_name(column, false));
        return names;
    };
    std::set<std::pair<std::u16string, std::u16string>> seen;  // a table read twice gives its keys twice
    for (const udb_relationship& key : source.get_relationships()) {
        // A table that failed has no DB2 table to hold the key; its failure is reported already.
        if (tables_in_db2_.count(key.table) == 0 || !seen.insert({key.table, key.name}).second) continue;
        std::u16string parent;
        const auto in_run = db2_names_.find(key.ref_table);
        if (key.ref_database.empty() && in_run != db2_names_.end()) {
            if (tables_in_db2_.count(key.ref_table) != 0) parent = in_run->second;
        } else if (key.ref_database.empty() && destination.is_table_exist(key.ref_table)) {
            // Outside the run, but the DB2 schema holds a table of that name.
            parent = key.ref_table;
        }
        if (parent.empty()) {
            const std::u16string where = key.ref_database.empty() ? key.ref_table : key.ref_database + u"." + key.ref_table;
            handler.warn(key.table, u"foreign key " + key.name + u" refers to " + where +
                                        (in_run != db2_names_.end() && key.ref_database.empty()
                                             ? u", which was not converted: the key is not created"
                                             : u", which is outside the run: the key is not created"));
            continue;
        }
        udb_relationship mapped = key;
        mapped.table = db2_names_.at(key.table);
        mapped.fields = column_names(mapped.table, key.fields);
        mapped.ref_table = parent;
        mapped.ref_fields = column_names(parent, key.ref_fields);
        keys.append(std::move(mapped));
        source_keys.push_back(&key);
    }
    if (keys.empty()) return;
    TK_TRACE(3, "Creating %d foreign keys", static_cast<int>(keys.size()));
    const std::vector<udb_relationship_outcome> outcomes = destination.create_relationships(keys);
    for (size_t key_idx = 0; key_idx < outcomes.size() && key_idx < source_keys.size(); ++key_idx) {
        const udb_relationship& key = *source_keys[key_idx];
        for (const std::u16string& warning : outcomes[key_idx].warnings) handler.warn(key.table, warning);
        if (outcomes[key_idx].failure.empty()) continue;
        ++summary_.foreign_keys_refused;
        progress_->clear();
        handler.set_context(key.table);
        handler.handle(tk_exception(u"foreign key " + key.name + u" is not created: " +
                                        tk_from_ansi(outcomes[key_idx].failure),
                                    0),
                       0);
    }
}

bool quorvex_convertor::verify_copy(const std::u16string& name, const std::u16string& target,
                                    udb_recordset& reader, udb_database& destination) {
    TK_TRACE(3, "Verifying table %s", TK_W(name));
    std::unique_ptr<udb_recordset> copy = destination.get_table(target, 0);
    const verify_result result = table_verifier(reader, *copy, stop_requested_).run();
    const std::vector<std::string> lines = table_verifier::report_lines(name, result);
    for (const std::string& line : lines) TK_TRACE(3, "%s", line.c_str());
    ++summary_.tables_verified;
    if (result.differs()) ++summary_.tables_differ;
    report_verification(name, lines, result.differs());
    return !result.differs();
}

void quorvex_convertor::report_verification(const std::u16string&, const std::vector<std::string>& lines, bool) {
    if (!console_output()) return;
    progress_->clear();
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void quorvex_convertor::report_refused_record(int32_t record_number, const tk_exception& error) {
    TK_TRACE(2, "n_mode=%d, error=%d", run_mode_, error.code());
    // The record was counted as copied when its append returned.
    --summary_.records_copied;
    ++summary_.records_refused;
    progress_->clear();
    error_handler& handler = error_handler::get_instance();
    handler.set_context(current_table_name(), record_number);
    handler.handle(error, 0);
}

void quorvex_convertor::report_entry_failure(const std::u16string& name,
                                             const tk_exception& error) {
    progress_->clear();
    error_handler& handler = error_handler::get_instance();
    handler.set_context(name);
    handler.handle(error, 0);
}

std::string quorvex_convertor::format_summary(const conversion_summary& summary) {
    char line[200];
    std::snprintf(line, sizeof line,
                  "Summary: %d tables converted, %d skipped, %d failed; %lld records copied, "
                  "%lld refused",
                  summary.tables_converted, summary.tables_skipped, summary.tables_failed,
                  static_cast<long long>(summary.records_copied),
                  static_cast<long long>(summary.records_refused));
    std::string text = line;
    if (summary.verify)
        text += "; " + std::to_string(summary.tables_verified) + " tables verified, " +
                std::to_string(summary.tables_differ) + " differ";
    // Only a run whose keys DB2 refused says so: every other summary keeps its form.
    if (summary.foreign_keys_refused > 0)
        text += "; " + std::to_string(summary.foreign_keys_refused) + " foreign keys refused";
    return text;
}

void quorvex_convertor::print_summary() {
    const std::string line = format_summary(summary_);
    TK_TRACE(3, "%s", line.c_str());
    if (console_output()) {
        std::printf("%s\n", line.c_str());
        std::fflush(stdout);
    }
}

void quorvex_convertor::report_unexpected_failure(const char* text) {
    if (silent_) return;
    std::fprintf(stderr, "%s\n", text);
}

std::unique_ptr<udb_database> quorvex_convertor::open_source_database() {
    begin_mysql_run();
    return open_mysql_db(source_name_);
}

std::unique_ptr<udb_database> quorvex_convertor::open_destination_database() {
    return open_db(schema_);
}

// ---------------------------------------------------------------------------------------------
// Settings

bool quorvex_convertor::test_query(const std::u16string& statement) {
    try {
        std::unique_ptr<udb_database> database = open_mysql_db(source_name_);
        return database->query(statement);
    } catch (const std::exception& e) {
        TK_TRACE(2, "quorvex_convertor::test_query: %s", e.what());
        return false;
    }
}

void quorvex_convertor::get_all_tables(std::vector<std::u16string>& list) {
    TK_TRACE(2, "quorvex_convertor::get_all_tables");
    std::unique_ptr<udb_database> database = open_mysql_db(source_name_);
    const std::vector<std::u16string>& names = database->get_table_names();
    list.insert(list.end(), names.begin(), names.end());
}

bool quorvex_convertor::load_profile(const std::u16string& path) {
    udb_profile profile;
    if (!profile.load(path)) return false;
    udb_converter::load_profile(profile);
    mysql_converter_impl::load_profile(profile);
    db2_converter_impl::load_profile(profile);
    run_mode_ = stored_mode_;
    return true;
}

void quorvex_convertor::store_profile(const std::u16string& path) {
    udb_profile profile;
    udb_converter::store_profile(profile);
    mysql_converter_impl::store_profile(profile);
    db2_converter_impl::store_profile(profile);
    profile.store(path);
}
