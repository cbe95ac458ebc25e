// The live progress line of the console agent: while a table is being copied and standard error
// is a terminal, one line there shows the records done of the total, the rate and the time left;
// it is erased when the table ends or before anything else is printed. With standard error
// redirected (or --silent) nothing is written at all. Used by the thread that runs the
// conversion; costs one comparison per record between redraws.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

class console_progress {
public:
    // `enabled` false: every call does nothing.
    explicit console_progress(bool enabled);
    ~console_progress();

    console_progress(const console_progress&) = delete;
    console_progress& operator=(const console_progress&) = delete;

    // Whether standard error is a terminal.
    static bool stderr_is_terminal();

    // A table of `total` records starts (nothing is drawn yet).
    void start(const std::u16string& table, int64_t total);
    // `done` records are handled; redraws at most ten times a second.
    void update(int64_t done) {
        if (enabled_ && done >= next_check_) check_clock(done);
    }
    // Erases the line when it is shown (before other output, and when the table ends).
    void clear();

    // The text of the line, e.g. "orders: 1200 of 5000 records, 400 records/s, 0:09 left",
    // at most `width` characters (the table name is cut first). Past the total (rows added
    // since the count) it shows the records done alone: "orders: 5200 records, 400 records/s".
    static std::string format_line(std::string_view table, int64_t done, int64_t total,
                                   double seconds, size_t width);
    // The figures of the line without the table: "1200 of 5000 records, 400 records/s, 0:09
    // left" (the wizard's progress page shows them too).
    static std::string format_figures(int64_t done, int64_t total, double seconds);

private:
    void check_clock(int64_t done);

    bool enabled_;
    bool shown_ = false;
    std::string table_;
    int64_t total_ = 0;
    int64_t next_check_ = 0;
    std::chrono::steady_clock::time_point started_;
    std::chrono::steady_clock::time_point next_draw_;
};
