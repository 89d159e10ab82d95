// A Canon printer's side of the maintenance talk for the simulated printer:
// answers the byte-coded status request with a scripted text, counts the
// end requests, and takes apart the BJL blocks the host sent.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_printer.h"

class canon_peer {
  public:
    // Installs the responder on printer (for the printer's lifetime).
    explicit canon_peer(sim_printer& printer);

    // The text that answers a status request; empty: no answer.
    void set_status_reply(const std::string& reply);
    int status_requests() const;
    int end_requests() const;

  private:
    struct state {
        mutable std::mutex mutex;
        std::string reply;
        int status_requests = 0, end_requests = 0;
    };
    std::shared_ptr<state> state_;
};

// The 49-byte status request and the 16-byte end request as sent.
std::string canon_status_request();
std::string canon_end_request();
// A BJL block holding text: start sequence, text, "BJLEND\n".
std::string canon_bjl_block(const std::string& text);
// The texts of the BJL blocks in bytes, in order; bytes between blocks
// that are not a block go in as "<other:N>" (N bytes).
std::vector<std::string> canon_bjl_texts(const std::string& bytes);
