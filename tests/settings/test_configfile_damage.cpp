// glimmerjet.cfg and its password file after damage or hand edits: a save
// never writes less than was there, passwords and user parts never pass from
// one configuration to another, and sections that cannot be read keep their
// names and numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "common/test_spooler.h"
#include "foundation/ini.h"
#include "foundation/os.h"
#include "settings/configfile.h"
#include "settings/prefs.h"

namespace {

class configfile_damage_test : public settings_fixture {
  protected:
    std::string user_cfg_path() const {
        mkdir(path("home/.glimmerjet").c_str(), 0755);
        return path("home/.glimmerjet/glimmerjet.cfg");
    }
    // The user part of a section as a user's own file holds it.
    static std::string user_part(int number, const std::string& extra) {
        std::string s = section(number, "", "", "");
        return "[glimm" + std::to_string(number) + "]\n" + extra + s.substr(s.find("Colormode="));
    }
    // A password file in the form the administrator's write gives it.
    void write_passwords(const std::string& header,
                         const std::vector<std::pair<std::string, std::string>>& entries) {
        ini_class ini;
        ASSERT_EQ(ini.create(), 0);
        if (!header.empty()) {
            ASSERT_EQ(ini.add_section(header.c_str()), 0);
        }
        for (const auto& e : entries) {
            ASSERT_EQ(ini.add_section(e.first.c_str()), 0);
            ASSERT_EQ(ini.add_item("Remotepassword"), 0);
            ASSERT_EQ(ini.add_param_crypt(e.second.c_str()), 0);
        }
        ASSERT_EQ(ini.write(password_path().c_str(), 0600), 0);
    }
};

// A user's save keeps his own file whenever the shared copy gives no
// configurations to lay it over: missing, without header, or unparsable.
TEST_F(configfile_damage_test, UserFileKeptWithoutSharedConfigurations) {
    struct row {
        const char* what;
        const char* shared; // contents of the shared copy, null: no file
    };
    const row rows[] = {
        {"missing", nullptr},
        {"no header", "[glimm1]\nName=\"x\"\n"},
        {"unparsable", "Name=before any section\n[Glimmerjet_Config_File]\n"},
    };
    const std::string own = "[Glimmerjet_Config_File]\n" + user_part(2, "Brightness=21\n");
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_text_file(user_cfg_path(), own);
        std::remove(system_cfg_path().c_str());
        if (r.shared)
            write_text_file(system_cfg_path(), r.shared);
        configfile_class cf;
        ASSERT_EQ(cf.open(0), 0);
        EXPECT_EQ(cf.get_count(), 0);
        EXPECT_EQ(cf.write(), ERR_INVALID);
        EXPECT_EQ(read_file(user_cfg_path()), own);
    }
    EXPECT_NE(log_text().find("the user's file is not overwritten"), std::string::npos);
}

// A password file that cannot be understood is never replaced (nor is the
// shared copy, whose passwords it holds); an empty one holds nothing to keep.
TEST_F(configfile_damage_test, PasswordFileNotUnderstoodIsNotOverwritten) {
    std::string cfg = section(1, "Smb", "smb", "Epson_Stylus_Photo_R300");
    struct row {
        const char* what;
        int header;          // 1: with the header section
        const char* raw;     // written as it stands instead, when not null
        int result;          // of the write
        const char* message; // in the log, when not null
    };
    const row rows[] = {
        {"no header", 0, nullptr, ERR_CANNOT_OPEN,
         "configfile_class::read_passwords: wrong file contents; the password file is not "
         "overwritten"},
        {"unparsable", 0, "Remotepassword=before any section\n[glimm1]\n", ERR_CANNOT_OPEN,
         "configfile_class::read_passwords: the password file cannot be parsed and is not "
         "overwritten"},
        {"empty", 0, "", 0, nullptr},
        {"sound", 1, nullptr, 0, nullptr},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.what);
        write_system_cfg(cfg);
        if (r.raw)
            write_text_file(password_path(), r.raw);
        else
            write_passwords(r.header ? CONFIGFILE_PASSWORD_HEADER : "", {{"glimm1", "secret"}});
        const std::string before = read_file(password_path());
        const std::string shared_before = read_file(system_cfg_path());
        configfile_class cf;
        ASSERT_EQ(cf.open(1), 0);
        EXPECT_EQ(cf.write(), r.result);
        if (r.result != 0) {
            EXPECT_EQ(read_file(password_path()), before);
            EXPECT_EQ(read_file(system_cfg_path()), shared_before);
        } else {
            EXPECT_NE(read_file(password_path()).find("[" CONFIGFILE_PASSWORD_HEADER "]"),
                      std::string::npos);
        }
        if (r.message) {
            EXPECT_NE(log_text().find(r.message), std::string::npos);
        }
    }
}

// Two sections of one name in a hand-edited file: the later one gets a
// number of its own, the password and the user part of that name stay with
// the first, and the file is written back with both.
TEST_F(configfile_damage_test, DuplicateSectionNamesNeverCross) {
    write_system_cfg(section(1, "First", "first", "Epson_Stylus_Photo_R300") +
                     section(1, "Second", "second", "Epson_Stylus_Photo_R300") +
                     section(2, "Third", "third", "Canon_PIXMA_iP4000"));
    write_passwords(CONFIGFILE_PASSWORD_HEADER, {{"glimm1", "pw-first"}, {"glimm2", "pw-third"}});
    // Read now, and again after the write.
    auto expect_apart = [](const configfile_class& cf) {
        ASSERT_EQ(cf.get_count(), 3);
        const char* const names[] = {"First", "Second", "Third"};
        const char* const sections[] = {"glimm1", "glimm3", "glimm2"};
        const char* const passwords[] = {"pw-first", "", "pw-third"};
        for (int i = 0; i < 3; i++) {
            EXPECT_STREQ(cf.config_at(i)->name, names[i]);
            EXPECT_STREQ(cf.config_at(i)->section, sections[i]);
            EXPECT_STREQ(cf.config_at(i)->remotepassword, passwords[i]);
        }
        EXPECT_EQ(cf.config_at(1)->number, 3);
    };
    {
        configfile_class cf;
        ASSERT_EQ(cf.open(1), 0);
        expect_apart(cf);
        EXPECT_NE(log_text().find("configfile_class::open: section glimm1 appears twice; the later "
                                  "one is named glimm3"),
                  std::string::npos);

        // A user's part of that name is laid over the first only.
        write_text_file(user_cfg_path(),
                        "[Glimmerjet_Config_File]\n" + user_part(1, "Brightness=33\n"));
        configfile_class user;
        ASSERT_EQ(user.open(0), 0);
        EXPECT_EQ(user.config_at(0)->brightness, 33);
        EXPECT_EQ(user.config_at(0)->user_changed, 1);
        EXPECT_EQ(user.config_at(1)->brightness, 0);
        EXPECT_EQ(user.config_at(1)->user_changed, 0);

        ASSERT_EQ(cf.write(), 0);
    }
    configfile_class again;
    ASSERT_EQ(again.open(1), 0);
    expect_apart(again);
}

// A section that cannot be read hides the sections after it from the list,
// but their names, queue names and numbers stay taken: a new configuration
// gets none of them.
TEST_F(configfile_damage_test, UnreadSectionsKeepTheirNames) {
    std::string broken = section(2, "Photo", "photo", "Epson_Stylus_Photo_R300");
    broken.erase(broken.find("Driver="),
                 broken.find('\n', broken.find("Driver=")) + 1 - broken.find("Driver="));
    write_system_cfg(section(1, "Office", "gj0", "Epson_Stylus_Photo_R300") + broken +
                     section(7, "Canon", "canon", "Canon_PIXMA_iP4000"));
    prefs_class* p = open_prefs();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->get_num_configs(), 1);
    int index = -1;
    ASSERT_EQ(p->new_config(-1, 0, &index), 0) << log_text();
    EXPECT_STREQ(p->get_config_strval(index, GJI_SECTION), "glimm8");
    struct row {
        prefs_item item;
        const char* typed;
        const char* stored;
    };
    const row rows[] = {
        {GJI_SHORT, "photo", "photo1"},   {GJI_SHORT, "CANON", "CANON1"},
        {GJI_NAME, "Photo", "Photo.1"},   {GJI_NAME, "canon", "canon.1"},
        {GJI_NAME, "Office", "Office.1"},
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.typed);
        ASSERT_EQ(p->set_item_strval(r.item, r.typed), 0);
        EXPECT_STREQ(p->get_item_strval(r.item), r.stored);
    }
    ASSERT_EQ(p->store_config(1), 0);
    ASSERT_EQ(p->update_spooler(), 0);
    const std::string file = read_file(system_cfg_path());
    EXPECT_NE(file.find("[glimm2]"), std::string::npos);
    EXPECT_NE(file.find("[glimm7]"), std::string::npos);
    EXPECT_NE(file.find("[glimm8]"), std::string::npos);
}

} // namespace
