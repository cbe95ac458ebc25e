// db2_array_sender: the thread that sends a record set's insert arrays in the background.
#include "db2/db2_array_sender.h"

#include <system_error>
#include <utility>

#include "db2/db2_engine.h"
#include "tk/trace_log.h"

// Nothing to stop when no thread was ever started: either no array was sent yet, or the thread
// could not be made and start() sent the array itself.
db2_array_sender::~db2_array_sender() {
    if (!thread_.joinable()) return;
    {
        const std::lock_guard<std::mutex> hold(lock_);
        // stopping_ is set under the lock so that run()'s wait sees it. run() returns only when
        // has_work_ is false, so an array still being sent is finished before join() returns.
        stopping_ = true;
    }
    work_given_.notify_one();
    thread_.join();
}

db2_array_sender::outcome db2_array_sender::send(db2_cache& cache, int rows, bool release_lobs) {
    outcome result;
    {
        // A lost connection is noted in the outcome; the caller hands it to the engine.
        const db2_engine::background_diagnostics diagnostics(&result.connection_lost);
        // The exception is caught here so that it reaches the caller's thread through the outcome
        // and does not end the sending thread.
        try {
            result.refused = cache.execute(rows);
        } catch (...) {
            result.failure = std::current_exception();
        }
    }
    if (release_lobs) cache.release_lobs();
    return result;
}

void db2_array_sender::start(db2_cache& cache, int rows, bool release_lobs) {
    // A second start() before wait() would overwrite the array and outcome of the one still in
    // flight.
    if (in_flight_) throw tk_mail_assertion("db2_send", 40);
    if (!thread_.joinable()) {
        try {
            thread_ = std::thread(&db2_array_sender::run, this);
        } catch (const std::system_error& e) {
            // No thread to be had: the array goes now, as it would without a background.
            TK_TRACE(3, "db2_array_sender: no thread (%s); sending at once", e.what());
            outcome_ = send(cache, rows, release_lobs);
            // in_flight_ is set although the send is done, so the next wait() returns this
            // outcome. has_work_ stays false, so that wait() does not block.
            in_flight_ = true;
            return;
        }
    }
    {
        const std::lock_guard<std::mutex> hold(lock_);
        cache_ = &cache;
        rows_ = rows;
        release_lobs_ = release_lobs;
        has_work_ = true;
    }
    in_flight_ = true;
    work_given_.notify_one();
}

db2_array_sender::outcome db2_array_sender::wait() {
    if (!in_flight_) return outcome();
    std::unique_lock<std::mutex> hold(lock_);
    work_done_.wait(hold, [this] { return !has_work_; });
    in_flight_ = false;
    cache_ = nullptr;
    // exchange hands back the outcome and leaves an empty one for the next array.
    return std::exchange(outcome_, outcome());
}

void db2_array_sender::run() {
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
        work_given_.wait(hold, [this] { return has_work_ || stopping_; });
        if (!has_work_) return;
        db2_cache& cache = *cache_;
        const int rows = rows_;
        const bool release_lobs = release_lobs_;
        // The fields were copied under the lock; the lock is released during the send so the
        // caller can take it in wait() or the destructor.
        hold.unlock();
        outcome result = send(cache, rows, release_lobs);
        hold.lock();
        outcome_ = std::move(result);
        has_work_ = false;
        work_done_.notify_one();
    }
}
