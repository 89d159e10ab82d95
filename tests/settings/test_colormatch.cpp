// Colour-match data of a page: channel formats, curves and dither
// channels, grid tables, patch samples, printer profiles and their
// linearization, and the files a user or a profile maker may have damaged.
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "test_gjfile_fixture.h"

namespace {

class colormatch_fixture : public gjfile_fixture {
  protected:
    // Completes a page of the model (size 1, feed 0, tray 0) and loads its
    // colour-match data.
    int load(const char* model, int cartridge, int paper, int quality, int color_mode = 2) {
        if (gj->open_description_file(model) != 0)
            return -12345;
        docinfo info;
        memset(&info, 0, sizeof info);
        gjfile_class::set_docinfo_name(&info, model);
        gj->complete_docinfo(&info);
        memset(&page, 0, sizeof page);
        page.size_id = 1;
        page.cartridge_id = cartridge;
        page.paper_id = paper;
        page.quality_id = quality;
        int r = gj->complete_pageinfo(&page);
        if (r != 0)
            return r;
        memcpy(page.page_block + 8, &color_mode, sizeof color_mode);
        // The completion keeps its own copy; the colour mode goes in with it.
        r = gj->complete_pageinfo(&page);
        if (r != 0)
            return r;
        return gj->load_colormatch();
    }
    // A colour-match file of its own, read for the sample Epson's plain
    // paper ("plain") in its normal mode ("normal").
    int load_own(const std::string& plain, const std::string& normal) {
        write_share("colors/epson_r300_color.gjm",
                    "[glimmerjet_match_table]\n[plain]\n" + plain + "\n[normal]\n" + normal + "\n");
        return load("Epson_Stylus_Photo_R300", 0, 0, 1);
    }
    pageinfo page;
};

int format_of(std::initializer_list<const char*> letters, int use, int8_t* order = nullptr) {
    int inks[CM_MAX_CHANNELS];
    int n = 0;
    for (const char* l : letters)
        inks[n++] = gjfile_class::channel_of(l);
    return gjfile_class::channel_format_of(inks, n, use, order);
}

TEST(ChannelFormat, TheSetOfInksDecides) {
    const int curves = FORMAT_FOR_CURVES, table = FORMAT_FOR_TABLE;
    EXPECT_EQ(format_of({"k", "c", "m", "y"}, curves), 3);
    int8_t order[CM_MAX_CHANNELS];
    EXPECT_EQ(format_of({"c", "m", "y", "k"}, curves, order), 3);
    EXPECT_EQ(order[0], 1); // c is the second ink of k c m y
    EXPECT_EQ(order[3], 0);
    EXPECT_EQ(format_of({"r", "g", "b"}, table), 1);
    EXPECT_EQ(format_of({"r", "g", "b"}, curves), -1) << "RGB is a table format only";
    EXPECT_EQ(format_of({"k", "c", "m", "y", "k2", "c2", "m2", "y2"}, curves), 6);
    // As a table, the same set reads as the six inks of format 4 it holds.
    EXPECT_EQ(format_of({"k", "c", "m", "y", "k2", "c2", "m2", "y2"}, table), 4);
    // Wider tables read as the largest format they hold.
    EXPECT_EQ(format_of({"k", "c", "m", "y", "c2", "m2", "k3", "r", "g"}, table), 14);
    EXPECT_EQ(format_of({"k", "c", "m", "y", "c2", "m2", "r"}, table), 4);
    EXPECT_EQ(format_of({"k", "c", "m", "y", "r"}, table), 3);
    EXPECT_EQ(format_of({"k", "k"}, curves), -1);
}

TEST_F(colormatch_fixture, SampleEpsonPageLoadsCurvesAndTable) {
    ASSERT_EQ(load("Epson_Stylus_Photo_R300", 0, 0, 1), 0) << log_text();
    const colormatch_curves* cv = nullptr;
    ASSERT_EQ(gj->get_colormatch_curves(&cv), 0);
    ASSERT_NE(cv, nullptr);
    EXPECT_EQ(cv->channel_format, 4); // k c m y c2 m2
    EXPECT_EQ(cv->channel_count, 6);
    EXPECT_EQ(cv->color_type, 2);
    EXPECT_EQ(cv->channel[0].id, CHANNEL_K);
    EXPECT_EQ(cv->channel[0].max, 90); // Max_k over the common Max
    EXPECT_EQ(cv->channel[1].max, 100);
    EXPECT_EQ(cv->channel[4].second_ink, 1);
    EXPECT_EQ(cv->channel[1].density_count, 5);
    EXPECT_EQ(cv->channel[1].density[2], 45);
    EXPECT_TRUE(cv->channel[1].flags & CURVE_DENSITY);
    EXPECT_EQ(cv->channel[2].output[77], 77); // identity without Output
    const dither_block* d = nullptr;
    ASSERT_EQ(gj->get_dither_channels(&d), 0);
    EXPECT_EQ(d->count, 6);
    EXPECT_EQ(d->channel[0].level_count, 2);
    EXPECT_EQ(d->channel[0].levels[1], 100);

    const color_table* t = nullptr;
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->type, TABLE_GRID);
    EXPECT_EQ(t->grid_r, 2);
    EXPECT_EQ(t->level_marks[0], 1);
    EXPECT_EQ(t->level_marks[16], 1);
    EXPECT_EQ(t->level_marks[8], 0);
    ASSERT_NE(t->table[0], nullptr);
    ASSERT_EQ(t->table[6], nullptr);
}

TEST_F(colormatch_fixture, GreyPagesPrintWithBlackAlone) {
    ASSERT_EQ(load("Epson_Stylus_Photo_R300", 0, 0, 1, 1), 0) << log_text();
    const colormatch_curves* cv = nullptr;
    gj->get_colormatch_curves(&cv);
    EXPECT_EQ(cv->channel_format, 0);
    EXPECT_EQ(cv->channel_count, 1);
}

TEST_F(colormatch_fixture, GridTableValuesAndLevels) {
    // Three points at positions 0, 8, 16 by default; the values of one line
    // per red and green index, for each blue index one value per ink, stored
    // as 255 minus the value.
    std::string grid = "Channels=c,m,y,k\nTableSize=3\n";
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) {
            grid += "r" + std::to_string(i) + "g" + std::to_string(j) + "=";
            for (int b = 0; b < 3; b++)
                for (int ink = 0; ink < 4; ink++)
                    grid += std::to_string(i * 100 + j * 10 + b + ink) +
                            (b == 2 && ink == 3 ? "\n" : ",");
        }
    const std::string curves = "Channels=k,c,m,y\n";
    ASSERT_EQ(load_own(grid, curves), 0) << log_text();
    const color_table* t = nullptr;
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    EXPECT_EQ(t->format, 3);
    EXPECT_EQ(t->level_marks[8], 1);
    EXPECT_EQ(t->order[0], 1); // c is the second ink of k c m y
    // r2 g1 b2, ink c (listed first, +0) and k (listed last, +3).
    EXPECT_EQ(t->table[1][(2 * 3 + 1) * 3 + 2], 255 - 212);
    EXPECT_EQ(t->table[0][(2 * 3 + 1) * 3 + 2], 255 - 215);

    // TableSize 9 without Levels marks every second position.
    std::string nine = "Channels=k\nTableSize=9\n";
    for (int i = 0; i < 9; i++)
        for (int j = 0; j < 9; j++)
            nine += "r" + std::to_string(i) + "g" + std::to_string(j) + "=0,0,0,0,0,0,0,0,0\n";
    ASSERT_EQ(load_own(nine, curves), 0);
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    for (int p = 0; p <= 16; p++)
        EXPECT_EQ(t->level_marks[p], p % 2 == 0 ? 1 : 0) << p;
}

TEST_F(colormatch_fixture, DamagedTablesAreRefused) {
    const std::string curves = "Channels=k,c,m,y\n";
    const struct {
        const char* name;
        std::string plain;
        int result;
        const char* message;
    } cases[] = {
        {"levels not complete", "Channels=k\nTableSize=3\nLevels=0,8\n", ERR_INVALID,
         "levels not complete"},
        {"levels out of range", "Channels=k\nTableSize=2\nLevels=0,17\n", ERR_INVALID,
         "levels out of range"},
        {"table size beyond the level positions", "Channels=k\nTableSize=1000\n", ERR_INVALID,
         "tablesize 1000 out of range"},
        {"missing line", "Channels=k\nTableSize=2\nr0g0=1,2\nr0g1=1,2\nr1g0=1,2\n", ERR_NOT_FOUND,
         "missing table line"},
        {"short line", "Channels=k\nTableSize=2\nr0g0=1\nr0g1=1,2\nr1g0=1,2\nr1g1=1,2\n",
         ERR_NOT_FOUND, "missing table entry"},
        {"unknown inks", "Channels=k,k\nTableSize=2\n", ERR_INVALID, "unknown table channelformat"},
        {"patch text of 49 digits",
         "Channels=k,c,m,y\nFormat=1\nNumdata=1\nData0=" + std::string(49, '0') + "\n", ERR_INVALID,
         "missing table data"},
        {"patch text with a bad digit",
         "Channels=k,c,m,y\nFormat=1\nNumdata=1\nData0=" + std::string(49, '0') + "x\n",
         ERR_INVALID, "missing table data"},
        {"negative sample count", "Channels=k,c,m,y\nFormat=1\nNumdata=-1\n", ERR_INVALID,
         "numdata -1 out of range"},
        {"huge sample count", "Channels=k,c,m,y\nFormat=1\nNumdata=2000000000\n", ERR_INVALID,
         "out of range"},
        {"ICC name leaving its directory", "Channels=k,c,m,y\nFormat=1\nICCfilename=\"../x\"\n",
         ERR_INVALID, "ICC file name not usable"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(load_own(c.plain, curves), 0) << log_text();
        const color_table* t = nullptr;
        EXPECT_EQ(gj->get_colormatch_table(&t), c.result);
        EXPECT_EQ(t, nullptr);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
    }
}

TEST_F(colormatch_fixture, PatchSamplesAndIccReferences) {
    const std::string curves = "Channels=k,c,m,y\n";
    std::string text = "0102030405060700010002000300040005000600070008000F";
    ASSERT_EQ(text.size(), 50u);
    ASSERT_EQ(load_own("Channels=k,c,m,y\nFormat=1\nName=\"Lab paper\"\nNumdata=3\nData0=" + text +
                           "," + text + "\nData1=" + text + "\n",
                       curves),
              0);
    const color_table* t = nullptr;
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    EXPECT_EQ(t->type, TABLE_PATCHES);
    EXPECT_EQ(t->sample_count, 3);
    EXPECT_EQ(t->samples[2].ink[6], 7);
    EXPECT_EQ(t->samples[2].value[8], 15);
    EXPECT_EQ(t->default_max_ink, 300);
    EXPECT_NE(log_text().find("default_black_add set to default 50"), std::string::npos);

    ASSERT_EQ(load_own("Channels=k,c,m,y\nFormat=1\nICCfilename=\"lab_glossy\"\n", curves), 0);
    ASSERT_EQ(gj->get_colormatch_table(&t), 0);
    EXPECT_EQ(t->type, TABLE_ICC);
    EXPECT_EQ(std::string(t->icc_path), path("share/profiles/lab_glossy.gjd"));

    ASSERT_EQ(load_own("Channels=k,c,m,y\nFormat=1\n", curves), 0);
    ASSERT_EQ(gj->get_colormatch_table(&t), 0);
    EXPECT_EQ(t->type, TABLE_NO_DATA);
}

TEST_F(colormatch_fixture, SecondInksAtFullLevelGiveFormatSeven) {
    ASSERT_EQ(load_own("Channels=k,c,m,y\nTableSize=1\n",
                       "Channels=k,c,m,y,c2,m2,y2\nLevel_c2=100\nLevel_m2=100\nLevel_y2=100\n"),
              0)
        << log_text();
    const colormatch_curves* cv = nullptr;
    gj->get_colormatch_curves(&cv);
    EXPECT_EQ(cv->channel_format, 7);
    EXPECT_EQ(cv->channel[4].second_ink, 0);
    ASSERT_EQ(load_own("Channels=k,c,m,y\nTableSize=1\n",
                       "Channels=k,c,m,y,c2,m2,y2\nLevel_c2=100\nLevel_m2=100\n"),
              0);
    gj->get_colormatch_curves(&cv);
    EXPECT_EQ(cv->channel_format, 5);
}

TEST_F(colormatch_fixture, InstalledProfileBringsItsDataAndLinearization) {
    // Profile 1002 (glossy photo, measured for cartridge 0 in quality 2).
    ASSERT_EQ(load("Epson_Stylus_Photo_R300", 0, 1002, 2), 0) << log_text();
    EXPECT_NE(log_text().find("reading linearization data from external orvalis profile"),
              std::string::npos);
    EXPECT_NE(log_text().find("Profile: "), std::string::npos);
    const colormatch_curves* cv = nullptr;
    gj->get_colormatch_curves(&cv);
    EXPECT_EQ(cv->channel[1].density[1], 18); // from the profile, not the mode's 20
    const color_table* t = nullptr;
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    EXPECT_EQ(t->type, TABLE_GRID);
    EXPECT_EQ(t->format, 4);
}

TEST_F(colormatch_fixture, LinearizationOfAProfile) {
    write_share("profiles/lin.gjr", "[Marigold_Profile]\n[Linearization]\nChannels=c,m\n"
                                    "Linmode=LValues\nLValues_c=1,2,3\nLValues_m=4,5\n");
    ini_class file;
    ASSERT_EQ(file.open(path("share/profiles/lin.gjr").c_str()), 0);
    linearization lin;
    memset(&lin, 0, sizeof lin);
    ASSERT_EQ(gj->read_linearization(&file, &lin, 1), 0) << log_text();
    EXPECT_EQ(lin.kind, LINMODE_LVALUES);
    EXPECT_EQ(lin.channel_count, 2);
    EXPECT_EQ(lin.count[0], 3);
    EXPECT_EQ(lin.values[1][1], 5);

    write_share("profiles/lin.gjr", "[Marigold_Profile]\n[Linearization]\nChannels=c,m\n"
                                    "Linmode=LValues\nLValues_c=1,2,3\n");
    ASSERT_EQ(file.open(path("share/profiles/lin.gjr").c_str()), 0);
    EXPECT_EQ(gj->read_linearization(&file, &lin, 1), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("linearization curves for printmode not found"), std::string::npos);
}

TEST_F(colormatch_fixture, InputColourSpaces) {
    ASSERT_EQ(gj->open_description_file("Epson_Stylus_Photo_R300"), 0);
    char out[256] = "untouched";
    EXPECT_EQ(gj->get_input_profile(0, 3, out), 0);
    EXPECT_STREQ(out, "untouched");
    EXPECT_EQ(gj->get_input_profile(1, 1999, out), ERR_INVALID);
    EXPECT_NE(log_text().find("input color space not found"), std::string::npos);
}

} // namespace
