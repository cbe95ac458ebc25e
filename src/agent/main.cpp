// qvxagent: runs one conversion of a MySQL database into DB2 unattended, from command-line
// options. Creates the trace log ("debug.log" in the current folder), the error handler and the
// converter, fills the converter from the options (and a profile), connects DB2 and MySQL and
// runs the conversion. Ends with status 0 when every selected table was converted (or skipped by
// the mode) and no record or foreign key was refused, 1 when the run ended but a table failed or a
// record or foreign key was refused, -1 (255) after the usage text, a fatal message, a failure before the run (connecting,
// the profile) or a failure that ended the run.
#include <signal.h>
#include <unistd.h>

#include <clocale>
#include <csignal>
#include <cstdio>
#include <exception>

#include "agent/agent_options.h"
#include "common/error_handler.h"
#include "common/error_messages.h"
#include "common/convertor.h"
#include "tk/exceptions.h"
#include "tk/trace_log.h"

namespace {

// The first SIGINT or SIGTERM asks the run to stop after the record being copied (the table is
// closed as at a normal end); a second one ends the process at once.
volatile std::sig_atomic_t g_stop_signal = 0;

extern "C" void on_stop_signal(int signal_number) {
    if (g_stop_signal != 0) _exit(128 + signal_number);
    g_stop_signal = signal_number;
    if (quorvex_convertor* converter = quorvex_convertor::peek_instance()) converter->request_stop();
}

void catch_stop_signals() {
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

}  // namespace

int main(int argc, char** argv) {
    // Narrow text (options, table-names files, messages) is in the user's locale charset.
    std::setlocale(LC_ALL, "");

    // Level 2 by default: per-record and per-value lines (level 1) would write gigabytes for a
    // large table and slow the copy many times over; --loglevel=1 asks for them.
    tk_log log("debug.log", true, 2, false);
    error_handler handler(qvx_error_message_count, qvx_error_messages);
    try {
        quorvex_convertor converter;
        if (argc < 2 || !parse_cmd_line(converter, argc, argv)) agent_fatal(usage_text());
        converter.connect_db2_server(converter.get_destination_name());
        converter.connect_mysql_server();
        // The run reports its own failures and prints its summary; internal errors end the
        // process inside the handler.
        catch_stop_signals();
        converter.run();
        const conversion_summary& summary = converter.last_summary();
        // 130 for SIGINT, 143 for SIGTERM, as a shell reports a process those signals ended.
        if (g_stop_signal != 0) return 128 + g_stop_signal;
        if (summary.run_failed) return -1;
        if (summary.tables_failed > 0 || summary.records_refused > 0 || summary.foreign_keys_refused > 0)
            return 1;
    } catch (const tk_exception& e) {
        handler.handle(e, 0);
        // Only failures before the run arrive here (a connection, the profile, the log file):
        // nothing was converted, so even a level-0 error must not end as a success.
        return -1;
    } catch (const std::exception& e) {
        TK_TRACE(3, "ERROR:\n%s", e.what());
        if (!handler.silent()) {
            std::fputs(e.what(), stderr);
            std::fputc('\n', stderr);
            std::fflush(stderr);
        }
        return -1;
    }
    return 0;
}
