// The simulated Epson printer proved with a real client: escputil (Debian's
// free Epson maintenance tool) reads the ink levels the simulated printer
// holds, in packet mode (IEEE 1284.4, escp2-c86) and in ordinary mode
// (escp2-400), and the Epson driver reads the same levels from the same
// simulated printer; escputil's nozzle check and cleaning are understood
// command by command, as the driver's are.
#include <unistd.h>

#include <cstring>
#include <future>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/ieee_sim.h"
#include "common/test_env.h"
#include "drivers/epson.h"
#include "foundation/errors.h"
#include "foundation/spawn.h"

namespace {

const char* const escputil = "/usr/bin/escputil";

// "Black    77" lines of escputil's ink report, by ink name.
std::map<std::string, int> ink_report(const std::string& out) {
    std::map<std::string, int> levels;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        size_t end = line.find_last_not_of(" \t\r");
        size_t digits = line.find_last_not_of("0123456789", end);
        if (end == std::string::npos || digits == end || digits == std::string::npos)
            continue;
        std::string name = line.substr(0, digits + 1);
        name.erase(name.find_last_not_of(" \t") + 1);
        name.erase(0, name.find_first_not_of(" \t"));
        if (!name.empty())
            levels[name] = std::stoi(line.substr(digits + 1, end - digits));
    }
    return levels;
}

// What the host sent in packet mode, one packet a line.
std::string packet_list(const ieee_peer& peer) {
    std::string all;
    for (const std::string& p : peer.packets())
        all += hex_bytes(p) + "\n";
    return all;
}

struct escputil_run {
    int rc = ERR_INVALID;
    std::string out;
};

// escputil -q with a function (-i ink levels by default) on the simulated
// printer's pty, as model (none: escputil identifies the printer first).
escputil_run run_escputil(const std::string& device, const std::string& model,
                          const std::string& function = "-i", int timeout_ms = 60000) {
    escputil_run r;
    spawn_options opt;
    opt.stdin_path = "/dev/null";
    opt.stderr_path = "/dev/null";
    opt.timeout_ms = timeout_ms;
    std::vector<std::string> argv = {escputil, "-q", function, "-r", device};
    if (!model.empty()) {
        argv.push_back("-m");
        argv.push_back(model);
    }
    r.rc = spawn_capture(argv, r.out, opt);
    return r;
}

// The "Status:" and "Error:" lines of escputil's status report.
std::vector<std::string> state_lines(const std::string& out) {
    std::vector<std::string> lines;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.compare(0, 7, "Status:") == 0 || line.compare(0, 6, "Error:") == 0)
            lines.push_back(line);
    return lines;
}

class EscputilTest : public gj_root_fixture {
  protected:
    void SetUp() override {
        gj_root_fixture::SetUp();
        if (access(escputil, X_OK) != 0)
            GTEST_SKIP() << "escputil is not installed (Debian package escputil): the simulated "
                            "Epson printer cannot be checked against a real client";
    }
    // The driver's ink levels from the simulated printer.
    int driver_levels(sim_printer& sim, int level, controlstatus& st) {
        sim_port link(sim);
        if (!link.ok())
            return ERR_CANNOT_OPEN;
        docinfo doc{};
        strcpy(doc.name, "Simulated");
        strcpy(doc.module, "Epson");
        strcpy(doc.id, "C86");
        doc.param[0] = level;
        controlinfo control{};
        control.type = CONTROL_INK;
        epson_class drv;
        drv.set_timeout(500);
        memset(&st, 0xFF, sizeof st);
        int rc = drv.begin_control(&link.port, &doc, &control);
        if (rc == 0)
            rc = drv.printer_control(&st);
        drv.end_control();
        return rc;
    }
};

TEST_F(EscputilTest, InkLevelsInPacketAndOrdinaryMode) {
    // Black 77, cyan 55, magenta 33, yellow 11: escputil's names by code.
    const std::vector<epson_ink> inks = {{0x00, 77}, {0x03, 55}, {0x04, 33}, {0x05, 11}};
    const std::map<std::string, int> expect = {
        {"Black", 77}, {"Cyan", 55}, {"Magenta", 33}, {"Yellow", 11}};
    sim_printer packet_sim, ordinary_sim;
    ieee_peer_options real;
    real.zero_credit_replies = 1; // each session's first CreditRequest gets nothing
    epson_sim packet_printer(packet_sim, real), ordinary_printer(ordinary_sim);
    packet_printer.set_inks(inks);
    ordinary_printer.set_inks(inks);

    // The two slow escputil runs side by side.
    auto packet = std::async(std::launch::async,
                             [&] { return run_escputil(packet_sim.device_path(), "escp2-c86"); });
    auto ordinary = std::async(
        std::launch::async, [&] { return run_escputil(ordinary_sim.device_path(), "escp2-400"); });
    escputil_run p = packet.get(), o = ordinary.get();
    EXPECT_EQ(p.rc, 0) << p.out;
    EXPECT_EQ(ink_report(p.out), expect) << p.out << "\npackets:\n"
                                         << packet_list(packet_printer.peer());
    EXPECT_EQ(packet_printer.peer().entries(), 1);
    EXPECT_EQ(o.rc, 0) << o.out;
    EXPECT_EQ(ink_report(o.out), expect)
        << o.out << "\nreceived: " << hex_bytes(ordinary_sim.received());
    EXPECT_EQ(ordinary_printer.peer().entries(), 0);

    // The driver reads the same levels from the same printers.
    const int K = CS_INK_BLACK, C = CS_INK_CYAN, M = CS_INK_MAGENTA, Y = CS_INK_YELLOW;
    struct row {
        const char* what;
        sim_printer& sim;
        int level;
    } rows[] = {{"packet mode", packet_sim, 8019}, {"ordinary mode", ordinary_sim, 1}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        controlstatus st;
        ASSERT_EQ(driver_levels(r.sim, r.level, st), 0) << log_text();
        EXPECT_EQ(st[CS_STATE], CSSTATE_READY);
        EXPECT_EQ(st[K], 770);
        EXPECT_EQ(st[C], 550);
        EXPECT_EQ(st[M], 330);
        EXPECT_EQ(st[Y], 110);
    }
    // escputil leaves the printer in packet mode; the driver's EJL entry
    // starts a fresh session and its Exit ends it. Both clients asked again
    // for the credit first refused.
    EXPECT_EQ(packet_printer.peer().entries(), 2);
    EXPECT_FALSE(packet_printer.peer().in_packet_mode());
    int credit_requests = 0;
    for (const std::string& k : packet_printer.peer().packets())
        credit_requests += k.size() > 6 && k[0] == 0 && k[6] == 0x04;
    EXPECT_EQ(credit_requests, 4) << packet_list(packet_printer.peer());
}

// escputil's nozzle check and cleaning (EJL entry, then the remote mode
// in ordinary mode) are taken apart by the simulated printer command by
// command, and the driver's own commands look the same to it.
TEST_F(EscputilTest, NozzleCheckAndCleaningInOrdinaryMode) {
    struct row {
        const char* option;
        int type;
        std::vector<std::string> escputil_commands, driver_commands;
    } rows[] = {
        {"-n", CONTROL_NOZZLECHECK, {"VI", "NC", "NC"}, {"NC"}},
        {"-c", CONTROL_CLEAN, {"CH"}, {"CH"}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.option);
        sim_printer sim;
        epson_sim printer(sim);
        std::string out;
        spawn_options opt;
        opt.stdin_path = "/dev/null";
        opt.stderr_path = "/dev/null";
        opt.timeout_ms = 30000;
        ASSERT_EQ(
            spawn_capture({escputil, "-q", r.option, "-r", sim.device_path(), "-m", "escp2-c86"},
                          out, opt),
            0)
            << out;
        sim.wait_received(1 << 20, 200); // what escputil wrote has come
        const std::string from_escputil = sim.received();
        EXPECT_EQ(printer.remote_commands(), r.escputil_commands) << hex_bytes(from_escputil);
        EXPECT_EQ(printer.peer().entries(), 0); // this EJL entry is not packet mode

        sim.clear_received();
        sim_port link(sim);
        ASSERT_TRUE(link.ok());
        docinfo doc{};
        strcpy(doc.id, "C86");
        doc.param[0] = 19; // the EJL entry first, as escputil does
        controlinfo control{};
        control.type = r.type;
        epson_class drv;
        drv.set_timeout(500);
        controlstatus st;
        memset(&st, 0, sizeof st);
        ASSERT_EQ(drv.begin_control(&link.port, &doc, &control), 0);
        EXPECT_EQ(drv.printer_control(&st), 0) << log_text();
        drv.end_control();
        sim.wait_received(1 << 20, 200);
        std::vector<std::string> all = r.escputil_commands;
        all.insert(all.end(), r.driver_commands.begin(), r.driver_commands.end());
        EXPECT_EQ(printer.remote_commands(), all) << hex_bytes(sim.received());
        EXPECT_EQ(sim.received().substr(0, 27), from_escputil.substr(0, 27));
    }
}


// The simulated printer answers the identify request as a printer does:
// escputil -d names it, and escputil without -m (which identifies the
// printer first and takes the model from the answer) reads its inks.
// Packet mode and ordinary mode report one printer state alike.
TEST_F(EscputilTest, IdentifyAndOneStateInBothModes) {
    const std::vector<epson_ink> inks = {{0x00, 77}, {0x03, 55}, {0x04, 33}, {0x05, 11}};
    struct run {
        const char* what;
        std::string model, function;
        int status, error; // the printer's state
        std::unique_ptr<sim_printer> sim;
        std::unique_ptr<epson_sim> printer;
        std::future<escputil_run> result;
    };
    std::vector<run> runs;
    runs.push_back({"identify, -m", "escp2-c86", "-d", 4, -1, nullptr, nullptr, {}});
    runs.push_back({"identify without -m", "", "-d", 4, -1, nullptr, nullptr, {}});
    runs.push_back({"inks without -m", "", "-i", 4, -1, nullptr, nullptr, {}});
    runs.push_back({"paper out, packet mode", "escp2-c86", "-s", 4, 6, nullptr, nullptr, {}});
    runs.push_back({"paper out, ordinary mode", "escp2-400", "-s", 4, 6, nullptr, nullptr, {}});
    runs.push_back({"ready, packet mode", "escp2-c86", "-s", 4, -1, nullptr, nullptr, {}});
    runs.push_back({"ready, ordinary mode", "escp2-400", "-s", 4, -1, nullptr, nullptr, {}});
    for (run& r : runs) {
        r.sim.reset(new sim_printer);
        ieee_peer_options real;
        real.zero_credit_replies = 1;
        r.printer.reset(new epson_sim(*r.sim, real));
        r.printer->set_inks(inks);
        r.printer->set_state(r.status, r.error);
        // The slow runs side by side; one that waits for an answer that
        // never comes ends at 40 s.
        r.result = std::async(std::launch::async, run_escputil, r.sim->device_path(), r.model,
                              r.function, 40000);
    }
    std::map<std::string, escputil_run> out;
    for (run& r : runs)
        out[r.what] = r.result.get();
    for (run& r : runs) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(out[r.what].rc, 0) << out[r.what].out;
        if (r.function == "-d") {
            EXPECT_NE(out[r.what].out.find("Stylus C86"), std::string::npos) << out[r.what].out;
        }
        if (r.model.empty()) {
            EXPECT_EQ(r.printer->identify_requests(), 1);
        }
    }
    EXPECT_EQ(ink_report(out["inks without -m"].out),
              (std::map<std::string, int>{{"Black", 77}, {"Cyan", 55}, {"Magenta", 33}, {"Yellow", 11}}))
        << out["inks without -m"].out;
    EXPECT_EQ(state_lines(out["paper out, packet mode"].out),
              (std::vector<std::string>{"Status: Idle", "Error: Paper out"}))
        << out["paper out, packet mode"].out;
    EXPECT_EQ(state_lines(out["paper out, ordinary mode"].out),
              state_lines(out["paper out, packet mode"].out));
    EXPECT_EQ(state_lines(out["ready, packet mode"].out),
              (std::vector<std::string>{"Status: Idle"}))
        << out["ready, packet mode"].out;
    EXPECT_EQ(state_lines(out["ready, ordinary mode"].out),
              state_lines(out["ready, packet mode"].out));
}

} // namespace
