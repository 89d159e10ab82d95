// The Canon driver's maintenance functions against a simulated printer: the
// exact BJL blocks and status requests, the parsing of status replies, the
// alignment dialog steps, the canned pages of the host-based models, and a
// printer that never answers.
#include <cstring>
#include <string>
#include <vector>

#include "common/canon_sim.h"
#include "common/sim_printer.h"
#include "common/test_env.h"
#include "drivers/canon.h"
#include "drivers/port.h"
#include "foundation/errors.h"
#include "foundation/support.h"

namespace {

class CanonTest : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    void SetUp() override {
        gj_root_fixture::SetUp();
        dev_ = port_class().open_device(printer_.device_path().c_str());
        ASSERT_NE(dev_, nullptr);
        ASSERT_EQ(port_.open(dev_), 0);
        memset(&st_, 0xFF, sizeof st_);
    }
    void TearDown() override {
        port_.close();
        if (dev_)
            fclose(dev_);
        gj_root_fixture::TearDown();
    }
    // Runs one control call on a fresh driver object, as the maintenance
    // control does; the result code.
    int run(const char* model, int type, int p1 = 0, int p2 = 0, int media = 0,
            int timeout = 3000) {
        docinfo doc;
        memset(&doc, 0, sizeof doc);
        support_class::strncpy(doc.id, model, sizeof doc.id);
        support_class::strncpy(doc.module, "Canon", sizeof doc.module);
        doc.param[2] = media;
        controlinfo control;
        memset(&control, 0, sizeof control);
        control.type = type;
        control.param[0] = p1;
        control.param[1] = p2;
        canon_class* driver = new canon_class;
        driver->set_timeout(timeout);
        int rc = driver->begin_control(&port_, &doc, &control);
        if (rc == 0)
            rc = driver->printer_control(&st_);
        int end = driver->end_control();
        delete driver;
        return rc != 0 ? rc : end;
    }
    // Everything the printer got, once at least n bytes are in.
    std::string received(size_t n) {
        printer_.wait_received(n, 3000);
        std::string got = printer_.received();
        printer_.clear_received();
        return got;
    }
    // The texts of the BJL blocks the printer got, once a block has ended.
    std::vector<std::string> received_texts() {
        std::string got;
        for (int i = 0; i < 300; i++) {
            got = printer_.received();
            if (got.size() >= 7 && got.compare(got.size() - 7, 7, "BJLEND\n") == 0)
                break;
            printer_.wait_received(got.size() + 1, 10);
        }
        printer_.clear_received();
        return canon_bjl_texts(got);
    }
    void write_dump(const std::string& name, const std::string& bytes) {
        write_text_file(path("share/dump/" + name + ".prn"), bytes);
    }

    sim_printer printer_;
    canon_peer peer_{printer_};
    FILE* dev_ = nullptr;
    port_class port_;
    controlstatus st_;
};

const char* const ink_names[12] = {"black",      "cyan",          "magenta",      "yellow",
                                   "light cyan", "light magenta", "light yellow", "light black",
                                   "red",        "green",         "blue",         "extra"};

TEST_F(CanonTest, InkQueryExactBytesAndReplies) {
    const int A = INKLEVEL_ABSENT, OK = INKLEVEL_OK, LOW = INKLEVEL_LOW;
    struct ink_case {
        const char* model;
        const char* reply;
        int ink[12]; // black cyan magenta yellow lc lm ly lk red green blue extra
    };
    const ink_case cases[] = {
        {"iP4000",
         "CHD:BK,CL;DWS:1511,1561;CIR:Y=40,M=0,C=100,K=55;",
         {550, 1000, 0, 400, A, A, A, A, A, A, A, A}},
        // Without CIR the presence and warning codes stay.
        {"iP4000",
         "PID:iP4000;CHD:BK,CL;DWS:1511,1561;",
         {INKLEVEL_HALF, OK, OK, LOW, A, A, A, A, A, A, A, A}},
        // Without CHD only what CIR names is filled.
        {"iP4000",
         "CIR:C=10,LM=20,LC=30,R=40,G=50,GY=60;",
         {A, 100, A, A, 300, 200, A, A, 400, 500, A, 600}},
        // Photo cartridge; warnings stop at a code beginning NO.
        {"S600", "CHD:VL,BK;DWS:1534,NOER,1501;", {OK, A, A, A, OK, LOW, A, A, A, A, A, A}},
        {"S600",
         "CHD:LS;DWS:1542;",
         {OK, INKLEVEL_VERYLOW, INKLEVEL_VERYLOW, INKLEVEL_VERYLOW, OK, OK, A, A, A, A, A, A}},
        // iP6600: no black without an ink entry for it.
        {"iP6600", "CHD:CL;CIR:C=10;", {A, 100, OK, OK, A, A, A, A, A, A, A, A}},
        {"iP6600", "CHD:CL;CIR:BK=20;", {200, OK, OK, OK, A, A, A, A, A, A, A, A}},
        // Light black models; MBK and PBK.
        {"iP4200", "CHD:BK;CIR:MBK=70;", {700, A, A, A, A, A, A, OK, A, A, A, A}},
        {"iP4200", "CHD:BK;CIR:PBK=30;", {300, A, A, A, A, A, A, 300, A, A, A, A}},
        {"iP4000", "CHD:VC;CIR:K=5,PBK=30;", {50, OK, OK, OK, A, A, A, 300, A, A, A, A}},
        // Later fields replace earlier ones; names without a number are skipped.
        {"iP4000", "CIR:Y=1;CIR:Y=2,M=,Q=5;", {A, A, A, 20, A, A, A, A, A, A, A, A}},
    };
    for (const ink_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + c.reply);
        peer_.set_status_reply(c.reply);
        ASSERT_EQ(run(c.model, CONTROL_INK), 0) << log_text();
        std::string expect = canon_status_request() + canon_end_request();
        EXPECT_EQ(received(expect.size()), expect);
        EXPECT_EQ(st_[CS_DONE], 1);
        EXPECT_EQ(st_[CS_STATE], CSSTATE_READY);
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(st_[CS_INK_BLACK + i], c.ink[i]) << ink_names[i];
    }
    EXPECT_EQ(canon_status_request().size(), 49u);
    EXPECT_EQ(canon_end_request().size(), 16u);
    EXPECT_NE(log_text().find("canon_class::get_ink_quantity: head: BK,CL ink: 1511,1561 newink: "
                              "Y=40,M=0,C=100,K=55"),
              std::string::npos);
}

TEST_F(CanonTest, InkQueryRefusesGarbageAndImpossibleLevels) {
    // Replies that hold no status field, or a level no printer reports:
    // an error, no levels shown, and the end request still closes the query.
    const char* const refused[] = {
        "DWS:15",               // a field without its end
        "garbage\x01\x02;",     // no field at all
        "CIR:K=2147483647;",    // cannot be a percentage
        "CHD:BK;CIR:K=-500;",   // negative
        "CHD:BK,CL;CIR:Y=250;", // above 100 percent
        "CHD:BK;CIR:K=5x;",     // not a number
    };
    for (const char* reply : refused) {
        SCOPED_TRACE(reply);
        peer_.set_status_reply(reply);
        int ends = peer_.end_requests();
        EXPECT_EQ(run("iP4000", CONTROL_INK), ERR_INVALID) << log_text();
        EXPECT_EQ(st_[CS_STATE], CSSTATE_FAILED);
        for (int i = 0; i < 12; i++)
            EXPECT_EQ(st_[CS_INK_BLACK + i], INKLEVEL_ABSENT) << ink_names[i];
        printer_.wait_received(canon_status_request().size() + canon_end_request().size(), 3000);
        EXPECT_EQ(peer_.end_requests(), ends + 1);
        printer_.clear_received();
    }
    EXPECT_NE(log_text().find("canon::get_ink_quantity: the reply holds no status fields"),
              std::string::npos);
}

TEST_F(CanonTest, InkQueryReadsLongRepliesWithinBounds) {
    // The reply buffer takes 254 bytes. A reply that goes on past it is cut
    // inside "Y=100": the cut field is not read (as 10), the fields before
    // it are.
    std::string head = "CHD:BK,CL;DWS:1561;PID:" + std::string(254 - 23 - 13, 'x') + ";";
    std::string reply = head + "CIR:K=55,Y=100;";
    ASSERT_EQ(head.size() + 12, 254u); // the cut falls after "CIR:K=55,Y=1"
    peer_.set_status_reply(reply);
    ASSERT_EQ(run("iP4000", CONTROL_INK), 0) << log_text();
    EXPECT_EQ(st_[CS_INK_BLACK], INKLEVEL_HALF);
    EXPECT_EQ(st_[CS_INK_YELLOW], INKLEVEL_OK);
    // The rest of the long reply is not the answer to the next query.
    peer_.set_status_reply("CHD:BK,CL;CIR:Y=40,K=20;");
    ASSERT_EQ(run("iP4000", CONTROL_INK), 0) << log_text();
    EXPECT_EQ(st_[CS_INK_BLACK], 200);
    EXPECT_EQ(st_[CS_INK_YELLOW], 400);
}

TEST_F(CanonTest, LateReplyIsNotTakenForTheNextAnswer) {
    peer_.set_status_reply("");
    EXPECT_EQ(run("iP4000", CONTROL_INK, 0, 0, 0, 100), ERR_TIMEOUT);
    // The answer to that query comes after the driver gave up.
    std::string late = "CHD:BK,CL;CIR:Y=40,M=0,C=100,K=55;";
    printer_.send(late);
    // The next query to the now silent printer does not read it as its own.
    EXPECT_EQ(run("iP4000", CONTROL_INK, 0, 0, 0, 100), ERR_TIMEOUT);
    EXPECT_EQ(st_[CS_INK_BLACK], INKLEVEL_ABSENT);
    EXPECT_NE(log_text().find("canon::drain_input: discarded"), std::string::npos);
}

TEST_F(CanonTest, SilentPrinterFailsWithinTheTimeOut) {
    peer_.set_status_reply("");
    EXPECT_EQ(run("iP4000", CONTROL_INK, 0, 0, 0, 200), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("canon::get_ink_quantity: no input data"), std::string::npos);
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_READY);
    EXPECT_EQ(peer_.end_requests(), 0);

    // A printer that takes no data: the status request's write times out.
    printer_.set_paused(true);
    std::string flood(1 << 20, 'x');
    port_.write_timeout(flood.data(), (int)flood.size(), 200);
    EXPECT_EQ(run("iP4000", CONTROL_INK, 0, 0, 0, 200), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("canon::get_ink_quantity: send status command failed"),
              std::string::npos);
    printer_.set_paused(false);
}

TEST_F(CanonTest, BlocksAndDumpsToAPrinterThatStopsTakingDataTimeOut) {
    // A dump far larger than the device buffers, on a printer that reads
    // nothing: the write gives up within the driver's time-out.
    write_dump("ip1500nozzlecheck", std::string(4 << 20, 'x'));
    printer_.set_paused(true);
    EXPECT_EQ(run("ip1500", CONTROL_NOZZLECHECK, 0, 0, 0, 200), ERR_TIMEOUT);
    EXPECT_NE(log_text().find("canon::driver_control: the printer does not take the command"),
              std::string::npos);
    // A BJL block once the buffers are full.
    std::string flood(1 << 20, 'x');
    port_.write_timeout(flood.data(), (int)flood.size(), 200);
    EXPECT_EQ(run("iP4000", CONTROL_CLEAN, 1, 0, 0, 200), ERR_TIMEOUT);
    st_[CS_STEP] = 0;
    EXPECT_EQ(run("iP4000", CONTROL_CHANGEHEAD, 0, 0, 0, 200), ERR_TIMEOUT);
    printer_.set_paused(false);
}

TEST_F(CanonTest, NozzleCheckBlockBytes) {
    ASSERT_EQ(run("iP4000", CONTROL_NOZZLECHECK), 0);
    std::string expect("\x1b\x5b\x4b\x02\x00\x00\x1f"
                       "BJLSTART\n@TestPrint=NozzleCheck\nBJLEND\n",
                       7 + 9 + 23 + 7);
    EXPECT_EQ(received(expect.size()), expect);
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_PRINTED);
}

TEST_F(CanonTest, HostBasedModelsSendTheirDumps) {
    // ESC ( z with media 24 is patched on the i320 only; a 24 not followed
    // by 0 and other commands stay.
    const std::string dump("AB\x1b(z\x02\x00\x18\x00"
                           "CD\x1b(z\x02\x00\x18\x01"
                           "\x1b(y\x02\x00\x18\x00",
                           25);
    std::string patched = dump;
    patched[7] = 0x07;
    write_dump("i320nozzlecheck", dump);
    write_dump("ip1500nozzlecheck", dump);
    ASSERT_EQ(run("I320", CONTROL_NOZZLECHECK, 0, 0, 0x0307), 0);
    EXPECT_EQ(received(dump.size()), patched);
    ASSERT_EQ(run("ip1500", CONTROL_NOZZLECHECK, 0, 0, 0x0307), 0);
    EXPECT_EQ(received(dump.size()), dump);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_PRINTED);
    // Missing dump: its code, nothing sent.
    EXPECT_EQ(run("ip2200", CONTROL_NOZZLECHECK), ERR_CANNOT_OPEN);
    EXPECT_NE(log_text().find("printer::get_dump_file: file not found"), std::string::npos);

    // Patch edges: a buffer under 8 bytes stays; the last possible position.
    unsigned char shortbuf[7] = {0x1b, '(', 'z', 2, 0, 24, 0};
    canon_class::patch_media_byte(shortbuf, 7, 24, 5);
    EXPECT_EQ(shortbuf[5], 24);
    unsigned char edge[8] = {0x1b, '(', 'z', 2, 0, 24, 0, 0};
    canon_class::patch_media_byte(edge, 8, 24, 5);
    EXPECT_EQ(edge[5], 5);
}

TEST_F(CanonTest, CleaningTexts) {
    struct clean_case {
        const char* model;
        int kind, group;
        const char* text;
    };
    const clean_case cases[] = {
        {"iP4000", 1, 0, "@Cleaning=1\n"},
        {"BJC7000", 1, 0, "@Cleaning=1\n"},
        {"BJC7000", 1, 1, "CleaningColor=K\n@Cleaning=1\n"},
        {"i990", 1, 1, "@Cleaning=1G1\n"},
        {"iP4000", 1, 1, "@Cleaning=1K\n"},
        {"BJC7000", 1, 2, "CleaningColor=CMY\n@Cleaning=1\n"},
        {"BJC6000", 1, 2, "@Cleaning=1COLOR\n"},
        {"Pro9500", 1, 2, "@Cleaning=1G2\n"},
        {"iP4000", 1, 2, "@Cleaning=1CMY\n"},
        {"BJC7000", 1, 3, "CleaningColor=ALL\n@Cleaning=1\n"},
        {"i9950", 1, 3, "@Cleaning=1ALL\n"},
        {"BJC7000", 2, 0, "CleaningColor=ALL\n@Cleaning=2\n"},
        {"BJC7000", 2, 2, "CleaningColor=ALL\n@Cleaning=2\n"},
        {"iP4000", 2, 0, "@Cleaning=2\n"},
        {"Pro9000", 2, 1, "@Cleaning=2G1\n"},
        {"BJC6000", 2, 1, "@Cleaning=2K\n"},
        {"pro9000", 2, 2, "@Cleaning=2G2\n"},
        {"iP4000", 2, 2, "@Cleaning=2CMY\n"},
        {"i990", 2, 3, "@Cleaning=2ALL\n"},
        {"iP4000", 3, 0, "@RollerCleaning\n"},
        {"BJC7000", 3, 1, "@RollerCleaning=Roller\n"},
        {"iP4000", 3, 2, "@RollerCleaning=Platen\n"},
    };
    for (const clean_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.kind) + "/" +
                     std::to_string(c.group));
        ASSERT_EQ(run(c.model, CONTROL_CLEAN, c.kind, c.group), 0);
        std::string expect = canon_bjl_block(c.text);
        EXPECT_EQ(received(expect.size()), expect);
        EXPECT_EQ(st_[CS_DONE], 1);
        EXPECT_EQ(st_[CS_STATE], CSSTATE_CLEANING);
    }
    // Outside the table: refused, nothing sent.
    for (int kind : {0, 4})
        EXPECT_EQ(run("iP4000", CONTROL_CLEAN, kind, 0), ERR_UNSUPPORTED);
    EXPECT_EQ(run("iP4000", CONTROL_CLEAN, 3, 3), ERR_UNSUPPORTED);
    EXPECT_NE(log_text().find("canon::clean_head: no cleaning defined for kind 3, group 3"),
              std::string::npos);
    EXPECT_EQ(printer_.received(), "");
}

TEST_F(CanonTest, AlignmentBjc7000Dialog) {
    st_[CS_STEP] = 0;
    ASSERT_EQ(run("BJC7000", CONTROL_ALIGN), 0);
    std::string page1 = canon_bjl_block("@TestPrint=Registration600\n");
    EXPECT_EQ(received(page1.size()), page1);
    EXPECT_EQ(st_[CS_STEP], 1);
    EXPECT_EQ(st_[CS_DONE], 0);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_ENTERVALUES);
    ASSERT_EQ(st_[CS_NUMROWS], 3);
    const int labels[3] = {'A', 'B', 'C'}, mins[3] = {-3, -7, -7}, maxs[3] = {3, 7, 7};
    for (int i = 0; i < 3; i++) {
        EXPECT_EQ(st_[CS_ROWLABEL + i], labels[i]);
        EXPECT_EQ(st_[CS_ROWMIN + i], mins[i]);
        EXPECT_EQ(st_[CS_ROWMAX + i], maxs[i]);
    }

    st_[CS_VALUES + 0] = 2;
    st_[CS_VALUES + 1] = -5;
    st_[CS_VALUES + 2] = 0;
    ASSERT_EQ(run("BJC7000", CONTROL_ALIGN), 0);
    std::string values = canon_bjl_block(
        "SetRegistration=Y06A+02\nSetRegistration=X06A-05\nSetRegistration=B06A000\n");
    EXPECT_EQ(received(values.size()), values);
    EXPECT_EQ(st_[CS_STEP], 4);
    EXPECT_EQ(st_[CS_DONE], 0);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_NEXTPAGE);

    ASSERT_EQ(run("BJC7000", CONTROL_ALIGN), 0);
    EXPECT_EQ(received_texts(), std::vector<std::string>{"@TestPrint=Registration1200\n"});
    EXPECT_EQ(st_[CS_NUMROWS], 1);
    EXPECT_EQ(st_[CS_ROWLABEL], 'D');

    st_[CS_VALUES] = 1;
    ASSERT_EQ(run("BJC7000", CONTROL_ALIGN), 0);
    std::string last = canon_bjl_block("SetRegistration=X12A+01\n");
    EXPECT_EQ(received(last.size()), last);
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_READY);
    EXPECT_EQ(st_[CS_STEP], 6);

    // On the end row: nothing sent, nothing changed.
    controlstatus before = st_;
    EXPECT_EQ(run("BJC7000", CONTROL_ALIGN), 0);
    EXPECT_EQ(memcmp(&before, &st_, sizeof st_), 0);
    // A step outside the table is refused.
    st_[CS_STEP] = 7;
    EXPECT_EQ(run("BJC7000", CONTROL_ALIGN), ERR_INVALID);
    st_[CS_STEP] = -1;
    EXPECT_EQ(run("BJC7000", CONTROL_ALIGN), ERR_INVALID);
    EXPECT_EQ(printer_.received(), "");
}

TEST_F(CanonTest, AlignmentResendRowsCommonModeAndSignedForm) {
    // S800: the resend row X1200G repeats adjustable row 2; the first row
    // carries the common mode line.
    st_[CS_STEP] = 1;
    for (int i = 0; i < 6; i++)
        st_[CS_VALUES + i] = i - 2;
    ASSERT_EQ(run("S800", CONTROL_ALIGN), 0);
    EXPECT_EQ(received_texts(),
              std::vector<std::string>{"ControlMode=Common\nSetRegistration=X1200A-02\n"
                                       "SetRegistration=X1200C-01\nSetRegistration=X1200E000\n"
                                       "SetRegistration=X1200I+01\nSetRegistration=X1200K+02\n"
                                       "SetRegistration=X2400L+03\nSetRegistration=X1200G000\n"});
    EXPECT_EQ(st_[CS_DONE], 1);
    // iP4300 manual (first parameter 1) writes "%+d".
    st_[CS_STEP] = 1;
    ASSERT_EQ(run("iP4300", CONTROL_ALIGN, 1), 0);
    std::vector<std::string> texts = received_texts();
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].substr(0, 40), "ControlMode=Common\nSetRegi2=1A-2\nSetRegi");
    EXPECT_NE(texts[0].find("SetRegi2=1C+0\n"), std::string::npos);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_NEXTPAGE);
    EXPECT_EQ(st_[CS_STEP], 7);
}

TEST_F(CanonTest, AlignmentRefusesValuesOutsideTheTableAndKeepsRowsApart) {
    // Values outside a row's range: refused before anything is sent, the
    // step stays for the dialog to ask again.
    const int bad[][3] = {{99, 0, 0}, {0, -99, 0}, {0, 0, 1000}, {-4, 0, 0}, {0, 8, 0}};
    for (const auto& v : bad) {
        st_[CS_STEP] = 1;
        st_[CS_DONE] = 0;
        for (int i = 0; i < 3; i++)
            st_[CS_VALUES + i] = v[i];
        EXPECT_EQ(run("BJC7000", CONTROL_ALIGN), ERR_INVALID);
        EXPECT_EQ(st_[CS_STEP], 1);
        EXPECT_EQ(st_[CS_DONE], 0);
    }
    EXPECT_NE(log_text().find("canon::set_alignment: alignment value 99 out of range -3 to 3"),
              std::string::npos);
    EXPECT_EQ(printer_.wait_received(1, 100), 0u);

    // A step in the middle of a group: each row still takes its own value
    // (B the second, C the third), not the first row's.
    st_[CS_STEP] = 2;
    st_[CS_VALUES + 0] = 2;
    st_[CS_VALUES + 1] = -5;
    st_[CS_VALUES + 2] = 7;
    ASSERT_EQ(run("BJC7000", CONTROL_ALIGN), 0);
    EXPECT_EQ(received_texts(), std::vector<std::string>{"SetRegistration=X06A-05\n"
                                                         "SetRegistration=B06A+07\n"});
    EXPECT_EQ(st_[CS_STEP], 4);
    // With a resend row after the step: S800 from its fourth row on; the
    // resend row X1200G repeats adjustable row 2 of the group.
    st_[CS_STEP] = 4;
    for (int i = 0; i < 6; i++)
        st_[CS_VALUES + i] = i - 2;
    ASSERT_EQ(run("S800", CONTROL_ALIGN), 0);
    EXPECT_EQ(received_texts(),
              std::vector<std::string>{"SetRegistration=X1200I+01\nSetRegistration=X1200K+02\n"
                                       "SetRegistration=X2400L+03\nSetRegistration=X1200G000\n"});
}

TEST_F(CanonTest, OnePageTablesFinishInOneCall) {
    struct one_page {
        const char* model;
        int p1;
        const char* text;
    };
    const one_page cases[] = {
        {"BJC6000", 0, "@TestPrint=Auto\n"},      {"i865", 0, "@TestPrint=Regi_Auto1\n"},
        {"i850", 1, "@TestPrint=Regi_Auto1\n"},   {"iP6220", 2, "@TestPrint=RegiCheck\n"},
        {"iP6220", 0, "@TestPrint=Regi_Auto1\n"},
    };
    for (const one_page& c : cases) {
        SCOPED_TRACE(c.model);
        st_[CS_STEP] = 0;
        ASSERT_EQ(run(c.model, CONTROL_ALIGN, c.p1), 0);
        EXPECT_EQ(received_texts(), std::vector<std::string>{c.text});
        EXPECT_EQ(st_[CS_DONE], 1);
        EXPECT_EQ(st_[CS_STATE], CSSTATE_READY);
        EXPECT_EQ(st_[CS_STEP], 1);
    }
    st_[CS_STEP] = 0;
    EXPECT_EQ(run("iP4000", CONTROL_ALIGN), ERR_INVALID);
    EXPECT_NE(log_text().find("canon::set_alignment: alignment not defined for this printer"),
              std::string::npos);
}

TEST_F(CanonTest, AlignmentOnHostBasedModelsSendsTheDump) {
    const std::string dump("\x1b(z\x02\x00\x18\x00\x00", 8);
    write_dump("i320align", dump);
    st_[CS_STEP] = 0;
    ASSERT_EQ(run("i320", CONTROL_ALIGN, 0, 0, 0x11), 0);
    std::string patched = dump;
    patched[5] = 0x11;
    EXPECT_EQ(received(dump.size()), patched);
    EXPECT_EQ(st_[CS_NUMROWS], 6);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_ENTERVALUES);
    EXPECT_EQ(st_[CS_ROWLABEL + 5], 'F');
    // A missing dump: its code, but the step advances and the rows appear.
    memset(&st_, 0xFF, sizeof st_);
    st_[CS_STEP] = 0;
    EXPECT_EQ(run("ip2200", CONTROL_ALIGN), ERR_CANNOT_OPEN);
    EXPECT_EQ(st_[CS_STEP], 1);
    EXPECT_EQ(st_[CS_NUMROWS], 12);
    EXPECT_EQ(printer_.received(), "");
}

TEST_F(CanonTest, EveryAlignmentTableIsWellFormed) {
    int count = 0;
    const canon_align_row* const* tables = canon_all_alignment_tables(&count);
    EXPECT_EQ(count, 31);
    for (int t = 0; t < count; t++) {
        SCOPED_TRACE(t);
        const canon_align_row* table = tables[t];
        ASSERT_EQ(table[0].kind, CANON_ROW_PATTERN);
        int r = 0, adjustable = 0;
        for (; table[r].kind != CANON_ROW_END; r++) {
            const canon_align_row& row = table[r];
            ASSERT_TRUE(row.kind == CANON_ROW_PATTERN || row.kind == CANON_ROW_SETTING);
            ASSERT_NE(row.text, nullptr);
            if (row.kind == CANON_ROW_PATTERN) {
                EXPECT_EQ(std::string(row.text).substr(0, 11), "@TestPrint=");
                adjustable = 0;
            } else if (row.min < row.max) {
                adjustable++;
                EXPECT_LE(adjustable, 16);
            } else {
                EXPECT_GE(row.min, 0);
                EXPECT_LT(row.min, adjustable); // a row already given in the group
            }
        }
    }
}

TEST_F(CanonTest, HeadAndTankExchangeSteps) {
    st_[CS_STEP] = 0;
    ASSERT_EQ(run("iP4000", CONTROL_CHANGEHEAD), 0);
    std::string block = canon_bjl_block("@ChangeHead=1\n");
    EXPECT_EQ(received(block.size()), block);
    EXPECT_EQ(st_[CS_DONE], 0);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHANGEHEAD);
    EXPECT_EQ(st_[CS_STEP], 1);
    ASSERT_EQ(run("iP4000", CONTROL_CHANGEHEAD), 0);
    EXPECT_EQ(st_[CS_DONE], 1);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHANGED);
    EXPECT_EQ(st_[CS_STEP], 2);
    ASSERT_EQ(run("iP4000", CONTROL_CHANGEHEAD), 0);
    EXPECT_EQ(st_[CS_STEP], 3);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHANGED);
    EXPECT_EQ(printer_.received(), "");

    st_[CS_STEP] = 0;
    ASSERT_EQ(run("iP4000", CONTROL_CHANGEINK), 0);
    block = canon_bjl_block("@ChangeTank=Color\n");
    EXPECT_EQ(received(block.size()), block);
    EXPECT_EQ(st_[CS_STATE], CSSTATE_CHANGEINK);
}

TEST_F(CanonTest, OtherControlsAndThePrintPathAreUnsupported) {
    for (int type : {(int)CONTROL_ROLLERCLEAN, (int)CONTROL_TESTPAGE, (int)CONTROL_SETTINGS, 99})
        EXPECT_EQ(run("iP4000", type), ERR_UNSUPPORTED) << type;
    docinfo doc;
    memset(&doc, 0, sizeof doc);
    canon_class* driver = new canon_class;
    EXPECT_EQ(driver->begin_document(&port_, &doc), ERR_UNSUPPORTED);
    // A control call without a status record is refused, not run.
    controlinfo control;
    memset(&control, 0, sizeof control);
    control.type = CONTROL_NOZZLECHECK;
    ASSERT_EQ(driver->begin_control(&port_, &doc, &control), 0);
    EXPECT_EQ(driver->printer_control(nullptr), ERR_INVALID);
    EXPECT_EQ(driver->end_control(), 0);
    delete driver;
    EXPECT_NE(log_text().find("canon::driver_document_start: printing is not available"),
              std::string::npos);
    EXPECT_EQ(printer_.received(), "");
}

} // namespace
