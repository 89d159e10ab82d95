// The dialog service client: messages over the service's named pipes.
#include "drivers/pipe_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/errors.h"
#include "foundation/os.h"
#include "foundation/support.h"

namespace {

void log_message(const char* a, const char* b = "") {
    if (os_object)
        os_object->printlogfile("%s%s", a, b);
}

long long now_ms() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Waits until fd can be read (POLLIN) or written (POLLOUT) within ms:
// 1 ready, 0 not within ms, -1 an error. Reading, a hang-up (the service
// closed its end, no data left) is -2: nothing more will come.
int wait_for(int fd, short events, int ms) {
    const long long end = now_ms() + ms;
    for (;;) {
        pollfd p = {fd, events, 0};
        long long left = end - now_ms();
        if (left < 0)
            left = 0;
        int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0 && (p.revents & events))
            return 1;
        if (r < 0 && errno != EINTR)
            return -1;
        if (r > 0 && events == POLLIN && (p.revents & (POLLHUP | POLLERR)))
            return -2;
        if (left == 0)
            return 0;
        if (r > 0) {
            struct timespec pause = {0, 10 * 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

// The lines a service writes on its answer pipe, gathered whole however
// they arrive: up to a newline or a zero byte. A line longer than
// max_line bytes is kept to its first max_line bytes; the rest of it,
// up to its end, is dropped (never read as a line of its own).
class line_reader {
  public:
    static const size_t max_line = 255;
    explicit line_reader(int fd) : fd_(fd) {}

    // The next line that is not blank, within ms: 0 and the line,
    // ERR_TIMEOUT, ERR_EOF when the service hung up (what it wrote
    // before without an end of line still counts as its last line), or
    // -1 for a read error.
    int next(std::string& line, int ms) {
        const long long end = now_ms() + ms;
        for (;;) {
            while (take_line(line))
                if (line.find_first_not_of(" \t\r") != std::string::npos)
                    return 0;
            long long left = end - now_ms();
            if (left <= 0)
                return ERR_TIMEOUT;
            int w = wait_for(fd_, POLLIN, static_cast<int>(left));
            if (w == 0)
                return ERR_TIMEOUT;
            if (w == -1)
                return -1;
            char chunk[512];
            ssize_t n = w == 1 ? read(fd_, chunk, sizeof chunk) : 0;
            if (n < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
                continue;
            if (n < 0)
                return -1;
            if (n == 0) {
                // Hung up: a last line without its end is still a line.
                line = pending_;
                pending_.clear();
                if (!dropping_ && line.find_first_not_of(" \t\r") != std::string::npos)
                    return 0;
                return ERR_EOF;
            }
            add(chunk, static_cast<size_t>(n));
        }
    }

  private:
    void add(const char* data, size_t n) {
        for (size_t i = 0; i < n; i++) {
            const char c = data[i];
            if (c == '\n' || c == 0) {
                if (!dropping_)
                    lines_.push_back(pending_);
                pending_.clear();
                dropping_ = false;
            } else if (dropping_) {
                continue;
            } else if (pending_.size() == max_line) {
                // Too long: the line is what fits; its rest is dropped.
                lines_.push_back(pending_);
                pending_.clear();
                dropping_ = true;
            } else {
                pending_ += c;
            }
        }
    }
    bool take_line(std::string& line) {
        if (lines_.empty())
            return false;
        line = lines_.front();
        lines_.erase(lines_.begin());
        return true;
    }

    int fd_;
    std::string pending_;
    std::vector<std::string> lines_;
    bool dropping_ = false;
};

// The service's answer "Result:<number>", blanks allowed around the
// number and the line: true and the number.
bool parse_answer(const std::string& line, int* value) {
    const char* p = line.c_str();
    while (*p == ' ' || *p == '\t')
        p++;
    if (strncmp(p, "Result:", 7) != 0)
        return false;
    p += 7;
    while (*p == ' ' || *p == '\t')
        p++;
    char* end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (end == p || errno == ERANGE || v < INT_MIN || v > INT_MAX)
        return false;
    while (*end == ' ' || *end == '\t' || *end == '\r')
        end++;
    if (*end)
        return false;
    *value = static_cast<int>(v);
    return true;
}

} // namespace

com::com()
    : width_(0), height_(0), picture_(nullptr), first_wait_ms_(2500), answer_wait_ms_(60000),
      job_uid_(-1) {
    name_[0] = 0;
    support_class::strncpy(base_, GJ_DIALOG_BASE, sizeof base_);
}

int com::set_name(const char* name) {
    name_[0] = 0;
    if (!name || !*name || strlen(name) >= sizeof name_ || strchr(name, '/') ||
        strcmp(name, ".") == 0 || strcmp(name, "..") == 0) {
        if (os_object)
            os_object->printerror("%s",
                                  "com::set_name: the service name is not one path component");
        return ERR_INVALID;
    }
    support_class::strncpy(name_, name, sizeof name_);
    return 0;
}

int com::set_job_user(const char* user) {
    job_uid_ = -1;
    if (!user || !*user)
        return 0;
    struct passwd pw, *found = nullptr;
    char buffer[4096];
    if (getpwnam_r(user, &pw, buffer, sizeof buffer, &found) != 0 || !found) {
        if (os_object)
            os_object->printerror("com::set_job_user: no user %s", user);
        return ERR_NOT_FOUND;
    }
    job_uid_ = static_cast<long>(found->pw_uid);
    return 0;
}

void com::set_image(int width, int height, const uint8_t* pixels) {
    width_ = width;
    height_ = height;
    picture_ = pixels;
}

void com::set_base(const char* base) {
    support_class::strncpy(base_, base ? base : "", sizeof base_);
}

void com::set_waits(int first_ms, int answer_ms) {
    first_wait_ms_ = first_ms;
    answer_wait_ms_ = answer_ms;
}

int com::pipe_path(int kind, int number, char* out, int size) const {
    if (!name_[0] || size <= 0)
        return ERR_INVALID;
    int n;
    if (kind == 0)
        n = snprintf(out, size, "%s/%s/fd", base_, name_);
    else
        n = snprintf(out, size, "%s/%s/%c%d", base_, name_, kind > 0 ? 'b' : 'm', number);
    if (n < 0 || n >= size) {
        out[0] = 0;
        return ERR_INVALID;
    }
    return 0;
}

// Opens a pipe of the service after checking it and its directory; the
// descriptor is checked again to be the very FIFO that was looked at.
int com::open_checked(const char* path, int flags) const {
    struct stat st, dir;
    std::string d(path);
    d.erase(d.rfind('/'));

    if (lstat(d.c_str(), &dir) != 0 || !S_ISDIR(dir.st_mode))
        return -1;
    if ((dir.st_mode & S_IWOTH) && !(dir.st_mode & S_ISVTX)) {
        log_message("com: service directory is world-writable: ", d.c_str());
        return -1;
    }
    if (lstat(path, &st) != 0)
        return -1;
    if (!S_ISFIFO(st.st_mode)) {
        log_message("com: not a named pipe: ", path);
        return -1;
    }
    // The service runs as the desktop user whose job this is; a filter
    // runs as the spooler's user. Pipes of root serve too; a pipe of any
    // other user could hand the dialog to someone else.
    const bool trusted = st.st_uid == geteuid() || st.st_uid == 0 ||
                         (job_uid_ >= 0 && st.st_uid == static_cast<uid_t>(job_uid_));
    if (!trusted) {
        log_message("com: named pipe of another user: ", path);
        return -1;
    }
    int fd = open(path, flags | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat now;
    if (fstat(fd, &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) {
        close(fd);
        return -1;
    }
    return fd;
}

int com::read_line(int fd, char* buffer, int size) {
    if (!buffer || size <= 0)
        return -1;
    int n = 0;
    while (n < size - 1) {
        char c;
        ssize_t r = read(fd, &c, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        if (r < 0) {
            buffer[n] = 0;
            return -1;
        }
        if (r == 0 || c == '\n' || c == 0)
            break;
        buffer[n++] = c;
    }
    buffer[n] = 0;
    return n;
}

int com::write_all(int fd, int length, const void* data) {
    const char* p = static_cast<const char*>(data);
    int done = 0;
    while (done < length) {
        int piece = length - done > 512 ? 512 : length - done;
        if (wait_for(fd, POLLOUT, 800) != 1)
            return -4;
        ssize_t w = write(fd, p + done, piece);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return -4;
        done += static_cast<int>(w);
    }
    return length;
}

uint8_t* com::create_image_buffer(int* length) {
    if (!picture_ || width_ <= 0 || height_ <= 0 || width_ > 0xFFFF || height_ > 0xFFFF ||
        !support_object)
        return nullptr;
    long long size = 7 + 4LL * width_ * height_;
    if (size > 0x7FFFFFFF)
        return nullptr;
    uint8_t* b = static_cast<uint8_t*>(
        support_object->memalloc(static_cast<int>(size), "com::create_image_buffer (buffer)"));
    if (!b)
        return nullptr;
    memcpy(b, "BMP", 3);
    b[3] = static_cast<uint8_t>(width_ >> 8);
    b[4] = static_cast<uint8_t>(width_);
    b[5] = static_cast<uint8_t>(height_ >> 8);
    b[6] = static_cast<uint8_t>(height_);
    memcpy(b + 7, picture_, static_cast<size_t>(size - 7));
    if (length)
        *length = static_cast<int>(size);
    return b;
}

int com::raise(const char* text) {
    return request(-1, text, nullptr, nullptr, nullptr);
}

int com::request(int kind, const char* text1, const char* text2, const char* text3,
                 const char* text4, int* answer) {
    char path[300];
    if (pipe_path(0, 0, path, sizeof path) != 0) {
        log_message("Could not open freepipes pipe ", "");
        return -1;
    }
    int free_fd = open_checked(path, O_RDONLY);
    if (free_fd < 0) {
        log_message("Could not open freepipes pipe ", path);
        return -1;
    }
    unsigned char number;
    ssize_t got = read(free_fd, &number, 1);
    close(free_fd);
    if (got != 1) {
        log_message("Could not get a free pipe");
        return -1;
    }
    char request_path[300], answer_path[300];
    if (pipe_path(1, number, request_path, sizeof request_path) != 0 ||
        pipe_path(-1, number, answer_path, sizeof answer_path) != 0)
        return -1;
    int out = open_checked(request_path, O_RDWR);
    if (out < 0) {
        log_message("Could not open  pipe ", request_path);
        return -1;
    }
    int in = open_checked(answer_path, O_RDONLY);
    if (in < 0) {
        log_message("Could not open  pipe ", answer_path);
        close(out);
        return -1;
    }
    auto text = [](const char* t) { return t ? t : ""; };
    std::string message;
    if (kind == -1)
        message = std::string("RAISE\x01") + text(text1) + "\x01";
    else if (!text4)
        message = std::string("DIALOG2\x01") + text(text1) + "\x01" + text(text2) + "\x01" +
                  text(text3) + "\x01";
    else
        message = std::string("DIALOG3\x01") + text(text1) + "\x01" + text(text2) + "\x01" +
                  text(text3) + "\x01" + text4 + "\x01";
    log_message("com: sending ", message.c_str());
    int result = -1;
    if (write_all(out, static_cast<int>(message.size()), message.data()) < 0) {
        close(out);
        close(in);
        return -1;
    }
    if (kind == -1) {
        result = 0;
    } else {
        line_reader answers(in);
        std::string line;
        int line_rc = answers.next(line, first_wait_ms_);
        int value = 0;
        if (line_rc != 0) {
            log_message(line_rc == ERR_EOF ? "com: the service hung up"
                                       : "com: the service did not answer");
            result = line_rc;
        } else if (parse_answer(line, &value)) {
            // The answer came first: there is nothing more to wait for.
            log_message("com: answer: ", line.c_str());
            result = 0;
        } else {
            log_message("com: service: ", line.c_str());
            if (kind >= 1 && kind <= 9) {
                char gfx[8];
                snprintf(gfx, sizeof gfx, "GFX%d000", kind);
                write_all(out, 7, gfx);
            } else if (kind == 0) {
                int length = 0;
                uint8_t* image = create_image_buffer(&length);
                if (image) {
                    write_all(out, length, image);
                    support_object->memfree(image);
                }
            }
            line_rc = answers.next(line, answer_wait_ms_);
            if (line_rc == 0) {
                log_message("com: answer: ", line.c_str());
                result = parse_answer(line, &value) ? 0 : -1;
            } else if (line_rc == ERR_TIMEOUT) {
                log_message("com: no answer, sending break");
                write_all(out, 5, "break");
                result = ERR_TIMEOUT;
            } else {
                log_message("com: the service hung up");
                result = line_rc;
            }
        }
        if (result == 0 && answer)
            *answer = value;
    }
    close(out);
    close(in);
    return result;
}
