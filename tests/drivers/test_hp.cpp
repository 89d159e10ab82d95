// The HP driver's maintenance functions, driven directly on a port: the
// exact command bytes of every control type, ink levels from the device ID,
// the two-call head alignment and its failures.
#include <sys/stat.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/hp_sim.h"
#include "common/test_env.h"
#include "drivers/hp.h"
#include "drivers/port.h"
#include "settings/valuenames.h"

namespace {

// Builds binary strings that may hold zeros; push_back keeps them where a C string would end.
std::string bytes(std::initializer_list<int> list) {
    std::string s;
    for (int b : list)
        s.push_back((char)b);
    return s;
}

// Follows the single PML requests of cleaning and automatic alignment. The manual alignment sends
// its requests without it.
const std::string UEL = "\033%-12345X";
const std::string panel = "\033%Puifp.multi_button_push 3;udw.quit;\033%-12345X";

// Base names of the files that SetUp creates under share/dump. A test that expects a file needs
// its name here, otherwise the driver reports it as not found.
const char* const dump_names[] = {
    "dj640testpage",      "dj895cleancontrol", "dj890testpage",     "dj970testpage",
    "dj3820alignpattern", "dj895alignpattern", "dj890alignpattern", "dj3820aligncontrol",
    "dj895aligncontrol",  "dj640aligncontrol", "dj890aligncontrol",
};
// The stand-in content of a dump file: its name, so the tests see which one
// went out.
std::string dump_text(const std::string& name) {
    return "<" + name + ">";
}

class HpTest : public gj_root_fixture {
  protected:
    // The -1 fill also covers CS_STEP, so an alignment test has to set the step itself before its
    // first run.
    void SetUp() override {
        gj_root_fixture::SetUp();
        mkdir(path("share/dump").c_str(), 0755);
        for (const char* n : dump_names)
            write_text_file(path("share/dump/") + n + ".prn", dump_text(n));
        memset(&st_, 0xFF, sizeof st_);
    }

    // One maintenance call of the driver on the simulated printer; what the
    // printer received is in sim_.printer().received().
    int run(int type, const char* id, int param0, hp_sim& sim, int timeout_ms = 3000) {
        // Port and driver are new on each call, so nothing but st_ links the two halves of an
        // alignment. The zeroed doc keeps the id terminated, as strncpy copies at most one byte
        // less than the field holds.
        docinfo doc;
        memset(&doc, 0, sizeof doc);
        strncpy(doc.id, id, sizeof doc.id - 1);
        strcpy(doc.module, "HP");
        controlinfo ctl;
        memset(&ctl, 0, sizeof ctl);
        ctl.type = type;
        ctl.param[0] = param0;
        port_class port;
        // The node is tried first and the simulated printer's own path second. If neither opens,
        // -12345 is returned, which matches no result the tests expect.
        FILE* f = port.open_device(hp_sim::node());
        if (!f)
            f = port.open_device(sim.printer().device_path().c_str());
        EXPECT_NE(f, nullptr);
        if (!f)
            return -12345;
        EXPECT_EQ(port.open(f), 0);
        hp_class drv;
        drv.set_timeout(timeout_ms);
        int rc = drv.begin_control(&port, &doc, &ctl);
        EXPECT_EQ(rc, 0);
        // The control runs only after a successful begin, while end_control is called in both
        // cases. The port is closed before the FILE it was opened on, which this function closes
        // itself.
        if (rc == 0)
            rc = drv.printer_control(&st_);
        EXPECT_EQ(drv.end_control(), 0);
        port.close();
        fclose(f);
        return rc;
    }
    // Waits for the expected bytes and returns what arrived.
    static std::string got(hp_sim& sim, const std::string& expected) {
        // Waiting for the size avoids reading too early. All bytes received since the last clear
        // are returned, so extra output that has arrived makes the comparison fail too.
        sim.printer().wait_received(expected.size(), 3000);
        return sim.printer().received();
    }

    controlstatus st_;
};

// PML set request as the printer sees it: ESC & b, count, W, "PML ", data.
std::string pml(const std::string& data) {
    // The count covers the four bytes of "PML " as well as the data: 13 data bytes give 17.
    std::string count = std::to_string(4 + data.size());
    return "\033&b" + count + "W" + "PML " + data;
}

} // namespace

TEST_F(HpTest, ExactBytesOfEachControlType) {
    struct row {
        int type;
        const char* id;
        int param;
        std::string expect;
    };
    // Cleaning levels 0, 1 and 2 carry 300, 100 and 200. The first needs two bytes, 0x01 0x2C, and
    // gives count 17; the others fit in one and give 16. Model names appear in both cases, so
    // dj640 and DJ640 must select the same file.
    const row rows[] = {
        {CONTROL_CLEAN, "DJ970", 0,
         "\033&b17WPML " + bytes({4, 0, 6, 1, 4, 1, 5, 1, 1, 4, 2, 0x01, 0x2C}) + UEL},
        {CONTROL_CLEAN, "DJ970", 1,
         "\033&b16WPML " + bytes({4, 0, 6, 1, 4, 1, 5, 1, 1, 4, 1, 0x64}) + UEL},
        {CONTROL_CLEAN, "DJ970", 2,
         "\033&b16WPML " + bytes({4, 0, 6, 1, 4, 1, 5, 1, 1, 4, 1, 0xC8}) + UEL},
        {CONTROL_ALIGN, "DJ970", 0,
         "\033&b15WPML " + bytes({4, 0, 4, 1, 1, 5, 2, 4, 2, 0x04, 0x4C}) + UEL},
        {CONTROL_NOZZLECHECK, "DJ5550", 0, panel},
        {CONTROL_NOZZLECHECK, "dj640", 0, dump_text("dj640testpage")},
        {CONTROL_NOZZLECHECK, "DJ970", 0, dump_text("dj895cleancontrol")},
        {CONTROL_TESTPAGE, "dj5550", 0, panel},
        {CONTROL_TESTPAGE, "DJ890", 0, dump_text("dj890testpage")},
        {CONTROL_TESTPAGE, "DJ640", 0, dump_text("dj640testpage")},
        {CONTROL_TESTPAGE, "DJ970", 0, dump_text("dj970testpage")},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::to_string(r.type) + " " + r.id + " " + std::to_string(r.param));
        // A new printer for each row keeps the bytes of one row out of the next.
        hp_sim sim;
        memset(&st_, 0xFF, sizeof st_);
        st_[CS_STEP] = 0;
        ASSERT_EQ(run(r.type, r.id, r.param, sim), 0) << log_text();
        EXPECT_EQ(got(sim, r.expect), r.expect);
    }
    // Pins the literal itself: 28 bytes for the button command, 9 for udw.quit; and 9 for the
    // closing sequence.
    EXPECT_EQ(panel.size(), 46u);
}

TEST_F(HpTest, CleaningSetsTheStatusAndTheCleaningObject) {
    // Indexed by cleaning level; the order is not ascending.
    const int values[] = {300, 100, 200};
    for (int level = 0; level < 3; level++) {
        hp_sim sim;
        memset(&st_, 0xFF, sizeof st_);
        // The step is still -1 here, so cleaning must not depend on it.
        ASSERT_EQ(run(CONTROL_CLEAN, "DJ970", level, sim), 0);
        EXPECT_EQ(st_[CS_DONE], 1);
        EXPECT_EQ(st_[CS_STATE], CSSTATE_CLEANING);
        // A request with a one-byte value is 6 + 16 = 22 bytes, and the closing sequence adds 9,
        // which makes 31. Level 0 sends 32, but its 23-byte request is complete by then.
        sim.printer().wait_received(31, 3000);
        std::vector<std::string> expect = {"1.4.1.5.1.1=" + std::to_string(values[level])};
        EXPECT_EQ(sim.pml_sets(), expect);
    }
    hp_sim sim;
    EXPECT_EQ(run(CONTROL_CLEAN, "DJ970", 3, sim), ERR_INVALID);
    EXPECT_NE(log_text().find("hp::driver_control: non supported cleaning mode"),
              std::string::npos);
    // st_ still holds the record of level 2, and the refused call must not leave a different state
    // in it.
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CLEANING);
    EXPECT_EQ(sim.printer().received(), "");
}

TEST_F(HpTest, InkLevelsFromTheDeviceId) {
    const int READY = CSSTATE_READY, FAILED = CSSTATE_FAILED;
    struct row {
        const char* id; // nullptr: the ID request fails
        int black, color, rc, state;
    };
    // KP sets black and CP all three colors, as percent times ten: KP060 gives 600, CP025 gives
    // 250. Letters without digits leave the ink absent without an error. Two zero levels are
    // stored but return ERR_TIMEOUT. One bad level discards both, so KP050 beside CP200 is not
    // stored.
    const row rows[] = {
        {"MFG:HP;MDL:DeskJet 970C;VSTATUS:$0B0,ff,DN,I,KP060,CP025;", 600, 250, 0, READY},
        {"MFG:HP;VSTATUS:$0B0,ff,DN,I,KP000,CP000;", 0, 0, ERR_TIMEOUT, READY},
        {"MFG:HP;VSTATUS:$0B0,ff,DN,I,KP100;", 1000, INKLEVEL_ABSENT, 0, READY},
        {"MFG:HP;VSTATUS:$0B0,ff,DN,I,KP,CPx;", INKLEVEL_ABSENT, INKLEVEL_ABSENT, 0, READY},
        // Only the VSTATUS field counts, not the fields after it.
        {"VSTATUS:$0B0,ff,DN,I,CP040;DES:KP050;", INKLEVEL_ABSENT, 400, 0, READY},
        // Levels above 100 percent are refused, not stored as 2000.
        {"VSTATUS:$0B0,ff,DN,I,KP050,CP200;", INKLEVEL_ABSENT, INKLEVEL_ABSENT, ERR_INVALID,
         FAILED},
        {"VSTATUS:KP99999999999999999999,CP010", INKLEVEL_ABSENT, INKLEVEL_ABSENT, ERR_INVALID,
         FAILED},
        // The printer answered, without levels: not a time-out.
        {"MFG:HP;MDL:DeskJet 970C;CMD:PCL;", INKLEVEL_ABSENT, INKLEVEL_ABSENT, ERR_NOT_FOUND,
         FAILED},
        {nullptr, INKLEVEL_ABSENT, INKLEVEL_ABSENT, ERR_TIMEOUT, READY},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.id ? r.id : "(no device ID)");
        hp_sim sim;
        // Without a device ID set, the simulated ID request fails, which is the case of the last
        // row.
        if (r.id)
            sim.set_device_id(r.id);
        memset(&st_, 0xFF, sizeof st_);
        EXPECT_EQ(run(CONTROL_INK, "DJ970", 0, sim), r.rc);
        // The entry counts as done in each row, even on an error; the return value and the state
        // tell the outcomes apart.
        EXPECT_EQ(st_[CS_DONE], 1);
        EXPECT_EQ(st_[CS_STATE], r.state);
        EXPECT_EQ(st_[CS_INK_BLACK], r.black);
        for (int w : {CS_INK_CYAN, CS_INK_MAGENTA, CS_INK_YELLOW})
            EXPECT_EQ(st_[w], r.color);
        for (int w = CS_INK_BRIGHTCYAN; w <= CS_INK_WHITE; w++)
            EXPECT_EQ(st_[w], INKLEVEL_ABSENT) << w;
        // The levels come from the ID request alone, so no data may reach the printer.
        EXPECT_EQ(sim.printer().received(), "");
    }
}

TEST_F(HpTest, TwoRowAlignment) {
    // Both models share the pattern and the requests and differ only in the closing file.
    for (const char* model : {"DJ970", "DJ640"}) {
        SCOPED_TRACE(model);
        hp_sim sim;
        memset(&st_, 0xFF, sizeof st_);
        st_[CS_STEP] = 0;
        // The parameter is the number of rows. With step 0 this call prints the pattern and asks
        // for values; with step 1 the next one sends them.
        ASSERT_EQ(run(CONTROL_ALIGN, model, 2, sim), 0);
        EXPECT_EQ(st_[CS_DONE], 0);
        EXPECT_EQ(st_[CS_STATE], CSSTATE_ENTERVALUES);
        EXPECT_EQ(st_[CS_NUMROWS], 2);
        EXPECT_EQ(st_[CS_STEP], 1);
        for (int r = 0; r < 2; r++) {
            EXPECT_EQ(st_[CS_ROWMIN + r], 1);
            EXPECT_EQ(st_[CS_ROWMAX + r], 11);
        }
        EXPECT_EQ(st_[CS_ROWLABEL], -1); // labels are not written
        std::string pattern = dump_text("dj890alignpattern");
        EXPECT_EQ(got(sim, pattern), pattern);
        // Cleared so that the second comparison covers the second call alone.
        sim.printer().clear_received();

        // The middle of 1 to 11 is 6 and a step is worth 12: 4 gives (4 - 6) * 12 = -24, sent as
        // 0xE8, and 11 gives 60, sent as 0x3C.
        st_[CS_VALUES] = 4;
        st_[CS_VALUES + 1] = 11;
        ASSERT_EQ(run(CONTROL_ALIGN, model, 2, sim), 0);
        EXPECT_EQ(st_[CS_DONE], 1);
        EXPECT_EQ(st_[CS_STATE], CSSTATE_CHECKALIGNMENT);
        EXPECT_EQ(st_[CS_STEP], 2);
        // Sent after each row's value here, so it appears twice.
        const std::string commit = pml(bytes({4, 0, 6, 1, 4, 1, 5, 1, 4, 0x20, 1, 3}));
        std::string expect =
            pml(bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 5, 8, 1, 0xE8})) + commit +
            pml(bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 6, 8, 1, 0x3C})) + commit +
            dump_text(std::string(model) == "DJ640" ? "dj640aligncontrol" : "dj890aligncontrol");
        EXPECT_EQ(got(sim, expect), expect);
        std::vector<std::string> sets = {"1.4.1.5.3.2.5=-24", "1.4.1.5.1.4=3", "1.4.1.5.3.2.6=60",
                                         "1.4.1.5.1.4=3"};
        // The same requests as the simulator decodes them, which confirms that 0xE8 is read as a
        // signed byte.
        EXPECT_EQ(sim.pml_sets(), sets);
        sim.printer().clear_received();

        // A third call sends nothing.
        ASSERT_EQ(run(CONTROL_ALIGN, model, 2, sim), 0);
        EXPECT_EQ(st_[CS_STEP], 3);
        // Nothing may arrive within 200 ms, although the step has still moved on to 3.
        EXPECT_EQ(sim.printer().wait_received(1, 200), 0u);
    }
}

TEST_F(HpTest, FourRowAlignment) {
    hp_sim sim;
    st_[CS_STEP] = 0;
    ASSERT_EQ(run(CONTROL_ALIGN, "DJ970", 4, sim), 0);
    EXPECT_EQ(st_[CS_NUMROWS], 4);
    // The last two rows offer only five choices, so their middle is 3 and not 6.
    const int maxima[] = {11, 11, 5, 5};
    for (int r = 0; r < 4; r++) {
        EXPECT_EQ(st_[CS_ROWMIN + r], 1);
        EXPECT_EQ(st_[CS_ROWMAX + r], maxima[r]);
    }
    std::string pattern = dump_text("dj895alignpattern");
    EXPECT_EQ(got(sim, pattern), pattern);
    sim.printer().clear_received();

    // Offsets from the middle, times 12: 1 gives -60, 11 gives 60, 5 in a five-choice row gives
    // 24, and 3 gives 0.
    const int values[] = {1, 11, 5, 3};
    for (int i = 0; i < 4; i++)
        st_[CS_VALUES + i] = values[i];
    ASSERT_EQ(run(CONTROL_ALIGN, "DJ970", 4, sim), 0);
    // Seven requests of at least 22 bytes; the four that carry a row value are one byte longer,
    // hence the 4.
    sim.printer().wait_received(7 * 22 + 4 + dump_text("dj895aligncontrol").size(), 3000);
    // The first two values are each followed by 1.4.1.5.1.4=3, while the last two share one at the
    // end.
    std::vector<std::string> sets = {"1.4.1.5.3.2.5=-60", "1.4.1.5.1.4=3",    "1.4.1.5.3.2.6=60",
                                     "1.4.1.5.1.4=3",     "1.4.1.5.3.1.7=24", "1.4.1.5.3.2.7=0",
                                     "1.4.1.5.1.4=3"};
    EXPECT_EQ(sim.pml_sets(), sets);
    const std::string r = sim.printer().received();
    // 23 bytes are the 6-byte prefix and the 17 it counts; 0xC4 is -60.
    EXPECT_EQ(r.substr(0, 23), pml(bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 5, 8, 1, 0xC4})));
    EXPECT_EQ(r.substr(r.size() - dump_text("dj895aligncontrol").size()),
              dump_text("dj895aligncontrol"));
}

TEST_F(HpTest, Dj3820AlignmentValues) {
    struct row {
        int v[4];
        std::vector<std::string> value_bytes; // per object 0..3
    };
    // All rows at 6 give zeros. Values five steps off the middle give 60 in size for the first
    // three objects and 30 for the last, with the sign depending on the object. Negative values
    // take four bytes here: 0xFFFFFFC4 is -60 and 0xFFFFFFE2 is -30.
    const row rows[] = {
        {{6, 6, 6, 6}, {bytes({1, 0}), bytes({1, 0}), bytes({1, 0}), bytes({1, 0})}},
        {{1, 11, 1, 11},
         {bytes({4, 0xFF, 0xFF, 0xFF, 0xC4}), bytes({4, 0xFF, 0xFF, 0xFF, 0xC4}), bytes({1, 0x3C}),
          bytes({4, 0xFF, 0xFF, 0xFF, 0xE2})}},
    };
    // In sending order. The object ending in 6 comes before the one ending in 5, the reverse of
    // the other alignments.
    const std::string objects[] = {
        bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 6, 8}), bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 5, 8}),
        bytes({4, 0, 7, 1, 4, 1, 5, 3, 1, 7, 8}), bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 7, 8})};
    for (const row& r : rows) {
        hp_sim sim;
        memset(&st_, 0xFF, sizeof st_);
        st_[CS_STEP] = 0;
        ASSERT_EQ(run(CONTROL_ALIGN, "DJ3820", 4, sim), 0);
        // Unlike the DJ970, all four rows go up to 11.
        for (int i = 0; i < 4; i++)
            EXPECT_EQ(st_[CS_ROWMAX + i], 11);
        std::string pattern = dump_text("dj3820alignpattern");
        EXPECT_EQ(got(sim, pattern), pattern);
        sim.printer().clear_received();
        for (int i = 0; i < 4; i++)
            st_[CS_VALUES + i] = r.v[i];
        ASSERT_EQ(run(CONTROL_ALIGN, "DJ3820", 4, sim), 0);
        std::string expect;
        for (int i = 0; i < 4; i++)
            expect += pml(objects[i] + r.value_bytes[i]);
        // This model gets the closing request once, after all four values.
        expect += pml(bytes({4, 0, 6, 1, 4, 1, 5, 1, 4, 0x20, 1, 3}));
        expect += dump_text("dj3820aligncontrol");
        EXPECT_EQ(got(sim, expect), expect);
    }
    // The counts: 17 for a short value, 20 for a negative one, 16 for the last.
    EXPECT_EQ(pml(objects[0] + bytes({1, 0})).substr(3, 3), "17W");
    EXPECT_EQ(pml(objects[0] + bytes({4, 0xFF, 0xFF, 0xFF, 0xC4})).substr(3, 3), "20W");
}

TEST_F(HpTest, AutomaticAlignmentIsOneCall) {
    hp_sim sim;
    st_[CS_STEP] = 0;
    // Parameter 0 means no rows to choose from, so the first call already reports done.
    ASSERT_EQ(run(CONTROL_ALIGN, "DJ970", 0, sim), 0);
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHECKALIGNMENT);
    EXPECT_EQ(st_[CS_NUMROWS], 0);
    EXPECT_EQ(st_[CS_STEP], 1);
    // The request is 6 + 15 = 21 bytes and the closing sequence 9 more.
    sim.printer().wait_received(30, 3000);
    EXPECT_EQ(sim.pml_sets(), std::vector<std::string>{"1.1.5.2=1100"});
    sim.printer().clear_received();
    // A second call does not send the manual alignment.
    st_[CS_VALUES] = 6;
    // Usable values are filled in, so a driver that wrongly went on to the manual path would have
    // something to send.
    st_[CS_VALUES + 1] = 6;
    ASSERT_EQ(run(CONTROL_ALIGN, "DJ970", 0, sim), 0);
    EXPECT_EQ(st_[CS_STEP], 2);
    EXPECT_EQ(sim.printer().wait_received(1, 200), 0u);
}

TEST_F(HpTest, AlignmentValuesOutsideTheRowsAreRefused) {
    // Each set has one value out of range: 0 is below 1, 12 above 11, 6 above the 5 of the third
    // row, and -1 below 1 in the last. The other values are valid.
    const int bad[][4] = {{0, 6, 3, 3}, {6, 12, 3, 3}, {6, 6, 6, 3}, {6, 6, 3, -1}};
    for (const auto& v : bad) {
        hp_sim sim;
        memset(&st_, 0xFF, sizeof st_);
        // Starting at step 1 enters the second half directly; no pattern has to be printed first.
        st_[CS_STEP] = 1;
        st_[CS_DONE] = 0;
        for (int i = 0; i < 4; i++)
            st_[CS_VALUES + i] = v[i];
        EXPECT_EQ(run(CONTROL_ALIGN, "DJ970", 4, sim), ERR_INVALID);
        EXPECT_EQ(st_[CS_DONE], 0);
        // The step stays, so the dialog can ask again.
        EXPECT_EQ(st_[CS_STEP], 1);
        // In the last set the bad value comes after three good ones, so all values must be checked
        // before the first is sent.
        EXPECT_EQ(sim.printer().wait_received(1, 100), 0u);
    }
    EXPECT_NE(log_text().find("hp::set_alignment: alignment value"), std::string::npos);
    // A retry with good values sends them and ends the procedure.
    {
        hp_sim sim;
        memset(&st_, 0xFF, sizeof st_);
        st_[CS_STEP] = 1;
        st_[CS_VALUES] = 0;
        st_[CS_VALUES + 1] = 6;
        EXPECT_EQ(run(CONTROL_ALIGN, "DJ970", 2, sim), ERR_INVALID);
        EXPECT_EQ(st_[CS_STEP], 1);
        // Only the bad value is replaced. The step was left at 1, so the same record can be used
        // again.
        st_[CS_VALUES] = 7;
        EXPECT_EQ(run(CONTROL_ALIGN, "DJ970", 2, sim), 0);
        EXPECT_EQ(st_[CS_STEP], 2);
        EXPECT_EQ(st_[CS_DONE], 1);
        sim.printer().wait_received(4 * 22 + dump_text("dj890aligncontrol").size(), 3000);
        EXPECT_EQ(sim.pml_sets().size(), 4u);
    }
    // A record whose step was never set (the 0xFF fill) starts nothing.
    hp_sim sim;
    memset(&st_, 0xFF, sizeof st_);
    EXPECT_EQ(run(CONTROL_ALIGN, "DJ970", 2, sim), ERR_INVALID);
    EXPECT_EQ(st_[CS_STEP], -1);
    EXPECT_EQ(st_[CS_DONE], -1);
    EXPECT_EQ(sim.printer().wait_received(1, 100), 0u);
}

TEST_F(HpTest, FailedSendsStopTheSequence) {
    // A printer output that takes the first request and then fails.
    struct sink {
        int calls = 0;
        std::string data;
    } out;
    // The lambda captures nothing, so it converts to a plain callback and reaches the sink through
    // arg. The counter goes up before the test, so the first call is stored and later ones return
    // -1.
    port_callback cb = [](const unsigned char* d, int n, void* arg) {
        sink* s = static_cast<sink*>(arg);
        if (++s->calls > 1)
            return -1;
        s->data.append((const char*)d, (size_t)n);
        return 0;
    };
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    strcpy(doc.id, "DJ970");
    controlinfo ctl;
    memset(&ctl, 0, sizeof ctl);
    ctl.type = CONTROL_ALIGN;
    ctl.param[0] = 2;
    port_class port;
    ASSERT_EQ(port.open_callback(cb, &out), 0);
    hp_class drv;
    ASSERT_EQ(drv.begin_control(&port, &doc, &ctl), 0);
    st_[CS_STEP] = 1;
    st_[CS_VALUES] = 6;
    st_[CS_VALUES + 1] = 6;
    // A failed send is not treated like a refused value: the procedure counts as done and the step
    // moves to 2, so the values are not asked for again.
    EXPECT_EQ(drv.printer_control(&st_), ERR_TIMEOUT);
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHECKALIGNMENT);
    EXPECT_EQ(st_[CS_STEP], 2);
    // Value 6 is the middle and gives 0. Only this request got through; neither the second row nor
    // the closing file may follow.
    EXPECT_EQ(out.data, pml(bytes({4, 0, 7, 1, 4, 1, 5, 3, 2, 5, 8, 1, 0})));
    EXPECT_EQ(drv.end_control(), 0);
    port.close();
}

TEST_F(HpTest, MissingDumpFiles) {
    hp_sim sim;
    // One file is removed for each of the two paths below: the test page, which is a single file,
    // and the alignment, which sends its file last.
    remove(path("share/dump/dj890aligncontrol.prn").c_str());
    remove(path("share/dump/dj970testpage.prn").c_str());
    EXPECT_EQ(run(CONTROL_TESTPAGE, "DJ970", 0, sim), ERR_CANNOT_OPEN);
    st_[CS_STEP] = 1;
    st_[CS_VALUES] = 6;
    st_[CS_VALUES + 1] = 6;
    // The requests go out; the missing closing file is reported.
    EXPECT_EQ(run(CONTROL_ALIGN, "DJ970", 2, sim), ERR_CANNOT_OPEN);
    sim.printer().wait_received(4 * 22, 3000);
    EXPECT_EQ(sim.pml_sets().size(), 4u);
    EXPECT_NE(log_text().find("printer::get_dump_file: file not found"), std::string::npos);
}

TEST_F(HpTest, PrinterThatStopsTakingDataFailsWithinItsTimeout) {
    // A test page far larger than the device buffers.
    write_text_file(path("share/dump/dj970testpage.prn"), std::string(4 << 20, 'x'));
    hp_sim sim;
    // Paused before the call, so no data is drained and the 4 MiB page cannot fit. The driver has
    // to give up after the 200 ms passed to run.
    sim.printer().set_paused(true);
    EXPECT_EQ(run(CONTROL_TESTPAGE, "DJ970", 0, sim, 200), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("hp::driver_control: the printer does not take the command"),
              std::string::npos);
    sim.printer().set_paused(false);
}

TEST_F(HpTest, OtherFunctionsAndThePrintPathAreUnsupported) {
    for (int type : {CONTROL_ROLLERCLEAN, CONTROL_SETTINGS, CONTROL_ABORT, CONTROL_CHECK,
                     CONTROL_CHANGEHEAD, CONTROL_CHANGEINK, CONTROL_AUTOLINEARIZE}) {
        hp_sim sim;
        // The refusal must come before any output, as the wait on the next line shows.
        EXPECT_EQ(run(type, "DJ970", 0, sim), ERR_UNSUPPORTED) << type;
        EXPECT_EQ(sim.printer().wait_received(1, 50), 0u);
    }
    port_class port;
    hp_sim sim;
    FILE* f = port.open_device(sim.printer().device_path().c_str());
    ASSERT_NE(f, nullptr);
    ASSERT_EQ(port.open(f), 0);
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    hp_class drv;
    // The print calls are made in their usual order although the first one already fails; each
    // must refuse by itself.
    EXPECT_EQ(drv.begin_document(&port, &doc), ERR_UNSUPPORTED);
    EXPECT_EQ(drv.end_page(), ERR_UNSUPPORTED);
    EXPECT_EQ(drv.addemptyline(), ERR_UNSUPPORTED);
    EXPECT_EQ(drv.end_document(), ERR_UNSUPPORTED);
    EXPECT_NE(log_text().find("printing is not available in this build"), std::string::npos);
    port.close();
    fclose(f);
}

TEST(HpPml, BuildRefusesWhatDoesNotFit) {
    uint8_t request[96] = {0};
    uint8_t out[HP_PML_MAX];
    // 95 data bytes and the four of "PML " make 99, the largest count with two digits. With the
    // 6-byte prefix the result is 6 + 99 = 105 bytes.
    EXPECT_EQ(hp_class::build_pml(request, 95, out, sizeof out), 105);
    EXPECT_EQ(std::string((char*)out, 6), "\033&b99W");
    // One byte more would need the three-digit count 100, which is refused even though it is the
    // count and not the data that grows too long.
    EXPECT_EQ(hp_class::build_pml(request, 96, out, sizeof out), ERR_INVALID);
    // Twelve data bytes need 6 + 4 + 12 = 22 bytes, two more than the buffer size given.
    EXPECT_EQ(hp_class::build_pml(request, 12, out, 20), ERR_INVALID);
}
