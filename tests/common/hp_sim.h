// A simulated HP DeskJet for the HP driver tests: a simulated printer whose
// peer decodes what the host sends (PML set requests, front-panel commands,
// the universal exit and plain command data) and a device node whose IEEE
// 1284 device ID the test chooses.
#pragma once
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "common/sim_printer.h"

struct hp_event {
    enum kind { PML, PANEL, EXIT, DATA, BAD };
    kind what;
    std::string object; // PML: dotted object identifier, "1.4.1.5.1.1"
    int type = -1;      // PML: value type byte
    int64_t number = 0; // PML: the value, big-endian (type 08: signed)
    std::string text;   // PANEL: the command text; DATA / BAD: the bytes
};

// Decodes the first frame of bytes: how many it used (0: incomplete), and
// the event. Every length in a frame is checked against the bytes present.
size_t hp_decode(const std::string& bytes, hp_event* event);

// An IEEE 1284 device ID as HP printers give it: "KEY:value;" fields, the
// ink levels in VSTATUS (KPnnn black, CPnnn colour, in percent). Empty
// fields are left out.
struct hp_device_id {
    std::string mfg = "HP";
    std::string mdl = "DeskJet 970C";
    std::string cmd = "MLC,PCL,PML,DW-PCL,DESKJET,DYN";
    std::string cls = "PRINTER";
    std::string des = "Hewlett-Packard DeskJet 970C";
    std::string sern = "";
    std::string vstatus = "$0B0,ff,DN,IDLE,CUT,K0,C0,DP,NR,KP060,CP025";
    std::string text() const;
};

class hp_sim {
  public:
    hp_sim();
    // The node name the port opens (backed by the simulated printer).
    static const char* node() { return "/dev/usb/lp-hp"; }
    // The device ID the node answers; without one the ID request fails.
    void set_device_id(const std::string& id);
    void set_device_id(const hp_device_id& id) { set_device_id(id.text()); }
    // The raw answer of the ID request (two length bytes, big endian, then
    // the text): for length fields that do not match the text, IDs longer
    // than the 1024-byte request buffer.
    void set_device_id_raw(const std::string& raw_answer);
    // The ID request fails (a node without the printer driver's request).
    void set_device_id_failing();

    sim_printer& printer() { return printer_; }
    // The decoded events so far (consecutive data bytes merged).
    std::vector<hp_event> events() const;
    // The PML objects set, each "object=value", in order.
    std::vector<std::string> pml_sets() const;

  private:
    sim_device_access nodes_;
    mutable std::mutex mutex_;
    std::vector<hp_event> events_;
    // Declared last so that it is destroyed first: its thread calls back
    // into the members above until it has stopped.
    sim_printer printer_;
};
