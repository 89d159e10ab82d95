// glimmerjet.cfg: reading old and new keys, writing them back byte for byte,
// broken sections, the administrator-only password file and section numbers.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "common/test_spooler.h"
#include "foundation/os.h"
#include "settings/configfile.h"
#include "settings/prefs.h"

namespace {

class configfile_test : public settings_fixture {
  protected:
    std::string fixture(const std::string& name) {
        return read_file(std::string(GJ_TEST_DATA_DIR) + "/cfg/" + name);
    }
    static std::string with_password(std::string s, const std::string& password) {
        const std::string empty = "Remotepassword=\"\"";
        s.replace(s.find(empty), empty.size(), "Remotepassword=\"" + password + "\"");
        return s;
    }
};

// An older file (Portname, Remotename, no Remotesocket, four Bright_KCMY
// values) reads into today's fields and is written back with today's keys.
TEST_F(configfile_test, OldKeysRoundTripToGoldenFile) {
    write_text_file(system_cfg_path(), fixture("old_keys.cfg"));
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    ASSERT_EQ(cf.get_count(), 2);
    const config_class* c = cf.config_at(0);
    EXPECT_STREQ(c->devicename, "lp");
    EXPECT_STREQ(c->filename, "lp");
    EXPECT_STREQ(c->remoteprinter, "lp");
    EXPECT_STREQ(c->remoteserver, "printhost");
    EXPECT_STREQ(c->remotesocket, "9100");
    EXPECT_EQ(c->bright_c, 2);
    EXPECT_EQ(c->bright_m, 3);
    EXPECT_EQ(c->setting_count, 2);
    EXPECT_EQ(c->settings[0], 3);
    EXPECT_EQ(c->settings[1], 1);
    EXPECT_EQ(c->number, 1);
    EXPECT_EQ(cf.config_at(1)->number, 4);
    EXPECT_EQ(c->sel.cartridge, -1);
    EXPECT_EQ(c->sel.profile_paperclass, 1);

    ASSERT_EQ(cf.write(), 0) << log_text();
    EXPECT_EQ(read_file(system_cfg_path()), fixture("old_keys.golden"));
    EXPECT_EQ(file_mode(password_path()), 0600);

    // What was written reads back to the same file.
    configfile_class again;
    ASSERT_EQ(again.open(1), 0);
    ASSERT_EQ(again.write(), 0);
    EXPECT_EQ(read_file(system_cfg_path()), fixture("old_keys.golden"));
}

// The third section lacks Driver: two configurations are read, open still
// succeeds, and the administrator's write carries the rest over unchanged.
TEST_F(configfile_test, BrokenThirdSectionKeepsTheRest) {
    std::string broken = section(3, "Broken", "broken", "Epson_Stylus_Photo_R300");
    broken.erase(broken.find("Driver="),
                 broken.find('\n', broken.find("Driver=")) - broken.find("Driver=") + 1);
    write_system_cfg(section(1, "One", "one", "Epson_Stylus_Photo_R300") +
                     section(2, "Two", "two", "Canon_PIXMA_iP4000") + broken +
                     section(9, "Four", "four", "HP_DeskJet_970C", "Remotesocket=\"9101\"\n"));
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    EXPECT_EQ(cf.get_count(), 2);
    EXPECT_NE(log_text().find("config_class::read_admin_part: item 'Driver' not found"),
              std::string::npos)
        << log_text();

    // A new configuration never takes the number of an unread section.
    config_class fresh;
    support_class::strncpy(fresh.name, "New", CONFIG_TEXT_SIZE);
    int index = -1;
    ASSERT_EQ(cf.insert_config(2000, &fresh, &index), 0);
    EXPECT_EQ(cf.config_at(index)->number, 10);

    ASSERT_EQ(cf.write(), 0);
    std::string written = read_file(system_cfg_path());
    EXPECT_NE(written.find("[glimm3]"), std::string::npos);
    EXPECT_NE(written.find("Name=\"Broken\""), std::string::npos);
    EXPECT_NE(written.find("[glimm9]"), std::string::npos);
    EXPECT_NE(written.find("Remotesocket=\"9101\""), std::string::npos);
    EXPECT_NE(written.find("[glimm10]"), std::string::npos);
    EXPECT_LT(written.find("[glimm10]"), written.find("[glimm3]"));
}

// Passwords leave the shared copy for the administrator-only file, which is
// created with mode 0600 and holds them scrambled; reading brings them back.
TEST_F(configfile_test, PasswordsLiveOnlyInTheAdministratorFile) {
    write_system_cfg(with_password(section(1, "Smb", "smb", "Epson_Stylus_Photo_R300"), "s3cret") +
                     section(2, "Plain", "plain", "Canon_PIXMA_iP4000"));
    {
        configfile_class cf;
        ASSERT_EQ(cf.open(1), 0);
        ASSERT_STREQ(cf.config_at(0)->remotepassword, "s3cret");
        ASSERT_EQ(cf.write(), 0);
    }
    std::string shared = read_file(system_cfg_path());
    EXPECT_EQ(shared.find("s3cret"), std::string::npos);
    EXPECT_NE(shared.find("Remotepassword=\"\""), std::string::npos);
    EXPECT_EQ(file_mode(password_path()), 0600);
    std::string secret = read_file(password_path());
    EXPECT_EQ(secret.find("s3cret"), std::string::npos);
    EXPECT_NE(secret.find("[glimm1]"), std::string::npos);
    EXPECT_NE(secret.find("\"$&"), std::string::npos);
    EXPECT_EQ(secret.find("[glimm2]"), std::string::npos);

    configfile_class again;
    ASSERT_EQ(again.open(1), 0);
    EXPECT_STREQ(again.config_at(0)->remotepassword, "s3cret");
    EXPECT_STREQ(again.config_at(1)->remotepassword, "");
}

// When the password file cannot be written the shared copy is not touched
// either, and the failure is reported.
TEST_F(configfile_test, FailedPasswordWriteKeepsSharedCopy) {
    write_system_cfg(with_password(section(1, "Smb", "smb", "Epson_Stylus_Photo_R300"), "pw"));
    std::string before = read_file(system_cfg_path());
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    ASSERT_EQ(mkdir(password_path().c_str(), 0700), 0); // a directory cannot be replaced
    EXPECT_NE(cf.write(), 0);
    EXPECT_EQ(read_file(system_cfg_path()), before);
    // The directory is seen either when the password file is read again
    // (it changed since the open) or when it is written.
    EXPECT_NE(log_text().find("the password file"), std::string::npos) << log_text();
}

// Multi-value items must carry all their values; a missing one fails the
// section with its own message.
TEST_F(configfile_test, ShortMultiValueItemFailsSection) {
    write_system_cfg(
        section(1, "One", "one", "Epson_Stylus_Photo_R300") +
        section(2, "Two", "two", "Epson_Stylus_Photo_R300", "", "Intensity_KCMY=1,2,3\n"));
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    EXPECT_EQ(cf.get_count(), 1);
    EXPECT_NE(
        log_text().find("configfile_class::read_user_part: param 'yellow_intensity' not found"),
        std::string::npos)
        << log_text();
}

// Numbers follow the highest one; temporary records stay last; a deleted
// highest number is not handed out again after a restart.
TEST_F(configfile_test, SectionNumbering) {
    write_system_cfg(section(1, "A", "a", "Epson_Stylus_Photo_R300") +
                     section(2, "B", "b", "Epson_Stylus_Photo_R300") +
                     section(7, "C", "c", "Epson_Stylus_Photo_R300"));
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    config_class temp;
    temp.temporary = 1;
    support_class::strncpy(temp.section, "queue", CONFIG_TEXT_SIZE);
    int index = -1;
    ASSERT_EQ(cf.insert_config(0, &temp, &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(cf.get_num_temp_configs(), 1);
    config_class fresh;
    ASSERT_EQ(cf.insert_config(2000, &fresh, &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(cf.config_at(3)->number, 8);
    EXPECT_STREQ(cf.config_at(3)->section, "glimm8");
    EXPECT_TRUE(cf.config_at(4)->temporary);
    EXPECT_EQ(cf.get_num_configs(), 4);

    // Out-of-range deletions are refused rather than hitting a neighbour.
    EXPECT_EQ(cf.delete_config(5), ERR_INVALID);
    EXPECT_EQ(cf.delete_config(-1), ERR_INVALID);
    ASSERT_EQ(cf.delete_config(4), 0);
    EXPECT_EQ(cf.get_num_temp_configs(), 0);
    ASSERT_EQ(cf.delete_config(3), 0);
    ASSERT_EQ(cf.write(), 0);
    EXPECT_EQ(read_file(system_cfg_path()).find("queue"), std::string::npos);

    configfile_class restarted;
    ASSERT_EQ(restarted.open(1), 0);
    ASSERT_EQ(restarted.insert_config(2000, &fresh, &index), 0);
    EXPECT_EQ(restarted.config_at(index)->number, 9);
}

// A shared copy that exists but cannot be parsed is never replaced.
TEST_F(configfile_test, UnparsableSharedCopyIsNotOverwritten) {
    write_text_file(system_cfg_path(), "Name=before any section\n[Glimmerjet_Config_File]\n");
    std::string before = read_file(system_cfg_path());
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    EXPECT_EQ(cf.get_count(), 0);
    EXPECT_EQ(cf.write(), ERR_INVALID);
    EXPECT_EQ(read_file(system_cfg_path()), before);
}

// No file at all is the first run: an empty list that can be written.
TEST_F(configfile_test, MissingFileGivesEmptyList) {
    configfile_class cf;
    ASSERT_EQ(cf.open(1), 0);
    EXPECT_EQ(cf.get_count(), 0);
    EXPECT_EQ(cf.get_default_config(), 0);
    ASSERT_EQ(cf.write(), 0);
    EXPECT_NE(read_file(system_cfg_path()).find("[Glimmerjet_Config_File]"), std::string::npos);
}

} // namespace
