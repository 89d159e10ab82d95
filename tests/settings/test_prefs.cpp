// Opening the settings object, selecting configurations, the option lists of
// a model and the two saves.
#include <gtest/gtest.h>

#include "common/test_spooler.h"
#include "foundation/os.h"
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

}  // namespace
