// New, cloned, temporary and deleted configurations, storing with the
// selected index, the unique-name rules, and a save by a user who is not the
// administrator.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/test_spooler.h"
#include "common/unpriv_user.h"
#include "foundation/os.h"
#include "foundation/support.h"
#include "settings/prefs.h"

namespace {

class lifecycle_test : public settings_fixture {
  protected:
    void open_three() {
        write_three_configs();
        p = open_prefs();
        ASSERT_NE(p, nullptr);
    }
    prefs_class* p = nullptr;
};

TEST(names, CountUpSuffix) {
    struct row {
        const char* in;
        const char* out;
    };
    const row rows[] = {
        {"Photo", "Photo.1"},
        {"Photo.1", "Photo.2"},
        {"Photo.9", "Photo.10"},
        {"Photo.99", "Photo.100"},
        {"Photo.100", "Photo.100.1"},
        {"A.b", "A.b.1"},
        {"x.-1", "x.0"},
        {"x.+5", "x.6"},
        {"Photo. 1", "Photo. 1.1"},
        {"x.-", "x.-.1"},
        {"", ".1"},
    };
    for (const row& r : rows) {
        char text[128];
        support_class::strncpy(text, r.in, sizeof(text));
        prefs_class::count_up_suffix(text, sizeof(text));
        EXPECT_STREQ(text, r.out) << r.in;
    }
    // At the end of the field the suffix moves left instead of running over.
    char full[128];
    std::memset(full, 'n', 127);
    full[127] = 0;
    full[124] = '.';
    full[125] = '9';
    full[126] = '9';
    prefs_class::count_up_suffix(full, sizeof(full));
    EXPECT_EQ(std::strlen(full), 127u);
    EXPECT_STREQ(full + 123, ".100");
    std::memset(full, 'n', 127);
    full[127] = 0;
    prefs_class::count_up_suffix(full, sizeof(full));
    EXPECT_EQ(std::strlen(full), 126u);
    EXPECT_STREQ(full + 124, ".1");
}

TEST(names, CleanName) {
    struct row {
        const char* in;
        const char* out;
    };
    const row rows[] = {
        {"a/b:c|d", "a_b_c_d"},
        {"two words\tand\n", "two_words_and_"},
        {"q#1\\x?y'z\"w@v", "q_1_x_y_z_w_v"},
        {"ok-name.2_x", "ok-name.2_x"},
        {"\xc8t\x7f", "_t_"},
        // One "_" a character outside ASCII, whatever the length of its
        // UTF-8 form; a lead byte without its continuation stays one byte.
        {"B\xc3\xbcro", "B_ro"},
        {"\xe2\x82\xac" "5 \xf0\x9f\x96\xa8", "_5__"},
        {"\xc3x\xe2\x82", "_x__"},
    };
    for (const row& r : rows) {
        char text[64];
        support_class::strncpy(text, r.in, sizeof(text));
        prefs_class::clean_name(text);
        EXPECT_STREQ(text, r.out) << r.in;
    }
}

TEST_F(lifecycle_test, ShortNamesCountUp) {
    open_three();
    struct row {
        const char* in;
        const char* out;
    };
    // gj0 and photo are taken by the other configurations.
    const row rows[] = {{"gj0", "gj1"}, {"office", "office1"}, {"photo", "photo1"},
                        {"7", "7"},     {"PHOTO", "PHOTO1"},   {"", "gj1"}};
    ASSERT_EQ(p->select_config(2), 0);
    for (const row& r : rows) {
        ASSERT_EQ(p->set_item_strval(GJI_SHORT, r.in), 0);
        EXPECT_STREQ(p->get_item_strval(GJI_SHORT), r.out) << r.in;
    }
    // A number counted up at the end of a full field moves left to fit.
    std::string full = std::string(125, 's') + "99";
    ASSERT_EQ(p->set_item_strval(GJI_SHORT, full.c_str()), 0);
    ASSERT_EQ(p->store_config(1), 0);
    ASSERT_EQ(p->select_config(0), 0);
    ASSERT_EQ(p->set_item_strval(GJI_SHORT, full.c_str()), 0);
    EXPECT_EQ(std::string(p->get_item_strval(GJI_SHORT)), std::string(124, 's') + "100");
}

TEST_F(lifecycle_test, NewConfigurationFromModel) {
    open_three();
    int index = -1;
    ASSERT_EQ(p->new_config(-1, 1, &index), 0) << log_text();
    EXPECT_EQ(index, 3);
    EXPECT_EQ(p->get_num_configs(), 4);
    EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Canon_PIXMA_iP4000");
    EXPECT_STREQ(p->get_item_strval(GJI_SHORT), "gj1");
    EXPECT_STREQ(p->get_config_strval(3, GJI_SECTION), "glimm4");
    EXPECT_STREQ(p->get_config_strval(3, GJI_SHORT), "gj1");
    EXPECT_EQ(p->get_item_value(GJI_COPIES), 1);
    EXPECT_EQ(p->get_item_value(GJI_SCREENGAMMA), 180);
    EXPECT_EQ(p->get_item_value(GJI_PIC_WIDTH), 7000);
    EXPECT_STREQ(p->get_item_strval(GJI_DEVICENAME), "/dev/lp0");
    EXPECT_STREQ(p->get_item_strval(GJI_FILENAME), "/tmp/glimmerjet.prn");
    EXPECT_EQ(p->get_item_id(GJI_CARTRIDGE), 0);
    EXPECT_EQ(p->get_selected_index(), 3);
}

TEST_F(lifecycle_test, NewConfigurationFindsItsDevice) {
    spooler->state.devices = {{"Canon iP4000 USB", "Canon iP4000 (usb)", "usb://Canon/iP4000"}};
    open_three();
    int index = -1;
    ASSERT_EQ(p->new_config(-1, 1, &index), 0) << log_text();
    EXPECT_STREQ(p->get_item_strval(GJI_DEVICENAME), "usb://Canon/iP4000");
}

TEST_F(lifecycle_test, TemporaryConfigurationGoesLast) {
    open_three();
    int index = -1;
    ASSERT_EQ(p->new_config(-1, -1, &index), 0) << log_text();
    EXPECT_EQ(index, 3);
    EXPECT_EQ(p->get_num_temp_configs(), 1);
    EXPECT_EQ(p->get_num_configs(), 3);
    EXPECT_EQ(p->get_item_value(GJI_TEMPORARY), 1);
    EXPECT_STREQ(p->get_item_strval(GJI_SPOOLDIR), "");
    // A stored configuration made afterwards goes before it.
    ASSERT_EQ(p->new_config(-1, 0, &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(p->get_num_configs(), 4);
    ASSERT_EQ(p->delete_config(4), 0);
    EXPECT_EQ(p->get_num_temp_configs(), 0);
}

TEST_F(lifecycle_test, CloneKeepsSettingsWithNewNames) {
    open_three();
    p->set_default_config(0);
    ASSERT_EQ(p->select_config(0), 0);
    ASSERT_EQ(p->set_item_value(GJI_BRIGHTNESS, 12), 0);
    ASSERT_EQ(p->store_config(1), 0);
    int index = -1;
    ASSERT_EQ(p->new_config(0, -1, &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Office.1");
    EXPECT_STREQ(p->get_item_strval(GJI_SHORT), "gj1");
    EXPECT_STREQ(p->get_item_strval(GJI_SECTION), "glimm4");
    EXPECT_EQ(p->get_item_value(GJI_BRIGHTNESS), 12);
    EXPECT_EQ(p->current_config()->is_default, 1);
    EXPECT_EQ(p->get_default_config(), 0);
    p->set_default_config(3);
    EXPECT_EQ(p->get_default_config(), 3);
}

// A failed select changes nothing in the list or the record, and the store
// that follows it stores nothing: the caller meant another configuration.
TEST_F(lifecycle_test, FailedSelectChangesNothing) {
    open_three();
    ASSERT_EQ(p->select_config(1), 0);
    ASSERT_EQ(p->set_item_value(GJI_CONTRAST, 9), 0);
    for (int bad : {-1, 3, 1000}) {
        EXPECT_EQ(p->select_config(bad), ERR_INVALID);
        EXPECT_EQ(p->get_selected_index(), 1);
        EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Photo");
        EXPECT_EQ(p->get_item_value(GJI_CONTRAST), 9);
        EXPECT_EQ(p->store_config(1), ERR_INVALID);
    }
    ASSERT_EQ(p->select_config(1), 0);
    EXPECT_EQ(p->get_item_value(GJI_CONTRAST), 0);
    ASSERT_EQ(p->set_item_value(GJI_CONTRAST, 9), 0);
    ASSERT_EQ(p->store_config(1), 0);
    ASSERT_EQ(p->select_config(1), 0);
    EXPECT_EQ(p->get_item_value(GJI_CONTRAST), 9);
}

// Deleting moves the selected index with its configuration, and a deleted
// selection can no longer be stored over a neighbour.
TEST_F(lifecycle_test, DeleteKeepsSelectionConsistent) {
    open_three();
    ASSERT_EQ(p->select_config(1), 0);
    ASSERT_EQ(p->delete_config(1), 0);
    EXPECT_EQ(p->store_config(1), ERR_INVALID);
    EXPECT_STREQ(p->get_config_strval(1, GJI_NAME), "Canon");

    ASSERT_EQ(p->select_config(1), 0); // Canon
    ASSERT_EQ(p->set_item_value(GJI_CONTRAST, 5), 0);
    ASSERT_EQ(p->delete_config(0), 0);
    EXPECT_EQ(p->get_selected_index(), 0);
    ASSERT_EQ(p->store_config(1), 0);
    EXPECT_STREQ(p->get_config_strval(0, GJI_NAME), "Canon");
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_EQ(p->get_item_value(GJI_CONTRAST), 5);
    EXPECT_EQ(p->delete_config(5), ERR_INVALID);
}

// A new configuration whose model cannot be read adds nothing and leaves
// nothing selected: the store that follows cannot overwrite the
// configuration that was selected before with the half-made record.
TEST_F(lifecycle_test, FailedNewConfigurationOverwritesNothing) {
    open_three();
    ASSERT_EQ(p->select_config(0), 0);
    std::remove(path("share/printers/Canon_PIXMA_iP4000.gjp").c_str());
    int index = -1;
    EXPECT_NE(p->new_config(-1, 1, &index), 0);
    EXPECT_EQ(index, -1);
    EXPECT_EQ(p->get_num_configs(), 3);
    EXPECT_EQ(p->store_config(1), ERR_INVALID);
    ASSERT_EQ(p->select_config(0), 0);
    EXPECT_STREQ(p->get_item_name(GJI_DRIVER, 0), "Epson_Stylus_Photo_R300");
    EXPECT_STREQ(p->get_item_strval(GJI_NAME), "Office");
}

// Storing turns selections back into ids: a paper that the cartridge does
// not offer stores the first paper of the list.
TEST_F(lifecycle_test, StoreWritesEntryIds) {
    open_three();
    ASSERT_EQ(p->select_config(1), 0);
    ASSERT_EQ(p->set_item_id(GJI_CARTRIDGE, 1), 0); // black: no glossy paper
    ASSERT_EQ(p->set_item_id(GJI_PAPER, 2), 0);
    ASSERT_EQ(p->store_config(1), 0);
    ASSERT_EQ(p->write_config(), 0);
    EXPECT_EQ(p->get_item_value(GJI_CHANGED), 0);
    EXPECT_EQ(p->get_item_id(GJI_PAPER), p->get_itemval_id(GJI_PAPER, 0));
    std::string file = read_file(system_cfg_path());
    std::string photo = file.substr(file.find("[glimm2]"));
    EXPECT_NE(photo.find("Cartridge=1\nPaper=0\n"), std::string::npos);
    EXPECT_EQ(spooler->state.writes, 1);
}

// Set up and drop to an unprivileged user with a home of its own in the
// test root; the child opens the settings, changes one of three
// configurations and saves.
class nonadmin_test : public lifecycle_test {
  protected:
    // Runs body in a forked child as the test user, with a system object of
    // its own (home directory, administrator test); the child's exit code.
    int as_user(const std::string& system_cfg, int (*body)(prefs_class& prefs)) {
        return run_as_unprivileged(root(), user_, [&](const unpriv_user&) {
            delete os_object;
            os_object = new os_class();
            os_object->init(system_cfg.c_str());
            prefs_class prefs;
            int code = prefs.open() == 0 ? body(prefs) : 11;
            prefs.close();
            return code;
        });
    }
    // Picks the user (seen only inside the child's private mount namespace;
    // the machine's user database is not changed), with a home of its own
    // in the test root; skips the test without root.
    void make_user() {
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root to switch to an unprivileged user";
        user_ = pick_unprivileged_user(path("home/user"));
        // The root and its etc stay root's: the user may read, not write them.
        chmod(root().c_str(), 0755);
        chmod(path("home").c_str(), 0755);
        chmod(path("log").c_str(), 0777);
    }
    unpriv_user user_;
};

TEST_F(nonadmin_test, UserSaveWritesOnlyTheUserPart) {
    make_user();
    if (IsSkipped())
        return;
    const std::string home = user_.home;
    write_three_configs();
    const std::string shared_before = read_file(system_cfg_path());
    const std::string system_cfg = path("etc/system.cfg");

    int code = as_user(system_cfg, [](prefs_class& prefs) {
        if (prefs.is_admin() || prefs.select_config(1) != 0)
            return 12;
        prefs.set_item_value(GJI_BRIGHTNESS, 21);
        prefs.set_item_strval(GJI_NAME, "Renamed by user");
        return prefs.store_config(1) == 0 && prefs.write_config() == 0 ? 0 : 13;
    });
    ASSERT_EQ(code, 0) << log_text();

    EXPECT_EQ(read_file(system_cfg_path()), shared_before);
    EXPECT_FALSE(file_exists(password_path()));
    std::string own = read_file(home + "/.glimmerjet/glimmerjet.cfg");
    EXPECT_NE(own.find("[glimm2]"), std::string::npos) << own;
    EXPECT_EQ(own.find("[glimm1]"), std::string::npos);
    EXPECT_EQ(own.find("[glimm3]"), std::string::npos);
    EXPECT_NE(own.find("Brightness=21"), std::string::npos);
    EXPECT_EQ(own.find("Name="), std::string::npos);
    EXPECT_EQ(own.find("Remotepassword"), std::string::npos);
    EXPECT_EQ(file_mode(home + "/.glimmerjet"), 0755);

    // The next start of that user lays the part over the shared copy.
    code = as_user(system_cfg, [](prefs_class& prefs) {
        if (prefs.select_config(1) != 0)
            return 12;
        return prefs.get_item_value(GJI_BRIGHTNESS) == 21 &&
                       prefs.get_item_value(GJI_USER_CHANGED) == 1 &&
                       std::strcmp(prefs.get_item_strval(GJI_NAME), "Photo") == 0
                   ? 0
                   : 13;
    });
    EXPECT_EQ(code, 0) << log_text();

    // While the shared copy cannot be read, his save does not drop the
    // parts his own file holds.
    const std::string own_before = read_file(home + "/.glimmerjet/glimmerjet.cfg");
    write_text_file(system_cfg_path(), "Name=before any section\n[Glimmerjet_Config_File]\n");
    code = as_user(system_cfg, [](prefs_class& prefs) {
        return prefs.get_num_configs() == 0 && prefs.write_config() == ERR_INVALID ? 0 : 13;
    });
    EXPECT_EQ(code, 0) << log_text();
    EXPECT_EQ(read_file(home + "/.glimmerjet/glimmerjet.cfg"), own_before);
}

// An administrator by write access to the configuration directory who
// cannot read root's password file must not replace it with an empty one.
TEST_F(nonadmin_test, UnreadablePasswordFileIsNotReplaced) {
    make_user();
    if (IsSkipped())
        return;
    std::string text = section(1, "Smb", "smb", "Epson_Stylus_Photo_R300");
    text.replace(text.find("Remotepassword=\"\""), 17, "Remotepassword=\"pw1\"");
    write_system_cfg(text);
    {
        prefs_class* root_prefs = open_prefs();
        ASSERT_NE(root_prefs, nullptr);
        ASSERT_EQ(root_prefs->select_config(0), 0);
        ASSERT_EQ(root_prefs->store_config(1), 0);
        ASSERT_EQ(root_prefs->update_spooler(), 0);
    }
    ASSERT_EQ(file_mode(password_path()), 0600);
    const std::string secret = read_file(password_path());
    const std::string shared = read_file(system_cfg_path());
    ASSERT_EQ(chown(path("etc").c_str(), user_.uid, user_.gid), 0);

    int code = as_user(path("etc/system.cfg"), [](prefs_class& prefs) {
        if (!prefs.is_admin() || prefs.select_config(0) != 0)
            return 12;
        if (prefs.store_config(1) != 0)
            return 13;
        return prefs.update_spooler() == ERR_CANNOT_OPEN ? 0 : 14;
    });
    EXPECT_EQ(code, 0) << log_text();
    EXPECT_EQ(read_file(password_path()), secret);
    EXPECT_EQ(read_file(system_cfg_path()), shared);
    chown(path("etc").c_str(), 0, 0);
}

} // namespace
