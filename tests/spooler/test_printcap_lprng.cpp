// Printcap files as the package writes them, read by LPRng itself: checkpc
// finds nothing wrong with the block, and `lpc client` reads back each entry
// with the values that were written.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/lprng_harness.h"
#include "common/test_env.h"
#include "spooler/printcap_text.h"
#include "spooler/spooldir.h"

namespace {

class printcap_lprng : public ::testing::Test {
  protected:
    void SetUp() override {
        std::string why;
        if (!lprng_harness::available(&why))
            GTEST_SKIP() << why;
        spool_ = dir_.file("spool");
        filters_ = dir_.file("filters");
        mkdir(spool_.c_str(), 0755);
        mkdir(filters_.c_str(), 0755);
        // The package's LPR filters stand in as programs that do nothing.
        for (const char* f : {"/gjfilter", "/gjfilterraw"}) {
            write_text_file(filters_ + f, "#!/bin/sh\nexit 0\n");
            chmod((filters_ + f).c_str(), 0755);
        }
    }

    // The entries' spool directories with their files, as the spooler
    // update makes them before it writes the printcap.
    void make_spool_dirs(const printcap_queue& q) {
        const printcap_entry_kind second = printcap_is_remote(q) ? PRINTCAP_REMOTE : PRINTCAP_RAW;
        for (printcap_entry_kind kind : {PRINTCAP_MAIN, second}) {
            char sd[256];
            printcap_spool_dir(sd, spool_.c_str(), q.section, kind);
            int error = 0;
            ASSERT_EQ(0, spooldir_make_dir(sd, "lp", 0755, &error)) << sd;
            for (const char* f : {"/acct", "/lock", "/log", "/status"}) {
                ASSERT_EQ(0, spooldir_make_file((std::string(sd) + f).c_str(), "lp", 0640, &error));
            }
        }
    }

    std::string block(const std::vector<printcap_queue>& queues, int default_index) {
        std::string b;
        printcap_append_header(b);
        for (size_t i = 0; i < queues.size(); ++i) {
            const printcap_queue& q = queues[i];
            printcap_append_entry(b, q, spool_.c_str(), filters_.c_str(),
                                  static_cast<int>(i) == default_index, PRINTCAP_MAIN);
            printcap_append_entry(b, q, spool_.c_str(), filters_.c_str(), false,
                                  printcap_is_remote(q) ? PRINTCAP_REMOTE : PRINTCAP_RAW);
        }
        printcap_append_footer(b);
        return b;
    }

    temp_dir dir_{"gjlpr"};
    std::string spool_;
    std::string filters_;
};

const printcap_queue laser = {"laser", "glimm2",    "Office Laser", "REMOTE",
                              "",      "printhost", "queue1"};
const printcap_queue plain = {"plain", "glimm7", "Plain file", "file", "/dev/lp1", "", ""};

} // namespace

TEST_F(printcap_lprng, written_block_is_accepted_and_read_back) {
    // The device is a file in the test root that the spooler's user may
    // write, as printer nodes are, so checkpc finds it.
    const std::string device = dir_.file("usblp0");
    int error = 0;
    ASSERT_EQ(0, spooldir_make_file(device.c_str(), "lp", 0660, &error));
    const printcap_queue stylus = {"stylus", "glimm1", "Stylus Color", "device", device.c_str(),
                                   "",       ""};
    const std::vector<printcap_queue> queues = {stylus, laser, plain};
    for (const printcap_queue& q : queues)
        make_spool_dirs(q);
    const std::string b = block(queues, 0);

    const char* const inputs[] = {"no_block.in", "mixed_case_block.in", "begin_without_end.in",
                                  "continuation.in"};
    for (const char* input : inputs) {
        SCOPED_TRACE(input);
        std::string old = read_file(std::string(GJ_TEST_DATA_DIR) + "/printcap/" + input);
        const std::string printcap = dir_.file("printcap");
        write_text_file(printcap,
                        printcap_rewrite(old.data(), old.size(), "stylus", "Stylus Color", b));
        lprng_harness lprng(printcap);

        std::vector<std::string> words = {spool_, filters_, device};
        for (const printcap_queue& q : queues) {
            for (const std::string& n :
                 {std::string(q.short_name), std::string(q.section), std::string(q.name)}) {
                words.push_back(n);
                words.push_back(n + "raw");
                words.push_back(n + "remote");
            }
        }
        EXPECT_EQ(std::vector<std::string>(), lprng.warnings_about(words)) << read_file(printcap);

        lprng_entry main = lprng.lpc_client("glimm1");
        ASSERT_TRUE(main.found);
        EXPECT_EQ((std::vector<std::string>{"lp", "stylus", "glimm1", "Stylus Color"}), main.names);
        EXPECT_EQ(device, main.caps["lp"]);
        EXPECT_EQ(filters_ + "/gjfilter", main.caps["if"]);
        EXPECT_EQ(spool_ + "/glimm1", main.caps["sd"]);
        EXPECT_EQ(spool_ + "/glimm1/log", main.caps["lf"]);
        EXPECT_EQ(spool_ + "/glimm1/acct", main.caps["af"]);
        EXPECT_EQ("@", main.caps["la"]);
        EXPECT_EQ("#0", main.caps["mx"]);
        EXPECT_EQ("", main.caps["tr"]);
        EXPECT_EQ(1u, main.caps.count("sh"));
        EXPECT_EQ(1u, main.caps.count("cl"));
        // The system's default printer is the default configuration.
        EXPECT_EQ(main.names, lprng.lpc_client("lp").names);

        lprng_entry raw = lprng.lpc_client("stylusraw");
        EXPECT_EQ((std::vector<std::string>{"stylusraw", "glimm1raw", "Stylus Colorraw"}),
                  raw.names);
        EXPECT_EQ(filters_ + "/gjfilterraw", raw.caps["if"]);
        EXPECT_EQ(spool_ + "/glimm1raw", raw.caps["sd"]);

        lprng_entry remote = lprng.lpc_client("glimm2remote");
        EXPECT_EQ((std::vector<std::string>{"laserraw", "glimm2remote", "Office Laserraw"}),
                  remote.names);
        EXPECT_EQ("printhost", remote.caps["rm"]);
        EXPECT_EQ("queue1", remote.caps["rp"]);
        EXPECT_EQ("@", remote.caps["force_localhost"]);
        EXPECT_EQ(0u, remote.caps.count("if"));

        // A connection that is not a device prints to /dev/null.
        EXPECT_EQ("/dev/null", lprng.lpc_client("glimm7").caps["lp"]);
        EXPECT_EQ("/dev/null", lprng.lpc_client("glimm2").caps["lp"]);
    }
}

TEST_F(printcap_lprng, harness_sees_a_broken_entry) {
    // The peer really reads the file under test: an injected capability and
    // a missing spool directory are reported.
    const std::string printcap = dir_.file("printcap");
    write_text_file(printcap, "bad name:\\\n\t:lp=/dev/null:\n"
                              "good:\\\n\t:sd=" +
                                  spool_ + "/missing:\\\n\t:lp=/dev/null:\n");
    lprng_harness lprng(printcap);
    EXPECT_EQ(1u, lprng.warnings_about({"bad name"}).size());
    EXPECT_FALSE(lprng.warnings_about({spool_ + "/missing"}).empty());
    EXPECT_TRUE(lprng.warnings_about({"goo"}).empty());
    EXPECT_TRUE(lprng.lpc_client("good").found);
    EXPECT_FALSE(lprng.lpc_client("nosuch").found);
}

// Foreign text outside the block is written back byte for byte: LPRng
// reads every foreign entry the same before and after the rewrite, and
// checkpc says the same about them.
TEST_F(printcap_lprng, foreign_text_is_kept_byte_for_byte) {
    const printcap_queue stylus = {"stylus", "glimm1", "Stylus Color", "file", "", "", ""};
    make_spool_dirs(stylus);
    const std::string b = block({stylus}, -1);
    const std::string old_block = "### BEGIN glimmerjet\n"
                                  "#   Warning: Written by Glimmerjet 3.5 - do not edit!\n"
                                  "stylus|glimm1|Stylus Color:\\\n\t:lp=/dev/null:\n#\n";
    struct row {
        const char* label;
        std::string in;
        std::string out; // "@" stands for the new block
        std::vector<std::string> names;
    };
    const row rows[] = {
        // LPRng carries a continuation over the empty line: it reads one
        // entry "laser" with the plotter's device, before and after.
        {"continued entry, empty line, next entry",
         "laser:\\\n\t:lp=/dev/lp0:\\\n\nplotter:lp=/dev/ttyS0:\n",
         "laser:\\\n\t:lp=/dev/lp0:\\\n\nplotter:lp=/dev/ttyS0:\n@",
         {"laser", "plotter"}},
        {"blank lines after continued lines",
         "# site\n\na|Alpha:\\\n\t:lp=/dev/lp1:\n\n  \n\nb:lp=/dev/lp2:\\\n\t:mx#0:\n\n",
         "# site\n\na|Alpha:\\\n\t:lp=/dev/lp1:\n\n  \n\nb:lp=/dev/lp2:\\\n\t:mx#0:\n\n@",
         {"a", "Alpha", "b"}},
        {"begin without end",
         "x:lp=/dev/lp3:\n\n" + old_block + "\nafter:lp=/dev/lp4:\n  \n",
         "x:lp=/dev/lp3:\n\n@\nafter:lp=/dev/lp4:\n  \n",
         {"x", "after"}},
        {"open continuation over a comment and an empty line at the end",
         "last:lp=/dev/lp5:\\\n# note\n\n",
         "last:lp=/dev/lp5:\n# note\n\n@",
         {"last"}},
        {"no newline at the end", "tail:lp=/dev/lp6:", "tail:lp=/dev/lp6:\n@", {"tail"}},
    };
    const std::string printcap = dir_.file("printcap");
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        write_text_file(printcap, r.in);
        lprng_harness lprng(printcap);
        std::vector<lprng_entry> before;
        for (const std::string& n : r.names)
            before.push_back(lprng.lpc_client(n));
        const std::vector<std::string> warnings_before = lprng.warnings_about(r.names);
        std::string expected = r.out;
        expected.replace(expected.find('@'), 1, b);
        const std::string out =
            printcap_rewrite(r.in.data(), r.in.size(), "stylus", "Stylus Color", b);
        EXPECT_EQ(expected, out);
        EXPECT_EQ(out, printcap_rewrite(out.data(), out.size(), "stylus", "Stylus Color", b));

        write_text_file(printcap, out);
        for (size_t i = 0; i < r.names.size(); ++i) {
            lprng_entry after = lprng.lpc_client(r.names[i]);
            EXPECT_EQ(before[i].found, after.found) << r.names[i];
            EXPECT_EQ(before[i].names, after.names) << r.names[i];
            EXPECT_EQ(before[i].caps, after.caps) << r.names[i];
        }
        EXPECT_EQ(warnings_before, lprng.warnings_about(r.names));
        lprng_entry own = lprng.lpc_client("glimm1");
        ASSERT_TRUE(own.found) << out;
        EXPECT_EQ((std::vector<std::string>{"stylus", "glimm1", "Stylus Color"}), own.names);
        EXPECT_EQ(filters_ + "/gjfilter", own.caps["if"]);
    }
}

// Lines that LPRng reads in its own way: a backslash at the end of a line
// continues it whatever comes before it (two backslashes too) and through
// trailing white space such as a carriage return; one inside a line is part
// of the value, also before a ":"; a backspace is part of a name; a line
// that begins with ":" or "|" adds its fields to the entry before, over
// comments and empty lines. The reader reads every foreign entry as LPRng
// does; the rewrite keeps each one as LPRng reads it, changes nothing more
// at its second run, and LPRng reads the package's entries as in the block
// alone.
TEST_F(printcap_lprng, foreign_entries_are_read_as_lprng_reads_them) {
    const printcap_queue stylus = {"stylus", "glimm1", "Stylus Color", "file", "", "", ""};
    const std::string old_block = "### BEGIN glimmerjet\n"
                                  "stylus|glimm1|Stylus Color:\\\n\t:lp=/dev/null:\n"
                                  "### END   glimmerjet\n";
    struct row {
        const char* label;
        std::string foreign;       // the site's text
        std::string old_block;     // a block of the package after it, if any
        std::string after;         // text after the old block
        const char* default_short; // the default configuration's names for the rewrite
        const char* default_name;
    };
    const row rows[] = {
        {"two backslashes at the end, then the block", "a|Alpha:lp=/dev/lpa\\\\\n", "", "",
         "stylus", "Stylus Color"},
        {"continuation through a carriage return and a comment",
         "b|Beta:\\\r\n\t:lp=/dev/lpb:\\\r\n# end\n", "", "", "stylus", "Stylus Color"},
        {"backslash inside a line", "c:lp=/dev/lp\\c:\nd:lp=/dev/lpd:\n", "", "", "stylus",
         "Stylus Color"},
        {"backslash before a colon", "e:lp=/dev/lpe\\:x:mx#0:\n", "", "", "stylus", "Stylus Color"},
        {"backspaces in names", "\bf|F:lp=/dev/lpf:\n\blp|g:lp=/dev/lpg:\n", "", "", "stylus",
         "Stylus Color"},
        {"fields on a line of their own after a comment and an empty line",
         "h:lp=/dev/lph0:\n# moved\n\n  :lp=/dev/lph:\n", "", "", "stylus", "Stylus Color"},
        {"leading blanks before the default's name", "  office|Office:lp=/dev/lpo:\n", "", "",
         "office", "Office"},
        // LPRng adds the fields to the old block's last entry: they go with it.
        {"fields after the old block", "i:lp=/dev/lpi:\n", old_block, ":lp=/dev/lpx:\n", "stylus",
         "Stylus Color"},
        // LPRng takes the old block's first entry into the continued one.
        {"old block inside a continued entry", "j:lp=/dev/lpj\\\\\n", old_block, "", "stylus",
         "Stylus Color"},
    };
    make_spool_dirs(stylus);
    const std::string printcap = dir_.file("printcap");
    // How LPRng reads the package's entries when the block stands alone.
    auto own_entries = [&](const std::string& block) {
        write_text_file(printcap, block);
        lprng_harness lprng(printcap);
        return std::vector<lprng_entry>{lprng.lpc_client("glimm1"), lprng.lpc_client("glimm1raw")};
    };
    const std::string with_lp = block({stylus}, 0);
    const std::string without_lp = block({stylus}, -1);
    const std::vector<lprng_entry> own_with_lp = own_entries(with_lp);
    const std::vector<lprng_entry> own_without_lp = own_entries(without_lp);
    ASSERT_TRUE(own_with_lp[0].found);

    // Every foreign entry that the reader finds in text, as LPRng reads it.
    auto check_reader = [&](const std::string& text) {
        SCOPED_TRACE(text);
        write_text_file(printcap, text);
        lprng_harness lprng(printcap);
        std::vector<std::string> devices;
        for (const printcap_parsed_entry& e : printcap_foreign_entries(text.data(), text.size())) {
            const std::vector<std::string> names = printcap_names_of(e.names);
            lprng_entry seen = lprng.lpc_client(names[0]);
            EXPECT_TRUE(seen.found) << e.names;
            EXPECT_EQ(names, seen.names) << e.names;
            EXPECT_EQ(e.device, seen.caps["lp"]) << e.names;
            devices.push_back(e.device);
        }
        return devices;
    };
    for (const row& r : rows) {
        SCOPED_TRACE(r.label);
        const bool ours = std::string(r.default_short) == "stylus";
        const std::string& b = ours ? with_lp : without_lp;
        const std::vector<std::string> before = check_reader(r.foreign);
        EXPECT_FALSE(before.empty());
        const std::string in = r.foreign + r.old_block + r.after;
        std::vector<std::string> read;
        for (const printcap_parsed_entry& e : printcap_foreign_entries(in.data(), in.size()))
            read.push_back(e.device);
        EXPECT_EQ(before, read) << in;
        const std::string out =
            printcap_rewrite(in.data(), in.size(), r.default_short, r.default_name, b);
        EXPECT_EQ(out,
                  printcap_rewrite(out.data(), out.size(), r.default_short, r.default_name, b));
        EXPECT_EQ(before, check_reader(out));
        write_text_file(printcap, out);
        lprng_harness lprng(printcap);
        const std::vector<lprng_entry>& own = ours ? own_with_lp : own_without_lp;
        for (const lprng_entry& e : own) {
            lprng_entry now = lprng.lpc_client(e.names[1]);
            EXPECT_EQ(e.names, now.names) << out;
            EXPECT_EQ(e.caps, now.caps) << out;
        }
    }
}
