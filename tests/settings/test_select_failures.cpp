// Selections that fail and models that change: a failed select leaves the
// record and its lists as they were and lets no store write half-loaded
// settings; a new model leaves no list entry pointing into the description
// it closed.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "common/test_spooler.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "spooler/ppdfile.h"

namespace {

class select_failure_test : public settings_fixture {
  protected:
    // Office and Photo of the Epson model, Canon of the Canon model, and a
    // configuration of a model that is not in the model list.
    prefs_class* open_four() {
        write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") +
                         section(2, "Photo", "photo", "Epson_Stylus_Photo_R300") +
                         section(3, "Canon", "canon", "Canon_PIXMA_iP4000") +
                         section(4, "Gone", "gone", "No_Such_Model"));
        return open_prefs();
    }
    std::vector<std::string> names(prefs_class* p, prefs_item item) {
        std::vector<std::string> out;
        for (int i = 0; i < p->get_item_count(item); i++)
            out.push_back(p->get_itemval_name(item, i, 0));
        return out;
    }
};

// The model's description moved away, or a model that the list does not
// know: the select fails, the record selected before stays current with its
// lists, a store says that nothing was selected, and the save writes every
// configuration as it was read.
TEST_F(select_failure_test, FailedSelectLeavesRecordAndStoresNothing) {
    struct row {
        const char* what;
        int index;
        const char* removed; // description removed first, or null
    };
    const row rows[] = {
        {"description missing", 2, "share/printers/Canon_PIXMA_iP4000.gjp"},
        {"unknown model", 3, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        prefs_class* p = open_four();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->select_config(1), 0) << log_text();
        p->set_item_value(GJI_BRIGHTNESS, 9);
        const std::vector<std::string> papers = names(p, GJI_PAPER);
        ASSERT_FALSE(papers.empty());
        if (r.removed) {
            ASSERT_EQ(std::remove(path(r.removed).c_str()), 0);
        }

        EXPECT_NE(p->select_config(r.index), 0);
        EXPECT_EQ(p->get_selected_index(), 1);
        EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Photo");
        EXPECT_EQ(p->get_item_value(GJI_BRIGHTNESS), 9);
        EXPECT_EQ(names(p, GJI_PAPER), papers);
        EXPECT_EQ(p->store_config(0), ERR_INVALID);
        EXPECT_NE(log_text().find("prefs_class::store_config: the last select failed; nothing "
                                  "stored"),
                  std::string::npos);
        // A select out of the list counts as failed too.
        ASSERT_EQ(p->select_config(0), 0);
        EXPECT_EQ(p->select_config(4), ERR_INVALID);
        EXPECT_EQ(p->store_config(0), ERR_INVALID);

        EXPECT_EQ(p->write_config(), 0);
        std::string after = read_file(system_cfg_path());
        EXPECT_EQ(after.find("=-1"), std::string::npos) << after;
        EXPECT_NE(after.find("Driver=\"No_Such_Model\""), std::string::npos);
        EXPECT_EQ(p->get_num_configs(), 4);
        if (r.removed)
            write_text_file(path(r.removed), read_file(std::string(GJ_SHARE_DATA_DIR) +
                                                       "/printers/Canon_PIXMA_iP4000.gjp"));
        // The next good select stores again.
        ASSERT_EQ(p->select_config(0), 0);
        EXPECT_EQ(p->store_config(1), 0);
    }
}

// A new model re-points the paper and quality lists into its own
// description: they are the lists that selecting a configuration of that
// model gives, read from memory that is still open (AddressSanitizer watches
// the reads).
TEST_F(select_failure_test, ModelChangeRebuildsPaperAndModeLists) {
    prefs_class* p = open_four();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->select_config(2), 0) << log_text();
    const std::vector<std::string> canon_papers = names(p, GJI_PAPER);
    const std::vector<std::string> canon_modes = names(p, GJI_QUALITY);
    ASSERT_EQ(p->select_config(0), 0);
    ASSERT_NE(names(p, GJI_PAPER), canon_papers);

    int canon = -1;
    for (int i = 0; i < p->get_item_count(GJI_DRIVER); i++)
        if (std::string(p->get_itemval_name(GJI_DRIVER, i, 0)) == "Canon_PIXMA_iP4000")
            canon = i;
    ASSERT_GE(canon, 0);
    ASSERT_EQ(p->set_item_value(GJI_DRIVER, canon), 0);
    EXPECT_EQ(names(p, GJI_PAPER), canon_papers);
    EXPECT_EQ(names(p, GJI_QUALITY), canon_modes);
    EXPECT_STREQ(p->get_item_text(GJI_DRIVER), "Canon_PIXMA_iP4000");
}

// A PPD's defaults name the model (the same one, as in every PPD that the
// library writes) and a paper, but no cartridge, which a model with one
// cartridge never has: the paper is found in the reopened description.
TEST_F(select_failure_test, PpdDefaultsWithModelAndPaperReadTheOpenDescription) {
    prefs_class* p = open_four();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->select_config(0), 0) << log_text();
    const int papers = p->get_item_count(GJI_PAPER);
    ASSERT_GT(papers, 2);
    const std::string wanted = p->get_itemval_name(GJI_PAPER, papers - 1, 0);
    const std::string media = gjfile_class::ppd_name(wanted.c_str());
    const int before = p->get_item_value(GJI_PAPER);
    ASSERT_NE(before, papers - 1);

    std::unique_ptr<ini_class> ini(new ini_class);
    ASSERT_EQ(ini->create(), 0);
    ini->add_section("Defaults");
    ini->add_item("PrinterDriver");
    const std::string model = gjfile_class::ppd_name("Epson_Stylus_Photo_R300");
    ini->add_param_string(model.c_str());
    ini->add_item("MediaType");
    ini->add_param_string(media.c_str());
    ppdfile_class ppd;
    ASSERT_EQ(ppd.read_defaults(p, ini.get()), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAPER), papers - 1);
    EXPECT_EQ(p->get_item_name(GJI_PAPER, 0), wanted);
    EXPECT_GT(p->get_item_count(GJI_QUALITY), 0);
}

} // namespace
