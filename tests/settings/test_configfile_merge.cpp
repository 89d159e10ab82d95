// Saves of glimmerjet.cfg after another program saved it: only this
// program's changes are laid over the other's save, a change of both is
// refused whole, and a save waits for (or gives up on) another's lock.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "common/test_spooler.h"
#include "foundation/file_lock.h"
#include "foundation/os.h"
#include "settings/configfile.h"
#include "settings/prefs.h"

namespace {

class configfile_merge_test : public settings_fixture {
  protected:
    void SetUp() override {
        settings_fixture::SetUp();
        write_three_configs();
    }
    // Position of the stored configuration with this short name, -1.
    static int find(prefs_class* p, const char* short_name) {
        for (int i = 0; i < p->get_num_configs(); ++i)
            if (std::string(p->get_config_strval(i, GJI_SHORT)) == short_name)
                return i;
        return -1;
    }
    static void set(prefs_class* p, const char* short_name, prefs_item item, int value) {
        ASSERT_EQ(0, p->select_config(find(p, short_name))) << short_name;
        ASSERT_EQ(0, p->set_item_value(item, value));
        ASSERT_EQ(0, p->store_config(1));
    }
    static int add(prefs_class* p, const char* short_name) {
        int index = -1;
        EXPECT_EQ(0, p->new_config(-1, 0, &index));
        EXPECT_EQ(0, p->set_item_strval(GJI_SHORT, short_name));
        EXPECT_EQ(0, p->set_item_strval(GJI_NAME, short_name));
        EXPECT_EQ(0, p->store_config(1));
        return index;
    }
    // The configuration file as a fresh read sees it.
    static const config_class* saved(configfile_class& file, const char* short_name) {
        for (int i = 0; i < file.get_num_configs(); ++i)
            if (std::string(file.config_at(i)->short_name) == short_name)
                return file.config_at(i);
        return nullptr;
    }
};

} // namespace

// The other program's new printer with its password, and its edit, stay
// when this program saves its own edit; the marks of configurations this
// program only carried along (a status read, a store without a change)
// write nothing over them.
TEST_F(configfile_merge_test, OtherProgramsChangesAndPasswordsSurviveThisSave) {
    {
        // The file as the programs write it (the sample sections name ids
        // that a store turns into others of the model).
        prefs_class* first = open_prefs();
        ASSERT_NE(nullptr, first);
        for (int i = 0; i < first->get_num_configs(); ++i) {
            ASSERT_EQ(0, first->select_config(i));
            ASSERT_EQ(0, first->store_config(1));
        }
        ASSERT_EQ(0, first->update_spooler());
    }
    prefs_class* mine = open_prefs();
    prefs_class* other = open_prefs();
    ASSERT_TRUE(mine && other);

    set(other, "photo", GJI_CONTRAST, 40);
    const int added = add(other, "smbprinter");
    ASSERT_EQ(0, other->set_item_value(GJI_PORT, PORT_SMB));
    ASSERT_EQ(0, other->set_item_strval(GJI_REMOTEPASSWORD, "s3cret"));
    ASSERT_EQ(0, other->store_config(1));
    ASSERT_EQ(0, other->update_spooler()) << log_text();
    const std::string section = other->get_config_strval(added, GJI_SECTION);

    // Every configuration marked changed, one stored again unchanged, one
    // really edited.
    for (int i = 0; i < mine->get_num_configs(); ++i) {
        ASSERT_EQ(0, mine->select_config(i));
        mine->mark_changed();
    }
    ASSERT_EQ(0, mine->select_config(find(mine, "photo")));
    ASSERT_EQ(0, mine->store_config(1));
    set(mine, "gj0", GJI_BRIGHTNESS, 7);
    ASSERT_EQ(0, mine->update_spooler()) << log_text();

    configfile_class file;
    ASSERT_EQ(0, file.open(1));
    ASSERT_EQ(4, file.get_num_configs()) << read_file(system_cfg_path());
    EXPECT_EQ(40, saved(file, "photo")->contrast);
    EXPECT_EQ(7, saved(file, "gj0")->brightness);
    ASSERT_NE(nullptr, saved(file, "smbprinter"));
    EXPECT_EQ(section, saved(file, "smbprinter")->section);
    EXPECT_STREQ("s3cret", saved(file, "smbprinter")->remotepassword);
    EXPECT_EQ(std::string::npos, read_file(system_cfg_path()).find("s3cret"));
    // This program's list took on the other's save.
    EXPECT_EQ(4, mine->get_num_configs());
    EXPECT_GE(find(mine, "smbprinter"), 0);
}

// What both programs changed cannot be joined: the later save is refused
// whole, says so, and leaves both files as the earlier save made them.
TEST_F(configfile_merge_test, ChangesOfBothAreRefusedWholeAndNothingIsWritten) {
    struct row {
        const char* what;
        void (*other)(prefs_class*);
        void (*mine)(prefs_class*);
    };
    const row rows[] = {
        {"the same printer edited",
         [](prefs_class* p) { set(p, "photo", GJI_CONTRAST, 40); },
         [](prefs_class* p) { set(p, "photo", GJI_CONTRAST, -10); }},
        {"edited there, deleted here",
         [](prefs_class* p) { set(p, "photo", GJI_CONTRAST, 40); },
         [](prefs_class* p) { ASSERT_EQ(0, p->delete_config(find(p, "photo"))); }},
        {"deleted there, edited here",
         [](prefs_class* p) { ASSERT_EQ(0, p->delete_config(find(p, "photo"))); },
         [](prefs_class* p) { set(p, "photo", GJI_CONTRAST, 40); }},
        {"one queue name given by both",
         [](prefs_class* p) { add(p, "laser"); },
         [](prefs_class* p) { add(p, "laser"); }},
        {"two default printers",
         [](prefs_class* p) {
             ASSERT_EQ(0, p->set_default_config(find(p, "photo")));
         },
         [](prefs_class* p) {
             ASSERT_EQ(0, p->set_default_config(find(p, "canon")));
         }},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_three_configs();
        unlink(password_path().c_str());
        prefs_class* mine = open_prefs();
        prefs_class* other = open_prefs();
        ASSERT_TRUE(mine && other);
        r.other(other);
        ASSERT_EQ(0, other->update_spooler()) << log_text();
        const std::string file = read_file(system_cfg_path());
        const std::string passwords = read_file(password_path());
        r.mine(mine);
        EXPECT_EQ(ERR_SAVED_MEANWHILE, mine->update_spooler());
        EXPECT_EQ(file, read_file(system_cfg_path()));
        EXPECT_EQ(passwords, read_file(password_path()));
        EXPECT_NE(std::string::npos,
                  log_text().find("another program saved the configurations meanwhile"));
    }
}

// A save waits for another program's save to end; one that does not end
// within the wait leaves the save refused and the file untouched.
TEST_F(configfile_merge_test, SaveGivesUpOnALockThatIsNotReleased) {
    const int previous = file_lock::set_wait_ms(100);
    prefs_class* p = open_prefs();
    ASSERT_NE(nullptr, p);
    set(p, "photo", GJI_CONTRAST, 40);
    const std::string before = read_file(system_cfg_path());
    {
        file_lock held;
        ASSERT_EQ(0, held.lock(system_cfg_path().c_str(), true));
        EXPECT_EQ(ERR_BUSY, p->update_spooler());
        EXPECT_EQ(ERR_BUSY, p->write_config());
        EXPECT_EQ(before, read_file(system_cfg_path()));
        EXPECT_EQ(0, spooler->state.writes);
    }
    EXPECT_EQ(0, p->update_spooler()) << log_text();
    EXPECT_NE(before, read_file(system_cfg_path()));
    file_lock::set_wait_ms(previous);
}

// The caller's configuration after a save that took on another program's:
// when that program changed or deleted it, the caller goes on with what the
// file holds now, and his next store writes over no other printer and
// brings back nothing of the configuration as it was before.
TEST_F(configfile_merge_test, CallersConfigurationAfterAMergeIsTheSavedOne) {
    struct row {
        const char* what;
        void (*other)(prefs_class*);
        const char* selected_after; // short name of the caller's selection after the save
    };
    const row rows[] = {
        {"edited there", [](prefs_class* p) { set(p, "gj0", GJI_CONTRAST, 40); }, "gj0"},
        {"deleted there",
         [](prefs_class* p) { ASSERT_EQ(0, p->delete_config(find(p, "gj0"))); }, "photo"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_three_configs();
        prefs_class* mine = open_prefs();
        prefs_class* other = open_prefs();
        ASSERT_TRUE(mine && other);
        r.other(other);
        ASSERT_EQ(0, other->update_spooler()) << log_text();

        set(mine, "photo", GJI_BRIGHTNESS, 7);
        ASSERT_EQ(0, mine->select_config(find(mine, "gj0")));
        ASSERT_EQ(0, mine->write_config()) << log_text();
        EXPECT_STREQ(r.selected_after, mine->get_item_strval(GJI_SHORT));
        const int selected_contrast = mine->get_item_value(GJI_CONTRAST);
        ASSERT_EQ(0, mine->store_config(1));
        ASSERT_EQ(0, mine->write_config()) << log_text();

        configfile_class file;
        ASSERT_EQ(0, file.open(1));
        ASSERT_NE(nullptr, saved(file, "photo")) << read_file(system_cfg_path());
        EXPECT_EQ(7, saved(file, "photo")->brightness);
        if (find(other, "gj0") >= 0) {
            ASSERT_NE(nullptr, saved(file, "gj0"));
            EXPECT_EQ(40, selected_contrast);
            EXPECT_EQ(40, saved(file, "gj0")->contrast);
        } else {
            EXPECT_EQ(nullptr, saved(file, "gj0")) << read_file(system_cfg_path());
        }
    }
}

// A write that fails after the list took on another program's save leaves
// the caller on his own configuration, wherever the merge moved it.
TEST_F(configfile_merge_test, WriteFailingAfterTheMergeKeepsTheCallerOnHisConfiguration) {
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") +
                     section(2, "Photo", "photo", "Epson_Stylus_Photo_R300") +
                     section(3, "Lab", "lab", "Epson_Stylus_Photo_R300"));
    prefs_class* mine = open_prefs();
    prefs_class* other = open_prefs();
    ASSERT_TRUE(mine && other);
    ASSERT_EQ(0, other->delete_config(find(other, "gj0")));
    ASSERT_EQ(0, other->update_spooler()) << log_text();

    // The password file cannot be replaced: the write fails after the merge.
    unlink(password_path().c_str());
    ASSERT_EQ(0, mkdir(password_path().c_str(), 0700));
    ASSERT_EQ(0, mine->select_config(find(mine, "photo")));
    EXPECT_NE(0, mine->write_config());
    ASSERT_EQ(0, rmdir(password_path().c_str()));
    EXPECT_STREQ("photo", mine->get_item_strval(GJI_SHORT));
    ASSERT_EQ(0, mine->store_config(1));
    ASSERT_EQ(0, mine->write_config()) << log_text();

    configfile_class file;
    ASSERT_EQ(0, file.open(1));
    EXPECT_EQ(2, file.get_num_configs()) << read_file(system_cfg_path());
    EXPECT_NE(nullptr, saved(file, "photo")) << read_file(system_cfg_path());
    EXPECT_NE(nullptr, saved(file, "lab")) << read_file(system_cfg_path());
}
