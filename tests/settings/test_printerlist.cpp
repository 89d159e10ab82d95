// printers.lst, the detected devices and the match of make-and-model texts
// with model names.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "common/test_spooler.h"
#include "settings/prefs.h"

namespace {

// Adds two helpers to the settings fixture: one puts a chosen text in place of the printer list,
// the other opens preferences without requiring success. Tests that call neither run on the list
// the base fixture provides.
class printerlist_test : public settings_fixture {
  protected:
    void write_list(const std::string& text) {
        write_text_file(path("share/printers/printers.lst"), text);
    }
    // Hands back the object even when open() fails, with the code in result, so a test can examine
    // a failed open. The object goes into opened before open() runs and is therefore recorded
    // there whatever the outcome.
    prefs_class* open_raw(int* result) {
        prefs_class* p = new prefs_class();
        opened.push_back(p);
        *result = p->open();
        return p;
    }
};

// Short names are lower case without separators, "Hewlett-Packard" shrinks to "hp" and the word
// PIXMA is dropped, so different spellings of one model come out equal: both DeskJet 970C rows
// give "hpdeskjet970c".
TEST(short_names, MakeShortName) {
    struct row {
        const char* in;
        const char* out;
    };
    const row rows[] = {
        {"Canon_PIXMA_iP4000", "canonip4000"},
        {"Hewlett-Packard DeskJet 970C", "hpdeskjet970c"},
        {"HP DeskJet 970C", "hpdeskjet970c"},
        {"canon_pixma_MP500", "canonmp500"},
        {"Epson_Stylus_Photo_R300", "epsonstylusphotor300"},
    };
    for (const row& r : rows) {
        char out[256];
        prefs_class::make_short_name(out, r.in, sizeof(out));
        EXPECT_STREQ(out, r.out) << r.in;
    }
    // Six bytes hold five characters and the terminator, so "hpdeskjet" is cut to "hpdes".
    char small[6];
    prefs_class::make_short_name(small, "Hewlett-Packard DeskJet", sizeof(small));
    EXPECT_STREQ(small, "hpdes");
}

// The result works like strcmp: 0 is a match, 1 is none. An x in a model name stands for a digit,
// so 9xx covers 970. Extra letters at the end are tolerated (970c and 970cse), extra digits are
// not (abc and abc1), since they name another model.
TEST(short_names, Match) {
    struct row {
        const char* a;
        const char* b;
        int result;
    };
    const row rows[] = {
        {"hpdeskjet9xxc", "hpdeskjet970c", 0},
        {"stylusphoto", "stylusphoto2000", 1},
        {"hpdeskjet970c", "hpdeskjet970cse", 0},
        {"hpdeskjet970c", "hpdeskjet980c", 1},
        {"abc", "abc", 0},
        {"abc1", "abc", 1},
    };
    for (const row& r : rows) {
        EXPECT_EQ(prefs_class::short_names_match(r.a, r.b), r.result) << r.a << " " << r.b;
        // The match must not depend on which argument holds the x or the longer name.
        EXPECT_EQ(prefs_class::short_names_match(r.b, r.a), r.result) << r.b << " " << r.a;
    }
}

// Sections ahead of the list header are no models, so [Before] is skipped and its Number=5 is
// lost. A missing number and one that is not numeric both read as -1, and the model is still kept.
TEST_F(printerlist_test, ReadsModelsFromTheHeaderOn) {
    // 70 characters exceed what an entry name keeps; the name is cut to 59 and the entry stays in
    // the list.
    std::string long_name(70, 'M');
    write_list(
        "[Before]\nNumber=5\n[Glimmerjet_Printer_List]\n[Epson_Stylus_Photo_R300]\nNumber=30\n"
        "[NoNumber]\n[Word]\nNumber=A4\n[" +
        long_name + "]\nDriver=HP_DeskJet_970C\n");
    int r = 0;
    prefs_class* p = open_raw(&r);
    ASSERT_EQ(r, 0) << log_text();
    ASSERT_EQ(p->get_num_printers(), 4);
    EXPECT_STREQ(p->get_printer_entry(0)->name, "Epson_Stylus_Photo_R300");
    EXPECT_EQ(p->get_printer_entry(0)->number, 30);
    EXPECT_EQ(p->get_printer_entry(1)->number, -1);
    EXPECT_EQ(p->get_printer_entry(2)->number, -1);
    EXPECT_EQ(std::string(p->get_printer_entry(3)->name), std::string(59, 'M'));
    EXPECT_STREQ(p->get_printer_entry(3)->description_file, "HP_DeskJet_970C");
    EXPECT_STREQ(p->get_printer_entry(0)->description_file, "");
    EXPECT_EQ(p->get_printer_entry(4), nullptr);
}

// Each row expects its own message, so text logged by an earlier row cannot satisfy a later one.
TEST_F(printerlist_test, BrokenListsFailOpen) {
    struct row {
        const char* text; // null: no file
        int result;
        const char* message;
    };
    const row rows[] = {
        {"[Glimmerjet_Printer_List]\n", ERR_INVALID,
         "configfile_class::read_printer_list: printer list empty"},
        {"[Other]\n[Model]\n", ERR_NOT_FOUND,
         "configfile_class::read_printer_list: wrong file contents"},
        {nullptr, ERR_CANNOT_OPEN, "configfile_class::read_printer_list: could not open file"},
    };
    for (const row& c : rows) {
        if (c.text)
            write_list(c.text);
        else
            std::remove(path("share/printers/printers.lst").c_str());
        int r = 0;
        open_raw(&r);
        EXPECT_EQ(r, c.result) << c.message;
        EXPECT_NE(log_text().find(c.message), std::string::npos) << c.message;
    }
}

TEST_F(printerlist_test, DeviceListScansOnFirstUse) {
    // The second text carries the make and model, followed by the connection in parentheses. The
    // HP device can be matched by that text alone: neither its name nor its URI mentions the
    // model.
    spooler->state.devices = {
        {"USB printer", "Canon iP4000 (usb)", "usb://Canon/iP4000"},
        {"Network printer", "HP DeskJet 970C (snmp)", "socket://10.0.0.9"},
    };
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300"));
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->select_config(0), 0);
    // Selecting a configuration must not start a scan; the first count query below does.
    EXPECT_EQ(spooler->state.scans, 0);
    EXPECT_EQ(p->get_item_count(GJI_DEVICE), 2);
    EXPECT_EQ(p->get_item_count(GJI_DEVICE_URI), 2);
    EXPECT_EQ(spooler->state.scans, 1); // the array exists: no second scan
    EXPECT_STREQ(p->get_itemval_text(GJI_DEVICE, 1), "Network printer");
    EXPECT_STREQ(p->get_itemval_info(GJI_DEVICE, 0), "Canon iP4000 (usb)");
    EXPECT_STREQ(p->get_itemval_text(GJI_DEVICE_URI, 1), "socket://10.0.0.9");
    // Choosing a device also copies its URI into GJI_REMOTEURI.
    ASSERT_EQ(p->set_item_value(GJI_DEVICE, 1), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_REMOTEURI), "socket://10.0.0.9");
    // An index past the end is no error: the call returns 0 and the selection falls back to device
    // 0.
    EXPECT_EQ(p->set_item_value(GJI_DEVICE, 5), 0);
    EXPECT_EQ(p->get_item_value(GJI_DEVICE), 0);
    // With a model name the result is an index into the devices, here the network printer, or -1
    // when no device fits. With null it is an index into the model list instead, so the two
    // results of 1 mean different things.
    EXPECT_EQ(p->find_device_for_driver("HP_DeskJet_970C"), 1);
    EXPECT_EQ(p->find_device_for_driver("Image_PNG"), -1);
    EXPECT_EQ(p->find_device_for_driver(nullptr), 1); // the first device's model
}

// Without a device array (LPR, or another user) every query scans again and
// the lists stay empty.
TEST_F(printerlist_test, NoDeviceArrayMeansEmptyListsAndRescans) {
    spooler->state.make_array = false;
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300"));
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_EQ(p->get_item_count(GJI_DEVICE), 0);
    EXPECT_EQ(p->get_item_count(GJI_DEVICE), 0);
    EXPECT_EQ(spooler->state.scans, 2);
    // Selecting from the empty list still succeeds and leaves the URI empty.
    EXPECT_EQ(p->set_item_value(GJI_DEVICE, 0), 0);
    EXPECT_STREQ(p->get_item_strval(GJI_REMOTEURI), "");
    // With no devices to go by, the null query answers model 0, not -1.
    EXPECT_EQ(p->find_device_for_driver(nullptr), 0);
}

// Without a model name the first model that no configuration of this run
// uses wins; when every matching model is in use the last match is kept.
TEST_F(printerlist_test, FindDeviceSkipsModelsInUse) {
    // Two devices of the same model, told apart by their serial numbers. Their 980C matches the
    // list's 9xxC because each x takes one digit.
    spooler->state.devices = {
        {"HP one", "HP DeskJet 980C (usb)", "usb://HP/980C?serial=1"},
        {"HP two", "HP DeskJet 980C (usb)", "usb://HP/980C?serial=2"},
    };
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300"));
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->find_device_for_driver(nullptr), 3); // HP_DeskJet_9xxC
    int index = -1;
    // Creates a configuration for model 3, which puts the only matching model in use. The next
    // query has no free model left and so returns 3 again.
    ASSERT_EQ(p->new_config(-1, 3, &index), 0) << log_text();
    EXPECT_EQ(p->find_device_for_driver(nullptr), 3);
    // The configuration of that model found its device.
    EXPECT_STREQ(p->get_item_strval(GJI_DEVICENAME), "usb://HP/980C?serial=1");
}

TEST_F(printerlist_test, ModelItemsAndControls) {
    write_system_cfg(section(1, "Office", "gj0", "HP_DeskJet_9xxC"));
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->select_config(0), 0) << log_text();
    // The model items share one index: entry 3 is the configured HP_DeskJet_9xxC in each of them.
    // Its description file is that of the 970C, its printer number is 98, and its GJI_DRIVER id is
    // simply the index.
    EXPECT_EQ(p->get_item_count(GJI_DRIVER), 5);
    EXPECT_EQ(p->get_item_value(GJI_DRIVER), 3);
    EXPECT_STREQ(p->get_itemval_text(GJI_DRIVER_FILE, 3), "HP_DeskJet_970C");
    EXPECT_EQ(p->get_itemval_id(GJI_PRINTER_NUMBER, 3), 98);
    EXPECT_EQ(p->get_itemval_id(GJI_DRIVER, 3), 3);
    // Valid control indexes run from 0 to the count minus 1; the count itself and -1 give null.
    int controls = p->get_item_count(GJI_CONTROLS);
    ASSERT_GT(controls, 0);
    EXPECT_NE(p->get_control(controls - 1), nullptr);
    EXPECT_EQ(p->get_control(controls), nullptr);
    EXPECT_EQ(p->get_control(-1), nullptr);
}

} // namespace
