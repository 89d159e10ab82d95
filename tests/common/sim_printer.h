// A simulated printer for driver and port tests: the host end is a pty slave
// in raw mode (a path the port can open like a device node) or one end of a
// socketpair; the printer end is a thread that records every byte the host
// sends and answers from a script. Replies can be withheld (silent), cut
// short or sent late.
#pragma once
#include <atomic>
#include <cstdio>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <initializer_list>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "drivers/port.h"
#include "drivers/printer.h"

// A computed answer of a responder: how many of the offered bytes it took
// (0: not enough yet, offer them again when more arrive) and what to send.
struct sim_piece {
    int delay_ms;
    std::string bytes;
};
struct sim_answer {
    size_t used = 0;
    std::string reply;
    int delay_ms = 0;
    // Further parts of the answer, each sent delay_ms after the match: a
    // reply that arrives in pieces, or comes late.
    std::vector<sim_piece> pieces;
};
// Sees the bytes received since the last match. Runs on the printer thread
// with the sim locked: it must not call the sim_printer itself.
typedef std::function<sim_answer(const std::string& pending)> sim_responder;

class sim_printer {
  public:
    enum kind { PTY, SOCKETPAIR };
    explicit sim_printer(kind k = PTY);
    ~sim_printer();
    sim_printer(const sim_printer&) = delete;
    sim_printer& operator=(const sim_printer&) = delete;

    // The pty slave's path (PTY only): open it like a device node.
    const std::string& device_path() const { return slave_path_; }
    // The host's descriptor (the socketpair end, or the sim's own slave fd).
    int host_fd() const { return host_fd_; }
    // A C stream on a fresh host descriptor (the caller closes it).
    FILE* open_host_stream();

    // Script: whenever the bytes received since the last match contain
    // trigger, send reply (cut to max_bytes when >= 0) after delay_ms.
    void on(const std::string& trigger, const std::string& reply, int delay_ms = 0,
            int max_bytes = -1);
    // Script for framed protocols (packets, status requests with lengths):
    // responders are asked, in the order added, before the trigger rules.
    void on_data(sim_responder responder);
    // Withhold every reply (the bytes are still recorded).
    void set_silent(bool silent);
    // Stop (or resume) reading what the host sends, so the host's writes
    // back up as on a printer that is off line.
    void set_paused(bool paused);
    // Send bytes at once, unasked.
    void send(const std::string& bytes);

    // Everything received so far.
    std::string received() const;
    void clear_received();
    // Waits until at least n bytes were received (or ms passed); the count.
    size_t wait_received(size_t n, int ms) const;

  private:
    struct rule {
        std::string trigger, reply;
        int delay_ms;
        int max_bytes;
    };
    struct pending_reply {
        std::chrono::steady_clock::time_point when;
        std::string bytes;
    };
    void run();
    void match(std::chrono::steady_clock::time_point now, std::vector<pending_reply>& queue);
    void write_peer(const std::string& bytes);

    std::string slave_path_;
    int peer_fd_ = -1; // printer end: pty master or socket
    int host_fd_ = -1; // host end kept open by the sim
    int stop_pipe_[2] = {-1, -1};
    std::thread thread_;
    mutable std::mutex mutex_;
    mutable std::condition_variable changed_;
    std::string received_;
    size_t scan_from_ = 0;
    std::vector<rule> rules_;
    std::vector<sim_responder> responders_;
    std::atomic<bool> stopping_{false};
    bool silent_ = false;
    bool paused_ = false;
};

// "KEY:value;" for every field whose value is not empty, in order: the
// form of IEEE 1284 device IDs and of the printers' status replies.
std::string
key_value_fields(std::initializer_list<std::pair<const char*, const std::string*>> fields);

// n bytes of line noise (seeded, so a test sees the same each run): binary
// bytes, NULs, and the separators ':', ';', ',' and '=' of the printers'
// text replies.
std::string garbled_bytes(size_t n, unsigned seed = 1);

// A stand-in for the device nodes of the port: a list of USB nodes, each
// backed by a real file or pty that can be opened, with the device ID answer
// the node gives (or a failing ID request).
class sim_device_access : public port_device_access {
  public:
    sim_device_access();
    ~sim_device_access() override; // restores the system access

    // node: the name the port tries; backing: the path really opened.
    // Adding a node again replaces its answer (it keeps its place).
    void add_node(const std::string& node, const std::string& backing, const std::string& id);
    // An ID answer with an explicit length field.
    void add_node_raw(const std::string& node, const std::string& backing,
                      const std::string& raw_answer);
    void add_failing_node(const std::string& node, const std::string& backing);

    FILE* open_node(const char* path) override;
    int device_id(int fd, unsigned char* buffer1024) override;
    std::vector<std::string> usb_nodes() override;

    // Nodes the port tried to open, in order.
    std::vector<std::string> opened;

  private:
    struct node_info {
        std::string backing, raw;
        bool fails;
    };
    std::vector<std::string> order_;
    std::map<std::string, node_info> nodes_;
    std::map<int, std::string> fd_node_;
};

// Drivers created while it lives start with a time-out of ms milliseconds
// in place of 3000, so that a test of a silent or stalled printer waits a
// fraction of a second; the time-out before it comes back at its end.
class driver_timeout_scope {
  public:
    explicit driver_timeout_scope(int ms) : saved_(printer_class::default_timeout()) {
        printer_class::set_default_timeout(ms);
    }
    ~driver_timeout_scope() { printer_class::set_default_timeout(saved_); }
    driver_timeout_scope(const driver_timeout_scope&) = delete;
    driver_timeout_scope& operator=(const driver_timeout_scope&) = delete;

  private:
    int saved_;
};
