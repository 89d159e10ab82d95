// The simulated Epson printer for driver tests, in the two modes real Epson
// printers speak:
// - packet mode (IEEE 1284.4): the EJL command 00 00 00 1b 01 "@EJL 1284.4"
//   switches the printer into it; it greets with 00 00 00 08 01 00 c5 00,
//   answers the channel-0 transactions (Init, GetSocketID, OpenChannel,
//   Credit, CreditRequest, CloseChannel, Exit) as real printers do, and hands
//   every whole message on a data channel to a handler whose answer goes
//   back as packets that grant no credit. Exit, a new EJL entry or bytes that
//   cannot be a packet header take it back to ordinary mode.
// - ordinary mode: ESC/P2 with the remote mode (ESC ( R ... "REMOTE1" up to
//   ESC 00 00 00), whose status ("ST") and ink ("IQ") queries an optional
//   handler answers.
// ieee_peer is the packet side; epson_sim is a whole printer that holds ink
// levels and answers both modes the way real clients expect.
#pragma once
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_printer.h"
#include "drivers/printer.h"

struct ieee_peer_options {
    int max_send = 0x100; // largest packet the peer takes or sends (OpenChannel)
    int credit_grant = 1; // credit given by a CreditRequest reply
    // CreditRequests of each packet-mode session answered with credit 0
    // before credit_grant is given (real printers often answer 0 at first);
    // -1: always 0.
    int zero_credit_replies = 0;
    int open_result = 0; // result byte of the OpenChannel reply
    int exit_result = 0; // result byte of the Exit reply (non-zero: refused)
    int init_reply_command = 0x80;
    int reply_pieces = 1; // channel answers cut into this many packets
    bool greet = true;    // send the greeting on entering the mode
};

// Answer to one channel message; an empty answer sends nothing.
typedef std::function<std::string(const std::string& message)> ieee_handler;
// The ordinary-mode side: sees the bytes received outside packet mode (up
// to an EJL entry into it) and answers like a sim_responder.
typedef std::function<sim_answer(const std::string& pending)> ordinary_handler;

class ieee_peer {
  public:
    ieee_peer(sim_printer& sim, ieee_handler handler, ieee_peer_options options = {},
              ordinary_handler ordinary = nullptr);

    // Every packet the host sent in packet mode, whole, in order.
    std::vector<std::string> packets() const;
    // The channel messages the host sent.
    std::vector<std::string> messages() const;
    // Whether the peer is in packet mode now.
    bool in_packet_mode() const;
    // How often the peer entered and left packet mode.
    int entries() const;
    int exits() const;

    static std::string packet(int socket, const std::string& payload, int credit, int control);

  private:
    struct state;
    std::shared_ptr<state> state_;
};

// Ink of a simulated Epson printer: the colour code of the binary status
// reply (0 black, 1 photo black, 3 cyan, 4 magenta, 5 yellow, 6 light cyan,
// 7 light magenta, 10 light black...) and the ink left in percent.
struct epson_ink {
    int code;
    int percent;
};

// A whole simulated Epson printer on a sim_printer: answers the ink status
// in packet mode (channel 2, "EPSON-CTRL": "st" 01 00 01 gets the binary
// "@BDC ST2" reply) and in ordinary mode (remote-mode "ST" with the status
// bit gets "@BDC ST\r\nST:04;IQ:...;", "IQ" gets the IQ field), both from
// one printer state; the identify request 1b 01 "@EJL ID" 0d 0a gets
// "@EJL ID\r\n" and the device ID fields (MFG, CMD, MDL, CLS, DES).
class epson_sim {
  public:
    explicit epson_sim(sim_printer& sim, ieee_peer_options options = {});
    void set_inks(const std::vector<epson_ink>& inks);
    // The model of the identify answer ("Stylus C86" unless set).
    void set_model(const std::string& model);
    // The printer's state: the status code (4 ready) and an error code (-1
    // none), reported alike in both modes.
    void set_state(int status, int error);
    // How often the identify request came.
    int identify_requests() const;
    // The replies as the printer sends them now.
    std::string binary_status() const;
    std::string text_status() const;
    ieee_peer& peer() { return peer_; }
    // The remote-mode commands received ("ST", "IQ", "NC" ...), in order.
    std::vector<std::string> remote_commands() const;

  private:
    struct state;
    std::shared_ptr<state> state_;
    ieee_peer peer_;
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
