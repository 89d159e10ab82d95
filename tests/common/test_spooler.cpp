/*
 * Lets a test steer and inspect spoolers it never holds: the settings object gets them through the
 * factory, and they take their orders from, and log their calls in, one state struct owned by the
 * scope. The active_state pointer links the two, as the factory is passed nothing but the cups
 * choice. The fixture builds the installation root first, then the scope, then settings objects on
 * demand, and takes them down in the reverse order.
 */
#include "test_spooler.h"

#include "foundation/support.h"
#include "settings/prefs.h"

namespace {
test_spooler_state* active_state = nullptr;

spoolsystem_class* make_test_spooler(int cups) {
    if (!active_state)
        return nullptr;
    active_state->last_cups = cups;
    return new test_spooler(active_state);
}
} // namespace

int test_spooler::internal_open() {
    state_->opens++;
    return state_->open_result;
}

int test_spooler::internal_enum_devices() {
    state_->scans++;
    // Without an array the scan still succeeds, and the device count keeps whatever value it had.
    if (!state_->make_array)
        return 0;
    device_entry* devices = prefs()->device_array();
    if (!devices)
        return ERR_NO_MEMORY;
    int n = 0;
    for (const test_device& d : state_->devices) {
        if (n >= DEVICE_MAX_ENTRIES)
            break;
        support_class::strncpy(devices[n].info, d.info.c_str(), DEVICE_INFO_SIZE);
        support_class::strncpy(devices[n].make_and_model, d.make_and_model.c_str(),
                               DEVICE_INFO_SIZE);
        support_class::strncpy(devices[n].uri, d.uri.c_str(), DEVICE_URI_SIZE);
        n++;
    }
    // Counts the entries copied, not the size of the test's list, which the loop cuts at
    // DEVICE_MAX_ENTRIES.
    prefs()->set_num_devices(n);
    return 0;
}

int test_spooler::internal_update_spooler() {
    state_->updates++;
    return 0;
}

int test_spooler::internal_write_configs() {
    state_->writes++;
    return state_->write_result;
}

void test_spooler::internal_close() {
    state_->closes++;
}

int test_spooler::delete_printer(const char* name) {
    if (state_->failing_deletes.count(name))
        return ERR_INVALID;
    state_->deleted.push_back(name);
    return 0;
}

test_spooler_scope::test_spooler_scope() {
    // Set before the factory goes in, because make_test_spooler returns null without it.
    active_state = &state;
    previous_ = set_spooler_factory(make_test_spooler);
}

test_spooler_scope::~test_spooler_scope() {
    set_spooler_factory(previous_);
    active_state = nullptr;
}

void settings_fixture::SetUp() {
    gj_root_fixture::SetUp();
    spooler.reset(new test_spooler_scope());
}

void settings_fixture::TearDown() {
    // Settings objects go first: their test spoolers hold a raw pointer into the scope that
    // spooler.reset() destroys.
    for (prefs_class* p : opened) {
        p->close();
        delete p;
    }
    opened.clear();
    spooler.reset();
    gj_root_fixture::TearDown();
}

void settings_fixture::write_system_cfg(const std::string& sections) {
    write_text_file(system_cfg_path(), "[Glimmerjet_Config_File]\n" + sections);
}

std::string settings_fixture::section(int number, const std::string& name,
                                      const std::string& short_name, const std::string& driver,
                                      const std::string& extra_admin,
                                      const std::string& extra_user) {
    std::string s = "[glimm" + std::to_string(number) + "]\n";
    s += "Default=0\nName=\"" + name + "\"\nShort=\"" + short_name + "\"\nPort=\"device\"\n";
    s += "Devicename=\"/dev/lp0\"\nFilename=\"/tmp/x.prn\"\nRemoteprinter=\"\"\n";
    s += "Remoteserver=\"\"\nRemoteuser=\"\"\nRemotepassword=\"\"\nRemoteworkgroup=\"\"\n";
    // The extra texts must end their own lines: extra_admin runs straight into the next key, so
    // X=1 without a newline would give X=1Driver=.
    s += "Remoteip=\"\"\n" + extra_admin + "Driver=\"" + driver + "\"\n";
    s += "Colormode=2\nPreview=0\nCartridge=0\nPaper=0\nQuality=1\nPagesize=1\nFeed=0\nTray=0\n";
    s += "Duplex=0,0,0\nDithering=0\nGS_X_Scale=100\nGS_Y_Scale=100\nGS_X_Offset=0\n";
    s += "GS_Y_Offset=0\nGS_Screen_Lpi=0\nGS_Buffer=0\nPIC_Ignore_Margins=0\nPIC_Position=0,0\n";
    s += "PIC_Size=7000,0\nPIC_Center=1,1\nPIC_Aspect=1\nA2PS_Defaults=0\nA2PS_Landscape=0\n";
    s += "A2PS_Columns=1\n" + extra_user + "\n";
    return s;
}

void settings_fixture::write_three_configs(const std::string& canon_short) {
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") +
                     section(2, "Photo", "photo", "Epson_Stylus_Photo_R300") +
                     section(3, "Canon", canon_short, "Canon_PIXMA_iP4000"));
}

prefs_class* settings_fixture::open_prefs() {
    prefs_class* p = new prefs_class();
    // Listed before open() so that TearDown also closes and deletes an object whose open failed.
    opened.push_back(p);
    int r = p->open();
    // EXPECT rather than ASSERT, since gtest's fatal assertions need a function returning void.
    EXPECT_EQ(r, 0);
    return r == 0 ? p : nullptr;
}
