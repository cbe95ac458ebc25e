/*
 * Turns tk_exception failures into console output. build_message joins the context from
 * set_context with the code's mapped text or, without one, the exception's own text. handle traces
 * that message, prints it unless silent, and ends the process for levels 1 and 2. warn prints
 * one-line warnings and never ends the process.
 */
#include "common/error_handler.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tk/trace_log.h"
#include "tk/text_utils.h"

error_handler::error_handler(int count, const tk_error_pair* table) : messages_(count, table) {
    TK_TRACE(2, "error_handler::ctor");
}

error_handler::~error_handler() = default;

void error_handler::load_err_map(int count, const tk_error_pair* table) {
    TK_TRACE(2, "error_handler::load_err_map");
    messages_.load_map(count, table);
}

void error_handler::set_context(const std::u16string& table_name) {
    context_ = tk_to_ansi_lenient(table_name);
}

void error_handler::set_context(const std::u16string& table_name, int64_t record_number) {
    // Example: table "orders" and record 7 give the context "orders, record #7".
    context_ = tk_to_ansi_lenient(table_name) + ", record #" + std::to_string(record_number);
}

std::string error_handler::build_message(const tk_exception& e) const {
    std::string message;
    if (!context_.empty()) message = context_ + ": ";
    std::string friendly = messages_.convert(e.code());
    // A mapped message replaces e.what() entirely; only an empty lookup falls back to the
    // exception text, giving e.g. "orders: <text>".
    message += friendly.empty() ? std::string(e.what()) : friendly;
    return message;
}

std::string error_handler::warning_line(const std::u16string& table_name, const std::u16string& text) {
    std::string line = "Warning: " + tk_to_ansi_lenient(table_name) + ": " + tk_to_ansi_lenient(text);
    // Newlines become spaces so each warning is exactly one output line.
    std::replace(line.begin(), line.end(), '\n', ' ');
    return line;
}

void error_handler::warn(const std::u16string& table_name, const std::u16string& text) {
    const std::string line = warning_line(table_name, text);
    // Traced before the silent check, so silent runs still log every warning.
    TK_TRACE(3, "%s", line.c_str());
    if (silent_) return;
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void error_handler::handle(const tk_exception& e, int /*stop*/) {
    TK_TRACE(2, "error_handler::handle");
    // Level 2 is handled first and printed even when silent, since the process ends right after.
    if (e.level() == 2) {
        TK_TRACE(3, "Internal error:\n%s", e.what());
        const auto* assertion = dynamic_cast<const tk_mail_assertion*>(&e);
        if (assertion != nullptr)
            std::printf("%s\n", assertion->report_line().c_str());
        else
            std::printf("Internal error: %s\n", e.what());
        std::fflush(stdout);
        std::exit(-1);
    }

    std::string message = build_message(e);
    TK_TRACE(3, "Error:\n%s", message.c_str());
    // Flattened after tracing, so the trace keeps the original line breaks and only the printed
    // line is joined.
    std::replace(message.begin(), message.end(), '\n', ' ');
    if (!silent_) {
        std::fputs("Error:\n", stdout);
        std::fflush(stdout);
        std::printf("%s\n", message.c_str());
        std::fflush(stdout);
    }

    // Level 1 ends the process after the message. Level 0 falls through and returns, so the caller
    // carries on with the run.
    if (e.level() == 1) {
        TK_TRACE(1, "Got 1-level error");
        std::exit(-1);
    }
    TK_TRACE(1, "Got 0-level error");
}
