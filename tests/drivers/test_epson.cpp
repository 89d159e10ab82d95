// The Epson driver's maintenance road against the simulated printer: the
// exact remote-mode commands of each control type, ink levels from binary
// and text replies (also over IEEE 1284.4), the alignment and cartridge
// exchange steps and the driver chosen for the module "Epson".
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "common/ieee_sim.h"
#include "common/test_env.h"
#include "drivers/epson.h"
#include "drivers/pdrivecontrol.h"
#include "foundation/errors.h"
#include "settings/valuenames.h"

namespace {

// The length is passed to the constructor because the text holds NUL bytes, at which a plain C
// string would end. The 8 in the command counts what follows it: one zero byte and the seven
// letters of REMOTE1, which makes 13 bytes in all.
const std::string enter_remote("\x1b(R\x08\x00\x00REMOTE1", 13);
const std::string exit_remote("\x1b\x00\x00\x00", 4);
const std::string ejl_a("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL     \n", 27);
const std::string ejl_b("\x00\x00\x00\x1b\x01@EJL 1284.4\n@EJL\n@EJL\n", 27);
// Built from the constants above, so it must stay below them: namespace-scope objects are
// initialised in the order they are defined. The IQ command carries a 16-bit little-endian length
// of 1 and then one byte, 1.
const std::string ink_query = ejl_a + enter_remote + std::string("IQ\x01\x00\x01", 5);

std::string bytes(std::initializer_list<int> list) {
    std::string s;
    // Values are ints so that tests can write negative offsets and bytes above 127. The cast keeps
    // the low eight bits, for instance -6 becomes 0xFA.
    for (int b : list)
        s += (char)b;
    return s;
}
std::string dd(int a, int b, int c) {
    // The length 5 covers the zero byte, a, b, c and the closing 2, so a command is always nine
    // bytes.
    return bytes({'D', 'D', 5, 0, 0, a, b, c, 2});
}

// A binary status reply: the header, the length of the fields (16 bits,
// little-endian) and the fields from byte 12 on.
std::string binary_reply(const std::string& fields) {
    // The text is 10 bytes and the length field 2, which puts the first field at byte 12. Six
    // bytes of fields thus make a reply of 18 bytes. The casts to int are needed, as a size_t
    // would be a narrowing conversion inside the braces.
    return "@BDC ST2\r\n" + bytes({(int)(fields.size() & 0xFF), (int)(fields.size() >> 8)}) +
           fields;
}

class EpsonTest : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    void SetUp() override {
        gj_root_fixture::SetUp();
        // All bits set reads as -1 in a signed word, so a word the driver fails to write is not
        // mistaken for a real result. CS_STEP and CS_ANSWER are the exceptions: a sequence of
        // several calls has to start from step 0.
        memset(&status, 0xFF, sizeof status);
        status[CS_STEP] = 0;
        status[CS_ANSWER] = 0;
    }
    // Runs one call of driver_control for a model and a control entry.
    int run(sim_port& link, epson_class& drv, const char* model, int level, int type,
            std::initializer_list<int> params = {}) {
        // Zeroed first, so the copy of at most sizeof doc.id - 1 characters below stays terminated
        // even for a long model name. The same holds for control: parameters that a test doesn't
        // pass are 0.
        docinfo doc{};
        strcpy(doc.name, "Test printer");
        strcpy(doc.module, "Epson");
        strncpy(doc.id, model, sizeof doc.id - 1);
        doc.param[0] = level;
        controlinfo control{};
        control.type = type;
        int i = 0;
        for (int p : params)
            control.param[i++] = p;
        drv.set_timeout(timeout_ms);
        // The odd number lets a failed begin_control be told from the codes that printer_control
        // returns in these tests. Once begin_control has succeeded, end_control is called whatever
        // the result, so one driver object can serve several run() calls in a row.
        if (drv.begin_control(&link.port, &doc, &control) != 0)
            return -12345;
        // The fixture's status goes in and comes out. CS_STEP and the entered values therefore
        // live on from one run() to the next, which the alignment and cartridge tests depend on.
        int rc = drv.printer_control(&status);
        drv.end_control();
        return rc;
    }
    // What the sim has got once n bytes came.
    static std::string got(sim_printer& sim, size_t n) {
        // Waiting is needed because the printer side receives on its own time. The result of the
        // wait is ignored: if too few bytes come, the caller's comparison fails and shows what did
        // arrive. The returned data can also be longer than n.
        sim.wait_received(n, 2000);
        return sim.received();
    }
    void dump_page(const char* name, const std::string& content) {
        // The result is ignored on purpose of reuse: a test that writes two pages calls this
        // twice, and the second mkdir finds the directory there.
        mkdir(path("share/dump").c_str(), 0755);
        write_text_file(path(std::string("share/dump/") + name + ".prn"), content);
    }
    controlstatus status;
    int timeout_ms = 300; // the drivers' time-out in run()
};

TEST_F(EpsonTest, RemoteModeCommandsOfEachControlType) {
    const std::string nc = "NC" + bytes({2, 0, 0});
    // One control call and its outcome: the exact bytes expected on the wire, then the CS_DONE and
    // CS_STATE words. The rows pin down that level 19 puts ejl_a in front while level 18 does not,
    // and that parameter 1 of a nozzle check goes out as 1 for the R300 but as 0x10 for the R800.
    struct row {
        const char* what;
        const char* model;
        int level, type, param;
        std::string expect;
        int done, state;
    } rows[] = {
        {"cleaning, level 18", "R300", 18, CONTROL_CLEAN, 0,
         enter_remote + "CH" + bytes({2, 0, 0, 0}) + exit_remote, 1, CSSTATE_CLEANING},
        {"cleaning, level 19", "R300", 19, CONTROL_CLEAN, 0,
         ejl_a + enter_remote + "CH" + bytes({2, 0, 0, 0}) + exit_remote, 1, CSSTATE_CLEANING},
        {"nozzle check, parameter 1", "R300", 1, CONTROL_NOZZLECHECK, 1,
         enter_remote + nc + bytes({1}) + exit_remote + "\x0c", 1, CSSTATE_PRINTED},
        {"nozzle check variant", "R800", 1, CONTROL_NOZZLECHECK, 1,
         enter_remote + nc + bytes({0x10}) + exit_remote + "\x0c", 1, CSSTATE_PRINTED},
        {"nozzle check", "C82", 1, CONTROL_NOZZLECHECK, 0,
         enter_remote + nc + bytes({0}) + exit_remote + "\x0c", 1, CSSTATE_PRINTED},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        // A new printer, port and driver for each row, so the received bytes start empty. The port
        // is declared after the printer and is therefore destroyed before it.
        sim_printer sim;
        sim_port link(sim);
        ASSERT_TRUE(link.ok());
        epson_class drv;
        EXPECT_EQ(run(link, drv, r.model, r.level, r.type, {r.param}), 0);
        EXPECT_EQ(hex_bytes(got(sim, r.expect.size())), hex_bytes(r.expect));
        EXPECT_EQ(status[CS_DONE], r.done);
        EXPECT_EQ(status[CS_STATE], r.state);
    }
    sim_printer sim;
    sim_port link(sim);
    epson_class drv;
    // An unsupported type must be refused before anything is written, not even the entry into
    // remote mode.
    EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_ROLLERCLEAN), ERR_UNSUPPORTED);
    EXPECT_EQ(sim.received(), "");
}

TEST_F(EpsonTest, CommandLevelAndFeatureSet) {
    sim_printer sim;
    sim_port link(sim);
    epson_class drv;
    // The level number packs two values: 8019 is 8 * 1000 + 19, giving feature set 8 and command
    // level 19. The result of the call is not checked, since just the split of the number matters
    // here.
    run(link, drv, "R300", 8019, CONTROL_CLEAN);
    EXPECT_EQ(drv.command_level(), 19u);
    EXPECT_EQ(drv.feature_set(), 8u);
    EXPECT_NE(log_text().find("command level=19 feature set=8"), std::string::npos);
}

// Calls the parser directly, without a printer. In a binary ink field the byte after 0x0F is its
// length, the next the size of an entry, and each entry starts with a colour code and ends with a
// percentage. In 0F 07 03 01 00 50 03 00 32 the length is 1 + 2 * 3 = 7, and the entries give
// black 0x50 = 80 and cyan 0x32 = 50, stored in tenths as 800 and 500.
TEST_F(EpsonTest, InkRepliesAreParsed) {
    const int K = CS_INK_BLACK, C = CS_INK_CYAN, M = CS_INK_MAGENTA, Y = CS_INK_YELLOW;
    // In text replies each pair of hex digits is a percentage: 3C2814 is 60, 40 and 20, stored as
    // 600, 400 and 200. Which ink a pair belongs to depends on how many pairs there are and on the
    // model: three start at cyan, two at black, and eight are ordered differently for the R2400
    // and the PRO4800.
    struct row {
        const char* what;
        const char* model;
        std::string reply;
        // A reply that yields no ink level counts as no answer and gives ERR_TIMEOUT. A binary
        // reply cut before the end that its header announces does so too, while an ink field whose
        // own length runs past the reply is still read as far as whole entries go.
        int rc;
        std::vector<std::pair<int, int>> inks; // every other ink -1
    } rows[] = {
        {"binary black and cyan",
         "R300",
         binary_reply(bytes({0x0F, 0x07, 0x03, 0x01, 0x00, 0x50, 0x03, 0x00, 0x32})),
         0,
         {{K, 800}, {C, 500}}},
        {"binary black as colour code 0, as printers send it",
         "R300",
         binary_reply(bytes({0x0F, 0x0D, 0x03, 0x00, 0x00, 0x4D, 0x03, 0x01, 0x37, 0x04, 0x02, 0x21,
                             0x05, 0x03, 0x0B})),
         0,
         {{K, 770}, {C, 550}, {M, 330}, {Y, 110}}},
        {"binary light black only",
         "R300",
         binary_reply(bytes({0x0F, 0x04, 0x03, 0x0A, 0, 0x20})),
         0,
         {{K, 320}}},
        {"binary after another field",
         "R300",
         binary_reply(bytes({0x01, 0x02, 0x04, 0x00, 0x0F, 0x04, 0x03, 0x05, 0, 0x10})),
         0,
         {{Y, 160}}},
        {"binary field longer than the reply",
         "R300",
         binary_reply(bytes({0x0F, 0x30, 0x03, 0x01, 0, 0x64, 0x03})),
         0,
         {{K, 1000}}},
        {"binary without an ink field",
         "R300",
         binary_reply(bytes({0x01, 0x01, 0x04, 0x02, 0x01, 0x00})),
         ERR_TIMEOUT,
         {}},
        {"binary shorter than its length field",
         "R300",
         binary_reply(bytes({0x0F, 0x07, 0x03, 0x01, 0x00, 0x50, 0x03, 0x00, 0x32})).substr(0, 17),
         ERR_TIMEOUT,
         {}},
        {"binary: nothing past its length field is read",
         "R300",
         binary_reply(bytes({0x01, 0x01, 0x04})) + bytes({0x0F, 0x04, 0x03, 0x01, 0x00, 0x50}),
         ERR_TIMEOUT,
         {}},
        {"text, three values", "C64", "@BDC ST\r\nIQ:3C2814;", 0, {{C, 600}, {M, 400}, {Y, 200}}},
        {"text, eight values",
         "R2400",
         "IQ:0102030405060708",
         0,
         {{Y, 10},
          {M, 20},
          {C, 30},
          {K, 40},
          {CS_INK_BRIGHTBLACK, 50},
          {CS_INK_RED, 60},
          {CS_INK_BLUE, 70},
          {CS_INK_WHITE, 80}}},
        {"text, eight values on PRO4800",
         "PRO4800",
         "IQ:0102030405060708",
         0,
         {{K, 10},
          {C, 20},
          {M, 30},
          {Y, 40},
          {CS_INK_BRIGHTBLACK, 50},
          {CS_INK_BRIGHTCYAN, 60},
          {CS_INK_BRIGHTMAGENTA, 70},
          {CS_INK_WHITE, 80}}},
        {"text, two values then garbage", "R300", "IQ:0A14zz99", 0, {{K, 100}, {C, 200}}},
        {"text without values", "R300", "IQ:;", ERR_TIMEOUT, {}},
        {"no IQ at all", "R300", "@BDC PS\r\n", ERR_TIMEOUT, {}},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        epson_class drv;
        docinfo doc{};
        strncpy(doc.id, r.model, sizeof doc.id - 1);
        controlinfo control{};
        // No port is given, because parsing needs just the model that begin_control takes from
        // doc.
        drv.begin_control(nullptr, &doc, &control);
        controlstatus st;
        // Filled with a value that is neither a level nor INKLEVEL_ABSENT. This proves that the
        // parser itself marks the missing inks as absent, also in the rows where it returns an
        // error.
        memset(&st, 0x7F, sizeof st);
        EXPECT_EQ(drv.parse_ink_reply((const uint8_t*)r.reply.data(), (int)r.reply.size(), &st),
                  r.rc);
        // Walks the ink words as one unbroken range from CS_INK_BLACK to CS_INK_WHITE. A word that
        // the row doesn't list must be absent, so a level stored under the wrong colour fails as
        // well.
        for (int w = CS_INK_BLACK; w <= CS_INK_WHITE; ++w) {
            int expect = INKLEVEL_ABSENT;
            for (const auto& ink : r.inks)
                if (ink.first == w)
                    expect = ink.second;
            EXPECT_EQ(st[w], expect) << "ink word " << w;
        }
        drv.end_control();
    }
}

TEST_F(EpsonTest, InkLevelsFromThePrinter) {
    const std::string reply =
        binary_reply(bytes({0x0F, 0x07, 0x03, 0x01, 0x00, 0x50, 0x03, 0x00, 0x32}));
    {
        sim_printer sim;
        // The simulated printer answers once the whole query has come in, so a wrong byte in the
        // query shows up as a time-out.
        sim.on(ink_query, reply);
        sim_port link(sim);
        epson_class drv;
        ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_INK), 0) << log_text();
        EXPECT_EQ(status[CS_DONE], 1);
        EXPECT_EQ(status[CS_STATE], CSSTATE_READY);
        EXPECT_EQ(status[CS_INK_BLACK], 800);
        EXPECT_EQ(status[CS_INK_CYAN], 500);
        EXPECT_EQ(status[CS_INK_MAGENTA], INKLEVEL_ABSENT);
        // The driver has to leave remote mode after reading. The 4 is the length of exit_remote,
        // which arrives after the reply and so must be waited for.
        EXPECT_EQ(hex_bytes(got(sim, ink_query.size() + 4)), hex_bytes(ink_query + exit_remote));
    }
    {
        // A short first answer: the status report is switched on and read.
        sim_printer sim;
        sim.on(ink_query, "@BDC PS\r\n");
        sim.on("ST" + bytes({2, 0, 0, 0x11}), "@BDC ST\r\nIQ:3C2814;");
        sim_port link(sim);
        epson_class drv;
        ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_INK), 0) << log_text();
        EXPECT_EQ(status[CS_INK_CYAN], 600);
        EXPECT_EQ(status[CS_INK_YELLOW], 200);
        // The query is not sent again. The status report is switched on with 0x11, read, and
        // switched off with 0x10 before remote mode ends, or the printer would go on reporting.
        const std::string expect =
            ink_query + "ST" + bytes({2, 0, 0, 0x11}) + "ST" + bytes({2, 0, 0, 0x10}) + exit_remote;
        EXPECT_EQ(hex_bytes(got(sim, expect.size())), hex_bytes(expect));
    }
    {
        // A printer that never answers (each read waits 50 ms).
        sim_printer sim;
        sim.set_silent(true);
        sim_port link(sim);
        epson_class drv;
        timeout_ms = 50;
        EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_INK), ERR_TIMEOUT);
        EXPECT_EQ(status[CS_STATE], CSSTATE_FAILED);
        EXPECT_NE(log_text().find("epson::get_ink_quantity: no input data"), std::string::npos);
    }
}

// A status reply longer than 126 bytes: other fields of 100 to 250 bytes
// before the ink field, the reply coming in pieces, in ordinary mode and
// over IEEE 1284.4. Every ink is read.
TEST_F(EpsonTest, LongStatusRepliesAreReadWhole) {
    const std::string inks =
        bytes({0x0F, 0x0D, 0x03, 0x00, 0x00, 0x4D, 0x03, 0x01, 0x37, 0x04, 0x02, 0x21, 0x05, 0x03,
               0x0B});
    // The padding field takes two bytes more than its content, so the replies are 129, 141 and 279
    // bytes long. With 250 the fields add up to 267 = 0x010B, which needs the high byte of the
    // length in the header.
    for (int padding : {100, 112, 250}) {
        SCOPED_TRACE(padding);
        const std::string reply =
            binary_reply(bytes({0x10, padding}) + std::string((size_t)padding, 'p') + inks);
        ASSERT_GT(reply.size(), 126u);
        auto expect_inks = [&] {
            EXPECT_EQ(status[CS_INK_BLACK], 770);
            EXPECT_EQ(status[CS_INK_CYAN], 550);
            EXPECT_EQ(status[CS_INK_MAGENTA], 330);
            EXPECT_EQ(status[CS_INK_YELLOW], 110);
        };
        {
            SCOPED_TRACE("ordinary mode, in two pieces");
            sim_printer sim;
            // The query may reach the simulator in parts, so the handler searches all pending
            // bytes and returns an empty answer until the query is complete. Setting used to the
            // end of the match also consumes what came before it.
            sim.on_data([&](const std::string& pending) {
                sim_answer a;
                size_t at = pending.find(ink_query);
                if (at == std::string::npos)
                    return a;
                a.used = at + ink_query.size();
                a.reply = reply.substr(0, 50);
                // The first 50 bytes already hold the header with the full length, from which the
                // driver can tell that more is to come.
                a.pieces.push_back({150, reply.substr(50)});
                return a;
            });
            sim_port link(sim);
            epson_class drv;
            ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_INK), 0) << log_text();
            expect_inks();
        }
        {
            SCOPED_TRACE("IEEE 1284.4, in three packets");
            sim_printer sim;
            ieee_peer_options pieces;
            pieces.reply_pieces = 3;
            ieee_peer peer(
                sim,
                [&](const std::string& m) {
                    // The packet form of the status query: the command st, a 16-bit length of 1
                    // and one byte, 1. An empty string means that the peer sends no reply.
                    return m == bytes({'s', 't', 1, 0, 1}) ? reply : std::string();
                },
                pieces);
            sim_port link(sim);
            epson_class drv;
            ASSERT_EQ(run(link, drv, "R300", 8019, CONTROL_INK), 0) << log_text();
            expect_inks();
        }
    }
    // A reply whose rest never comes within the time-out is no answer.
    sim_printer sim;
    // 12 bytes of header, 100 of filler and 15 of inks make the 127 bytes named in the log
    // message, of which 60 are sent.
    const std::string reply = binary_reply(std::string(100, 'p') + inks);
    sim.on(ink_query, reply.substr(0, 60));
    sim_port link(sim);
    epson_class drv;
    // A marker to show that a failed read leaves the caller's level alone, although the parser on
    // its own would set it to absent.
    status[CS_INK_BLACK] = 123;
    EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_INK), ERR_TIMEOUT);
    EXPECT_EQ(status[CS_STATE], CSSTATE_FAILED);
    EXPECT_EQ(status[CS_INK_BLACK], 123);
    EXPECT_NE(log_text().find("epson::get_ink_quantity: status reply cut short (60 of 127 bytes)"),
              std::string::npos);
}

// The answer to a query that gave up, arriving later, is not taken for the
// answer to the next query (which the printer leaves unanswered).
TEST_F(EpsonTest, LateReplyIsNotTakenForTheNextAnswer) {
    sim_printer sim;
    sim.set_silent(true);
    sim_port link(sim);
    timeout_ms = 50;
    {
        // The block ends this driver's life while the port stays open. What arrives next is then
        // waiting in the same link for a driver that knows nothing of the earlier query.
        epson_class drv;
        EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_INK), ERR_TIMEOUT);
    }
    // Taken as an answer, this would set black to 500 (0x32 is 50). The driver must discard its 18
    // bytes, 12 of header and 6 of fields, before it sends its own query.
    sim.send(binary_reply(bytes({0x0F, 0x04, 0x03, 0x00, 0x00, 0x32})));
    epson_class drv;
    status[CS_INK_BLACK] = 123;
    EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_INK), ERR_TIMEOUT);
    EXPECT_EQ(status[CS_INK_BLACK], 123);
    EXPECT_NE(log_text().find("epson::drain_input: discarded 18 bytes"), std::string::npos)
        << log_text();
}

TEST_F(EpsonTest, InkLevelsOverIeee1284_4) {
    const std::string reply =
        binary_reply(bytes({0x0F, 0x07, 0x03, 0x01, 0x00, 0x50, 0x03, 0x00, 0x32}));
    sim_printer sim;
    ieee_peer peer(sim, [&](const std::string& m) {
        return m == bytes({'s', 't', 1, 0, 1}) ? reply : std::string();
    });
    sim_port link(sim);
    epson_class drv;
    mkdir(path("private").c_str(), 0700);
    const std::string trace = path("private/ink.trace");
    setenv("GJ_IEEE_TRACE", trace.c_str(), 1);
    int rc = run(link, drv, "R300", 8019, CONTROL_INK);
    // Unset before the first assertion, since a failing ASSERT leaves the test at once and would
    // leave tracing switched on for the tests that follow.
    unsetenv("GJ_IEEE_TRACE");
    ASSERT_EQ(rc, 0) << log_text();
    // The packet trace: the greeting first, then the Init packet.
    const std::string t = read_file(trace);
    // A traced packet is preceded by one letter. The eight bytes after it are the greeting, whose
    // third and fourth bytes give its length, 8.
    EXPECT_EQ(hex_bytes(t.substr(0, 9)), hex_bytes("I" + bytes({0, 0, 0, 8, 1, 0, 0xc5, 0})));
    EXPECT_NE(t.find(reply), std::string::npos);
    EXPECT_EQ(status[CS_INK_BLACK], 800);
    EXPECT_EQ(status[CS_INK_CYAN], 500);
    EXPECT_NE(log_text().find("epson::get_ink_quantity: using 1284.4 mode"), std::string::npos);
    EXPECT_EQ(sim.received().substr(0, ejl_b.size()), ejl_b);
    std::vector<std::string> p = peer.packets();
    // Guards the index below, which would wrap around if fewer than two packets had come. Byte 6
    // is the first after the six-byte packet header and holds the command, so the channel is
    // closed before packet mode is left.
    ASSERT_GE(p.size(), 2u);
    EXPECT_EQ(p[p.size() - 2][6], 0x02); // CloseChannel
    EXPECT_EQ(p.back()[6], 0x08);        // Exit
    EXPECT_EQ(peer.messages().size(), 1u);
}

// A failed read over IEEE 1284.4 is reported as failed with its code, and
// the levels the caller had stay as they were.
TEST_F(EpsonTest, FailedInkReadOverIeee1284_4) {
    ieee_peer_options no_credit;
    // With -1 the peer keeps answering credit requests with no credit, so the driver has to give
    // up by itself.
    no_credit.zero_credit_replies = -1;
    ieee_peer_options exit_refused;
    exit_refused.exit_result = 1;
    const ieee_peer_options real;
    struct row {
        const char* what;
        bool silent;
        // A reference, so the option objects must outlive the table; that is why they are named
        // locals declared above it.
        const ieee_peer_options& opt;
        bool answer;
        int rc;
        const char* message;
    } rows[] = {
        {"no answer to the switch into packet mode", true, real, true, ERR_TIMEOUT,
         "epson::get_ink_quantity: ieee->init returned -2"},
        {"CreditRequest never granted", false, no_credit, true, ERR_BUSY,
         "epson::get_ink_quantity: ieee->write returned -3"},
        {"status command unanswered", false, real, false, ERR_TIMEOUT,
         "epson::get_ink_quantity: ieee->read returned -2"},
        {"Exit refused after the reply", false, exit_refused, true, ERR_INVALID,
         "epson::get_ink_quantity: ieee->exit returned -999"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        sim_printer sim;
        sim.set_silent(r.silent);
        const std::string reply = binary_reply(bytes({0x0F, 0x04, 0x03, 0x00, 0x00, 0x32}));
        ieee_peer peer(
            sim, [&](const std::string&) { return r.answer ? reply : std::string(); }, r.opt);
        sim_port link(sim);
        epson_class drv;
        // The last row is the telling one: the full reply with black at 50 percent has arrived,
        // yet because Exit was refused the call fails and the marker must remain.
        status[CS_INK_BLACK] = 123;
        EXPECT_EQ(run(link, drv, "R300", 8019, CONTROL_INK), r.rc) << log_text();
        EXPECT_EQ(status[CS_STATE], CSSTATE_FAILED);
        EXPECT_EQ(status[CS_INK_BLACK], 123);
        EXPECT_NE(log_text().find(r.message), std::string::npos) << log_text();
    }
}

TEST_F(EpsonTest, TestPage) {
    // Starts one raster line. The last two bytes are its width in dots, low byte first: 0x0B40 =
    // 2880, which is the 360 data bytes that follow.
    const std::string line_start("\r\x1b.\x00\x0a\x0a\x01\x40\x0b", 9);
    for (int param : {0, 6}) {
        SCOPED_TRACE(param);
        sim_printer sim;
        sim_port link(sim);
        epson_class drv;
        ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_TESTPAGE, {param}), 0);
        // A parameter below 5 stands for four colours and the short colour command with one code
        // byte; otherwise it is the number of colours and the longer command takes two bytes.
        const int colours = param < 5 ? 4 : param;
        const int lines = 300 * colours + 900;
        const std::string select =
            param < 5 ? std::string("\x1br", 2) : std::string("\x1b(r\x02\x00", 5);
        const std::string nozzle = enter_remote + "NC" + bytes({2, 0, 0, 0}) + exit_remote + "\x0c";
        // Counts the raster lines alone. Parameter 0 gives 2100 lines of 2 + 1 + 9 + 360 = 372
        // bytes, or 781200; parameter 6 gives 2700 lines of 376 bytes, or 1015200.
        const size_t size = (size_t)lines * (select.size() + 1 + (param < 5 ? 0 : 1) + 9 + 360);
        std::string all = got(sim, size);
        // The size above leaves out headings and set-up, so the test goes on reading until the
        // page ends with the nozzle check. Both loops stop after 100 tries, so a page that lacks
        // its end fails instead of hanging. The first also makes the text long enough for the
        // subtraction in the second.
        for (int i = 0; i < 100 && all.size() < size + 1 + nozzle.size(); ++i)
            all = got(sim, all.size() + 1); // the headings and set-up of the page
        for (int i = 0; i < 100 && all.compare(all.size() - nozzle.size(), nozzle.size(), nozzle);
             ++i)
            all = got(sim, all.size() + 1);
        EXPECT_EQ(all.find("\x1b@Testpage for Test printer Glimmerjet "), 0u);
        size_t count = 0;
        for (size_t at = all.find(line_start); at != std::string::npos;
             at = all.find(line_start, at + 1))
            ++count;
        EXPECT_EQ(count, (size_t)lines);
        EXPECT_NE(all.find("\x1b@\r\nBidirectional\r\n"), std::string::npos);
        EXPECT_NE(all.find(std::string("\x1b@\r\nUnidirectional\r\n\x1b(G", 23)),
                  std::string::npos);
        EXPECT_EQ(all.substr(all.size() - nozzle.size()), nozzle);
        // The second colour bar: bytes 60 to 89 set, in colour code 1.
        size_t bar = all.find(select + (param < 5 ? bytes({1}) : bytes({0, 1})) + line_start);
        ASSERT_NE(bar, std::string::npos);
        std::string data = all.substr(bar + select.size() + (param < 5 ? 1 : 2) + 9, 360);
        // The bar is 30 bytes, or 240 dots, wide: 60 empty bytes, 30 full ones and 270 empty ones
        // fill the 360 bytes of the line.
        EXPECT_EQ(data, std::string(60, '\0') + std::string(30, '\xff') + std::string(270, '\0'));
        EXPECT_EQ(status[CS_STATE], CSSTATE_PRINTED);
    }
}

// A printer that stops taking data ends the test page and a canned
// alignment page within the driver's time-out, with the time-out's code.
TEST_F(EpsonTest, WritesToAStalledPrinterEndInTime) {
    // Large on purpose: a small page could fit into the buffers between driver and printer, and
    // the write would succeed although nobody reads.
    dump_page("r2400align", std::string(256 * 1024, 'A'));
    struct row {
        const char* model;
        int type;
    } rows[] = {{"R300", CONTROL_TESTPAGE}, {"R2400", CONTROL_ALIGN}};
    for (const row& r : rows) {
        SCOPED_TRACE(r.model);
        sim_printer sim;
        sim.set_paused(true);
        sim_port link(sim);
        epson_class drv;
        // Both rows share the fixture's status, and the alignment page is sent at step 0.
        status[CS_STEP] = 0;
        EXPECT_EQ(run(link, drv, r.model, 1, r.type, {3, 1, 9}), ERR_TIMEOUT);
        EXPECT_NE(log_text().find("epson::driver_control: the printer does not take the command"),
                  std::string::npos);
        sim.set_paused(false); // so that closing the port can flush
    }
}

TEST_F(EpsonTest, R2400AlignmentInTwoCalls) {
    dump_page("r2400align", "R2400-PATTERN");
    sim_printer sim;
    sim_port link(sim);
    epson_class drv;
    // The parameters are the number of rows and the lowest and highest value that may be entered.
    // The first call sends the canned page as it is and hands these limits back in the status for
    // the caller's input form.
    ASSERT_EQ(run(link, drv, "R2400", 1, CONTROL_ALIGN, {3, 1, 9}), 0) << log_text();
    EXPECT_EQ(got(sim, 13), "R2400-PATTERN");
    EXPECT_EQ(status[CS_STEP], 1);
    EXPECT_EQ(status[CS_DONE], 0);
    EXPECT_EQ(status[CS_STATE], CSSTATE_ENTERVALUES);
    EXPECT_EQ(status[CS_NUMROWS], 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(status[CS_ROWMIN + i], 1);
        EXPECT_EQ(status[CS_ROWMAX + i], 9);
    }
    sim.clear_received();
    // The middle value 5 means no correction, and the ends 1 and 9 become -6 and 6. Each entered
    // row leads to three DD commands, the third of them with 0 in all three rows.
    status[CS_VALUES + 0] = 5; // T = 0
    status[CS_VALUES + 1] = 1; // T = -6
    status[CS_VALUES + 2] = 9; // T = 6
    ASSERT_EQ(run(link, drv, "R2400", 1, CONTROL_ALIGN, {3, 1, 9}), 0);
    std::string expect = enter_remote;
    expect += dd(5, 1, 0) + dd(5, 2, 0) + dd(5, 3, 0);
    expect += dd(2, 1, -6) + dd(2, 2, -6) + dd(2, 3, 0);
    expect += dd(8, 1, 6) + dd(8, 2, 6) + dd(8, 3, 0);
    // The corrections are saved with SV first, then one DC per row and a form feed print the check
    // page. The order matters, as the bytes are compared as one string.
    expect += bytes({'S', 'V', 0, 0});
    for (int i = 0; i < 3; ++i)
        expect += bytes({'D', 'C', 2, 0, 0, i});
    expect += exit_remote + "\x0c";
    EXPECT_EQ(hex_bytes(got(sim, expect.size())), hex_bytes(expect));
    EXPECT_EQ(status[CS_DONE], 1);
    EXPECT_EQ(status[CS_STATE], CSSTATE_CHECKALIGNMENT);
    EXPECT_EQ(status[CS_STEP], 2);
}

TEST_F(EpsonTest, RemoteModeAlignmentOfOtherModels) {
    sim_printer sim;
    sim_port link(sim);
    epson_class drv;
    // This model needs no page from a file: the pattern is printed by one DT command per row,
    // numbered from 0.
    ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_ALIGN, {3, 8, 15}), 0);
    std::string expect = enter_remote;
    for (int i = 0; i < 3; ++i)
        expect += bytes({'D', 'T', 3, 0, 0, i, 0});
    expect += exit_remote + "\x0c";
    EXPECT_EQ(hex_bytes(got(sim, expect.size())), hex_bytes(expect));
    EXPECT_EQ(status[CS_ROWMIN + 2], 8);
    EXPECT_EQ(status[CS_ROWMAX + 2], 15);
    sim.clear_received();
    for (int i = 0; i < 3; ++i)
        status[CS_VALUES + i] = 10 + i;
    // The entered values 10, 11 and 12 are sent unchanged in the last byte of DA, unlike the
    // centred offsets of the R2400.
    ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_ALIGN, {3, 8, 15}), 0);
    expect = enter_remote;
    for (int i = 0; i < 3; ++i)
        expect += bytes({'D', 'A', 4, 0, 0, i, 0, 10 + i});
    expect += bytes({'S', 'V', 0, 0});
    for (int i = 0; i < 3; ++i)
        expect += bytes({'D', 'C', 2, 0, 0, i});
    expect += exit_remote + "\x0c";
    EXPECT_EQ(hex_bytes(got(sim, expect.size())), hex_bytes(expect));
    // Later steps send nothing.
    sim.clear_received();
    EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_ALIGN, {3, 8, 15}), 0);
    EXPECT_EQ(status[CS_STEP], 3);
    EXPECT_EQ(sim.received(), "");
}

TEST_F(EpsonTest, C64AlignmentTakesFourCallsAndTwoPages) {
    dump_page("sc64align", "PAGE-ONE");
    dump_page("sc64align2", "PAGE-TWO");
    sim_printer sim;
    sim_port link(sim);
    epson_class drv;
    ASSERT_EQ(run(link, drv, "C64", 1, CONTROL_ALIGN, {2, 0, 9}), 0);
    EXPECT_EQ(got(sim, 8), "PAGE-ONE");
    sim.clear_received();
    status[CS_VALUES] = 7;
    status[CS_VALUES + 1] = 3;
    ASSERT_EQ(run(link, drv, "C64", 1, CONTROL_ALIGN, {2, 0, 9}), 0);
    // Values are sent as their distance from 5, so 7 gives 2 and 3 gives -2. The second argument
    // of dd is 0 for the first page and 1 for the second.
    std::string expect =
        enter_remote + dd(1, 0, 2) + dd(2, 0, -2) + bytes({'S', 'V', 0, 0}) + exit_remote + "\x0c";
    EXPECT_EQ(hex_bytes(got(sim, expect.size())), hex_bytes(expect));
    EXPECT_EQ(status[CS_DONE], 0);
    EXPECT_EQ(status[CS_STATE], CSSTATE_NEXTPAGE);
    sim.clear_received();
    ASSERT_EQ(run(link, drv, "C64", 1, CONTROL_ALIGN, {2, 0, 9}), 0);
    EXPECT_EQ(got(sim, 8), "PAGE-TWO");
    EXPECT_EQ(status[CS_STATE], CSSTATE_ENTERVALUES);
    sim.clear_received();
    // No new values are set, so the 7 and 3 still in the status are used again for the second
    // page.
    ASSERT_EQ(run(link, drv, "C64", 1, CONTROL_ALIGN, {2, 0, 9}), 0);
    expect =
        enter_remote + dd(1, 1, 2) + dd(2, 1, -2) + bytes({'S', 'V', 0, 0}) + exit_remote + "\x0c";
    EXPECT_EQ(hex_bytes(got(sim, expect.size())), hex_bytes(expect));
    EXPECT_EQ(status[CS_DONE], 1);
    EXPECT_EQ(status[CS_STATE], CSSTATE_CHECKALIGNMENT);
    EXPECT_EQ(status[CS_STEP], 4);
}

TEST_F(EpsonTest, CartridgeExchange) {
    int polls = 0;
    std::string last_xi;
    sim_printer sim;
    // Plays the carriage: it remembers the last xi command, reports ff for the first two polls and
    // then the position that fits that command. 01 follows the request for cartridge 4, 00 any
    // other.
    ieee_peer peer(sim, [&](const std::string& m) -> std::string {
        if (m.compare(0, 2, "xi") == 0) {
            last_xi = m;
            return "xi:OK";
        }
        if (m.compare(0, 2, "cx") == 0) {
            ++polls;
            if (polls < 3)
                return "cx:ff";
            return last_xi.back() == 0x04 ? "cx:01" : "cx:00";
        }
        if (m.compare(0, 2, "ei") == 0)
            return "ei:OK";
        return "";
    });
    sim_port link(sim);
    epson_class drv;
    // Goes over IEEE 1284.4 even at level 1. The cartridge number 4 becomes the last byte of the
    // xi command, and the call returns with CS_DONE still 0 so that the user can change the
    // cartridge.
    ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_CHANGEINK, {4}), 0) << log_text();
    EXPECT_EQ(polls, 3); // kept polling while the carriage moved
    EXPECT_EQ(status[CS_DONE], 0);
    EXPECT_EQ(status[CS_STATE], CSSTATE_CHANGEINK);
    EXPECT_EQ(status[CS_STEP], 1);
    EXPECT_EQ(hex_bytes(peer.messages().at(0)), hex_bytes(bytes({'x', 'i', 1, 0, 4})));
    // Reset so that the second call also has to poll past two ff answers. It sends xi with 0x80,
    // waits for the carriage and ends with the ei command.
    polls = 0;
    ASSERT_EQ(run(link, drv, "R300", 1, CONTROL_CHANGEINK, {4}), 0) << log_text();
    EXPECT_EQ(status[CS_DONE], 1);
    EXPECT_EQ(status[CS_STATE], CSSTATE_READY);
    EXPECT_EQ(status[CS_STEP], 2);
    std::vector<std::string> m = peer.messages();
    ASSERT_GE(m.size(), 2u);
    EXPECT_EQ(hex_bytes(last_xi), hex_bytes(bytes({'x', 'i', 1, 0, 0x80})));
    EXPECT_EQ(hex_bytes(m.back()), hex_bytes(bytes({'e', 'i', 1, 0, 0})));
}

TEST_F(EpsonTest, CartridgeThatNeverArrives) {
    sim_printer sim;
    ieee_peer peer(sim, [](const std::string& m) -> std::string {
        return m.compare(0, 2, "cx") == 0 ? "cx:FF" : "xi:OK";
    });
    sim_port link(sim);
    epson_class drv;
    // Shortens the total wait for the carriage, which is separate from the time-out of a single
    // read: here each poll is answered, but never with a position.
    drv.set_exchange_limit(400);
    EXPECT_EQ(run(link, drv, "R300", 1, CONTROL_CHANGEINK, {4}), ERR_INVALID);
    EXPECT_NE(log_text().find("epson::change_cartridge: cartridge not in exchange position"),
              std::string::npos);
    // The step doesn't advance on failure, so a repeated call starts again with the first part of
    // the exchange.
    EXPECT_EQ(status[CS_STEP], 0);
    // The link is closed again.
    EXPECT_EQ(peer.packets().back()[6], 0x08);
}

TEST_F(EpsonTest, ModuleEpsonSelectsThisDriver) {
    // The sample R300 reads its inks over IEEE 1284.4.
    sim_printer sim;
    epson_sim printer(sim);
    // Colour code 0 is black, and 42 percent must come out as 420 at the end of the whole path.
    printer.set_inks({{0, 42}});
    FILE* dev = port_class().open_device(sim.device_path().c_str());
    ASSERT_NE(dev, nullptr);
    // This goes through the general class instead of epson_class, so the driver is found from the
    // printer's settings. The name and the control number have to be set before begin_control.
    pdrivecontrol_class pd;
    ASSERT_EQ(pd.set_driver_name("Epson_Stylus_Photo_R300"), 0);
    pd.control()->number = 0; // Control0: ink levels
    ASSERT_EQ(pd.begin_control(dev), 0) << log_text();
    EXPECT_EQ(pd.printer_control(&status), 0) << log_text();
    EXPECT_EQ(pd.end_control(), 0);
    // The device was opened by the test and is closed by it, after end_control has finished with
    // it.
    fclose(dev);
    EXPECT_EQ(status[CS_INK_BLACK], 420);
    EXPECT_EQ(status[CS_STATE], CSSTATE_READY);
}

} // namespace
