// The dialog service client: messages over the service's named pipes.
#include "drivers/pipe_dialog.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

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

// Waits until fd can be read (POLLIN) or written (POLLOUT) within ms.
bool wait_for(int fd, short events, int ms) {
    const long long end = now_ms() + ms;
    for (;;) {
        pollfd p = {fd, events, 0};
        long long left = end - now_ms();
        if (left < 0)
            left = 0;
        int r = poll(&p, 1, static_cast<int>(left));
        if (r > 0 && (p.revents & events))
            return true;
        if (r < 0 && errno != EINTR)
            return false;
        if (left == 0)
            return false;
        if (r > 0) {
            // Hang-up without data (no writer at the moment): look again
            // a little later rather than spin.
            struct timespec pause = {0, 10 * 1000000};
            nanosleep(&pause, nullptr);
        }
    }
}

// Waits for a whole line on fd within ms; 0 and the line, or -1.
int wait_line(int fd, char* buffer, int size, int ms) {
    const long long end = now_ms() + ms;
    for (;;) {
        long long left = end - now_ms();
        if (left <= 0 || !wait_for(fd, POLLIN, static_cast<int>(left)))
            return -1;
        int n = com::read_line(fd, buffer, size);
        if (n > 0)
            return 0;
        if (n < 0)
            return -1;
    }
}

} // namespace

com::com()
    : width_(0), height_(0), picture_(nullptr), first_wait_ms_(2500), answer_wait_ms_(60000) {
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
    const uid_t me = geteuid();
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
    if (st.st_uid != me) {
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
        if (!wait_for(fd, POLLOUT, 800))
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
                 const char* text4) {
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
        char line[256];
        result = ERR_TIMEOUT;
        if (wait_line(in, line, sizeof line, first_wait_ms_) == 0) {
            log_message("com: service: ", line);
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
            if (wait_line(in, line, sizeof line, answer_wait_ms_) == 0) {
                log_message("com: answer: ", line);
                int value;
                char extra;
                result = sscanf(line, "Result:%d%c", &value, &extra) == 1 ? value : -1;
            } else {
                log_message("com: no answer, sending break");
                write_all(out, 5, "break");
            }
        } else {
            log_message("com: the service did not answer");
        }
    }
    close(out);
    close(in);
    return result;
}
