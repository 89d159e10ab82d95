// File operations inside spool directories that the spooler's user owns:
// paths that never get cut, and a directory held open so that a link put in
// place of its name is not followed.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "common/test_env.h"
#include "foundation/safe_file.h"
#include "spooler/printcap_text.h"
#include "spooler/spooldir.h"

TEST(spooldir, paths_are_joined_whole_or_not_at_all) {
    struct row {
        std::string base;
        const char* name;
        std::string joined; // empty: does not fit, the base stays as it was
    };
    const std::string d250(250, 'd');
    const row rows[] = {
        {"/var/spool/lpd", "glimm1", "/var/spool/lpd/glimm1"},
        {"/var/spool/lpd/", "glimm1", "/var/spool/lpd/glimm1"},
        {"", "acct", "/acct"},
        {d250, "acct", d250 + "/acct"}, // 255 characters
        {d250, "status", ""},
        {d250 + "/", "status", ""},
    };
    for (const row& r : rows) {
        char path[256];
        snprintf(path, sizeof path, "%s", r.base.c_str());
        EXPECT_EQ(!r.joined.empty(), spooldir_add_name(path, r.name))
            << r.base.size() << " " << r.name;
        EXPECT_EQ(r.joined.empty() ? r.base : r.joined, path) << r.base.size() << " " << r.name;
    }
    // A spool directory of an entry that does not fit is no path at all.
    char sd[256];
    EXPECT_TRUE(printcap_spool_dir(sd, std::string(247, 'p').c_str(), "glimm10", PRINTCAP_MAIN));
    EXPECT_FALSE(printcap_spool_dir(sd, std::string(247, 'p').c_str(), "glimm10", PRINTCAP_RAW));
    EXPECT_STREQ("", sd);
}

TEST(spooldir, pinned_directory_ignores_a_link_put_in_its_place) {
    temp_dir dir;
    const std::string spool = dir.file("glimm1");
    const std::string victim = dir.file("victim");
    ASSERT_EQ(0, mkdir(spool.c_str(), 0755));
    ASSERT_EQ(0, mkdir(victim.c_str(), 0700));

    spooldir_pinned pinned(spool.c_str());
    ASSERT_TRUE(pinned.is_open());
    // The spooler's user moves the directory away and puts a link in its place.
    ASSERT_EQ(0, rename(spool.c_str(), (spool + ".moved").c_str()));
    ASSERT_EQ(0, symlink(victim.c_str(), spool.c_str()));
    char path[256];
    ASSERT_TRUE(pinned.file_path("gjprinter.cfg", path));
    ASSERT_EQ(0, safe_write_file(path, 0600, std::string("GJNEWFILTER=1\n")));
    EXPECT_EQ("GJNEWFILTER=1\n", read_file(spool + ".moved/gjprinter.cfg"));
    EXPECT_FALSE(file_exists(victim + "/gjprinter.cfg"));

    // A link, a file or nothing at the name is no directory to write into.
    write_text_file(dir.file("file"), "");
    for (const std::string& other : {spool, dir.file("file"), dir.file("missing")}) {
        spooldir_pinned not_dir(other.c_str());
        EXPECT_FALSE(not_dir.is_open()) << other;
        EXPECT_FALSE(not_dir.file_path("gjprinter.cfg", path)) << other;
    }
}
