// Opening the settings object, selecting configurations, the option lists of
// a model and the two saves.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "common/test_spooler.h"
#include "foundation/os.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"

namespace {

class prefs_test : public settings_fixture {};

TEST_F(prefs_test, OpensAndSelectsSampleConfiguration) {
    write_system_cfg(section(1, "Office", "office", "Epson_Stylus_Photo_R300") +
                     section(2, "Canon", "canon", "Canon_PIXMA_iP4000"));
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_num_configs(), 2);
    ASSERT_EQ(p->select_config(0), 0) << log_text();
    EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Office");
    EXPECT_EQ(p->get_item_id(GJI_QUALITY), 1);
    EXPECT_EQ(p->get_item_count(GJI_PORT), 6);
    ASSERT_EQ(p->select_config(1), 0) << log_text();
    EXPECT_STREQ(p->get_item_name(GJI_DRIVER, 0), "Canon_PIXMA_iP4000");
}

// The configurations of one model share its description read once, but
// never one that changed since: an edit of the model's own file or of the
// file that printers.lst names for it shows at the next select, and a
// removed one fails it as a first read does.
TEST_F(prefs_test, ChangedDescriptionIsReadAgainAtTheNextSelect) {
    struct edit_case {
        const char* model;
        const char* file;
        bool remove;
    };
    const edit_case cases[] = {
        {"Epson_Stylus_Photo_R300", "share/printers/Epson_Stylus_Photo_R300.gjp", false},
        {"HP_DeskJet_9xxC", "share/printers/HP_DeskJet_970C.gjp", false},
        {"Epson_Stylus_Photo_R300", "share/printers/Epson_Stylus_Photo_R300.gjp", true},
    };
    // The files were copied just now: shared from their first read on.
    struct shared_at_once {
        shared_at_once() { gjfile_class::set_list_settle_ms(0); }
        ~shared_at_once() { gjfile_class::set_list_settle_ms(gjfile_class::default_list_settle_ms); }
    } settle;
    for (const edit_case& c : cases) {
        SCOPED_TRACE(std::string(c.model) + (c.remove ? " removed" : " edited"));
        // Each case starts from the package's file.
        write_text_file(path(c.file), read_file(std::string(GJ_SHARE_DATA_DIR) + "/" +
                                                std::string(c.file).substr(6)));
        write_system_cfg(section(1, "First", "first", c.model) +
                         section(2, "Second", "second", c.model));
        prefs_class* p = open_prefs();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->select_config(0), 0) << log_text();
        const std::string before = p->get_itemval_name(GJI_CARTRIDGE, 0, 0);
        ASSERT_EQ(p->select_config(1), 0) << log_text();
        EXPECT_EQ(before, p->get_itemval_name(GJI_CARTRIDGE, 0, 0));

        if (c.remove) {
            ASSERT_EQ(std::remove(path(c.file).c_str()), 0);
            EXPECT_NE(p->select_config(0), 0);
            EXPECT_STREQ(p->get_item_strval(GJI_SHORT), "second") << "the record stays";
            continue;
        }
        // Edited in place: same file, new contents.
        std::string text = read_file(path(c.file));
        const std::string key = "[Cartridge0]\nName=\"";
        size_t at = text.find(key);
        ASSERT_NE(at, std::string::npos);
        size_t end = text.find('"', at + key.size());
        text.replace(at + key.size(), end - at - key.size(), "Edited cartridge");
        write_text_file(path(c.file), text);
        ASSERT_EQ(p->select_config(0), 0) << log_text();
        EXPECT_STREQ(p->get_itemval_name(GJI_CARTRIDGE, 0, 0), "Edited cartridge");
        ASSERT_EQ(p->select_config(1), 0) << log_text();
        EXPECT_STREQ(p->get_itemval_name(GJI_CARTRIDGE, 0, 0), "Edited cartridge");
    }
}

} // namespace

namespace {

class spooler_seam_test : public settings_fixture {
  protected:
    void open_three(int cups) {
        os_object->set_cups(cups);
        write_three_configs("");
        p = open_prefs();
        ASSERT_NE(p, nullptr);
    }
    prefs_class* p = nullptr;
};

// Without a CUPS server open goes on; the CUPS port types are offered.
TEST_F(spooler_seam_test, OpenToleratesMissingCups) {
    spooler->state.open_result = ERR_NO_CUPS;
    open_three(1);
    EXPECT_EQ(spooler->state.last_cups, 1);
    EXPECT_EQ(p->get_item_count(GJI_PORT), 8);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_EQ(p->get_item_count(GJI_PORT), 8);
    EXPECT_EQ(p->get_item_value(GJI_CUPS), 1);
    EXPECT_EQ(p->get_spooler()->remembered_count(), 3);
    EXPECT_STREQ(p->get_spooler()->remembered_name(1), "photo");
}

TEST_F(spooler_seam_test, OtherSpoolerErrorsFailOpen) {
    spooler->state.open_result = ERR_INVALID;
    os_object->set_cups(1);
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300"));
    prefs_class prefs;
    EXPECT_EQ(prefs.open(), ERR_INVALID);
    prefs.close();
}

// The setup program's save removes the queues of deleted configurations and
// of renamed ones (the new name is created by the write), never an empty
// name, and reports a deletion that failed, trying it again next time.
TEST_F(spooler_seam_test, UpdateSpoolerRemovesOldQueues) {
    open_three(1);
    ASSERT_EQ(p->select_config(0), 0);
    ASSERT_EQ(p->set_item_strval(GJI_SHORT, "office"), 0);
    ASSERT_EQ(p->store_config(1), 0);
    ASSERT_EQ(p->delete_config(2), 0);
    ASSERT_EQ(p->delete_config(1), 0);
    spooler->state.failing_deletes = {"photo"};
    EXPECT_EQ(p->update_spooler(), ERR_INVALID);
    EXPECT_EQ(spooler->state.deleted, (std::vector<std::string>{"gj0"}));
    EXPECT_EQ(spooler->state.updates, 1);
    EXPECT_EQ(spooler->state.writes, 1);
    EXPECT_NE(
        log_text().find("spoolsystem::delete_removed_printers: could not delete queue 'photo'"),
        std::string::npos);
    EXPECT_EQ(p->get_spooler()->remembered_count(), 1);

    spooler->state.failing_deletes.clear();
    EXPECT_EQ(p->update_spooler(), 0);
    EXPECT_EQ(spooler->state.deleted, (std::vector<std::string>{"gj0", "photo"}));
    EXPECT_EQ(p->update_spooler(), 0);
    EXPECT_EQ(spooler->state.deleted.size(), 2u);
    std::string file = read_file(system_cfg_path());
    EXPECT_EQ(file.find("Name=\"Photo\""), std::string::npos);
    EXPECT_NE(file.find("Short=\"office\""), std::string::npos);
}

// CUPS names queues without regard to case: a short name whose case
// changed keeps its queue.
TEST_F(spooler_seam_test, ShortNameCaseChangeKeepsCupsQueue) {
    open_three(1);
    ASSERT_EQ(p->select_config(1), 0);
    ASSERT_EQ(p->set_item_strval(GJI_SHORT, "PHOTO"), 0);
    ASSERT_STREQ(p->get_item_strval(GJI_SHORT), "PHOTO");
    ASSERT_EQ(p->store_config(1), 0);
    EXPECT_EQ(p->update_spooler(), 0);
    EXPECT_TRUE(spooler->state.deleted.empty());
    EXPECT_STREQ(p->get_spooler()->remembered_name(1), "PHOTO");
}

// Under LPR the queues are the section names.
TEST_F(spooler_seam_test, LprRemembersSectionNames) {
    open_three(0);
    EXPECT_EQ(spooler->state.last_cups, 0);
    EXPECT_STREQ(p->get_spooler()->remembered_name(2), "glimm3");
    ASSERT_EQ(p->delete_config(0), 0);
    EXPECT_EQ(p->update_spooler(), 0);
    EXPECT_EQ(spooler->state.deleted, (std::vector<std::string>{"glimm1"}));
    EXPECT_EQ(p->get_job_state(7), 0);
}

// The configuration program's save clears the changed mark even when the
// reselect afterwards fails.
TEST_F(spooler_seam_test, WriteConfigClearsChangedMark) {
    open_three(0);
    ASSERT_EQ(p->select_config(0), 0);
    ASSERT_EQ(p->store_config(1), 0);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_EQ(p->get_item_value(GJI_CHANGED), 1);
    // The reselect fails after the file and the spooler were written: the
    // save is reported as done, the failed reselect only in the log.
    std::remove(path("share/printers/Epson_Stylus_Photo_R300.gjp").c_str());
    EXPECT_EQ(p->write_config(), 0);
    EXPECT_EQ(p->get_item_value(GJI_CHANGED), 0);
    EXPECT_EQ(spooler->state.writes, 1);
    EXPECT_NE(log_text().find("prefs::write_config: saved, but the configuration could not be "
                              "selected again"),
              std::string::npos);

    // A failing spooler write is reported and the selection is kept.
    spooler->state.write_result = ERR_CANNOT_OPEN;
    EXPECT_EQ(p->write_config(), ERR_CANNOT_OPEN);
}

// Language texts: a file without the cartridge section shows the keys and
// says so; other lists are localised. A list whose section is missing never
// takes texts from another section (the first one, where the file's cursor
// then stands).
TEST_F(spooler_seam_test, LanguageTextsAndMissingSections) {
    write_text_file(path("share/locale/glimmerjet_en.loc"),
                    "[size]\nA4=\"A4 (210 x 297 mm)\"\nErrorDiffusion=\"not a size\"\n"
                    "[colormode]\ncolor_gray=\"Shades of grey\"\n"
                    "[paper]\n[mode]\n[colorspace]\n[feed]\n[tray]\n[duplex]\n[control]\n");
    open_three(0);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_NE(log_text().find("prefs::get_description: locale section 'cartridge' not found"),
              std::string::npos);
    EXPECT_STREQ(p->get_itemval_text(GJI_CARTRIDGE, 0), "Color cartridges");
    EXPECT_STREQ(p->get_itemval_text(GJI_COLORMODE, 1), "Shades of grey");
    EXPECT_STREQ(p->get_itemval_text(GJI_COLORMODE, 0), "Black&White");
    EXPECT_STREQ(p->get_itemval_name(GJI_PAGESIZE, 1, 0), "A4");
    EXPECT_STREQ(p->get_itemval_name(GJI_PAGESIZE, 1, 1), "A4 (210 x 297 mm)");
    EXPECT_STREQ(p->get_itemval_text(GJI_DITHERING, 0), "Error Diffusion (New)");
    EXPECT_STREQ(p->get_itemval_text(GJI_DUPLEX_ADVANCED, 0), "Manual (quicker)");
    EXPECT_STREQ(p->get_config_strval(0, GJI_PORT), "");
    EXPECT_EQ(p->get_default_config(), 0);
}

} // namespace
