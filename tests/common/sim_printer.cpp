/*
 * Plays a printer on the far end of a pty or socketpair and stands in for the port's device nodes.
 * One thread polls the printer end, appends what arrives to received_, matches it against
 * responders and trigger rules, and writes the queued replies when they fall due. Test threads
 * change the script and read the record under mutex_, while a pipe wakes the thread for a pause
 * change or for the end. The device access part maps node names to real paths, such as the pty's,
 * and answers ID requests from stored bytes.
 */
#include "sim_printer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

sim_printer::sim_printer(kind k) {
    if (k == PTY) {
        peer_fd_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (peer_fd_ < 0 || grantpt(peer_fd_) != 0 || unlockpt(peer_fd_) != 0)
            throw std::runtime_error("sim_printer: no pty");
        char name[128];
        if (ptsname_r(peer_fd_, name, sizeof name) != 0)
            throw std::runtime_error("sim_printer: ptsname");
        slave_path_ = name;
        // The sim keeps the slave open so the line settings stay and the
        // master never sees a hang-up between host opens.
        host_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (host_fd_ < 0)
            throw std::runtime_error("sim_printer: slave");
        // Raw mode turns off echo, line buffering and newline translation, so binary data passes
        // unchanged and the printer does not read its own replies back as input.
        termios t;
        tcgetattr(host_fd_, &t);
        cfmakeraw(&t);
        tcsetattr(host_fd_, TCSANOW, &t);
    } else {
        int sv[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv) != 0)
            throw std::runtime_error("sim_printer: socketpair");
        peer_fd_ = sv[0];
        host_fd_ = sv[1];
    }
    // The printer end never blocks: write_peer waits with poll and gives up
    // when the sim is destroyed.
    fcntl(peer_fd_, F_SETFL, fcntl(peer_fd_, F_GETFL) | O_NONBLOCK);
    if (pipe2(stop_pipe_, O_CLOEXEC) != 0)
        throw std::runtime_error("sim_printer: pipe");
    // Started last, because run uses the descriptors and the pipe set up above.
    thread_ = std::thread([this] { run(); });
}

sim_printer::~sim_printer() {
    // The flag ends a write_peer loop, whose poll waits at most 50 ms at a time, and the byte
    // wakes the poll in run. The join has to come before the closes, as the thread still uses
    // these descriptors.
    stopping_ = true;
    char b = 'q';
    if (::write(stop_pipe_[1], &b, 1) < 0) {
    }
    if (thread_.joinable())
        thread_.join();
    ::close(stop_pipe_[0]);
    ::close(stop_pipe_[1]);
    if (host_fd_ >= 0)
        ::close(host_fd_);
    if (peer_fd_ >= 0)
        ::close(peer_fd_);
}

FILE* sim_printer::open_host_stream() {
    // Either way the stream gets a descriptor of its own, so closing it leaves host_fd_ open.
    int fd = slave_path_.empty() ? dup(host_fd_)
                                 : ::open(slave_path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    return fdopen(fd, "r+b");
}

void sim_printer::on(const std::string& trigger, const std::string& reply, int delay_ms,
                     int max_bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    rules_.push_back({trigger, reply, delay_ms, max_bytes});
}

void sim_printer::set_silent(bool silent) {
    std::lock_guard<std::mutex> lock(mutex_);
    silent_ = silent;
}

void sim_printer::set_paused(bool paused) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        paused_ = paused;
    }
    // Wakes run so that it polls again with the new paused_ value; with no reply queued its poll
    // has no time limit and would not notice a resume.
    char b = 'w';
    if (::write(stop_pipe_[1], &b, 1) < 0) {
    }
}

// Writes from the calling thread, past the script, the queue and silent_.
void sim_printer::send(const std::string& bytes) {
    write_peer(bytes);
}

std::string sim_printer::received() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

void sim_printer::clear_received() {
    std::lock_guard<std::mutex> lock(mutex_);
    received_.clear();
    // scan_from_ is an index into received_, so the two are reset together. The first half of a
    // trigger that has not fully arrived is lost as well.
    scan_from_ = 0;
}

size_t sim_printer::wait_received(size_t n, int ms) const {
    std::unique_lock<std::mutex> lock(mutex_);
    // The size counts from the last clear_received, not from this call. A result below n means
    // that the time ran out.
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return received_.size() >= n; });
    return received_.size();
}

// Writes to the host without ever blocking for good: a host that stops
// reading holds the reply back only until the sim is destroyed.
void sim_printer::write_peer(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size() && !stopping_) {
        pollfd pfd = {peer_fd_, POLLOUT, 0};
        int pr = poll(&pfd, 1, 50);
        if (pr < 0 && errno != EINTR)
            return;
        if (pr <= 0)
            continue;
        if (pfd.revents & (POLLERR | POLLNVAL))
            return;
        // A non-blocking write may take just part of the data; done marks where the next round
        // goes on.
        ssize_t n = ::write(peer_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n <= 0)
            return;
        done += (size_t)n;
    }
}

void sim_printer::on_data(sim_responder responder) {
    std::lock_guard<std::mutex> lock(mutex_);
    responders_.push_back(std::move(responder));
}

// Answers what arrived since the last match: responders first, then the
// earliest trigger. Called with the sim locked; replies are only queued.
void sim_printer::match(std::chrono::steady_clock::time_point now,
                        std::vector<pending_reply>& queue) {
    auto add = [&](std::string reply, int delay_ms) {
        // Silence is applied at match time: the matched bytes still count as consumed, so a
        // withheld reply does not come later, while replies queued before the silence are still
        // sent. Each delay runs from now, not from the piece before it.
        if (!silent_ && !reply.empty())
            queue.push_back({now + std::chrono::milliseconds(delay_ms), std::move(reply)});
    };
    for (;;) {
        bool taken = false;
        for (const sim_responder& r : responders_) {
            if (scan_from_ >= received_.size())
                break;
            // A responder that takes nothing passes the same bytes to the next one and in the end
            // to the trigger rules. One that takes some moves scan_from_, at most to the end of
            // the data, and the round starts again with the first responder.
            sim_answer a = r(received_.substr(scan_from_));
            if (a.used == 0)
                continue;
            scan_from_ +=
                a.used < received_.size() - scan_from_ ? a.used : received_.size() - scan_from_;
            add(a.reply, a.delay_ms);
            for (sim_piece& piece : a.pieces)
                add(std::move(piece.bytes), piece.delay_ms);
            taken = true;
            break;
        }
        if (taken)
            continue;
        size_t best = std::string::npos;
        const rule* hit = nullptr;
        // The earliest position wins, and on a tie the rule added first. With rules "ID" and
        // "STATUS" and the bytes "STATUS ID", STATUS matches at 0 and moves scan_from_ to 6; the
        // next round finds ID at 7 and moves it to 9.
        for (const rule& r : rules_) {
            size_t at = received_.find(r.trigger, scan_from_);
            if (at != std::string::npos && (best == std::string::npos || at < best)) {
                best = at;
                hit = &r;
            }
        }
        if (!hit)
            return;
        scan_from_ = best + hit->trigger.size();
        std::string reply = hit->reply;
        if (hit->max_bytes >= 0 && (size_t)hit->max_bytes < reply.size())
            reply.resize((size_t)hit->max_bytes);
        add(reply, hit->delay_ms);
    }
}

// The printer: read what the host sends, record it, answer the script.
// Replies are written with the sim unlocked, so a test thread can always
// look at what was received while the host is slow to read.
void sim_printer::run() {
    std::vector<pending_reply> queue;
    // Sends in queue order whatever is due. An entry leaves the queue before its write, and i
    // stays put after an erase because the next entry has moved into its place.
    auto send_due = [&](std::chrono::steady_clock::time_point now) {
        for (size_t i = 0; i < queue.size();) {
            if (queue[i].when <= now) {
                std::string bytes = std::move(queue[i].bytes);
                queue.erase(queue.begin() + (long)i);
                write_peer(bytes);
            } else {
                i++;
            }
        }
    };
    for (;;) {
        int wait = -1;
        auto now = std::chrono::steady_clock::now();
        for (auto& p : queue) {
            // The wait is that of the earliest reply; -1, with an empty queue, waits without
            // limit. Overdue replies count as 0, so poll returns at once.
            int left =
                (int)std::chrono::duration_cast<std::chrono::milliseconds>(p.when - now).count();
            if (left < 0)
                left = 0;
            if (wait < 0 || left < wait)
                wait = left;
        }
        bool paused;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused = paused_;
        }
        // While paused no input is asked for, so host data stays in the kernel buffer; poll still
        // reports a hang-up or error, and the stop pipe still works.
        pollfd pfd[2] = {{peer_fd_, (short)(paused ? 0 : POLLIN), 0}, {stop_pipe_[0], POLLIN, 0}};
        int pr = poll(pfd, 2, wait);
        if (pr < 0 && errno != EINTR)
            return;
        if (pfd[1].revents & POLLIN) {
            char b = 0;
            if (::read(stop_pipe_[0], &b, 1) == 1 && b == 'w')
                continue;
            return;
        }
        now = std::chrono::steady_clock::now();
        send_due(now);
        if (pr > 0 && (pfd[0].revents & POLLIN)) {
            char buf[4096];
            ssize_t n = ::read(peer_fd_, buf, sizeof buf);
            if (n > 0) {
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    received_.append(buf, (size_t)n);
                    match(now, queue);
                }
                changed_.notify_all();
                send_due(now);
            } else if (n == 0 || (n < 0 && errno != EINTR && errno != EAGAIN)) {
                // The host side went away (socketpair closed): stop reading
                // but keep serving the stop request.
                if (pfd[0].revents & (POLLHUP | POLLERR)) {
                    // A hang-up makes poll return at once each time, so this short sleep keeps the
                    // loop from spinning.
                    struct timespec ts = {0, 2 * 1000000};
                    nanosleep(&ts, nullptr);
                }
            }
        } else if (pr > 0 && (pfd[0].revents & (POLLHUP | POLLERR))) {
            struct timespec ts = {0, 2 * 1000000};
            nanosleep(&ts, nullptr);
        }
    }
}

// --- device access stand-in ------------------------------------------------

sim_device_access::sim_device_access() {
    port_class::set_device_access(this);
}

sim_device_access::~sim_device_access() {
    port_class::set_device_access(nullptr);
}

// Puts a two-byte length, high byte first, before the ID. The length counts itself: an ID of 300
// characters gives 302, sent as 0x01 0x2E.
static std::string id_answer(const std::string& id) {
    size_t len = id.size() + 2;
    std::string raw;
    raw.push_back((char)(len >> 8));
    raw.push_back((char)(len & 0xFF));
    return raw + id;
}

void sim_device_access::add_node(const std::string& node, const std::string& backing,
                                 const std::string& id) {
    add_node_raw(node, backing, id_answer(id));
}

void sim_device_access::add_node_raw(const std::string& node, const std::string& backing,
                                     const std::string& raw_answer) {
    if (!nodes_.count(node))
        order_.push_back(node);
    nodes_[node] = {backing, raw_answer, false};
}

void sim_device_access::add_failing_node(const std::string& node, const std::string& backing) {
    if (!nodes_.count(node))
        order_.push_back(node);
    nodes_[node] = {backing, "", true};
}

FILE* sim_device_access::open_node(const char* path) {
    // Recorded before the open, so failed attempts are listed too.
    opened.push_back(path);
    auto it = nodes_.find(path);
    // Paths that are not stand-in nodes are opened as they are (pty paths).
    std::string real = it == nodes_.end() ? std::string(path) : it->second.backing;
    FILE* f = port_device_access::open_node(real.c_str());
    // Paths without a node are stored with an empty name. That also replaces an older entry when
    // the system hands out the same descriptor number again, and device_id then answers ENOTTY.
    if (f)
        fd_node_[fileno(f)] = it == nodes_.end() ? std::string() : std::string(path);
    return f;
}

int sim_device_access::device_id(int fd, unsigned char* buffer1024) {
    auto it = fd_node_.find(fd);
    if (it == fd_node_.end() || it->second.empty()) {
        errno = ENOTTY;
        return -1;
    }
    const node_info& n = nodes_[it->second];
    if (n.fails) {
        errno = EIO;
        return -1;
    }
    // Answers shorter than 1024 bytes are padded with zeros; longer ones are cut to the buffer
    // size.
    memset(buffer1024, 0, 1024);
    memcpy(buffer1024, n.raw.data(), n.raw.size() < 1024 ? n.raw.size() : 1024);
    return 0;
}

std::vector<std::string> sim_device_access::usb_nodes() {
    return order_;
}

std::string garbled_bytes(size_t n, unsigned seed) {
    static const char separators[] = ":;,=";
    std::string out;
    // Seed 0 is replaced by 1, so both give the same bytes. Each step takes 15 bits from the
    // middle of x: r = 15 is divisible by 5 and gives separators[3], '=', while r = 7 gives the
    // byte 7.
    unsigned x = seed ? seed : 1;
    for (size_t i = 0; i < n; i++) {
        x = x * 1103515245u + 12345u;
        unsigned r = (x >> 16) & 0x7FFF;
        out += r % 5 == 0 ? separators[r % 4] : (char)(r & 0xFF);
    }
    return out;
}

std::string
key_value_fields(std::initializer_list<std::pair<const char*, const std::string*>> fields) {
    std::string out;
    for (const auto& f : fields)
        if (!f.second->empty())
            out += std::string(f.first) + ":" + *f.second + ";";
    return out;
}
