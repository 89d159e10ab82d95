// Description scans: the capability record of every sample model, page
// sizes, papers and profiles per cartridge, print modes per paper.
#include <string>
#include <vector>

#include "test_gjfile_fixture.h"

namespace {

// Copies the numbers in list order and stops at num_papers, so entries that an earlier, longer
// scan left behind in the same record are not compared. The tests that use it therefore check the
// order of the papers as well as the choice.
std::vector<int> paper_numbers(const printer_caps& caps) {
    std::vector<int> v;
    for (int i = 0; i < caps.num_papers; ++i)
        v.push_back(caps.papers[i].number);
    return v;
}

// The quality of a mode is the last number of its section name, not its Quality item, which goes
// to the level field. [Mode0_3_2] with Quality=25 gives quality 2 here and level 25.
std::vector<int> mode_qualities(const printer_caps& caps) {
    std::vector<int> v;
    for (int i = 0; i < caps.num_modes; ++i)
        v.push_back(caps.modes[i].quality);
    return v;
}

// scan_printer of a minimal description with the given sections fails with
// 1 and logs the message.
class scan_error_fixture : public gjfile_fixture {
  protected:
    // The description has to open without error, so that the failure is pinned to scan_printer. An
    // ASSERT that fails in this helper returns from the helper alone; the loop of the calling test
    // goes on with its next case.
    void expect_scan_error(const std::string& sections, const char* message) {
        SCOPED_TRACE(message);
        std::string model = "Bad" + std::to_string(count_++);
        write_description(model, minimal("HP", sections));
        gjfile_class g;
        ASSERT_EQ(g.open_description_file(model.c_str()), 0);
        EXPECT_EQ(g.scan_printer(caps.get()), ERR_NOT_FOUND);
        EXPECT_NE(log_text().find(message), std::string::npos);
    }
    // Gives each case its own model name, Bad0, Bad1 and so on. GoogleTest builds a new fixture
    // object per test, so the count starts at 0 again in each one.
    int count_ = 0;
};

TEST_F(gjfile_fixture, ScanPrinterFillsTheRecordOfEverySampleModel) {
    const struct {
        const char* model;
        int cartridges, pagesizes, feeds, trays, duplex, controls, settings, color;
        // The first two values are what a borderless width loses at its sides: for Epson 4000 -
        // 100 - 100 = 3800, for HP 1000 - 60 - 60 = 880.
        int32_t maker[4];
    } models[] = {
        {"Epson_Stylus_Photo_R300", 2, 9, 2, 1, 1, 6, 2, 1, {100, 100, 100, 200}},
        {"Canon_PIXMA_iP4000", 2, 8, 3, 2, 3, 6, 2, 1, {78, 118, 78, 198}},
        {"HP_DeskJet_970C", 2, 6, 1, 1, 3, 3, 1, 1, {60, 60, 63, 67}},
        {"HP_DeskJet_9xxC", 2, 7, 1, 1, 3, 3, 1, 1, {60, 60, 63, 67}},
        {"Image_PNG", 1, 2, 1, 1, 1, 0, 0, 1, {0, 0, 0, 0}},
    };
    for (const auto& m : models) {
        SCOPED_TRACE(m.model);
        // A new reader per model keeps an open description from carrying over, while the record is
        // shared by all rows and has to be reset by hand.
        gjfile_class g;
        // With every byte 0xFF, an int that the scan forgets to set reads as -1. Without this fill
        // the zeros expected for Image_PNG, such as no controls, no settings and empty margins,
        // could come from memory that merely happened to be zero.
        memset(caps.get(), 0xFF, sizeof(printer_caps));
        ASSERT_EQ(g.open_description_file(m.model), 0);
        ASSERT_EQ(g.scan_printer(caps.get()), 0);
        EXPECT_EQ(caps->num_cartridges, m.cartridges);
        EXPECT_EQ(caps->num_pagesizes, m.pagesizes);
        EXPECT_EQ(caps->num_feeds, m.feeds);
        EXPECT_EQ(caps->num_trays, m.trays);
        EXPECT_EQ(caps->num_duplex, m.duplex);
        EXPECT_EQ(caps->num_controls, m.controls);
        EXPECT_EQ(caps->num_settings, m.settings);
        EXPECT_EQ(caps->color, m.color);
        EXPECT_EQ(caps->default_duplexmode, -1);
        EXPECT_EQ(caps->num_duplexmodes, 1);
        EXPECT_EQ(caps->duplexmodes[0].number, DUPLEXMODE_MANUAL);
        EXPECT_STREQ(caps->duplexmodes[0].name, "manual");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(caps->maker_margins[i], m.maker[i]);
        // The full record, papers and modes for any cartridge and paper with
        // the colour data checked, as the PPD writer reads it.
        ASSERT_EQ(g.scan_papers(-1, caps.get(), 1, nullptr), 0);
        // The order matters: scan_printer comes first, then the papers and modes are added to the
        // same record. The arguments -1, -1 ask for any cartridge and any paper, and the final 1
        // turns on the check of the colour data.
        ASSERT_EQ(g.scan_modes(-1, -1, caps.get(), 1), 0);
        EXPECT_GT(caps->num_papers, 0);
        EXPECT_GT(caps->num_modes, 0);
        // A checked scan works with colour-match files, and after it the reader must not report
        // one as still current.
        EXPECT_EQ(g.colormatch_file(), nullptr);
    }
}

TEST_F(gjfile_fixture, EpsonRecordHoldsDefaultsSizesControlsAndSettings) {
    open_and_scan("Epson_Stylus_Photo_R300");
    EXPECT_STREQ(caps->module, "Epson");
    EXPECT_STREQ(caps->id, "R300");
    EXPECT_EQ(caps->number, 30);
    EXPECT_EQ(caps->default_pagesize, 1);
    EXPECT_EQ(caps->default_colormode, COLORMODE_RGB);
    EXPECT_EQ(caps->default_profile_3c, 0);

    // Description sizes 0-6, then the two user sizes of this model.
    const struct {
        // The columns belong together. Kind 2 marks the two user sizes, numbered from 1000, and
        // kind 1 the size whose minimum width is tested below. Type 1 rows are borderless and have
        // a left margin of 0; type 2 rows are the CD sizes.
        int number, kind, type, wnumber, width, margin_left;
    } sizes[] = {
        {0, 0, 0, 256, 8500, 120}, {1, 0, 0, 257, 8268, 120},  {2, 0, 1, 258, 8268, 0},
        {3, 0, 1, 259, 8500, 0},   {4, 0, 1, 260, 4000, 0},    {5, 0, 2, 300, 4724, 39},
        {6, 1, 0, 261, 8500, 120}, {1000, 2, 1, 262, 8268, 0}, {1001, 2, 2, 263, 4724, 39},
    };
    ASSERT_EQ(caps->num_pagesizes, 9);
    for (int i = 0; i < 9; ++i) {
        const pagesize_entry& e = caps->pagesizes[i];
        SCOPED_TRACE(e.number);
        EXPECT_EQ(e.number, sizes[i].number);
        EXPECT_EQ(e.kind, sizes[i].kind);
        EXPECT_EQ(e.type, sizes[i].type);
        EXPECT_EQ(e.wnumber, sizes[i].wnumber);
        EXPECT_EQ(e.width, sizes[i].width);
        EXPECT_EQ(e.margin_left, sizes[i].margin_left);
    }
    EXPECT_STREQ(caps->pagesizes[4].name, "4\"x6\" (Borderless)");
    EXPECT_EQ(caps->pagesizes[6].min_width, 3500);
    EXPECT_EQ(caps->pagesizes[0].min_width, 350);
    EXPECT_EQ(caps->pagesizes[5].cd_inner, 1575);
    EXPECT_EQ(caps->pagesizes[5].cd_outer, 4646);
    // Index 8 is user size 1001, which refers back to size 5 of the description, the CD size it is
    // based on.
    EXPECT_EQ(caps->pagesizes[8].base_id, 5);
    // There are two sizes of type 2, numbers 5 and 1001; the record names the one from the
    // description as its CD size.
    EXPECT_EQ(caps->cd_pagesize, 5);
    // Borderless widths (width less the maker margins), ascending; the user
    // size repeats the A4 width.
    ASSERT_EQ(caps->num_borderless, 3);
    // The four borderless sizes give three widths: 4000 - 200 = 3800, 8268 - 200 = 8068 for sizes
    // 2 and 1000 alike, and 8500 - 200 = 8300. The description lists 8500 before 4000, so the
    // ascending order comes from sorting and not from the file.
    EXPECT_EQ(caps->borderless_widths[0], 3800);
    EXPECT_EQ(caps->borderless_widths[1], 8068);
    EXPECT_EQ(caps->borderless_widths[2], 8300);

    const control_entry& align = caps->controls[3];
    EXPECT_EQ(align.number, 3);
    EXPECT_EQ(align.type, CONTROL_ALIGN);
    EXPECT_STREQ(align.name, "Head alignment");
    EXPECT_EQ(align.pages, 3);
    EXPECT_EQ(align.param[0], 3);
    EXPECT_EQ(align.param[3], 1);
    EXPECT_EQ(align.param[4], 0);
    EXPECT_EQ(caps->controls[0].local_port, 1);
    EXPECT_EQ(caps->controls[2].type, CONTROL_CLEAN);

    // Epson: the built-in print direction comes first.
    EXPECT_EQ(caps->settings[0].letter, 0);
    EXPECT_STREQ(caps->settings[0].name, "Print Direction");
    ASSERT_EQ(caps->settings[0].num_choices, 3);
    EXPECT_STREQ(caps->settings[0].choices[2].label, "Bidirectional");
    // Letters count from 0 for setting A, so the drying time is setting B. The built-in setting
    // takes the place of A, which this description leaves free.
    EXPECT_EQ(caps->settings[1].letter, 1);
    EXPECT_STREQ(caps->settings[1].name, "Drying time");
    ASSERT_EQ(caps->settings[1].num_choices, 3);
    EXPECT_EQ(caps->settings[1].choices[1].number, 1);
    EXPECT_STREQ(caps->settings[1].choices[1].label, "Long");

    // Built-in colour spaces, then those of profiles.lst.
    ASSERT_EQ(caps->num_rgbspaces, 8);
    EXPECT_STREQ(caps->rgbspaces[5].name, "sRGB (Default)");
    // A built-in space has a null file, while a space of the list that lacks a File item has an
    // empty text, as the test of nameless spaces shows. Code that reads the file must tell these
    // two apart.
    EXPECT_EQ(caps->rgbspaces[5].file, nullptr);
    // Seven built-in RGB spaces fill indexes 0 to 6, so the first one of the list lands at index 7
    // and keeps its own number 1000.
    EXPECT_EQ(caps->rgbspaces[7].number, 1000);
    EXPECT_STREQ(caps->rgbspaces[7].file, "Scanner_RGB_RGB1000");
    ASSERT_EQ(caps->num_cmykspaces, 4);
    EXPECT_STREQ(caps->cmykspaces[3].iccdescription, "Coated offset paper, 300% ink");
}

TEST_F(gjfile_fixture, CanonHasNoBuiltInSettingAndKeepsControlNumbers) {
    open_and_scan("Canon_PIXMA_iP4000");
    EXPECT_EQ(caps->settings[0].letter, 0);
    EXPECT_STREQ(caps->settings[0].name, "Paper thickness");
    // The letter keeps the place in the alphabet and not the index: the second setting in the list
    // has letter 2, so letter 1 is simply absent.
    EXPECT_EQ(caps->settings[1].letter, 2);
    // Index and number part company here: the sixth control is number 10. A control has to be
    // addressed by its number field, not by its position in the list.
    EXPECT_EQ(caps->controls[5].number, 10);
    EXPECT_EQ(caps->controls[5].type, CONTROL_INK);
    EXPECT_EQ(caps->controls[3].type, CONTROL_CLEAN);
    EXPECT_EQ(caps->controls[3].param[0], 3);
    EXPECT_STREQ(caps->duplex[2].name, "DuplexTumble");
    EXPECT_STREQ(caps->feeds[1].name, "Cassette");
}

TEST_F(gjfile_fixture, ModuleNamesCompareWithoutCase) {
    write_description("LowerEpson", minimal("ePSON", "[SettingA]\nName=\"Own\"\n"
                                                     "Choice0=0,0,0,0,\"Zero\"\n"));
    write_description("LowerEpson2", minimal("epson", ""));
    open_and_scan("LowerEpson");
    // The description's own setting A replaces the built-in one.
    ASSERT_EQ(caps->num_settings, 1);
    EXPECT_STREQ(caps->settings[0].name, "Own");
    // The value 200 is the last Epson margin of the sample table, so the odd spelling ePSON still
    // picked the margins of that module.
    EXPECT_EQ(caps->maker_margins[3], 200);
    gj->close_description_file();
    open_and_scan("LowerEpson2");
    // This description has no settings section at all, so the single setting must be the built-in
    // one, found through the lower-case module name.
    ASSERT_EQ(caps->num_settings, 1);
    EXPECT_STREQ(caps->settings[0].name, "Print Direction");
}

TEST_F(gjfile_fixture, PageSizeNumbersAndBorderlessWidths) {
    write_description("Sizes",
                      minimal("HP", "[Size0]\nName=\"A\"\nSize=1000,2000\nMargins=0,0,0,0\n"
                                    "[Size1]\nName=\"B\"\nSize=1000,3000\nMargins=0,0,0,0\n"
                                    "[Size3]\nName=\"C\"\nSize=2000,3000\nMargins=1,1,1,1\n"
                                    "[Sizes9]\nName=\"not a size\"\n"));
    // Without this list no user sizes are appended, and the counts below depend on the description
    // alone.
    remove_share("profiles/pagesizes.lst");
    open_and_scan("Sizes");
    ASSERT_EQ(caps->num_pagesizes, 3);
    // The jump from number 1 to 3 is logged but does not fail the scan, and the size keeps number
    // 3 although it sits at index 2. The section Sizes9 is not taken for a page size, otherwise
    // the count would be 4.
    EXPECT_EQ(caps->pagesizes[2].number, 3);
    EXPECT_NE(log_text().find("pagesize numbers not increasing at 3; printer=0=T1"),
              std::string::npos);
    // Two borderless sizes of one width give one width: 1000 - 60 - 60.
    ASSERT_EQ(caps->num_borderless, 1);
    // Size C is 2000 wide but has margins of 1, so it is not borderless and adds no width of 1880.
    EXPECT_EQ(caps->borderless_widths[0], 880);
}

TEST_F(scan_error_fixture, PageSizeErrorsNameTheMissingValue) {
    // Each row lacks one value, and the message must name that value. Scale and CDMask may be left
    // out entirely, as the sizes of the test above do, but once an item is present it needs both
    // of its numbers: Scale=9000 fails on the missing y.
    const struct {
        const char* size;
        const char* message;
    } cases[] = {
        {"Name=\"A\"\nSize=1\nMargins=0,0,0,0\n", "param 'size/height' not found"},
        {"Name=\"A\"\nSize=1,2\n", "item 'margins' not found"},
        {"Name=\"A\"\nSize=1,2\nMargins=0,0,0\n", "param 'margins/bottom' not found"},
        {"Size=1,2\nMargins=0,0,0,0\n", "item 'name' not found"},
        {"Name=\"A\"\nSize=1,2\nMargins=0,0,0,0\nScale=9000\n", "param 'scale/y' not found"},
        {"Name=\"A\"\nSize=1,2\nMargins=0,0,0,0\nCDMask=10\n", "param 'cdmask_outer' not found"},
    };
    for (const auto& c : cases)
        expect_scan_error(std::string("[Size0]\n") + c.size, c.message);
}

// Twelve cartridges and twelve feeds are offered to lists with room for ten. The surplus is
// dropped and the scan goes on; a scan that did not stop would write past the arrays in the
// record.
TEST_F(gjfile_fixture, ListsStopAtTheirRoom) {
    std::string body;
    for (int i = 0; i < 11; ++i)
        body += "[Cartridge" + std::to_string(i + 1) + "]\nName=\"C\"\nMatchtable=m\nColor=0\n";
    for (int i = 0; i < 12; ++i)
        body += "[Feed" + std::to_string(i + 1) + "]\nName=\"F\"\n";
    write_description("Many", minimal("HP", body));
    open_and_scan("Many");
    EXPECT_EQ(caps->num_cartridges, 10);
    EXPECT_EQ(caps->cartridges[9].number, 9); // Cartridge0 of the minimal body first
    // The eleven cartridges added here have Color=0, so the flag comes from the cartridge of the
    // minimal body. One colour cartridge is enough, and later black ones do not clear the flag.
    EXPECT_EQ(caps->color, 1);
    EXPECT_EQ(caps->num_feeds, 10);
}

// One bad control fails the whole scan instead of being left out of the list, unlike a bad print
// mode, which is skipped.
TEST_F(scan_error_fixture, ControlErrors) {
    const struct {
        const char* control;
        const char* message;
    } cases[] = {
        {"Name=\"X\"\nType=POLISH\n", "scan_control: param 'type' not legal"},
        {"Type=INK\n", "scan_control: item 'Name' not found"},
    };
    for (const auto& c : cases)
        expect_scan_error(std::string("[Control0]\n") + c.control, c.message);
}

TEST_F(gjfile_fixture, ColourSpacesWithoutNameNeverGiveNullTexts) {
    write_share("profiles/profiles.lst",
                "[Glimmerjet_Profile_List]\n[RGB1000]\nFile=\"a\"\n[CMYK1001]\nName=\"\"\n"
                "[RGB1002]\nName=\"Named\"\n");
    open_and_scan("Image_PNG");
    // Seven built-in RGB spaces plus the two of the list make 9; three built-in CMYK spaces plus
    // one make the 4 below.
    ASSERT_EQ(caps->num_rgbspaces, 9);
    // A missing name is replaced by the section name. The CMYK space further down shows the same
    // for a name that is present but empty.
    EXPECT_STREQ(caps->rgbspaces[7].name, "RGB1000");
    EXPECT_STREQ(caps->rgbspaces[7].iccdescription, "");
    EXPECT_STREQ(caps->rgbspaces[8].name, "Named");
    EXPECT_STREQ(caps->rgbspaces[8].file, "");
    ASSERT_EQ(caps->num_cmykspaces, 4);
    EXPECT_STREQ(caps->cmykspaces[3].name, "CMYK1001");
}

TEST_F(gjfile_fixture, PapersAreFilteredByTheModesOfTheCartridge) {
    write_description("Papers", minimal("HP", "[Paper0]\nName=\"P0\"\nMatch=plain\nParam=5\n"
                                              "[Paper1]\nName=\"P1\"\nMatch=inkjet\nMirror=1\n"
                                              "[Paper2]\nName=\"P2\"\nMatch=glossy\n"
                                              "[Paper3]\nName=\"P3\"\nMatch=cd\n"
                                              "[Paperclass]\ndefault=0\n"
                                              "[Mode0_1_0]\n[Mode0_3_0]\n[Modex_2_1]\n[Mode1_x_2]\n"
                                              "[NoMode1_1]\n[NoMode0_3]\n[Modeline]\n"));
    // With the profile list gone, the results hold papers of the description and nothing else.
    remove_share("profiles/profiles.lst");
    open_and_scan("Papers");
    // A mode section is named by cartridge, paper and quality, with x standing for any. A paper is
    // listed when some mode fits both it and the cartridge, unless a NoMode section names the
    // pair. The section Modeline merely begins with the same letters and must not count as a mode.
    const struct {
        int cartridge;
        std::vector<int> papers;
    } cases[] = {
        {0, {1, 2}},        // Mode0_1_0 and Modex_2_1; NoMode0_3 takes paper 3 out
        {1, {0, 2, 3}},     // Mode1_x_2 names every paper; NoMode1_1 takes paper 1 out
        {2, {2}},           // only the mode for any cartridge
        {-1, {0, 1, 2, 3}}, // every paper
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cartridge);
        ASSERT_EQ(gj->scan_papers(c.cartridge, caps.get(), 0, nullptr), 0);
        EXPECT_EQ(paper_numbers(*caps), c.papers);
    }
    // With any cartridge, only modes for any cartridge set the flag.
    EXPECT_EQ(caps->papers[2].has_modes, 1);
    // The record still holds the last case, cartridge -1. Paper 2 has Modex_2_1, while paper 0 is
    // covered by Mode1_x_2 alone, which belongs to cartridge 1 and so does not set the flag.
    EXPECT_EQ(caps->papers[0].has_modes, 0);
    EXPECT_EQ(caps->papers[0].mediacode, 5);
    EXPECT_EQ(caps->papers[1].mirror, 1);
    // For a paper of the description that sets none of these, -1 stands for no particular
    // cartridge and no ink limit, and the file is an empty text, not null.
    EXPECT_EQ(caps->papers[0].cartridge, -1);
    EXPECT_EQ(caps->papers[0].max_ink, -1);
    EXPECT_STREQ(caps->papers[0].file, "");
}

TEST_F(gjfile_fixture, SamplePapersPerCartridge) {
    open_and_scan("Canon_PIXMA_iP4000");
    ASSERT_EQ(gj->scan_papers(1, caps.get(), 0, nullptr), 0);
    // Black head: not on photo paper or transparencies; the Canon profile
    // (fine art class, any configuration) stays.
    EXPECT_EQ(paper_numbers(*caps), (std::vector<int>{0, 1, 4, 1004}));
    // Index 3 is the profile 1004, whose class leads to paper 4. Paper 4 has modes for the black
    // head, and that is why the profile stays in the list.
    EXPECT_EQ(caps->papers[3].base_paper, 4);
    // A configuration name that no profile mentions still keeps 1004, because that profile is not
    // tied to a configuration.
    ASSERT_EQ(gj->scan_papers(0, caps.get(), 0, "anything"), 0);
    EXPECT_EQ(paper_numbers(*caps), (std::vector<int>{0, 1, 2, 3, 4, 1004}));
}

TEST_F(gjfile_fixture, ProfilesAreListedForTheirModelAndConfigurations) {
    open_and_scan("Epson_Stylus_Photo_R300");
    // A null configuration switches this filter off. Profile 1002 is tied to certain
    // configurations and drops out for lab, which moves 1003 from index 6 to index 5.
    const struct {
        const char* config;
        std::vector<int> papers;
    } cases[] = {
        {nullptr, {0, 1, 2, 3, 4, 1002, 1003}},
        {"photo", {0, 1, 2, 3, 4, 1002, 1003}}, // one of several Config values
        {"OFFICE", {0, 1, 2, 3, 4, 1002, 1003}},
        {"lab", {0, 1, 2, 3, 4, 1003}}, // only the one installed for all
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(none)");
        ASSERT_EQ(gj->scan_papers(0, caps.get(), 0, c.config), 0);
        EXPECT_EQ(paper_numbers(*caps), c.papers);
    }
    // This is a reference into the shared record, so its fields have to be checked before the next
    // scan_papers overwrites the entry.
    const paper_entry& matte = caps->papers[5]; // last case: 1003 at index 5
    EXPECT_EQ(matte.number, 1003);
    EXPECT_EQ(matte.base_paper, 1); // class inkjet
    EXPECT_EQ(matte.profile_state, 2);
    EXPECT_EQ(matte.max_ink, 300);
    EXPECT_EQ(matte.cartridge, -1);
    EXPECT_STREQ(matte.papername, "Matte art");
    EXPECT_STREQ(matte.match, "");
    EXPECT_STREQ(matte.email, "");

    // With photo both profiles are listed again, so index 5 now holds 1002 and no longer 1003.
    ASSERT_EQ(gj->scan_papers(-1, caps.get(), 0, "photo"), 0);
    const paper_entry& p = caps->papers[5];
    EXPECT_EQ(p.number, 1002);
    EXPECT_EQ(p.base_paper, 2); // class glossy
    EXPECT_EQ(p.cartridge, 0);
    EXPECT_EQ(p.quality, 2);
    EXPECT_EQ(p.max_ink, 280);
    EXPECT_EQ(p.channels, 6);
    EXPECT_EQ(p.mediacode, 2);
    EXPECT_STREQ(p.file, "Glossy_photo_1002");
    EXPECT_STREQ(p.linearizationdate, "05-Mar-2026 09:30:00");

    // The black cartridge has no modes for glossy paper: the glossy profile
    // goes with the paper.
    ASSERT_EQ(gj->scan_papers(1, caps.get(), 0, nullptr), 0);
    // Profile 1002 rests on paper 2, which this cartridge cannot print, and goes out with it.
    // Profile 1003 rests on paper 1 and stays.
    EXPECT_EQ(paper_numbers(*caps), (std::vector<int>{0, 1, 4, 1003}));
}

// Profile 1001 is skipped because it names another model, and PROFILED matches without regard to
// case. Profile 1003 has no Printer item and ends the reading, so 1004 is not listed although its
// printer fits. Profile 1000 has no Config and passes every configuration, while 1002 needs c1.
TEST_F(gjfile_fixture, ProfilePartStopsAtAProfileWithoutPrinter) {
    write_description("Profiled", minimal("HP", "[Paper0]\nName=\"P0\"\nMatch=plain\n"
                                                "[Paper1]\nName=\"P1\"\nMatch=plain\n"
                                                "[Paper2]\nName=\"P2\"\nMatch=plain\n"
                                                "[Paperclass]\nglossy=2\ndefault=1\n"));
    write_share("profiles/profiles.lst",
                "[Glimmerjet_Profile_List]\n"
                "[Profile1000]\nName=\"No class\"\nPrinter=\"Profiled\"\n"
                "[Profile1001]\nName=\"Other model\"\nPrinter=\"Other\"\nPaperclass=\"0\"\n"
                "[Profile1002]\nName=\"Glossy\"\nPrinter=\"PROFILED\"\nConfig=\"c1\"\n"
                "Paperclass=\"glossy\"\n"
                "[Profile1003]\nName=\"No printer\"\n"
                "[Profile1004]\nName=\"After the end\"\nPrinter=\"Profiled\"\n");
    open_and_scan("Profiled");
    const struct {
        const char* config;
        std::vector<int> papers;
    } cases[] = {
        {nullptr, {0, 1, 2, 1000, 1002}},
        {"c1", {0, 1, 2, 1000, 1002}},
        {"c2", {0, 1, 2, 1000}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config ? c.config : "(none)");
        ASSERT_EQ(gj->scan_papers(-1, caps.get(), 0, c.config), 0);
        EXPECT_EQ(paper_numbers(*caps), c.papers);
    }
    EXPECT_EQ(caps->papers[3].base_paper, 1); // no Paperclass: the default item's paper
    EXPECT_STREQ(caps->papers[3].paperclass, "");
    // The last case, c2, left just four papers. Index 4 is filled again by a scan without a
    // configuration, which brings profile 1002 back.
    ASSERT_EQ(gj->scan_papers(-1, caps.get(), 0, nullptr), 0);
    EXPECT_EQ(caps->papers[4].base_paper, 2);
}

TEST_F(gjfile_fixture, CheckedScanCountsChannelsOfMeasuredPapers) {
    // The channel count is kept only for a paper whose colour data are
    // samples (Format above 0), not for a grid table.
    write_share("colors/measured.gjm", "[glimmerjet_match_table]\n"
                                       "[grid]\nChannels=k,c,m,y\nFormat=0\nTableSize=2\n"
                                       "[samples]\nChannels=k,c,m,y,c2,m2\nFormat=1\nNumdata=1\n"
                                       "Data0=00000000000000ffffffffffffffffffffffffffffffffffff\n"
                                       "[noformat]\nChannels=k\n");
    write_description("Measured",
                      minimal("HP", "[Cartridge0]\nName=\"C\"\nMatchtable=measured\nColor=1\n"
                                    "[Paper0]\nName=\"G\"\nMatch=grid\n"
                                    "[Paper1]\nName=\"S\"\nMatch=samples\n"
                                    "[Paper2]\nName=\"N\"\nMatch=noformat\n"));
    remove_share("profiles/profiles.lst");
    open_and_scan("Measured");
    // Any cartridge: the colour data of the second cartridge entry.
    ASSERT_EQ(gj->scan_papers(-1, caps.get(), 1, nullptr), 0);
    ASSERT_EQ(caps->num_papers, 3);
    // The grid section names four channels, yet its Format is 0 and the count stays 0. The samples
    // section with Format=1 gives its six channels.
    EXPECT_EQ(caps->papers[0].channels, 0);
    EXPECT_EQ(caps->papers[1].channels, 6);
    // A section without a Format item is treated like Format=0, so its one channel is not counted.
    EXPECT_EQ(caps->papers[2].channels, 0);
}

TEST_F(gjfile_fixture, PaperClassTextsGivePaperNumbers) {
    write_description("Classes", minimal("HP", "[Paperclass]\nglossy=2\ndefault=3\n"));
    open_and_scan("Classes");
    // A text that is a number is returned as it stands, even 5, for which this description has no
    // paper. Other texts are looked up as class names without regard to case; an unlisted class,
    // an unknown word, null and the empty text all fall back to the default item, 3.
    const struct {
        const char* text;
        int paper;
    } cases[] = {{"5", 5},      {"0", 0},      {"glossy", 2}, {"GLOSSY", 2},
                 {"inkjet", 3}, {"nosuch", 3}, {nullptr, 3},  {"", 3}};
    for (const auto& c : cases)
        EXPECT_EQ(gj->paperclass2paper(c.text), c.paper) << (c.text ? c.text : "(null)");
    EXPECT_EQ(gj->class2paper(PAPERCLASS_GLOSSY), 2);
    // The section has no item for the CD class, so the default applies here too, and the missing
    // item is logged.
    EXPECT_EQ(gj->class2paper(PAPERCLASS_CD), 3);
    EXPECT_NE(log_text().find("paperclass item 5 not found"), std::string::npos);

    write_description("NoClasses", minimal("HP", ""));
    gj->close_description_file();
    open_and_scan("NoClasses");
    // Without a Paperclass section there is no default item either, and the result is paper 0.
    EXPECT_EQ(gj->paperclass2paper("glossy"), 0);
    EXPECT_NE(log_text().find("'paperclass' section not found"), std::string::npos);
}

TEST_F(gjfile_fixture, ProfileToPaperGivesTheProfilesData) {
    open_and_scan("Epson_Stylus_Photo_R300");
    // The start values differ from the results expected below, so a value that the call writes can
    // be told from one that it leaves alone.
    char file[256] = "untouched";
    int cartridge = 9, quality = 9, lin = 9, nodata = 9;
    EXPECT_EQ(gj->profile2paper(3, file, &cartridge, &quality, &lin, &nodata), 3);
    EXPECT_EQ(cartridge, -1);
    // For a plain paper number the call returns that number and sets the cartridge to -1, but does
    // not write the file name. A caller has to initialise the buffer before it reads it.
    EXPECT_STREQ(file, "untouched");
    EXPECT_EQ(gj->profile2paper(1002, file, &cartridge, &quality, &lin, &nodata), 2);
    EXPECT_STREQ(file, "Glossy_photo_1002");
    EXPECT_EQ(cartridge, 0);
    EXPECT_EQ(quality, 2);
    EXPECT_EQ(lin, 1);
    EXPECT_EQ(nodata, 0);
    // An unknown profile gives 0, which is also the number of a paper, while -1 for any paper is
    // passed through unchanged. The output pointers may be omitted.
    EXPECT_EQ(gj->profile2paper(1999), 0);
    EXPECT_EQ(gj->profile2paper(-1), -1);
}

TEST_F(gjfile_fixture, PaperModesReplaceGenericModesOfTheirQuality) {
    write_description("Modes",
                      minimal("HP", "[Paper3]\nName=\"P3\"\nMatch=plain\n"
                                    "[Paper4]\nName=\"P4\"\nMatch=plain\n"
                                    "[Mode0_x_1]\nQuality=10\nName=\"G1\"\nDescription=\"d\"\n"
                                    "ApplicationDPI=300,300\nPrinterDPI=300,300\nCurves=c\n"
                                    "[Mode0_x_2]\nQuality=20\nName=\"G2\"\nDescription=\"d\"\n"
                                    "ApplicationDPI=600,600\nPrinterDPI=600,600\nCurves=c\n"
                                    "[Mode0_3_2]\nQuality=25\nName=\"P2\"\nDescription=\"d\"\n"
                                    "ApplicationDPI=600,600\nPrinterDPI=1200,600\nCurves=c\n"
                                    "[Mode0_x_3]\nQuality=30\nName=\"Broken\"\nDescription=\"d\"\n"
                                    "ApplicationDPI=600\nPrinterDPI=600,600\nCurves=c\n"
                                    "[Mode1_x_4]\nQuality=40\nName=\"Other\"\nDescription=\"d\"\n"
                                    "ApplicationDPI=600,600\nPrinterDPI=600,600\nCurves=c\n"));
    open_and_scan("Modes");
    // For cartridge 0 and paper 3, quality 1 comes from the generic G1, and P2 takes the place of
    // G2 because both have quality 2. The mode named Broken has one application resolution instead
    // of two, so it is logged and left out without failing the scan. Other belongs to cartridge 1.
    ASSERT_EQ(gj->scan_modes(0, 3, caps.get(), 0), 0);
    ASSERT_EQ(caps->num_modes, 2);
    EXPECT_STREQ(caps->modes[0].name, "G1");
    EXPECT_STREQ(caps->modes[1].name, "P2");
    EXPECT_EQ(caps->modes[1].paper, 3);
    EXPECT_EQ(caps->modes[1].level, 25);
    EXPECT_EQ(caps->modes[1].printerdpi_x, 1200);
    EXPECT_NE(log_text().find("read_mode: param 'yapplicationdpi' not found"), std::string::npos);

    // Paper 4 has no mode of its own, so the generic G2 comes back for quality 2.
    ASSERT_EQ(gj->scan_modes(0, 4, caps.get(), 0), 0);
    EXPECT_EQ(mode_qualities(*caps), (std::vector<int>{1, 2}));
    EXPECT_STREQ(caps->modes[1].name, "G2");

    // The PPD writer's view: every generic mode, then every paper mode.
    ASSERT_EQ(gj->scan_modes(-1, -1, caps.get(), 0), 0);
    // Nothing is replaced in this view, so quality 2 appears twice: once for G2 and, after all
    // generic modes, once for P2. The 4 is the mode of cartridge 1.
    EXPECT_EQ(mode_qualities(*caps), (std::vector<int>{1, 2, 4, 2}));
    EXPECT_EQ(caps->modes[2].cartridge, 1);
    EXPECT_EQ(caps->modes[3].paper, 3);
}

TEST_F(gjfile_fixture, SampleModesForPapersAndProfiles) {
    open_and_scan("Epson_Stylus_Photo_R300");
    ASSERT_EQ(gj->scan_modes(0, 2, caps.get(), 0), 0);
    EXPECT_EQ(mode_qualities(*caps), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_STREQ(caps->modes[2].name, "Photo");
    EXPECT_STREQ(caps->modes[3].curves, "best_glossy");
    // A profile of the glossy class has the modes of glossy paper.
    ASSERT_EQ(gj->scan_modes(0, 1002, caps.get(), 0), 0);
    // The profile number is first turned into its base paper, 2, and the modes are those of the
    // scan above.
    EXPECT_EQ(mode_qualities(*caps), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_STREQ(caps->modes[2].name, "Photo");
    // Plain paper: only the generic modes.
    ASSERT_EQ(gj->scan_modes(1, 0, caps.get(), 0), 0);
    EXPECT_EQ(mode_qualities(*caps), (std::vector<int>{0, 1, 2}));
}

TEST_F(gjfile_fixture, CheckedScanReportsMissingColourData) {
    // Both models below are copies of a complete sample with one faulty section added, so a
    // failure can be put down to that section.
    std::string body = read_file(path("share/printers/Epson_Stylus_Photo_R300.gjp"));
    // A paper whose match section is in no colour-match file.
    write_text_file(path("share/printers/NoMatch.gjp"),
                    body + "\n[Paper9]\nName=\"X\"\nMatch=nosuchpaper\n");
    ASSERT_EQ(gj->open_description_file("NoMatch"), 0);
    ASSERT_EQ(gj->scan_printer(caps.get()), 0);
    // A paper without colour data fails the whole checked scan, in contrast to the mode with
    // missing curves below, which merely disappears from the list.
    EXPECT_EQ(gj->scan_papers(-1, caps.get(), 1, nullptr), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("match section not found:nosuchpaper in "), std::string::npos);
    // The failed scan must also leave no colour-match file current, just as a successful one does.
    EXPECT_EQ(gj->colormatch_file(), nullptr);
    EXPECT_EQ(gj->scan_papers(-1, caps.get(), 0, nullptr), 0); // unchecked: fine

    // A mode whose curves are missing is left out of the checked list.
    write_text_file(path("share/printers/NoCurves.gjp"),
                    body + "\n[Modex_x_7]\nQuality=7\nName=\"X\"\nDescription=\"d\"\n"
                           "ApplicationDPI=1,1\nPrinterDPI=1,1\nCurves=nosuchcurves\n");
    gj->close_description_file();
    ASSERT_EQ(gj->open_description_file("NoCurves"), 0);
    ASSERT_EQ(gj->scan_printer(caps.get()), 0);
    ASSERT_EQ(gj->scan_modes(-1, -1, caps.get(), 1), 0);
    for (int i = 0; i < caps->num_modes; ++i)
        EXPECT_NE(caps->modes[i].quality, 7);
    EXPECT_NE(log_text().find("curves section not found:nosuchcurves in "), std::string::npos);
    // The same scan without the check keeps the mode, which shows that its section is readable and
    // that the missing curves alone removed it above.
    ASSERT_EQ(gj->scan_modes(-1, -1, caps.get(), 0), 0);
    bool listed = false;
    for (int i = 0; i < caps->num_modes; ++i)
        listed |= caps->modes[i].quality == 7;
    EXPECT_TRUE(listed);

    // A cartridge whose colour-match file is missing.
    write_description("NoTable", minimal("HP", "[Cartridge0]\nName=\"C\"\nMatchtable=none\n"
                                               "Color=1\n[Paper0]\nName=\"P\"\nMatch=plain\n"));
    gj->close_description_file();
    open_and_scan("NoTable");
    // A missing colour-match file has its own error code, distinct from the ERR_NOT_FOUND of a
    // file that lacks the section.
    EXPECT_EQ(gj->scan_papers(0, caps.get(), 1, nullptr), ERR_CANNOT_OPEN);
    EXPECT_NE(log_text().find("color match file not found:none"), std::string::npos);
}

} // namespace
