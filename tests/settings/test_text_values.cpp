// Values that a field or a list cannot hold: texts with bytes that no file
// keeps are refused when they are set, connection texts that do not fit are
// refused rather than cut, and every cut at a fixed limit is logged.
#include <gtest/gtest.h>

#include <string>

#include "common/test_spooler.h"
#include "foundation/os.h"
#include "settings/prefs.h"

namespace {

class text_value_test : public settings_fixture {
  protected:
    prefs_class* open_one() {
        write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300"));
        prefs_class* p = open_prefs();
        if (p) {
            EXPECT_EQ(p->select_config(0), 0) << log_text();
        }
        return p;
    }
    // The model's description with more sections of one kind: copies of the
    // first one of that kind, numbered from first on.
    void add_sections(const std::string& model, const std::string& kind, int first, int count) {
        const std::string file = path("share/printers/" + model + ".gjp");
        std::string text = read_file(file);
        size_t at = text.find("[" + kind + "0]");
        ASSERT_NE(at, std::string::npos);
        size_t body = text.find('\n', at) + 1;
        std::string items = text.substr(body, text.find("\n[", body) + 1 - body);
        for (int i = 0; i < count; i++)
            text += "\n[" + kind + std::to_string(first + i) + "]\n" + items;
        write_text_file(file, text);
    }
};

// A carriage return or form feed is refused by every text that reaches a
// file as it stands, with its own code and message; nothing stored is
// touched, and the saves go on working.
TEST_F(text_value_test, LineEndBytesAreRefusedWhenSet) {
    prefs_class* p = open_one();
    ASSERT_NE(p, nullptr);
    const prefs_item items[] = {
        GJI_DEVICENAME,     GJI_FILENAME, GJI_REMOTEPRINTER, GJI_REMOTEUSER, GJI_REMOTEURI,
        GJI_REMOTEPASSWORD, GJI_PORTNAME, GJI_PROFILE_USER,  GJI_PAPER,      GJI_PAGESIZE};
    for (prefs_item item : items) {
        for (const char* bad : {"a\rb", "a\fb"}) {
            SCOPED_TRACE(std::to_string(item) + (bad[1] == '\r' ? " CR" : " FF"));
            const std::string before = p->get_item_strval(item);
            EXPECT_EQ(p->set_item_strval(item, bad), ERR_SETTING_TEXT);
            EXPECT_EQ(p->get_item_strval(item), before);
        }
    }
    EXPECT_NE(log_text().find("prefs_class::set_item_strval: item 17: a carriage return or form "
                              "feed cannot be stored; the text is refused"),
              std::string::npos);
    // A line feed in a connection setting would break the spooler's files
    // (a printcap field, a key line of gjprinter.cfg): refused as well;
    // names are cleaned instead.
    EXPECT_EQ(p->set_item_strval(GJI_REMOTEUSER, "two\nlines"), ERR_SETTING_REFUSED);
    EXPECT_EQ(p->set_item_strval(GJI_NAME, "Front\rdesk"), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Front_desk");
    ASSERT_EQ(p->store_config(1), 0);
    EXPECT_EQ(p->update_spooler(), 0) << log_text();
    EXPECT_EQ(p->write_config(), 0);
    EXPECT_NE(read_file(system_cfg_path()).find("Name=\"Front_desk\""), std::string::npos);
}

// A device URI that does not fit the connection field is refused wherever it
// would come in (typed, a detected device, a new configuration's device);
// one that fits is taken whole.
TEST_F(text_value_test, DeviceUriThatDoesNotFitIsRefused) {
    const std::string fits = "usb://Canon/iP4000?serial=" + std::string(127 - 26, '1');
    const std::string too_long = "usb://Canon/iP4000?serial=" + std::string(152 - 26, '2');
    spooler->state.devices = {{"Canon iP4000 USB", "Canon iP4000 (usb)", too_long},
                              {"Canon iP4000 USB 2", "Canon iP4000 (usb)", fits}};
    prefs_class* p = open_one();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->set_item_strval(GJI_REMOTEURI, too_long.c_str()), ERR_SETTING_TOO_LONG);
    EXPECT_EQ(p->set_item_strval(GJI_PORTNAME, too_long.c_str()), ERR_SETTING_TOO_LONG);
    EXPECT_EQ(p->set_item_strval(GJI_DEVICENAME, too_long.c_str()), ERR_SETTING_TOO_LONG);
    EXPECT_STREQ(p->get_item_strval(GJI_REMOTEURI), "");
    EXPECT_NE(log_text().find("prefs_class::set_item_strval: item 26: 152 characters do not fit "
                              "into 127; the text is refused"),
              std::string::npos);

    const int before = p->get_item_value(GJI_DEVICE);
    EXPECT_EQ(p->set_item_value(GJI_DEVICE, 0), ERR_SETTING_TOO_LONG);
    EXPECT_EQ(p->get_item_value(GJI_DEVICE), before);
    EXPECT_STREQ(p->get_item_strval(GJI_REMOTEURI), "");
    EXPECT_NE(log_text().find("prefs_class::set_item_value: the URI of device 0 does not fit "
                              "into 127 characters; the device is not taken"),
              std::string::npos);
    EXPECT_EQ(p->set_item_value(GJI_DEVICE, 1), 0);
    EXPECT_EQ(p->get_item_strval(GJI_REMOTEURI), fits);
    EXPECT_EQ(p->set_item_strval(GJI_REMOTEURI, fits.c_str()), 0);

    // The new configuration of the model found by the long URI keeps the
    // default device instead of a cut one.
    int index = -1;
    ASSERT_EQ(p->new_config(-1, 1, &index), 0) << log_text();
    EXPECT_STREQ(p->get_item_strval(GJI_DEVICENAME), "/dev/lp0");
    EXPECT_NE(log_text().find("prefs_class::set_defaults: the URI of the model's device does not "
                              "fit; the device name stays /dev/lp0"),
              std::string::npos);
}

// Texts outside the connection are still cut at their fields, with a word;
// so are the texts of a hand-edited file that do not fit.
TEST_F(text_value_test, CutTextsAreLogged) {
    const std::string long_text(200, 'n');
    std::string cfg = section(1, "Office", "gj0", "Epson_Stylus_Photo_R300");
    cfg.replace(cfg.find("/dev/lp0"), 8, "/dev/" + long_text);
    write_system_cfg(cfg);
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_EQ(std::string(p->get_item_strval(GJI_DEVICENAME)),
              ("/dev/" + long_text).substr(0, 127));
    EXPECT_NE(log_text().find("config_class::read_admin_part: item Devicename cut to 127 "
                              "characters"),
              std::string::npos);

    ASSERT_EQ(p->set_item_strval(GJI_PROFILE_PAPERNAME, long_text.c_str()), 0);
    EXPECT_EQ(std::string(p->get_item_strval(GJI_PROFILE_PAPERNAME)), long_text.substr(0, 127));
    EXPECT_NE(log_text().find("prefs_class::set_item_strval: item 150: 200 characters cut to 127"),
              std::string::npos);
}

// Lists keep their limits, but a description or list whose sections do not
// all fit says which were left out: papers before the installed profiles,
// page sizes before the user sizes.
TEST_F(text_value_test, FullListsAreLogged) {
    add_sections("Epson_Stylus_Photo_R300", "Paper", 100, 55);
    add_sections("Epson_Stylus_Photo_R300", "Size", 100, 50);
    add_sections("Epson_Stylus_Photo_R300", "Cartridge", 2, 10);
    prefs_class* p = open_one();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->get_item_count(GJI_CARTRIDGE), 10);
    EXPECT_EQ(p->get_item_count(GJI_PAGESIZE), 50);
    const std::string log = log_text();
    for (const char* m :
         {"gjfile_class::scan_papers: more than 50 entries; section Paper145 and those after it "
          "are left out",
          "gjfile_class::scan_profiles: more than 50 entries; section Profile1002 and those after "
          "it are left out",
          "gjfile_class::scan_pagesizes: more than 50 entries; section Size143 and those after it "
          "are left out",
          "gjfile_class::scan_pagesizes: more than 50 entries; section Size1000 and those after it "
          "are left out",
          "gjfile_class::scan_cartridges: more than 10 entries; section Cartridge10 and those "
          "after it are left out"})
        EXPECT_NE(log.find(m), std::string::npos) << m;
}

} // namespace
