// Maintenance of the profile and page-size lists through the settings
// object: user page sizes written to pagesizes.lst and read back, removed
// profile installations and colour spaces, copied data files.
#include <cstring>
#include <string>

#include "common/test_spooler.h"
#include "foundation/errors.h"
#include "foundation/ini.h"
#include "settings/gjfile.h"
#include "settings/icc.h"
#include "settings/prefs.h"
#include "test_icc_pair.h"

namespace {

class prefs_lists_test : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        write_system_cfg(section(1, "Epson", "photo", "Epson_Stylus_Photo_R300"));
        p = open_prefs();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->select_config(0), 0) << log_text();
    }
    int user_sizes() {
        int n = 0;
        for (int i = 0; i < p->get_caps()->num_pagesizes; i++)
            n += p->get_caps()->pagesizes[i].kind == PAGESIZE_USER;
        return n;
    }
    prefs_class* p = nullptr;
};

TEST_F(prefs_lists_test, UserPageSizesAreWrittenAndReadBack) {
    const int before = user_sizes();
    // Another model's user size stays in the list.
    std::string list = read_file(path("share/profiles/pagesizes.lst"));
    write_text_file(
        path("share/profiles/pagesizes.lst"),
        list + "\n[Size1500]\nName=\"Other\"\nPrinter=\"Canon_PIXMA_iP4000\"\nSize=1000,1000\n"
               "Margins=0,0,0,0\nOffset=0,0\nScale=10000,10000\nCDMask=0,0\nBaseId=0\nCustom="
               "2\nType=0\n");
    ASSERT_EQ(p->reload_profile_lists(), 0) << log_text();
    ASSERT_EQ(p->new_user_pagesize(), 0);
    const pagesize_entry& added = p->get_caps()->pagesizes[p->get_caps()->num_pagesizes - 1];
    EXPECT_EQ(added.kind, PAGESIZE_USER);
    EXPECT_GE(added.number, 1501);
    EXPECT_EQ(added.scale_x, 10000);
    ASSERT_EQ(p->write_pagesizes(), 0) << log_text();
    EXPECT_EQ(user_sizes(), before + 1);
    EXPECT_EQ(file_mode(path("share/profiles/pagesizes.lst")), 0644);
    ini_class ini;
    ASSERT_EQ(ini.open(path("share/profiles/pagesizes.lst").c_str()), 0);
    EXPECT_EQ(ini.select_section("Size1500"), 0);

    // Deleting the last size leaves the selection on the new last entry.
    const int count = p->get_caps()->num_pagesizes;
    ASSERT_EQ(p->get_caps()->pagesizes[count - 1].kind, PAGESIZE_USER);
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, count - 1), 0);
    ASSERT_EQ(p->delete_user_pagesize(), 0);
    EXPECT_EQ(p->get_caps()->num_pagesizes, count - 1);
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE), count - 2);
    // A size of the description cannot be deleted.
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, 0), 0);
    EXPECT_EQ(p->delete_user_pagesize(), ERR_INVALID);
}

TEST_F(prefs_lists_test, RemovingInstallationsAndCopyingDataFiles) {
    const std::string list = path("share/profiles/profiles.lst");
    ASSERT_EQ(p->remove_profile(1000, "photo"), 0); // RGB1000
    ini_class ini;
    ASSERT_EQ(ini.open(list.c_str()), 0);
    EXPECT_NE(ini.select_section("RGB1000"), 0);
    EXPECT_EQ(ini.select_section("Profile1002"), 0);
    ini.close();
    // Profile1002 is installed for "photo" and "office": one name goes, then the section.
    ASSERT_EQ(p->remove_profile(1002, "photo"), 0);
    ASSERT_EQ(p->remove_profile(1002, "photo"), 0);
    EXPECT_NE(log_text().find("remove_profile: profile not installed for config"),
              std::string::npos);
    ASSERT_EQ(p->remove_profile(1002, "office"), 0);
    ASSERT_EQ(ini.open(list.c_str()), 0);
    EXPECT_NE(ini.select_section("Profile1002"), 0);
    ini.close();
    ASSERT_EQ(p->remove_profile(4242, "photo"), 0);
    EXPECT_NE(log_text().find("remove_profile: profile not found"), std::string::npos);

    write_text_file(path("tmp/scan.icc"), std::string("icc\0bytes", 9));
    ASSERT_EQ(p->profile_set_file(path("tmp/scan.icc").c_str(), "Scanner_RGB_RGB1000"), 0);
    EXPECT_EQ(read_file(path("share/profiles/Scanner_RGB_RGB1000.gjd")),
              std::string("icc\0bytes", 9));
    EXPECT_EQ(file_mode(path("share/profiles/Scanner_RGB_RGB1000.gjd")), 0644);
    EXPECT_EQ(p->profile_set_file(path("tmp/scan.icc").c_str(), "../escape"), ERR_INVALID);
    EXPECT_FALSE(file_exists(path("share/escape.gjd")));
    EXPECT_EQ(p->profile_set_file(path("tmp/none.icc").c_str(), "x"), ERR_CANNOT_OPEN);
    EXPECT_NE(log_text().find("prefs::profile_set_file: could not open input file:"),
              std::string::npos);
}

std::string profile_text(const std::string& file, const std::string& printer, bool with_user = true,
                         const char* header = "Marigold_Profile") {
    return std::string("[") + header + "]\n[" + file + "]\nPrinter=\"" + printer + "\"\n" +
           (with_user ? "User=\"u\"\n" : "") +
           "Paperclass=\"glossy\"\nName=\"Paper X\"\nManufacturer=\"M\"\nInkname=\"I\"\n"
           "Inkmanufacturer=\"IM\"\nProfileMaxInk=250\nProfile3C=0\nChannels=k,c,m,y\n"
           "[Color_Profile]\nChannels=k,c,m,y\nTableSize=1\n";
}

TEST_F(prefs_lists_test, AddingProfiles) {
    const std::string src = path("tmp/my.gjr");
    write_text_file(src, profile_text("My_profile", "Epson_Stylus_Photo_R300"));
    ASSERT_EQ(p->add_profile(src.c_str(), nullptr, 0), 0) << log_text();
    EXPECT_NE(log_text().find("add_profile: installing profile, new id=1006"), std::string::npos)
        << log_text();
    EXPECT_EQ(file_mode(path("share/profiles/My_profile.gjr")), 0644);
    ini_class ini;
    ASSERT_EQ(ini.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(ini.select_section("Profile1006"), 0);
    EXPECT_STREQ(ini.getitemstring("Config"), "photo");
    EXPECT_STREQ(ini.getitemstring("Name"), "Paper X");
    ini.close();
    profile_info_record info;
    EXPECT_EQ(p->profile_info(src.c_str(), &info), 0);
    EXPECT_STREQ(info.state, "installed-printer");
    EXPECT_STREQ(info.maxink, "250");
    EXPECT_STREQ(info.channels, "4");
    ASSERT_EQ(p->add_profile(src.c_str(), nullptr, 0), 0);
    EXPECT_NE(log_text().find("add_profile: profile already installed for config: My_profile"),
              std::string::npos);
    // For all configurations: "_all_" joins the installation.
    ASSERT_EQ(p->add_profile(src.c_str(), nullptr, 1), 0);
    ASSERT_EQ(p->profile_info(src.c_str(), &info), 0);
    EXPECT_STREQ(info.state, "installed-global");

    // Made for another model: refused before anything is copied.
    write_text_file(src, profile_text("Canon_profile", "Canon_PIXMA_iP4000"));
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), ERR_WRONG_DRIVER);
    EXPECT_NE(
        log_text().find("add_profile: profile wasn't made for this driver: Canon_PIXMA_iP4000 != "
                        "Epson_Stylus_Photo_R300"),
        std::string::npos);
    EXPECT_FALSE(file_exists(path("share/profiles/Canon_profile.gjr")));

    // A file name section that leaves the profiles directory.
    write_text_file(src, profile_text("../../escape", "Epson_Stylus_Photo_R300"));
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), ERR_BAD_PROFILE);
    EXPECT_FALSE(file_exists(path("escape.gjr")));
    EXPECT_FALSE(file_exists(path("share/escape.gjr")));

    // Incomplete: an error for the current form, 1 for the older one.
    write_text_file(src, profile_text("Half", "Epson_Stylus_Photo_R300", false));
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), ERR_INCOMPLETE_PROFILE);
    write_text_file(src,
                    profile_text("Half", "Epson_Stylus_Photo_R300", false, "Glimmerjet_Profile"));
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), 1);
    write_text_file(src, "[Other]\n");
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), ERR_BAD_PROFILE);

    // An ICC profile is told as such.
    const std::string icc = path("tmp/p.icc");
    ASSERT_TRUE(write_test_icc(icc));
    EXPECT_EQ(p->profile_info(icc.c_str(), &info), ERR_ICC_PROFILE);
    EXPECT_STREQ(info.colour_space, "CMYK");
    EXPECT_STREQ(info.description, "Beschreibung meiner ICC-Datei");
}

TEST_F(prefs_lists_test, ColourSpacesAndLinearization) {
    const std::string icc = path("tmp/cmyk.icc");
    ASSERT_TRUE(write_test_icc(icc));
    ASSERT_EQ(p->add_colorspace(icc.c_str(), "Test press/2"), 0) << log_text();
    ini_class ini;
    ASSERT_EQ(ini.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(ini.select_section("CMYK1006"), 0);
    EXPECT_STREQ(ini.getitemstring("File"), "Test_press_2_CMYK1006");
    EXPECT_STREQ(ini.getitemstring("ICCdescription"), "Beschreibung meiner ICC-Datei");
    EXPECT_STREQ(ini.getitemstring("Creationdate"), "03-Jun-2005 14:49:30");
    ini.close();
    EXPECT_EQ(read_file(path("share/profiles/Test_press_2_CMYK1006.gjd")), read_file(icc));
    char data[256];
    ASSERT_EQ(p->get_gjfile()->get_input_profile(1, 1006, data), 0);
    EXPECT_EQ(std::string(data), path("share/profiles/Test_press_2_CMYK1006.gjd"));

    // Not an ICC profile: refused, the list unchanged.
    const std::string before = read_file(path("share/profiles/profiles.lst"));
    write_text_file(path("tmp/text.icc"), "not a profile");
    EXPECT_NE(p->add_colorspace(path("tmp/text.icc").c_str(), "x"), 0);
    EXPECT_NE(log_text().find("prefs::add_colorspace: could not open icc file - result="),
              std::string::npos);
    EXPECT_EQ(read_file(path("share/profiles/profiles.lst")), before);

    EXPECT_EQ(p->profile_file_path("../x"), nullptr);
    EXPECT_EQ(std::string(p->profile_file_path("a", ".gjd")), path("share/profiles/a.gjd"));
    EXPECT_EQ(std::string(p->profiles_list_path()), path("share/profiles/profiles.lst"));

    linearization lin;
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1002), 0) << log_text();
    ASSERT_EQ(p->profile_get_linearization(&lin), 0) << log_text();
    EXPECT_EQ(lin.kind, LINMODE_DENSITY);
    EXPECT_EQ(lin.channels, 6);
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 0), 0);
    EXPECT_EQ(p->profile_get_linearization(&lin), ERR_INVALID);
}

TEST_F(prefs_lists_test, NewProfilePaperTakesAFreeNumber) {
    // profiles.lst holds RGB1000 ... Profile1005: a placeholder of 1000
    // would be RGB1000's number.
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 0), 0);
    ASSERT_EQ(p->new_profile_paper("My paper", 1), 0) << log_text();
    printer_caps* caps = p->get_caps();
    const paper_entry& a = caps->papers[caps->num_papers - 1];
    EXPECT_EQ(a.number, 1006);
    EXPECT_EQ(a.profile_state, PROFILESTATE_PAPER);
    EXPECT_STREQ(a.paperclass, "0");
    EXPECT_EQ(p->get_item_value(GJI_PAPER), caps->num_papers - 1);
    EXPECT_STREQ(p->get_itemval_name(GJI_PAPER, caps->num_papers - 1, 0), "My paper");
    ASSERT_EQ(p->new_profile_paper("Second", 0), 0);
    EXPECT_EQ(caps->papers[caps->num_papers - 1].number, 1007);
    EXPECT_EQ(caps->papers[caps->num_papers - 1].profile_state, 0);
}

TEST_F(prefs_lists_test, WritingAProfileAndItsLinearization) {
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 0), 0);
    EXPECT_EQ(p->write_profile(0), ERR_INVALID); // a paper of the description
    ASSERT_EQ(p->new_profile_paper("Test paper", 1), 0);
    ASSERT_EQ(p->write_profile(0), 0) << log_text();
    ini_class list;
    ASSERT_EQ(list.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(list.select_section("Profile1006"), 0);
    EXPECT_STREQ(list.getitemstring("File"), "Test_paper_1006");
    EXPECT_STREQ(list.getitemstring("Config"), "photo");
    list.close();
    const std::string file = path("share/profiles/Test_paper_1006.gjr");
    EXPECT_EQ(file_mode(file), 0644);
    ini_class profile;
    ASSERT_EQ(profile.open(file.c_str()), 0);
    EXPECT_EQ(profile.select_section("Marigold_Profile"), 0);
    ASSERT_EQ(profile.select_section("Color_Profile"), 0);
    long format = 0;
    EXPECT_EQ(profile.getitemint("Format", &format), 0);
    EXPECT_EQ(format, 2);
    ASSERT_EQ(profile.select_section("Linearization"), 0);
    EXPECT_STREQ(profile.getitemstring("Linmode"), "Gamma");
    profile.close();

    // The written profile is in the paper list; a measured linearization
    // replaces its own.
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1006), 0) << log_text();
    ASSERT_EQ(
        p->profile_set_linearization_file(path("share/profiles/Glossy_photo_1002.gjr").c_str()), 0)
        << log_text();
    ASSERT_EQ(profile.open(file.c_str()), 0);
    ASSERT_EQ(profile.select_section("Linearization"), 0);
    EXPECT_STREQ(profile.getitemstring("Linmode"), "Density");
    EXPECT_STREQ(profile.getitemstring("Density_m2"), "0");
    ASSERT_EQ(list.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(list.select_section("Profile1006"), 0);
    long state = 0;
    EXPECT_EQ(list.getitemint("Profilestate", &state), 0);
    EXPECT_EQ(state & PROFILESTATE_LINEARIZATION, PROFILESTATE_LINEARIZATION);
    EXPECT_STRNE(list.getitemstring("Linearizationdate"), "");
    linearization lin;
    ASSERT_EQ(p->profile_get_linearization(&lin), 0);
    EXPECT_EQ(lin.kind, LINMODE_DENSITY);
    list.close();
    profile.close();

    // Measurement data, then an ICC profile, as the profile's colour data.
    const std::string patch = "0102030405060700010002000300040005000600070008000A";
    const std::string data = path("tmp/data.gjr");
    write_text_file(
        data,
        "[Marigold_Profile]\n[Color_Profile]\nName=\"m\"\nChannels=k,c,m,y\nNumdata=-5\nData0=" +
            patch + "\n");
    EXPECT_EQ(p->profile_set_datafile(data.c_str()), ERR_INVALID);
    EXPECT_NE(log_text().find("item 'numdata' missing or out of range"), std::string::npos);
    write_text_file(
        data,
        "[Marigold_Profile]\n[Color_Profile]\nName=\"m\"\nChannels=k,c,m,y\nNumdata=2\nData0=" +
            patch + "," + patch + "\nDefaultMaxInk=10\n");
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();
    ASSERT_EQ(profile.open(file.c_str()), 0);
    ASSERT_EQ(profile.select_section("Color_Profile"), 0);
    EXPECT_STREQ(profile.getitemstring("Data0"), patch.c_str());
    EXPECT_EQ(profile.getitemint("Numdata", &format), 0);
    EXPECT_EQ(format, 2);
    EXPECT_STREQ(profile.getitemstring("DRange_k"), "0"); // first and last density
    EXPECT_NE(profile.select_item("DefaultMaxInk"), 0);
    profile.close();
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1006), 0);
    const std::string icc = path("tmp/data.icc");
    ASSERT_TRUE(write_test_icc(icc));
    ASSERT_EQ(p->profile_set_datafile(icc.c_str()), 0) << log_text();
    EXPECT_EQ(read_file(path("share/profiles/Test_paper_1006.gjd")), read_file(icc));
    ASSERT_EQ(list.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(list.select_section("Profile1006"), 0);
    EXPECT_EQ(list.getitemint("Profilestate", &state), 0);
    EXPECT_EQ(state & (PROFILESTATE_DATA | PROFILESTATE_ICC), PROFILESTATE_DATA | PROFILESTATE_ICC);
}

} // namespace
