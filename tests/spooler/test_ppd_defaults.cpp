// PPD files of configurations, the option text and the PPD defaults reader:
// variants checked by cupstestppd, and every print quality carried through a
// PPD and through lpoptions back into the settings.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/cupsd_harness.h"
#include "common/ppd_defaults_text.h"
#include "common/test_spooler.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "settings/prefs.h"
#include "spooler/cupslib.h"
#include "spooler/ppdfile.h"
#include "test_ppd_support.h"

namespace {

// Sets up a CUPS system inside the test's own directory tree. Tests open a model, change its
// settings, write a PPD or option text through ppd, and read the result back into the same
// settings object.
class ppd_config_test : public settings_fixture {
  protected:
    // The base SetUp comes first, as path() refers to the directory tree it prepares. The filter
    // stub goes into the same "cups" directory that the tests hand to the cupstestppd check.
    void SetUp() override {
        settings_fixture::SetUp();
        os_object->set_cups(1);
        install_filter_stub(path("cups"));
    }

    // A settings object with one configuration of the model, selected.
    prefs_class* open_model(const char* model, const char* short_name = "office") {
        write_system_cfg(section(1, "Office", short_name, model));
        prefs_class* p = open_prefs();
        if (p) {
            EXPECT_EQ(p->select_config(0), 0) << log_text();
        }
        return p;
    }

    // Writes the current settings as a PPD and gives its path. A failed write is reported but does
    // not stop the test.
    std::string write_ppd(prefs_class* p, const std::string& name) {
        std::string file = path("tmp/" + name + ".ppd");
        // Names are reused, as in the round trip below, so the old file is removed first;
        // otherwise a failed write would leave the earlier PPD to be read as the new one.
        unlink(file.c_str());
        EXPECT_EQ(ppd.write_config_ppd(p, file.c_str(), 0), 0) << log_text();
        return file;
    }

    ppdfile_class ppd;
};

// --------------------------------------------------------------- variants

TEST_F(ppd_config_test, ConfigurationVariantsPassCupstestppd) {
    // One change of settings and one line that proves it reached the PPD. The lambdas capture
    // nothing, which is what lets them convert to the plain function pointer. The closing newline
    // in expected keeps a longer choice name from matching.
    struct variant {
        const char* name;
        const char* model;
        void (*apply)(prefs_class*);
        const char* expected; // a line the file must hold
    };
    const variant variants[] = {
        {"defaults", "Epson_Stylus_Photo_R300", [](prefs_class*) {}, "*DefaultPageSize: A4\n"},
        {"cd", "Epson_Stylus_Photo_R300",
         [](prefs_class* p) {
             // Paper, page size and feed are changed together for the disc, so that the defaults
             // in the file suit one another.
             p->set_item_id(GJI_PAPER, 3);
             p->set_item_id(GJI_PAGESIZE, 5);
             p->set_item_value(GJI_FEED, 1);
         },
         "*DefaultMediaType: CD-DVD_0\n"},
        {"user-size", "Epson_Stylus_Photo_R300",
         [](prefs_class* p) { p->set_item_id(GJI_PAGESIZE, 1000); },
         "*DefaultPageSize: Custom1000\n"},
        {"profile", "Epson_Stylus_Photo_R300",
         [](prefs_class* p) { p->set_item_id(GJI_PAPER, 1002); },
         "*DefaultMediaType: Custom1002_6\n"},
        {"black", "Epson_Stylus_Photo_R300",
         [](prefs_class* p) {
             p->set_item_id(GJI_CARTRIDGE, 1);
             p->set_item_value(GJI_COLORMODE, 1);
         },
         "*DefaultInkType: Blackcartridge_0\n"},
        {"duplex", "HP_DeskJet_970C", [](prefs_class* p) { p->set_item_id(GJI_DUPLEX, 1); },
         "*DefaultDuplex: DuplexNoTumble\n"},
        {"tumble", "Canon_PIXMA_iP4000", [](prefs_class* p) { p->set_item_id(GJI_DUPLEX, 2); },
         "*DefaultDuplex: DuplexTumble\n"},
        {"adjusted", "Canon_PIXMA_iP4000",
         [](prefs_class* p) {
             // These values lie between the choices the PPD offers. A gamma of 190 is written as
             // the default 200, since a default has to name an existing choice.
             p->set_item_value(GJI_BRIGHTNESS, 3);
             p->set_item_value(GJI_SCREENGAMMA, 190);
             p->set_item_value(GJI_INKVOLUME, -5);
         },
         "*DefaultorvaGamma: 200\n"},
    };
    for (const variant& v : variants) {
        SCOPED_TRACE(v.name);
        // Opened anew for each variant, so that it starts from the configuration just written and
        // not from the settings of the variant before.
        prefs_class* p = open_model(v.model);
        ASSERT_NE(p, nullptr);
        v.apply(p);
        std::string file = write_ppd(p, v.name);
        std::string text = read_file(file);
        EXPECT_NE(text.find(v.expected), std::string::npos) << v.expected;
        expect_cupstestppd_clean(file, path("cups"));
    }
}

TEST_F(ppd_config_test, FreeCustomSizeShowsTheConfigurationsOwnSize) {
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    p->set_item_id(GJI_PAGESIZE, 6);
    // Width and height count only for a size marked as custom, so this is made sure of before they
    // are set.
    ASSERT_NE(p->get_item_value(GJI_PAGESIZE_CUSTOM), 0);
    p->set_item_value(GJI_PAGE_WIDTH, 5000);
    p->set_item_value(GJI_PAGE_HEIGHT, 7000);
    std::string file = write_ppd(p, "custom");
    std::string text = read_file(file);
    // 5000 x 7000 thousandths = 360 x 504 points, in all four groups. The
    // size named "Custom" gets a choice name other than the PPD's reserved
    // "Custom", which CUPS would drop.
    EXPECT_NE(text.find("*PageSize Custom$2/Custom: \"<</orvaPageSize(Custom$2)>>pop "
                        "<</PageSize[360 504]"),
              std::string::npos);
    EXPECT_NE(text.find("*PageRegion Custom$2/Custom: \"<</orvaPageRegion(Custom$2)>>pop "
                        "<</PageSize[360 504]"),
              std::string::npos);
    EXPECT_NE(text.find("*PaperDimension Custom$2/Custom: \"360 504\""), std::string::npos);
    // Left, bottom, right and top in points. The margins are 9 at the sides and top and 37 at the
    // bottom: 360 - 9 = 351 and 504 - 9 = 495.
    EXPECT_NE(text.find("*ImageableArea Custom$2/Custom: \"9 37 351 495\""), std::string::npos);
    EXPECT_NE(text.find("*DefaultPageSize: Custom$2\n"), std::string::npos);
    expect_cupstestppd_clean(file, path("cups"));

    // The defaults and the option text both lead back to that size.
    std::string options = ppd.get_option_string(p);
    // The single quotes matter here: without them a shell would replace $2 in the choice name.
    EXPECT_NE(options.find(" -o PageSize='Custom$2'"), std::string::npos) << options;
    // Moves to another size first, so that id 6 below can only come from the PPD.
    p->set_item_id(GJI_PAGESIZE, 1);
    auto from_ppd = defaults_of_ppd(text);
    ASSERT_EQ(ppd.read_defaults(p, from_ppd.get()), 0);
    EXPECT_EQ(p->get_item_id(GJI_PAGESIZE), 6);
}

TEST_F(ppd_config_test, GermanTextsAreTranslatedEscapedAndLatin1) {
    // The catalogue is copied into the test's own share directory, so the result does not depend
    // on one installed on the system.
    write_text_file(path("share/locale/glimmerjet_de.loc"),
                    read_file(std::string(GJ_TEST_DATA_DIR) + "/ppd/glimmerjet_de.loc"));
    os_object->set_use_locale(1);
    os_object->set_language("de");
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    std::string file = write_ppd(p, "german");
    std::string text = read_file(file);
    EXPECT_NE(text.find("*LanguageVersion: German\n"), std::string::npos);
    EXPECT_NE(text.find("*PageSize A4/A4 Blatt: "), std::string::npos);
    EXPECT_NE(text.find("*MediaType Plainpaper_0/Normalpapier: "), std::string::npos);
    // 0xe4 is "ä" as a single Latin-1 byte; in UTF-8 it would be two bytes and the text would not
    // match.
    EXPECT_NE(text.find("/Gl\xe4nzendes Fotopapier: "), std::string::npos);
    // A colon ends the translated text in a PPD, so one inside it is written as its hex code,
    // <3a>.
    EXPECT_NE(text.find("*Resolution 720x720dpi/2 - 720 dpi<3a> normal: "), std::string::npos);
    EXPECT_NE(text.find("*orvaSettingA/Druckrichtung: PickOne"), std::string::npos);
    EXPECT_NE(text.find("*orvaSettingA 1/In eine Richtung: "), std::string::npos);
    // Untranslated names keep their English text.
    EXPECT_NE(text.find("*InputSlot Sheetfeeder/Sheet feeder: "), std::string::npos);
    expect_cupstestppd_clean(file, path("cups"));
}

// ------------------------------------------------------------ option text

TEST_F(ppd_config_test, OptionTextOfTheCurrentConfiguration) {
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    // Off the steps the options offer, so the text has to carry the nearest choice: brightness 3
    // becomes 5, contrast 2 becomes 0 and gamma 190 becomes 200.
    p->set_item_value(GJI_BRIGHTNESS, 3);
    p->set_item_value(GJI_CONTRAST, 2);
    p->set_item_value(GJI_SCREENGAMMA, 190);
    p->set_item_value(GJI_INKVOLUME, -5);
    std::string text = ppd.get_option_string(p);
    // 48 is the full length of the literal; it has to change with the text, or the comparison
    // cannot give 0. This fixes the order of the first two items, while the rest are searched for
    // anywhere.
    EXPECT_EQ(text.compare(0, 48, " -o PageSize='A4' -o Resolution='720x720dpi' -o "), 0) << text;
    // The blank after some of the numbers keeps 5 from matching 50.
    for (const char* item :
         {" -o orvaColorModel='RGB'", " -o orvaDithering='ErrorDiffusion'",
          " -o orvaResolutionMode='0'", " -o MediaType='Plainpaper_0'",
          " -o InkType='Colorcartridges_1'",
          " -o InputSlot='Sheetfeeder'", " -o orvaBrightness=5 ", " -o orvaContrast=0 ",
          " -o orvaGamma=200 ", " -o orvaIntensity=0 ", " -o orvaSettingA=0", " -o orvaSettingB=0"})
        EXPECT_NE(text.find(item), std::string::npos) << item << " in " << text;
    // A single tray and duplex entry give no item.
    EXPECT_EQ(text.find("OutputBin"), std::string::npos);
    EXPECT_EQ(text.find("Duplex="), std::string::npos);
    EXPECT_EQ(text.find("Duplex'"), std::string::npos);

    // The image model has no choice of paper, ink, slot, tray or duplex, so the text must not name
    // any of these options.
    prefs_class* png = open_model("Image_PNG", "png");
    ASSERT_NE(png, nullptr);
    std::string single = ppd.get_option_string(png);
    for (const char* option : {"MediaType", "InkType", "InputSlot", "OutputBin", "-o Duplex"})
        EXPECT_EQ(single.find(option), std::string::npos) << option;
}

TEST_F(ppd_config_test, FailedOptionTextIsEmptyNotTheEarlierOne) {
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    // A first successful call leaves text in the object; without it the empty result below would
    // prove nothing.
    EXPECT_STRNE(ppd.get_option_string(p), "");
    // The description disappears: no text of the earlier call survives.
    ASSERT_EQ(unlink(path("share/printers/Epson_Stylus_Photo_R300.gjp").c_str()), 0);
    EXPECT_STREQ(ppd.get_option_string(p), "");
    // The stored text has to agree with the returned one, so that a caller using option_text()
    // does not get the old options either.
    EXPECT_STREQ(ppd.option_text(), "");
}

// -------------------------------------------------------- defaults reader

TEST_F(ppd_config_test, DefaultsReaderAppliesNamesInAnyCase) {
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    // Covers names with and without the "orva" prefix and in mixed case. Of the values,
    // "Custom1003_4" leads to the user profile 1003, "220xyz" counts as its leading number 220,
    // and "65" for RefLight is in hundreds, giving 6500.
    auto ini = defaults_of_options({{"colormodel", "Gray"},
                                    {"MEDIATYPE", "Custom1003_4"},
                                    {"pagesize", "LetterBorderless"},
                                    {"orvaDithering", "OrderedFine"},
                                    {"Brightness", "15"},
                                    {"Gamma", "220xyz"},
                                    {"Contrast", "none"},
                                    {"RefLight", "65"},
                                    {"SettingA", "2"},
                                    {"InputSlot", "NoSuchSlot"}});
    int feed = p->get_item_value(GJI_FEED);
    // Unknown choices and unreadable numbers are passed over one by one; they do not make the call
    // fail, and the other entries still apply.
    ASSERT_EQ(ppd.read_defaults(p, ini.get()), 0);
    EXPECT_EQ(p->get_item_id(GJI_COLORMODE), 1);
    EXPECT_EQ(p->get_item_id(GJI_PAPER), 1003);
    EXPECT_STREQ(p->get_item_name(GJI_PAGESIZE, 0), "US-Letter (Borderless)");
    EXPECT_EQ(p->get_item_id(GJI_DITHERING), 1);
    EXPECT_EQ(p->get_item_value(GJI_BRIGHTNESS), 15);
    EXPECT_EQ(p->get_item_value(GJI_SCREENGAMMA), 220);
    EXPECT_EQ(p->get_item_value(GJI_CONTRAST), 0); // not a number: unchanged
    EXPECT_EQ(p->get_item_value(GJI_REFLIGHT), 6500);
    EXPECT_EQ(p->get_item_id(GJI_SETTING), 2);
    EXPECT_EQ(p->get_item_value(GJI_FEED), feed); // no such slot: unchanged

    std::unique_ptr<ini_class> empty(new ini_class);
    empty->create();
    // Having no defaults at all is an error, unlike a single entry that does not fit.
    EXPECT_EQ(ppd.read_defaults(p, empty.get()), ERR_INVALID);
}

TEST_F(ppd_config_test, DescriptionNamesThatLookLikeUserIdsReadBackByName) {
    // "Custom 1" and "Custom 2" give the choices Custom1 and Custom2_0: they
    // name the size and paper of the description, not the ids 1 and 2.
    std::string file = path("share/printers/Epson_Stylus_Photo_R300.gjp");
    std::string gjp = read_file(file);
    // The description is changed before the model is opened, so that the settings take up the new
    // names.
    replace_all(gjp, "Name=\"4\\\"x6\\\" (Borderless)\"", "Name=\"Custom 1\"");
    replace_all(gjp, "Name=\"Back print film\"", "Name=\"Custom 2\"");
    write_text_file(file, gjp);
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    p->set_item_id(GJI_PAGESIZE, 4);
    p->set_item_id(GJI_PAPER, 4);
    std::string text = read_file(write_ppd(p, "customnames"));
    EXPECT_NE(text.find("*DefaultPageSize: Custom1\n"), std::string::npos);
    EXPECT_NE(text.find("*DefaultMediaType: Custom2_0\n"), std::string::npos);
    // Resets both items so that 4 can only come from the reader. Taking the digits in the names
    // for ids would give 1 and 2 instead.
    p->set_item_id(GJI_PAGESIZE, 0);
    p->set_item_id(GJI_PAPER, 0);
    auto from_ppd = defaults_of_ppd(text);
    ASSERT_EQ(ppd.read_defaults(p, from_ppd.get()), 0);
    EXPECT_EQ(p->get_item_id(GJI_PAGESIZE), 4);
    EXPECT_EQ(p->get_item_id(GJI_PAPER), 4);
}

TEST_F(ppd_config_test, ResolutionValueSelectsTheNthQualityOfThatResolution) {
    prefs_class* p = open_model("Epson_Stylus_Photo_R300");
    ASSERT_NE(p, nullptr);
    struct row {
        const char* value;
        const char* mode; // the print mode option, null when absent
        int quality_id;   // expected GJI_QUALITY id afterwards
    };
    // Plain paper: Draft 360, Normal 720, Fine 720 (application dpi). The
    // print mode names the n-th one of the resolution, as the leading-zero
    // and "_n" names and the "x<n>" form of earlier releases do; one that
    // the resolution does not have gives its first quality.
    const row rows[] = {{"360x360dpi", nullptr, 0},    {"720x720dpi", nullptr, 1},
                        {"720x720dpi", "1", 2},        {"720x720dpi", "0", 1},
                        {"0720x720dpi", nullptr, 2},   {"720x720dpi", nullptr, 1},
                        {"720x720dpi_1", nullptr, 2},  {"720x720x1dpi", nullptr, 2},
                        {"720x720dpi_7", nullptr, 1},  {"0720x720dpi", "0", 2},
                        {"00720x720dpi", nullptr, 1},  {"360x360dpi", "1", 0},
                        {"1440x1440dpi", "x", 0},      {"garbage", "1", 0}};
    // All rows run on one settings object, so each starts from the quality that the row before
    // left; keep this in mind when adding or reordering rows.
    for (const row& r : rows) {
        SCOPED_TRACE(std::string(r.value) + " " + (r.mode ? r.mode : "-"));
        // Without a mode the key is left out entirely, which is a different case from an empty
        // value.
        auto ini = r.mode ? defaults_of_options({{"Resolution", r.value},
                                                 {"orvaResolutionMode", r.mode}})
                          : defaults_of_options({{"Resolution", r.value}});
        ASSERT_EQ(ppd.read_defaults(p, ini.get()), 0);
        EXPECT_EQ(p->get_item_id(GJI_QUALITY), r.quality_id);
    }
}

// Every quality of every paper of every cartridge of every sample model: the
// PPD's defaults and the option text lead back to the same settings.
TEST_F(ppd_config_test, EveryQualityRoundTripsThroughThePpdAndTheOptionText) {
    for (const char* model : sample_models) {
        prefs_class* p = open_model(model);
        ASSERT_NE(p, nullptr) << model;
        // Papers depend on the cartridge and qualities on the paper. The settings are therefore
        // made from the outside in, and each count is read after the choice above it is in place.
        for (int cartridge = 0; cartridge < p->get_item_count(GJI_CARTRIDGE); ++cartridge) {
            p->set_item_value(GJI_CARTRIDGE, cartridge);
            for (int paper = 0; paper < p->get_item_count(GJI_PAPER); ++paper) {
                p->set_item_value(GJI_PAPER, paper);
                for (int q = 0; q < p->get_item_count(GJI_QUALITY); ++q) {
                    SCOPED_TRACE(std::string(model) + " cartridge " + std::to_string(cartridge) +
                                 " paper " + std::to_string(paper) + " quality " +
                                 std::to_string(q));
                    p->set_item_value(GJI_QUALITY, q);
                    // Ids are compared and not positions, because an id names the same entry
                    // whichever list is current.
                    const int quality = p->get_item_id(GJI_QUALITY);
                    const int paper_id = p->get_item_id(GJI_PAPER);
                    const int cartridge_id = p->get_item_id(GJI_CARTRIDGE);
                    std::string file = write_ppd(p, "roundtrip");
                    std::string text = read_file(file);
                    // No defaults that conflict: CUPS refuses such a file.
                    expect_cupstestppd_clean(file, path("cups"));
                    std::string options = ppd.get_option_string(p);

                    // Moves each setting away from the expected one where there is another choice,
                    // so that a reader that does nothing is noticed. With three papers, paper 2
                    // goes to (2 + 1) % 3 = 0; with one it stays 0. The paper count is read after
                    // the cartridge changes, since the new cartridge may have a different list.
                    auto scramble = [p, cartridge, paper, q]() {
                        const int cartridges = p->get_item_count(GJI_CARTRIDGE);
                        p->set_item_value(GJI_CARTRIDGE,
                                          cartridges > 1 ? (cartridge + 1) % cartridges : 0);
                        const int papers = p->get_item_count(GJI_PAPER);
                        p->set_item_value(GJI_PAPER, papers > 1 ? (paper + 1) % papers : 0);
                        // Quality 0 goes to the last one and any other to 0, which stays within
                        // the list of the paper just chosen.
                        p->set_item_value(GJI_QUALITY,
                                          q == 0 ? p->get_item_count(GJI_QUALITY) - 1 : 0);
                    };
                    scramble();
                    auto from_ppd = defaults_of_ppd(text);
                    ASSERT_EQ(ppd.read_defaults(p, from_ppd.get()), 0);
                    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), cartridge_id) << "from the PPD";
                    EXPECT_EQ(p->get_item_id(GJI_QUALITY), quality) << "from the PPD";
                    EXPECT_EQ(p->get_item_id(GJI_PAPER), paper_id) << "from the PPD";

                    // The PPD has just restored the settings, so they have to be changed again
                    // before the option text can prove anything.
                    scramble();
                    option_list parsed;
                    std::istringstream in(options);
                    // Splitting at blanks works as long as no option value contains one; a choice
                    // name with a blank would need real shell parsing here.
                    for (std::string word; in >> word;) {
                        if (word == "-o")
                            continue;
                        size_t eq = word.find('=');
                        std::string value = word.substr(eq + 1);
                        // Takes off the outer quotes: 'A4' has four characters, and the two from
                        // position 1 are A4. Numbers are written without quotes and stay as they
                        // are.
                        if (value.size() >= 2 && value.front() == '\'')
                            value = value.substr(1, value.size() - 2);
                        parsed.emplace_back(word.substr(0, eq), value);
                    }
                    auto from_options = defaults_of_options(parsed);
                    ASSERT_EQ(ppd.read_defaults(p, from_options.get()), 0);
                    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), cartridge_id) << "from " << options;
                    EXPECT_EQ(p->get_item_id(GJI_PAPER), paper_id) << "from " << options;
                    EXPECT_EQ(p->get_item_id(GJI_QUALITY), quality) << "from " << options;
                }
            }
        }
    }
}

// The option text of every quality of every paper of every sample model
// stored as a user's destination options with lpoptions on a private CUPS
// server, read back through the client library.
TEST_F(ppd_config_test, OptionTextThroughLpoptionsBackIntoTheSettings) {
    // Declared before the guard below, so the library is unloaded before the server object is
    // destroyed.
    cupsd_harness server;
    std::string why;
    ASSERT_TRUE(server.start(&why)) << why;
    std::string out;
    ASSERT_EQ(server.run_client({"lpadmin", "-p", "office", "-E", "-v", "file:///dev/null"}, &out),
              0)
        << out;
    ASSERT_EQ(load_libcups(), 0);
    // Unloads the library also when a failed assertion leaves the test early.
    struct unload_guard {
        ~unload_guard() { unload_libcups(); }
    } guard;

    for (const char* model : sample_models) {
        prefs_class* p = open_model(model);
        ASSERT_NE(p, nullptr) << model;
        for (int paper = 0; paper < p->get_item_count(GJI_PAPER); ++paper) {
            p->set_item_value(GJI_PAPER, paper);
            for (int q = 0; q < p->get_item_count(GJI_QUALITY); ++q) {
                SCOPED_TRACE(std::string(model) + " paper " + std::to_string(paper) + " quality " +
                             std::to_string(q));
                p->set_item_value(GJI_QUALITY, q);
                // Steps of 5 pass through the option text unrounded, so the exact value can be
                // expected back: quality 2 gives 20. A different value for each quality also shows
                // up options still saved from the pass before.
                p->set_item_value(GJI_BRIGHTNESS, 10 + q * 5);
                const int quality = p->get_item_id(GJI_QUALITY);
                const int paper_id = p->get_item_id(GJI_PAPER);
                std::string options = ppd.get_option_string(p);

                // The text as lpoptions takes it: one argument per -o item.
                std::vector<std::string> argv = {"lpoptions", "-p", "office"};
                cups_option* parsed = nullptr;
                // The client library's own parser takes off the quotes, so the values go to
                // lpoptions as plain arguments without a shell.
                int count = libcups::cupsParseOptions(options.c_str(), 0, &parsed);
                // Guards against a text that parsed into next to nothing, which would make the
                // rest of the pass meaningless.
                ASSERT_GT(count, 10);
                for (int i = 0; i < count; ++i) {
                    argv.push_back("-o");
                    argv.push_back(std::string(parsed[i].name) + "=" + parsed[i].value);
                }
                // The names and values belong to the parsed array, so it is freed only after argv
                // holds copies.
                libcups::cupsFreeOptions(count, parsed);
                ASSERT_EQ(server.run_client(argv, &out), 0) << out;

                // Other settings, then the saved options read back.
                const int papers = p->get_item_count(GJI_PAPER);
                p->set_item_value(GJI_PAPER, papers > 1 ? (paper + 1) % papers : 0);
                p->set_item_value(GJI_QUALITY, q == 0 ? p->get_item_count(GJI_QUALITY) - 1 : 0);
                // The expected brightness is at least 10, so -50 cannot be mistaken for a value
                // read back.
                p->set_item_value(GJI_BRIGHTNESS, -50);
                cups_dest* dests = nullptr;
                // Gives the server's queues with the options that lpoptions saved merged in.
                int num = libcups::cupsGetDests(&dests);
                cups_dest* dest = libcups::cupsGetDest("office", nullptr, num, dests);
                ASSERT_NE(dest, nullptr);
                // dest points into dests, so the options are copied before the list is freed.
                // Besides the saved options they include printer attributes that the library adds,
                // such as printer-state, and the reader has to pass over these.
                option_list saved;
                for (int i = 0; i < dest->num_options; ++i)
                    saved.emplace_back(dest->options[i].name, dest->options[i].value);
                libcups::cupsFreeDests(num, dests);
                auto ini = defaults_of_options(saved);
                ASSERT_EQ(ppd.read_defaults(p, ini.get()), 0);
                EXPECT_EQ(p->get_item_id(GJI_PAPER), paper_id);
                EXPECT_EQ(p->get_item_id(GJI_QUALITY), quality);
                EXPECT_EQ(p->get_item_value(GJI_BRIGHTNESS), 10 + q * 5);
            }
        }
    }
}

} // namespace
