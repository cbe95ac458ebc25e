/*
 * Runs the one task that make_task supplies on a std::thread. start builds the task and launches
 * it, the worker clears running_ when the task returns, and clean_up joins a finished thread and
 * frees an owned task. The destructor either terminates a running thread or cleans up a finished
 * one.
 */
#include "gui/worker_thread.h"

#include "tk/exceptions.h"
#include "tk/trace_log.h"

tk_thread::~tk_thread() {
    try {
        if (is_running())
            terminate();
        else
            clean_up();
    } catch (const std::exception&) {
        tk_trace_assertion_noexcept("tk_threa", 41);
    }
}

void tk_thread::start() {
    if (is_running()) throw tk_mail_assertion("tk_threa", 58);
    // Joins and forgets a thread that finished since the last start, so thread_ can take a new
    // one: assigning to a joinable std::thread would call std::terminate.
    clean_up();
    if (task_ != nullptr) throw tk_mail_assertion("tk_threa", 61);
    bool owns = false;
    tk_task* task = make_task(owns);
    if (task == nullptr) throw tk_mail_assertion("tk_threa", 65);
    task_ = task;
    owns_task_ = owns;
    running_ = true;
    // The lambda uses the local task pointer, not task_, so the worker never reads the holder's
    // task_ member.
    thread_ = std::thread([this, task] {
        (*task)();
        running_ = false;
    });
}

bool tk_thread::is_running() const { return thread_.joinable() && running_; }

void tk_thread::clean_up() {
    if (is_running()) throw tk_mail_assertion("tk_threa", 88);
    if (thread_.joinable()) thread_.join();
    if (owns_task_) delete task_;
    task_ = nullptr;
    owns_task_ = false;
}

void tk_thread::terminate() {
    if (!is_running()) throw tk_mail_assertion("tk_threa", 100);
    thread_.join();
    running_ = false;
    clean_up();
}
