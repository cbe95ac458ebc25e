// Sends insert arrays on a thread of its own, one at a time, so that a record set fills its next
// array while the last one travels to DB2. The thread is started by the first array and lives
// until the sender is destroyed; each array is handed over under a lock and its outcome taken back
// the same way, so the two threads never touch an array, its statement or the connection at once.
//
// Used by one caller thread (the record set's), which makes no call on the connection between
// start() and the wait() that follows it.
#pragma once

#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

#include "db2/db2_recordset.h"

// What sending one array gave: its refused rows, or the failure that stopped it (a lost
// connection or a call DB2 refused), and whether a diagnostic said the connection is gone.
struct db2_array_sender_outcome {
    std::vector<db2_cache::refused_row> refused;
    std::exception_ptr failure;
    bool connection_lost = false;
};

class db2_array_sender {
public:
    using outcome = db2_array_sender_outcome;

    db2_array_sender() = default;
    // Waits for the array in flight, then ends the thread.
    ~db2_array_sender();
    db2_array_sender(const db2_array_sender&) = delete;
    db2_array_sender& operator=(const db2_array_sender&) = delete;

    // Sends rows 0..rows-1 of `cache` (db2_cache::execute), then gives back its large objects'
    // memory when `release_lobs`. Nothing may be in flight. Where no thread can be started the
    // array is sent here and now.
    void start(db2_cache& cache, int rows, bool release_lobs);
    // Whether an array was started and not waited for.
    bool in_flight() const { return in_flight_; }
    // Blocks until the array in flight is done and returns its outcome (an empty one when none).
    outcome wait();

    // Sends an array on the calling thread, as the sending thread does.
    static outcome send(db2_cache& cache, int rows, bool release_lobs);

private:
    void run();

    std::mutex lock_;
    std::condition_variable work_given_;
    std::condition_variable work_done_;
    // Under lock_: the array to send, whether it is still to send or being sent, the end.
    db2_cache* cache_ = nullptr;
    int rows_ = 0;
    bool release_lobs_ = false;
    bool has_work_ = false;
    bool stopping_ = false;
    outcome outcome_;
    // The caller's own.
    bool in_flight_ = false;
    std::thread thread_;
};
