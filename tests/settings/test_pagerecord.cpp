// Page record completion: sizes (user sizes on their bases, borderless
// growth, CD centring), the mode choice and the driver settings.
#include <cstring>
#include <string>
#include <vector>

#include "test_gjfile_fixture.h"

namespace {

// Drives complete_pageinfo, which turns a record holding little more than ids into one with names,
// measures and parameters, working in place on the shared page member. A test first opens a model
// through open_model, then calls set_page, then sets any further inputs, because set_page clears
// the whole record. The completion may also rewrite ids it was given, such as the cartridge, paper
// or quality, so the checks read those back too. Tests that need special data write a small
// description or a new list of user sizes, and the failing cases are told apart by their return
// code and the text in the log.
class pagerecord_fixture : public gjfile_fixture {
  protected:
    // Opens a model and completes its docinfo (which decides the maker margins).
    void open_model(const char* model) {
        // The ASSERT macros return from the function they stand in without a value, so this helper
        // has to stay void.
        ASSERT_EQ(gj->open_description_file(model), 0);
        docinfo info;
        memset(&info, 0, sizeof info);
        ASSERT_EQ(gjfile_class::set_docinfo_name(&info, model), 0);
        // The local info is dropped when open_model returns, so later page calls can only use what
        // gj itself keeps from this step. It has to come before the first page is completed.
        ASSERT_EQ(gj->complete_docinfo(&info), 0);
    }
    // Everything not passed in becomes zero: tray 0, choice 0 for the settings, automatic quality
    // off. A test that wants another value sets it after this call, since a later set_page would
    // wipe it.
    void set_page(int size, int feed, int cartridge, int paper, int quality) {
        memset(&page, 0, sizeof page);
        page.size_id = size;
        page.feed_id = feed;
        page.tray_id = 0;
        page.cartridge_id = cartridge;
        page.paper_id = paper;
        page.quality_id = quality;
    }
    // A small description around the given papers, sizes and modes.
    void write_model(const std::string& model, const std::string& sections) {
        // The maker is Epson for each model written this way, and paper class 0 is the default.
        // The caller supplies the papers, sizes and modes itself.
        write_description(model, minimal("Epson", "[Paperclass]\ndefault=0\n" + sections));
    }
    // The number goes into the name and into Param, so a test can see from either one which paper
    // section was read: paper 1 gives "P1" and a first parameter of 1.
    static std::string paper(int n) {
        return "[Paper" + std::to_string(n) + "]\nName=\"P" + std::to_string(n) +
               "\"\nMatch=plain\nParam=" + std::to_string(n) + "\nGamma=100\nSaturation=100\n";
    }
    // The name shown is the section name itself, so mode_name tells exactly which section was
    // chosen. Quality=1 is the same in each block and does not decide the quality: that follows
    // the last number of the section name, so Mode0_0_2 yields quality_id 2. The extra text comes
    // last so that its keys still belong to this section.
    static std::string mode(const std::string& name, const std::string& extra = "") {
        return "[" + name + "]\nQuality=1\nName=\"" + name +
               "\"\nDescription=\"d\"\nApplicationDPI=300,300\nPrinterDPI=600,600\n"
               "Curves=c\nParam=1\n" +
               extra;
    }
    // Measures are in thousandths of an inch, so this is 8 by 10 inches. In the margins the first
    // number is the left one and the third is the top.
    static std::string size(int n, const char* margins, const std::string& extra = "") {
        return "[Size" + std::to_string(n) + "]\nName=\"S" + std::to_string(n) +
               "\"\nSize=8000,10000\nMargins=" + margins + "\nParam=" + std::to_string(n) + "\n" +
               extra;
    }
    pageinfo page;
};

TEST_F(pagerecord_fixture, PlainPageOnTheEpson) {
    open_model("Epson_Stylus_Photo_R300");
    set_page(1, 0, 0, 0, 1);
    // The index is the setting's letter, 0 for A and 1 for B, and the value is the number of the
    // choice. Setting B is thus asked for its choice 1, which is checked below as "Long".
    page.setting_choice[1] = 1;
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.size_name, "A4");
    EXPECT_EQ(page.width, 8268);
    EXPECT_EQ(page.height, 11693);
    // The two margins are separate values: the one the size uses is 520, while the least one
    // allowed is 120. Swapping them would go unnoticed if they were equal.
    EXPECT_EQ(page.margin_bottom, 520u);
    EXPECT_EQ(page.minmargin_bottom, 120u);
    EXPECT_EQ(page.size_param[0], 1);
    EXPECT_EQ(page.borderless, 0);
    EXPECT_EQ(page.scale_x, 10000u);
    EXPECT_STREQ(page.feed_name, "Sheet feeder");
    EXPECT_STREQ(page.tray_name, "Output tray");
    EXPECT_STREQ(page.cartridge_name, "Color cartridges");
    EXPECT_STREQ(page.matchtable, "epson_r300_color");
    EXPECT_EQ(page.cartridge_param[1], 6);
    EXPECT_EQ(page.base_paper_id, 0);
    EXPECT_STREQ(page.paper_name, "Plain paper");
    EXPECT_STREQ(page.match, "plain");
    EXPECT_STREQ(page.colorfile, "plain");
    EXPECT_EQ(page.gamma, 100);
    EXPECT_STREQ(page.mode_name, "Normal");
    EXPECT_STREQ(page.mode_description, "720 dpi");
    EXPECT_EQ(page.exact_mode, 1);
    EXPECT_STREQ(page.weave, "8,1,4");
    EXPECT_STREQ(page.curves, "normal");
    EXPECT_EQ(page.printerdpi_x, 720);
    EXPECT_EQ(page.colordpi_x, 720);
    EXPECT_EQ(page.ditherdpi_y, 720);
    // Setting A is the Epson's built-in print direction; B is the description's.
    EXPECT_STREQ(page.setting_name[0], "Print Direction");
    EXPECT_STREQ(page.choice_name[0], "Default");
    EXPECT_EQ(page.choice_param[0][0], 1);
    EXPECT_EQ(page.choice_param[0][1], 0);
    EXPECT_STREQ(page.setting_name[1], "Drying time");
    EXPECT_STREQ(page.choice_name[1], "Long");
    EXPECT_EQ(page.choice_param[1][1], 20);
    EXPECT_STREQ(page.setting_name[2], "");
    // This compares whole records, with any padding bytes between the fields, so it also relies on
    // set_page having zeroed the record before it was filled.
    EXPECT_EQ(memcmp(&gj->last_pageinfo(), &page, sizeof page), 0);

    // The record already completed goes in again with one input changed, so completion has to
    // accept its own output and replace the old choice name and parameters.
    page.setting_choice[0] = 2;
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.choice_name[0], "Bidirectional");
    EXPECT_EQ(page.choice_param[0][1], 2);
    // A choice number without an entry fails the whole completion; it does not fall back to choice
    // 0.
    page.setting_choice[1] = 7;
    EXPECT_EQ(gj->complete_pageinfo(&page), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("item 'setting/choice' not found"), std::string::npos);
}

TEST_F(pagerecord_fixture, SettingChoicesAreFourIntegersThenTheLabel) {
    // SettingC is the third slot, index 2, which keeps clear of slot A, where an Epson model has
    // its built-in print direction. In Choice2 the label stands third, so nothing is found in the
    // fifth place, where the label is read.
    write_model("Choices", paper(0) + size(0, "10,10,10,10") + mode("Mode0_0_1") +
                               "[SettingC]\nName=\"Speed\"\nChoice0=1,-2,3,4,\"Slow\"\n"
                               "Choice1=7,fast,9,1,\"Fast\"\nChoice2=1,2,\"Short\"\n");
    open_model("Choices");
    const struct {
        int choice;
        int result;
        int32_t param[4];
        // Holds the expected label when the result is 0, and otherwise the text expected in the
        // log.
        const char* label;
    } cases[] = {
        {0, 0, {1, -2, 3, 4}, "Slow"},
        {1, 0, {7, -1, 9, 1}, "Fast"}, // a word where a number belongs reads as -1
        {2, ERR_NOT_FOUND, {0, 0, 0, 0}, "param 'setting/choice/name' not found"},
        {5, ERR_NOT_FOUND, {0, 0, 0, 0}, "item 'setting/choice' not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.choice);
        set_page(0, 0, 0, 0, 1);
        page.setting_choice[2] = c.choice;
        ASSERT_EQ(gj->complete_pageinfo(&page), c.result);
        if (c.result != 0) {
            EXPECT_NE(log_text().find(c.label), std::string::npos);
            continue;
        }
        EXPECT_STREQ(page.setting_name[2], "Speed");
        EXPECT_STREQ(page.choice_name[2], c.label);
        for (int v = 0; v < 4; ++v)
            EXPECT_EQ(page.choice_param[2][v], c.param[v]) << v;
    }
}

// An x in a mode's section name makes it generic, while numbers tie it to a paper. The exact flag
// is 1 only when the chosen mode has the quality in question, so asking for quality 9 still
// succeeds but with 0.
TEST_F(pagerecord_fixture, ModeChoicePrefersPaperModesAndNearestQuality) {
    open_model("Epson_Stylus_Photo_R300");
    const struct {
        int paper, quality;
        const char* mode;
        int exact;
    } cases[] = {
        {2, 2, "Photo", 1},      // paper mode beats the generic mode of equal quality
        {2, 3, "Best photo", 1}, // paper mode of its own quality
        {2, 9, "Best photo", 0}, // nearest
        {0, 9, "Fine", 0},       {3, 1, "CD/DVD", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.paper) + "/" + std::to_string(c.quality));
        set_page(1, 0, 0, c.paper, c.quality);
        ASSERT_EQ(gj->complete_pageinfo(&page), 0);
        EXPECT_STREQ(page.mode_name, c.mode);
        EXPECT_EQ(page.exact_mode, c.exact);
    }
    set_page(1, 0, 0, 2, 2);
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_EQ(page.printerdpi_y, 1440);
    EXPECT_EQ(page.ditherdpi_y, 720); // DitherDPI
    EXPECT_EQ(page.colordpi_y, 1440); // no PrinterColorDPI: the printer's
    EXPECT_EQ(page.mixblack, 1);

    // Equal distance: the paper mode wins over the generic one.
    write_model("Tie", paper(0) + size(0, "10,10,10,10") + mode("Modex_x_1") + mode("Mode0_0_3") +
                           mode("Modex_x_9"));
    // open_model does not close anything itself, so a test that changes models closes the old
    // description first.
    gj->close_description_file();
    open_model("Tie");
    set_page(0, 0, 0, 0, 2);
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.mode_name, "Mode0_0_3");
    EXPECT_EQ(page.exact_mode, 0);
}

TEST_F(pagerecord_fixture, BorderlessPageSkipsModesThatCannotDoIt) {
    // Both modes with Borderless=0 are one step or less from the requested quality 1, and
    // Mode0_0_1 matches it exactly. Mode0_0_2 has no Borderless key, which counts as being able to
    // print that way.
    write_model("Bump", paper(0) + size(0, "0,0,0,0", "Borderless=1\n") +
                            mode("Mode0_0_1", "Borderless=0\n") + mode("Mode0_0_2") +
                            mode("Modex_x_0", "Borderless=0\n"));
    open_model("Bump");
    set_page(0, 0, 0, 0, 1);
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_EQ(page.borderless, 1);
    // The request itself moves from quality 1 to 2, and the exact flag then describes the new
    // quality. That is why it is 1 although the caller asked for something else.
    EXPECT_EQ(page.quality_id, 2);
    EXPECT_STREQ(page.mode_name, "Mode0_0_2");
    EXPECT_EQ(page.exact_mode, 1);
    EXPECT_NE(log_text().find("gjfile::complete_pageinfo: skipping Mode0_0_1"), std::string::npos);
}

TEST_F(pagerecord_fixture, UserBorderlessSizeGrowsByTheMakerMargins) {
    open_model("Epson_Stylus_Photo_R300");
    set_page(1000, 0, 0, 0, 1); // A4 full bleed on A4, scale 100 %
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.size_name, "A4 full bleed");
    // The page grows by the margins of opposite sides together, 200 across and 300 down. The
    // offset takes only the left and top shares, 100 each, which leaves 200 of the height for the
    // bottom.
    EXPECT_EQ(page.width, 8268 + 200);
    EXPECT_EQ(page.height, 11693 + 300);
    EXPECT_EQ(page.offset_x, 100);
    EXPECT_EQ(page.offset_y, 100);
    EXPECT_EQ(page.margin_left + page.margin_right + page.margin_top + page.margin_bottom, 0u);
    EXPECT_EQ(page.minmargin_left + page.minmargin_bottom, 0u);
    EXPECT_EQ(page.borderless, 1);    // its base A4 is not borderless
    EXPECT_EQ(page.size_param[0], 1); // the base's parameters
    EXPECT_STREQ(page.mode_name, "Normal");
    EXPECT_NE(log_text().find("corrected for borderless: width=8468 height=11993"),
              std::string::npos);

    // At 90 % the offset also centres the smaller image.
    write_share("profiles/pagesizes.lst",
                "[Glimmerjet_Pagesize_list]\n[Size1000]\nName=\"S\"\n"
                "Printer=\"Epson_Stylus_Photo_R300\"\nSize=8000,10000\nMargins=0,0,0,0\n"
                "Offset=10,20\nScale=9000,1\nBaseID=1\nType=1\n");
    // The list was rewritten while gj was open, so it is read anew before the next lookup. The
    // printer description stays open, and with it the maker margins used below.
    ASSERT_EQ(gj->reopen_lists(), 0);
    ASSERT_EQ(gj->complete_pageinfo_size(&page, 1000), 0);
    EXPECT_EQ(page.scale_y, 9000u);
    // Half of the missing 10 % goes on each side: 1000 * 8000 / 20000 = 400, and with the own
    // offset of 10 and the maker margin of 100 this makes 510. Down the page it is 20 + 500 + 100
    // = 620. The centring uses the size before it grows; with the grown width the middle part
    // would be larger than 400.
    EXPECT_EQ(page.offset_x, 10 + 1000 * 8000 / 20000 + 100);
    EXPECT_EQ(page.offset_y, 20 + 1000 * 10000 / 20000 + 100);
}

TEST_F(pagerecord_fixture, UserCdSizeCentresItsRingOnTheBase) {
    open_model("Epson_Stylus_Photo_R300");
    set_page(1001, 1, 0, 3, 1); // Mini CD 8 cm on the 12 cm CD size
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    // Centre of the base's printable area: (39 + 4724 - 39 + 1) / 2 = 2362.
    EXPECT_EQ(page.width, 4724);
    // The ring's outer diameter is 3150, so its radius 1575 is taken from the centre: 2362 - 1575
    // = 787. The right margin is what remains of the base width, 4724 - 787 - 3150 = 787.
    EXPECT_EQ(page.margin_left, 2362u - 1575u);
    EXPECT_EQ(page.margin_right, 4724u - 787u - 3150u);
    EXPECT_EQ(page.margin_top, 787u);
    EXPECT_EQ(page.cd_inner, 1575u);
    EXPECT_EQ(page.cd_outer, 3150u);
    // The offset comes out as -1496, so it has to stay signed, unlike the margins. 4646 is the
    // base's width less its two margins of 39.
    EXPECT_EQ(page.offset_x, 3150 - 4646);
    EXPECT_STREQ(page.feed_name, "CD tray");
    EXPECT_STREQ(page.mode_name, "CD/DVD");

    // Shifted by its offset; a ring too big for the base is clipped at the
    // edge (to the least margin) instead of a negative margin.
    write_share("profiles/pagesizes.lst",
                "[Glimmerjet_Pagesize_list]\n"
                "[Size1000]\nName=\"Ring\"\nPrinter=\"Epson_Stylus_Photo_R300\"\n"
                "Size=4724,4724\nMargins=39,39,39,39\nOffset=100,50\nCDMask=1500,4000\n"
                "BaseID=5\nType=2\n"
                "[Size1001]\nName=\"Big\"\nPrinter=\"Epson_Stylus_Photo_R300\"\n"
                "Size=4724,4724\nMargins=39,39,39,39\nOffset=100,50\nCDMask=1500,4700\n"
                "BaseID=5\nType=2\n");
    ASSERT_EQ(gj->reopen_lists(), 0);
    ASSERT_EQ(gj->complete_pageinfo_size(&page, 1000), 0);
    // The centre moves with the offset: 2362 + 100 - 2000 = 462 on the left, which leaves 262 on
    // the right. Down the page the same steps give 412 and 312.
    EXPECT_EQ(page.margin_left, 2362u + 100u - 2000u);
    EXPECT_EQ(page.margin_right, 4724u - 462u - 4000u);
    EXPECT_EQ(page.margin_top, 2362u + 50u - 2000u);
    EXPECT_EQ(page.margin_bottom, 4724u - 412u - 4000u);
    ASSERT_EQ(gj->complete_pageinfo_size(&page, 1001), 0);
    // With a radius of 2350 the left margin is 2462 - 2350 = 112, and the right one would be 4724
    // - 112 - 4700 = -88. The margins are unsigned, so without the clip to 39 that would wrap to a
    // huge number. The bottom would be -38 and is clipped the same way.
    EXPECT_EQ(page.margin_left, 112u);
    EXPECT_EQ(page.margin_right, 39u);
    EXPECT_EQ(page.margin_top, 62u);
    EXPECT_EQ(page.margin_bottom, 39u);
    EXPECT_NE(log_text().find("does not fit"), std::string::npos);
}

TEST_F(pagerecord_fixture, NormalUserSizeKeepsItsBasesLimits) {
    open_model("Canon_PIXMA_iP4000");
    set_page(1002, 0, 0, 0, 1); // on A5: margins 134,134,118,197
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_EQ(page.width, 5827);
    EXPECT_EQ(page.height, 3937);
    // The user size keeps its own margin of 250, while the least margins come from the base A5.
    // Its page measures are its own too, and only size_param is the base's.
    EXPECT_EQ(page.margin_left, 250u);
    EXPECT_EQ(page.minmargin_left, 134u);
    EXPECT_EQ(page.minmargin_top, 118u);
    EXPECT_EQ(page.offset_x, 100);
    EXPECT_EQ(page.offset_y, 50);
    EXPECT_EQ(page.scale_x, 9500u);
    EXPECT_EQ(page.scale_y, 9500u);
    EXPECT_EQ(page.size_param[0], 2);
    EXPECT_EQ(page.cd_outer, 0u);
    EXPECT_STREQ(page.mode_name, "Standard");
    EXPECT_STREQ(page.setting_name[0], "Paper thickness"); // Canon: no built-in
}

TEST_F(pagerecord_fixture, BadUserSizesFailCleanly) {
    open_model("Epson_Stylus_Photo_R300");
    // Sizes 1000 and 1001 name each other as base, 1002 names itself, and 1003 names none. The
    // first three would be followed for ever without a check for loops, so they give ERR_INVALID,
    // whereas a base that is absent gives ERR_NOT_FOUND.
    write_share("profiles/pagesizes.lst",
                "[Glimmerjet_Pagesize_list]\n"
                "[Size1000]\nName=\"A\"\nPrinter=\"X\"\nSize=1,1\nMargins=0,0,0,0\nBaseID=1001\n"
                "[Size1001]\nName=\"B\"\nPrinter=\"X\"\nSize=1,1\nMargins=0,0,0,0\nBaseID=1000\n"
                "[Size1002]\nName=\"C\"\nPrinter=\"X\"\nSize=1,1\nMargins=0,0,0,0\nBaseID=1002\n"
                "[Size1003]\nName=\"D\"\nPrinter=\"X\"\nSize=1,1\nMargins=0,0,0,0\n");
    ASSERT_EQ(gj->reopen_lists(), 0);
    EXPECT_EQ(gj->complete_pageinfo_size(&page, 1000), ERR_INVALID);
    EXPECT_NE(log_text().find("base id loop at 1000"), std::string::npos);
    EXPECT_EQ(gj->complete_pageinfo_size(&page, 1002), ERR_INVALID);
    EXPECT_EQ(gj->complete_pageinfo_size(&page, 1003), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("custom pagesize base id not found"), std::string::npos);
    // Neither number exists, but they are looked up in different places: 1004 among the user
    // sizes, which start at 1000, and 99 among the sizes of the open description.
    EXPECT_EQ(gj->complete_pageinfo_size(&page, 1004), ERR_NOT_FOUND);
    EXPECT_EQ(gj->complete_pageinfo_size(&page, 99), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("section 'size' not found"), std::string::npos);

    // With the list file gone, a user size gives ERR_INVALID, not the ERR_NOT_FOUND of a number
    // that a present list lacks.
    remove_share("profiles/pagesizes.lst");
    ASSERT_EQ(gj->reopen_lists(), 0);
    EXPECT_EQ(gj->complete_pageinfo_size(&page, 1000), ERR_INVALID);
}

TEST_F(pagerecord_fixture, UserSizesBeyondTheirBoundsAreRefusedWhereTheyAreRead) {
    open_model("Epson_Stylus_Photo_R300");
    // The entries are complete apart from the two values passed in, and their base exists, so a
    // refusal can only come from the size or the margins.
    auto user_size = [](int n, const char* size, const char* margins) {
        return "[Size" + std::to_string(n) + "]\nName=\"U" + std::to_string(n) +
               "\"\nPrinter=\"Epson_Stylus_Photo_R300\"\nSize=" + size + "\nMargins=" + margins +
               "\nOffset=0,0\nScale=10000,10000\nCDMask=0,0\nBaseID=1\nCustom=2\nType=0\n";
    };
    write_share("profiles/pagesizes.lst",
                "[Glimmerjet_Pagesize_list]\n" +
                    user_size(1000, "1000000,1000000", "0,0,0,0") + // 25 m square
                    user_size(1001, "2147483647,2147483647", "0,0,0,0") +
                    user_size(1002, "8000,10000", "0,0,-5,0") +
                    user_size(1003, "8000,100000", "100,100,100,100")); // 100 in: fits
    ASSERT_EQ(gj->reopen_lists(), 0);
    for (int n : {1000, 1001, 1002}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(gj->complete_pageinfo_size(&page, n), ERR_INVALID);
        // The size number is part of the message, so the line logged for one case cannot satisfy
        // the check of the next.
        EXPECT_NE(log_text().find("gjfile_class::complete_pageinfo: user pagesize " +
                                  std::to_string(n) + " is refused"),
                  std::string::npos);
    }
    ASSERT_EQ(gj->complete_pageinfo_size(&page, 1003), 0);
    EXPECT_EQ(page.height, 100000);

    // The scan lists only the size that fits, and says which were left out.
    printer_caps* caps = new printer_caps;
    // The struct is zeroed before the scan so that the list starts with no sizes.
    memset(caps, 0, sizeof *caps);
    ASSERT_EQ(gj->scan_all_pagesizes(caps), 0);
    std::vector<int> users;
    // The description's own sizes are in the same list, so only numbers from 1000 up are compared.
    for (int i = 0; i < caps->num_pagesizes; i++)
        if (caps->pagesizes[i].number >= 1000)
            users.push_back(caps->pagesizes[i].number);
    delete caps;
    EXPECT_EQ(users, std::vector<int>{1003});
    EXPECT_NE(log_text().find("gjfile_class::scan_pagesizes: user pagesize 1001 is refused"),
              std::string::npos);
}

TEST_F(pagerecord_fixture, InstalledProfileOverridesCartridgeAndQuality) {
    // A profile's cartridge always replaces the page's; its quality only with
    // linearization data, without a data file, or when the caller asks.
    const struct {
        const char* model;
        // The first five numbers are the request, and the want_ fields are what the record holds
        // after the profile has had its say. The base is the paper of the description that the
        // profile builds on.
        int cartridge, paper, quality, auto_quality, use_profile_quality;
        int want_cartridge, want_quality, want_base;
        const char* mode;
        const char* colorfile;
    } cases[] = {
        // linearised glossy profile for cartridge 0, quality 2
        {"Epson_Stylus_Photo_R300", 1, 1002, 0, 1, 0, 0, 2, 2, "Photo", "Glossy_photo_1002"},
        // no cartridge or quality of its own
        {"Epson_Stylus_Photo_R300", 1, 1003, 0, 0, 0, 1, 0, 1, "Draft", "Matte_art_1003"},
        // made from paper 4, no data file
        {"Canon_PIXMA_iP4000", 1, 1004, 0, 0, 0, 0, 2, 4, "Fine art", "Cotton_rag_1004"},
        // a data file, no linearization: kept unless asked
        {"HP_DeskJet_9xxC", 0, 1005, 2, 0, 0, 0, 2, 0, "Best", "Office_paper_1005"},
        {"HP_DeskJet_9xxC", 0, 1005, 2, 0, 1, 0, 1, 0, "Normal", "Office_paper_1005"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.model) + " " + std::to_string(c.paper));
        gj->close_description_file();
        open_model(c.model);
        // Each model gets a size number that fits its own description: 1 for the Epson and 0 for
        // the others.
        set_page(c.model[0] == 'E' ? 1 : 0, 0, c.cartridge, c.paper, c.quality);
        page.auto_quality = c.auto_quality;
        page.use_profile_quality = c.use_profile_quality;
        ASSERT_EQ(gj->complete_pageinfo(&page), 0);
        EXPECT_EQ(page.cartridge_id, c.want_cartridge);
        EXPECT_EQ(page.quality_id, c.want_quality);
        EXPECT_EQ(page.base_paper_id, c.want_base);
        EXPECT_STREQ(page.mode_name, c.mode);
        EXPECT_STREQ(page.colorfile, c.colorfile);
        // A quality taken from the profile ends the automatic choice, so the flag is cleared in
        // the record. Left at 1, it would make another completion read quality_id as a position in
        // the list.
        if (c.auto_quality) {
            EXPECT_EQ(page.auto_quality, 0);
        }
    }
    EXPECT_NE(log_text().find("overriding cartridge_id 1 with 0"), std::string::npos);

    // The paper section is the one of the profile's class.
    gj->close_description_file();
    open_model("Epson_Stylus_Photo_R300");
    set_page(1, 0, 0, 1002, 2);
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.paper_name, "Glossy photo paper");
    EXPECT_STREQ(page.match, "glossy");
}

TEST_F(pagerecord_fixture, SecondTrayGivesItsParameters) {
    open_model("Canon_PIXMA_iP4000");
    set_page(0, 0, 0, 0, 1);
    page.tray_id = 1;
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.tray_name, "Straight path output");
    EXPECT_EQ(page.tray_param[0], 1);
    // The record still holds the parameter 1 of the other tray, so this also shows that a missing
    // Param overwrites old values with zeros.
    page.tray_id = 0; // no Param: zeros
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_STREQ(page.tray_name, "Front tray");
    EXPECT_EQ(page.tray_param[0], 0);
}

// With auto_quality set, quality_id goes in as a position among the modes offered and comes out as
// a real quality. At 720 dpi on paper 0, position 0 gives quality 1 and position 1 gives quality
// 2; position 5 is past the end and stays at the last one, also 2.
TEST_F(pagerecord_fixture, AutomaticQualityByApplicationResolution) {
    open_model("Epson_Stylus_Photo_R300");
    const struct {
        int paper, dpi, position, quality;
        const char* mode;
    } cases[] = {
        {0, 720, 0, 1, "Normal"}, {0, 720, 1, 2, "Fine"},        {0, 720, 5, 2, "Fine"},
        {0, 1000, 0, 2, "Fine"},  {0, 500, 0, 1, "Normal"},      {0, 100, 0, 0, "Draft"},
        {2, 720, 1, 2, "Photo"},  {2, 1440, 0, 3, "Best photo"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.paper) + " @" + std::to_string(c.dpi) + " #" +
                     std::to_string(c.position));
        // The position travels in the quality argument; the flag set next gives it that meaning.
        set_page(1, 0, 0, c.paper, c.position);
        page.auto_quality = 1;
        page.appdpi_x = page.appdpi_y = c.dpi;
        ASSERT_EQ(gj->complete_pageinfo(&page), 0);
        EXPECT_EQ(page.quality_id, c.quality);
        EXPECT_STREQ(page.mode_name, c.mode);
    }
}

TEST_F(pagerecord_fixture, AutomaticQualityWithoutModesForThePaper) {
    // Paper 1 has no mode: the first paper of the list takes its place, with
    // its own paper section.
    write_model("AutoPaper", paper(0) + paper(1) + size(0, "10,10,10,10") + mode("Mode0_0_1"));
    open_model("AutoPaper");
    set_page(0, 0, 0, 1, 0);
    page.auto_quality = 1;
    page.appdpi_x = page.appdpi_y = 300;
    ASSERT_EQ(gj->complete_pageinfo(&page), 0);
    EXPECT_EQ(page.paper_id, 0);
    EXPECT_EQ(page.base_paper_id, 0);
    EXPECT_STREQ(page.paper_name, "P0");
    // Paper 1 would give a parameter of 1 here, so the 0 proves that the paper section was read
    // again after the id changed.
    EXPECT_EQ(page.paper_param[0], 0);
    EXPECT_EQ(page.quality_id, 1);

    // No paper at all for the cartridge: a clear failure, the request kept.
    write_model("NoPapers",
                paper(0) + paper(1) + size(0, "10,10,10,10") + mode("Mode0_0_1") + "[NoMode0_0]\n");
    gj->close_description_file();
    open_model("NoPapers");
    set_page(0, 0, 0, 1, 0);
    page.auto_quality = 1;
    EXPECT_EQ(gj->complete_pageinfo(&page), ERR_NOT_FOUND);
    // The id is replaced only once a substitute is found, so after this failure the caller still
    // sees the paper it asked for.
    EXPECT_EQ(page.paper_id, 1);
    EXPECT_NE(log_text().find("no paper for cartridge 0"), std::string::npos);
    EXPECT_NE(log_text().find("section 'mode' not found"), std::string::npos);
}

// Each row has one bad id and leaves the others valid, so the message has to name that very
// section. The tray's message also carries its number.
TEST_F(pagerecord_fixture, MissingSectionsAreReported) {
    open_model("Epson_Stylus_Photo_R300");
    const struct {
        int size, feed, tray, cartridge, paper;
        const char* message;
    } cases[] = {
        {1, 5, 0, 0, 0, "section 'feed' not found"},
        {1, 0, 3, 0, 0, "section 'tray3' not found"},
        {1, 0, 0, 7, 0, "section 'cartridge' not found"},
        {1, 0, 0, 0, 42, "section 'paper' not found"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        set_page(c.size, c.feed, c.cartridge, c.paper, 1);
        page.tray_id = c.tray;
        EXPECT_EQ(gj->complete_pageinfo(&page), ERR_NOT_FOUND);
        EXPECT_NE(log_text().find(c.message), std::string::npos);
    }
}

} // namespace
