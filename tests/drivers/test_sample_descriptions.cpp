// Every maintenance entry of every sample printer description, run through
// the maintenance control against the simulated printer of its family: the
// entries that need the printer's replies on the simulated printer's local
// port, the others through a stand-in lpr that hands the job (without its
// raw header, as the raw filter does) to the same simulated printer. Each
// entry must succeed, step by step, until the dialog would close.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "common/canon_sim.h"
#include "common/hp_sim.h"
#include "common/ieee_sim.h"
#include "common/sim_printer.h"
#include "common/test_spooler.h"
#include "drivers/utility.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

// The Epson printer's channel 2 for the whole description: the ink status
// as the simulated Epson printer gives it, and the cartridge exchange
// ("xi" moves the carriage: 01 to the exchange position, 80 or FF back
// home; "cx" polls where it is, answering once that it is still moving;
// "ei" ends the exchange).
class epson_exchange_printer {
  public:
    explicit epson_exchange_printer(sim_printer& sim)
        : model_(model_sim_),
          peer_(
              sim, [this](const std::string& m) { return answer(m); }, ieee_peer_options{}) {
        model_.set_inks({{0, 42}, {3, 60}, {4, 55}, {5, 30}, {6, 25}, {7, 20}});
    }
    int exchanges() const { return exchanges_; }

  private:
    std::string answer(const std::string& m) {
        if (m == std::string("st\x01\x00\x01", 5))
            return model_.binary_status();
        if (m.size() == 5 && m.compare(0, 4, std::string("xi\x01\x00", 4)) == 0) {
            home_ = (unsigned char)m[4] == 0x80 || (unsigned char)m[4] == 0xFF;
            moving_ = true;
            exchanges_++;
            return "xi:OK;";
        }
        if (m == std::string("cx\x01\x00\x01", 5)) {
            if (moving_) {
                moving_ = false;
                return "cx:FF;";
            }
            return home_ ? "cx:00;" : "cx:01;";
        }
        if (m == std::string("ei\x01\x00\x00", 5))
            return "ei:OK;";
        return std::string();
    }

    sim_printer model_sim_; // only lends its status reply
    epson_sim model_;
    ieee_peer peer_;
    bool home_ = true, moving_ = false;
    int exchanges_ = 0;
};

const char* const raw_header =
    "[Glimmerjet_Header_Start]\nGJHEADER=raw\n[Glimmerjet_Header_Stop]\n";

class SampleDescriptionTest : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        bin_ = path("standin");
        mkdir(bin_.c_str(), 0755);
        // lpr: counts its jobs, refuses a job without the raw header and
        // passes the rest on to the simulated printer.
        write_text_file(bin_ + "/lpr",
                        std::string("#!/bin/sh\nfor last in \"$@\"; do :; done\n"
                                    "echo job >> \"$0.jobs\"\n"
                                    "n=") +
                            std::to_string(strlen(raw_header)) +
                            "\nhead -c $n \"$last\" | cmp -s - \"$0.header\" || exit 2\n"
                            "tail -c +$((n + 1)) \"$last\" > \"$GJ_SIM_DEVICE\"\n");
        write_text_file(bin_ + "/lpr.header", raw_header);
        chmod((bin_ + "/lpr").c_str(), 0755);
        old_path_ = getenv("PATH") ? getenv("PATH") : "";
        setenv("PATH", (bin_ + ":" + old_path_).c_str(), 1);
    }
    void TearDown() override {
        setenv("PATH", old_path_.c_str(), 1);
        unsetenv("GJ_SIM_DEVICE");
        settings_fixture::TearDown();
    }
    // The sample descriptions, by model name.
    std::vector<std::string> sample_models() {
        std::vector<std::string> models;
        if (DIR* d = opendir(path("share/printers").c_str())) {
            while (dirent* e = readdir(d)) {
                std::string name = e->d_name;
                if (name.size() > 4 && name.compare(name.size() - 4, 4, ".gjp") == 0)
                    models.push_back(name.substr(0, name.size() - 4));
            }
            closedir(d);
        }
        return models;
    }
    int jobs() {
        std::string file = bin_ + "/lpr.jobs";
        std::string text = file_exists(file) ? read_file(file) : "";
        return (int)std::count(text.begin(), text.end(), '\n');
    }
    // Runs one entry the way the maintenance dialog does: from step 0 until
    // it reports done, giving the middle of each published range as the
    // user's values. The number of calls, or -1 when a call failed.
    int run_entry(utility_class& u, int index, controlstatus& st, std::string* why) {
        memset(&st, 0xFF, sizeof st);
        st[CS_STEP] = 0;
        st[CS_ANSWER] = 0;
        for (int call = 1; call <= 8; call++) {
            int rc = u.printer_control(index, &st);
            if (rc != 0 || st[CS_STATE] == CSSTATE_FAILED) {
                *why = "call " + std::to_string(call) + ": result " + std::to_string(rc) +
                       ", state " + std::to_string(st[CS_STATE]) + "\n" + log_text();
                return -1;
            }
            if (st[CS_DONE] == 1)
                return call;
            if (st[CS_STATE] == CSSTATE_ENTERVALUES)
                for (int r = 0; r < st[CS_NUMROWS] && r < 16; r++)
                    st[CS_VALUES + r] = (st[CS_ROWMIN + r] + st[CS_ROWMAX + r]) / 2;
        }
        *why = "never done";
        return -1;
    }

    std::string bin_, old_path_;
};

TEST_F(SampleDescriptionTest, EveryEntryOfEverySampleSucceeds) {
    const std::vector<std::string> models = sample_models();
    ASSERT_GE(models.size(), 4u);
    int entries_run = 0;
    for (const std::string& model : models) {
        SCOPED_TRACE(model);
        os_object->set_cups(0);
        write_system_cfg(section(1, "Sample", "sample", model));
        prefs_class* prefs = open_prefs();
        ASSERT_NE(prefs, nullptr);
        utility_class u;
        ASSERT_EQ(u.open(prefs), 0);
        ASSERT_EQ(u.select_config(0), 0) << log_text();

        // The simulated printer of the family.
        sim_printer sim;
        std::unique_ptr<canon_peer> canon;
        std::unique_ptr<hp_sim> hp;
        std::unique_ptr<epson_exchange_printer> epson;
        std::string local = sim.device_path();
        std::string spooled_to = sim.device_path();
        if (model.compare(0, 5, "Canon") == 0) {
            canon.reset(new canon_peer(sim));
            canon->set_status_reply("PID:iP4000;CHD:BK,CL;DWS:1561;CIR:K=55,C=100,M=80,Y=40;");
        } else if (model.compare(0, 2, "HP") == 0) {
            hp.reset(new hp_sim);
            hp->set_device_id("MFG:HP;MDL:DeskJet 970C;CMD:PCL;VSTATUS:$0B0,ff,DN,I,KP060,CP025;");
            local = hp_sim::node();
            spooled_to = hp->printer().device_path();
        } else if (model.compare(0, 5, "Epson") == 0) {
            epson.reset(new epson_exchange_printer(sim));
        }
        setenv("GJ_SIM_DEVICE", spooled_to.c_str(), 1);
        ASSERT_EQ(prefs->set_item_strval(GJI_PORTNAME, local.c_str()), 0);
        u.probe_port();

        const int first = UTILITY_GENERIC_PAGES;
        const int count = prefs->get_item_count(GJI_CONTROLS);
        if (!canon && !hp && !epson) {
            EXPECT_EQ(count, 0) << "entries of a family without a simulated printer";
        }
        for (int i = first; i < first + count; i++) {
            const control_entry* e = u.get_control(i);
            ASSERT_NE(e, nullptr);
            SCOPED_TRACE(e->name);
            const int jobs_before = jobs();
            sim_printer& printer = hp ? hp->printer() : sim;
            printer.clear_received();
            std::string why;
            controlstatus st;
            int calls = run_entry(u, i, st, &why);
            EXPECT_GT(calls, 0) << why;
            // An ink query shows the levels the simulated printer holds.
            if (e->type == CONTROL_INK) {
                EXPECT_GT(st[CS_INK_BLACK], 0);
                EXPECT_GT(st[CS_INK_CYAN], 0);
            }
            entries_run++;
            // What went out reached the printer: on the port directly, or
            // as one job per step that had something to send.
            if (e->local_port) {
                EXPECT_EQ(jobs(), jobs_before);
            } else {
                EXPECT_GE(jobs(), jobs_before + 1);
                EXPECT_LE(jobs(), jobs_before + calls);
                EXPECT_GT(printer.wait_received(1, 2000), 0u);
            }
        }
        if (epson) {
            EXPECT_EQ(epson->exchanges(), 2); // out to the exchange position and home
        }
        u.close();
    }
    EXPECT_GT(entries_run, 10);
}

} // namespace
