// Maintenance of the profile and page-size lists through the settings
// object: user page sizes written to pagesizes.lst and read back, removed
// profile installations and colour spaces, copied data files.
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <functional>
#include <regex>
#include <string>

#include "common/test_spooler.h"
#include "foundation/errors.h"
#include "foundation/ini.h"
#include "settings/gjfile.h"
#include "settings/icc.h"
#include "settings/prefs.h"
#include "test_icc_pair.h"

namespace {

// Each test starts with one configuration, short name "photo", on the Epson_Stylus_Photo_R300
// model, and with that configuration selected. Expected values such as Config="photo" or a refused
// Canon profile follow from this choice, so another model or short name here changes what the
// tests must expect.
class prefs_lists_test : public settings_fixture {
  protected:
    // The base SetUp runs before the configuration file is written. A failed ASSERT here makes
    // gtest skip the test body, which is why the tests use p without checking it for null.
    void SetUp() override {
        settings_fixture::SetUp();
        write_system_cfg(section(1, "Epson", "photo", "Epson_Stylus_Photo_R300"));
        p = open_prefs();
        ASSERT_NE(p, nullptr);
        ASSERT_EQ(p->select_config(0), 0) << log_text();
    }
    // Counts in the capabilities held in memory, not in pagesizes.lst: a change made to the file
    // by hand shows here only after reload_profile_lists. Each comparison adds 0 or 1.
    int user_sizes() {
        int n = 0;
        for (int i = 0; i < p->get_caps()->num_pagesizes; i++)
            n += p->get_caps()->pagesizes[i].kind == PAGESIZE_USER;
        return n;
    }
    prefs_class* p = nullptr;
};

TEST_F(prefs_lists_test, UserPageSizesAreWrittenAndReadBack) {
    // Taken before the other model's size joins the list, so that the later count shows whether
    // that size leaked into this model's capabilities.
    const int before = user_sizes();
    // Another model's user size stays in the list.
    std::string list = read_file(path("share/profiles/pagesizes.lst"));
    // The number 1500 is set by hand above the others. It belongs to a model that is not selected,
    // yet it must still push the number of the next new size to 1501 or more.
    write_text_file(
        path("share/profiles/pagesizes.lst"),
        list + "\n[Size1500]\nName=\"Other\"\nPrinter=\"Canon_PIXMA_iP4000\"\nSize=1000,1000\n"
               "Margins=0,0,0,0\nOffset=0,0\nScale=10000,10000\nCDMask=0,0\nBaseId=0\nCustom="
               "2\nType=0\n");
    ASSERT_EQ(p->reload_profile_lists(), 0) << log_text();
    ASSERT_EQ(p->new_user_pagesize(), 0);
    // A new size goes to the end of the array. The reference points into that array, so it is read
    // before the calls below that write the list and delete the entry.
    const pagesize_entry& added = p->get_caps()->pagesizes[p->get_caps()->num_pagesizes - 1];
    EXPECT_EQ(added.kind, PAGESIZE_USER);
    EXPECT_GE(added.number, 1501);
    EXPECT_EQ(added.scale_x, 10000);
    ASSERT_EQ(p->write_pagesizes(), 0) << log_text();
    // One more than at the start, although the file gained two sections: the size of the Canon
    // model is in the list but is not offered for the Epson.
    EXPECT_EQ(user_sizes(), before + 1);
    EXPECT_EQ(file_mode(path("share/profiles/pagesizes.lst")), 0644);
    // Reads the file itself, because the capabilities cannot show a size of another model.
    // Size1500 must have survived the rewrite.
    ini_class ini;
    ASSERT_EQ(ini.open(path("share/profiles/pagesizes.lst").c_str()), 0);
    EXPECT_EQ(ini.select_section("Size1500"), 0);

    // Deleting the last size leaves the selection on the new last entry.
    const int count = p->get_caps()->num_pagesizes;
    // delete_user_pagesize refuses a size of the description, so the last entry has to be a user
    // size for the next steps to mean anything.
    ASSERT_EQ(p->get_caps()->pagesizes[count - 1].kind, PAGESIZE_USER);
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, count - 1), 0);
    ASSERT_EQ(p->delete_user_pagesize(), 0);
    EXPECT_EQ(p->get_caps()->num_pagesizes, count - 1);
    // With 12 sizes, for example, index 11 is selected and deleted; 11 sizes remain and the
    // selection moves to index 10. Left at 11 it would point past the end.
    EXPECT_EQ(p->get_item_value(GJI_PAGESIZE), count - 2);
    // A size of the description cannot be deleted.
    ASSERT_EQ(p->set_item_value(GJI_PAGESIZE, 0), 0);
    EXPECT_EQ(p->delete_user_pagesize(), ERR_INVALID);
}

TEST_F(prefs_lists_test, RemovingInstallationsAndCopyingDataFiles) {
    const std::string list = path("share/profiles/profiles.lst");
    ASSERT_EQ(p->remove_profile(1000, "photo"), 0); // RGB1000
    // The same object is opened again after each change, since what it read earlier says nothing
    // about the file as it is now.
    ini_class ini;
    ASSERT_EQ(ini.open(list.c_str()), 0);
    EXPECT_NE(ini.select_section("RGB1000"), 0);
    EXPECT_EQ(ini.select_section("Profile1002"), 0);
    ini.close();
    // Profile1002 is installed for "photo" and "office": one name goes, then the section.
    ASSERT_EQ(p->remove_profile(1002, "photo"), 0);
    // Removing a name that is no longer installed counts as success and only leaves a log line.
    // The section must stay, because "office" still uses it.
    ASSERT_EQ(p->remove_profile(1002, "photo"), 0);
    EXPECT_NE(log_text().find("remove_profile: profile not installed for config"),
              std::string::npos);
    ASSERT_EQ(p->remove_profile(1002, "office"), 0);
    ASSERT_EQ(ini.open(list.c_str()), 0);
    EXPECT_NE(ini.select_section("Profile1002"), 0);
    ini.close();
    // A number that no section has is treated the same way: the result is 0 and only the log
    // tells. Other tests use this call when they need a harmless pass through the list.
    ASSERT_EQ(p->remove_profile(4242, "photo"), 0);
    EXPECT_NE(log_text().find("remove_profile: profile not found"), std::string::npos);

    // The length is given because the text holds a zero byte: 3 + 1 + 5 = 9. Built from the bare
    // literal, the string would end after "icc" and the copy would not be tested with binary data.
    write_text_file(path("tmp/scan.icc"), std::string("icc\0bytes", 9));
    ASSERT_EQ(p->profile_set_file(path("tmp/scan.icc").c_str(), "Scanner_RGB_RGB1000"), 0);
    EXPECT_EQ(read_file(path("share/profiles/Scanner_RGB_RGB1000.gjd")),
              std::string("icc\0bytes", 9));
    EXPECT_EQ(file_mode(path("share/profiles/Scanner_RGB_RGB1000.gjd")), 0644);
    EXPECT_EQ(p->profile_set_file(path("tmp/scan.icc").c_str(), "../escape"), ERR_INVALID);
    // This is where "../escape" would land when ".gjd" is added and the name is resolved from
    // share/profiles.
    EXPECT_FALSE(file_exists(path("share/escape.gjd")));
    EXPECT_EQ(p->profile_set_file(path("tmp/none.icc").c_str(), "x"), ERR_CANNOT_OPEN);
    EXPECT_NE(log_text().find("prefs::profile_set_file: could not open input file:"),
              std::string::npos);
}

// Builds the smallest profile that add_profile accepts. The second section is named after the file
// to install, and Printer is compared with the selected model. Leaving out User makes the profile
// incomplete; the header chooses between the current and the older form, which fail differently
// when incomplete. The arguments are inserted as they are, so a quote or bracket in them would
// change the structure of the text.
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
    // Numbers are shared by all kinds of sections: the list ends with Profile1005, and the RGB
    // entries count too, so the next one is 1006.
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
    // The fields of the record are texts, also where they hold numbers: "250" comes from
    // ProfileMaxInk, and "4" is the count of names in Channels=k,c,m,y.
    EXPECT_STREQ(info.maxink, "250");
    EXPECT_STREQ(info.channels, "4");
    // Installing the same profile twice for one configuration is no error. The second call returns
    // 0 and says in the log that there was nothing to do.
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
    // From share/profiles the name "../../escape" leads to the root of the test directory. The
    // second check covers the directory in between.
    EXPECT_FALSE(file_exists(path("escape.gjr")));
    EXPECT_FALSE(file_exists(path("share/escape.gjr")));

    // Incomplete: an error for the current form, 1 for the older one.
    write_text_file(src, profile_text("Half", "Epson_Stylus_Photo_R300", false));
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), ERR_INCOMPLETE_PROFILE);
    write_text_file(src,
                    profile_text("Half", "Epson_Stylus_Photo_R300", false, "Glimmerjet_Profile"));
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), 1);
    // Neither of the two profile headers is there, so the file is refused as no profile at all,
    // which is a different result from an incomplete one.
    write_text_file(src, "[Other]\n");
    EXPECT_EQ(p->add_profile(src.c_str(), nullptr, 0), ERR_BAD_PROFILE);

    // An ICC profile is told as such.
    const std::string icc = path("tmp/p.icc");
    ASSERT_TRUE(write_test_icc(icc));
    // The error code is the answer here, not a failure to read: the record is filled with the ICC
    // profile's own data all the same.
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
    // The file name is made from the given name and the section name. The space and the slash of
    // "Test press/2" become underscores; a slash left in would name a directory.
    EXPECT_STREQ(ini.getitemstring("File"), "Test_press_2_CMYK1006");
    EXPECT_STREQ(ini.getitemstring("ICCdescription"), "Beschreibung meiner ICC-Datei");
    EXPECT_STREQ(ini.getitemstring("Creationdate"), "03-Jun-2005 14:49:30");
    ini.close();
    // The ICC file is copied unchanged, byte for byte; only its extension becomes .gjd.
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
    // Compares the whole text, so even a rewrite that kept the entries but changed their layout
    // would show.
    EXPECT_EQ(read_file(path("share/profiles/profiles.lst")), before);

    // A name that leads out of the profiles directory gives a null pointer instead of a path, so
    // callers have to test the result before using it.
    EXPECT_EQ(p->profile_file_path("../x"), nullptr);
    EXPECT_EQ(std::string(p->profile_file_path("a", ".gjd")), path("share/profiles/a.gjd"));
    EXPECT_EQ(std::string(p->profiles_list_path()), path("share/profiles/profiles.lst"));

    linearization lin;
    // Selects by number and not by position in the paper list. Paper 1002 is an installed profile
    // with a linearization of its own; paper 0 below comes from the description and has none,
    // hence ERR_INVALID.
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
    // The new paper is appended and becomes the selected one at once, which is what write_profile
    // relies on when it is called next.
    EXPECT_EQ(p->get_item_value(GJI_PAPER), caps->num_papers - 1);
    EXPECT_STREQ(p->get_itemval_name(GJI_PAPER, caps->num_papers - 1, 0), "My paper");
    ASSERT_EQ(p->new_profile_paper("Second", 0), 0);
    // The first new paper is not in profiles.lst yet, but its 1006 is taken already. Numbering
    // from the file alone would give both papers the same number.
    EXPECT_EQ(caps->papers[caps->num_papers - 1].number, 1007);
    // The second argument decides the state: 1 marked the first paper with PROFILESTATE_PAPER, 0
    // leaves this one without a mark.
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
    // The paper name with its space turned into an underscore, followed by the number: "Test
    // paper" and 1006 give Test_paper_1006. The number keeps two papers of one name apart.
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
    // A profile written for a new paper starts with the Gamma mode. The check further down for
    // "Density" therefore proves that the linearization was really replaced.
    EXPECT_STREQ(profile.getitemstring("Linmode"), "Gamma");
    profile.close();

    // The written profile is in the paper list; a measured linearization
    // replaces its own.
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1006), 0) << log_text();
    // The argument is a whole profile file, but only its linearization is wanted. The target is
    // the selected paper, so 1006 has to be selected before this call.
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
    // Profilestate is a set of bits. The mask leaves the others out of the comparison, as they may
    // be set as well.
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
    // Numdata is a count taken from a foreign file. A negative one has to be refused with a
    // message before anything is read by it.
    write_text_file(
        data,
        "[Marigold_Profile]\n[Color_Profile]\nName=\"m\"\nChannels=k,c,m,y\nNumdata=-5\nData0=" +
            patch + "\n");
    EXPECT_EQ(p->profile_set_datafile(data.c_str()), ERR_INVALID);
    EXPECT_NE(log_text().find("item 'numdata' missing or out of range"), std::string::npos);
    // Numdata counts the patches in Data0, two here, separated by a comma. DefaultMaxInk=10 is
    // planted to differ from the profile's own limit, so that a value carried over from the data
    // would be seen.
    write_text_file(
        data,
        "[Marigold_Profile]\n[Color_Profile]\nName=\"m\"\nChannels=k,c,m,y\nNumdata=2\nData0=" +
            patch + "," + patch + "\nDefaultMaxInk=10\n");
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();
    ASSERT_EQ(profile.open(file.c_str()), 0);
    ASSERT_EQ(profile.select_section("Color_Profile"), 0);
    // getitemstring gives the first value of an item that has several, so one patch is expected
    // here and not both with the comma.
    EXPECT_STREQ(profile.getitemstring("Data0"), patch.c_str());
    EXPECT_EQ(profile.getitemint("Numdata", &format), 0);
    EXPECT_EQ(format, 2);
    EXPECT_STREQ(profile.getitemstring("DRange_k"), "0"); // first and last density
    long own_max = 0;
    EXPECT_EQ(profile.getitemint("DefaultMaxInk", &own_max), 0); // the profile's, not the data's
    EXPECT_NE(own_max, 10);
    profile.close();
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1006), 0);
    const std::string icc = path("tmp/data.icc");
    ASSERT_TRUE(write_test_icc(icc));
    ASSERT_EQ(p->profile_set_datafile(icc.c_str()), 0) << log_text();
    // ICC data is not merged into the .gjr text. It lies beside it as a .gjd file of the same
    // name, an exact copy.
    EXPECT_EQ(read_file(path("share/profiles/Test_paper_1006.gjd")), read_file(icc));
    ASSERT_EQ(list.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(list.select_section("Profile1006"), 0);
    EXPECT_EQ(list.getitemint("Profilestate", &state), 0);
    EXPECT_EQ(state & (PROFILESTATE_DATA | PROFILESTATE_ICC), PROFILESTATE_DATA | PROFILESTATE_ICC);
}

// Lists that are there but cannot be used: each writer refuses them with an
// error and leaves them as they are (writing the new entry alone dropped
// every entry they held), and the scans report them as damaged and do not
// use their entries. A missing list is still created.
TEST_F(prefs_lists_test, DamagedListsAreRefusedAndLeftAsTheyAre) {
    const std::string profiles = path("share/profiles/profiles.lst");
    const std::string sizes = path("share/profiles/pagesizes.lst");
    const std::string icc = path("tmp/cmyk.icc"), gjr = path("tmp/new.gjr");
    ASSERT_TRUE(write_test_icc(icc));
    write_text_file(gjr, profile_text("New_profile", "Epson_Stylus_Photo_R300"));
    // Kept to restore the lists after each round, so that every combination of fault and operation
    // starts from the same good state.
    const std::string good_profiles = read_file(profiles), good_sizes = read_file(sizes);
    // A secret of another user, in ini form: a link to it is never read.
    const std::string secret = path("etc/secret.ini");
    // The file carries the headers of both lists and an entry, so by its contents alone it could
    // pass as either list. It has to be refused because it is reached through a link.
    write_text_file(secret, "[Glimmerjet_Profile_List]\n[Glimmerjet_Pagesize_list]\n"
                            "[Size1700]\nName=\"secret text\"\n");
    // The test created this file and can still read it with mode 0600, so the refusal cannot come
    // from missing access rights.
    chmod(secret.c_str(), 0600);

    // Each entry damages the list at the given path, starting from its good text where it needs
    // that, and names the words the log must then hold. An ASSERT inside one of these functions
    // leaves only that function, not the test.
    const struct {
        const char* fault;
        std::function<void(const std::string& list, const std::string& good)> damage;
        const char* logged;
    } damages[] = {
        {"a stray line before the header",
         [](const std::string& l, const std::string& good) {
             write_text_file(l, "Version=2\n" + good);
         },
         "is damaged"},
        {"a flipped byte in the packed form",
         [](const std::string& l, const std::string&) {
             // The list is first rewritten in the packed form, then a single bit in the middle is
             // flipped. The length stays the same, so only a check of the contents can notice it.
             ini_class ini;
             ASSERT_EQ(ini.open(l.c_str()), 0);
             ASSERT_EQ(ini.get_file()->write_binary(l.c_str()), 0);
             std::string bytes = read_file(l);
             bytes[bytes.size() / 2] ^= 0x10;
             write_text_file(l, bytes);
         },
         "is damaged"},
        {"a misspelt header",
         [](const std::string& l, const std::string& good) {
             std::string text = good;
             // Both lists have a header that starts with these 11 characters, so one entry serves
             // for either. The entries below the header stay intact, yet must not be used.
             text.replace(text.find("Glimmerjet_"), 11, "Glimerjet_");
             write_text_file(l, text);
         },
         "is damaged"},
        {"a link to another file",
         [&secret](const std::string& l, const std::string&) {
             // symlink fails when the name already exists, so the list has to go first.
             unlink(l.c_str());
             ASSERT_EQ(symlink(secret.c_str(), l.c_str()), 0);
         },
         "is a symbolic link"},
    };
    // uses_sizes tells which of the two lists the operation writes, and so which one is damaged
    // and compared. Each function passes on the result of the operation; anything but 0 counts as
    // a refusal.
    const struct {
        const char* operation;
        bool uses_sizes;
        std::function<int()> run;
    } operations[] = {
        {"add_colorspace", false, [&] { return p->add_colorspace(icc.c_str(), "Press"); }},
        {"add_profile", false, [&] { return p->add_profile(gjr.c_str(), nullptr, 0); }},
        {"write_profile", false,
         [&] {
             // write_profile refuses a paper of the description, so a new paper is made first. If
             // that step already fails because of the damaged list, its error is the result.
             p->set_item_id(GJI_PAPER, 0);
             int r = p->new_profile_paper("Fresh", 1);
             return r != 0 ? r : p->write_profile(0);
         }},
        {"write_pagesizes", true,
         [&] {
             // Gives write_pagesizes a new entry to add. Its own result does not matter here; the
             // refusal has to come from the writer.
             p->new_user_pagesize();
             return p->write_pagesizes();
         }},
    };
    // Four faults with four operations give 16 rounds; the trace names the pair that failed.
    for (const auto& d : damages) {
        for (const auto& o : operations) {
            SCOPED_TRACE(std::string(o.operation) + " with " + d.fault);
            const std::string& list = o.uses_sizes ? sizes : profiles;
            const std::string& good = o.uses_sizes ? good_sizes : good_profiles;
            d.damage(list, good);
            struct stat before_st;
            // lstat looks at the link itself, while read_file follows it. Comparing the text alone
            // would miss a writer that replaced the link with a regular file of the same contents.
            ASSERT_EQ(lstat(list.c_str(), &before_st), 0);
            const std::string before = read_file(list), secret_before = read_file(secret);
            // Messages of earlier rounds are still in the log. Searching only from here on keeps
            // them from satisfying this round.
            const size_t log_at = log_text().size();
            EXPECT_NE(o.run(), 0);
            struct stat after_st;
            ASSERT_EQ(lstat(list.c_str(), &after_st), 0);
            EXPECT_EQ(S_ISLNK(after_st.st_mode), S_ISLNK(before_st.st_mode));
            EXPECT_EQ(read_file(list), before);
            EXPECT_EQ(read_file(secret), secret_before);
            const std::string logged = log_text().substr(log_at);
            EXPECT_NE(logged.find(std::string("ERROR:\n")), std::string::npos) << logged;
            EXPECT_NE(logged.find(d.logged), std::string::npos) << logged;
            // Matters for add_profile: the list has to be found usable before the profile file is
            // copied, or a file without an entry would be left behind.
            EXPECT_FALSE(file_exists(path("share/profiles/New_profile.gjr")));

            // The scans do not use it either, and say why.
            const size_t scan_at = log_text().size();
            p->reload_profile_lists();
            EXPECT_NE(
                log_text().substr(scan_at).find(
                    std::string(o.uses_sizes ? "pagesizes.lst " : "profiles.lst ") + d.logged),
                std::string::npos)
                << log_text().substr(scan_at);
            if (o.uses_sizes) {
                EXPECT_EQ(user_sizes(), 0);
            }
            // The list may be a link at this point. Writing without removing it first would go
            // through the link into the secret file and leave the link in place for the next
            // round.
            unlink(list.c_str());
            write_text_file(list, good);
            ASSERT_EQ(p->reload_profile_lists(), 0) << log_text();
        }
    }

    // A missing list is created with the header and the new entry.
    unlink(profiles.c_str());
    unlink(sizes.c_str());
    // Unlike a damaged list, a missing one is no error. The reload also drops the entries read
    // before, so that numbering starts afresh.
    ASSERT_EQ(p->reload_profile_lists(), 0);
    ASSERT_EQ(p->add_colorspace(icc.c_str(), "Press"), 0) << log_text();
    ASSERT_EQ(p->new_user_pagesize(), 0);
    ASSERT_EQ(p->write_pagesizes(), 0) << log_text();
    ini_class ini;
    ASSERT_EQ(ini.open(profiles.c_str()), 0);
    EXPECT_EQ(ini.select_section("Glimmerjet_Profile_List"), 0);
    // With no list to continue from, numbers begin at 1000, for profiles as for page sizes.
    EXPECT_EQ(ini.select_section("CMYK1000"), 0);
    ASSERT_EQ(ini.open(sizes.c_str()), 0);
    EXPECT_EQ(ini.select_section("Glimmerjet_Pagesize_list"), 0);
    EXPECT_EQ(ini.select_section("Size1000"), 0);
}

// A list without its header is damaged for the scans as for the writers:
// its entries are not used (a header-less pagesizes.lst gave its sizes all
// the same).
TEST_F(prefs_lists_test, ScansReportAListWithoutItsHeaderAsDamaged) {
    const struct {
        const char* list;
        const char* header;
        std::function<int()> count;
    } lists[] = {
        {"pagesizes.lst", "[Glimmerjet_Pagesize_list]\n", [&] { return user_sizes(); }},
        {"profiles.lst", "[Glimmerjet_Profile_List]\n",
         [&] {
             int n = 0;
             // Entries of profiles.lst have numbers from 1000 up, while papers of the description,
             // such as paper 0, lie below. The limit keeps the latter out of the count, as they
             // stay without any list.
             for (int i = 0; i < p->get_caps()->num_papers; i++)
                 n += p->get_caps()->papers[i].number >= 1000;
             return n;
         }},
    };
    for (const auto& l : lists) {
        SCOPED_TRACE(l.list);
        const std::string file = path(std::string("share/profiles/") + l.list);
        const std::string good = read_file(file);
        // Without entries at the start, the count of 0 after the damage would prove nothing.
        ASSERT_GT(l.count(), 0);
        std::string text = good;
        // Only the header line goes. The sections with the entries remain readable, so a scan that
        // did not look for the header would still find them.
        text.erase(text.find(l.header), strlen(l.header));
        write_text_file(file, text);
        const size_t at = log_text().size();
        p->reload_profile_lists();
        EXPECT_EQ(l.count(), 0);
        EXPECT_NE(log_text().substr(at).find(std::string("ERROR:\ngjfile_class::open_description_"
                                                         "file: ") +
                                             l.list + " is damaged"),
                  std::string::npos)
            << log_text().substr(at);
        write_text_file(file, good);
        ASSERT_EQ(p->reload_profile_lists(), 0);
    }
}

// The lists keep their comment lines at a change; every date in them has
// one form, and an ICC profile without a date gives an empty one.
TEST_F(prefs_lists_test, CommentsAndDatesOfTheLists) {
    const std::string profiles = path("share/profiles/profiles.lst");
    const std::string sizes = path("share/profiles/pagesizes.lst");
    // Collects the text from each semicolon to the end of its line, also when it stands behind a
    // value: "a=1 ;x" gives ";x". On a last line without a line break, end is npos; the rest is
    // taken and the next search ends the loop.
    auto comments = [](const std::string& text) {
        std::string out;
        for (size_t at = 0; (at = text.find(';', at)) != std::string::npos;) {
            const size_t end = text.find('\n', at);
            out += text.substr(at, end - at) + "\n";
            at = end;
        }
        return out;
    };
    const std::string profile_comments = comments(read_file(profiles));
    const std::string size_comments = comments(read_file(sizes));
    // Makes sure that there are comments to lose. Two empty strings would also compare equal
    // below.
    ASSERT_EQ(std::count(profile_comments.begin(), profile_comments.end(), '\n'), 3);

    // An ICC profile whose creation date is all zeros.
    const std::string icc = path("tmp/undated.icc");
    ASSERT_TRUE(write_test_icc(icc));
    std::string bytes = read_file(icc);
    // The date takes the 12 bytes from offset 24 on, so bytes 24 to 35 become zero. The length
    // must not change, or the rest of the profile would shift.
    bytes.replace(24, 12, std::string(12, '\0'));
    write_text_file(icc, bytes);
    ASSERT_EQ(p->add_colorspace(icc.c_str(), "Undated"), 0) << log_text();
    ASSERT_TRUE(write_test_icc(path("tmp/dated.icc")));
    ASSERT_EQ(p->add_colorspace(path("tmp/dated.icc").c_str(), "Dated"), 0) << log_text();
    ASSERT_EQ(p->new_user_pagesize(), 0);
    ASSERT_EQ(p->write_pagesizes(), 0) << log_text();
    EXPECT_EQ(comments(read_file(profiles)), profile_comments);
    EXPECT_EQ(comments(read_file(sizes)), size_comments);

    ini_class ini;
    ASSERT_EQ(ini.open(profiles.c_str()), 0);
    ASSERT_EQ(ini.select_section("CMYK1006"), 0);
    EXPECT_STREQ(ini.getitemstring("Creationdate"), "");
    profile_info_record info;
    EXPECT_EQ(p->profile_info(icc.c_str(), &info), ERR_ICC_PROFILE);
    EXPECT_STREQ(info.creationdate, "");
    // Every date of the list in the one form format_date writes.
    const std::regex date(R"(\d\d-(Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|Oct|Nov|Dec)-\d{4} )"
                          R"(\d\d:\d\d:\d\d)");
    int dates = 0;
    for (const char* s = ini.first_section(); s; s = ini.next_section()) {
        for (const char* item : {"Creationdate", "Linearizationdate"}) {
            // A section need not have the item, and an undated profile has it empty. Neither is a
            // date in the wrong form, so both are passed over.
            if (ini.select_item(item) != 0 || !*ini.first_param())
                continue;
            dates++;
            EXPECT_TRUE(std::regex_match(ini.first_param(), date))
                << s << " " << item << "=" << ini.first_param();
        }
    }
    // A lower bound, so that the loop cannot pass by finding no dates at all.
    EXPECT_GE(dates, 5);
}

// A profile that write_profile wrote: installable with add_profile (its
// description is in Color_Profile, after the Linearization section), and
// installing measurement data keeps the profile's own ink limits and every
// quoted value byte for byte. No ICC failure is logged for files that are
// no ICC profiles.
TEST_F(prefs_lists_test, AWrittenProfileKeepsItsOwnValues) {
    // Set before the paper is made, so that the written profile has 250 as its own limit. The
    // measurement data below brings 300, which makes it clear whose value survived.
    ASSERT_EQ(p->set_item_value(GJI_PROFILE_MAXINK, 250), 0);
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 0), 0);
    ASSERT_EQ(p->new_profile_paper("Test paper", 1), 0);
    ASSERT_EQ(p->write_profile(0), 0) << log_text();
    const std::string file = path("share/profiles/Test_paper_1006.gjr");
    profile_info_record info;
    ASSERT_EQ(p->profile_info(file.c_str(), &info), 0) << log_text();
    EXPECT_STREQ(info.file, "Test_paper_1006");
    EXPECT_STREQ(info.printer, "Epson_Stylus_Photo_R300");
    EXPECT_STREQ(info.maxink, "250");
    EXPECT_STREQ(info.state, "installed-printer");
    ASSERT_EQ(p->add_profile(file.c_str(), nullptr, 1), 0) << log_text();
    ini_class ini;
    ASSERT_EQ(ini.open(path("share/profiles/profiles.lst").c_str()), 0);
    ASSERT_EQ(ini.select_section("Profile1006"), 0);
    ASSERT_EQ(ini.select_item("Config"), 0);
    // Config now holds two values, "photo" and "_all_". Selecting the item stands on the first, so
    // next_param gives the second: the wider installation is added and replaces nothing.
    EXPECT_STREQ(ini.next_param(), "_all_");
    ini.close();

    // Digits only, with zeros in front: treated as a number, it would lose them. This is the case
    // where text and number are easily confused.
    const std::string zero_patch = "00000000000000000100020003000400050006000700080009";
    const std::string data = path("tmp/data.gjr");
    // The items cover the ways a value can be written: quoted digits, bare digits with leading
    // zeros, a plain number, and a list with one quoted and one bare patch.
    write_text_file(data, "[Marigold_Profile]\n[Measured]\nOrdernumber=\"007123\"\n"
                          "[Color_Profile]\nName=\"m\"\nChannels=k,c,m,y\nOrdernumber=\"007123\"\n"
                          "Lot=0042\nWeight=120\nProfileMaxInk=300\nDefaultMaxInk=300\n"
                          "Numdata=2\nData0=\"" +
                              zero_patch + "\"," + zero_patch + "\n");
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1006), 0) << log_text();
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();
    const std::string written = read_file(file);
    EXPECT_NE(written.find("\nData0=\"" + zero_patch + "\",\"" + zero_patch + "\"\n"),
              std::string::npos)
        << written;
    EXPECT_NE(written.find("\nOrdernumber=\"007123\"\n"), std::string::npos) << written;
    // 0042 came without quotes but is written with them, since as a number it would turn into 42.
    // Weight=120 loses nothing as a number and stays bare.
    EXPECT_NE(written.find("\nLot=\"0042\"\n"), std::string::npos) << written;
    EXPECT_NE(written.find("\nWeight=120\n"), std::string::npos) << written;
    ASSERT_EQ(ini.open(file.c_str()), 0);
    ASSERT_EQ(ini.select_section("Color_Profile"), 0);
    for (const char* item : {"ProfileMaxInk", "DefaultMaxInk"}) {
        long v = 0;
        EXPECT_EQ(ini.getitemint(item, &v), 0) << item;
        EXPECT_EQ(v, 250) << item;
    }
    ini.close();
    // Still installable after its data came.
    EXPECT_EQ(p->profile_info(file.c_str(), &info), 0) << log_text();
}

// Installing a profile file or measurement data first looks whether the
// file is an ICC profile: quietly, a successful install logs no ICC failure.
TEST_F(prefs_lists_test, NoIccFailureIsLoggedForFilesThatAreNoIccProfiles) {
    const std::string src = path("tmp/my.gjr");
    write_text_file(src, profile_text("My_profile", "Epson_Stylus_Photo_R300"));
    ASSERT_EQ(p->add_profile(src.c_str(), nullptr, 0), 0) << log_text();
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 1002), 0) << log_text();
    const std::string data = path("tmp/data.gjr");
    write_text_file(data, "[Marigold_Profile]\n[Color_Profile]\nChannels=k,c,m,y\nNumdata=1\n"
                          "Data0=0102030405060700010002000300040005000600070008000a\n");
    ASSERT_EQ(p->profile_set_datafile(data.c_str()), 0) << log_text();
    // Searches the whole log and not just the last part, since both the profile install and the
    // data install above try the file as an ICC profile first.
    EXPECT_EQ(log_text().find("FATAL ERROR:"), std::string::npos) << log_text();
    EXPECT_EQ(log_text().find("icc::"), std::string::npos) << log_text();
}

// A profile install that fails half-way (a full disk) or is killed between
// writing the profile file and the list leaves no profile file that no
// entry names: the failed one removes it, the next list change the killed
// one's. A file of the directory that the library did not write stays.
TEST_F(prefs_lists_test, AnUnfinishedInstallLeavesNothingBehind) {
    const std::string list = path("share/profiles/profiles.lst");
    const std::string src = path("tmp/imported.gjr");
    const std::string copied = path("share/profiles/Imported_2001.gjr");
    write_text_file(src, profile_text("Imported_2001", "Epson_Stylus_Photo_R300"));
    const std::string before = read_file(list);
    // These two checks hold up the limit of 1200 bytes used below: the profile file must stay
    // under it and the list must exceed it. If the sample list shrinks, the failure would no
    // longer come between the two steps.
    ASSERT_GT(before.size(), 1500u);
    ASSERT_LT(read_file(src).size(), 1000u);
    {
        // The limit lives only inside this block, so the rest of the test writes without it.
        file_size_limit limit(1200); // the profile file fits, the list does not
        EXPECT_NE(p->add_profile(src.c_str(), nullptr, 0), 0);
    }
    EXPECT_EQ(read_file(list), before);
    EXPECT_FALSE(file_exists(copied));

    // Killed while writing the list (SIGXFSZ at the file-size limit).
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The limit applies to regular files the child writes, so messages are switched off to
        // keep the list as the write that meets it.
        os_object->enable_log(0);
        os_object->enable_error(0);
        os_object->enable_fatal(0);
        // The default action of this signal ends the process. Were it ignored, the write would
        // merely fail, which is the case tested above.
        signal(SIGXFSZ, SIG_DFL);
        struct rlimit small = {1200, 1200};
        setrlimit(RLIMIT_FSIZE, &small);
        p->add_profile(src.c_str(), nullptr, 0);
        // Reached only if the signal did not come. _exit keeps the child from running on into the
        // rest of the test and from the exit handlers of the parent; the check of the status then
        // fails.
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGXFSZ) << status;
    ASSERT_TRUE(file_exists(copied)) << "the kill came between the two steps";
    // The child died while writing the list, yet the old text is complete. A list that was cut
    // short here would have lost its entries.
    EXPECT_EQ(read_file(list), before);
    const std::string own = path("share/profiles/Hand_made.gjr");
    write_text_file(own, "[Marigold_Profile]\n");

    // The next change of the list cleans up.
    ASSERT_EQ(p->remove_profile(4242, "photo"), 0);
    EXPECT_FALSE(file_exists(copied));
    EXPECT_TRUE(file_exists(own));
    // And the install itself works.
    ASSERT_EQ(p->add_profile(src.c_str(), nullptr, 0), 0) << log_text();
    EXPECT_TRUE(file_exists(copied));
    ASSERT_EQ(p->remove_profile(4242, "photo"), 0);
    EXPECT_TRUE(file_exists(copied)) << "a file an entry names stays";
}

// Smaller faults: a refused new page size says why; one message logged in
// pieces ends its line before the next message.
TEST_F(prefs_lists_test, RefusalsAreLoggedOnLinesOfTheirOwn) {
    int added = 0;
    // The second condition stops the loop after 100 attempts if the count should not grow, instead
    // of letting the test hang.
    while (p->get_caps()->num_pagesizes < CAPS_MAX_PAGESIZES && added++ < 100)
        ASSERT_EQ(p->new_user_pagesize(), 0);
    const size_t at = log_text().size();
    // The refusal is the plain value 1 and not one of the ERR_ codes, so the reason can be read
    // only in the log.
    EXPECT_EQ(p->new_user_pagesize(), 1);
    EXPECT_NE(log_text().substr(at).find("ERROR:\nprefs::new_user_pagesize: the list holds 50 "
                                         "page sizes"),
              std::string::npos)
        << log_text().substr(at);

    const size_t at2 = log_text().size();
    ASSERT_EQ(p->remove_profile(4242, "photo"), 0);
    os_object->printerror("next message");
    // No element is set: the test counts on a freshly allocated matrix being one that cannot be
    // inverted. matrix_invert answers that with 0.0 and a message.
    support_matrix* singular = support_object->matrix_alloc(2, 2);
    support_matrix* inverse = support_object->matrix_alloc(2, 2);
    ASSERT_TRUE(singular && inverse);
    EXPECT_EQ(support_object->matrix_invert(singular, inverse), 0.0);
    support_object->matrix_free(singular);
    support_object->matrix_free(inverse);
    os_object->printerror("last message");
    const std::string logged = log_text().substr(at2);
    // Each text spans the end of one message and the start of the next. If the first did not end
    // its line, "ERROR:" would follow on the same line and the text would not be found.
    for (const char* line :
         {"remove_profile: profile not found\nERROR:\nnext message\n",
          "support::matrix_invert: matrix not invertible\nERROR:\nlast message\n"})
        EXPECT_NE(logged.find(line), std::string::npos) << logged;
}

} // namespace
