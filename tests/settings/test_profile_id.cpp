// The IDString of a printer profile file (the driver number, quality, paper
// class, cartridge and maximum ink its chart was printed with): what the
// profile information tells of it, and installing measurement data that
// moves the selected profile onto those settings, or is refused with the
// stored profile left as it was.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/test_spooler.h"
#include "foundation/errors.h"
#include "foundation/ini.h"
#include "settings/gjfile.h"
#include "settings/prefs.h"
#include "test_icc_pair.h"

namespace {

std::string fixture(const std::string& name) {
    return read_file(std::string(GJ_TEST_DATA_DIR) + "/profiles/" + name);
}

// The measured fixture with another IDString (and without the lines that
// start with one of the given item names).
std::string with_id(const std::string& id, const std::vector<std::string>& drop = {}) {
    std::string in = fixture("measured_premium.gjr"), out;
    size_t at = 0;
    while (at < in.size()) {
        size_t end = in.find('\n', at);
        end = end == std::string::npos ? in.size() : end + 1;
        std::string line = in.substr(at, end - at);
        at = end;
        bool dropped = false;
        for (const auto& d : drop)
            dropped = dropped || line.compare(0, d.size() + 1, d + "=") == 0;
        if (dropped)
            continue;
        out += line.compare(0, 9, "IDString=") == 0 ? "IDString=\"" + id + "\"\n" : line;
    }
    return out;
}

class profile_id_test : public settings_fixture {
  protected:
    void open(const std::string& model, const std::string& short_name) {
        write_system_cfg(section(1, "Printer", short_name, model));
        p = open_prefs();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->select_config(0), 0) << log_text();
    }
    // A profile made from plain paper and written (Profile1006, the next
    // free number of the sample list), selected.
    void make_profile(const char* name) {
        ASSERT_EQ(p->set_item_id(GJI_PAPER, 0), 0);
        ASSERT_EQ(p->new_profile_paper(name, 1), 0) << log_text();
        ASSERT_EQ(p->write_profile(0), 0) << log_text();
        // Saving selected the stored configuration again.
        ASSERT_EQ(p->set_item_id(GJI_PAPER, 1006), 0);
        ASSERT_EQ(p->get_item_id(GJI_PAPER), 1006) << log_text();
    }
    std::string list() const { return read_file(path("share/profiles/profiles.lst")); }
    std::string data_path() const { return path("tmp/measured.gjr"); }
    prefs_class* p = nullptr;
};

TEST_F(profile_id_test, InformationTellsWhatTheIdStringNames) {
    open("Epson_Stylus_Photo_R300", "photo");
    // The configuration: cartridge 0, plain paper (0), Normal (1), 250 % ink.
    struct row {
        int paper; // selected paper id
        const char* id;
        const char* mismatch;
        const char* cartridge;
        const char* modes;
    } rows[] = {
        {0, "30-1-0-0-250", "", "Color cartridges", "Normal/720 dpi"},
        // "Other paper" stands for the default paper: plain paper here.
        {0, "30-1-6-0-250", "", "Color cartridges", "Normal/720 dpi"},
        {0, "31-1-0-0-250", "D", "Color cartridges", "Normal/720 dpi"},
        {0, "30-2-0-0-250", "Q", "Color cartridges", "Fine/1440 x 720 dpi"},
        // Glossy paper has modes of its own: its quality 2 is Photo.
        {0, "30-2-2-0-250", "QP", "Color cartridges", "Photo/1440 dpi on glossy paper"},
        {0, "30-1-0-1-250", "C", "Black cartridge", "Normal/720 dpi"},
        // The three-colour mode is shown, not compared.
        {0, "30-1-0-0-1300", "I", "Color cartridges", "Normal/720 dpi"},
        // Nothing fits; cartridge 7 is none of this printer's.
        {0, "40-4-3-7-175", "DQPCI", "", ""},
        // The glossy profile of the sample list: quality 2, 280 % ink.
        {1002, "30-2-2-0-280", "", "Color cartridges", "Photo/1440 dpi on glossy paper"},
        {1002, "30-2-1-0-280", "P", "Color cartridges", "Fine/1440 x 720 dpi"},
        {1002, "30-2-2-1-250", "CI", "Black cartridge", ""},
    };
    const std::string file = data_path();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        ASSERT_EQ(p->set_item_id(GJI_PAPER, r.paper), 0);
        ASSERT_EQ(p->get_item_id(GJI_PAPER), r.paper);
        write_text_file(file, with_id(r.id));
        profile_info_record info;
        ASSERT_EQ(p->profile_info(file.c_str(), &info), 0) << log_text();
        EXPECT_STREQ(info.mismatch, r.mismatch);
        EXPECT_STREQ(info.cartridge, r.cartridge);
        EXPECT_STREQ(info.modes, r.modes);
        // The profile's own items stand beside the ID.
        EXPECT_STREQ(info.printer, "HP_DeskJet_9xxC");
        EXPECT_STREQ(info.maxink, "180");
        EXPECT_STREQ(info.three_colour, "001");
    }

    // Without the items the ID names the printer, the class and the ink.
    // FineArt paper has no paper of its own here: it is the default, plain
    // paper, so the class is no mismatch.
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 0), 0);
    write_text_file(
        file, with_id("40-2-4-0-1175", {"Printer", "Paperclass", "ProfileMaxInk", "Profile3C"}));
    profile_info_record info;
    EXPECT_EQ(p->profile_info(file.c_str(), &info), ERR_INCOMPLETE_PROFILE);
    EXPECT_STREQ(info.printer, "Canon_PIXMA_iP4000");
    EXPECT_STREQ(info.paperclass, "fineart");
    EXPECT_STREQ(info.maxink, "175");
    EXPECT_STREQ(info.three_colour, "001");
    EXPECT_STREQ(info.mismatch, "DQI");

    // An IDString kept in the colour section instead is found there.
    std::string moved = with_id("", {"IDString"});
    moved.replace(moved.find("[Color_Profile]\n"), 16,
                  "[Color_Profile]\nIDString=\"30-1-0-1-250\"\n");
    write_text_file(file, moved);
    ASSERT_EQ(p->profile_info(file.c_str(), &info), 0);
    EXPECT_STREQ(info.mismatch, "C");

    // No IDString: nothing to tell, no error.
    write_text_file(file, with_id("", {"IDString"}));
    ASSERT_EQ(p->profile_info(file.c_str(), &info), 0);
    EXPECT_STREQ(info.mismatch, "");
    EXPECT_STREQ(info.cartridge, "");

    // A damaged IDString makes the file a bad profile, so it is never installed.
    write_text_file(file, with_id("30-1-0-0"));
    EXPECT_EQ(p->profile_info(file.c_str(), &info), ERR_BAD_PROFILE);
    EXPECT_NE(log_text().find("profile_info: IDString \"30-1-0-0\" is not five numbers"),
              std::string::npos);
    const std::string before = list();
    EXPECT_EQ(p->add_profile(file.c_str(), nullptr, 1), ERR_BAD_PROFILE);
    EXPECT_EQ(list(), before);
}

TEST_F(profile_id_test, MeasurementDataMovesTheProfileToItsSettings) {
    // All five values change: driver 98 is the DeskJet 9xxC, which shares
    // the 970C's description.
    open("HP_DeskJet_970C", "hp");
    make_profile("Switched");
    const std::string data = data_path();
    write_text_file(data, fixture("measured_premium.gjr"));
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();

    ini_class ini;
    ASSERT_EQ(ini.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(ini.select_section("Profile1006"), 0);
    EXPECT_STREQ(ini.getitemstring("Printer"), "HP_DeskJet_9xxC");
    EXPECT_STREQ(ini.getitemstring("Paperclass"), "inkjet");
    EXPECT_STREQ(ini.getitemstring("File"), "Switched_1006");
    const struct {
        const char* item;
        long value;
    } numbers[] = {{"Quality", 2},
                   {"Cartridge", 1},
                   {"ProfileMaxInk", 180},
                   {"Profile3C", 1},
                   {"Mediacode", 3}, // the media code of the premium inkjet paper
                   {"Profilestate", PROFILESTATE_PAPER | PROFILESTATE_DATA}};
    for (const auto& n : numbers) {
        long v = -1;
        EXPECT_EQ(ini.getitemint(n.item, &v), 0) << n.item;
        EXPECT_EQ(v, n.value) << n.item;
    }
    ini.close();
    // The profile file: the linearization of the black cartridge's Best
    // mode, and the measured patches.
    ASSERT_EQ(ini.open(path("share/profiles/Switched_1006.gjr").c_str()), 0);
    ASSERT_EQ(ini.select_section("Linearization"), 0);
    long v = -1;
    EXPECT_EQ(ini.getitemint("Cartridge", &v), 0);
    EXPECT_EQ(v, 1);
    EXPECT_EQ(ini.getitemint("Quality", &v), 0);
    EXPECT_EQ(v, 2);
    EXPECT_STREQ(ini.getitemstring("Channels"), "k");
    ASSERT_EQ(ini.select_section("Color_Profile"), 0);
    EXPECT_STREQ(ini.getitemstring("Data1"), "25303b46515c671003110412051306140715081609170a180b");
    // The ink limits are the profile's own (those the data was measured
    // with), not the data file's.
    for (const char* item : {"DefaultMaxInk", "ProfileMaxInk"}) {
        EXPECT_EQ(ini.getitemint(item, &v), 0) << item;
        EXPECT_EQ(v, 180) << item;
    }
    ini.close();
    // The selections followed.
    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), 1);
    EXPECT_EQ(p->get_item_id(GJI_QUALITY), 2);
}

TEST_F(profile_id_test, SelectionsFollowAndTheModesAreRescanned) {
    open("Epson_Stylus_Photo_R300", "photo");
    make_profile("Moved");
    const std::string data = data_path();
    // Fine, inkjet paper, black cartridge, 180 % ink, three-colour mode 1.
    write_text_file(data, with_id("30-2-1-1-1180"));
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();
    EXPECT_EQ(p->get_item_id(GJI_PAPER), 1006);
    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), 1);
    EXPECT_EQ(p->get_item_id(GJI_QUALITY), 2);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_CARTRIDGE), 1);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_QUALITY), 2);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_MAXINK), 180);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_3C), 1);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_MEDIACODE), 1);
    // The black cartridge has no glossy paper: its modes are the generic ones.
    ASSERT_EQ(p->get_item_count(GJI_QUALITY), 3);
    EXPECT_STREQ(p->get_itemval_name(GJI_QUALITY, 2, 0), "Fine");
    // Installing the same data again moves nothing.
    const std::string before = read_file(path("share/profiles/Moved_1006.gjr"));
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();
    EXPECT_EQ(read_file(path("share/profiles/Moved_1006.gjr")), before);
}

TEST_F(profile_id_test, DamagedOrForeignIdStringsAreRefusedAndNothingIsWritten) {
    open("Epson_Stylus_Photo_R300", "photo");
    make_profile("Kept");
    const std::string profile = path("share/profiles/Kept_1006.gjr");
    const std::string list_before = list(), profile_before = read_file(profile);
    const struct {
        const char* id;
        int result;
        const char* message;
    } rows[] = {
        {"30-1-0-0", ERR_BAD_PROFILE, "is not five numbers"},
        {"30-1-0-0-250-1", ERR_BAD_PROFILE, "is not five numbers"},
        {"-30-1-0-0-250", ERR_BAD_PROFILE, "is not five numbers"},
        {"30-1--1-0-250", ERR_BAD_PROFILE, "is not five numbers"},
        {"30-x-0-0-250", ERR_BAD_PROFILE, "is not five numbers"},
        {"30-1-0-0-250 ", ERR_BAD_PROFILE, "is not five numbers"},
        {"", ERR_BAD_PROFILE, "is not five numbers"},
        {"4294967326-1-0-0-250", ERR_BAD_PROFILE, "is not five numbers"},
        {"30-1-0-0-99999999999", ERR_BAD_PROFILE, "is not five numbers"},
        {"30-1-9-0-250", ERR_BAD_PROFILE, "paper class 9 is none of 0-6"},
        {"30-1-0-0-400", ERR_BAD_PROFILE, "maximum ink 400 or three-colour mode 0 outside"},
        {"30-1-0-0-174", ERR_BAD_PROFILE, "maximum ink 174"},
        {"30-1-0-0-5250", ERR_BAD_PROFILE, "three-colour mode 5 outside"},
        {"55-1-0-0-250", ERR_BAD_PROFILE, "driver number 55 is no model of the printer list"},
        {"40-1-0-0-250", ERR_WRONG_DRIVER,
         "made for another driver: Canon_PIXMA_iP4000 != Epson_Stylus_Photo_R300"},
        {"30-1-0-7-250", ERR_BAD_PROFILE, "cartridge 7 is no cartridge of this printer"},
        {"30-9-0-0-250", ERR_BAD_PROFILE, "quality 9 is no print mode of cartridge 0 on paper 0"},
        // The black cartridge prints no glossy paper.
        {"30-1-2-1-250", ERR_BAD_PROFILE, "quality 1 is no print mode of cartridge 1 on paper 2"},
    };
    const std::string data = data_path();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.id);
        write_text_file(data, with_id(r.id));
        EXPECT_EQ(p->profile_set_datafile(data.c_str()), r.result);
        EXPECT_NE(log_text().find(std::string("prefs::profile_set_datafile: IDString")),
                  std::string::npos);
        EXPECT_NE(log_text().find(r.message), std::string::npos) << log_text();
        EXPECT_EQ(list(), list_before);
        EXPECT_EQ(read_file(profile), profile_before);
        EXPECT_EQ(p->get_item_id(GJI_PAPER), 1006);
        EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), 0);
        EXPECT_EQ(p->get_item_value(GJI_PAPER_QUALITY), 1);
        EXPECT_EQ(p->get_item_value(GJI_PAPER_MAXINK), 250);
    }

    // A good IDString with data that cannot be installed moves nothing either.
    write_text_file(data, with_id("30-2-1-1-1180", {"Numdata"}));
    EXPECT_EQ(p->profile_set_datafile(data.c_str()), ERR_INVALID);
    EXPECT_EQ(list(), list_before);
    EXPECT_EQ(read_file(profile), profile_before);
    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), 0);

    // The list cannot be written (a directory stands in its place): the
    // profile file written before it is put back, the paper keeps its values.
    const std::string lst = path("share/profiles/profiles.lst");
    ASSERT_EQ(std::remove(lst.c_str()), 0);
    ASSERT_EQ(mkdir(lst.c_str(), 0755), 0);
    write_text_file(data, with_id("30-2-1-1-1180"));
    EXPECT_NE(p->profile_set_datafile(data.c_str()), 0);
    EXPECT_EQ(read_file(profile), profile_before);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_CARTRIDGE), 0);
    EXPECT_EQ(p->get_item_value(GJI_PAPER_MAXINK), 250);
    // So does rewriting the profile under its number (the file differs from
    // what would be written by a line of its own).
    write_text_file(profile, profile_before + "; kept\n");
    EXPECT_NE(p->write_profile(1), 0);
    EXPECT_EQ(read_file(profile), profile_before + "; kept\n");
    // And an ICC profile as the data: its copy is taken back too.
    const std::string icc = path("tmp/data.icc");
    ASSERT_TRUE(write_test_icc(icc));
    EXPECT_NE(p->profile_set_datafile(icc.c_str()), 0);
    EXPECT_FALSE(file_exists(path("share/profiles/Kept_1006.gjd")));
    EXPECT_EQ(read_file(profile), profile_before + "; kept\n");
}

TEST_F(profile_id_test, PaperClassesOfTheModelOnly) {
    // The DeskJet prints no CDs: class 5 is none of its paper classes.
    open("HP_DeskJet_970C", "hp");
    make_profile("No_cd");
    const std::string list_before = list();
    const std::string data = data_path();
    write_text_file(data, with_id("97-1-5-0-250"));
    EXPECT_EQ(p->profile_set_datafile(data.c_str()), ERR_BAD_PROFILE);
    EXPECT_NE(log_text().find("IDString paper class 5 is no paper class of this printer"),
              std::string::npos);
    EXPECT_EQ(list(), list_before);
}

} // namespace
