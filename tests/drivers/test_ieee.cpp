// The IEEE 1284.4 transport against a simulated peer: the exact packets of
// init, open, credit, data and close, messages over several packets, and a
// silent or garbled peer failing within the owner's time-out.
#include <sys/stat.h>

#include <string>

#include "common/ieee_sim.h"
#include "common/test_env.h"
#include "drivers/ieee.h"
#include "foundation/errors.h"

namespace {

const std::string ejl_b("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL\n@EJL\n", 27);

class IeeeTest : public gj_root_fixture {
  protected:
    // Binds the owner to the port and switches the peer into packet mode.
    void start(sim_port& link) {
        ASSERT_TRUE(link.ok());
        docinfo doc{};
        controlinfo control{};
        owner.set_timeout(300);
        ASSERT_EQ(link.bind(owner, doc, control), 0);
        ASSERT_EQ(owner.print_timeout(ejl_b.data(), (int)ejl_b.size()), 0);
    }
    void TearDown() override {
        owner.end_control(); // the command buffer belongs to the support allocator
        gj_root_fixture::TearDown();
    }
    printer_class owner;
};

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s += (char)b;
    return s;
}

TEST_F(IeeeTest, InitOpenCreditDataClose) {
    sim_printer sim;
    ieee_peer_options opt;
    opt.reply_pieces = 2; // the answer comes as two packets: control 00, then 01
    ieee_peer peer(
        sim, [](const std::string& m) { return m == "hello" ? "@BDC answer" : ""; }, opt);
    sim_port link(sim);
    start(link);
    ieee_class ieee;
    ASSERT_EQ(ieee.init(&owner), 0) << log_text();
    ASSERT_EQ(ieee.open_channel(2), 0);
    ASSERT_NE(ieee.channel(2), nullptr);
    EXPECT_EQ(ieee.channel(2)->max_send, 0x100);
    EXPECT_EQ(ieee.channel(2)->credit, 0);
    ASSERT_EQ(ieee.write(2, "hello", 5), 0);
    char reply[64] = {0};
    EXPECT_EQ(ieee.read(2, reply, sizeof reply), 11);
    EXPECT_EQ(std::string(reply, 11), "@BDC answer");
    ASSERT_EQ(ieee.close_channel(2), 0);
    EXPECT_EQ(ieee.channel(2), nullptr);
    ASSERT_EQ(ieee.exit(), 0);
    EXPECT_EQ(ieee.channel(0), nullptr);

    std::vector<std::string> p = peer.packets();
    ASSERT_EQ(p.size(), 7u);
    const std::string expect[] = {
        bytes({0, 0, 0, 8, 1, 0, 0x00, 0x10}),                          // Init
        bytes({0, 0, 0, 17, 1, 0, 0x01, 2, 2, 1, 0, 1, 0, 0, 0, 0, 0}), // OpenChannel
        bytes({0, 0, 0, 13, 1, 0, 0x04, 2, 2, 0x00, 0x80, 0xFF, 0xFF}), // CreditRequest
        bytes({2, 2, 0, 11, 1, 1}) + "hello",                           // data, last
        bytes({0, 0, 0, 10, 1, 0, 0x02, 2, 2, 0}),                      // CloseChannel
        bytes({0, 0, 0, 7, 1, 0, 0x08}),                                // Exit
    };
    EXPECT_EQ(hex_bytes(p[0]), hex_bytes(expect[0]));
    EXPECT_EQ(hex_bytes(p[1]), hex_bytes(expect[1]));
    EXPECT_EQ(hex_bytes(p[2]), hex_bytes(expect[2]));
    EXPECT_EQ(hex_bytes(p[3]), hex_bytes(expect[3]));
    // The second reply packet needs a new credit: one Credit transaction.
    EXPECT_EQ(hex_bytes(p[4]), hex_bytes(bytes({0, 0, 0, 11, 1, 0, 0x03, 2, 2, 0, 1})));
    EXPECT_EQ(hex_bytes(p[5]), hex_bytes(expect[4]));
    EXPECT_EQ(hex_bytes(p[6]), hex_bytes(expect[5]));
    // Init went out only after the peer's first packet had been read.
    std::string all = sim.received();
    EXPECT_EQ(all.find(expect[0]), ejl_b.size());
}

TEST_F(IeeeTest, LongMessagesAreCutAtThePeersPacketSize) {
    sim_printer sim;
    ieee_peer_options opt;
    opt.max_send = 16; // ten payload bytes a packet
    opt.credit_grant = 8;
    ieee_peer peer(sim, nullptr, opt);
    sim_port link(sim);
    start(link);
    ieee_class ieee;
    ASSERT_EQ(ieee.init(&owner), 0);
    ASSERT_EQ(ieee.open_channel(2), 0);
    std::string msg(25, 'x');
    ASSERT_EQ(ieee.write(2, msg.data(), (int)msg.size()), 0);
    ASSERT_EQ(sim.wait_received(ejl_b.size() + 8 + 17 + 13 + 16 + 16 + 11, 2000),
              ejl_b.size() + 8 + 17 + 13 + 16 + 16 + 11);
    std::vector<std::string> p = peer.packets();
    ASSERT_EQ(p.size(), 6u);
    EXPECT_EQ(p[3].size(), 16u);
    EXPECT_EQ(p[3][5], 0);
    EXPECT_EQ(p[4][5], 0);
    EXPECT_EQ(p[5].size(), 11u);
    EXPECT_EQ(p[5][5], 1);
    EXPECT_EQ(peer.messages().at(0), msg);
}

// Failures of the peer, each ending within the owner's time-out.
TEST_F(IeeeTest, SilentOrGarbledPeerFails) {
    struct row {
        const char* what;
        ieee_peer_options opt;
        bool silent;
        int init_rc, open_rc, write_rc;
    };
    ieee_peer_options greetless;
    greetless.greet = false;
    ieee_peer_options bad_init;
    bad_init.init_reply_command = 0x7F;
    ieee_peer_options refused;
    refused.open_result = 1;
    ieee_peer_options no_room;
    no_room.max_send = 6;
    ieee_peer_options no_credit;
    no_credit.zero_credit_replies = -1;
    ieee_peer_options late_credit; // asked again, as real clients do
    late_credit.zero_credit_replies = 3;
    const row rows[] = {
        {"silent", {}, true, ERR_TIMEOUT, 0, 0},
        {"no greeting", greetless, false, ERR_TIMEOUT, 0, 0},
        {"wrong Init reply", bad_init, false, ERR_INVALID, 0, 0},
        {"OpenChannel refused", refused, false, 0, ERR_INVALID, 0},
        {"no payload allowed", no_room, false, 0, 0, ERR_INVALID},
        {"no credit given", no_credit, false, 0, 0, ERR_BUSY},
        {"credit given at the fourth request", late_credit, false, 0, 0, 0},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sim_printer sim;
        ieee_peer peer(sim, nullptr, r.opt);
        sim.set_silent(r.silent);
        sim_port link(sim);
        start(link);
        ieee_class ieee;
        int rc = ieee.init(&owner);
        EXPECT_EQ(rc, r.init_rc);
        if (rc != 0)
            continue;
        rc = ieee.open_channel(2);
        EXPECT_EQ(rc, r.open_rc);
        // A refused channel keeps its record until it is closed.
        EXPECT_NE(ieee.channel(2), nullptr);
        if (rc != 0) {
            EXPECT_EQ(ieee.close_channel(2), 0);
            EXPECT_EQ(ieee.channel(2), nullptr);
            continue;
        }
        EXPECT_EQ(ieee.write(2, "hello", 5), r.write_rc);
        owner.end_control();
    }
}

// A printer that never grants credit is asked again with growing pauses
// (20, 40, 80 ... ms) until the owner's time-out, not every 20 ms: within
// 1000 ms that is at most seven CreditRequests (a fixed pause of 20 ms
// would send some fifty).
TEST_F(IeeeTest, CreditRequestsBackOffWithinTheTimeOut) {
    sim_printer sim;
    ieee_peer_options no_credit;
    no_credit.zero_credit_replies = -1;
    ieee_peer peer(sim, nullptr, no_credit);
    sim_port link(sim);
    start(link);
    owner.set_timeout(1000);
    ieee_class ieee;
    ASSERT_EQ(ieee.init(&owner), 0);
    ASSERT_EQ(ieee.open_channel(2), 0);
    EXPECT_EQ(ieee.write(2, "hello", 5), ERR_BUSY);
    int requests = 0;
    for (const std::string& p : peer.packets())
        requests += p.size() > 6 && p[0] == 0 && p[6] == 0x04;
    EXPECT_GE(requests, 3);
    EXPECT_LE(requests, 7);
    EXPECT_NE(log_text().find("ieee::send_packet: no credit on channel 2 within 1000 ms"),
              std::string::npos);
}

TEST_F(IeeeTest, BadPacketsAreRejected) {
    sim_printer sim;
    ieee_peer peer(sim, nullptr);
    sim_port link(sim);
    start(link);
    ieee_class ieee;
    ASSERT_EQ(ieee.init(&owner), 0);
    ASSERT_EQ(ieee.open_channel(2), 0);
    // Length 5: shorter than a header.
    sim.send(bytes({2, 2, 0, 5, 0, 1}));
    EXPECT_EQ(ieee.receive_packet(), ERR_INVALID);
    EXPECT_NE(log_text().find("ieee:receive_packet: packet length 5 too short"), std::string::npos);
    // Larger than the channel buffer.
    sim.send(bytes({2, 2, 0x01, 0x10, 0, 1}));
    EXPECT_EQ(ieee.receive_packet(), ERR_INVALID);
    EXPECT_NE(log_text().find("ieee:receive_packet: buffer overrun"), std::string::npos);
    // A channel that is not open.
    sim.send(bytes({9, 9, 0, 7, 0, 1, 'x'}));
    EXPECT_EQ(ieee.receive_packet(), ERR_INVALID);
    sim.send("x"); // what is left of that packet
    // A header cut short: nothing more comes.
    sim.send(bytes({2, 2, 0}));
    EXPECT_EQ(ieee.receive_packet(), ERR_TIMEOUT);
    // A payload cut short.
    sim.send(bytes({2, 2, 0, 10, 0, 1, 'a'}));
    EXPECT_EQ(ieee.receive_packet(), ERR_TIMEOUT);
}

TEST_F(IeeeTest, TraceOnlyInAPrivateDirectory) {
    ieee_class ieee;
    EXPECT_EQ(ieee.set_trace("/tmp/ieee.trace"), ERR_INVALID); // shared directory
    mkdir(path("private").c_str(), 0700);
    std::string trace = path("private/ieee.trace");
    ASSERT_EQ(ieee.set_trace(trace.c_str()), 0);
    sim_printer sim;
    ieee_peer peer(sim, nullptr);
    sim_port link(sim);
    start(link);
    ASSERT_EQ(ieee.init(&owner), 0);
    ASSERT_EQ(ieee.exit(), 0);
    struct stat st;
    ASSERT_EQ(stat(trace.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string t = read_file(trace);
    EXPECT_EQ(hex_bytes(t.substr(0, 9)), hex_bytes("I" + bytes({0, 0, 0, 8, 1, 0, 0xc5, 0})));
    EXPECT_NE(t.find("O" + bytes({0, 0, 0, 8, 1, 0, 0, 0x10})), std::string::npos);
}

// The simulated Epson printer leaves packet mode as real printers do: on
// Exit, and when a client falls back to ordinary mode without it.
TEST_F(IeeeTest, SimulatedPrinterLeavesPacketMode) {
    sim_printer sim;
    epson_sim printer(sim);
    printer.set_inks({{0x00, 0x40}, {0x03, 0x20}});
    printer.set_state(4, 6); // idle, paper out
    sim_port link(sim);
    start(link);
    ieee_class ieee;
    ASSERT_EQ(ieee.init(&owner), 0);
    EXPECT_TRUE(printer.peer().in_packet_mode());
    ASSERT_EQ(ieee.exit(), 0);
    EXPECT_FALSE(printer.peer().in_packet_mode());

    // Entered again; then ordinary-mode bytes without an Exit.
    ASSERT_EQ(owner.print_timeout(ejl_b.data(), (int)ejl_b.size()), 0);
    char buf[128];
    ASSERT_EQ(owner.read_exact(buf, 8), 8);
    EXPECT_EQ(hex_bytes(std::string(buf, 8)), hex_bytes(bytes({0, 0, 0, 8, 1, 0, 0xc5, 0})));
    const std::string query = std::string("\x1b@\x1b(R\x08\x00\x00REMOTE1ST\x02\x00\x00\x01"
                                          "\x1b\x00\x00\x00",
                                          25);
    ASSERT_EQ(owner.print_timeout(query.data(), (int)query.size()), 0);
    const std::string reply = "@BDC ST\r\nST:04;ER:06;IQ:4020;";
    ASSERT_EQ(owner.read_exact(buf, (int)reply.size()), (int)reply.size());
    EXPECT_EQ(std::string(buf, reply.size()), reply);
    EXPECT_FALSE(printer.peer().in_packet_mode());
    EXPECT_EQ(printer.peer().entries(), 2);
    EXPECT_EQ(printer.remote_commands(), std::vector<std::string>{"ST"});
}

} // namespace
