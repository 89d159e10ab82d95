// Driver selection: the description's Module chooses the driver; unknown
// and not-yet-available modules fail clearly; every failure releases what
// was opened and passes its own code on.
#include <cstring>
#include <string>

#include "common/test_env.h"
#include "drivers/pdrivecontrol.h"
#include "drivers/printer.h"

namespace {

// A stand-in driver that records what the selection drives.
struct driver_log {
    // Calls counted since the last reset. The tests compare created with destroyed to see that no
    // driver outlives its selection.
    int created = 0, begun = 0, controlled = 0, ended = 0, destroyed = 0;
    int begin_result = 0, end_result = 0;
    // -1 means that no begin has recorded a value yet.
    int type = -1, number = -1;
    std::string module, id;
};
// Global because the factory takes no argument through which a test could hand its own log to the
// driver.
driver_log dlog;

class stand_in_driver : public printer_class {
  public:
    stand_in_driver() { dlog.created++; }
    ~stand_in_driver() override { dlog.destroyed++; }

  protected:
    // Copies what the base class holds at this point, since the driver may be destroyed before the
    // test looks. Recording comes before the return, so a begin told to fail leaves its values
    // too.
    int driver_begin_control() override {
        dlog.begun++;
        dlog.type = control_.type;
        dlog.number = control_.number;
        dlog.module = doc_.module;
        dlog.id = doc_.id;
        return dlog.begin_result;
    }
    // Writes through status_, so the caller must pass a status. The six bytes go into the buffer
    // and write_buffer sends them on; its result becomes the result of the control.
    int driver_control() override {
        dlog.controlled++;
        (*status_)[CS_DONE] = 1;
        (*status_)[CS_STATE] = CSSTATE_PRINTED;
        put_bytes("NOZZLE", 6);
        return write_buffer(0);
    }
    // The comma operator counts the call first and then returns the result the test chose.
    int driver_end_control() override { return ++dlog.ended, dlog.end_result; }
};

// The new object belongs to the caller; the tests expect the selection to destroy it.
printer_class* make_stand_in() {
    return new stand_in_driver;
}

class DriverSelectionTest : public gj_root_fixture {
  protected:
    bool with_sample_data() const override { return true; }
    // The base fixture goes first because path() is used below. The factory table is static and
    // outlives the test, so the earlier Epson factory is kept in saved_ for TearDown to put back.
    void SetUp() override {
        gj_root_fixture::SetUp();
        dlog = driver_log();
        ASSERT_EQ(pdrivecontrol_class::set_module_factory("Epson", make_stand_in, &saved_), 0);
        out_path_ = path("tmp/out.prn");
        out_ = fopen(out_path_.c_str(), "wb+");
        ASSERT_NE(out_, nullptr);
    }
    void TearDown() override {
        pdrivecontrol_class::set_module_factory("Epson", saved_);
        // googletest runs TearDown even after a fatal failure in SetUp, so the file may not have
        // been opened.
        if (out_)
            fclose(out_);
        gj_root_fixture::TearDown();
    }
    // A copy of the Epson description under a new model name with another
    // Module word.
    void add_model(const std::string& model, const std::string& module) {
        std::string gjp = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
        size_t at = gjp.find("Module=Epson");
        ASSERT_NE(at, std::string::npos);
        // 12 is the length of "Module=Epson", so the word is replaced and the rest of the line
        // stays.
        gjp.replace(at, 12, "Module=" + module);
        write_text_file(path("share/printers/" + model + ".gjp"), gjp);
        std::string list = read_file(path("share/printers/printers.lst"));
        write_text_file(path("share/printers/printers.lst"),
                        list + "\n[" + model + "]\nNumber=900\n");
    }
    // set_driver_name must succeed even for a model that doesn't exist; such a name fails in
    // begin_control, whose code is returned. The number picks the control, and 1 is the nozzle
    // check.
    int run(pdrivecontrol_class& pd, const char* model, int number) {
        EXPECT_EQ(pd.set_driver_name(model), 0);
        pd.control()->number = number;
        return pd.begin_control(out_);
    }

    driver_factory saved_ = nullptr;
    std::string out_path_;
    FILE* out_ = nullptr;
};

TEST_F(DriverSelectionTest, ModuleWordSelectsTheDriverWithoutRegardToCase) {
    add_model("Lower_Epson", "epson");
    // Taken after the model is added and before the selection object exists, so the later
    // comparison covers what the selection allocates.
    int before = support_object->memcount();
    pdrivecontrol_class pd;
    ASSERT_EQ(run(pd, "Lower_Epson", 1), 0);
    EXPECT_EQ(dlog.created, 1);
    EXPECT_EQ(dlog.begun, 1);
    // The word reaches the driver as the description spells it; case is ignored just for the
    // lookup.
    EXPECT_EQ(dlog.module, "epson");
    EXPECT_EQ(dlog.id, "R300");
    EXPECT_EQ(dlog.number, 1);
    EXPECT_EQ(dlog.type, 2); // NOZZLECHECK
    controlstatus status;
    // Filled with 0xFF so that the values checked below must have been written by the call.
    memset(&status, 0xFF, sizeof status);
    EXPECT_EQ(pd.printer_control(&status), 0);
    EXPECT_EQ(status[CS_DONE], 1);
    EXPECT_EQ(status[CS_STATE], CSSTATE_PRINTED);
    EXPECT_EQ(pd.end_control(), 0);
    EXPECT_EQ(dlog.ended, 1);
    EXPECT_EQ(dlog.destroyed, 1);
    EXPECT_FALSE(pd.has_driver());
    // Nothing of the driver, the port cache or the command buffer is left.
    EXPECT_EQ(support_object->memcount(), before);
    EXPECT_NE(log_text().find("Report at end of pdrivecontrol_class::release_printer"),
              std::string::npos);
    // out_ is still open, and its buffered bytes must reach the file before it is read by name.
    fflush(out_);
    EXPECT_EQ(read_file(out_path_), "NOZZLE");
}

TEST_F(DriverSelectionTest, FailuresPassTheirCodeAndReleaseEverything) {
    add_model("Nobody_Printer", "Nobody");
    add_model("Canon_Copy", "Canon");
    // The Canon module stands for a family whose driver is not in the build.
    driver_factory canon = nullptr;
    // A null factory keeps the module known but without a driver. That gives ERR_UNSUPPORTED,
    // where a word that is not in the table gives ERR_INVALID.
    ASSERT_EQ(pdrivecontrol_class::set_module_factory("Canon", nullptr, &canon), 0);
    // The destructor puts the factory back on every way out of the test, including the early
    // return of a failed ASSERT.
    struct restore {
        driver_factory f;
        ~restore() { pdrivecontrol_class::set_module_factory("Canon", f); }
    } restore_canon{canon};
    struct row {
        const char* model;
        int number;
        int driver_begin; // what the stand-in's begin returns
        int expect;       // 0: any failure code of the description reader
        int begun;        // whether the driver's begin ran
        const char* message;
    } rows[] = {
        {"Nobody_Printer", 1, 0, ERR_INVALID, 0, "pdrive::access_printer: unknown printer module"},
        {"Canon_Copy", 1, 0, ERR_UNSUPPORTED, 0,
         "pdrive::access_printer: printer module not available"},
        {"Epson_Stylus_Photo_R300", 77, 0, 1, 0,
         "pdrive::printer_control: can't complete controlinfo"},
        {"No_Such_Model", 1, 0, 0, 0, "pdrive::access_printer: can't open description file"},
        {"Epson_Stylus_Photo_R300", 1, ERR_TIMEOUT, ERR_TIMEOUT, 1,
         "pdrive::begin_control: printer->begin_control failed"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.model) + " " + std::to_string(r.number));
        // The reset also clears begin_result, so the row's value has to be set after it.
        dlog = driver_log();
        dlog.begin_result = r.driver_begin;
        int before = support_object->memcount();
        pdrivecontrol_class pd;
        int rc = run(pd, r.model, r.number);
        if (r.expect == 0)
            EXPECT_NE(rc, 0);
        else
            EXPECT_EQ(rc, r.expect);
        EXPECT_EQ(dlog.begun, r.begun);
        // Holds whether the row failed before a driver was made (0 and 0) or after (1 and 1).
        EXPECT_EQ(dlog.created, dlog.destroyed);
        EXPECT_FALSE(pd.has_driver());
        EXPECT_EQ(pd.printer_control(nullptr), ERR_INVALID);
        EXPECT_EQ(support_object->memcount(), before);
        // The rows' messages all differ, so one logged for an earlier row can't satisfy a later
        // one.
        EXPECT_NE(log_text().find(r.message), std::string::npos);
    }
}

// The second begin must destroy the first driver itself: after it two are created and one
// destroyed, and end_control then destroys the other.
TEST_F(DriverSelectionTest, BeginWithoutEndReleasesTheEarlierDriver) {
    int before = support_object->memcount();
    pdrivecontrol_class pd;
    ASSERT_EQ(run(pd, "Epson_Stylus_Photo_R300", 1), 0);
    ASSERT_EQ(run(pd, "Epson_Stylus_Photo_R300", 2), 0);
    EXPECT_EQ(dlog.created, 2);
    EXPECT_EQ(dlog.destroyed, 1);
    EXPECT_EQ(pd.end_control(), 0);
    EXPECT_EQ(dlog.destroyed, 2);
    EXPECT_EQ(support_object->memcount(), before);
}

// The driver's error comes back from end_control, and the driver is destroyed all the same.
TEST_F(DriverSelectionTest, DriverFailureAtTheEndIsReported) {
    dlog.end_result = ERR_SYSCALL;
    pdrivecontrol_class pd;
    ASSERT_EQ(run(pd, "Epson_Stylus_Photo_R300", 2), 0);
    EXPECT_EQ(pd.end_control(), ERR_SYSCALL);
    EXPECT_EQ(dlog.destroyed, 1);
}

TEST_F(DriverSelectionTest, CallbackOutput) {
    struct sink {
        // A static member function converts to the plain function pointer the call expects; the
        // target string travels in arg. Returning 0 reports that the bytes were taken.
        static int take(const unsigned char* d, int n, void* arg) {
            static_cast<std::string*>(arg)->append((const char*)d, (size_t)n);
            return 0;
        }
    };
    // Declared before pd, so it is destroyed after it and the callback's target stays valid for as
    // long as pd exists.
    std::string got;
    pdrivecontrol_class pd;
    ASSERT_EQ(pd.set_driver_name("Epson_Stylus_Photo_R300"), 0);
    pd.control()->number = 1;
    ASSERT_EQ(pd.begin_control_callback(sink::take, &got), 0);
    controlstatus status{};
    EXPECT_EQ(pd.printer_control(&status), 0);
    EXPECT_EQ(pd.end_control(), 0);
    EXPECT_EQ(got, "NOZZLE");
    // A factory can be set just for module words the table knows; this one is refused.
    EXPECT_EQ(pdrivecontrol_class::set_module_factory("Nobody", nullptr), ERR_INVALID);
}

} // namespace
