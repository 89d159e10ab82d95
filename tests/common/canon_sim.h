// A Canon printer's side of the maintenance talk for the simulated printer:
// answers the byte-coded status request with a scripted text, counts the
// end requests, and takes apart the BJL blocks the host sent.
#pragma once
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_printer.h"

// The status reply of a Canon printer: the fields the status request asks
// for (SSR=PID,CHD,DBS,DJS,DWS,DOC,DSC,LVR,CIR), each "KEY:value;", in that
// order; empty fields are left out, as printers leave out what they do not
// have.
struct canon_status {
    std::string pid = "iP4000"; // product
    std::string chd = "BK,CL";  // cartridges: BK black, CL / VC colour, VL / LD photo, LS
    std::string dbs = "NO";     // busy state
    std::string djs = "NO";     // job state
    std::string dws = "NO";     // warnings: four-digit codes, "NO" for none
    std::string doc = "NO";     // operator call
    std::string dsc = "NO";     // service call
    std::string lvr = "";       // head lever
    std::string cir = "Y=40,M=0,C=100,K=55"; // ink left in percent per ink
    std::string text() const;
};

class canon_peer {
  public:
    // Installs the responder on printer (for the printer's lifetime).
    explicit canon_peer(sim_printer& printer);

    // The text that answers a status request; empty: no answer.
    void set_status_reply(const std::string& reply);
    void set_status_reply(const canon_status& status) { set_status_reply(status.text()); }
    // How the reply comes: delay_ms after the request (a late reply when it
    // is longer than the driver's time-out), cut into pieces that follow
    // each other gap_ms apart.
    void set_reply_timing(int delay_ms, int pieces = 1, int gap_ms = 0);
    int status_requests() const;
    int end_requests() const;

  private:
    struct state {
        mutable std::mutex mutex;
        std::string reply;
        int delay_ms = 0, pieces = 1, gap_ms = 0;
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
