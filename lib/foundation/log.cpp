// The log of the system object: three switchable levels, the file
// glimmerjet.log in the log directory opened for each message and closed
// after it, standard error when it cannot be opened, or a caller's stream.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "os.h"
#include "support.h"

void os_class::open_log() {
    if (log_stream_open_)
        return;
    // No log directory yet (init has not run): standard error, rather than a
    // file in the root directory.
    if (!log_path_[0]) {
        log_stream_ = stderr;
        return;
    }
    support_class::strncpy(log_file_path_, log_path_, 256);
    // A log directory too long for the path would put the log into a file
    // named by the first characters of the name: standard error instead.
    int fd =
        add_path(log_file_path_, "glimmerjet.log") != 0
            ? -1
            : ::open(log_file_path_, O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
    FILE* f = fd >= 0 ? fdopen(fd, "a") : nullptr;
    if (!f) {
        if (fd >= 0)
            ::close(fd);
        log_stream_ = stderr;
        return;
    }
    log_stream_ = f;
    log_stream_open_ = 1;
    log_opened_here_ = 1;
}

void os_class::close_log() {
    if (log_opened_here_ && log_stream_open_) {
        fclose(log_stream_);
        log_stream_ = nullptr;
        log_stream_open_ = 0;
        log_opened_here_ = 0;
    }
}

void os_class::set_logstream(FILE* stream) {
    close_log();
    setvbuf(stream, nullptr, _IONBF, 0);
    log_stream_ = stream;
    log_stream_open_ = 1;
    log_opened_here_ = 0;
}

// One message: open, header line, the text, optional line break, close.
void os_class::write_message(const char* header, bool newline, const char* format, va_list ap) {
    open_log();
    FILE* f = log_stream_ ? log_stream_ : stderr;
    if (header)
        fprintf(f, "%s\n", header);
    vfprintf(f, format, ap);
    if (newline)
        fputc('\n', f);
    fflush(f);
    close_log();
}

void os_class::printfatal(const char* format, ...) {
    if (!fatal_on_)
        return;
    va_list ap;
    va_start(ap, format);
    write_message("FATAL ERROR:", true, format, ap);
    va_end(ap);
}

int os_class::printerror(const char* format, ...) {
    if (!error_on_)
        return 0;
    va_list ap;
    va_start(ap, format);
    write_message("ERROR:", true, format, ap);
    va_end(ap);
    return 0;
}

void os_class::printlogfile(const char* format, ...) {
    if (!message_on_)
        return;
    if (support_object)
        support_object->mark_stack("os_class::printlogfile");
    va_list ap;
    va_start(ap, format);
    write_message(nullptr, true, format, ap);
    va_end(ap);
}

void os_class::printlog(const char* format, ...) {
    if (!message_on_)
        return;
    va_list ap;
    va_start(ap, format);
    write_message(nullptr, false, format, ap);
    va_end(ap);
}
