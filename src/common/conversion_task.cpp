/*
 * Holds the base conversion task's run loop and its trace-file setting. run() polls ready(),
 * sleeping through idle() between polls, then calls work() once; subclasses supply both.
 * set_logfile checks a path before it stores the path and redirects the process trace log.
 */
#include "common/conversion_task.h"

#include <chrono>
#include <thread>

#include "tk/exceptions.h"
#include "tk/file_name.h"
#include "tk/trace_log.h"
#include "tk/text_utils.h"

namespace {
// tk_is_file_exist's access value for "exists and can be read".
constexpr int k_access_exists = 0x4000;
}  // namespace

tk_converter::tk_converter() { TK_TRACE(2, "tk_converter::ctor"); }

tk_converter::~tk_converter() = default;

// ready() is asked before each sleep, so a task already ready never waits.
void tk_converter::run() {
    while (!ready()) idle();
    work();
}

bool tk_converter::ready() { return false; }

void tk_converter::idle() { std::this_thread::sleep_for(std::chrono::milliseconds(100)); }

void tk_converter::work() {}

void tk_converter::set_silent(bool silent) { silent_ = silent; }

void tk_converter::set_logfile(const std::string& path) {
    TK_TRACE(1, "tk_convertor::set_logfile(%s)", path.c_str());
    if (!path.empty()) {
        // The checks run before any field changes, so a rejected path leaves the old name and log
        // in place.
        if (tk_is_file_exist(path, k_access_exists) && !tk_is_file_exist(path, 1))
            throw tk_exception("Logfile name specifies an existing read-only file.", 1);
        if (!tk_is_path_exist(tk_fname(path).get_folder()))
            throw tk_exception("Logfile path does not exist.\nPlease verify the correct path was given.",
                               1);
    }
    // Stored even when empty, so log_file_name() always returns the last argument.
    log_file_name_ = path;
    if (path.empty()) return;
    // The wizard has no trace log; there the name is only remembered.
    if (tk_log* log = tk_log::peek_instance()) {
        log->set_file_name(path.c_str());
        log->set_enabled(true);
    }
}
