/*
 * Appends trace lines to one descriptor kept open between writes, under lock_, and truncates the
 * file once per process, at construction or on the first accepts call. Past the byte cap, lines go
 * to the tail file, which is truncated each time it fills. The main file keeps the run's start and
 * the tail keeps its latest part.
 */
#include "tk/trace_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <vector>

#include <unicode/ustring.h>

tk_log::tk_log(std::string file_name, bool enabled, int threshold, bool time_stamp)
    : file_name_(std::move(file_name)), threshold_(threshold), enabled_(enabled),
      time_stamp_(time_stamp) {
    if (enabled_) empty_file();
}

tk_log::~tk_log() { close_file(); }

void tk_log::set_file_name(const char* file_name) {
    // A null name is an internal error. It is raised before the lock is taken, so nothing has
    // changed yet.
    if (file_name == nullptr) throw tk_mail_assertion("tk_log", 82);
    const std::lock_guard<std::mutex> hold(lock_);
    // Closing makes the next write_line open the new name. emptied_ is left set, so the new file
    // is appended to and never truncated.
    close_file();
    file_name_ = file_name;
    written_ = 0;
    in_tail_ = false;
}

void tk_log::empty_file() {
    const std::lock_guard<std::mutex> hold(lock_);
    // The check and the truncation both happen under lock_, so only the first thread truncates and
    // later callers return here.
    if (emptied_.load(std::memory_order_relaxed)) return;  // another thread was first
    close_file();
    // O_TRUNC empties the file and the descriptor is closed at once. open_current later reopens
    // the file for appending.
    int fd = ::open(file_name_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd >= 0) ::close(fd);
    // A tail left by an earlier run would pass for this run's end.
    ::unlink(tail_name().c_str());
    emptied_.store(true, std::memory_order_release);
    written_ = 0;
    in_tail_ = false;
}

bool tk_log::open_current() {
    const std::string& name = in_tail_ ? tail_name() : file_name_;
    fd_ = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    return fd_ >= 0;
}

void tk_log::close_file() noexcept {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

void tk_log::write_line(std::string_view text) {
    const std::lock_guard<std::mutex> hold(lock_);
    // The cap is checked before the line is written, so a file can pass the cap by one line. With
    // a 100 MB cap, the first line found at 100 MB triggers the switch. The note goes only into
    // the main file, on the first switch. Each later overflow truncates the tail again.
    if (cap_ != 0 && written_ >= cap_) {
        // The file holds the run's start: the rest goes to the tail, which starts over when full.
        if (!in_tail_ && fd_ >= 0) {
            const std::string note = "Trace continues in " + tail_name() + "\r\n";
            if (::write(fd_, note.data(), note.size()) < 0) {
                // nothing to do: the trace is best effort
            }
        }
        close_file();
        in_tail_ = true;
        written_ = 0;
        const int fd = ::open(tail_name().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd >= 0) ::close(fd);
    }
    // A failed open leaves fd_ at -1, so each later line tries to open the file again.
    if (fd_ < 0 && !open_current()) return;  // a trace that cannot be written is not an error
    std::string line;
    // The extra 12 bytes cover the 9-character "HH:MM:SS " stamp and the CR LF.
    line.reserve(text.size() + 12);
    if (time_stamp_) {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        char stamp[16];
        std::snprintf(stamp, sizeof stamp, "%02d:%02d:%02d ", local.tm_hour, local.tm_min,
                      local.tm_sec);
        line += stamp;
    }
    line += text;
    if (line_break_) line += "\r\n";
    const char* data = line.data();
    size_t left = line.size();
    // Partial writes continue from where they stopped. EINTR retries the write, and any other
    // failure or a zero result drops the rest of the line. written_ counts only the bytes that
    // reached the file.
    while (left > 0) {
        ssize_t written = ::write(fd_, data, left);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) return;
        data += written;
        left -= static_cast<size_t>(written);
        written_ += static_cast<size_t>(written);
    }
}

void tk_trace_write(int /*level*/, const char* format, ...) noexcept {
    tk_log* log = tk_log::peek_instance();
    if (log == nullptr) return;
    char small[512];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the full length without the NUL. With 600 it returns 600, and the text
    // does not fit the 512-byte buffer.
    int needed = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (needed < 0) return;
    try {
        if (static_cast<size_t>(needed) < sizeof small) {
            log->write_line(std::string_view(small, static_cast<size_t>(needed)));
            return;
        }
        // The first pass used up args, so the list is restarted. A length of 600 gets a 601-byte
        // buffer that also holds the NUL.
        std::vector<char> large(static_cast<size_t>(needed) + 1);
        va_start(args, format);
        std::vsnprintf(large.data(), large.size(), format, args);
        va_end(args);
        log->write_line(std::string_view(large.data(), static_cast<size_t>(needed)));
    } catch (...) {
        // Tracing never fails the traced operation.
    }
}

std::string tk_trace_utf8(std::u16string_view text) noexcept {
    try {
        // Each UTF-16 unit needs at most 3 UTF-8 bytes, and a surrogate pair needs 4 for 2 units.
        // For example, "héllo" gets a 15-byte buffer and length becomes 6.
        std::string out(text.size() * 3, '\0');
        int32_t length = 0;
        UErrorCode status = U_ZERO_ERROR;
        u_strToUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &length,
                           reinterpret_cast<const UChar*>(text.data()),
                           static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &status);
        if (U_FAILURE(status)) return std::string();
        out.resize(static_cast<size_t>(length));
        return out;
    } catch (...) {
        return std::string();
    }
}

void tk_trace_assertion_noexcept(const char* source, int line) noexcept {
    TK_TRACE(2, "tk_mail_assertion::ctor(%s) at %s", source,
             tk_mail_assertion::encode_location(source, line).c_str());
}
