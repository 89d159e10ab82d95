// An IEEE 1284.4 peer for the simulated printer: after the EJL command that
// switches the printer into the packet mode it sends one greeting packet,
// answers the channel-0 transactions (Init, OpenChannel, Credit,
// CreditRequest, CloseChannel, Exit) and hands every whole message on
// channel 2 to a handler whose answer goes back as packets on channel 2.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_printer.h"
#include "drivers/printer.h"

struct ieee_peer_options {
    int max_send = 0x100; // packet size offered in the OpenChannel reply
    int credit_grant = 1; // credit given by a CreditRequest reply
    int open_result = 0;  // result byte of the OpenChannel reply
    int init_reply_command = 0x80;
    int reply_pieces = 1; // channel-2 answers cut into this many packets
    bool greet = true;    // send a packet on entering the mode
};

// Answer to one channel-2 message; an empty answer sends nothing.
typedef std::function<std::string(const std::string& message)> ieee_handler;

class ieee_peer {
  public:
    ieee_peer(sim_printer& sim, ieee_handler handler, ieee_peer_options options = {});

    // Every packet the host sent in packet mode, whole, in order.
    std::vector<std::string> packets() const;
    // The channel-2 messages the host sent.
    std::vector<std::string> messages() const;

    static std::string packet(int socket, const std::string& payload, int credit, int control);

  private:
    struct state;
    std::shared_ptr<state> state_;
};

// A port on the simulated printer's pty and a driver bound to it for
// maintenance (begin_control with empty records unless given).
class sim_port {
  public:
    explicit sim_port(sim_printer& sim);
    ~sim_port();
    sim_port(const sim_port&) = delete;
    sim_port& operator=(const sim_port&) = delete;
    bool ok() const { return dev_ != nullptr; }
    int bind(printer_class& driver, const docinfo& doc, const controlinfo& control);
    port_class port;

  private:
    FILE* dev_ = nullptr;
};

// Bytes written as text for failure output ("1b 28 52 ...").
std::string hex_bytes(const std::string& bytes);
