// The numbered setting items: number items and their bounds, read-only
// items, list fallbacks, the nearest quality level, page-size kinds,
// computed values and the cascades from model to cartridge to paper to
// quality.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_spooler.h"
#include "foundation/os.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"

namespace {

class items_test : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        write_system_cfg(section(1, "Epson", "epson", "Epson_Stylus_Photo_R300") +
                         section(2, "Canon", "canon", "Canon_PIXMA_iP4000"));
        p = open_prefs();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->select_config(0), 0) << log_text();
    }
    // Position of the entry with this key, -1 when none.
    int position_of(prefs_item item, const char* key) {
        for (int i = 0; i < p->get_item_count(item); i++)
            if (std::strcmp(p->get_itemval_name(item, i, 0), key) == 0)
                return i;
        return -1;
    }
    prefs_class* p = nullptr;
};

TEST_F(items_test, NumberItemsStoreAndReportTheirBounds) {
    struct row {
        prefs_item item;
        int min, max, value;
    };
    const row rows[] = {
        {GJI_BRIGHTNESS, -50, 50, 17},
        {GJI_CONTRAST, -50, 50, -17},
        {GJI_INKVOLUME, -50, 50, 4},
        {GJI_SCREENGAMMA, 60, 300, 250},
        {GJI_COLORSATURATION, -50, 50, 5},
        {GJI_INTENSITY_Y, -50, 50, 1},
        {GJI_INTENSITY_M, -50, 50, 2},
        {GJI_INTENSITY_C, -50, 50, 3},
        {GJI_INTENSITY_K, -50, 50, -3},
        {GJI_INKLIMIT, -50, 50, 6},
        {GJI_LIMIT_Y, -50, 50, 7},
        {GJI_LIMIT_M, -50, 50, 8},
        {GJI_LIMIT_C, -50, 50, 9},
        {GJI_LIMIT_K, -50, 50, 10},
        {GJI_BRIGHT_C, -50, 50, 11},
        {GJI_BRIGHT_M, -50, 50, 12},
        {GJI_UCR, -50, 50, 13},
        {GJI_TAC, -50, 50, 14},
        {GJI_GREYTONE_A, -50, 50, 15},
        {GJI_GREYTONE_B, -50, 50, 16},
        {GJI_REFLIGHT, 5000, 8000, 7000},
        {GJI_NUMBER_UP, 1, 4, 2},
        {GJI_TEXT_CPI, 1, 100, 12},
        {GJI_TEXT_LPI, 1, 100, 8},
        {GJI_IMAGE_SCALING, 1, 10000, 250},
        {GJI_IMAGE_DPI, 10, 10000, 600},
        {GJI_A2PS_COLUMNS, 1, 8, 3},
        {GJI_PROFILE_MAXINK, 175, 300, 200},
        {GJI_PROFILE_3C, 0, 3, 2},
        {GJI_PIC_WIDTH, 0, PREFS_DEFAULT_MAX, 5000},
        {GJI_PIC_HEIGHT, 0, PREFS_DEFAULT_MAX, 4000},
        {GJI_GS_X_OFFSET, PREFS_DEFAULT_MIN, PREFS_DEFAULT_MAX, 40},
        {GJI_MIRROR, PREFS_DEFAULT_MIN, PREFS_DEFAULT_MAX, 1},
        {GJI_INTENT, PREFS_DEFAULT_MIN, PREFS_DEFAULT_MAX, 4},
        {GJI_COPIES, 1, 99, 150}, // only the GUI bounds say 99
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.item);
        EXPECT_EQ(p->get_item_min(r.item), r.min);
        EXPECT_EQ(p->get_item_max(r.item), r.max);
        EXPECT_EQ(p->set_item_value(r.item, r.value), 0);
        EXPECT_EQ(p->get_item_value(r.item), r.value);
        EXPECT_EQ(p->get_item_count(r.item), r.item == GJI_INTENT ? 6 : -1);
    }
    EXPECT_EQ(p->set_item_value(GJI_COPIES, 0), 0);
    EXPECT_EQ(p->get_item_value(GJI_COPIES), 1);
    EXPECT_NE(log_text().find("prefs_class::set_item_value: copies out of range"),
              std::string::npos);
}

// Read-only numbers, computed values, views, count-only items and text
// items: set_item_value refuses them and changes nothing.
TEST_F(items_test, ReadOnlyItemsRefuseSets) {
    const prefs_item read_only[] = {
        GJI_USER_CHANGED,     GJI_DEVICE_URI,      GJI_DRIVER_FILE,   GJI_PRINTER_NUMBER,
        GJI_CARTRIDGE_COLOR,  GJI_PAGESIZE_CUSTOM, GJI_GS_XDPI,       GJI_GS_YDPI,
        GJI_E2R_XDPI,         GJI_E2R_YDPI,        GJI_E2R_WIDTH,     GJI_E2R_HEIGHT,
        GJI_COLORSPACE_DESCR, GJI_CMYKSPACE_DESCR, GJI_CUPS,          GJI_GS_WIDTH,
        GJI_GS_HEIGHT,        GJI_PRINT_WIDTH,     GJI_PRINT_HEIGHT,  GJI_PRINT_LEFT,
        GJI_PRINT_TOP,        GJI_CONTROLS,        GJI_PAPER_FILE,    GJI_PAPER_STATE,
        GJI_PAPER_CARTRIDGE,  GJI_PAPER_QUALITY,   GJI_PAPER_PRINTER, GJI_PAPER_PAPERNAME,
        GJI_PAPER_MAXINK,     GJI_PAPER_3C,        GJI_PAPER_CLASS,   GJI_PAPER_ICCCOPYRIGHT,
        GJI_PAPER_MEDIACODE,  GJI_PRINTABLE_WIDTH, GJI_TESTPAGE,      GJI_SETTINGS,
        GJI_RESERVED_175,     GJI_RESERVED_176,    GJI_BORDERLESS,    GJI_BORDERLESS_WIDTHS,
        GJI_CD_PRINTING,      GJI_CD_PAGESIZE,     GJI_NAME,          GJI_GS_DEVICE};
    for (prefs_item item : read_only) {
        SCOPED_TRACE(item);
        int before = p->get_item_value(item);
        EXPECT_EQ(p->set_item_value(item, 12345), ERR_INVALID);
        EXPECT_EQ(p->get_item_value(item), before);
    }
    EXPECT_EQ(p->get_item_value(GJI_NAME), -1);
    EXPECT_EQ(p->get_item_value(GJI_RESERVED_176), -1);
    EXPECT_EQ(p->get_item_count(GJI_RESERVED_176), -1);
    EXPECT_STREQ(p->get_itemval_text(GJI_RESERVED_176, 0), "");
    EXPECT_EQ(p->get_item_strval(GJI_COPIES), nullptr);
    EXPECT_NE(log_text().find("prefs_class::get_item_strval: item not available"),
              std::string::npos);
}

TEST_F(items_test, OutOfRangeListValuesSelectTheFirstEntry) {
    int feeds = p->get_item_count(GJI_FEED);
    ASSERT_GT(feeds, 1);
    for (int bad : {-1, feeds}) {
        ASSERT_EQ(p->set_item_value(GJI_FEED, 1), 0);
        EXPECT_EQ(p->set_item_value(GJI_FEED, bad), 0);
        EXPECT_EQ(p->get_item_value(GJI_FEED), 0);
    }
    EXPECT_NE(log_text().find("prefs_class::set_item_value: feed number out of range"),
              std::string::npos);
    // An id that is not in the list selects entry 0.
    ASSERT_EQ(p->set_item_value(GJI_FEED, 1), 0);
    EXPECT_EQ(p->set_item_id(GJI_FEED, 999), 0);
    EXPECT_EQ(p->get_item_value(GJI_FEED), 0);
    // Under LPR the two CUPS-only port types are out of range.
    EXPECT_EQ(p->get_item_count(GJI_PORT), 6);
    EXPECT_EQ(p->set_item_value(GJI_PORT, 6), 0);
    EXPECT_EQ(p->get_item_value(GJI_PORT), 0);
}

// Driver settings are range-tested like every list, and a setting the model
// does not have stores nothing.
TEST_F(items_test, DriverSettingChoices) {
    ASSERT_EQ(p->get_item_count(GJI_SETTINGS), 2); // print direction + SettingB
    EXPECT_STREQ(p->get_itemval_name(GJI_SETTINGS, 0, 0), "");
    EXPECT_EQ(p->get_itemval_id(GJI_SETTINGS, 1), 1);
    EXPECT_EQ(p->get_item_count(GJI_SETTING), 3);
    EXPECT_EQ(p->set_item_value(GJI_SETTING, 2), 0);
    EXPECT_EQ(p->get_item_value(GJI_SETTING), 2);
    EXPECT_EQ(p->set_item_value(GJI_SETTING, 7), 0);
    EXPECT_EQ(p->get_item_value(GJI_SETTING), 0);
    prefs_item third = static_cast<prefs_item>(GJI_SETTING + 2);
    EXPECT_EQ(p->set_item_value(third, 1), ERR_INVALID);
    EXPECT_EQ(p->get_item_value(third), -1);
    EXPECT_EQ(p->get_item_count(third), -1);
    EXPECT_STREQ(p->get_itemval_text(third, 0), "");
}

// Ties go to the later entry; the paper's own modes replace the generic
// ones of the same quality number.
TEST_F(items_test, NearestQualityLevel) {
    int glossy = position_of(GJI_PAPER, "Glossy photo paper");
    ASSERT_GE(glossy, 0);
    ASSERT_EQ(p->set_item_value(GJI_PAPER, glossy), 0);
    ASSERT_EQ(p->get_item_count(GJI_QUALITY), 4);
    EXPECT_EQ(p->get_itemval_level(GJI_QUALITY, 2), 3);
    EXPECT_EQ(p->get_itemval_level(GJI_QUALITY, 3), 4);
    EXPECT_EQ(p->set_item_level(GJI_QUALITY, 2), 0); // levels 1 and 3 are both 1 away
    EXPECT_EQ(p->get_item_level(GJI_QUALITY), 3);
    EXPECT_EQ(p->set_item_level(GJI_QUALITY, 100), 0);
    EXPECT_EQ(p->get_item_level(GJI_QUALITY), 4);
    EXPECT_STREQ(p->get_item_info(GJI_QUALITY), "5760 x 1440 dpi on glossy paper");
    // Back to plain paper the nearest level to 4 is the generic Fine (2).
    ASSERT_EQ(p->set_item_value(GJI_PAPER, position_of(GJI_PAPER, "Plain paper")), 0);
    EXPECT_EQ(p->get_item_level(GJI_QUALITY), 2);
    EXPECT_EQ(p->get_itemval_level(GJI_PAPER, 0), -1);
}

TEST_F(items_test, CascadeFromModelToCartridgeToPaperToQuality) {
    // The black cartridge has no modes for glossy paper and CDs.
    int papers = p->get_item_count(GJI_PAPER);
    ASSERT_EQ(p->set_item_value(GJI_CARTRIDGE, 1), 0);
    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), 1);
    EXPECT_EQ(p->get_item_count(GJI_PAPER), papers - 2);
    EXPECT_EQ(position_of(GJI_PAPER, "Glossy photo paper"), -1);
    EXPECT_EQ(p->get_item_value(GJI_CARTRIDGE_COLOR), 0);

    // The paper class list follows the selected paper.
    ASSERT_EQ(p->set_item_value(GJI_CARTRIDGE, 0), 0);
    int cd_paper = position_of(GJI_PAPER, "CD/DVD");
    ASSERT_GE(cd_paper, 0);
    ASSERT_EQ(p->set_item_value(GJI_PAPER, cd_paper), 0);
    EXPECT_EQ(p->get_item_count(GJI_QUALITY), 3);

    // Choosing a paper class picks its paper and the last print mode.
    int glossy_class = -1;
    for (int i = 0; i < p->get_item_count(GJI_PROFILE_PAPERCLASS); i++)
        if (std::strcmp(p->get_itemval_text(GJI_PROFILE_PAPERCLASS, i), "Glossy paper") == 0)
            glossy_class = i;
    ASSERT_GE(glossy_class, 0);
    ASSERT_EQ(p->set_item_value(GJI_PROFILE_PAPERCLASS, glossy_class), 0);
    EXPECT_EQ(p->get_item_id(GJI_PAPER), 2);
    EXPECT_EQ(p->get_item_value(GJI_QUALITY), p->get_item_count(GJI_QUALITY) - 1);

    // A new model rescans the description.
    ASSERT_EQ(p->set_item_value(GJI_DRIVER, 1), 0);
    EXPECT_STREQ(p->get_item_name(GJI_DRIVER, 0), "Canon_PIXMA_iP4000");
    EXPECT_STREQ(p->current_config()->driver, "Canon_PIXMA_iP4000");
    EXPECT_EQ(p->get_item_value(GJI_PRINTER_NUMBER), 40);
}

// The CD printer offers seven paper classes, the others six without CDs.
TEST_F(items_test, PaperClassListDependsOnCdPrinting) {
    EXPECT_EQ(p->get_item_value(GJI_CD_PRINTING), 1);
    EXPECT_EQ(p->get_item_count(GJI_PROFILE_PAPERCLASS), 7);
    ASSERT_EQ(p->select_config(1), 0);
    EXPECT_EQ(p->get_item_value(GJI_CD_PRINTING), 0);
    EXPECT_EQ(p->get_item_count(GJI_PROFILE_PAPERCLASS), 6);
    EXPECT_STREQ(p->get_itemval_text(GJI_PROFILE_PAPERCLASS, 5), "Other paper");
}

TEST_F(items_test, PageSizeKinds) {
    // A built-in size refuses custom lengths.
    int a4 = position_of(GJI_PAGESIZE, "A4");
    ASSERT_GE(a4, 0);
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, a4), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE_CUSTOM), 0);
    EXPECT_EQ(p->set_item_value(GJI_PAGE_WIDTH, 4000), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAGE_WIDTH), 8268);
    EXPECT_NE(log_text().find("prefs_class::set_item_value: no custom paper"), std::string::npos);
    EXPECT_EQ(p->get_item_max(GJI_PRINTABLE_WIDTH), 8268 - 240);

    // The free custom size keeps its lengths in the record.
    int custom = position_of(GJI_PAGESIZE, "Custom");
    ASSERT_GE(custom, 0);
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, custom), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE_CUSTOM), 1);
    EXPECT_EQ(p->set_item_value(GJI_PAGE_WIDTH, 6000), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAGE_WIDTH), 6000);
    EXPECT_EQ(p->current_config()->custom_width, 6000);

    // Type presets.
    EXPECT_EQ(p->set_item_value(GJI_PAGESIZE_TYPE, 2), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE_SCALE_X), 10000);
    EXPECT_EQ(p->get_item_value(GJI_MARGIN_TOP), 394);
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE_BASEID), p->get_item_value(GJI_CD_PAGESIZE));
    EXPECT_EQ(p->set_item_value(GJI_PAGESIZE_TYPE, 1), 0);
    EXPECT_EQ(p->get_item_value(GJI_MARGIN_LEFT), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE_SCALE_Y), 10300);

    // A user size refuses lengths beyond its bounds and keeps what it had.
    int user = position_of(GJI_PAGESIZE, "A4 full bleed");
    ASSERT_GE(user, 0);
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, user), 0);
    ASSERT_EQ(p->get_item_value(GJI_PAGESIZE_CUSTOM), 2);
    struct length_case {
        prefs_item item;
        int value, result, kept;
    } lengths[] = {
        {GJI_PAGE_WIDTH, 1000000, ERR_INVALID, 8268},
        {GJI_PAGE_HEIGHT, 0x7FFFFFFF, ERR_INVALID, 11693},
        {GJI_PAGE_WIDTH, 0, ERR_INVALID, 8268},
        {GJI_MARGIN_LEFT, -1, ERR_INVALID, 0},
        {GJI_MARGIN_BOTTOM, 1000000, ERR_INVALID, 0},
        {GJI_PAGE_HEIGHT, 100000, 0, 100000}, // 100 in is the longest side
        {GJI_PAGE_WIDTH, 100001, ERR_INVALID, 8268},
    };
    for (const length_case& c : lengths) {
        SCOPED_TRACE(std::to_string(c.item) + "=" + std::to_string(c.value));
        EXPECT_EQ(p->set_item_value(c.item, c.value), c.result);
        EXPECT_EQ(p->get_item_value(c.item), c.kept);
    }
    EXPECT_NE(log_text().find("prefs_class::set_item_value: user pagesize 1000 is refused"),
              std::string::npos);

    // Renaming a size keeps the name unique among the sizes.
    EXPECT_EQ(p->set_item_strval(GJI_PAGESIZE, "a4"), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_PAGESIZE), "a4.1");
    EXPECT_STREQ(p->get_item_text(GJI_PAGESIZE), "a4.1");
}

TEST_F(items_test, ComputedResolutionsAndSizesStayInRange) {
    ASSERT_EQ(p->set_item_id(GJI_QUALITY, 0), 0); // Draft, 360 dpi
    ASSERT_EQ(p->set_item_value(GJI_GS_X_SCALE, 99), 0);
    EXPECT_EQ(p->get_item_value(GJI_GS_XDPI), 356);
    EXPECT_EQ(p->get_item_value(GJI_E2R_XDPI), 360);
    ASSERT_EQ(p->set_item_value(GJI_GS_X_SCALE, INT_MAX), 0);
    EXPECT_EQ(p->get_item_value(GJI_GS_XDPI), INT_MAX);
    ASSERT_EQ(p->set_item_value(GJI_GS_X_OFFSET, INT_MIN), 0);
    EXPECT_EQ(p->get_item_value(GJI_PRINT_WIDTH), INT_MAX);
    const long long width = p->get_item_value(GJI_PAGE_WIDTH);
    EXPECT_EQ(p->get_item_value(GJI_GS_WIDTH), (width - INT_MIN) * 360 / 1000);
    EXPECT_EQ(p->get_item_value(GJI_PRINT_LEFT), INT_MIN);
}

TEST_F(items_test, ConnectionTexts) {
    ASSERT_EQ(p->set_item_strval(GJI_REMOTESERVER, "host.example"), 0);
    ASSERT_EQ(p->set_item_strval(GJI_REMOTESOCKET, "9100"), 0);
    ASSERT_EQ(p->set_item_strval(GJI_REMOTEPRINTER, "queue"), 0);
    ASSERT_EQ(p->set_item_value(GJI_PORT, PORT_SOCKET), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_PORT_TEXT), "host.example:9100");
    EXPECT_STREQ(p->get_item_strval(GJI_PORTNAME), "9100");
    EXPECT_STREQ(p->get_item_info(GJI_PORT), "socket");
    EXPECT_STREQ(p->get_itemval_text(GJI_REMOTESERVER, PORT_SOCKET), "Printer name / IP addr.");
    ASSERT_EQ(p->set_item_value(GJI_PORT, PORT_REMOTE), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_PORT_TEXT), "queue@host.example");
    EXPECT_EQ(p->set_item_strval(GJI_PORTNAME, "other"), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_REMOTEPRINTER), "other");
    EXPECT_STREQ(p->get_itemval_text(GJI_PORTNAME, PORT_REMOTE), "Remote queue");
    // A connection field that does not fit is refused; the one-text
    // connection and other texts are cut to their fields.
    std::string long_text(300, 'h');
    EXPECT_EQ(p->set_item_strval(GJI_REMOTESERVER, long_text.c_str()), ERR_SETTING_TOO_LONG);
    EXPECT_STREQ(p->get_item_strval(GJI_REMOTESERVER), "host.example");
    ASSERT_EQ(p->set_item_strval(GJI_REMOTESERVER, long_text.substr(0, 100).c_str()), 0);
    ASSERT_EQ(p->set_item_strval(GJI_REMOTEPRINTER, long_text.substr(0, 100).c_str()), 0);
    EXPECT_EQ(std::strlen(p->get_item_strval(GJI_PORT_TEXT)), 127u);
    ASSERT_EQ(p->set_item_strval(GJI_STATUS_MESSAGE, long_text.c_str()), 0);
    EXPECT_EQ(std::strlen(p->get_item_strval(GJI_STATUS_MESSAGE)), 255u);
    EXPECT_STREQ(p->get_item_strval(GJI_GS_DEVICE), "pcx24b");
    EXPECT_STREQ(p->get_itemval_text(GJI_TESTPAGE, 1), "Demo page A4 size");
    EXPECT_STREQ(p->get_itemval_text(GJI_TESTPAGE, 3), "");
}

// The spool directory is joined within 255 characters, never cut at 127.
TEST_F(items_test, SpoolDirectoryKeepsLongPaths) {
    std::string spool = p->get_item_strval(GJI_SPOOLDIR);
    EXPECT_EQ(spool, path("spool") + "/glimm1");
    ASSERT_EQ(p->set_item_value(GJI_TEMPORARY, 1), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_SPOOLDIR), "");
    ASSERT_EQ(p->set_item_value(GJI_TEMPORARY, 0), 0);
    std::string deep = path("spool") + "/" + std::string(150, 'd');
    os_object->set_spool_path(deep.c_str());
    EXPECT_EQ(std::string(p->get_item_strval(GJI_SPOOLDIR)), deep + "/glimm1");
    // A path that does not fit is never cut into another directory.
    std::string too_deep = std::string(250, 'd');
    os_object->set_spool_path(too_deep.c_str());
    EXPECT_STREQ(p->get_item_strval(GJI_SPOOLDIR), "");
    EXPECT_NE(log_text().find("spool directory path too long"), std::string::npos);
}

} // namespace

namespace {

// A model whose description cannot be read leaves empty lists behind, never
// entries that point into the description closed on the way.
// A model whose description cannot be read is not taken: the model, its
// lists and their texts stay those of the open description.
TEST_F(items_test, FailedModelChangeKeepsTheCurrentModel) {
    const prefs_item lists[] = {GJI_CARTRIDGE, GJI_PAPER,    GJI_QUALITY,   GJI_PAGESIZE,
                                GJI_FEED,      GJI_SETTINGS, GJI_COLORSPACE};
    std::vector<std::string> before;
    for (prefs_item item : lists)
        before.push_back(std::to_string(p->get_item_count(item)) + " " +
                         p->get_itemval_text(item, 0));
    ASSERT_GT(p->get_item_count(GJI_CARTRIDGE), 0);
    std::remove(path("share/printers/Canon_PIXMA_iP4000.gjp").c_str());
    EXPECT_NE(p->set_item_value(GJI_DRIVER, 1), 0);
    EXPECT_NE(log_text().find("prefs::set_item_value: GJI_DRIVER - open descr.file failed"),
              std::string::npos);
    EXPECT_STREQ(p->get_item_text(GJI_DRIVER), "Epson_Stylus_Photo_R300");
    for (size_t i = 0; i < before.size(); i++) {
        SCOPED_TRACE(lists[i]);
        EXPECT_EQ(std::to_string(p->get_item_count(lists[i])) + " " +
                      p->get_itemval_text(lists[i], 0),
                  before[i]);
    }
    EXPECT_EQ(p->get_item_count(GJI_DITHERING), 3);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_GT(p->get_item_count(GJI_CARTRIDGE), 0);
}

} // namespace
