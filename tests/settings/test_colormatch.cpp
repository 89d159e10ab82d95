// Colour-match data of a page: grid tables and patch samples of the sample
// Epson data and of small hand-made colour-match files, installed colour
// spaces, linearization data and channel formats.
#include <cstring>
#include <string>

#include "foundation/errors.h"
#include "foundation/ini.h"
#include "test_gjfile_fixture.h"

namespace {

class colormatch_fixture : public gjfile_fixture {
  protected:
    // A page of the model on paper `paper` (0 plain) in mode 1.
    int complete_page(const char* model, int paper) {
        if (gj->open_description_file(model) != 0)
            return -1;
        docinfo info;
        memset(&info, 0, sizeof info);
        gjfile_class::set_docinfo_name(&info, model);
        gj->complete_docinfo(&info);
        memset(&page, 0, sizeof page);
        page.size_id = 1;
        page.paper_id = paper;
        page.quality_id = 1;
        return gj->complete_pageinfo(&page);
    }
    // A model T whose plain paper takes its colours from section [s] of
    // colors/t.gjm, which holds `section`.
    void hand_made(const std::string& section, const std::string& curves = "Channels=k\n",
                   int color_mode = 2, int load_result = 0) {
        std::string body = minimal(
            "Epson", "[Paperclass]\ndefault=0\n[Paper0]\nName=\"P\"\nMatch=s\nParam=0\nGamma="
                     "100\nSaturation=100\n"
                     "[Size1]\nName=\"S\"\nSize=8000,10000\nMargins=100,100,100,100\nParam=1\n"
                     "[Mode0_0_1]\nQuality=1\nName=\"N\"\nDescription=\"d\"\n"
                     "ApplicationDPI=300,300\nPrinterDPI=600,600\nCurves=c\nParam=1\n");
        body.replace(body.find("epson_r300_color"), 16, "t");
        write_description("T", body);
        write_share("colors/t.gjm", "[glimmerjet_match_table]\n[s]\n" + section + "[c]\n" + curves);
        ASSERT_EQ(complete_page("T", 0), 0) << log_text();
        ASSERT_EQ(gj->load_colormatch(color_mode), load_result) << log_text();
    }
    pageinfo page;
};

TEST_F(colormatch_fixture, SampleGridTableAndInstalledProfile) {
    ASSERT_EQ(complete_page("Epson_Stylus_Photo_R300", 0), 0) << log_text();
    ASSERT_EQ(gj->load_colormatch(), 0) << log_text();
    color_table* t = nullptr;
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    EXPECT_EQ(t->type, COLORTABLE_GRID);
    EXPECT_EQ(t->format, 4); // k c m y c2 m2
    EXPECT_EQ(t->points_r, 2);
    EXPECT_EQ(t->levels[0] + t->levels[16], 2);
    // r0g0, blue 0: k 0 -> 255 - 0; blue 1, c: 0 -> 255; r1g1 all 255 -> 0.
    EXPECT_EQ(t->tables[0][0], 255);
    EXPECT_EQ(t->tables[1][1], 255);
    EXPECT_EQ(t->tables[0][7], 0);

    // An installed profile: its profile file is the data source.
    ASSERT_EQ(complete_page("Epson_Stylus_Photo_R300", 1002), 0) << log_text();
    gj->free_colormatch();
    const int before = support_object->memcount();
    ASSERT_EQ(gj->load_colormatch(), 0) << log_text();
    EXPECT_NE(log_text().find("Profile: " + path("share/profiles/Glossy_photo_1002.gjr")),
              std::string::npos);
    ASSERT_EQ(gj->get_colormatch_table(&t), 0) << log_text();
    EXPECT_EQ(t->type, COLORTABLE_GRID);
    // Measured for cartridge 0 in quality 2: its densities replace the mode's.
    ASSERT_EQ(page.quality_id, 2);
    EXPECT_NE(log_text().find("reading linearization data from external orvalis profile"),
              std::string::npos);
    colormatch_curves* c = nullptr;
    gj->get_colormatch_curves(&c);
    EXPECT_EQ(c->channel[0].density[1], 18);
    gj->free_colormatch();
    EXPECT_EQ(support_object->memcount(), before);
}

TEST_F(colormatch_fixture, HandMadeTablesAndTheirLimits) {
    const std::string patch = "0102030405060700010002000300040005000600070008000A";
    struct {
        const char* what;
        std::string section;
        int result;
        const char* message;
        int type;
    } cases[] = {
        {"9 points, no levels", "Channels=c,m,y,k\nTableSize=9\n", ERR_NOT_FOUND,
         "missing table line", -1},
        {"incomplete levels", "Channels=k\nTableSize=3\nLevels=0,8\n", ERR_INVALID,
         "levels not complete", -1},
        {"level above 16", "Channels=k\nTableSize=2\nLevels=0,17\n", ERR_INVALID,
         "levels out of range", -1},
        {"table size beyond the scale", "Channels=k\nTableSize=100000\n", ERR_INVALID,
         "tablesize out of range", -1},
        {"short line", "Channels=k\nTableSize=2\nr0g0=1,2\nr0g1=1\n", ERR_NOT_FOUND,
         "missing table entry", -1},
        {"unknown inks", "Channels=r,k\nTableSize=2\n", ERR_INVALID, "unknown table channelformat",
         -1},
        {"one point", "Channels=k\nTableSize=1\n", 0, "", COLORTABLE_NONE},
        {"negative Numdata", "Channels=k\nFormat=1\nNumdata=-1\n", ERR_INVALID,
         "param 'numdata' out of range", -1},
        {"huge Numdata", "Channels=k\nFormat=1\nNumdata=2000000000\n", ERR_INVALID,
         "param 'numdata' out of range", -1},
        {"49-digit patch", "Channels=k\nFormat=1\nNumdata=1\nData0=" + patch.substr(1) + "\n",
         ERR_INVALID, "missing table data", -1},
        {"bad digit", "Channels=k\nFormat=1\nNumdata=1\nData0=" + patch.substr(1) + "x\n",
         ERR_INVALID, "missing table data", -1},
        {"missing line", "Channels=k\nFormat=1\nNumdata=3\nData0=" + patch + "," + patch + "\n",
         ERR_NOT_FOUND, "missing table line", -1},
        {"two patches",
         "Channels=k\nFormat=1\nNumdata=2\nData0=" + patch + "\nData1=" + patch + "\n", 0, "",
         COLORTABLE_PATCHES},
        {"no Numdata", "Channels=k\nFormat=1\n", 0, "item 'numdata' not found", COLORTABLE_NO_DATA},
        {"ICC name leaving the directory", "Channels=k\nFormat=1\nICCfilename=\"../x\"\n",
         ERR_INVALID, "icc file name not usable", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        hand_made(c.section);
        color_table* t = nullptr;
        EXPECT_EQ(gj->get_colormatch_table(&t), c.result);
        EXPECT_NE(log_text().find(c.message), std::string::npos) << log_text();
        if (c.type >= 0 && t) {
            EXPECT_EQ(t->type, c.type);
        }
    }
    // 9 points without Levels sit at 0, 2 ... 16.
    hand_made("Channels=k\nTableSize=9\n");
    color_table* t = nullptr;
    gj->get_colormatch_table(&t);
    for (int i = 0; i <= 16; i++)
        EXPECT_EQ(t->levels[i], i % 2 == 0 ? 1 : 0) << i;

    hand_made("Channels=k\nFormat=1\nNumdata=2\nData0=" + patch + "," + patch + "\n");
    ASSERT_EQ(gj->get_colormatch_table(&t), 0);
    ASSERT_EQ(t->patch_count, 2);
    EXPECT_EQ(t->patches[1].ink[6], 7);
    EXPECT_EQ(t->patches[1].value[8], 10);
    EXPECT_EQ(t->default_max_ink, 300);
    EXPECT_NE(log_text().find("table::get_patchsample_struct: default_black_add set to default 50"),
              std::string::npos);

    hand_made("Channels=k\nFormat=1\nICCfilename=\"scanner\"\n");
    ASSERT_EQ(gj->get_colormatch_table(&t), 0);
    EXPECT_EQ(t->type, COLORTABLE_ICC);
    EXPECT_EQ(std::string(t->icc_path), path("share/profiles/scanner.gjd"));
}

TEST_F(colormatch_fixture, CurvesOfThePage) {
    ASSERT_EQ(complete_page("Epson_Stylus_Photo_R300", 0), 0) << log_text();
    ASSERT_EQ(gj->load_colormatch(2), 0) << log_text();
    colormatch_curves* c = nullptr;
    gj->get_colormatch_curves(&c);
    EXPECT_EQ(c->format, 4);
    EXPECT_EQ(c->channels, 6);
    EXPECT_EQ(c->channel[0].id, CHANNEL_K);
    EXPECT_EQ(c->channel[0].max, 90); // Max_k
    EXPECT_EQ(c->channel[1].max, 100);
    EXPECT_EQ(c->channel[4].second_ink, 1);
    EXPECT_EQ(c->channel[2].density_count, 5);
    EXPECT_EQ(c->channel[2].flags & CURVE_DENSITY, CURVE_DENSITY);
    EXPECT_EQ(c->channel[3].output[200], 200);
    EXPECT_EQ(c->dither[1].level_count, 2);

    // Three second inks at Level 100: format 7, marks cleared.
    hand_made("Channels=k\nTableSize=1\n",
              "Channels=k,c,m,y,c2,m2,y2\nLevel_c2=100\nLevel_m2=100\nLevel_y2=100\nBits=2\n"
              "Levels=0,30,60,100,120\nDensity_m=1,2,3\n");
    gj->get_colormatch_curves(&c);
    EXPECT_EQ(c->format, 7);
    EXPECT_EQ(c->channel[4].second_ink, 0);
    EXPECT_EQ(c->dither[0].level_count, 4); // 2^bits of the five given
    EXPECT_EQ(c->channel[2].density_count, 3);
    EXPECT_EQ(c->channel[1].density_count, 0);

    // Dither bits from the file beyond 8 are refused (2^bits levels).
    hand_made("Channels=k\nTableSize=1\n", "Channels=k\nBits=31\n", 2, ERR_INVALID);
    EXPECT_NE(log_text().find("dither bits or planes out of range"), std::string::npos);
    hand_made("Channels=k\nTableSize=1\n", "Channels=k,c,m,y\nPlanes=0\n", 2, ERR_INVALID);

    // Black and white on a black-first ink set: one channel of format 0.
    hand_made("Channels=k\nTableSize=1\n", "Channels=k,c,m,y\n", 1);
    gj->get_colormatch_curves(&c);
    EXPECT_EQ(c->format, 0);
    EXPECT_EQ(c->channels, 1);
    EXPECT_EQ(c->color_type, 1);
    hand_made("Channels=k\nTableSize=1\n", "Channels=x,c,m,y\n", 2, ERR_INVALID);
    EXPECT_NE(log_text().find("illegal color specified"), std::string::npos);
}

TEST_F(colormatch_fixture, ChannelFormats) {
    struct {
        std::vector<int32_t> inks;
        bool table;
        int format;
    } cases[] = {
        {{CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y}, true, 3},
        {{CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K}, false, 3},
        {{CHANNEL_K}, true, 0},
        {{CHANNEL_R, CHANNEL_G, CHANNEL_B}, true, 1},
        {{CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2,
          CHANNEL_Y2},
         false,
         6},
        {{CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_K2, CHANNEL_C2, CHANNEL_M2,
          CHANNEL_Y2},
         true,
         4},
        {{CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_C2, CHANNEL_M2, CHANNEL_K3, CHANNEL_R,
          CHANNEL_B},
         true,
         14},
        {{CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_R}, true, 3},
        {{CHANNEL_K, CHANNEL_C, CHANNEL_M, CHANNEL_Y, CHANNEL_R, CHANNEL_B}, false, 11},
        {{CHANNEL_K, CHANNEL_R}, true, -1},
    };
    for (const auto& c : cases) {
        int32_t order[9];
        int inks = 0;
        EXPECT_EQ(gjfile_class::channel_format(c.inks.data(), static_cast<int>(c.inks.size()),
                                               c.table, order, &inks),
                  c.format);
        if (c.format == 3) {
            EXPECT_EQ(inks, 4);
            EXPECT_EQ(order[0], CHANNEL_K); // the order is always k c m y
            EXPECT_EQ(order[3], CHANNEL_Y);
        }
    }
}

TEST_F(colormatch_fixture, InputProfilesAndLinearization) {
    ASSERT_EQ(gj->open_description_file("Epson_Stylus_Photo_R300"), 0);
    char p[256] = "untouched";
    EXPECT_EQ(gj->get_input_profile(0, 3, p), 0);
    EXPECT_STREQ(p, "untouched");
    EXPECT_EQ(gj->get_input_profile(0, 1000, p), 0);
    EXPECT_EQ(std::string(p), path("share/profiles/Scanner_RGB_RGB1000.gjd"));
    EXPECT_EQ(gj->get_input_profile(1, 1001, p), 0);
    EXPECT_EQ(gj->get_input_profile(1, 1000, p), ERR_INVALID);
    EXPECT_NE(log_text().find("gjfile::get_input_profile: input color space not found"),
              std::string::npos);

    ini_class ini;
    write_text_file(path("tmp/lin.gjr"),
                    "[Marigold_Profile]\n[Linearization]\nChannels=c,m\nLinmode=LValues\n"
                    "LValues_c=0,50,100\n");
    ASSERT_EQ(ini.open(path("tmp/lin.gjr").c_str()), 0);
    linearization lin;
    memset(&lin, 0, sizeof lin);
    EXPECT_EQ(gjfile_class::read_linearization(&ini, &lin, 1), ERR_NOT_FOUND);
    EXPECT_NE(log_text().find("linearization curves for printmode not found"), std::string::npos);
    EXPECT_EQ(lin.kind, LINMODE_LVALUES);
    EXPECT_EQ(lin.count[0], 3);
    EXPECT_EQ(lin.values[0][1], 50);

    ini_class sample;
    ASSERT_EQ(sample.open(path("share/profiles/Glossy_photo_1002.gjr").c_str()), 0);
    ASSERT_EQ(gjfile_class::read_linearization(&sample, &lin, 1), 0);
    EXPECT_EQ(lin.kind, LINMODE_DENSITY);
    EXPECT_EQ(lin.channels, 6);
    EXPECT_EQ(lin.count[5], 5);
    EXPECT_EQ(lin.values[5][4], 100);
}

} // namespace
